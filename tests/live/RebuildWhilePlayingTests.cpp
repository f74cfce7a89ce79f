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

/** Plays a context as a device's audio thread would: a block at a time, in
    real time, into one buffer. Like a device it goes on calling back after
    the buffer is full (into a scratch block) until it is joined, so a
    rebuild that a loaded machine makes slow still happens while it plays,
    and waiting for more samples never hangs. */
struct DeviceThread
{
    DeviceThread (engine::EditPlaybackContext& c, int total)
        : context (c)
        , out (2, total)
        , in (2, blockSize)
        , scratch (2, blockSize)
    {
        out.clear();

        // The room: a quiet tone at both inputs.
        for (int i = 0; i < blockSize; ++i)
            in.setSample (0, i, 0.1f * std::sin (juce::MathConstants<float>::twoPi * (float)i / 64.0f));

        in.copyFrom (1, 0, in, 0, 0, blockSize);
        thread = std::thread ([this] { run(); });
    }

    ~DeviceThread() { join(); }

    void join()
    {
        stop = true;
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
        const auto period = std::chrono::microseconds ((long long)(blockSize * 1.0e6 / rate));
        auto due = std::chrono::steady_clock::now();

        for (int at = 0; ! stop.load(); at += blockSize)
        {
            const bool recorded = at + blockSize <= out.getNumSamples();
            auto& buffer = recorded ? out : scratch;
            const int offset = recorded ? at : 0;
            float* outs[2] = { buffer.getWritePointer (0, offset), buffer.getWritePointer (1, offset) };
            const float* ins[2] = { in.getReadPointer (0), in.getReadPointer (1) };
            context.audioDeviceIOCallbackWithContext (ins, 2, outs, 2, blockSize, {});
            done = at + blockSize;
            due += period;
            std::this_thread::sleep_until (due);
        }
    }

    engine::EditPlaybackContext& context;
    juce::AudioBuffer<float> out, in, scratch;
    std::atomic<int> done{ 0 };
    std::atomic<bool> stop{ false };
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

    auto withBus = eighthsSong (120.0);
    SongBus verb;
    verb.id = "verb";
    verb.fx = { SongFx{ "fx_reverb", "faustfx", "", false, {} } };
    withBus.buses = { verb };
    withBus.tracks[0].sends = { { "verb", -6.0 } };

    const std::vector<Change> changes = {
        { "tempo 120 -> 90", eighthsSong (90.0) },
        { "tracks reordered", reordered },
        { "a bus added with a send to it", withBus },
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
        EXPECT_TRUE (transport.isPlaying());

        // The new edit goes on from the beat the old one had reached, and
        // its playhead says so at once, before the device has switched.
        // (What the device played is counted after the playhead is read: a
        // loaded machine may hold this thread back while the device plays on.)
        const double beatNow = transport.getCurrentBeat();
        const double beatsPlayed = (player.done.load() - samplesBefore) / rate * change.after.bpm / 60.0;
        EXPECT_GE (beatNow, beatBefore - 1e-6);
        EXPECT_LE (beatNow, beatBefore + beatsPlayed + 0.25);

        // The old edit fades out under the device's next blocks; the
        // rebuild does not wait for that.
        context.finishHandover();
        EXPECT_EQ (&context.getTransport(), &transport);
        EXPECT_FALSE (context.isHandingOver());

        player.waitFor (total);
        player.join();
        context.audioDeviceStopped();

        // Something sounds in every block, across the switch too.
        const auto& out = player.out;
        for (int at = blockSize * 4; at + blockSize <= total; at += blockSize)
            EXPECT_GT (out.getRMSLevel (0, at, blockSize), 1.0e-3) << "silent block at sample " << at;

        // No step at the switch larger than the music makes on its own,
        // before it and once the new edit plays alone (a new bus adds its
        // own sound).
        const int settled =
            samplesAfter + (int)(engine::EditPlaybackContext::handoverFadeSeconds * rate) + 4 * blockSize;
        ASSERT_LT (settled, total) << "the rebuild took longer than the recorded stretch";
        const float normal = juce::jmax (largestStep (out, 0, samplesBefore), largestStep (out, settled, total));
        EXPECT_LE (largestStep (out, samplesBefore, settled), normal * 1.5f);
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

TEST (RebuildWhilePlaying, ARecordingGoesOnAcrossTheRebuildAndKeepsEveryTake)
{
    TempRoot root;
    auto engine = makeEngine();
    juce::AudioDeviceManager deviceManager;
    engine::test::FakeDevice device (rate, blockSize);
    LiveEdit live (*engine);
    live.rebuildEdit (eighthsSong (120.0));
    auto* first = live.getEdit();
    engine::TransportControl::setRecordArm (*first->getAudioTracks()[0], true, engine::RecordSource::midi);
    engine::TransportControl::setRecordArm (*first->getAudioTracks()[1], true, engine::RecordSource::audio);
    auto& context = first->getTransport().ensureContextAllocated (deviceManager);
    context.audioDeviceAboutToStart (&device);
    first->getTransport().record (false);

    const int total = blockSize * 256;
    DeviceThread player (context, total);
    const auto playNote = [&] (int pitch)
    {
        context.injectMidi (juce::MidiMessage::noteOn (1, pitch, (juce::uint8)100));
        player.waitFor (player.done.load() + 4 * blockSize);
        context.injectMidi (juce::MidiMessage::noteOff (1, pitch));
        player.waitFor (player.done.load() + 4 * blockSize);
    };

    player.waitFor (blockSize * 16);
    playNote (60);
    player.waitFor (blockSize * 80);

    // A swing change is no delta: the edit is rebuilt while it records.
    auto swung = eighthsSong (120.0);
    swung.swingAmount = 0.6;
    live.rebuildEdit (swung);
    auto& transport = live.getEdit()->getTransport();
    EXPECT_TRUE (transport.isRecording());
    EXPECT_TRUE (transport.isPlaying());
    playNote (62);

    player.waitFor (total);
    player.join();
    // The device may have called back once more before it was joined (a
    // slow machine wakes this thread late): that block was recorded too.
    const int delivered = player.done.load();
    transport.stop();
    context.audioDeviceStopped();

    const auto clips = transport.getLastRecordedClips();
    std::vector<int> pitches;
    std::vector<engine::TimeRange> waves;

    for (auto* clip : clips)
    {
        EXPECT_EQ (clip->getTrack()->getEdit(), live.getEdit()) << "every take is on the live edit";

        if (auto* midi = dynamic_cast<engine::MidiClip*> (clip))
        {
            EXPECT_EQ (clip->getTrack(), live.getEdit()->getAudioTracks()[0]);

            for (auto& n : midi->getSequence().getNotes())
                pitches.push_back (n.pitch);
        }
        else if (auto* wave = dynamic_cast<engine::WaveAudioClip*> (clip))
        {
            EXPECT_EQ (clip->getTrack(), live.getEdit()->getAudioTracks()[1]);
            EXPECT_TRUE (wave->getSourceFile().existsAsFile());
            waves.push_back (clip->getEditTimeRange());
        }
    }

    EXPECT_EQ (pitches, (std::vector<int>{ 60, 62 })) << "the notes before and after the rebuild";

    // The room is recorded without a gap: the take before the rebuild ends
    // where the one after it starts (on the new edit's timeline).
    ASSERT_EQ (waves.size(), 2u);
    EXPECT_NEAR (waves[0].getStart(), 0.0, 1.0e-9);
    EXPECT_NEAR (waves[0].getEnd(), waves[1].getStart(), 1.5 / rate);
    EXPECT_NEAR (waves[0].getLength() + waves[1].getLength(), delivered / rate, 1.5 / rate)
        << "every sample the device delivered was recorded once";
    transport.freePlaybackContext();
}

TEST (RebuildWhilePlaying, AKeyHeldAcrossARebuildIsOneNoteOfOneTake)
{
    // The armed track stays in place (a swing change) or moves (the tracks
    // reordered): either way the take is on the track that goes on with it.
    struct Change
    {
        const char* what;
        Song after;
        int armedAfter;
    };

    auto swung = eighthsSong (120.0);
    swung.swingAmount = 0.6;
    auto reordered = eighthsSong (120.0);
    std::swap (reordered.tracks[0], reordered.tracks[1]);
    const std::vector<Change> changes = { { "swing changed", swung, 0 }, { "tracks reordered", reordered, 1 } };

    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.what);
        TempRoot root;
        auto engine = makeEngine();
        juce::AudioDeviceManager deviceManager;
        engine::test::FakeDevice device (rate, blockSize);
        LiveEdit live (*engine);
        live.rebuildEdit (eighthsSong (120.0));
        auto* first = live.getEdit();
        engine::TransportControl::setRecordArm (*first->getAudioTracks()[0], true, engine::RecordSource::midi);
        auto& context = first->getTransport().ensureContextAllocated (deviceManager);
        context.audioDeviceAboutToStart (&device);
        first->getTransport().record (false);

        const int total = blockSize * 400;
        DeviceThread player (context, total);
        const auto key = [&] (bool down, int pitch)
        {
            context.injectMidi (down ? juce::MidiMessage::noteOn (1, pitch, (juce::uint8)100)
                                     : juce::MidiMessage::noteOff (1, pitch));
            return player.done.load();
        };

        player.waitFor (blockSize * 16);
        const int pressed = key (true, 60);
        player.waitFor (pressed + 8 * blockSize);
        key (true, 64);
        player.waitFor (pressed + 40 * blockSize);

        // Let go of one key as the device switches: it lands just before the
        // switch or in the crossfade, and ends once either way.
        key (false, 64);
        live.rebuildEdit (change.after);
        auto& transport = live.getEdit()->getTransport();
        ASSERT_TRUE (transport.isRecording());

        const int released = juce::jmax (player.done.load(), pressed + 80 * blockSize);
        player.waitFor (released);
        key (false, 60);
        player.waitFor (released + 8 * blockSize);
        transport.stop();
        player.waitFor (total);
        player.join();
        context.audioDeviceStopped();

        std::vector<engine::MidiClip*> takes;

        for (auto* clip : transport.getLastRecordedClips())
            if (auto* midi = dynamic_cast<engine::MidiClip*> (clip))
            {
                EXPECT_EQ (clip->getTrack(), live.getEdit()->getAudioTracks()[change.armedAfter]);
                takes.push_back (midi);
            }

        ASSERT_EQ (takes.size(), 1u) << "the recording before and after the rebuild is one take";
        const auto notes = takes[0]->getSequence().getNotes();
        ASSERT_EQ (notes.size(), 2u) << "each key once, none cut at the switch";

        const auto map = live.getEdit()->getTempoSequence().getTempoMap();
        const auto clipStart = map->timeToBeats (takes[0]->getEditTimeRange().getStart());
        const auto secondsAt = [&] (double beatInClip) { return map->beatsToTime (clipStart + beatInClip); };
        const double slack = 3.0 * blockSize / rate;

        for (const auto& n : notes)
        {
            const auto from = secondsAt (n.startBeat), to = secondsAt (n.startBeat + n.lengthBeats);
            EXPECT_GT (to, from) << "pitch " << n.pitch;

            if (n.pitch == 60)
            {
                EXPECT_NEAR (from, pressed / rate, slack) << "pressed before the rebuild";
                EXPECT_NEAR (to, released / rate, slack) << "released after it";
            }
        }

        transport.freePlaybackContext();
    }
}
