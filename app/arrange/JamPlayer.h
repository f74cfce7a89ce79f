#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>
#include <vector>

namespace vexadaw
{

/** Plays the jam band's phrases back to back on the audio device, beside the
    engine: each phrase starts when the previous one reaches its nominal
    length, while the rest of the previous file rings out underneath. A
    punch-in replaces the rest of a phrase from a point with a 768-sample
    crossfade. The output passes a gain and a soft clipper (nothing leaves
    above 1 in magnitude).

    Threads: getNextAudioBlock runs on the device's callback thread; all else
    on the message thread. queueLock guards the queue, the play position, the
    punch and the tail; the audio thread only tries it (a silent block when it
    is held) and the message thread holds it only for short updates (files
    are read before it is taken, and buffers are released after it is left).

    The audio thread allocates nothing and frees nothing: every buffer it can
    reach is also held by the message thread's side (the queue entries and
    the punch keepers), so a reference it drops is never the last one.
    collectFinished() (message thread) releases the buffers of phrases and
    punches that are over, keeping the queue's entries, so a long jam does not
    keep every phrase in memory. */
class JamPlayer : public juce::AudioSource
{
public:
    static constexpr int crossfadeSamples = 768;

    /** deviceManager may be null for an offline player. */
    explicit JamPlayer (juce::AudioDeviceManager* deviceManager);
    ~JamPlayer() override;

    /** Set before the first phrase: never attach to the device; the creator
        pulls blocks itself. */
    bool offline = false;

    /** Appends a phrase; durationSeconds > 0 gives its nominal length (the
        whole file otherwise). False when the file cannot be read or is empty. */
    bool enqueuePhrase (const juce::File& file, double durationSeconds);

    /** Arms a punch-in at a fraction of a phrase's nominal length. Refused for
        a phrase outside the queue or already over, or a point more than a
        tenth of a second behind the playhead; a later punch replaces an
        earlier one. */
    bool queuePunch (int phrase, double fraction, const juce::File& file, double durationSeconds);

    /** Detaches from the device and clears queue, punch and tail. */
    void stop();

    /** The band is ending: drops every phrase queued after the one playing
        and a punch armed for a later phrase. */
    void dropAfterCurrent();

    /** Releases the buffers of phrases and punches that can no longer sound;
        the queue keeps their entries. */
    void collectFinished();

    /** current + position / length of the playing entry; 0 with an empty queue. */
    double phrasePosition() const;

    int queueSize() const;
    /** Phrase buffers still held (tests). */
    int heldPhraseBuffers() const;

    void prepareToPlay (int, double) override {}
    void releaseResources() override {}
    void getNextAudioBlock (const juce::AudioSourceChannelInfo&) override;

    /** The band's level from the message thread (the band gain slider),
        clamped to 0..1.5; the audio thread reads it with every block. */
    void setGain (double value) noexcept { gain.store ((float)juce::jlimit (0.0, 1.5, value)); }

    std::atomic<bool> started{ false };
    std::atomic<float> gain{ 1.0f };
    std::atomic<bool> starved{ false };

    /** The queue lock, for tests that hold it. */
    juce::SpinLock& getQueueLock() noexcept { return queueLock; }

private:
    using Buffer = std::shared_ptr<juce::AudioBuffer<float>>;
    struct QueuedPhrase
    {
        Buffer buffer;
        int length = 0;
    };

    Buffer readFile (const juce::File&, double durationSeconds, int& nominal, double& rate);
    void mixTail (juce::AudioBuffer<float>&, int start, int count) noexcept;
    void copyFrom (juce::AudioBuffer<float>& out, int outStart, const juce::AudioBuffer<float>& src, int srcStart,
                   int count) noexcept;

    juce::AudioDeviceManager* deviceManager;
    juce::AudioFormatManager formatManager;
    juce::AudioSourcePlayer sourcePlayer;
    std::unique_ptr<juce::ResamplingAudioSource> resampler;
    bool attached = false;

    mutable juce::SpinLock queueLock;
    std::vector<QueuedPhrase> queue;
    int current = 0, position = 0;
    Buffer punchBuffer;
    int punchLength = 0, punchPhrase = -1, punchStart = 0, punchPos = -1, fadeLeft = 0;
    Buffer tailBuffer;
    int tailPos = 0;
    double sourceRate = 44100.0, deviceRate = 44100.0;
    /** Every accepted punch buffer, until collectFinished finds it unused. */
    std::vector<Buffer> punchKeepers;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JamPlayer)
};

} // namespace vexadaw
