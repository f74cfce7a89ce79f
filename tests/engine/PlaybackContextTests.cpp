/*
 * Drives an EditPlaybackContext by hand, as an audio device would, and checks what it renders,
 * records and counts. The fixture builds an engine and an edit holding a steady 440 Hz tone. Each
 * test announces a fake device with audioDeviceAboutToStart, starts the transport, pushes blocks
 * through runCallbacks and ends with audioDeviceStopped. No real device runs, so the playhead
 * advances by the frames pushed and positions can be compared exactly.
 */
#include "DeviceTestSupport.h"
#include "../support/AudioPathProbe.h"
#include "../support/BusySource.h"

using namespace vexadaw::engine;
using namespace vexadaw::engine::test;

namespace
{
struct ContextFixture : ::testing::Test
{
    ContextFixture()
    {
        auto b = std::make_unique<FolderBehaviour>();
        // Must be set before the behaviour is moved into makeEngine, which leaves b empty.
        b->folder = folder;
        engine = makeEngine (std::move (b));
        edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
    }

    ~ContextFixture() override { folder.deleteRecursively(); }

    void SetUp() override
    {
        // Notes are given in beats: the second starts at beat 2, which is 1 s, and ends at beat
        // 400, which is 200 s, the clip's length.
        edit->ensureNumberOfAudioTracks (1);
        // A new note at 1 s: a device change there carries on with it.
        addTone (*edit->getAudioTracks()[0], { { 69, 0.0, 2.0 }, { 69, 2.0, 398.0 } }, 200.0, ToneGeneratorPlugin::sine,
                 0.5f);
    }

    juce::File folder = makeTempFolder ("context");
    std::unique_ptr<Engine> engine;
    // Declared after the engine so that it is destroyed before the engine it was created from.
    std::unique_ptr<Edit> edit;
    juce::AudioDeviceManager deviceManager; // never opened: the tests play the device
};

/** A constant level on both channels. */
struct DcSource : juce::AudioSource
{
    void prepareToPlay (int, double) override { ++prepared; }
    void releaseResources() override { ++released; }
    // Overwrites the range it is given. The test expects the tone plus 0.25, so the context has to
    // mix this source in rather than let it replace the engine's output.
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
    {
        for (int ch = 0; ch < info.buffer->getNumChannels(); ++ch)
            juce::FloatVectorOperations::fill (info.buffer->getWritePointer (ch, info.startSample), 0.25f,
                                               info.numSamples);
    }

    int prepared = 0, released = 0;
};
} // namespace

TEST_F (ContextFixture, TheCallbackPlaysAndRecordsWithoutAllocatingLockingOrWaiting)
{
    auto& transport = edit->getTransport();
    edit->ensureNumberOfAudioTracks (2);
    TransportControl::setRecordArm (*edit->getAudioTracks()[0], true, RecordSource::midi);
    TransportControl::setRecordArm (*edit->getAudioTracks()[1], true, RecordSource::audio);
    juce::AudioBuffer<float> input (2, 44100);
    // A new juce::AudioBuffer holds undefined samples, so it is cleared before the single impulse
    // goes in.
    input.clear();
    input.setSample (0, 100, 0.5f);
    EditPlaybackContext context (transport, deviceManager);
    FakeDevice device (44100.0, 512);
    context.audioDeviceAboutToStart (&device);
    DcSource extra;
    context.setExtraSource (&extra);
    transport.record (false);
    runCallbacks (context, 4096, 512, 3); // the first callbacks adopt the plan

    // Allocated before the counters are reset, so that these buffers do not count against the
    // callback.
    juce::AudioBuffer<float> out (3, 44100), more (3, 1300);
    {
        // Counted on this thread only: the recording's writer thread allocates
        // and locks as it pleases.
        vexadaw::test::audioPathAllocations = 0;
        vexadaw::test::audioPathLocks = 0;

        {
            const vexadaw::test::ThreadAudioPathCount count;
            runCallbacksInto (context, out, 512, &input);
        }

        for (int i = 0; i < 20; ++i)
        {
            context.injectMidi (juce::MidiMessage::noteOn (1, 40, (juce::uint8)100), 7);
            context.injectMidi (juce::MidiMessage::noteOff (1, 40), 900);
            transport.setPosition (0.5);
            // Made after the MIDI injection and the jump to 0.5 s, so only the callback that picks
            // them up is counted.
            const vexadaw::test::ThreadAudioPathCount count;
            runCallbacksInto (context, more, 1300); // longer than the device announced
        }

        EXPECT_EQ (vexadaw::test::audioPathAllocations.load(), 0);
        EXPECT_EQ (vexadaw::test::audioPathLocks.load(), 0);
    }

    transport.stop();
    // Fatal on failure, because the next check indexes the first clip.
    ASSERT_EQ (transport.getLastRecordedClips().size(), 2) << "a MIDI take and an audio take";
    // One note-on and note-off pair per round of the loop above gives 20 notes.
    EXPECT_EQ (dynamic_cast<MidiClip*> (transport.getLastRecordedClips()[0].get())->getSequence().getNumNotes(), 20);

    // The engine's 440 Hz tone plus the extra source's 0.25 (and, on the
    // track armed for audio, the input's impulse at sample 100, measured
    // around); the third output is cleared.
    for (int ch = 0; ch < 2; ++ch)
    {
        juce::AudioBuffer<float> centred (1, 44100);
        centred.copyFrom (0, 0, out, ch, 0, 44100);
        // Takes the extra source's constant level off again, so that the tone swings around zero
        // for the crossing count.
        juce::FloatVectorOperations::add (centred.getWritePointer (0), -0.25f, 44100);
        EXPECT_NEAR (zeroCrossingHz (centred, 0, 200, 44100 - 200, 44100.0), 440.0, 0.5);
    }

    EXPECT_EQ (out.getMagnitude (2, 0, 44100), 0.0f);
    // 4096 / 512 is 8 callbacks, 44100 / 512 rounds up to 87, and each of the 20 calls of 1300
    // frames is one callback.
    EXPECT_EQ (context.getNumCallbacks(), 8 + 87 + 20);
    EXPECT_TRUE (transport.getRecordingErrors().isEmpty()) << transport.getRecordingErrors().joinIntoString ("; ");
    EXPECT_EQ (context.getNumSamplesProcessed(), 4096 + 44100 + 20 * 1300);

    // The source is declared after the context and so dies first; it must be detached before that.
    // Attached and detached while the device runs, it is prepared and released once.
    context.setExtraSource (nullptr);
    EXPECT_EQ (extra.prepared, 1);
    EXPECT_EQ (extra.released, 1);
    context.audioDeviceStopped();
}

TEST_F (ContextFixture, PlaybackSurvivesADeviceChangeAndXrunsKeepingItsTime)
{
    auto& transport = edit->getTransport();
    EditPlaybackContext context (transport, deviceManager);
    FakeDevice first (44100.0, 512), second (48000.0, 128, 3);

    context.audioDeviceAboutToStart (&first);
    transport.play();
    runCallbacks (context, 44100, 512);
    EXPECT_DOUBLE_EQ (transport.getPosition(), 1.0);
    context.audioDeviceStopped();

    // Another device at another rate: the playhead keeps its time and the tone its pitch.
    context.audioDeviceAboutToStart (&second);
    EXPECT_EQ (context.getDeviceSampleRate(), 48000.0);
    EXPECT_EQ (context.getDeviceBlockSize(), 128);
    runCallbacks (context, 48000, 128);
    auto out = runCallbacks (context, 48000, 128);
    // 1 s on the first device plus two runs of 48000 frames at 48 kHz.
    EXPECT_DOUBLE_EQ (transport.getPosition(), 3.0);
    EXPECT_NEAR (zeroCrossingHz (out, 0, 0, 48000, 48000.0), 440.0, 0.5);

    // Irregular callbacks (what follows an xrun) move the playhead by exactly what they render.
    for (const int size : { 1, 3000, 77, 128 })
        runCallbacks (context, size, size);

    // The four odd sizes add 3206 frames to 144000, giving 147206.
    EXPECT_EQ (transport.getPositionSample(), 3 * 48000 + 1 + 3000 + 77 + 128);
    EXPECT_GE (context.getXRunCount(), 3) << "the device's own xruns are reported";

    // A callback that takes twice its block's real time reads as a full load.
    vexadaw::test::BusySource busy;
    context.setExtraSource (&busy);
    // 30 callbacks, or 80 ms of audio at 48 kHz. At twice real time the raw load would be 2, but
    // the reading must stay within 1.
    runCallbacks (context, 128 * 30, 128);
    EXPECT_GT (context.getCpuUsage(), 0.9);
    EXPECT_LE (context.getCpuUsage(), 1.0);
    context.setExtraSource (nullptr);
    context.audioDeviceStopped();
    EXPECT_GE (context.getXRunCount(), 0);
}

TEST_F (ContextFixture, AMonoDeviceGetsTheLeftChannelAndMidiBeyondTheQueueIsDropped)
{
    auto& transport = edit->getTransport();
    EditPlaybackContext context (transport, deviceManager);
    FakeDevice device (44100.0, 256);
    context.audioDeviceAboutToStart (&device);
    transport.play();
    runCallbacks (context, 2048, 256, 1);
    auto mono = runCallbacks (context, 4410, 256, 1);
    // A sine with a peak of 0.5 has an rms of about 0.354, so this bound would fail at half the
    // level.
    EXPECT_GT (rms (mono, 0), 0.3);

    int accepted = 0;

    for (int i = 0; i < EditPlaybackContext::midiFifoSize + 10; ++i)
        accepted += context.injectMidi (juce::MidiMessage::controllerEvent (1, 7, 100)) ? 1 : 0;

    // No callback runs during the loop, so nothing empties the queue. It takes one message less
    // than its size, and of the size + 10 offered the other 11 are dropped.
    EXPECT_EQ (accepted, EditPlaybackContext::midiFifoSize - 1);
    EXPECT_EQ (context.getNumMidiMessagesDropped(), 11);
    EXPECT_FALSE (context.injectMidi (juce::MidiMessage::createSysExMessage ("abc", 3)));
    context.audioDeviceStopped();
}
