#pragma once

#include "song/Song.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace vexadaw::tools
{

/** Files dropped on the window: what each kind becomes, where audio and
    notes land, the media folder's names, ffmpeg's command line and the
    Faust voices copied into instruments/. Message thread, except the pure
    functions, which any thread may call. */

/** What a drop of one file kind will do. */
struct DropHint
{
    bool accepted = false;
    juce::String kind; ///< "audio", "midi", "json", "dsp", "als", ..., "musicxml" or "unknown"
    juce::String hint; ///< the text the drop veil and the status line show
};

/** The hint of an extension without the dot (lowered first). */
DropHint dropHint (const juce::String& extension);

/** "wav", "aiff", "aif", "flac", "ogg", "mp3", "m4a", "aac", "opus", "wma",
    "mp4" and "oga" (lowered first). */
bool isImportableAudio (const juce::String& extension);

/** The file's extension without the dot, in lower case. */
juce::String lowerExtension (const juce::File& file);

/** The start of the bar that holds a beat (below 0 counts as 0), through
    the song's metre map. */
double barStartBeat (const Song& song, double beat);

/** A clip's length in beats for audio of `seconds` at `bpm`: at least a
    quarter beat. */
double clipLengthBeats (double seconds, double bpm);

/** Seconds of an audio file the built-in formats read (WAV, AIFF, FLAC,
    Ogg); 0 when it cannot be read. */
double audioFileSeconds (const juce::File& file);

/** The notes of a standard MIDI file (ticks per quarter note only), every
    track's note-ons in file order, shifted by offsetBeats: a note without a
    note-off lasts a quarter beat, at least 0.05 beats, velocity scaled to
    0.05..1. False when the file cannot be read or counts SMPTE time. */
bool readMidiNotes (const juce::File& file, double offsetBeats, std::vector<SongNote>& notes);

/** The 32-bit text hash h = 31 h + c over the text's code points. */
juce::uint32 textHash (const juce::String& text);

/** The converted copy of a dropped source in the media folder: base + "_" +
    hash + ".wav", base being the source's lowered name without extension
    with only "a-z0-9_-" kept ("audio" when nothing is left), hash the text
    hash of its full path and its modification time (ms) in lower-case hex.
    The same unchanged source always maps to the same file. */
juce::File mediaFileFor (const juce::File& mediaFolder, const juce::File& source);

/** Where ffmpeg is looked for, in order; "/usr/bin/env" last (which then
    runs "ffmpeg" from the PATH). */
juce::StringArray defaultFfmpegCandidates();

/** The first candidate that exists as a file; empty when none does. */
juce::String findFfmpeg (const juce::StringArray& candidates = defaultFfmpegCandidates());

/** [exe ("/usr/bin/env" "ffmpeg" for env), "-loglevel", "error", "-nostats",
    "-y", "-i", in, "-ar", "44100", "-ac", "2", out]. */
juce::StringArray ffmpegDecodeArgs (const juce::String& exe, const juce::File& in, const juce::File& out);

/** Where a dropped Faust source goes in instruments/ and the voice id it
    plays under. The source's own name is used when it is free; a file of
    that name with the same content is reused; a file with other content,
    or an id that names a built-in voice (which would play instead of the
    dropped one), moves on to name_2, name_3, ... name_98. */
struct DspPlacement
{
    juce::File target;         ///< empty: no usable name
    juce::String id;           ///< the voice id (target name without extension)
    bool alreadyThere = false; ///< an equal file exists: nothing to copy
};
DspPlacement placeDspVoice (const juce::File& source, const juce::File& instrumentsFolder,
                            const std::function<bool (const juce::String&)>& isBuiltinId);

/** Copies the source to the placement's target through a temporary file in
    the same folder, so no half-written voice is ever compiled. */
bool installDspVoice (const juce::File& source, const DspPlacement& placement);

} // namespace vexadaw::tools
