#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <array>
#include <atomic>
#include <vector>

namespace vexadaw::engine
{

class TransportControl;

/** Plays an edit's transport on an audio device: a juce::AudioIODeviceCallback
    attached to a juce::AudioDeviceManager.

    Each callback renders the transport (timeline, click, count-in, recording
    of the device's inputs and of the MIDI that arrived), adds the extra
    source when one is set (another player mixed with the engine output) and
    writes channels 0 and 1 to the device's first two outputs (a mono device
    gets the left channel; further outputs are cleared). A callback longer
    than the device announced is rendered in pieces.

    Device changes: the device manager stops the callback, then announces the
    new device (audioDeviceAboutToStart); the transport is prepared again at
    the new rate and block size there, keeping its position in seconds. An
    xrun (a late callback or one the device reports) changes nothing in the
    output's timeline: the transport advances exactly by the samples asked for.

    Threads
    - Constructor, attach(), detach(), setExtraSource(), enableOutputTap(),
      readOutputTap() and the statistics: the message thread. The device
      manager announces devices on the thread that opens them (the message
      thread), which is where the transport is prepared.
    - audioDeviceIOCallbackWithContext(): the device's audio thread. It never
      allocates, locks or waits.
    - handleIncomingMidiMessage() and injectMidi(): any thread other than the
      audio thread; the message lands in the next callback (at sampleOffset
      within it, limited to the block). Producers share a spin lock that the
      audio thread never takes; up to midiFifoSize messages wait at a time,
      more are dropped and counted.

    Rebuilds: handOverTo() moves the device to another transport (a rebuilt
    edit's) while it plays. The audio thread switches at a callback boundary,
    starting the new transport where the old one is (mapped by the caller, so
    a tempo change keeps the beat) and crossfading from the old transport's
    output to the new one's over handoverFadeSeconds; no block is silent.
    The launcher goes on: the slots the old transport plays, and the
    launches and stops it has queued, continue in the new one at the switch
    (see TransportControl::takeOverPlaybackFrom). Keys held on the MIDI input
    go on sounding: the new transport's
    monitoring tracks get their note-ons at the switch (velocity as played,
    not recorded), the old one hears only the note-offs that arrive during
    the fade, so a key released then ends in both and none is left hanging.

    The context must be detached (or destroyed) before the transport goes;
    the destructor detaches. */
class EditPlaybackContext : public juce::AudioIODeviceCallback, public juce::MidiInputCallback
{
public:
    EditPlaybackContext (TransportControl&, juce::AudioDeviceManager&);
    ~EditPlaybackContext() override;

    /** Adds the callback to the device manager (the transport is prepared for
        the open device at once); detach() removes it and waits until no
        callback runs. */
    void attach();
    void detach();
    bool isAttached() const noexcept { return attached; }

    /** Another source mixed with the engine output (null: none). It is
        prepared for the device here and on every device start, and the
        previous source is released after the audio thread has left it, so
        the caller may delete it when this returns. Message thread. */
    void setExtraSource (juce::AudioSource*);

    /** Keeps the last capacity samples of the output (left and right) for
        readOutputTap(); 0 turns the tap off. Call while detached. */
    void enableOutputTap (int capacity);
    /** Moves up to maxSamples tapped samples into dest (stereo), returning
        how many; what was not read when the tap is full is dropped. */
    int readOutputTap (juce::AudioBuffer<float>& dest, int maxSamples);

    /** The transport the device plays now. */
    TransportControl& getTransport() const noexcept { return *transport.load(); }

    /** Prepares a transport for the device this context plays (its rate,
        block size and inputs); nothing while no device runs, or when it is
        prepared for them already (built and prepared on a worker). Message
        thread. */
    void prepareTransport (TransportControl&);

    /** Where the new transport starts when the audio thread switches: the old
        transport's sample at the request (fromSample) maps to toSample, and
        samples the old one played since then count `ratio` new samples each. */
    struct Handover
    {
        juce::int64 fromSample = 0, toSample = 0;
        double ratio = 1.0;
    };

    /** Hands the device over to `next` (already prepared, see
        prepareTransport): the audio thread switches at its next callback and
        crossfades. This returns at once (an earlier handover still fading is
        finished first); the old transport plays under the fade and must stay
        alive until isHandingOver() is false or finishHandover() returned.
        With no device running the switch happens at once. Message thread. */
    void handOverTo (TransportControl& next, Handover where);

    /** True while the old transport of a handover may still be used. */
    bool isHandingOver() const noexcept { return handoverPending && ! handoverDone.load (std::memory_order_acquire); }

    /** Waits until the old transport of a handover is no longer used (a
        device that stopped calling back is switched by detaching). Message
        thread. */
    void finishHandover();

    static constexpr double handoverFadeSeconds = 0.03;

    /** Queues a MIDI message for the next callback. False when the queue is full. */
    bool injectMidi (const juce::MidiMessage&, int sampleOffset = 0);

    //==============================================================================
    /** Xruns: the device's own count plus callbacks that took longer than
        their audio lasts. */
    int getXRunCount() const;
    /** Share of the available time spent in the callback (0..1, smoothed). */
    double getCpuUsage() const noexcept { return loadMeasurer.getLoadAsProportion(); }
    juce::int64 getNumCallbacks() const noexcept { return numCallbacks.load(); }
    juce::int64 getNumSamplesProcessed() const noexcept { return numSamples.load(); }
    int getNumMidiMessagesDropped() const noexcept { return midiDropped.load(); }
    double getDeviceSampleRate() const noexcept { return deviceRate.load(); }
    int getDeviceBlockSize() const noexcept { return deviceBlock.load(); }
    int getDeviceInputs() const noexcept { return deviceInputs.load(); }

    //==============================================================================
    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override;
    void audioDeviceAboutToStart (juce::AudioIODevice*) override;
    void audioDeviceStopped() override;
    void audioDeviceError (const juce::String& message) override;
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override;

    /** The last device error (message thread). */
    juce::String getLastError() const;

    static constexpr int midiFifoSize = 1024;
    static constexpr int maxInputChannels = 32;

private:
    struct QueuedMidi
    {
        juce::uint8 bytes[3]{};
        int size = 0;
        int offset = 0;
    };

    void prepareBuffers (int blockSize);

    void switchNow (TransportControl& next, juce::int64 toSample);
    /** What the launcher of `from` plays goes on in `to` (at the switch, on
        the thread that runs the transports or while none does). */
    static void carryLauncher (TransportControl& from, TransportControl& to) noexcept;
    /** True when the device moved to the incoming transport here. */
    bool switchToIncoming() noexcept;
    void fadeFromOutgoing (int numSamples) noexcept;
    /** Follows the keys held on the input through a block's MIDI. */
    void trackHeldKeys (const juce::MidiBuffer&) noexcept;
    /** The held keys' note-ons at the block's start, then the block's MIDI. */
    void addHeldKeys (juce::MidiBuffer& dest, const juce::MidiBuffer& block) const noexcept;
    /** Only the note-offs of a block (the fading transport's input). */
    static void addReleases (juce::MidiBuffer& dest, const juce::MidiBuffer& block) noexcept;

    std::atomic<TransportControl*> transport;
    juce::AudioDeviceManager& deviceManager;

    // Handover: the message thread sets incoming and waits for handoverDone;
    // the audio thread owns outgoing and the fade.
    std::atomic<TransportControl*> incoming{ nullptr };
    std::atomic<bool> handoverDone{ false };
    bool handoverPending = false; ///< message thread: a handover was requested and not yet seen done
    Handover handover;            ///< written before incoming is published
    TransportControl* outgoing = nullptr;
    int fadeDone = 0, fadeLength = 0;
    juce::AudioBuffer<float> fadeBuffer;
    std::atomic<int> deviceInputs{ 0 };
    bool attached = false;

    juce::AudioProcessLoadMeasurer loadMeasurer;
    std::atomic<juce::AudioIODevice*> device{ nullptr };
    std::atomic<juce::int64> numCallbacks{ 0 }, numSamples{ 0 };
    std::atomic<double> deviceRate{ 0.0 };
    std::atomic<int> deviceBlock{ 0 }, midiDropped{ 0 };
    std::atomic<bool> inCallback{ false };

    juce::AudioBuffer<float> output, extraBuffer;
    juce::MidiBuffer midiBlock, midiChunk, monitorChunk, fadeMidi;
    std::array<juce::uint8, 16 * 128>
        heldKeys{}; ///< audio thread: velocity of each held key by channel and note, 0 when up

    std::atomic<juce::AudioSource*> extraSource{ nullptr };

    juce::AbstractFifo midiFifo{ midiFifoSize };
    std::vector<QueuedMidi> midiQueue;
    juce::SpinLock midiProducerLock;

    juce::AbstractFifo* tapFifo = nullptr;
    std::unique_ptr<juce::AbstractFifo> tapFifoStorage;
    std::vector<float> tap; ///< left then right, tapCapacity samples each (plain: shared by two threads)
    int tapCapacity = 0;

    juce::String lastError;
    juce::SpinLock errorLock;

    JUCE_DECLARE_NON_COPYABLE (EditPlaybackContext)
};

} // namespace vexadaw::engine
