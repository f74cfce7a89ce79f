#pragma once

#include "engine/VexaEngine.h"
#include "song/Song.h"

#include <functional>
#include <memory>

namespace vexadaw::console
{
/** The engine of a song command: the program's behaviour, the built-in
    plug-in types, the known-plug-in cache and the crash guard for hosted
    plug-ins. Message thread. */
std::unique_ptr<engine::Engine> createStandardEngine (const juce::String& applicationName = "vexadaw");

/** Writes one line of standard output (the writer adds the line end). The
    serve command passes its own so that log lines and replies never mix. */
using LineWriter = std::function<void (const juce::String&)>;

/** Writes the line and a line end to standard output and flushes. */
void writeStandardOutput (const juce::String& line);

/** Parses a song file for a k4 command. On failure writes one line on
    standard error and returns false: "[k4] ERROR: no such file <path>" when
    there is no file, "[k4] ERROR: song has no tracks: <path>" for a document
    without tracks, else "[k4] ERROR: cannot parse <path>: <reason>". */
bool readSongFile (const juce::File& songFile, Song& song);

/** The one song loader of k4's engine commands: parses the song file into
    `song` (readSongFile), builds its edit for rendering, prints the builder's
    warnings ("[k4] BUILD WARNINGS:" then the lines) on standard error, gives
    the samplers up to about 250 ms to load their sounds and prints the
    summary line through `out` (standard output when empty). Returns the edit,
    or null with errorCode 2 (and readSongFile's line on standard error) when
    the file does not parse.

    `cancelled`, when given, is asked before each stage (parsing, building,
    each wait for the samplers): when it says true the load stops there and
    returns null with errorCode loadCancelledCode, writing nothing. Message
    thread. */
std::unique_ptr<engine::Edit> loadSongEdit (engine::Engine&, const juce::File& songFile, Song& song, int& errorCode,
                                            const LineWriter& out = {}, const std::function<bool()>& cancelled = {});

/** loadSongEdit's errorCode when its cancel check stopped it. */
constexpr int loadCancelledCode = -1;

/** Gives the edit's samplers time to load their sounds: without samplers
    it delivers the messages posted so far and returns, else it runs 10 ms
    slices of the message loop until every sampler has a sound (then one
    more) or about 250 ms have passed. A cancel check, when given, ends the
    wait early (false is returned then). */
bool waitForSamplers (engine::Edit&, const std::function<bool()>& cancelled = {});

/** The summary line of a loaded song (without its line end). */
juce::String songSummaryLine (const Song&, double editLengthSeconds);

/** A number in the shortest general form with at most six significant
    digits ("120", "0.5", "93.75", "1e+07"). */
juce::String shortNumber (double value);
} // namespace vexadaw::console
