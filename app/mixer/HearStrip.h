#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace vexadaw
{

class ChildProcess;

/** What the analysis tool printed: a time-by-band heat map (rows from the
    lowest band up, values 0..9), per-column onset strengths, the length in
    seconds and the tempo (0: none). */
struct HearResult
{
    std::vector<std::vector<int>> grid;
    std::vector<int> onsets;
    double durSeconds = 0.0;
    double bpm = 0.0;

    /** Reads the JSON from the first "{" of the text: "grid", "onsets",
        "dur_s" and "bpm" (a missing or malformed key gives an empty array
        or 0). */
    static HearResult parse (const juce::String& toolOutput);
};

/** The caption of a result: "EARS" while there is none (or it is 0.5 s or
    shorter), else "m:ss", followed by " | N BARS" when the tempo is known. */
juce::String hearCaption (double durSeconds, double bpm);

/** What hearing the current song takes: its rendered master
    (songs/<name>_master.wav, else songs/<name>.wav under the root) is
    analysed as it is; otherwise the song file (songs/<name>.json) is
    rendered first, unless the name starts with "_" (a scratch song) or a
    snapshot run is on. Nothing without a name or a file. */
struct HearPlan
{
    enum Kind
    {
        nothing,
        analyseFile,
        renderSong
    };
    Kind kind = nothing;
    juce::File file;
};
HearPlan planSongHearing (const juce::String& songName, const juce::File& root, bool snapshotRun);

/** The command line that runs args at low priority (niceness 10, through the
    system's nice), so that a background analysis never competes with the
    audio or the window for a core; args as they are where nice is missing. */
juce::StringArray atLowPriority (const juce::StringArray& args);

/** The hearing strip ("EARS"): shows how a piece of audio sounds to the
    analysis tool, as a coloured heat map with onset marks and bar lines and
    a caption with its length and bar count.

    listen() asks for an audio file to be analysed; requestSong() for a song
    file to be rendered first. A worker thread "hear" runs the project's
    tools/render_cache.py and tools/hear.py (with the project's Python
    interpreter) at low priority (atLowPriority) as killable child processes, one after the other, parses the JSON and
   posts a repaint. Every new request kills the tool that runs, and a result is kept only when no newer request came, so
   a stale analysis never overwrites a newer one. A click on an analysed strip calls onSeek with the fraction.

    Threads: the public members and functions are for the message thread;
    the worker shares only what `lock` guards and never paints. The
    destructor kills a running tool and ends the worker within 4 s, and
    deletes the temporary render. */
class HearStrip : public juce::Component, private juce::Thread, private juce::AsyncUpdater
{
public:
    HearStrip();
    ~HearStrip() override;

    /** Ends the worker and kills the tool it runs (with its process group),
        for good: the strip hears nothing after this. Message thread. */
    void stopForGood();

    std::function<void (double fraction)> onSeek;
    int headerWidth = 0; ///< the caption column; 0 without one

    /** Analyses an existing audio file (ignored when it does not exist). */
    void listen (const juce::File& file, double bpm, const juce::String& chipText, const juce::String& root);

    /** Renders a song file with tools/render_cache.py, then analyses it. */
    void requestSong (const juce::File& songFile, double bpm, const juce::String& chipText, const juce::String& root);

    /** Drops the result and any pending request, kills a running tool and
        shows chipText over the idle strip. */
    void clearResult (const juce::String& chipText);

    /** The render target, chosen once per strip in the temporary folder. */
    juce::File getTempWav() const { return tempWav; }

    /** Stores the playhead (a fraction of the song; negative: none) and
        returns the one stored before. `analysed` tells whether a heat map
        is shown, the only time the playhead is drawn. */
    double exchangePlayhead (double fraction, bool& analysed);
    double getPlayhead() const;

    /** Copies of the shared state, taken under the lock. */
    HearResult getResult() const;
    juce::String getChipText() const;
    juce::int64 getRequestCount() const;
    /** The process id of the tool the worker waits on; 0 when none. */
    int getRunningToolPid() const;

    /** True while a request waits or the worker runs a tool for one. */
    bool isBusy() const;

    /** The song file whose render getTempWav() holds now, complete (empty
        when it holds none): the song's render, which other analyses of the
        same song read instead of rendering it again. */
    juce::String getRenderedSong() const;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    void run() override;
    void handleAsyncUpdate() override;
    void startOrWakeWorker();
    /** Makes the file (audio) or song file (the other one empty) the current
        request, stops a running tool and wakes the worker. */
    void request (const juce::String& file, const juce::String& songFile, double bpm, const juce::String& chip,
                  const juce::String& root);
    /** Deletes the render target and any partial render a killed renderer
        left beside it. */
    void removeTempFiles();
    void killRunningTool(); // with the lock held
    /** Runs one tool of request `count` to its end (or until it is killed
        or the thread must exit) and collects its output; false when it could
        not start. */
    bool runTool (const juce::StringArray& args, const juce::File& root, juce::int64 count, juce::String& output);
    void paintHeader (juce::Graphics&, juce::Rectangle<float> column, bool hasResult, const juce::String& chip,
                      double dur, double tempo);

    mutable juce::CriticalSection lock;
    ChildProcess* runningTool = nullptr;
    juce::String requestFile, requestSongFile;
    juce::File tempWav;
    juce::String requestRoot;
    juce::int64 requestCount = 0;
    bool working = false;      ///< the worker took a request and has not finished it
    juce::String renderedSong; ///< the song whose complete render tempWav holds
    bool stopped = false;      ///< stopForGood() ran: no worker starts again
    double requestBpm = 0.0;
    juce::String chipText;
    HearResult result;
    double playhead = -1.0; ///< fraction of the song under the transport; negative: none

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HearStrip)
};

} // namespace vexadaw
