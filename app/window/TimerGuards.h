#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <vector>

namespace vexadaw
{

/** The decisions of the main timer's guards, kept apart from the window so
    that they can be driven tick by tick in tests. Message thread. */

/** The transport stall guard, sampled every 8th tick: reports once per
    episode, after eight samples of a playing transport that did not move. */
class StallGuard
{
public:
    /** True when the stall is to be reported now. */
    bool sample (bool playing, double positionSeconds);

    /** "[guard] transport STALLED while playing - open plugin flight: F" or
        "... - no plugin flight open". */
    static juce::String chatLine (const juce::String& flight);
    /** "[guard] transport stalled; flight=F" (F "(none)" when empty). */
    static juce::String errorLine (const juce::String& flight);

private:
    double lastSeconds = 0.0;
    int checks = 0;
    bool reported = false;
};

/** The timers of panels that only animate what they show (a grid's
    playhead, a page's follow scroll, a rack's knobs): each is stopped while
    its panel or one of its parents below the owner (the main component) is
    hidden, and started again at its own interval once all are visible, so
    the panels of other views wake nothing at rest.
    A timer its panel stopped itself is left alone. The owner's tick calls
    update(); the panels must outlive this. Message thread. */
class ShownOnlyTimers
{
public:
    explicit ShownOnlyTimers (const juce::Component& ownerOfThePanels)
        : owner (ownerOfThePanels)
    {
    }
    void add (juce::Component& panel, juce::Timer& timer);
    void update();

private:
    struct Entry
    {
        juce::Component* panel;
        juce::Timer* timer;
        int parkedIntervalMs; ///< the interval it ran at when stopped here, else 0
    };
    const juce::Component& owner;
    std::vector<Entry> entries;
};

/** What the every-45th-tick check of the song file decides. */
enum class SyncAction
{
    none, ///< nothing to do (no file, no change, or the first stamp recorded)
    warn, ///< changed outside while edits are pending: warn once
    wait, ///< changed outside, but the window is busy: try again later
    adopt ///< reload the song
};

/** Multi-window sync: `stamp` is the song file's time as this window last
    loaded, saved or adopted it (0 before one was read); `warned` says the
    current outside change was already reported. Updates both. */
SyncAction checkSongFileSync (juce::int64 fileTimeMs, bool fileExists, juce::int64& stamp, bool& warned,
                              bool editsPending, bool busy);

/** Output names to try for a dead output, in order and without duplicates:
    the last good output when non-empty, those containing "pipewire", those
    containing "default" (both ignoring case), then the rest in list order.
    Only names among `outputs` are tried. */
juce::StringArray healCandidates (const juce::String& lastGoodOutput, const juce::StringArray& outputs);

/** Opens the first candidate output on the device manager's current type
    when no output is open. Returns the name that opened, or empty. */
juce::String healAudioOutput (juce::AudioDeviceManager&, const juce::String& lastGoodOutput);

/** How a finished export ended: it succeeded only with exit code 0 and an
    output file written after the job started. */
struct ExportResult
{
    bool ok = false;
    juce::String message; ///< the report text
};

ExportResult exportOutcome (int exitCode, const juce::File& output, juce::Time startedAt,
                            const juce::String& output_text);

/** The last non-empty line of a process's output, trimmed, at most 140
    characters. */
juce::String lastOutputLine (const juce::String& output);

/** Why a connector job produced no song: the lines holding "error",
    "killed", "out of memory", "traceback" or "no such file" (each trimmed,
    cut to 120 characters, joined with " | "); without any, the out-of-memory
    hint when the output shows a progress bar ("%|"); else empty. */
juce::String connectorFailureText (const juce::String& output);

/** The out-of-memory hint of a connector job that died mid-separation. */
juce::String connectorOutOfMemoryHint();

} // namespace vexadaw
