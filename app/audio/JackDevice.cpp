#include "JackDevice.h"

#include "JackClientOpener.h"

#include <jack/jack.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace vexadaw::audio
{
namespace
{
juce::StringArray portsOf (jack_client_t* client, const juce::String& owner, unsigned long direction)
{
    juce::StringArray names;

    if (client == nullptr || owner.isEmpty())
        return names;

    if (auto** ports = jack_get_ports (client, nullptr, JACK_DEFAULT_AUDIO_TYPE, direction))
    {
        for (auto** p = ports; *p != nullptr; ++p)
        {
            const auto name = juce::String::fromUTF8 (*p);

            if (name.upToFirstOccurrenceOf (":", false, false) == owner)
                names.add (name);
        }

        jack_free (ports);
    }

    return names;
}

juce::StringArray shortNames (const juce::StringArray& fullNames)
{
    juce::StringArray names;

    for (auto& name : fullNames)
        names.add (name.fromFirstOccurrenceOf (":", false, false));

    return names;
}

juce::String describeOpenFailure (jack_status_t status)
{
    if ((status & JackServerFailed) != 0)
        return "[audio] no JACK server is running";
    if ((status & JackVersionError) != 0)
        return "[audio] the JACK server speaks another protocol version";
    if ((status & JackNameNotUnique) != 0)
        return "[audio] the JACK client name is taken";
    return "[audio] the JACK server refused the client (status " + juce::String ((int)status) + ")";
}

/** Every device that holds a client, for releaseClientsOfLostServer(). */
struct LiveDevices
{
    std::mutex lock;
    std::vector<JackDevice*> devices;
    // libjack keeps one notion of "the server" per process: once any client
    // hears it has gone, every client of ours is on a dead server, even
    // those whose own notice has not arrived yet.
    std::atomic<bool> serverLost{ false };
};

LiveDevices& liveDevices()
{
    static LiveDevices live;
    return live;
}

int largestLatency (const std::vector<jack_port_t*>& ports, jack_latency_callback_mode_t mode)
{
    jack_nframes_t largest = 0;

    for (auto* port : ports)
    {
        jack_latency_range_t range{ 0, 0 };
        jack_port_get_latency_range (port, mode, &range);
        largest = std::max (largest, range.max);
    }

    return (int)largest;
}
} // namespace

/** What JACK's threads reach through the C callbacks below. */
struct JackCallbacks
{
    /** Counts the cycle in (so that stop() and close() can wait for it to
        leave) and says whether it may run. Both are sequentially consistent
        so that a cycle either sees the gate closed or is seen by the wait. */
    static bool enterCycle (JackDevice& device)
    {
        device.cyclesInside.fetch_add (1);
        return device.running.load();
    }

    static void leaveCycle (JackDevice& device) { device.cyclesInside.fetch_sub (1); }

    static void process (JackDevice& device, jack_nframes_t numFrames)
    {
        const auto numIn = device.activeInputPorts.size();
        const auto numOut = device.activeOutputPorts.size();

        for (size_t i = 0; i < numIn; ++i)
            device.inputBuffers[i] =
                static_cast<const float*> (jack_port_get_buffer (device.activeInputPorts[i], numFrames));

        for (size_t i = 0; i < numOut; ++i)
            device.outputBuffers[i] =
                static_cast<float*> (jack_port_get_buffer (device.activeOutputPorts[i], numFrames));

        auto* callback = device.callback.load();

        if (callback == nullptr)
        {
            for (size_t i = 0; i < numOut; ++i)
                std::memset (device.outputBuffers[i], 0, sizeof (float) * numFrames);
            return;
        }

        const auto frames = (int)numFrames;
        const auto prepared = device.preparedBufferSize.load();

        if (prepared <= 0 || frames <= prepared)
        {
            callback->audioDeviceIOCallbackWithContext (device.inputBuffers.data(), (int)numIn,
                                                        device.outputBuffers.data(), (int)numOut, frames, {});
            return;
        }

        // The server's period grew and the callback has not been prepared
        // for it yet: it gets the period in pieces no longer than its own.
        for (int done = 0; done < frames; done += prepared)
        {
            for (size_t i = 0; i < numIn; ++i)
                device.inputPieces[i] = device.inputBuffers[i] + done;
            for (size_t i = 0; i < numOut; ++i)
                device.outputPieces[i] = device.outputBuffers[i] + done;

            callback->audioDeviceIOCallbackWithContext (device.inputPieces.data(), (int)numIn,
                                                        device.outputPieces.data(), (int)numOut,
                                                        std::min (prepared, frames - done), {});
        }
    }

    /** The server changed its buffer size or sample rate (JACK's notification
        thread, never the process cycle): the message thread prepares the
        callback again. */
    static void settingsChanged (JackDevice& device)
    {
        if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
            device.triggerAsyncUpdate();
    }

    static void xrun (JackDevice& device) { device.xruns.fetch_add (1); }

    static void shutdown (JackDevice& device, const char* reason)
    {
        std::snprintf (device.shutdownReason, sizeof (device.shutdownReason), "%s", reason != nullptr ? reason : "");
        device.running.store (false);
        device.serverGone.store (true);
        liveDevices().serverLost.store (true);

        if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
            device.triggerAsyncUpdate();
    }
};

// JACK calls these on its own threads, and cancels the process thread at
// whatever instruction it has reached when the client is deactivated. They
// are plain C functions with no objects to destroy on their frames, and are
// not noexcept: a cancellation must be able to unwind through them.
extern "C"
{
    static int vexaJackProcess (jack_nframes_t numFrames, void* arg)
    {
        auto* device = static_cast<JackDevice*> (arg);

        if (JackCallbacks::enterCycle (*device))
            JackCallbacks::process (*device, numFrames);

        JackCallbacks::leaveCycle (*device);
        return 0;
    }

    static int vexaJackXrun (void* arg)
    {
        JackCallbacks::xrun (*static_cast<JackDevice*> (arg));
        return 0;
    }

    static int vexaJackBufferSize (jack_nframes_t, void* arg)
    {
        JackCallbacks::settingsChanged (*static_cast<JackDevice*> (arg));
        return 0;
    }

    static int vexaJackSampleRate (jack_nframes_t, void* arg)
    {
        JackCallbacks::settingsChanged (*static_cast<JackDevice*> (arg));
        return 0;
    }

    static void vexaJackShutdown (jack_status_t, const char* reason, void* arg)
    {
        JackCallbacks::shutdown (*static_cast<JackDevice*> (arg), reason);
    }
}

//==============================================================================
JackDevice::JackDevice (const juce::String& ownClientName, const juce::String& outputName,
                        const juce::String& inputName, std::function<void()> whenServerGone)
    : juce::AudioIODevice (outputName.isNotEmpty() ? outputName : inputName, "JACK")
    , clientName (ownClientName)
    , outputDeviceName (outputName)
    , inputDeviceName (inputName)
    , onServerGone (std::move (whenServerGone))
{
    releaseClientsOfLostServer();
    jack_status_t status{};
    client = openJackClient (clientName, status);

    if (client == nullptr)
    {
        constructionError = describeOpenFailure (status);
        return;
    }

    {
        auto& live = liveDevices();
        const std::lock_guard<std::mutex> hold (live.lock);
        live.devices.push_back (this);
    }

    knownSampleRate = (double)jack_get_sample_rate (client);
    knownBufferSize = (int)jack_get_buffer_size (client);
    // Callbacks are only accepted while the client is inactive, so they are
    // set once here; the gate in the process callback does the rest.
    jack_set_process_callback (client, vexaJackProcess, this);
    jack_set_xrun_callback (client, vexaJackXrun, this);
    jack_set_buffer_size_callback (client, vexaJackBufferSize, this);
    jack_set_sample_rate_callback (client, vexaJackSampleRate, this);
    jack_on_info_shutdown (client, vexaJackShutdown, this);
    registerPorts();
}

JackDevice::~JackDevice()
{
    cancelPendingUpdate();
    releaseClient();
}

void JackDevice::releaseClient()
{
    if (serverGone.load())
        if (auto* current = callback.load())
            current->audioDeviceError (getLastError());

    close();

    if (client == nullptr)
        return;

    {
        auto& live = liveDevices();
        const std::lock_guard<std::mutex> hold (live.lock);
        live.devices.erase (std::remove (live.devices.begin(), live.devices.end(), this), live.devices.end());
    }

    // Deactivated by close(): no callback runs, so the ports can go first.
    if (! serverGone.load())
    {
        for (auto* port : inputPorts)
            jack_port_unregister (client, port);
        for (auto* port : outputPorts)
            jack_port_unregister (client, port);
    }

    inputPorts.clear();
    outputPorts.clear();

    if (serverGone.load())
        closeClientOfLostServer (client);
    else
        closeJackClient (client);

    client = nullptr;
}

void JackDevice::releaseClientsOfLostServer()
{
    auto& live = liveDevices();

    if (! live.serverLost.load())
        return;

    std::vector<JackDevice*> lost;

    {
        const std::lock_guard<std::mutex> hold (live.lock);
        lost = live.devices;
    }

    for (auto* device : lost)
    {
        if (! device->serverGone.exchange (true))
        {
            device->running.store (false);

            // Tells its owner, as its own notice would have.
            if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
                device->triggerAsyncUpdate();
        }

        device->releaseClient();
    }

    // Every client that could hear the old server is closed now.
    live.serverLost.store (false);
}

void JackDevice::registerPorts()
{
    inputDevicePorts = portsOf (client, inputDeviceName, JackPortIsOutput);
    outputDevicePorts = portsOf (client, outputDeviceName, JackPortIsInput);

    for (int i = 0; i < inputDevicePorts.size(); ++i)
    {
        const auto portName = "in_" + juce::String (i + 1);
        if (auto* port = jack_port_register (client, portName.toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0))
            inputPorts.push_back (port);
        else
            constructionError = "[audio] JACK refused the port " + portName;
    }

    for (int i = 0; i < outputDevicePorts.size(); ++i)
    {
        const auto portName = "out_" + juce::String (i + 1);
        if (auto* port =
                jack_port_register (client, portName.toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0))
            outputPorts.push_back (port);
        else
            constructionError = "[audio] JACK refused the port " + portName;
    }

    // Room for every channel, so that the process cycle never allocates.
    inputBuffers.assign (inputPorts.size() + 1, nullptr);
    outputBuffers.assign (outputPorts.size() + 1, nullptr);
    inputPieces.assign (inputBuffers.size(), nullptr);
    outputPieces.assign (outputBuffers.size(), nullptr);
    activeInputPorts.reserve (inputPorts.size());
    activeOutputPorts.reserve (outputPorts.size());
}

juce::String JackDevice::getClientName() const
{
    return client != nullptr ? juce::String::fromUTF8 (jack_get_client_name (client)) : juce::String();
}

juce::StringArray JackDevice::getOutputChannelNames()
{
    return shortNames (outputDevicePorts);
}
juce::StringArray JackDevice::getInputChannelNames()
{
    return shortNames (inputDevicePorts);
}

juce::Array<double> JackDevice::getAvailableSampleRates()
{
    const auto rate = getCurrentSampleRate();
    return rate > 0.0 ? juce::Array<double>{ rate } : juce::Array<double>();
}

juce::Array<int> JackDevice::getAvailableBufferSizes()
{
    const auto size = getCurrentBufferSizeSamples();
    return size > 0 ? juce::Array<int>{ size } : juce::Array<int>();
}

int JackDevice::getDefaultBufferSize()
{
    return getCurrentBufferSizeSamples();
}

double JackDevice::getCurrentSampleRate()
{
    if (client != nullptr && ! serverGone.load())
        knownSampleRate = (double)jack_get_sample_rate (client);
    return knownSampleRate;
}

int JackDevice::getCurrentBufferSizeSamples()
{
    if (client != nullptr && ! serverGone.load())
        knownBufferSize = (int)jack_get_buffer_size (client);
    return knownBufferSize;
}

juce::String JackDevice::open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels, double,
                               int)
{
    close();
    lastError.clear();

    if (serverGone.load())
        return lastError = getLastError();

    if (client == nullptr || constructionError.isNotEmpty())
        return lastError = constructionError;

    activeInputs.clear();
    activeOutputs.clear();
    activeInputPorts.clear();
    activeOutputPorts.clear();

    for (size_t i = 0; i < inputPorts.size(); ++i)
        if (inputChannels[(int)i])
        {
            activeInputs.setBit ((int)i);
            activeInputPorts.push_back (inputPorts[i]);
        }

    for (size_t i = 0; i < outputPorts.size(); ++i)
        if (outputChannels[(int)i])
        {
            activeOutputs.setBit ((int)i);
            activeOutputPorts.push_back (outputPorts[i]);
        }

    xruns.store (0);
    cyclesInside.store (0);
    running.store (true);

    if (jack_activate (client) != 0)
    {
        running.store (false);
        return lastError = "[audio] the JACK server would not activate the client";
    }

    opened = true;

    // Connections that already exist (or that the user made) are fine; a
    // refused one leaves the channel unconnected, as a patch bay would.
    for (auto i = activeOutputs.findNextSetBit (0); i >= 0; i = activeOutputs.findNextSetBit (i + 1))
        jack_connect (client, jack_port_name (outputPorts[(size_t)i]), outputDevicePorts[i].toRawUTF8());

    for (auto i = activeInputs.findNextSetBit (0); i >= 0; i = activeInputs.findNextSetBit (i + 1))
        jack_connect (client, inputDevicePorts[i].toRawUTF8(), jack_port_name (inputPorts[(size_t)i]));

    return {};
}

void JackDevice::close()
{
    stop();

    if (! opened)
        return;

    // Only once no cycle is inside our code may JACK cancel its thread.
    running.store (false);
    waitUntilNoCycleRuns();

    if (! serverGone.load())
        jack_deactivate (client);

    cyclesInside.store (0);
    opened = false;
}

bool JackDevice::isOpen()
{
    return opened && ! serverGone.load();
}

void JackDevice::start (juce::AudioIODeviceCallback* newCallback)
{
    if (! isOpen() || newCallback == callback.load())
        return;

    stop();

    if (newCallback != nullptr)
    {
        // Recorded first: a change the server makes from here on finds the
        // values differ and restarts the callback.
        preparedBufferSize.store (getCurrentBufferSizeSamples());
        preparedSampleRate.store (getCurrentSampleRate());
        newCallback->audioDeviceAboutToStart (this);
        callback.store (newCallback);
    }
}

void JackDevice::stop()
{
    auto* old = callback.exchange (nullptr);

    if (old == nullptr)
        return;

    waitUntilNoCycleRuns();
    old->audioDeviceStopped();
}

bool JackDevice::isPlaying()
{
    return callback.load() != nullptr && ! serverGone.load();
}

juce::String JackDevice::getLastError()
{
    if (serverGone.load())
    {
        const auto reason = juce::String::fromUTF8 (shutdownReason).trim();
        return "[audio] the JACK server has shut down" + (reason.isNotEmpty() ? " (" + reason + ")" : juce::String());
    }

    return lastError;
}

juce::BigInteger JackDevice::getActiveOutputChannels() const
{
    return activeOutputs;
}
juce::BigInteger JackDevice::getActiveInputChannels() const
{
    return activeInputs;
}

int JackDevice::getOutputLatencyInSamples()
{
    return opened && ! serverGone.load() ? largestLatency (activeOutputPorts, JackPlaybackLatency) : 0;
}

int JackDevice::getInputLatencyInSamples()
{
    return opened && ! serverGone.load() ? largestLatency (activeInputPorts, JackCaptureLatency) : 0;
}

int JackDevice::getXRunCount() const noexcept
{
    return xruns.load();
}

void JackDevice::waitUntilNoCycleRuns()
{
    // A cycle in progress finishes within one period; the bound only keeps a
    // callback that hangs from hanging the caller as well.
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;

    for (int spins = 0; cyclesInside.load() != 0; ++spins)
    {
        if (juce::Time::getMillisecondCounter() > deadline)
        {
            std::fprintf (stderr, "[audio] the JACK process callback did not return within 10 s\n");
            return;
        }

        if (spins < 64)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for (std::chrono::microseconds (200));
    }
}

void JackDevice::handleAsyncUpdate()
{
    if (! serverGone.load())
    {
        serverSettingsChanged();
        return;
    }

    releaseClientsOfLostServer();
    releaseClient();

    if (onServerGone)
        onServerGone();
}

void JackDevice::serverSettingsChanged()
{
    auto* current = callback.load();

    if (current == nullptr || ! isOpen())
        return;

    if (preparedBufferSize.load() == getCurrentBufferSizeSamples() &&
        preparedSampleRate.load() == getCurrentSampleRate())
        return;

    // JUCE's restart of a device whose settings changed.
    stop();
    start (current);
}
} // namespace vexadaw::audio
