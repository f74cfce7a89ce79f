// Our JACK device while the server changes its buffer size under it, on a
// JACK server that run_with_jack.sh starts (dummy back end, 512 frames): the
// device reports the new size, its callback is prepared again through the
// device manager, and no callback ever gets a block longer than the one it
// was prepared for, nor leaves part of a period unwritten.
#include "audio/DeviceManager.h"
#include "audio/JackClientOpener.h"
#include "audio/JackDevice.h"
#include "audio/JackDeviceType.h"
#include "../support/PollUntil.h"

#include <gtest/gtest.h>
#include <jack/jack.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace vexadaw::audio;

namespace
{
bool waitFor (std::function<bool()> done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;

    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

/** A callback that works like an engine: it sizes its scratch buffer when it
    is prepared and renders at most that much; a longer block is a fault
    (counted), and the samples beyond its scratch stay unwritten. Plays a
    constant level on every output. */
struct PreparedCallback : juce::AudioIODeviceCallback
{
    static constexpr float level = 0.25f;

    void audioDeviceAboutToStart (juce::AudioIODevice* device) override
    {
        prepared = device->getCurrentBufferSizeSamples();
        scratch.assign ((size_t)prepared, level);
        ++starts;
    }

    void audioDeviceStopped() override { ++stops; }

    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* out, int numOut, int n,
                                           const juce::AudioIODeviceCallbackContext&) override
    {
        if (n > prepared.load())
            ++oversized;
        const auto written = std::min (n, (int)scratch.size());
        for (int c = 0; c < numOut; ++c)
            std::copy (scratch.begin(), scratch.begin() + written, out[c]);
        lastBlock = n;
        ++blocks;
    }

    std::vector<float> scratch;
    std::atomic<int> prepared{ 0 }, starts{ 0 }, stops{ 0 }, oversized{ 0 }, lastBlock{ 0 }, blocks{ 0 };
};

/** A client of the test's own: sets the server's buffer size, and records
    for each period what reached its "heard" port: the whole period at the
    callback's level, silence, or a mix. */
struct Listener
{
    Listener()
    {
        jack_status_t status{};
        client = openJackClient ("listener", status);
        if (client == nullptr)
            return;
        heard = jack_port_register (client, "heard", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback (client, process, this);
        jack_activate (client);
    }

    ~Listener()
    {
        if (client != nullptr)
        {
            jack_deactivate (client);
            closeJackClient (client);
        }
    }

    static int process (jack_nframes_t n, void* arg)
    {
        auto& self = *static_cast<Listener*> (arg);
        const auto* in = static_cast<const float*> (jack_port_get_buffer (self.heard, n));
        int loud = 0, silent = 0;
        for (jack_nframes_t i = 0; i < n; ++i)
        {
            loud += in[i] == PreparedCallback::level ? 1 : 0;
            silent += in[i] == 0.0f ? 1 : 0;
        }
        if (loud == (int)n)
            ++self.wholePeriods;
        else if (silent != (int)n)
            ++self.brokenPeriods;
        if (loud == (int)n && (int)n == self.watchSize.load())
            ++self.wholeAtWatchedSize;
        return 0;
    }

    bool setBufferSize (int frames) const { return jack_set_buffer_size (client, (jack_nframes_t)frames) == 0; }

    jack_client_t* client = nullptr;
    jack_port_t* heard = nullptr;
    std::atomic<int> wholePeriods{ 0 }, brokenPeriods{ 0 }, wholeAtWatchedSize{ 0 }, watchSize{ 0 };
};
} // namespace

// The path the program takes: our device manager with the JACK type. Each
// change of the server's size restarts the callback once with the new size.
TEST (JackBufferSize, TheDeviceManagerFollowsTheServersBufferSize)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Listener listener;
    ASSERT_NE (listener.client, nullptr) << "no JACK server";
    DeviceManager manager;
    manager.initialise (0, 2, nullptr, false);
    manager.setCurrentAudioDeviceType ("JACK", true);
    auto setup = manager.getAudioDeviceSetup();
    setup.outputDeviceName = "system";
    setup.useDefaultOutputChannels = true;
    ASSERT_EQ (manager.setAudioDeviceSetup (setup, true), "");
    auto* device = dynamic_cast<JackDevice*> (manager.getCurrentAudioDevice());
    ASSERT_NE (device, nullptr) << manager.getCurrentAudioDeviceType();

    PreparedCallback callback;
    manager.addAudioCallback (&callback);
    ASSERT_TRUE (waitFor ([&] { return callback.blocks.load() > 2; }, 10000));
    const int initial = device->getCurrentBufferSizeSamples();

    for (int size : { 1024, 256, 2048, initial })
    {
        SCOPED_TRACE (size);
        const int startsBefore = callback.starts.load();
        ASSERT_TRUE (listener.setBufferSize (size));
        EXPECT_TRUE (
            waitFor ([&] { return callback.prepared.load() == size && callback.lastBlock.load() == size; }, 10000));
        EXPECT_EQ (device->getCurrentBufferSizeSamples(), size);
        EXPECT_EQ (manager.getAudioDeviceSetup().bufferSize, size) << "the manager's setup follows";
        EXPECT_EQ (callback.starts.load(), startsBefore + 1) << "one restart per change";
        EXPECT_EQ (callback.stops.load(), callback.starts.load() - 1);
        EXPECT_TRUE (device->isPlaying());
    }
    EXPECT_EQ (callback.oversized.load(), 0);

    manager.removeAudioCallback (&callback);
    manager.closeAudioDevice();
}

// Between the server's change and the restart on the message thread, a
// longer period reaches the callback in pieces it was prepared for, and every
// sample of every period is written. The message loop is held back for a
// while so that many such periods pass.
TEST (JackBufferSize, ALongerPeriodIsPlayedInPreparedPiecesUntilTheRestart)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Listener listener;
    ASSERT_NE (listener.client, nullptr) << "no JACK server";
    JackDeviceType type;
    type.scanForDevices();
    std::unique_ptr<JackDevice> device (dynamic_cast<JackDevice*> (type.createDevice ("listener", "")));
    ASSERT_NE (device, nullptr);
    juce::BigInteger one;
    one.setBit (0);
    ASSERT_EQ (device->open ({}, one, 44100.0, 512), "");
    const int initial = device->getCurrentBufferSizeSamples();
    const int longer = initial * 4;

    PreparedCallback callback;
    device->start (&callback);
    ASSERT_TRUE (waitFor ([&] { return listener.wholePeriods.load() > 4; }, 10000)) << "nothing heard";

    listener.watchSize = longer;
    ASSERT_TRUE (listener.setBufferSize (longer));
    // No message loop here: the restart waits while the server runs on.
    EXPECT_TRUE (vexadaw::test::pollUntil ([&] { return listener.wholeAtWatchedSize.load() >= 5; }))
        << "longer periods played whole before the restart";
    EXPECT_EQ (callback.starts.load(), 1) << "not restarted yet";
    EXPECT_EQ (device->getCurrentBufferSizeSamples(), longer) << "the new size is reported at once";

    EXPECT_TRUE (
        waitFor ([&] { return callback.prepared.load() == longer && callback.lastBlock.load() == longer; }, 10000));
    const int heardAfterRestart = listener.wholeAtWatchedSize.load();
    EXPECT_TRUE (waitFor ([&] { return listener.wholeAtWatchedSize.load() > heardAfterRestart + 4; }, 10000));

    // Shrinking needs no pieces; the callback is prepared for the smaller size.
    ASSERT_TRUE (listener.setBufferSize (initial));
    EXPECT_TRUE (
        waitFor ([&] { return callback.prepared.load() == initial && callback.lastBlock.load() == initial; }, 10000));
    device->close();

    EXPECT_EQ (callback.oversized.load(), 0) << "a block longer than the callback was prepared for";
    EXPECT_EQ (listener.brokenPeriods.load(), 0) << "periods with unwritten samples";
    EXPECT_EQ (callback.starts.load(), 3);
    EXPECT_EQ (callback.stops.load(), 3);
}

// A change while no callback runs only changes what the device reports; the
// next start prepares the callback with it.
TEST (JackBufferSize, AChangeWhileStoppedIsPickedUpByTheNextStart)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Listener listener;
    ASSERT_NE (listener.client, nullptr) << "no JACK server";
    JackDeviceType type;
    type.scanForDevices();
    std::unique_ptr<JackDevice> device (dynamic_cast<JackDevice*> (type.createDevice ("system", "")));
    ASSERT_NE (device, nullptr);
    juce::BigInteger both;
    both.setRange (0, 2, true);
    ASSERT_EQ (device->open ({}, both, 44100.0, 512), "");
    const int initial = device->getCurrentBufferSizeSamples();

    ASSERT_TRUE (listener.setBufferSize (initial * 2));
    EXPECT_TRUE (waitFor ([&] { return device->getCurrentBufferSizeSamples() == initial * 2; }, 5000));
    PreparedCallback callback;
    device->start (&callback);
    EXPECT_TRUE (waitFor ([&] { return callback.blocks.load() > 4; }, 10000));
    EXPECT_EQ (callback.prepared.load(), initial * 2);
    EXPECT_EQ (callback.starts.load(), 1);
    EXPECT_EQ (callback.oversized.load(), 0);

    device->close();
    ASSERT_TRUE (listener.setBufferSize (initial));
}
