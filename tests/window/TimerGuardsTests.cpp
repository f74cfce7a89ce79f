/*
 * Checks small decision helpers by feeding them positions, file times, exit codes and process
 * output directly, so most cases need neither a real window nor a sound card. The stall guard
 * keeps its state in its own object, while the song file check keeps it in two variables that the
 * caller passes in again each time, so the order of calls within those tests matters. The audio
 * repair runs against a real device manager with a fake device type that notes every output tried.
 * The last test drives real components and a timer through a sequence in which each step starts
 * from the state the previous one left.
 */
#include "window/TimerGuards.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vexadaw;

TEST (StallGuard, ReportsOnceAfterEightUnmovedSamplesAndRearms)
{
    // One guard serves all the episodes below, so each block depends on the position and count
    // left by the one before.
    StallGuard guard;
    // The first sample of a playing transport records its position.
    EXPECT_FALSE (guard.sample (true, 1.0));
    // The recording sample does not count as unmoved: a fresh guard needs one sample to learn
    // position 1.0 and eight more at 1.0 before it reports.
    int reports = 0;
    for (int i = 0; i < 7; ++i)
        reports += guard.sample (true, 1.0) ? 1 : 0;
    EXPECT_EQ (reports, 0) << "seven unmoved samples are not yet a stall";
    EXPECT_TRUE (guard.sample (true, 1.0));
    for (int i = 0; i < 20; ++i)
        EXPECT_FALSE (guard.sample (true, 1.0)) << "one report per episode";

    // Moving re-arms the guard; so does stopping.
    EXPECT_FALSE (guard.sample (true, 2.0));
    for (int i = 0; i < 7; ++i)
        EXPECT_FALSE (guard.sample (true, 2.0));
    EXPECT_TRUE (guard.sample (true, 2.0));
    // The stopped sample clears the episode, yet the next playing sample at 2.0 already counts as
    // unmoved: seven stay quiet and the eighth reports, with no extra recording sample as at the
    // start.
    EXPECT_FALSE (guard.sample (false, 2.0));
    for (int i = 0; i < 7; ++i)
        EXPECT_FALSE (guard.sample (true, 2.0));
    EXPECT_TRUE (guard.sample (true, 2.0));

    // A stopped transport never stalls.
    StallGuard stopped;
    // Fifty samples are far beyond the eight that would report a playing transport.
    for (int i = 0; i < 50; ++i)
        EXPECT_FALSE (stopped.sample (false, 0.0));
}

TEST (StallGuard, LinesNameTheOpenPluginFlight)
{
    // An empty name means that no flight is open, and the two lines word that differently: a
    // phrase in the chat, "(none)" in the error line.
    EXPECT_EQ (StallGuard::chatLine ({}), "[guard] transport STALLED while playing - no plugin flight open");
    EXPECT_EQ (StallGuard::chatLine ("Dexed"), "[guard] transport STALLED while playing - open plugin flight: Dexed");
    EXPECT_EQ (StallGuard::errorLine ({}), "[guard] transport stalled; flight=(none)");
}

TEST (SongFileSync, FirstStampThenAdoptOrWarnOnce)
{
    // Both variables are passed by reference and carry the state from one check to the next; a
    // stamp of 0 stands for a file not looked at yet.
    juce::int64 stamp = 0;
    bool warned = false;
    // The first check only records the time.
    EXPECT_EQ (checkSongFileSync (1000, true, stamp, warned, false, false), SyncAction::none);
    EXPECT_EQ (stamp, 1000);
    EXPECT_EQ (checkSongFileSync (1000, true, stamp, warned, false, false), SyncAction::none);

    // Changed outside with edits pending: one warning per change, stamp kept.
    EXPECT_EQ (checkSongFileSync (2000, true, stamp, warned, true, false), SyncAction::warn);
    EXPECT_EQ (checkSongFileSync (2000, true, stamp, warned, true, false), SyncAction::none);
    // The stamp must stay at 1000 while edits are pending. Had the warning moved it to 2000, the
    // file would look unchanged afterwards and the outside change would never be adopted.
    EXPECT_EQ (stamp, 1000);

    // Busy: wait. Idle: adopt, take the new time and clear the warning.
    EXPECT_EQ (checkSongFileSync (2000, true, stamp, warned, false, true), SyncAction::wait);
    EXPECT_EQ (checkSongFileSync (2000, true, stamp, warned, false, false), SyncAction::adopt);
    EXPECT_EQ (stamp, 2000);
    EXPECT_FALSE (warned);

    // Time 0 differs from the stored 2000, but the false in the second argument decides first, so
    // a vanished file is not taken for a changed one.
    EXPECT_EQ (checkSongFileSync (0, false, stamp, warned, false, false), SyncAction::none) << "a missing file";
}

TEST (HealAudioOutput, CandidateOrder)
{
    // Names containing "pipewire" in either spelling come first, then the default output, then the
    // rest; within a group the order of the list is kept. A last good output that is listed moves
    // to the front and is not repeated, as "hw:1" shows.
    const juce::StringArray outputs{ "hw:0", "Default Output", "PipeWire Sound Server", "hw:1", "pipewire-2" };
    EXPECT_EQ (healCandidates ({}, outputs),
               juce::StringArray ({ "PipeWire Sound Server", "pipewire-2", "Default Output", "hw:0", "hw:1" }));
    EXPECT_EQ (healCandidates ("hw:1", outputs),
               juce::StringArray ({ "hw:1", "PipeWire Sound Server", "pipewire-2", "Default Output", "hw:0" }));
    EXPECT_EQ (healCandidates ("gone", outputs)[0], "PipeWire Sound Server") << "an unlisted last output is skipped";
}

namespace
{
// The least a device manager needs to open an output. Whether opening succeeds is fixed at
// construction, and start() never calls the callback, so no audio runs.
struct FakeOutput : juce::AudioIODevice
{
    FakeOutput (const juce::String& n, bool ok)
        : juce::AudioIODevice (n, "Fake")
        , opens (ok)
    {
    }
    juce::StringArray getOutputChannelNames() override { return { "L", "R" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { 44100.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 512 }; }
    int getDefaultBufferSize() override { return 512; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override
    {
        // JUCE reads an empty string from open() as success and other text as the error, so the
        // flag and the returned text must agree.
        isOpenNow = opens;
        return opens ? juce::String() : juce::String ("cannot open");
    }
    void close() override { isOpenNow = false; }
    bool isOpen() override { return isOpenNow; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return isOpenNow; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 512; }
    double getCurrentSampleRate() override { return 44100.0; }
    int getCurrentBitDepth() override { return 32; }
    // The value is a bit mask: 3 sets bits 0 and 1, the two channels named above.
    juce::BigInteger getActiveOutputChannels() const override { return 3; }
    juce::BigInteger getActiveInputChannels() const override { return 0; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }
    bool opens, isOpenNow = false;
};

/** A device type whose outputs open only when listed in `working`; it
    records the order in which outputs were tried. */
struct FakeType : juce::AudioIODeviceType
{
    FakeType (juce::StringArray o, juce::StringArray w, juce::StringArray& t)
        : juce::AudioIODeviceType ("Fake")
        , outputs (std::move (o))
        , working (std::move (w))
        , tried (t)
    {
    }
    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputs) const override
    {
        return wantInputs ? juce::StringArray() : outputs;
    }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* d, bool asInput) const override
    {
        return d == nullptr || asInput ? -1 : outputs.indexOf (d->getName());
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& out, const juce::String&) override
    {
        // A request without an output name is refused before it is noted, so `tried` holds output
        // attempts only.
        if (out.isEmpty())
            return nullptr;
        tried.add (out);
        // The device is created even for an output that is not in `working`; the failure comes
        // later, from its open(). The caller owns the returned object.
        return new FakeOutput (out, working.contains (out));
    }
    juce::StringArray outputs, working;
    // A reference to the test's own list, because the manager takes over the type; the list has to
    // outlive the manager.
    juce::StringArray& tried;
};
} // namespace

TEST (HealAudioOutput, TriesCandidatesInOrderUntilOneOpens)
{
    juce::ScopedJuceInitialiser_GUI gui;
    struct Case
    {
        juce::String lastGood;
        juce::StringArray working;
        juce::StringArray expectedTried;
        juce::String expectedHealed;
    };
    const juce::StringArray outputs{ "hw:0", "default", "PIPEWIRE" };
    // With only "hw:0" working, "PIPEWIRE" and "default" fail first and "hw:0" is the third
    // attempt. In the third case the last good output opens at once, so "PIPEWIRE" is not tried
    // although it would open. The last case runs through all three and returns an empty name.
    const Case cases[] = {
        { {}, { "hw:0" }, { "PIPEWIRE", "default", "hw:0" }, "hw:0" },
        { {}, { "default", "hw:0" }, { "PIPEWIRE", "default" }, "default" },
        { "hw:0", { "hw:0", "PIPEWIRE" }, { "hw:0" }, "hw:0" },
        { {}, {}, { "PIPEWIRE", "default", "hw:0" }, {} },
    };
    for (const auto& c : cases)
    {
        juce::StringArray tried;
        juce::AudioDeviceManager manager;
        manager.addAudioDeviceType (std::make_unique<FakeType> (outputs, c.working, tried));
        manager.setCurrentAudioDeviceType ("Fake", false);
        // The repair acts only when no output is open, so the one opened by the switch has to be
        // closed and its attempt wiped from the list.
        manager.closeAudioDevice(); // switching types opened the first output
        tried.clear();

        EXPECT_EQ (healAudioOutput (manager, c.lastGood), c.expectedHealed);
        EXPECT_EQ (tried, c.expectedTried);

        // With an output open the repair does nothing.
        tried.clear();
        // Skipped when nothing could be opened, since a second call would then try every output
        // again. The empty result alone cannot tell "nothing to repair" from "nothing opened",
        // hence the look at `tried`.
        if (c.expectedHealed.isNotEmpty())
        {
            EXPECT_EQ (healAudioOutput (manager, c.lastGood), juce::String());
            EXPECT_TRUE (tried.isEmpty());
        }
        manager.closeAudioDevice();
    }
}

TEST (ExportCompletion, RequiresExitZeroAndAFreshFile)
{
    auto folder = juce::File::createTempFile ("export-test");
    folder.createDirectory();
    auto wav = folder.getChildFile ("song.wav");
    // Taken before any file is written, so that the files written below count as newer than the
    // start of the export.
    const auto started = juce::Time::getCurrentTime();

    // No file at all.
    auto r = exportOutcome (0, wav, started, "rendering...\n");
    EXPECT_FALSE (r.ok);
    EXPECT_TRUE (r.message.contains ("no new output file")) << r.message;

    wav.replaceWithText ("RIFF");
    r = exportOutcome (0, wav, started, "");
    EXPECT_TRUE (r.ok);
    // The message joins "songs/" with the file's own name; the temporary folder it really lies in
    // does not show.
    EXPECT_EQ (r.message, "[ui] export done -> songs/song.wav");
    // The report names the file written: the master, not the song's name.
    auto master = folder.getChildFile ("song_master.wav");
    master.replaceWithText ("RIFF");
    EXPECT_EQ (exportOutcome (0, master, started, "").message, "[ui] export done -> songs/song_master.wav");

    // The fresh file from above is still there, so the exit code alone makes this fail. The reason
    // given is the last line that is not blank.
    r = exportOutcome (1, wav, started, "step 1\nTraceback: boom\n\n");
    EXPECT_FALSE (r.ok);
    EXPECT_EQ (r.message, "export failed (exit code 1): Traceback: boom");

    // A file left by an earlier export is not this one's result.
    wav.setLastModificationTime (started - juce::RelativeTime::minutes (5));
    EXPECT_FALSE (exportOutcome (0, wav, started, "").ok);
    folder.deleteRecursively();
}

TEST (ConnectorJob, FailureTextFromItsOutput)
{
    struct Case
    {
        const char* output;
        juce::String expected;
    };
    // Output that breaks off in progress bars with no error line yields the memory hint. Otherwise
    // the lines that look like errors are joined with " | " and the others, such as "step" or "x",
    // are dropped; with neither, the text is empty.
    const Case cases[] = {
        { "loading\n 45%|####   |\n 60%|######  |", connectorOutOfMemoryHint() },
        { "step\nERROR: no stems\nKilled\n", "ERROR: no stems | Killed" },
        { "Traceback (most recent call last):\n  x\nNo such file or directory: a.mid",
          "Traceback (most recent call last): | No such file or directory: a.mid" },
        { "all fine\n", {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ (connectorFailureText (c.output), c.expected) << c.output;
    EXPECT_EQ (lastOutputLine ("a\nb  \n\n"), "b");
}

//==============================================================================
namespace
{
// The callback does nothing, because the test reads only whether the timer runs and at what
// interval.
struct CountingTimer final : juce::Timer
{
    void timerCallback() override {}
};
} // namespace

TEST (ShownOnlyTimers, StopsATimerWhileItsPanelIsHiddenAndRestartsItAtItsInterval)
{
    // The panel sits two levels below the window, so that hiding its parent can be tested apart
    // from hiding the panel itself.
    juce::Component window, view, panel; // the window itself need not be visible or on the desktop
    window.setSize (200, 100);
    window.addAndMakeVisible (view);
    view.addAndMakeVisible (panel);
    CountingTimer timer;
    timer.startTimer (40);
    ShownOnlyTimers timers (window);
    timers.add (panel, timer);

    struct Step
    {
        const char* what;
        std::function<void()> act;
        bool running;
        int interval;
    };
    // The steps build on each other and cannot be reordered: the timer stopped in the sixth is
    // what the seventh expects to stay stopped. A stopped JUCE timer reports interval 0.
    const Step steps[] = {
        { "shown: left running", [] {}, true, 40 },
        { "panel hidden: stopped", [&] { panel.setVisible (false); }, false, 0 },
        { "shown again: its own interval", [&] { panel.setVisible (true); }, true, 40 },
        { "its view hidden: stopped", [&] { view.setVisible (false); }, false, 0 },
        { "its view back", [&] { view.setVisible (true); }, true, 40 },
        { "stopped by its panel while shown: left stopped", [&] { timer.stopTimer(); }, false, 0 },
        { "hidden and shown again: still stopped",
          [&]
          {
              panel.setVisible (false);
              // Without an update between hiding and showing, the hidden state would go unseen and
              // the step would test nothing.
              timers.update();
              panel.setVisible (true);
          },
          false, 0 },
        { "restarted by its panel while hidden, then shown: its new interval",
          [&]
          {
              panel.setVisible (false);
              timer.startTimer (25);
              // This update meets a running timer on a hidden panel; it has to stop it and
              // remember 25, not the earlier 40, for when the panel shows again.
              timers.update();
              panel.setVisible (true);
          },
          true, 25 },
    };
    for (const auto& step : steps)
    {
        step.act();
        timers.update();
        EXPECT_EQ (timer.isTimerRunning(), step.running) << step.what;
        EXPECT_EQ (timer.getTimerInterval(), step.interval) << step.what;
    }
}
