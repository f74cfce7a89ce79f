#pragma once

#include "console/SongLoading.h"
#include "engine/VexaEngine.h"
#include "song/Song.h"

namespace vexadaw::console
{
/** k4 render: the mix of a song (every audio track but those of muted song
    tracks; return buses always) from 0 to the edit's length into a 24-bit
    WAV, or a MIDI file when the name ends in ".mid", which replaces the
    previous output only once it is whole. Prints the render line,
    the SHA-256 line and, for an empty song, the empty line. Exit code: 0
    rendered (a file over 1000 bytes, or any file for a song of length 0),
    1 failed (also: the output path is the song's own path), 2 the song does
    not parse. */
int renderEdit (engine::Engine&, const juce::File& songFile, const juce::File& outputFile);

/** What a render job of the serve command adds to renderEdit. */
struct RenderJobHooks
{
    /** Receives every standard-output line of the render (never empty). */
    LineWriter out;
    /** Polled between the render's steps (main thread); true stops the
        render at its next step. */
    std::function<bool()> cancelRequested;
    /** Called once when the render has stopped, before any line about its
        result: ends the window in which a cancel can reach the job and says
        whether one did. */
    std::function<bool()> finishAndCheckCancelled;
    /** The render job's description. */
    juce::String description = "serve";
    /** Receives the SHA-256 the render took of the file it wrote (the
        digest line's) after a render that succeeded; not called when it
        took none, and the file must be read for it. */
    std::function<void (const juce::String&)> digest;
};

/** Job result code of a cancelled render: the previous output (if any) is
    kept as it was and "[k4] render CANCELLED" written. */
constexpr int renderCancelledCode = 4;

/** renderEdit driven step by step with the hooks: the same files, lines and
    codes, plus renderCancelledCode when the hooks report a cancel. */
int renderEdit (engine::Engine&, const juce::File& songFile, const juce::File& outputFile, const RenderJobHooks&);

/** k4 render-stems: one WAV per audio track of the edit (muted ones too,
    buses last) named "NN_<track name>.wav" in the folder. Exit code 0, or 2
    when the song does not parse, 1 when the folder cannot be made. */
int renderStems (const juce::File& songFile, const juce::File& outputFolder);

/** The tracks of a mix: bit i set for audio track i unless it stands for a
    muted song track. */
juce::BigInteger mixTrackSet (engine::Edit&, const Song&);

/** A track name made safe as part of a file name: '/', '\\', NUL and control
    characters become '_', and a whole name "." or ".." becomes "_". */
juce::String stemSafeName (const juce::String& trackName);

/** "[k4] render_sha256=<64 hex digits> file=<name>" of a file; with `digest`
    (the file's SHA-256, already known) the file is not read again. */
juce::String digestLine (const juce::File&, const juce::String& digest = {});
} // namespace vexadaw::console
