#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <functional>
#include <vector>

struct _jack_client;
struct _jack_port;

namespace vexadaw::audio
{
struct JackCallbacks;

/** One JACK client of ours playing to one output device (a client of the
    server such as "system") and recording from one input device.

    Construction opens the client on the running server (never starting one)
    and registers one port per audio port of the chosen devices: "in_1",
    "in_2", ... for the input device's capture ports and "out_1", ... for the
    output device's playback ports. open() activates the client and connects
    each requested channel to the device port of the same number. Sample rate
    and buffer size are the server's; the requested ones are ignored.

    Threads: every method is for the message thread (or the one thread that
    owns the device). JACK calls the process, xrun and shutdown callbacks on
    its own threads through plain C functions; the process cycle takes no
    locks and allocates nothing. Once stop() or close() returns, no callback
    runs any more: they wait for a cycle in progress to leave our code, and
    close() deactivates the client only then, because deactivating cancels
    JACK's process thread wherever it stands and a thread cancelled inside
    C++ code takes the whole program down.

    The server may change its buffer size or sample rate while the device
    runs. The device reports the new values at once, and until its callback
    has been prepared again it never hands the callback a block longer than
    the one it was prepared for: a longer period is passed on in pieces of
    the prepared length, every output sample written. Then, on the message
    thread, it restarts the callback the way JUCE restarts a device whose
    settings changed: audioDeviceStopped(), then audioDeviceAboutToStart()
    with the new values (a juce::AudioDeviceManager updates its setup and
    tells its listeners then). Cycles between the two play silence.

    When the server goes away the device reports itself closed and stopped
    (getLastError() says why), tells its callback through audioDeviceError()
    and calls onServerGone, both on the message thread when one runs. Its
    client is closed then, or at the latest before this process opens its
    next JACK client: once the server is gone, libjack deletes every client
    still open when another one is opened, which would leave ours dangling. */
class JackDevice : public juce::AudioIODevice, private juce::AsyncUpdater
{
public:
    JackDevice (const juce::String& clientName, const juce::String& outputDeviceName,
                const juce::String& inputDeviceName, std::function<void()> onServerGone = {});
    ~JackDevice() override;

    juce::StringArray getOutputChannelNames() override;
    juce::StringArray getInputChannelNames() override;
    juce::Array<double> getAvailableSampleRates() override;
    juce::Array<int> getAvailableBufferSizes() override;
    int getDefaultBufferSize() override;

    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels, double sampleRate,
                       int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override;
    void start (juce::AudioIODeviceCallback*) override;
    void stop() override;
    bool isPlaying() override;
    juce::String getLastError() override;

    int getCurrentBufferSizeSamples() override;
    double getCurrentSampleRate() override;
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override;
    juce::BigInteger getActiveInputChannels() const override;
    /** The largest latency JACK reports from our active ports to the device's
        ports (and from its capture ports to ours), in samples. */
    int getOutputLatencyInSamples() override;
    int getInputLatencyInSamples() override;
    /** Xruns the server reported since the last open(). */
    int getXRunCount() const noexcept override;

    const juce::String& getOutputDeviceName() const noexcept { return outputDeviceName; }
    const juce::String& getInputDeviceName() const noexcept { return inputDeviceName; }
    /** Our client's name on the server ("vexadaw", or "vexadaw-01" and so on
        when the name is taken); empty when no server was there. */
    juce::String getClientName() const;
    /** True once the server has shut down under the device. */
    bool hasLostServer() const noexcept { return serverGone.load(); }

    /** Closes the clients of every device whose server has gone. Call before
        opening any other JACK client in this process (the device type and
        the device itself do). Message thread. */
    static void releaseClientsOfLostServer();

private:
    friend struct JackCallbacks;

    void handleAsyncUpdate() override;
    void serverSettingsChanged();
    void waitUntilNoCycleRuns();
    void registerPorts();
    void releaseClient();

    juce::String clientName, outputDeviceName, inputDeviceName;
    std::function<void()> onServerGone;
    _jack_client* client = nullptr;
    juce::String constructionError, lastError;

    // The device's own ports (ours) and the ports of the devices they connect
    // to, by channel number. Fixed after construction.
    std::vector<_jack_port*> inputPorts, outputPorts;
    juce::StringArray inputDevicePorts, outputDevicePorts;

    // Set by open() while the client is inactive; read by the process cycle.
    std::vector<_jack_port*> activeInputPorts, activeOutputPorts;
    std::vector<const float*> inputBuffers, inputPieces;
    std::vector<float*> outputBuffers, outputPieces;
    juce::BigInteger activeInputs, activeOutputs;

    bool opened = false;
    std::atomic<bool> running{ false };
    std::atomic<juce::AudioIODeviceCallback*> callback{ nullptr };
    std::atomic<int> cyclesInside{ 0 };
    std::atomic<int> xruns{ 0 };
    std::atomic<bool> serverGone{ false };
    // The buffer size and sample rate the callback was last prepared with;
    // set before it runs, read by the process cycle.
    std::atomic<int> preparedBufferSize{ 0 };
    std::atomic<double> preparedSampleRate{ 0.0 };
    char shutdownReason[256] = {};
    double knownSampleRate = 0.0;
    int knownBufferSize = 0;

    JUCE_DECLARE_NON_COPYABLE (JackDevice)
};
} // namespace vexadaw::audio
