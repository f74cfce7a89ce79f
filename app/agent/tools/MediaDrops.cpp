#include "MediaDrops.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace vexadaw::tools
{

bool isImportableAudio (const juce::String& extension)
{
    static const juce::StringArray kinds{ "wav", "aiff", "aif",  "flac", "ogg", "mp3",
                                          "m4a", "aac",  "opus", "wma",  "mp4", "oga" };
    return kinds.contains (extension.toLowerCase());
}

DropHint dropHint (const juce::String& extension)
{
    const auto ext = extension.toLowerCase();
    if (isImportableAudio (ext))
        return { true, "audio", "audio onto a lane (drop ON the lane you want)" };
    if (ext == "mid" || ext == "midi")
        return { true, "midi", "MIDI notes -> lanes (byte-idempotent bridge)" };
    if (ext == "json")
        return { true, "json", "song / loop json -> the canvas" };
    if (ext == "dsp")
        return { true, "dsp", "Faust voice -> instruments/ (JIT: plays instantly)" };
    if (ext == "als")
        return { true, "als", "Ableton Live set import" };
    if (ext == "flp")
        return { true, "flp", "FL Studio project import" };
    if (ext == "rpp")
        return { true, "rpp", "REAPER project import" };
    if (ext == "dawproject")
        return { true, "dawproject", "DAWproject import (Bitwig/Cubase/Nuendo/S1)" };
    if (ext == "musicxml" || ext == "mxl" || ext == "xml")
        return { true, "musicxml", "MusicXML score -> tracks (the SCORE tab reads it)" };
    return { false, "unknown",
             "can't take ." + ext + " - I speak wav/mp3/flac/mid/musicxml/als/flp/rpp/dawproject/json/dsp" };
}

juce::String lowerExtension (const juce::File& file)
{
    return file.getFileExtension().trimCharactersAtStart (".").toLowerCase();
}

double barStartBeat (const Song& song, double beat)
{
    return song.barToBeat (std::floor (song.barAtBeat (juce::jmax (beat, 0.0)) + 1e-9));
}

double clipLengthBeats (double seconds, double bpm)
{
    return juce::jmax (seconds / 60.0 * bpm, 0.25);
}

double audioFileSeconds (const juce::File& file)
{
    // One format manager for every read; the message thread is its only user.
    static juce::AudioFormatManager formats;
    static const bool registered = (formats.registerBasicFormats(), true);
    juce::ignoreUnused (registered);
    if (! file.existsAsFile())
        return 0.0;
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr || reader->sampleRate <= 0.0)
        return 0.0;
    return (double)reader->lengthInSamples / reader->sampleRate;
}

bool readMidiNotes (const juce::File& file, double offsetBeats, std::vector<SongNote>& notes)
{
    juce::FileInputStream in (file);
    juce::MidiFile midi;
    if (! in.openedOk() || ! midi.readFrom (in))
        return false;
    const int ticksPerQuarter = midi.getTimeFormat();
    if (ticksPerQuarter <= 0) // SMPTE time has no beats
        return false;

    const double perTick = 1.0 / (double)ticksPerQuarter;
    for (int t = 0; t < midi.getNumTracks(); ++t)
    {
        juce::MidiMessageSequence track (*midi.getTrack (t));
        track.updateMatchedPairs();
        for (int i = 0; i < track.getNumEvents(); ++i)
        {
            const auto* event = track.getEventPointer (i);
            if (! event->message.isNoteOn())
                continue;
            SongNote note;
            note.start = event->message.getTimeStamp() * perTick + offsetBeats;
            const double end = event->noteOffObject != nullptr
                                   ? event->noteOffObject->message.getTimeStamp() * perTick + offsetBeats
                                   : note.start + 0.25;
            note.len = juce::jmax (end - note.start, 0.05);
            note.pitch = event->message.getNoteNumber();
            note.vel = juce::jlimit (0.05, 1.0, event->message.getVelocity() / 127.0);
            note.chance = 1.0;
            notes.push_back (note);
        }
    }
    return true;
}

juce::uint32 textHash (const juce::String& text)
{
    juce::uint32 h = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        h = 31u * h + (juce::uint32)p.getAndAdvance();
    return h;
}

juce::File mediaFileFor (const juce::File& mediaFolder, const juce::File& source)
{
    auto base =
        source.getFileNameWithoutExtension().toLowerCase().retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789_-");
    if (base.isEmpty())
        base = "audio";
    const auto key = source.getFullPathName() + juce::String (source.getLastModificationTime().toMilliseconds());
    return mediaFolder.getChildFile (base + "_" + juce::String::toHexString ((juce::int64)textHash (key)) + ".wav");
}

juce::StringArray defaultFfmpegCandidates()
{
    return { "/usr/bin/ffmpeg", "/usr/local/bin/ffmpeg", "/opt/homebrew/bin/ffmpeg", "/usr/bin/env" };
}

juce::String findFfmpeg (const juce::StringArray& candidates)
{
    for (const auto& c : candidates)
        if (juce::File::isAbsolutePath (c) && juce::File (c).existsAsFile())
            return c;
    return {};
}

juce::StringArray ffmpegDecodeArgs (const juce::String& exe, const juce::File& in, const juce::File& out)
{
    juce::StringArray args{ exe };
    if (exe == "/usr/bin/env")
        args.add ("ffmpeg");
    args.addArray ({ "-loglevel", "error", "-nostats", "-y", "-i", in.getFullPathName(), "-ar", "44100", "-ac", "2",
                     out.getFullPathName() });
    return args;
}

DspPlacement placeDspVoice (const juce::File& source, const juce::File& instrumentsFolder,
                            const std::function<bool (const juce::String&)>& isBuiltinId)
{
    const auto base = source.getFileNameWithoutExtension();
    for (int n = 1; n <= 98; ++n)
    {
        const auto id = n == 1 ? base : base + "_" + juce::String (n);
        if (id.isEmpty() || (isBuiltinId && isBuiltinId (id)))
            continue;
        const auto target = instrumentsFolder.getChildFile (id + ".dsp");
        if (! target.exists())
            return { target, id, false };
        if (target.existsAsFile() && target.hasIdenticalContentTo (source))
            return { target, id, true };
    }
    return {};
}

bool installDspVoice (const juce::File& source, const DspPlacement& placement)
{
    if (placement.target == juce::File())
        return false;
    if (placement.alreadyThere)
        return true;
    if (! placement.target.getParentDirectory().createDirectory())
        return false;
    juce::TemporaryFile temp (placement.target);
    return source.copyFileTo (temp.getFile()) && temp.getFile().getSize() == source.getSize() &&
           temp.overwriteTargetFileWithTemporary();
}

} // namespace vexadaw::tools
