#include "LiveTestSupport.h"

#include "../engine/DeviceTestSupport.h"
#include "engine/playback/EditPlaybackContext.h"
#include "support/PollUntil.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// A rebuild on the build worker: the message thread asks for it and returns
// while the old edit plays on, then hands the finished edit over in a short
// step. Requests made meanwhile coalesce, a delta made meanwhile is kept, and
// the live edit can go while a build is in flight.

using namespace vexadaw;
using namespace vexadaw::livetest;

namespace
{
constexpr double rate = 44100.0;
constexpr int blockSize = 512;

/** A build function that holds every build off the calling thread until the
    test opens it, and counts the builds. */
struct GatedBuilds
{
    LiveEdit::BuildFunction function()
    {
        return [this] (engine::Engine& engine, const Song& song)
        {
            const bool onWorker = std::this_thread::get_id() != testThread;

            if (onWorker)
            {
                std::unique_lock<std::mutex> lock (mutex);
                ++waiting;
                changed.notify_all();
                changed.wait (lock, [this] { return open; });
                --waiting;
            }

            auto built = buildEdit (engine, song, 0);
            ++builds;

            if (onWorker)
                ++workerBuilds;

            return built;
        };
    }

    void setOpen (bool o)
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            open = o;
        }

        changed.notify_all();
    }

    /** Until a build waits at the closed gate. */
    void waitForBuildAtGate()
    {
        std::unique_lock<std::mutex> lock (mutex);
        changed.wait (lock, [this] { return waiting > 0; });
    }

    std::thread::id testThread = std::this_thread::get_id();
    std::mutex mutex;
    std::condition_variable changed;
    bool open = true;
    int waiting = 0;
    std::atomic<int> builds{ 0 }, workerBuilds{ 0 };
};

/** Plays a context as a device's audio thread would, a block at a time into
    one buffer, faster than real time, and holds before the block that would
    pass `limit`: the test decides when the device gets how far, whatever the
    load of the machine. */
struct DeviceThread
{
    DeviceThread (engine::EditPlaybackContext& c, int total, int firstLimit)
        : context (c)
        , out (2, total)
        , limit (firstLimit)
    {
        out.clear();
        thread = std::thread ([this] { run(); });
    }

    ~DeviceThread()
    {
        limit = out.getNumSamples();
        join();
    }

    void join()
    {
        if (thread.joinable())
            thread.join();
    }

    /** Lets the device play up to `samples` and waits until it has. */
    void playTo (int samples)
    {
        limit = samples;

        while (done.load() + blockSize <= juce::jmin (samples, out.getNumSamples()))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    void run()
    {
        for (int at = 0; at + blockSize <= out.getNumSamples(); at += blockSize)
        {
            while (at + blockSize > limit.load())
                std::this_thread::sleep_for (std::chrono::microseconds (200));

            float* outs[2] = { out.getWritePointer (0, at), out.getWritePointer (1, at) };
            context.audioDeviceIOCallbackWithContext (nullptr, 0, outs, 2, blockSize, {});
            done = at + blockSize;
        }
    }

    engine::EditPlaybackContext& context;
    juce::AudioBuffer<float> out;
    std::atomic<int> done{ 0 }, limit;
    std::thread thread;
};

/** Eighth notes of a bass over two bars under a lead held for both, then
    nothing: whatever sounds after beat 8 is stuck. */
Song bandSong (double bpm)
{
    Song song;
    song.bpm = bpm;
    song.lengthBars = 4.0;
    auto bass = faustTrack ("Bass", "bass_warm");

    for (int i = 0; i < 16; ++i)
        bass.notes.push_back (note (i * 0.5, 0.5, 36 + (i % 5)));

    auto lead = faustTrack ("Lead", "bass_warm");
    lead.notes = { note (0.0, 8.0, 60) };
    song.tracks = { bass, lead };
    return song;
}

float gainOf (engine::Edit& edit, int track)
{
    auto& plugins = edit.getAudioTracks()[track]->getPluginList().getPlugins();

    for (int i = plugins.size(); --i >= 0;)
        if (auto* volume = dynamic_cast<engine::VolumeAndPanPlugin*> (plugins[i].get()))
            return volume->getVolumeDb();

    return -1000.0f;
}
} // namespace

TEST (BackgroundRebuild, TheMessageThreadReturnsWhileTheWorkerBuildsAndTheMusicGoesOnWithoutAGapOrAStuckNote)
{
    TempRoot root;
    auto engine = makeEngine();
    juce::AudioDeviceManager deviceManager; // never opened: the test plays the device
    engine::test::FakeDevice device (rate, blockSize);

    auto reordered = bandSong (120.0);
    std::swap (reordered.tracks[0], reordered.tracks[1]);

    const struct
    {
        const char* what;
        Song after;
    } changes[] = { { "tempo 120 -> 100", bandSong (100.0) }, { "tracks reordered", reordered } };

    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.what);
        GatedBuilds gate;
        LiveEdit live (*engine, gate.function());
        live.rebuildEdit (bandSong (120.0));
        auto* first = live.getEdit();
        auto& context = first->getTransport().ensureContextAllocated (deviceManager);
        context.audioDeviceAboutToStart (&device);
        first->getTransport().play();

        const int total = blockSize * 700; // about 8 s: the song ends before 6
        const int samplesBefore = blockSize * 43;
        DeviceThread player (context, total, samplesBefore);
        player.playTo (samplesBefore);

        // The build waits at the gate; the request has returned all the same
        // and the old edit still is the live one, playing on.
        gate.setOpen (false);
        live.rebuildEditInBackground (change.after);
        gate.waitForBuildAtGate();
        EXPECT_TRUE (live.isRebuilding());
        EXPECT_EQ (live.getEdit(), first);
        EXPECT_EQ (songToText (live.getLastBuiltSong()), songToText (bandSong (120.0)));
        EXPECT_FALSE (live.handOverBuiltEdit()) << "nothing is built yet";
        const int switchAt = samplesBefore + blockSize * 22;
        player.playTo (switchAt);
        EXPECT_TRUE (first->getTransport().isPlaying());

        gate.setOpen (true);
        live.finishRebuild();
        EXPECT_FALSE (live.isRebuilding());
        ASSERT_NE (live.getEdit(), first);
        EXPECT_EQ (songToText (live.getLastBuiltSong()), songToText (change.after));
        EXPECT_EQ (gate.workerBuilds.load(), 1);

        auto& transport = live.getEdit()->getTransport();
        EXPECT_EQ (transport.getCurrentPlaybackContext(), &context);
        EXPECT_TRUE (transport.isPlaying());

        player.playTo (total);
        player.join();
        context.audioDeviceStopped();

        // Something sounds in every block until the last note ends, across
        // the switch too; a second after it nothing sounds on (no stuck
        // note from either edit).
        const auto& out = player.out;
        const double beatAtSwitch = switchAt / rate * 2.0;
        const int songEnd = switchAt + (int)((8.0 - beatAtSwitch) * 60.0 / change.after.bpm * rate);
        ASSERT_LT (songEnd + (int)rate + blockSize, total);

        for (int at = blockSize * 4; at + blockSize <= songEnd - blockSize; at += blockSize)
            EXPECT_GT (out.getRMSLevel (0, at, blockSize), 1.0e-3) << "silent block at sample " << at;

        EXPECT_LT (out.getMagnitude (songEnd + (int)rate, total - songEnd - (int)rate), 1.0e-3f)
            << "a note sounds on after the song's last note";

        // No step at the switch larger than the music makes on its own.
        const int settled = switchAt + (int)(engine::EditPlaybackContext::handoverFadeSeconds * rate) + 4 * blockSize;
        const float normal = juce::jmax (largestStep (out, 0, switchAt), largestStep (out, settled, songEnd));
        EXPECT_LE (largestStep (out, switchAt, settled), normal * 1.5f);
        transport.freePlaybackContext();
    }
}

TEST (BackgroundRebuild, AFirstEditArrivesPreparedForTheDeviceSoItsStartCompilesNothing)
{
    TempRoot root;
    auto engine = makeEngine();
    juce::AudioDeviceManager deviceManager; // never opened: the test plays the device
    engine::test::FakeDevice device (rate, blockSize);
    GatedBuilds gate;
    LiveEdit live (*engine, gate.function());

    // A song being opened, before any edit plays: built and prepared on the worker.
    const int inputs = device.getActiveInputChannels().countNumberOfSetBits();
    live.setDeviceFormat (rate, blockSize, inputs);
    live.buildEditInBackground (bandSong (120.0));
    live.finishRebuild();
    ASSERT_NE (live.getEdit(), nullptr);
    EXPECT_EQ (gate.workerBuilds.load(), 1);
    auto& transport = live.getEdit()->getTransport();
    EXPECT_TRUE (transport.isPreparedFor (rate, blockSize, inputs)) << "prepared on the worker";
    EXPECT_EQ (transport.getNumPreparations(), 1);

    auto& context = transport.ensureContextAllocated (deviceManager);
    context.audioDeviceAboutToStart (&device);
    EXPECT_EQ (transport.getNumPreparations(), 1) << "the device's start compiled the plan again";

    transport.play();
    const auto out = engine::test::runCallbacks (context, blockSize * 40, blockSize);
    EXPECT_GT (out.getMagnitude (0, out.getNumSamples()), 1.0e-3f) << "the prepared edit plays";
    context.audioDeviceStopped();

    // A device of another format prepares it for that one.
    engine::test::FakeDevice other (48000.0, 256);
    context.audioDeviceAboutToStart (&other);
    EXPECT_EQ (transport.getNumPreparations(), 2);
    EXPECT_TRUE (transport.isPreparedFor (48000.0, 256, inputs));
    context.audioDeviceStopped();
    transport.freePlaybackContext();
}

TEST (BackgroundRebuild, RequestsAndDeltasDuringABuildEndWithTheLastSongAndNothingTwice)
{
    TempRoot root;
    auto engine = makeEngine();

    const auto start = bandSong (120.0);
    auto slower = bandSong (90.0);
    auto slowerQuieter = slower;
    slowerQuieter.tracks[0].gainDb = -9.0;
    auto slowerRenamed = slowerQuieter;
    slowerRenamed.tracks[1].name = "Lead 2";
    auto slowest = slowerRenamed;
    slowest.bpm = 70.0;
    auto quieter = start;
    quieter.tracks[0].gainDb = -9.0;

    enum class Call
    {
        background, ///< rebuildEditInBackground
        renew,      ///< renewEdit in the background: delta first
        rebuild     ///< rebuildEdit
    };

    struct Step
    {
        Call call;
        Song song;
    };

    const struct
    {
        const char* what;
        std::vector<Step> whileBuilding; // after a background request of `slower`
        Song last;
        int workerBuilds;
        bool editOfTheDelta; // the edit live when the build started is still live
    } cases[] = {
        { "later requests the delta reaches from the build's song: one build, brought up to date",
          { { Call::background, slowerQuieter }, { Call::renew, slowerRenamed } },
          slowerRenamed,
          1,
          false },
        { "a later request the delta cannot reach: built once more from the last song",
          { { Call::background, slowerQuieter }, { Call::renew, slowest } },
          slowest,
          2,
          false },
        { "a delta to the playing edit after the request: it is the last song, the build is dropped",
          { { Call::renew, quieter } },
          quieter,
          1,
          true },
        { "a rebuild in place after the request: the build is dropped",
          { { Call::rebuild, slowerQuieter } },
          slowerQuieter,
          1,
          false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        GatedBuilds gate;
        LiveEdit live (*engine, gate.function());
        live.rebuildEdit (start);
        auto* startEdit = live.getEdit();

        gate.setOpen (false);
        live.rebuildEditInBackground (slower);
        gate.waitForBuildAtGate();

        for (const auto& step : c.whileBuilding)
        {
            if (step.call == Call::background)
                live.rebuildEditInBackground (step.song);
            else if (step.call == Call::renew)
                live.renewEdit (step.song, LiveEdit::Rebuild::inBackground);
            else
                live.rebuildEdit (step.song);
        }

        auto* beforeHandOver = live.getEdit();
        gate.setOpen (true);
        live.finishRebuild();

        EXPECT_FALSE (live.isRebuilding());
        EXPECT_EQ (gate.workerBuilds.load(), c.workerBuilds);
        EXPECT_EQ (live.getEdit() == startEdit, c.editOfTheDelta);
        EXPECT_EQ (songToText (live.getLastBuiltSong()), songToText (c.last));

        if (c.whileBuilding.back().call == Call::rebuild)
            EXPECT_EQ (live.getEdit(), beforeHandOver) << "the build in flight was older";

        // The live edit is what a fresh build of the last song makes.
        auto& edit = *live.getEdit();
        EXPECT_NEAR (edit.getTempoSequence().getBpmAt (0.0), c.last.bpm, 1e-9);
        EXPECT_NEAR (gainOf (edit, 0), c.last.tracks[0].gainDb, 1e-4);
        EXPECT_EQ (edit.getAudioTracks()[1]->getName(), c.last.tracks[1].name);
        EXPECT_TRUE (sameBits (renderMix (edit), renderMix (*buildEdit (*engine, c.last, 0))));

        // Handed over, the edit belongs to this thread: its changes reach
        // its listeners (the transport's plan among them) from here.
        struct Counter : engine::Edit::Listener
        {
            void editChanged (engine::Edit&) override { ++calls; }
            int calls = 0;
        } counter;

        edit.addListener (&counter);
        edit.getAudioTracks()[0]->setMute (true);
        edit.dispatchPendingEditChange();
        EXPECT_EQ (counter.calls, 1);
        edit.removeListener (&counter);
    }
}

TEST (BackgroundRebuild, TheLiveEditCanGoWhileABuildIsInFlightOrWaitsForItsHandOver)
{
    TempRoot root;
    auto engine = makeEngine();

    for (const bool handOverPending : { false, true })
    {
        SCOPED_TRACE (handOverPending ? "built, waiting for the hand-over" : "still building");
        GatedBuilds gate;
        auto live = std::make_unique<LiveEdit> (*engine, gate.function());
        live->rebuildEdit (bandSong (120.0));
        live->getEdit()->getTransport().play();

        gate.setOpen (false);
        live->rebuildEditInBackground (bandSong (90.0));
        gate.waitForBuildAtGate();
        std::thread opener;

        if (handOverPending)
        {
            gate.setOpen (true);

            while (gate.workerBuilds.load() == 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        else
        {
            // Opens the gate once the owner is gone or going: the build ends
            // while (or after) the live edit is destroyed.
            opener = std::thread (
                [&gate]
                {
                    std::this_thread::sleep_for (std::chrono::milliseconds (20));
                    gate.setOpen (true);
                });
        }

        live.reset();

        if (opener.joinable())
            opener.join();

        EXPECT_EQ (gate.workerBuilds.load(), 1);
    }

    // The engine goes on building and playing.
    LiveEdit after (*engine);
    after.rebuildEdit (bandSong (100.0));
    EXPECT_GT (peakOf (renderMix (*after.getEdit())), 0.01f);
}

TEST (BackgroundRebuild, WithoutALiveEditOrWithOutsidePlugInsTheRebuildIsInPlace)
{
    TempRoot root;
    auto engine = makeEngine();
    GatedBuilds gate;
    LiveEdit live (*engine, gate.function());

    live.rebuildEditInBackground (bandSong (120.0));
    EXPECT_NE (live.getEdit(), nullptr) << "the first edit is built at once";
    EXPECT_FALSE (live.isRebuilding());

    auto hosted = bandSong (100.0);
    hosted.tracks[1].fx = { SongFx{ "vst3:Nothing Here", "faustfx", "", false, {} } };
    live.rebuildEditInBackground (hosted);
    EXPECT_FALSE (live.isRebuilding());
    EXPECT_EQ (songToText (live.getLastBuiltSong()), songToText (hosted));
    EXPECT_EQ (gate.workerBuilds.load(), 0);
}

//==============================================================================
namespace
{
/** A launcher song: each track loops slot 0 of scene "A" (four beats), and
    nothing plays on the timeline. */
Song sceneSong (double bpm)
{
    Song song;
    song.bpm = bpm;
    song.lengthBars = 4.0;
    song.scenes = { "A" };

    SongSlot bassLoop;
    bassLoop.filled = true;
    bassLoop.lengthBeats = 4.0;

    for (int i = 0; i < 8; ++i)
        bassLoop.notes.push_back (note (i * 0.5, 0.5, 36 + (i % 5)));

    SongSlot leadLoop;
    leadLoop.filled = true;
    leadLoop.lengthBeats = 4.0;
    leadLoop.notes = { note (0.0, 4.0, 60) };

    auto bass = faustTrack ("Bass", "bass_warm");
    bass.slots = { bassLoop };
    auto lead = faustTrack ("Lead", "bass_warm");
    lead.slots = { leadLoop };
    song.tracks = { bass, lead };
    return song;
}

engine::LaunchHandle::Ptr slotHandle (engine::Edit& edit, int track)
{
    return edit.getAudioTracks()[track]->getClipSlotList().getSlot (0)->getLaunchHandle();
}
} // namespace

TEST (BackgroundRebuild, APlayingSceneGoesOnAcrossARebuildOnItsTracksWhereverTheyMoved)
{
    TempRoot root;
    auto engine = makeEngine();
    juce::AudioDeviceManager deviceManager; // never opened: the test plays the device
    engine::test::FakeDevice device (rate, blockSize);

    // The tempo changes and the two tracks trade places: not a delta.
    auto after = sceneSong (100.0);
    std::swap (after.tracks[0], after.tracks[1]);

    for (const bool inBackground : { false, true })
    {
        SCOPED_TRACE (inBackground ? "built on the worker" : "built in place");
        LiveEdit live (*engine);
        live.rebuildEdit (sceneSong (120.0));
        auto* first = live.getEdit();
        auto& context = first->getTransport().ensureContextAllocated (deviceManager);
        context.audioDeviceAboutToStart (&device);
        first->getTransport().play();
        ASSERT_TRUE (first->getLauncher().launchScene (0));

        const int total = blockSize * 400;
        const int switchAt = blockSize * 100; // beat 2.3, inside the lead's long note
        DeviceThread player (context, total, switchAt);
        player.playTo (switchAt);
        ASSERT_TRUE (slotHandle (*first, 0)->isPlaying());

        if (inBackground)
        {
            live.rebuildEditInBackground (after);
            live.finishRebuild();
        }
        else
        {
            live.rebuildEdit (after);
        }

        ASSERT_NE (live.getEdit(), first);
        player.playTo (switchAt + blockSize * 8);

        // Bass (now track 1) and lead (now track 0) play on, launched on
        // beat 0 as before: not started again at the switch.
        for (int track : { 0, 1 })
        {
            auto handle = slotHandle (*live.getEdit(), track);
            EXPECT_EQ (handle->getState(), engine::LaunchHandle::State::playing) << "track " << track;
            EXPECT_NEAR (handle->getPlayedRange().getStart(), 0.0, 1e-9) << "track " << track;
        }

        player.playTo (total);
        player.join();
        context.audioDeviceStopped();

        // The loops sound in every block, across the switch too, and the
        // switch makes no step larger than the music does.
        const auto& out = player.out;

        for (int at = blockSize * 2; at + blockSize <= total; at += blockSize)
            EXPECT_GT (out.getRMSLevel (0, at, blockSize), 1.0e-3) << "silent block at sample " << at;

        const int settled = switchAt + (int)(engine::EditPlaybackContext::handoverFadeSeconds * rate) + 4 * blockSize;
        const float normal = juce::jmax (largestStep (out, blockSize * 2, switchAt), largestStep (out, settled, total));
        EXPECT_LE (largestStep (out, switchAt, settled), normal * 1.5f);
        live.getEdit()->getTransport().freePlaybackContext();
    }
}

TEST (BackgroundRebuild, AMuteSoloClickOrSongChangeDuringABuildReachesTheBuiltEditOnTheWorkerNotAtTheHandOver)
{
    TempRoot root;
    auto engine = makeEngine();
    juce::AudioDeviceManager deviceManager;
    engine::test::FakeDevice device (rate, blockSize);

    /** Counts the change signals a built edit delivers on the test thread:
        each one compiles a plan there (the transport's, once prepared). */
    struct ChangeThreads : engine::Edit::Listener
    {
        void editChanged (engine::Edit&) override
        {
            if (std::this_thread::get_id() == testThread)
                ++onTestThread;
        }

        std::thread::id testThread = std::this_thread::get_id();
        std::atomic<int> onTestThread{ 0 };
    };

    // Louder, and the lead a tone higher: a "mix" and a "notes" delta.
    auto louder = bandSong (90.0);
    louder.tracks[1].gainDb = 4.0;
    louder.tracks[1].notes = { note (0.0, 8.0, 62) };

    const struct
    {
        const char* what;
        std::set<int> muted, soloed;
        Song last;
        bool clickOn = false; ///< the metronome switched on (count-in, softer) during the build
    } cases[] = {
        { "both tracks muted", { 0, 1 }, {}, bandSong (90.0) },     { "the lead soloed", {}, { 1 }, bandSong (90.0) },
        { "a later song a delta reaches", {}, {}, louder },         { "muted, and a later song", { 0 }, {}, louder },
        { "the click switched on", {}, {}, bandSong (90.0), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ChangeThreads changes; // outlives the edits
        GatedBuilds gate;
        auto gated = gate.function();
        LiveEdit live (*engine,
                       [&] (engine::Engine& e, const Song& song)
                       {
                           auto built = gated (e, song);

                           if (built != nullptr)
                               built->addListener (&changes);

                           return built;
                       });

        live.rebuildEdit (bandSong (120.0));
        auto* first = live.getEdit();
        auto& context = first->getTransport().ensureContextAllocated (deviceManager);
        context.audioDeviceAboutToStart (&device);
        first->getTransport().play();
        const int total = blockSize * 200;
        DeviceThread player (context, total, blockSize * 20);
        player.playTo (blockSize * 20);

        gate.setOpen (false);
        live.rebuildEditInBackground (bandSong (90.0));
        gate.waitForBuildAtGate();
        live.setMuteSet (c.muted);
        live.setSoloSet (c.soloed);
        live.applyMuteSolo();
        engine::ClickSettings click;
        click.enabled = c.clickOn;
        click.gain = 0.4f;
        click.countInMode = c.clickOn ? engine::ClickSettings::oneBar : engine::ClickSettings::noCountIn;
        live.setClickSettings (click);

        if (songToText (c.last) != songToText (bandSong (90.0)))
            live.rebuildEditInBackground (c.last);

        changes.onTestThread = 0;
        gate.setOpen (true);
        live.finishRebuild();
        ASSERT_NE (live.getEdit(), first);
        live.getEdit()->dispatchPendingEditChange();
        EXPECT_EQ (changes.onTestThread.load(), 0) << "the hand-over compiled a plan on the message thread";
        EXPECT_EQ (gate.workerBuilds.load(), 1) << "brought up to date, not built again";

        // Nothing lost: the sets, the click, the song and the plan that plays.
        auto& edit = *live.getEdit();
        const auto built = engine::ClickSettings::read (edit);
        EXPECT_EQ (built.enabled, c.clickOn);
        EXPECT_EQ (built.countInMode, click.countInMode);
        EXPECT_FLOAT_EQ (built.gain, 0.4f);
        EXPECT_EQ (songToText (live.getLastBuiltSong()), songToText (c.last));
        EXPECT_NEAR (gainOf (edit, 1), c.last.tracks[1].gainDb, 1e-4);

        for (int track : { 0, 1 })
        {
            EXPECT_EQ (edit.getAudioTracks()[track]->isMuted(), c.muted.count (track) > 0);
            EXPECT_EQ (edit.getAudioTracks()[track]->isSolo(), c.soloed.count (track) > 0);
        }

        if (c.muted.empty() && c.soloed.empty())
            EXPECT_TRUE (sameBits (renderMix (edit), renderMix (*buildEdit (*engine, c.last, 0))));

        player.playTo (total);
        player.join();
        context.audioDeviceStopped();

        // Both tracks muted: silent once the switch and the mute ramp are over.
        const int lateBlocks = blockSize * 40;

        if (c.muted.size() == 2)
            EXPECT_LT (player.out.getMagnitude (total - lateBlocks, lateBlocks), 1.0e-4f);
        else
            EXPECT_GT (player.out.getRMSLevel (0, total - lateBlocks, lateBlocks), 1.0e-3f);

        edit.getTransport().freePlaybackContext();
    }
}

//==============================================================================
namespace
{
/** Notes the thread each instance is destroyed on. */
class DestroyLogPlugin : public engine::Plugin
{
public:
    static constexpr const char* xmlTypeName = "destroyLog";

    explicit DestroyLogPlugin (const engine::PluginCreationInfo& info)
        : Plugin (info)
    {
    }

    ~DestroyLogPlugin() override
    {
        notifyListenersOfDeletion();
        const std::lock_guard<std::mutex> lock (mutex);
        threads.push_back (std::this_thread::get_id());
    }

    juce::String getPluginType() const override { return xmlTypeName; }
    juce::String getName() const override { return "Destroy log"; }
    void initialise (const engine::PluginInitialisationInfo&) override {}
    void applyToBuffer (const engine::PluginRenderContext&) override {}

    static std::vector<std::thread::id> destroyedOn()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return threads;
    }

    static void clearLog()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        threads.clear();
    }

private:
    static inline std::mutex mutex;
    static inline std::vector<std::thread::id> threads;
};

struct IgnoreDeletion : engine::Plugin::Listener
{
    void pluginBeingDeleted (engine::Plugin&) override {}
};
} // namespace

TEST (BackgroundRebuild, AReplacedEditIsDestroyedOnTheWorkerUnlessOneOfItsPlugInsMustDieOnTheMessageThread)
{
    TempRoot root;
    auto engine = makeEngine();
    engine->getPluginManager().registerBuiltInType<DestroyLogPlugin>();
    const auto testThread = std::this_thread::get_id();

    for (const bool listened : { false, true })
    {
        SCOPED_TRACE (listened ? "a plug-in with a deletion listener" : "plain plug-ins");
        DestroyLogPlugin::clearLog();
        IgnoreDeletion listener;
        std::vector<engine::Plugin::Ptr> logs;

        {
            LiveEdit live (*engine,
                           [&] (engine::Engine& e, const Song& song)
                           {
                               auto built = buildEdit (e, song, 0);
                               auto log = built->createNewPlugin (DestroyLogPlugin::xmlTypeName);
                               built->getAudioTracks()[0]->getPluginList().insertPlugin (log, 0);

                               if (listened)
                                   log->addListener (&listener);

                               return built;
                           });

            live.rebuildEdit (bandSong (120.0));
            EXPECT_GT (peakOf (renderMix (*live.getEdit())), 0.01f);
            DestroyLogPlugin::clearLog(); // the render's copy of the edit

            // Replaced in place and on the worker; nothing plays on a device,
            // so the replaced edit goes at once.
            live.rebuildEdit (bandSong (100.0));
            EXPECT_TRUE (live.collectRetiredEdit());
            live.rebuildEditInBackground (bandSong (90.0));
            live.finishRebuild();
            EXPECT_TRUE (live.collectRetiredEdit());

            EXPECT_TRUE (vexadaw::test::pollUntil ([] { return DestroyLogPlugin::destroyedOn().size() >= 2; }));
            const auto threads = DestroyLogPlugin::destroyedOn();
            ASSERT_EQ (threads.size(), 2u);

            for (auto thread : threads)
                EXPECT_EQ (thread == testThread, listened);
        }

        // The live edit went with the LiveEdit, and nothing is left behind.
        EXPECT_EQ (DestroyLogPlugin::destroyedOn().size(), 3u);
    }

    // The engine goes on building and playing.
    LiveEdit after (*engine);
    after.rebuildEdit (bandSong (100.0));
    EXPECT_GT (peakOf (renderMix (*after.getEdit())), 0.01f);
}
