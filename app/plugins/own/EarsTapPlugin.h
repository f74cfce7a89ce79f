#pragma once

#include "engine/plugins/Plugin.h"

#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace vexadaw
{

namespace engine
{
class TempoMap;
}

/** The figures of one analysis pass over stereo frames (all in dB,
    20 log10 (value + 1e-12)). */
struct EarsFigures
{
    double rmsDb[2] = { -120.0, -120.0 };
    double peakDb[2] = { -120.0, -120.0 };
    double truePeakDb = -120.0;
    double bandsDb[4] = { -120.0, -120.0, -120.0, -120.0 };
    double crestDb = 0.0;
};

/** The tap's measurements: levels, sample peaks, a quick true-peak estimate
    (the largest of the samples and the midpoints of neighbouring samples),
    four band levels of the mid signal (low-pass 250 Hz, band-pass 447 Hz and
    1789 Hz, high-pass 4000 Hz; biquads whose states carry over from pass to
    pass) and the crest factor (larger peak minus the mean of the two RMS
    levels). One thread at a time. */
class EarsAnalyser
{
public:
    /** Designs the filters for a sample rate and zeroes their states. */
    void prepare (double sampleRate);

    /** One pass over interleaved left/right frames (frames >= 1). Filter
        states under 1e-20 are zeroed after a pass (they change no figure);
        digital silence reaching filters at rest (every state zero, as a
        fraction of a second of silence leaves them) measures the 1e-12 floor
        everywhere without running them. */
    EarsFigures analyse (const float* interleaved, int frames);

private:
    struct Biquad
    {
        double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0, s1 = 0, s2 = 0;
        double process (double x) noexcept;
    };

    std::array<Biquad, 4> bands;
};

/** "earsTap": the listening tap last on the master chain. It passes the audio
    through unchanged, copies each block into a lock-free ring (65536 floats
    of interleaved stereo; what does not fit is dropped), and its thread
    "vexadaw-ears" drains the ring about every 100 ms, analyses it
    (EarsAnalyser) and appends one line to ears.jsonl:

    {"t":…,"beat":…,"sec":…,"playing":…,"rms_db":[L,R],"peak_db":[L,R],
     "dbtp_q":…,"bands_db":[4 values],"crest_db":…,"xruns":…,"cpu":…}

    When no frames arrive for a pass, a line with -120.0 levels is written at
    most once a second. xruns and cpu come from getDeviceStats().

    The file is "ears.jsonl" in $VEXADAW_IPC, else in earsRoot()/agent/ipc
    (created when missing). A tap initialised for an offline render writes
    no file at all: the file tells of the device the program plays on. Each line goes to the file in one append, under
    an advisory lock ("ears.jsonl.lock") shared by every tap of every
    process. When this tap's line count passes 2000, its newest 1500 lines
    are first written over its start and the rest cut off, through one
    descriptor opened without following a link and checked to be a regular
    file with no other name (anything else is not trimmed). A failed write or trim is counted (getWriteFailures) and
    reported once on standard error: "[ears] cannot write <file>: <reason>".

    Threads: initialise (starts the thread once) and deinitialise (stops it,
    waiting up to 2 s) on the message thread; applyToBuffer on the audio
    thread never allocates, locks or waits. */
class EarsTapPlugin : public engine::Plugin, private juce::Thread
{
public:
    static constexpr const char* xmlTypeName = "earsTap";
    static constexpr int ringFloats = 65536;
    static constexpr int maxLinesBeforeTrim = 2000, linesKeptByTrim = 1500;
    static constexpr int maxEarsLineBytes = 420; ///< the longest line written, its line feed included

    explicit EarsTapPlugin (const engine::PluginCreationInfo&);
    ~EarsTapPlugin() override;

    juce::String getPluginType() const override { return xmlTypeName; }
    juce::String getName() const override { return "EarsTap"; }

    void initialise (const engine::PluginInitialisationInfo&) override;
    void deinitialise() override;
    void applyToBuffer (const engine::PluginRenderContext&) override;

    /** It makes no sound and holds none: a live master chain at rest may stop
        calling it, and its thread then writes the lines of no frames. */
    bool canSleepWhenIdle() override { return true; }

    /** Frames handed to the tap so far (whether the ring had room or not). */
    juce::int64 getFramesTapped() const noexcept { return framesTapped.load (std::memory_order_relaxed); }

    /** Formats one line and appends it (trimming first when due). Called by
        the analysis thread; public so that the format can be checked. */
    void writeEarsLine (juce::int64 timeMs, double beat, double seconds, const EarsFigures&, bool playing);

    /** The exact text of one line, newline included. */
    static std::string formatEarsLine (juce::int64 timeMs, double beat, double seconds, const EarsFigures&,
                                       bool playing, int xruns, double cpu);

    juce::File getEarsFile() const;
    void setEarsFile (const juce::File&);
    int getWriteFailures() const noexcept { return writeFailures.load(); }
    /** Called by a trim between its checks of the open file and its read (the
        moment another process could swap the file's name); for tests. */
    std::function<void()> beforeTrimForTests;
    bool isAnalysing() const { return isThreadRunning(); }

private:
    void run() override;
    bool appendLine (const std::string& line, juce::String& problem);
    bool trimFile (juce::String& problem);

    std::vector<float> ring;
    juce::AbstractFifo fifo{ ringFloats };
    std::atomic<double> sampleRate{ 44100.0 }, editTime{ 0.0 }, beat{ 0.0 };
    std::atomic<bool> playing{ false };
    std::atomic<juce::int64> framesTapped{ 0 };
    std::shared_ptr<const engine::TempoMap> tempoMap; // set in initialise, read by the audio thread
    std::atomic<bool> debug{ false };

    juce::CriticalSection fileLock; // guards earsFile between the threads
    juce::File earsFile;
    int lineCount = -1; // analysis thread
    std::atomic<int> writeFailures{ 0 };
    bool failureReported = false;

    JUCE_DECLARE_NON_COPYABLE (EarsTapPlugin)
};

/** The folder the ears file's "agent/ipc" lives under: the project root the
    window and k4 use (VEXADAW_ROOT when set, else the root found from the
    build or the executable's folder), so every build of one checkout writes
    where its window reads. */
juce::File earsRoot();

} // namespace vexadaw
