#include "OwnTestSupport.h"
#include "../support/BusySource.h"

#include "engine/playback/EditPlaybackContext.h"
#include "engine/playback/PlaybackPlan.h"
#include "plugins/faust_plugins/FaustFxPlugin.h"
#include "plugins/faust_plugins/FaustInstrumentPlugin.h"
#include "plugins/own/DeviceStats.h"
#include "plugins/own/EarsChipReader.h"
#include "plugins/own/EarsTapPlugin.h"

#include <sys/stat.h>
#include <thread>

namespace vexadaw::owntest
{

namespace
{
struct FakeDeviceStats : DeviceStats
{
    int getXrunCount() const override { return xruns; }
    double getCpuLoad() const override { return cpu; }
    int xruns = 0;
    double cpu = 0.0;
};

/** Installs a provider for the test's lifetime. */
struct ScopedDeviceStats
{
    explicit ScopedDeviceStats (std::shared_ptr<const DeviceStats> stats) { setDeviceStats (std::move (stats)); }
    ~ScopedDeviceStats() { setDeviceStats (nullptr); }
};

std::vector<float> interleavedSine (double hz, int frames, float amplitude = 1.0f, bool rightToo = true)
{
    std::vector<float> data ((size_t)frames * 2);

    for (int i = 0; i < frames; ++i)
    {
        const float v = amplitude * (float)std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / sampleRate);
        data[(size_t)i * 2] = v;
        data[(size_t)i * 2 + 1] = rightToo ? v : 0.0f;
    }

    return data;
}

juce::var parseLine (const juce::String& line)
{
    return juce::JSON::parse (line);
}

juce::StringArray linesOf (const juce::File& f)
{
    juce::StringArray lines;
    lines.addLines (f.loadFileAsString());
    lines.removeEmptyStrings();
    return lines;
}
} // namespace

TEST (EarsLine, FormatIsExactlyTheDocumentedText)
{
    EarsFigures f;
    f.rmsDb[0] = -3.01;
    f.rmsDb[1] = -240.0;
    f.peakDb[0] = 0.0;
    f.peakDb[1] = -6.04;
    f.truePeakDb = 0.26;
    f.bandsDb[0] = -40.0;
    f.bandsDb[1] = -12.34;
    f.bandsDb[2] = -7.0;
    f.bandsDb[3] = -55.55;
    f.crestDb = 3.01;

    EXPECT_EQ (EarsTapPlugin::formatEarsLine (1700000000123, 12.345, 6.1, f, true, 3, 0.456),
               "{\"t\":1700000000.12,\"beat\":12.35,\"sec\":6.10,\"playing\":true,\"rms_db\":[-3.0,-240.0],"
               "\"peak_db\":[0.0,-6.0],\"dbtp_q\":0.3,\"bands_db\":[-40.0,-12.3,-7.0,-55.5],\"crest_db\":3.0,"
               "\"xruns\":3,\"cpu\":0.46}\n");

    // A negative xrun count (unknown) is written as 0.
    const auto line = EarsTapPlugin::formatEarsLine (0, 0.0, 0.0, EarsFigures(), false, -1, 0.0);
    EXPECT_NE (line.find ("\"playing\":false"), std::string::npos);
    EXPECT_NE (line.find ("\"xruns\":0,\"cpu\":0.00}"), std::string::npos);
}

TEST (EarsAnalyser, FullScaleSineSilenceAndMono)
{
    EarsAnalyser a;
    a.prepare (sampleRate);

    // A full-scale 1 kHz sine on both channels.
    auto sine1k = interleavedSine (1000.0, 4410);
    auto f = a.analyse (sine1k.data(), 4410);

    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_NEAR (f.rmsDb[ch], -3.01, 0.05);
        EXPECT_NEAR (f.peakDb[ch], 0.0, 0.05);
    }

    EXPECT_NEAR (f.crestDb, 3.01, 0.05);
    EXPECT_NEAR (f.truePeakDb, 0.0, 0.05);

    // The band around 1789 Hz hears 1 kHz more than the band at 447 Hz and
    // far more than the high band.
    EXPECT_GT (f.bandsDb[2], f.bandsDb[1]);
    EXPECT_GT (f.bandsDb[2], f.bandsDb[3] + 10.0);

    // A low tone lands in the low band.
    auto low = interleavedSine (100.0, 8820);
    f = a.analyse (low.data(), 8820);
    EXPECT_NEAR (f.bandsDb[0], -3.0, 1.0);
    EXPECT_LT (f.bandsDb[3], -40.0);

    // Digital silence reads the 1e-12 floor and crest 0.
    std::vector<float> silence (2000, 0.0f);
    a.prepare (sampleRate);
    f = a.analyse (silence.data(), 1000);
    EXPECT_DOUBLE_EQ (f.rmsDb[0], -240.0);
    EXPECT_DOUBLE_EQ (f.peakDb[1], -240.0);
    EXPECT_DOUBLE_EQ (f.crestDb, 0.0);
}

TEST (EarsAnalyser, SilenceAfterAToneShowsTheBandsRingingThenTheFloorAndCostsLittle)
{
    EarsAnalyser a;
    a.prepare (sampleRate);
    const auto tone = interleavedSine (100.0, 4410);
    const std::vector<float> silence (2 * 4410, 0.0f);
    a.analyse (tone.data(), 4410);

    // The first pass of silence still hears the low band ringing; within a
    // second of silence every figure reads the floor.
    auto f = a.analyse (silence.data(), 4410);
    EXPECT_EQ (f.rmsDb[0], -240.0);
    EXPECT_GT (f.bandsDb[0], -240.0) << "the tail of the tone";
    for (int pass = 0; pass < 10; ++pass)
        f = a.analyse (silence.data(), 4410);
    for (const double db : { f.rmsDb[0], f.rmsDb[1], f.peakDb[0], f.peakDb[1], f.truePeakDb, f.bandsDb[0], f.bandsDb[1],
                             f.bandsDb[2], f.bandsDb[3] })
        EXPECT_EQ (db, -240.0);
    EXPECT_EQ (f.crestDb, 0.0);

    // A tone after the silence is measured as the first one was.
    f = a.analyse (tone.data(), 4410);
    EXPECT_NEAR (f.rmsDb[0], -3.01, 0.05);
    EXPECT_NEAR (f.bandsDb[0], -3.0, 1.0);

    // Settled silence (a stopped transport, ten passes a second) costs a
    // fraction of a pass of sound.
    const auto seconds = [&a] (const std::vector<float>& frames)
    {
        const double start = juce::Time::getMillisecondCounterHiRes();
        for (int pass = 0; pass < 200; ++pass)
            a.analyse (frames.data(), 4410);
        return juce::Time::getMillisecondCounterHiRes() - start;
    };
    for (int pass = 0; pass < 20; ++pass)
        a.analyse (silence.data(), 4410);
    const double quiet = seconds (silence), loud = seconds (tone);
    EXPECT_LT (quiet, loud / 3.0) << quiet << " ms against " << loud << " ms";
}

TEST (EarsAnalyser, QuickTruePeakSeesTheMidpointBetweenSamples)
{
    EarsAnalyser a;
    a.prepare (sampleRate);
    std::vector<float> frames = { 0.5f, 0.5f, 0.9f, 0.9f, 0.9f, 0.9f, 0.0f, 0.0f };
    auto f = a.analyse (frames.data(), 4);
    EXPECT_NEAR (f.truePeakDb, 20.0 * std::log10 (0.9), 1.0e-6);

    std::vector<float> alternating = { 0.6f, 0.6f, 0.6f, 0.6f };
    f = a.analyse (alternating.data(), 2);
    EXPECT_NEAR (f.truePeakDb, 20.0 * std::log10 (0.6), 1.0e-6);
}

struct EarsTapTest : ::testing::Test
{
    TempFolder temp;
    std::unique_ptr<Engine> engine = makeEngine();
    std::unique_ptr<Edit> edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);

    void SetUp() override { ::setenv ("VEXADAW_IPC", temp.folder.getFullPathName().toRawUTF8(), 1); }
    void TearDown() override { ::unsetenv ("VEXADAW_IPC"); }

    juce::ReferenceCountedObjectPtr<EarsTapPlugin> makeTap()
    {
        auto plugin = edit->createNewPlugin (EarsTapPlugin::xmlTypeName);
        return dynamic_cast<EarsTapPlugin*> (plugin.get());
    }

    juce::File earsFile() const { return temp.folder.getChildFile ("ears.jsonl"); }

    /** Waits (up to 10 s) for a line that satisfies the predicate. */
    juce::var waitForLine (std::function<bool (const juce::var&)> wanted)
    {
        for (int i = 0; i < 200; ++i)
        {
            for (auto& line : linesOf (earsFile()))
            {
                auto v = parseLine (line);

                if (v.isObject() && wanted (v))
                    return v;
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }

        return {};
    }
};

TEST_F (EarsTapTest, TapPassesAudioAndItsThreadWritesLinesWithTheDeviceFigures)
{
    auto stats = std::make_shared<FakeDeviceStats>();
    stats->xruns = 7;
    stats->cpu = 0.42;
    ScopedDeviceStats scoped (stats);

    auto tap = makeTap();
    ASSERT_NE (tap, nullptr);
    EXPECT_EQ (tap->getPluginType(), "earsTap");
    EXPECT_EQ (tap->getName(), "EarsTap");
    tap->initialise ({ sampleRate, 512 });
    EXPECT_EQ (tap->getEarsFile(), earsFile());
    EXPECT_TRUE (tap->isAnalysing());

    // A mono block at half scale, 0.2 s of it, at edit time 2 s (beat 4 at 120 bpm).
    juce::AudioBuffer<float> block (1, 8820);

    for (int i = 0; i < block.getNumSamples(); ++i)
        block.setSample (0, i,
                         0.5f * (float)std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / sampleRate));

    juce::AudioBuffer<float> copy (block);
    engine::PluginRenderContext rc;
    rc.destBuffer = &block;
    rc.bufferNumSamples = block.getNumSamples();
    rc.editTime = { 2.0, 2.2 };
    rc.isPlaying = true;
    tap->applyToBuffer (rc);
    EXPECT_TRUE (identical (block, copy));

    auto line = waitForLine ([] (const juce::var& v) { return (bool)v["playing"]; });
    ASSERT_TRUE (line.isObject()) << earsFile().loadFileAsString();
    EXPECT_DOUBLE_EQ ((double)line["beat"], 4.0);
    EXPECT_DOUBLE_EQ ((double)line["sec"], 2.0);
    EXPECT_EQ ((int)line["xruns"], 7);
    EXPECT_DOUBLE_EQ ((double)line["cpu"], 0.42);
    // Mono: identical left and right figures.
    EXPECT_EQ (line["rms_db"][0], line["rms_db"][1]);
    EXPECT_NEAR ((double)line["rms_db"][0], -9.0, 0.2);
    EXPECT_NEAR ((double)line["peak_db"][1], -6.0, 0.1);

    // With no frames arriving, -120 lines follow (at most one a second).
    auto idle = waitForLine ([] (const juce::var& v) { return (double)v["rms_db"][0] == -120.0; });
    ASSERT_TRUE (idle.isObject());
    EXPECT_FALSE ((bool)idle["playing"]);
    EXPECT_DOUBLE_EQ ((double)idle["crest_db"], 0.0);

    tap->deinitialise();
    EXPECT_FALSE (tap->isAnalysing());
    EXPECT_EQ (tap->getWriteFailures(), 0);
}

TEST_F (EarsTapTest, APlaybackContextReportsItsDevicesXrunsAndLoad)
{
    struct XrunDevice : juce::AudioIODevice
    {
        XrunDevice()
            : juce::AudioIODevice ("xruns", "test")
        {
        }
        juce::StringArray getOutputChannelNames() override { return { "1", "2" }; }
        juce::StringArray getInputChannelNames() override { return {}; }
        juce::Array<double> getAvailableSampleRates() override { return { 44100.0 }; }
        juce::Array<int> getAvailableBufferSizes() override { return { 512 }; }
        int getDefaultBufferSize() override { return 512; }
        juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
        void close() override {}
        bool isOpen() override { return true; }
        void start (juce::AudioIODeviceCallback*) override {}
        void stop() override {}
        bool isPlaying() override { return true; }
        juce::String getLastError() override { return {}; }
        int getCurrentBufferSizeSamples() override { return 512; }
        double getCurrentSampleRate() override { return 44100.0; }
        int getCurrentBitDepth() override { return 32; }
        juce::BigInteger getActiveOutputChannels() const override { return 3; }
        juce::BigInteger getActiveInputChannels() const override { return 0; }
        int getOutputLatencyInSamples() override { return 0; }
        int getInputLatencyInSamples() override { return 0; }
        int getXRunCount() const noexcept override { return 5; }
    } device;

    juce::AudioDeviceManager deviceManager; // never opened: the test plays the device
    engine::EditPlaybackContext context (edit->getTransport(), deviceManager);
    context.audioDeviceAboutToStart (&device);
    ScopedDeviceStats scoped (deviceStatsOf (context));

    const auto stats = getDeviceStats();
    ASSERT_NE (stats, nullptr);
    EXPECT_EQ (stats->getXrunCount(), context.getXRunCount());
    EXPECT_GE (stats->getXrunCount(), 5);

    // Callbacks that take twice their blocks' real time: the load is full.
    vexadaw::test::BusySource busy;
    context.setExtraSource (&busy);
    juce::AudioBuffer<float> out (2, 256);
    for (int i = 0; i < 30; ++i)
        context.audioDeviceIOCallbackWithContext (nullptr, 0, out.getArrayOfWritePointers(), 2, 256, {});
    EXPECT_GT (stats->getCpuLoad(), 0.9);
    EXPECT_EQ (stats->getCpuLoad(), context.getCpuUsage());
    EXPECT_LE (stats->getCpuLoad(), 1.0);
    context.setExtraSource (nullptr);
    context.audioDeviceStopped();
}

TEST_F (EarsTapTest, AFullRingDropsTheRestOfTheBlockWithoutWaiting)
{
    auto tap = makeTap();
    tap->setEarsFile (earsFile()); // not initialised: no thread drains the ring
    juce::AudioBuffer<float> big (2, EarsTapPlugin::ringFloats);
    big.clear();
    big.setSample (0, 0, 1.0f);
    engine::PluginRenderContext rc;
    rc.destBuffer = &big;
    rc.bufferNumSamples = big.getNumSamples();

    for (int i = 0; i < 3; ++i)
        tap->applyToBuffer (rc);

    EXPECT_EQ (big.getSample (0, 0), 1.0f);
}

TEST_F (EarsTapTest, TheFileIsTrimmedToItsNewestLinesPastTwoThousand)
{
    juce::String text;

    for (int i = 0; i < 2001; ++i)
        text << "{\"old\":" << i << "}\n";

    ASSERT_TRUE (earsFile().replaceWithText (text));
    auto tap = makeTap();
    tap->setEarsFile (earsFile());
    EarsFigures f;
    tap->writeEarsLine (1000, 1.0, 0.5, f, true);

    auto lines = linesOf (earsFile());
    ASSERT_EQ (lines.size(), 1501);
    EXPECT_EQ (lines[0], "{\"old\":501}");
    EXPECT_EQ (lines[1499], "{\"old\":2000}");
    EXPECT_TRUE (parseLine (lines[1500]).isObject());
    EXPECT_EQ ((double)parseLine (lines[1500])["t"], 1.0);

    // It counts on from 1501: 500 more lines reach 2001 again, the next one trims.
    for (int i = 0; i < 500; ++i)
        tap->writeEarsLine (2000 + i, 1.0, 0.5, f, true);

    EXPECT_EQ (linesOf (earsFile()).size(), 2001);
    tap->writeEarsLine (9000, 1.0, 0.5, f, true);
    lines = linesOf (earsFile());
    EXPECT_EQ (lines.size(), 1501);
    EXPECT_EQ ((double)parseLine (lines[1500])["t"], 9.0);
    EXPECT_EQ (temp.folder.findChildFiles (juce::File::findFiles, false, "*.trim-*").size(), 0);
}

TEST_F (EarsTapTest, ATrimRewritesTheFileItCheckedEvenWhenItsNameIsSwappedMeanwhile)
{
    // Another process swaps the name for a link (or a second name) of a file
    // outside between the trim's checks and its work: that file is neither
    // read nor written, the name is left as it was planted and the file the
    // tap checked is the one trimmed.
    for (const bool symbolic : { true, false })
    {
        SCOPED_TRACE (symbolic ? "symbolic link" : "hard link");
        juce::String text, secret;
        for (int i = 0; i < 2001; ++i)
            text << "{\"old\":" << i << "}\n";
        for (int i = 0; i < 3000; ++i)
            secret << "{\"secret\":" << i << "}\n";
        const auto outside = temp.folder.getChildFile ("outside.txt");
        const auto moved = temp.folder.getChildFile ("ears.moved");
        ASSERT_TRUE (outside.replaceWithText (secret, false, false, "\n"));
        ASSERT_TRUE (earsFile().replaceWithText (text, false, false, "\n"));

        auto tap = makeTap();
        tap->setEarsFile (earsFile());
        tap->beforeTrimForTests = [&]
        {
            ASSERT_EQ (::rename (earsFile().getFullPathName().toRawUTF8(), moved.getFullPathName().toRawUTF8()), 0);
            const auto from = outside.getFullPathName().toRawUTF8(), to = earsFile().getFullPathName().toRawUTF8();
            ASSERT_EQ (symbolic ? ::symlink (from, to) : ::link (from, to), 0);
        };
        tap->writeEarsLine (1000, 1.0, 0.5, EarsFigures(), true);

        EXPECT_EQ (outside.loadFileAsString(), secret);
        struct stat planted, target;
        ASSERT_EQ (::lstat (earsFile().getFullPathName().toRawUTF8(), &planted), 0);
        ASSERT_EQ (::stat (outside.getFullPathName().toRawUTF8(), &target), 0);
        if (symbolic)
            EXPECT_TRUE (S_ISLNK (planted.st_mode));
        else
            EXPECT_EQ (planted.st_ino, target.st_ino);
        const auto kept = linesOf (moved);
        ASSERT_EQ (kept.size(), 1500);
        EXPECT_EQ (kept[0], "{\"old\":501}");
        EXPECT_EQ (kept[1499], "{\"old\":2000}");
        EXPECT_EQ (tap->getWriteFailures(), 1); // the line itself is refused by the link

        tap = nullptr;
        earsFile().deleteFile();
        moved.deleteFile();
        outside.deleteFile();
    }
}

TEST_F (EarsTapTest, AFailedWriteIsCountedAndReportedOnce)
{
    auto tap = makeTap();
    tap->setEarsFile (temp.folder.getChildFile ("missing-folder/ears.jsonl"));
    ::testing::internal::CaptureStderr();
    tap->writeEarsLine (0, 0.0, 0.0, EarsFigures(), false);
    tap->writeEarsLine (0, 0.0, 0.0, EarsFigures(), false);
    const auto printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ (tap->getWriteFailures(), 2);
    EXPECT_EQ (juce::StringArray::fromLines (printed.c_str()).size() - 1, 1) << printed;
    EXPECT_NE (printed.find ("[ears] cannot write "), std::string::npos) << printed;
}

TEST_F (EarsTapTest, ARenderedEditPassesItsAudioAndWritesNothingIntoTheListeningFile)
{
    // A window's listening file holds lines from its device; a render (a k4
    // child of that window) must not add any, or the window counts xruns
    // its device never had.
    ASSERT_TRUE (earsFile().replaceWithText ("{\"xruns\":7}\n"));
    const auto before = earsFile().loadFileAsString();
    addSignalTrack (*edit, sine (1000.0, 1.0f));
    auto tap = makeTap();
    edit->getMasterPluginList().insertPlugin (tap.get(), -1);

    auto out = render (*edit, 2.0);
    EXPECT_GT (rms (out, 0, 0, out.getNumSamples()), 0.5);
    EXPECT_EQ (earsFile().loadFileAsString(), before);

    // A render's plan (the renderer compiles one on a copy of the edit)
    // starts no analysis and names no file; a line asked of the tap goes
    // nowhere.
    PlanOptions options;
    options.isRendering = true;
    auto plan = PlaybackPlan::compile (*edit, options);
    plan->initialisePlugins (true);
    EXPECT_FALSE (tap->isAnalysing());
    EXPECT_EQ (tap->getEarsFile(), juce::File());
    tap->writeEarsLine (0, 0.0, 0.0, EarsFigures(), false);
    plan->deinitialisePlugins();
    EXPECT_EQ (earsFile().loadFileAsString(), before);
    EXPECT_EQ (tap->getWriteFailures(), 0);
}

TEST_F (EarsTapTest, AtRestTheTapIsNoLongerCalledOnceTheMasterSleepsAndItsThreadWritesARestLineASecond)
{
    // A played note on a Faust voice, the program's master chain (a limiter,
    // a meter, the tap) and a live player run as the device runs it.
    const auto addFaust = [this] (PluginList& list, const char* type, const char* id)
    {
        auto p = edit->createNewPlugin (type);
        p->state.setProperty ("dsp", id, nullptr);
        list.insertPlugin (p, -1);
    };

    edit->ensureNumberOfAudioTracks (1);
    auto& track = *edit->getAudioTracks()[0];
    addFaust (track.getPluginList(), FaustInstrumentPlugin::xmlTypeName, "rhodes");
    track.insertMIDIClip ("notes", 0.0, 4.0)->getSequence().addNote (60, 0.0, 0.5, 100);
    addFaust (edit->getMasterPluginList(), FaustFxPlugin::xmlTypeName, "master_limiter");
    edit->getMasterPluginList().insertPlugin (edit->createNewPlugin (LevelMeterPlugin::xmlTypeName), -1);
    auto tap = makeTap();
    edit->getMasterPluginList().insertPlugin (tap.get(), -1);

    constexpr int blockSize = 512;
    PlanOptions options;
    options.blockSize = blockSize;
    auto plan = PlaybackPlan::compile (*edit, options);
    plan->initialisePlugins (true);
    EditPlayer player;
    player.setPlan (plan);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::int64 position = 0;

    const auto run = [&] (int numBlocks, bool playing)
    {
        for (int i = 0; i < numBlocks; ++i)
        {
            player.process (block, 0, blockSize, position, playing);
            position += playing ? blockSize : 0;
        }
    };

    run (40, true);
    ASSERT_GT (block.getMagnitude (0, 0, blockSize), 0.01f);

    // Stopped: the note dies away, the track sleeps, then the master after
    // the limiter's tail (3 s); until then the tap hears every block.
    int stoppedBlocks = 0;

    while (! player.isMasterAsleep() && stoppedBlocks < 2000)
    {
        const auto before = tap->getFramesTapped();
        run (1, false);
        ++stoppedBlocks;

        if (! player.isMasterAsleep())
        {
            ASSERT_EQ (tap->getFramesTapped(), before + blockSize);
        }
    }

    ASSERT_TRUE (player.isMasterAsleep());
    EXPECT_EQ (player.getNumSleepingTracks(), 1);
    EXPECT_GE (stoppedBlocks * blockSize, (int)(3.0 * sampleRate));
    const auto asleepAt = juce::Time::currentTimeMillis();
    const auto tapped = tap->getFramesTapped();
    run (200, false);
    EXPECT_EQ (tap->getFramesTapped(), tapped);
    EXPECT_EQ (block.getMagnitude (0, 0, blockSize), 0.0f);

    // With nothing arriving, the thread writes the rest line (-120, not
    // playing) at most once a second, and nothing else.
    const auto restLine = [asleepAt] (const juce::var& v, int which)
    { return (double)v["t"] * 1000.0 > (double)asleepAt + 300.0 && (double)v["rms_db"][which] == -120.0; };
    ASSERT_TRUE (waitForLine ([&] (const juce::var& v) { return restLine (v, 0); }).isObject());
    std::this_thread::sleep_for (std::chrono::milliseconds (1300));
    std::vector<double> restTimes;

    for (auto& line : linesOf (earsFile()))
        if (auto v = parseLine (line); (double)v["t"] * 1000.0 > (double)asleepAt + 300.0)
        {
            EXPECT_TRUE (restLine (v, 0) && restLine (v, 1)) << line;
            EXPECT_FALSE ((bool)v["playing"]) << line;
            restTimes.push_back ((double)v["t"]);
        }

    ASSERT_GE (restTimes.size(), 2u);

    for (size_t i = 1; i < restTimes.size(); ++i)
        EXPECT_GE (restTimes[i] - restTimes[i - 1], 0.99);

    // A master parameter changed at rest wakes the chain for the next block.
    edit->getMasterVolumePlugin()->setVolumeDb (-3.0f);
    run (1, false);
    EXPECT_FALSE (player.isMasterAsleep());
    EXPECT_EQ (tap->getFramesTapped(), tapped + blockSize);

    while (! player.isMasterAsleep() && stoppedBlocks-- > 0)
        run (1, false);

    // So does play, and the note plays from its first block.
    ASSERT_TRUE (player.isMasterAsleep());
    const auto beforePlay = tap->getFramesTapped();
    position = 0;
    run (1, true);
    EXPECT_FALSE (player.isMasterAsleep());
    EXPECT_EQ (tap->getFramesTapped(), beforePlay + blockSize);
    EXPECT_GT (block.getMagnitude (0, 0, blockSize), 0.0f);

    plan->deinitialisePlugins();
    EXPECT_EQ (tap->getWriteFailures(), 0);
}

//==============================================================================
struct EarsChipTest : ::testing::Test
{
    TempFolder temp;
    juce::File file = temp.folder.getChildFile ("ears.jsonl");

    void append (int xruns, double cpu)
    {
        file.appendText (EarsTapPlugin::formatEarsLine (0, 0.0, 0.0, EarsFigures(), true, xruns, cpu), false, false,
                         nullptr);
    }
};

TEST_F (EarsChipTest, XrunsCountOnlyAfterAFirstBaselineLineWrittenAfterStart)
{
    append (5, 0.1); // already there at start
    EarsChipReader reader (file);
    EXPECT_FALSE (reader.poll (1000));

    append (6, 0.1); // first later line: baseline only
    reader.poll (2000);
    EXPECT_FALSE (reader.isChipShown());

    append (9, 0.1);
    EXPECT_TRUE (reader.poll (3000));
    EXPECT_TRUE (reader.isChipShown());
    EXPECT_EQ (reader.getFreshXruns(), 3);

    EXPECT_FALSE (reader.poll (10999)); // unchanged file, time not over
    EXPECT_TRUE (reader.isChipShown());
    EXPECT_TRUE (reader.poll (11000));
    EXPECT_FALSE (reader.isChipShown());
    EXPECT_EQ (reader.getFreshXruns(), 0);

    // Garbage after the newest good line is ignored.
    file.appendText ("{\"xruns\":not json\n", false, false, nullptr);
    append (10, 0.1);
    file.appendText ("partial line without end", false, false, nullptr);
    reader.poll (12000);
    EXPECT_EQ (reader.getFreshXruns(), 1);
}

TEST_F (EarsChipTest, AShorterFileResetsTheBaselineAndHighCpuHoldsTheChip)
{
    append (1, 0.1);
    EarsChipReader reader (file);
    append (2, 0.1);
    reader.poll (0);

    // Rewritten shorter with a larger count: a new baseline, no chip.
    ASSERT_TRUE (file.replaceWithText (""));
    reader.poll (100);
    append (50, 0.1);
    reader.poll (200);
    EXPECT_FALSE (reader.isChipShown());

    append (50, 0.9);
    EXPECT_TRUE (reader.poll (300));
    EXPECT_TRUE (reader.isChipShown());
    reader.poll (20000);
    EXPECT_TRUE (reader.isChipShown()); // load still high

    append (50, 0.85);
    reader.poll (20100);
    EXPECT_DOUBLE_EQ (reader.getCpuLoad(), 0.85);
    EXPECT_TRUE (reader.poll (20200));
    EXPECT_FALSE (reader.isChipShown());
}

} // namespace vexadaw::owntest
