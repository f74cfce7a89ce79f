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

/** What a drop can use of an audio file that the built-in formats read
    (WAV, AIFF, FLAC, Ogg). */
struct AudioFileProbe
{
    juce::int64 frames = 0;  ///< frames the file really holds (see probeAudioFile)
    double sampleRate = 0.0; ///< Hz
    juce::String problem;    ///< empty when the file holds audio, else why not (one line)

    bool holdsAudio() const noexcept { return problem.isEmpty(); }
    double seconds() const noexcept { return sampleRate > 0.0 ? (double)frames / sampleRate : 0.0; }
};

/** Reads an audio file's header. The length is what the file really holds:
    for WAV and AIFF the header's frame count limited to the frames the
    file's size leaves room for after the header (a header may claim 4 GB of
    data in a 44-byte file); FLAC and Ogg the frames their audio decodes to,
    whatever their header claims. Refused, with
    `problem` set: a path that is not a regular file ("not a regular file";
    checked first, so a FIFO never blocks the read), a file the formats do
    not read ("not audio this program reads") and one without a frame of
    audio ("no audio in it"). Any thread; a FLAC or Ogg file costs a pass of
    its decoder, so the window asks its drops' worker. */
AudioFileProbe probeAudioFile (const juce::File& file);

/** probeAudioFile (file).seconds(): 0 when it cannot be read. */
double audioFileSeconds (const juce::File& file);

/** The largest audio file a drop copies into the project (bytes). */
constexpr juce::int64 maxDroppedAudioBytes = (juce::int64)1 << 30;

/** Copies an audio file from outside the project into the media folder
    (created when missing) and sets `copy` to the file there. The copy keeps
    the source's name when that is free, else takes name_2, name_3, ...
    name_999 before the extension; a file there with the same bytes is
    reused instead of copied again. The bytes go to a hidden temporary file
    beside the target, checked to the disk and then renamed, so the media
    folder never holds half a file. Fails, saying why in one line and
    leaving nothing behind, for a source that is not a regular file, holds
    more than maxBytes bytes or cannot be read, and when nothing can be
    written. `shouldStop`, when given, is asked between megabytes: true
    ends the copy ("stopped") with nothing left behind. Any thread. */
juce::Result copyIntoMediaFolder (const juce::File& source, const juce::File& mediaFolder, juce::int64 maxBytes,
                                  juce::File& copy, const std::function<bool()>& shouldStop = {});

/** The largest standard MIDI file a drop reads (bytes). */
constexpr juce::int64 maxDroppedMidiBytes = (juce::int64)64 << 20;

/** The notes of a standard MIDI file (ticks per quarter note only), every
    track's note-ons in file order, shifted by offsetBeats. A note-on ends at
    the next note-off or note-on of its key and channel (in one pass, however
    many events the file holds); a note without either lasts a quarter beat;
    every note lasts at least 0.05 beats; velocity scaled to 0.05..1. False,
    with `error` set when given ("not a regular file", "larger than N bytes",
    "not a standard MIDI file", "SMPTE time has no beats", "stopped"), when the
    file cannot be read, is larger than maxDroppedMidiBytes, counts SMPTE
    time, or `shouldStop` (checked now and then when given) returned true.
    Any thread. */
bool readMidiNotes (const juce::File& file, double offsetBeats, std::vector<SongNote>& notes,
                    juce::String* error = nullptr, const std::function<bool()>& shouldStop = {});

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
