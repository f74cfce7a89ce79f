#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <array>
#include <atomic>

namespace vexadaw::engine
{

/** Peak levels of an audio stream for meters.

    The audio thread writes (processBuffer); clients on the message thread
    read. A Client holds, per channel (up to 8), the highest peak since it was
    last read and the edit time of that block; getAndClearAudioLevel reads and
    resets one channel in one atomic step.

    addClient/removeClient run on the message thread. removeClient returns only
    once the audio thread no longer touches the client, so the client may be
    destroyed right after. Reference-counted, so a meter may keep the measurer
    after its plug-in is gone. At most maxClients clients; extra ones are not
    added (addClient returns false). */
class LevelMeasurer : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<LevelMeasurer>;

    static constexpr int maxChannels = 8;
    static constexpr int maxClients = 32;

    struct DbTimePair
    {
        double time = 0.0;  ///< edit time (seconds) of the block that held the peak
        float dB = -100.0f; ///< peak level, -100 for silence
    };

    class Client
    {
    public:
        Client();

        /** Reads and resets one channel; -100 dB when nothing arrived since the
            last read or the channel does not exist. Any thread. */
        DbTimePair getAndClearAudioLevel (int channel) noexcept;

        /** Resets every channel. */
        void reset() noexcept;

    private:
        friend class LevelMeasurer;
        void update (int channel, float peakGain, double time) noexcept;

        std::array<std::atomic<float>, maxChannels> peaks;
        std::array<std::atomic<double>, maxChannels> times;
    };

    LevelMeasurer();
    ~LevelMeasurer() override;

    bool addClient (Client&);
    void removeClient (Client&);

    /** Audio thread: measures [startSample, startSample + numSamples). */
    void processBuffer (const juce::AudioBuffer<float>&, int startSample, int numSamples, double editTime) noexcept;

private:
    std::array<std::atomic<Client*>, maxClients> clients;
    std::atomic<bool> processing{ false };
    std::atomic<juce::uint32> passCount{ 0 };
};

} // namespace vexadaw::engine
