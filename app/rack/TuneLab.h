#pragma once

#include "agent/link/ChildProcess.h"
#include "agent/link/PipeDrain.h"
#include "song/Song.h"

#include <memory>
#include <optional>

namespace vexadaw
{

/** The tune lab's work without a window: the offline pitch correction of a
    track's first audio clip by tools/retune.py, and the live retune insert.

    One run at a time. A run remembers the track it was started on by index
    and name; its result is applied only to that track, and dropped (with a
    reason) when the track was deleted or moved meanwhile. The tool's
    expected outputs are deleted before it starts, and a run counts only when
    the tool exited with 0 and wrote both files, so files of an earlier run
    never pass for a result. Message thread; the tool's output is drained
    by its own thread. */
class TuneLab
{
public:
    struct Style
    {
        const char *label, *id;
        float strength;
        float liveMs;
    };
    /** TRANSPARENT, NATURAL, HARD, ROBOT. */
    static const Style styles[4];

    struct Options
    {
        juce::String style = "natural";
        float strength = 0.85f;
        bool wetEars = false;
        juce::String guideTrack; ///< empty: the song's own chords
        bool useRegion = false;
        double loopStart = -1.0, loopEnd = -1.0; ///< beats; used when 0 <= start < end
    };

    /** The source's file name without extension, lower-cased, keeping only
        a-z, 0-9 and "_" ("Lead Vox (take 2).WAV" -> "leadvoxtake2"). */
    static juce::String stemFor (const juce::File& source);

    /** The clip's source text: the "tuning" value's "source" when the clip was
        tuned before, else its file. */
    static juce::String sourceOf (const SongAudioClip&);

    /** The tool's argument list (interpreter first). */
    static juce::StringArray commandLine (const juce::String& python, const juce::File& root, const juce::File& source,
                                          const juce::File& outWav, const juce::File& songFile,
                                          const juce::String& trackName, const juce::File& report, const Options&);

    /** Starts a run on the track (clamped to the song's tracks). Empty on
        success, else the status or error text (see the lab's Part of the
        README): "tune lab: this track has no audio clip", "tune lab: clip
        source missing: " + source, "tune lab: could not start
        tools/retune.py"; empty too, and nothing started, while a run is in
        progress (check isRunning first). `error` tells an error toast from a
        status line. */
    juce::String start (const Song&, int track, const juce::File& songFile, const Options&, bool& error);

    bool isRunning() const noexcept { return run != nullptr; }
    int runTrack() const noexcept { return run != nullptr ? run->track : -1; }

    /** The end of a run, collected by poll. */
    struct Result
    {
        bool ok = false;     ///< exit 0 and both outputs written
        juce::String output; ///< everything the tool printed
        juce::var report;    ///< the parsed report (ok only)
        int track = -1;      ///< the track the run was started on
        juce::String trackName, style, source;
        juce::File wav, reportFile;
    };
    /** Nothing while the tool runs; its result once it has ended. */
    std::optional<Result> poll();

    /** Applies a successful result to its track: the first audio clip gets
        the tuned file and {"style", "source", "report"}. False, with `why`
        set, when the track was deleted or moved (nothing changes then). */
    static bool applyResult (Song&, const Result&, juce::String& why);

    /** Removes every "fx_retune" slot of the track's chain and, when on,
        appends one {"amount", "retuneMs"}. */
    static void setLiveRetune (SongTrack&, bool on, float amount, float retuneMs);

    /** Stops a run (the tool is killed). */
    void cancel() { run.reset(); }

private:
    struct Run
    {
        ChildProcess process;
        PipeDrain drain;
        int track = -1;
        juce::String trackName, style, source;
        juce::File wav, report;
        ~Run() { drain.stop(); }
    };
    std::unique_ptr<Run> run;
};

} // namespace vexadaw
