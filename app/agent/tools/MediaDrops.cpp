/*
 * Turns files dropped on the project into usable material by classifying extensions, probing and
 * copying audio, parsing MIDI into notes, building ffmpeg command lines and placing Faust sources.
 * Most functions stand alone, but installDspVoice needs the result of placeDspVoice, and
 * audioFileSeconds is a shorthand for probeAudioFile. Functions that write go through a temporary
 * file and rename it last, so a target name appears only with complete content. Apart from the
 * constant extension list, the object kept between calls is the audio format manager, and each
 * thread has its own.
 */
#include "MediaDrops.h"

#include "audio/AudioFileFrames.h"
#include "core/CheckedFileOutputStream.h"
#include "core/SafePaths.h"
#include "core/TemporaryFileCleanup.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // An unknown kind still carries a hint, so there is text to show whether or not the drop is
    // accepted.
    return { false, "unknown",
             "can't take ." + ext + " - I speak wav/mp3/flac/mid/musicxml/als/flp/rpp/dawproject/json/dsp" };
}

juce::String lowerExtension (const juce::File& file)
{
    // JUCE returns the extension with its dot, which the comparisons in dropHint do not expect. A
    // file without an extension gives an empty string.
    return file.getFileExtension().trimCharactersAtStart (".").toLowerCase();
}

double barStartBeat (const Song& song, double beat)
{
    // The 1e-9 guards beats that lie on a bar line: a position computed as 2.9999999999 counts as
    // bar 3 instead of falling back to the start of bar 2.
    return song.barToBeat (std::floor (song.barAtBeat (juce::jmax (beat, 0.0)) + 1e-9));
}

double clipLengthBeats (double seconds, double bpm)
{
    // 3 seconds at 120 bpm gives 6 beats; 0.05 seconds would give 0.1 and is raised to 0.25.
    return juce::jmax (seconds / 60.0 * bpm, 0.25);
}

namespace
{
/** The reason part of a read failure ("cannot read <path>: <reason>"). */
juce::String readFailureReason (const juce::Result& result, const juce::File& file)
{
    const auto message = result.getErrorMessage();
    // The search yields an empty string when the message does not contain the path, and then the
    // whole message is used.
    const auto reason = message.fromFirstOccurrenceOf (file.getFullPathName() + ": ", false, false);
    return reason.isNotEmpty() ? reason : message;
}

/** "N MB" for whole megabytes, else "N bytes". */
juce::String sizeText (juce::int64 bytes)
{
    const auto mb = (juce::int64)1 << 20;
    // 1 << 30 reads "1024 MB", while 1500000 is no whole number of megabytes and reads "1500000
    // bytes".
    return bytes >= mb && bytes % mb == 0 ? juce::String (bytes / mb) + " MB" : juce::String (bytes) + " bytes";
}

} // namespace

AudioFileProbe probeAudioFile (const juce::File& file)
{
    // One format manager per thread that reads: the drops' worker and the
    // message thread may read at once.
    thread_local juce::AudioFormatManager formats;
    // The initialiser runs once per thread, so the formats are registered before that thread's
    // first read and not added again on later calls.
    thread_local const bool registered = (formats.registerBasicFormats(), true);
    juce::ignoreUnused (registered);

    AudioFileProbe probe;
    if (! isRegularFile (file)) // a FIFO would block the reader's open
    {
        probe.problem = file.exists() ? "not a regular file" : "no such file";
        return probe;
    }
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr || reader->sampleRate <= 0.0 || reader->numChannels < 1)
    {
        probe.problem = "not audio this program reads";
        return probe;
    }
    probe.sampleRate = reader->sampleRate;
    juce::String lengthProblem;
    // The count is held at 0 or above, so seconds() cannot turn negative. A problem reported by
    // the length check takes precedence over the plain "no audio in it".
    probe.frames = juce::jmax ((juce::int64)0, checkedAudioFrames (formats, *reader, file, lengthProblem));
    if (lengthProblem.isNotEmpty())
        probe.problem = lengthProblem;
    else if (probe.frames <= 0)
        probe.problem = "no audio in it";
    return probe;
}

double audioFileSeconds (const juce::File& file)
{
    return probeAudioFile (file).seconds();
}

juce::Result copyIntoMediaFolder (const juce::File& source, const juce::File& mediaFolder, juce::int64 maxBytes,
                                  juce::File& copy, const std::function<bool()>& shouldStop)
{
    // Cleared first, so after any failure the caller holds an empty file and not one left from an
    // earlier call.
    copy = juce::File();
    const auto name = source.getFileName();
    const auto fail = [&name] (const juce::String& why)
    { return juce::Result::fail ("can't copy " + name + ": " + why); };

    if (! isRegularFile (source))
        return fail (source.exists() ? "not a regular file" : "no such file");
    // This check refuses an oversized source before anything is created. The copy loop counts
    // bytes as well, because the file may still grow while it is read.
    const auto size = source.getSize();
    if (size > maxBytes)
        return fail ("larger than " + sizeText (maxBytes));
    if (auto made = mediaFolder.createDirectory(); made.failed())
        return fail (made.getErrorMessage());

    const auto legal = juce::File::createLegalFileName (name);
    const auto base = juce::File (legal).getFileNameWithoutExtension();
    const auto extension = juce::File (legal).getFileExtension();
    juce::File target;
    // The loop ends at the first free name or returns early at an equal file. If kick.wav is taken
    // by other audio, kick_2.wav is tried next. Comparing sizes first avoids reading both files
    // when they cannot be equal.
    for (int n = 1; n <= 999 && target == juce::File(); ++n)
    {
        const auto candidate = mediaFolder.getChildFile ((n == 1 ? base : base + "_" + juce::String (n)) + extension);
        if (! candidate.exists())
            target = candidate;
        else if (isRegularFile (candidate) && candidate.getSize() == size && candidate.hasIdenticalContentTo (source))
        {
            copy = candidate;
            return juce::Result::ok();
        }
    }
    if (target == juce::File())
        return fail ("no free name in " + mediaFolder.getFileName());

    // Opened without blocking: the file may have been swapped for a FIFO
    // since it was checked.
    const int fd = ::open (source.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail (std::strerror (errno));
    struct stat info;
    // Asks the open descriptor, not the path, so the answer is about the very file that will be
    // read.
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (fd);
        return fail ("not a regular file");
    }

    // Being beside the target keeps both on one file system, where a rename does not have to copy
    // the data.
    const auto temp = temporaryFileBeside (target);
    const ScopedTemporaryFileRegistration registration (temp);
    juce::String readError;
    juce::int64 copied = 0;
    {
        CheckedFileOutputStream out (temp);
        juce::HeapBlock<char> chunk (1 << 20);
        // The loop may run up to one chunk past maxBytes, which is how a source that is too long
        // shows itself below. A source of exactly maxBytes bytes takes one more read, which
        // returns 0 and ends the loop normally.
        while (out.getStatus().wasOk() && copied <= maxBytes)
        {
            if (shouldStop && shouldStop())
            {
                readError = "stopped";
                break;
            }
            const auto got = ::read (fd, chunk.get(), 1 << 20);
            // A signal interrupted the read before any data arrived, so it is tried again, after
            // asking shouldStop once more.
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                readError = std::strerror (errno);
            if (got <= 0)
                break;
            out.write (chunk.get(), (size_t)got);
            copied += got;
        }
        ::close (fd);
        // The stream is closed even after a read error, but its own failure is reported only when
        // no earlier one explains the outcome. Closing has to come before the size check below,
        // which looks at the file on disk.
        if (auto closed = out.close(); closed.failed() && readError.isEmpty())
            readError = closed.getErrorMessage();
    }
    if (readError.isEmpty() && copied > maxBytes)
        readError = "larger than " + sizeText (maxBytes);
    if (readError.isEmpty() && temp.getSize() != copied)
        readError =
            "the copy came out " + juce::String (temp.getSize()) + " bytes long instead of " + juce::String (copied);
    if (readError.isNotEmpty())
    {
        temp.deleteFile();
        return fail (readError);
    }
    // Reached only once the length has been confirmed. The copy is named to the caller last, after
    // the rename has succeeded.
    if (auto moved = moveTemporaryOver (temp, target); moved.failed())
        return fail (moved.getErrorMessage());
    copy = target;
    return juce::Result::ok();
}

// Each track is walked once with a table that remembers, per channel and key, which note is still
// sounding. A note is stored at its note-on with a provisional length, and the event that ends it
// fills in the real one. Notes already in the vector are kept, and new ones are added behind them.
bool readMidiNotes (const juce::File& file, double offsetBeats, std::vector<SongNote>& notes, juce::String* error,
                    const std::function<bool()>& shouldStop)
{
    const auto fail = [error] (const juce::String& why)
    {
        if (error != nullptr)
            *error = why;
        return false;
    };
    juce::MemoryBlock bytes;
    if (auto read = readRegularFile (file, maxDroppedMidiBytes, bytes); read.failed())
        return fail (readFailureReason (read, file));
    // The stream reads straight from the block without a copy, so the block must stay alive until
    // readFrom has returned. It is released right after that, before the notes are built.
    juce::MemoryInputStream in (bytes, false);
    juce::MidiFile midi;
    // Without the framework's pairing: it searches ahead from every note-on
    // and inserts into the middle of the list, which takes seconds to
    // minutes for a million events. The pass below pairs the same way.
    if (! midi.readFrom (in, false))
        return fail ("not a standard MIDI file");
    bytes.reset();
    // A positive value is ticks per quarter note; JUCE reports SMPTE formats as negative numbers.
    const int ticksPerQuarter = midi.getTimeFormat();
    if (ticksPerQuarter <= 0)
        return fail ("SMPTE time has no beats");

    const double perTick = 1.0 / (double)ticksPerQuarter;
    // The note of each channel and key that still sounds: an index into `notes`.
    std::vector<std::ptrdiff_t> sounding ((size_t)(17 * 128), -1);
    // Marks where this file's notes begin, so a stop removes them and leaves the caller's earlier
    // notes in place.
    const auto firstNote = notes.size();
    for (int t = 0; t < midi.getNumTracks(); ++t)
    {
        const auto& track = *midi.getTrack (t);
        // Pairing stays within one track: a note-off in one track must not end a note of another.
        std::fill (sounding.begin(), sounding.end(), -1);
        for (int i = 0; i < track.getNumEvents(); ++i)
        {
            // Asked at event 0 of each track and then every 65536 events, which keeps the cost low
            // while a stop is still noticed within a long track.
            if ((i & 0xffff) == 0 && shouldStop && shouldStop())
            {
                notes.resize (firstNote);
                return fail ("stopped");
            }
            const auto& message = track.getEventPointer (i)->message;
            // JUCE counts a note-on with velocity 0 as a note-off, so files that end notes that
            // way pair correctly.
            const bool on = message.isNoteOn(), off = message.isNoteOff();
            if (! on && ! off)
                continue;
            // With 480 ticks per quarter, tick 720 and an offset of 8 give beat 9.5.
            const double beat = message.getTimeStamp() * perTick + offsetBeats;
            // Channels run from 1 to 16, so the highest index is 16 * 128 + 127 = 2175, the last
            // of the 2176 entries.
            auto& open = sounding[(size_t)(message.getChannel() * 128 + message.getNoteNumber())];
            if (open >= 0)
            {
                // A note-off, or another note-on of the key, ends the note that sounds.
                auto& note = notes[(size_t)open];
                note.len = juce::jmax (beat - note.start, 0.05);
                open = -1;
            }
            if (! on)
                continue;
            SongNote note;
            note.start = beat;
            // Stays as the final length when nothing in the track ends the note.
            note.len = 0.25;
            note.pitch = message.getNoteNumber();
            // Velocity 127 gives 1; velocity 1 would give about 0.008 and is raised to 0.05.
            note.vel = juce::jlimit (0.05, 1.0, message.getVelocity() / 127.0);
            note.chance = 1.0;
            // An index stays valid when push_back moves the notes to new memory; a pointer would
            // not.
            open = (std::ptrdiff_t)notes.size();
            notes.push_back (note);
        }
    }
    return true;
}

juce::uint32 textHash (const juce::String& text)
{
    // Unsigned arithmetic wraps at 32 bits, so long texts are well defined. "ab" gives 31 * 97 +
    // 98 = 3105.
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
    // Including the modification time gives an edited source a new name, so a conversion of its
    // old content is not taken for the current one.
    const auto key = source.getFullPathName() + juce::String (source.getLastModificationTime().toMilliseconds());
    return mediaFolder.getChildFile (base + "_" + juce::String::toHexString ((juce::int64)textHash (key)) + ".wav");
}

juce::StringArray defaultFfmpegCandidates()
{
    return { "/usr/bin/ffmpeg", "/usr/local/bin/ffmpeg", "/opt/homebrew/bin/ffmpeg", "/usr/bin/env" };
}

juce::String findFfmpeg (const juce::StringArray& candidates)
{
    // The path is tested first because juce::File expects an absolute one.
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
    // -y overwrites an existing output without asking, so ffmpeg does not wait for an answer.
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
        // A built-in id is passed over even when its file name is free. Without a callback, no id
        // counts as built in.
        if (id.isEmpty() || (isBuiltinId && isBuiltinId (id)))
            continue;
        const auto target = instrumentsFolder.getChildFile (id + ".dsp");
        if (! target.exists())
            return { target, id, false };
        // A folder with that name fails existsAsFile, so it counts as taken and the next number is
        // tried.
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
    // The order matters: the target is replaced only after the copy succeeded and its size matches
    // the source.
    return source.copyFileTo (temp.getFile()) && temp.getFile().getSize() == source.getSize() &&
           temp.overwriteTargetFileWithTemporary();
}

} // namespace vexadaw::tools
