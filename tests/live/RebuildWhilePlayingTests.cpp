#include "LiveTestSupport.h"

#include "../engine/DeviceTestSupport.h"

#include <atomic>
#include <thread>

// A rebuild while a device plays (a tempo change, a reordered track: changes
// that are not deltas): the new edit takes over the device at the same beat,
// crossfaded, and the music never stops.

using namespace vexadaw;
using namespace vexadaw::livetest;

namespace
{
constexpr double rate = 44100.0;
constexpr int blockSize = 512;

/** Plays a context as a device's audio thread would, a block at a time into
    one buffer, a little faster than real time. */
struct DeviceThread
{
    DeviceThread (engine::EditPlaybackContext& c, int total)
        : context (c)
        , out (2, total)
    {
        out.clear();
        thread = std::thread ([this] { run(); });
    }

    ~DeviceThread() { join(); }

    void join()
    {
        if (thread.joinable())
            thread.join();
    }

    void waitFor (int samples) const
    {
        while (done.load() < samples)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    void run()
    {
        for (int at = 0; at + blockSize <= out.getNumSamples(); at += blockSize)
        {
            float* outs[2] = { out.getWritePointer (0, at), out.getWritePointer (1, at) };
            context.audioDeviceIOCallbackWithContext (nullptr, 0, outs, 2, blockSize, {});
            done = at + blockSize;
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    }

    engine::EditPlaybackContext& context;
    juce::AudioBuffer<float> out;
    std::atomic<int> done{ 0 };
    std::thread thread;
};

/** A bass line of eighth notes over four bars: something sounds in every block. */
Song eighthsSong (double bpm)
{
    Song song;
    song.bpm = bpm;
    song.lengthBars = 4.0;
    auto bass = faustTrack ("Bass", "bass_warm");

    for (int i = 0; i < 32; ++i)
        bass.notes.push_back (note (i * 0.5, 0.5, 36 + (i % 5)));

    auto lead = faustTrack ("Lead", "pad_evolve");

    for (int i = 0; i < 4; ++i)
        lead.notes.push_back (note (i * 4.0, 4.0, 60 + i));

    song.tracks = { bass, lead };
    return song;
}

/** The largest sample-to-sample step of a channel between two samples. */
float largestStep (const juce::AudioBuffer<float>& b, int from, int to)
{
    float step = 0.0f;

    for (int ch = 0; ch < 2; ++ch)
        for (int i = juce::jmax (1, from); i < to; ++i)
            step = juce::jmax (step, std::abs (b.getSample (ch, i) - b.getSample (ch, i - 1)));

    return step;
}
} // namespace

TEST (RebuildWhilePlaying, ARebuiltEditTakesOverTheDeviceAtTheSameBeatWithoutAGapOrAStep)
{
    TempRoot root;
    auto engine = makeEngine();
    juce::AudioDeviceManager deviceManager; // never opened: the test plays the device
    engine::test::FakeDevice device (rate, blockSize);

    struct Change
    {
        const char* what;
        Song after;
    };

    auto reordered = eighthsSong (120.0);
    std::swap (reordered.tracks[0], reordered.tracks[1]);

    const std::vector<Change> changes = {
        { "tempo 120 -> 90", eighthsSong (90.0) },
        { "tracks reordered", reordered },
    };

    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.what);
        LiveEdit live (*engine);
        live.rebuildEdit (eighthsSong (120.0));
        auto* first = live.getEdit();
        auto& context = first->getTransport().ensureContextAllocated (deviceManager);
        context.audioDeviceAboutToStart (&device);
        first->getTransport().play();

        const int total = blockSize * 256; // about 3 s, whole blocks
        const int switchAfter = (int)rate;
        DeviceThread player (context, total);
        player.waitFor (switchAfter);

        const double beatBefore = first->getTransport().getCurrentBeat();
        const int samplesBefore = player.done.load();
        live.rebuildEdit (change.after);
        const int samplesAfter = player.done.load();

        auto& transport = live.getEdit()->getTransport();
        EXPECT_NE (live.getEdit(), first);
        EXPECT_EQ (transport.getCurrentPlaybackContext(), &context) << "the device stays with the new edit";
        EXPECT_EQ (&context.getTransport(), &transport);
        EXPECT_TRUE (transport.isPlaying());

        // The new edit goes on from the beat the old one had reached.
        const double beatsPlayed = (samplesAfter - samplesBefore) / rate * change.after.bpm / 60.0;
        EXPECT_GE (transport.getCurrentBeat(), beatBefore - 1e-6);
        EXPECT_LE (transport.getCurrentBeat(), beatBefore + beatsPlayed + 0.25);

        player.join();
        context.audioDeviceStopped();

        // Something sounds in every block, across the switch too.
        const auto& out = player.out;
        for (int at = blockSize * 4; at + blockSize <= total; at += blockSize)
            EXPECT_GT (out.getRMSLevel (0, at, blockSize), 1.0e-3) << "silent block at sample " << at;

        // No step at the switch larger than the music makes on its own.
        const float normal = largestStep (out, 0, samplesBefore);
        EXPECT_LE (largestStep (out, samplesBefore, total), normal * 1.5f);
        transport.freePlaybackContext();
    }
}

TEST (RebuildWhilePlaying, AStoppedDeviceSwitchesAtOnceAndAStoppedTransportStaysStopped)
{
    TempRoot root;
    auto engine = makeEngine();
    juce::AudioDeviceManager deviceManager;

    LiveEdit live (*engine);
    live.rebuildEdit (eighthsSong (120.0));
    auto& context = live.getEdit()->getTransport().ensureContextAllocated (deviceManager);
    live.getEdit()->getTransport().setPosition (2.0);

    // No device runs (none announced): nothing waits for a callback.
    live.rebuildEdit (eighthsSong (60.0));
    auto& transport = live.getEdit()->getTransport();
    EXPECT_EQ (transport.getCurrentPlaybackContext(), &context);
    EXPECT_FALSE (transport.isPlaying());
    EXPECT_NEAR (transport.getCurrentBeat(), 4.0, 1e-6) << "two seconds at 120 is beat 4, at any tempo";
    transport.freePlaybackContext();
}
