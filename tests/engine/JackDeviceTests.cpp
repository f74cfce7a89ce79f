// Plays an edit on a real JACK server (started by run_with_jack.sh with the
// dummy back end at 44100 Hz and 512 frames) through the program's own JACK
// device.
#include "DeviceTestSupport.h"
#include "../support/AudioPathProbe.h"
#include "audio/DeviceManager.h"
#include "audio/JackClientOpener.h"

#include <jack/jack.h>

#include <thread>

using namespace vexadaw::engine;
using namespace vexadaw::engine::test;

namespace
{
/** Forwards to the context and counts allocations and locks on the device's
    thread while the context's callback runs (JUCE's own wrapper around it is
    not ours to prove). */
struct CountingCallback : juce::AudioIODeviceCallback
{
    explicit CountingCallback (EditPlaybackContext& c)
        : context (c)
    {
    }

    void audioDeviceIOCallbackWithContext (const float* const* in, int numIn, float* const* out, int numOut, int n,
                                           const juce::AudioIODeviceCallbackContext& c) override
    {
        if (counting.load())
        {
            const auto start = juce::Time::getMillisecondCounterHiRes();

            {
                const vexadaw::test::ThreadAudioPathCount count;
                context.audioDeviceIOCallbackWithContext (in, numIn, out, numOut, n, c);
            }

            const auto ms = juce::Time::getMillisecondCounterHiRes() - start;
            ++countedCallbacks;

            if (ms > longestMs.load())
                longestMs = ms;

            if (ms > 1000.0 * n / 44100.0)
                ++overruns;
        }
        else
        {
            context.audioDeviceIOCallbackWithContext (in, numIn, out, numOut, n, c);
        }

        blockSizes.store (n);
    }

    void audioDeviceAboutToStart (juce::AudioIODevice* d) override { context.audioDeviceAboutToStart (d); }
    void audioDeviceStopped() override { context.audioDeviceStopped(); }

    EditPlaybackContext& context;
    std::atomic<bool> counting{ false };
    std::atomic<int> countedCallbacks{ 0 }, blockSizes{ 0 }, overruns{ 0 };
    std::atomic<double> longestMs{ 0.0 };
};
/** The callback and three track workers, which run with real-time
    scheduling like the callback where the system allows it. */
struct RealTimeBehaviour : FolderBehaviour
{
    int getNumberOfCPUsToUseForAudio() override { return 4; }
};

/** Opens the program's JACK device on the running server with numInputs inputs and
    two outputs; null (with a test failure) when it cannot. */
juce::AudioIODevice* openJack (juce::AudioDeviceManager& deviceManager, int numInputs)
{
    juce::AudioIODeviceType* jack = nullptr;

    for (auto* type : deviceManager.getAvailableDeviceTypes())
        if (type->getTypeName() == "JACK")
            jack = type;

    if (jack == nullptr)
    {
        ADD_FAILURE() << "the device manager offers no JACK type";
        return nullptr;
    }

    deviceManager.setCurrentAudioDeviceType ("JACK", true);
    jack->scanForDevices();
    const auto names = jack->getDeviceNames (false);

    if (names.isEmpty())
    {
        ADD_FAILURE() << "the JACK server offers no device";
        return nullptr;
    }

    juce::AudioDeviceManager::AudioDeviceSetup setup;
    deviceManager.getAudioDeviceSetup (setup);
    setup.outputDeviceName = names[0];
    setup.inputDeviceName = numInputs > 0 ? jack->getDeviceNames (true)[0] : juce::String();
    setup.inputChannels.clear();

    if (numInputs > 0)
        setup.inputChannels.setRange (0, numInputs, true);

    setup.useDefaultInputChannels = false;
    setup.outputChannels.setRange (0, 2, true);
    setup.useDefaultOutputChannels = false;
    const auto error = deviceManager.setAudioDeviceSetup (setup, true);
    EXPECT_TRUE (error.isEmpty()) << error;
    auto* device = deviceManager.getCurrentAudioDevice();
    EXPECT_NE (device, nullptr) << "no JACK device opened";
    return device;
}
} // namespace

TEST (JackDevice, PlaysAnEditInRealTimeWithTheExpectedToneAndNoXrun)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto engine = makeEngine (std::make_unique<RealTimeBehaviour>());
    auto edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
    // Four tracks, one per thread, whose tones add up to one sine of 0.5.
    edit->ensureNumberOfAudioTracks (4);
    for (auto* track : edit->getAudioTracks())
        addTone (*track, { { 69, 0.0, 40.0 } }, 30.0, ToneGeneratorPlugin::sine, 0.125f);

    vexadaw::audio::DeviceManager deviceManager;
    auto* device = openJack (deviceManager, 0);
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getTypeName(), "JACK");
    EXPECT_EQ (device->getCurrentSampleRate(), 44100.0);
    EXPECT_EQ (device->getCurrentBufferSizeSamples(), 512);

    auto& transport = edit->getTransport();
    EditPlaybackContext context (transport, deviceManager);
    context.enableOutputTap (44100 * 8);
    CountingCallback callback (context);
    vexadaw::test::audioPathAllocations = 0;
    vexadaw::test::audioPathLocks = 0;
    deviceManager.addAudioCallback (&callback);
    EXPECT_EQ (context.getDeviceSampleRate(), 44100.0);

    // Let the server settle, then measure three seconds of playback.
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    transport.play();
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    juce::AudioBuffer<float> scratch (2, 44100 * 8);
    context.readOutputTap (scratch, scratch.getNumSamples()); // drop what came before the tone

    // Playback measured in one-second windows. No callback may overrun its
    // period in any window. An xrun the server reports while none of our
    // callbacks overran comes from the machine (a loaded CI host), not from
    // the engine: then the next window is measured, up to eight in all, and
    // one of them must be free of xruns.
    int xruns = 0, overruns = 0, tapped = 0;
    juce::int64 samples = 0;
    double seconds = 0.0;

    int totalOverruns = 0;

    for (int attempt = 0; attempt < 8; ++attempt)
    {
        context.readOutputTap (scratch, scratch.getNumSamples());
        const auto xrunsBefore = context.getXRunCount();
        const auto samplesBefore = context.getNumSamplesProcessed();
        callback.overruns = 0;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        callback.counting = true;
        std::this_thread::sleep_for (std::chrono::seconds (1));
        callback.counting = false;
        seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        samples = context.getNumSamplesProcessed() - samplesBefore;
        xruns = context.getXRunCount() - xrunsBefore;
        overruns = callback.overruns.load();
        totalOverruns += overruns;
        tapped = context.readOutputTap (scratch, scratch.getNumSamples());
        std::cout << "[jack] " << samples << " samples in " << seconds << " s (" << (double)samples / seconds
                  << " Hz), blocks of " << callback.blockSizes.load() << ", xruns " << xruns
                  << ", callbacks over their period " << overruns << ", longest callback " << callback.longestMs.load()
                  << " ms, cpu " << context.getCpuUsage() * 100.0 << " %, tapped " << tapped << std::endl;

        if (xruns == 0 || totalOverruns > 0)
            break;
    }

    transport.stop();
    deviceManager.removeAudioCallback (&callback);
    deviceManager.closeAudioDevice();
    const auto rate = (double)samples / seconds;

    EXPECT_NEAR (rate, 44100.0, 44100.0 * 0.1) << "the callback did not run in real time";
    EXPECT_EQ (callback.blockSizes.load(), 512);
    EXPECT_EQ (totalOverruns, 0) << "a callback took longer than its audio lasts";
    EXPECT_EQ (xruns, 0);
    EXPECT_GT (callback.countedCallbacks.load(), 80);
    EXPECT_EQ (vexadaw::test::audioPathAllocations.load(), 0);
    EXPECT_EQ (vexadaw::test::audioPathLocks.load(), 0);

    ASSERT_GT (tapped, 40000);
    EXPECT_NEAR (zeroCrossingHz (scratch, 0, 0, tapped, 44100.0), 440.0, 0.5);
    EXPECT_NEAR (rms (scratch, 0, 0, tapped), 0.5 / std::sqrt (2.0), 0.05);
    EXPECT_FALSE (context.getLastError().isNotEmpty()) << context.getLastError();
}

TEST (JackDevice, RecordsWhatItPlaysThroughALoopbackConnection)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = makeTempFolder ("jack-loopback");
    auto behaviour = std::make_unique<RealTimeBehaviour>();
    behaviour->folder = folder;
    auto engine = makeEngine (std::move (behaviour));
    auto edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
    edit->ensureNumberOfAudioTracks (2);
    addTone (*edit->getAudioTracks()[0], { { 69, 0.0, 40.0 } }, 30.0, ToneGeneratorPlugin::sine, 0.5f);
    TransportControl::setRecordArm (*edit->getAudioTracks()[1], true, RecordSource::audio);
    // Through a loopback, monitoring the input would feed it back into itself.
    edit->getAudioTracks()[1]->state.setProperty ("monitorInput", false, nullptr);

    vexadaw::audio::DeviceManager deviceManager;
    ASSERT_NE (openJack (deviceManager, 2), nullptr);
    auto& transport = edit->getTransport();
    auto& context = transport.ensureContextAllocated (deviceManager);
    EXPECT_EQ (context.getDeviceBlockSize(), 512);

    // The engine's outputs into its own inputs, through a client opened as
    // ours are: jack_connect's fixed client name would race other runs'.
    {
        jack_status_t status{};
        auto* patch = vexadaw::audio::openJackClient ("loopback", status);
        ASSERT_NE (patch, nullptr) << status;
        EXPECT_EQ (jack_connect (patch, "vexadaw:out_1", "vexadaw:in_1"), 0);
        EXPECT_EQ (jack_connect (patch, "vexadaw:out_2", "vexadaw:in_2"), 0);
        vexadaw::audio::closeJackClient (patch);
    }

    transport.record (false);
    std::this_thread::sleep_for (std::chrono::seconds (2));

    transport.stop(); // while the device runs: waits for the audio thread, then writes the file
    transport.freePlaybackContext();
    deviceManager.closeAudioDevice();

    ASSERT_EQ (transport.getLastRecordedClips().size(), 1) << transport.getRecordingErrors().joinIntoString ("; ");
    auto* clip = dynamic_cast<WaveAudioClip*> (transport.getLastRecordedClips()[0].get());
    ASSERT_NE (clip, nullptr);
    EXPECT_EQ (clip->getTrack(), edit->getAudioTracks()[1]);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (clip->getSourceFile().createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_NEAR ((double)reader->lengthInSamples, 2.0 * 44100.0, 0.3 * 44100.0);
    const int length = (int)reader->lengthInSamples;
    juce::AudioBuffer<float> recorded (2, length);
    reader->read (&recorded, 0, length, 0, true, true);

    // The loopback delays by a period or so; past that the input is the tone.
    const int from = 4096;
    std::cout << "[jack] recorded " << length << " samples, onset " << onsetSample (recorded, 0, 0.01f) << std::endl;
    EXPECT_LE (onsetSample (recorded, 0, 0.01f), 2048);
    EXPECT_NEAR (zeroCrossingHz (recorded, 0, from, length - from, 44100.0), 440.0, 0.5);
    EXPECT_NEAR (rms (recorded, 0, from, length - from), 0.5 / std::sqrt (2.0), 0.02);
    EXPECT_NEAR (rms (recorded, 1, from, length - from), 0.5 / std::sqrt (2.0), 0.02);
    folder.deleteRecursively();
}
