// The band gain slider and the jam player's audio thread: the slider's value
// reaches the next block, clamped, and writing it while blocks are pulled on
// another thread is no data race (the ThreadSanitizer build runs this too).
#include "arrange/JamPlayer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace vexadaw;

namespace
{
constexpr int rate = 44100;

/** A stereo WAV of a constant level in a temporary folder. */
struct Phrase
{
    explicit Phrase (float level, double seconds = 2.0)
    {
        juce::AudioBuffer<float> data (2, (int)(seconds * rate));
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (data.getWritePointer (c), level, data.getNumSamples());
        file.deleteFile();
        std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 24, {}, 0));
        if (writer != nullptr)
        {
            stream.release(); // the writer owns it now
            writer->writeFromAudioSampleBuffer (data, 0, data.getNumSamples());
        }
    }
    ~Phrase() { file.deleteFile(); }

    juce::File file = juce::File::createTempFile (".wav");
};

float firstSampleAfter (JamPlayer& player)
{
    juce::AudioBuffer<float> block (2, 256);
    player.getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, 256));
    return block.getSample (0, 100);
}
} // namespace

TEST (JamBandGain, TheSliderValueReachesTheNextBlockClampedToTheSlidersRange)
{
    const Phrase phrase (0.5f);
    struct Case
    {
        double slider;
        float expected;
    };
    for (const auto c :
         { Case{ 1.0, 0.5f }, Case{ 0.4, 0.2f }, Case{ 1.5, 0.75f }, Case{ 2.0, 0.75f }, Case{ -1.0, 0.0f } })
    {
        JamPlayer player (nullptr);
        player.offline = true;
        ASSERT_TRUE (player.enqueuePhrase (phrase.file, 0.0));
        player.setGain (c.slider);
        EXPECT_NEAR (firstSampleAfter (player), c.expected, 1.0e-4f) << c.slider;
    }
}

TEST (JamBandGain, MovingTheSliderWhileTheBandPlaysIsNoDataRace)
{
    const Phrase phrase (0.5f, 0.5);
    JamPlayer player (nullptr);
    player.offline = true;
    ASSERT_TRUE (player.enqueuePhrase (phrase.file, 0.0));

    std::atomic<bool> done{ false };
    std::atomic<int> blocks{ 0 }, bad{ 0 };
    std::thread device (
        [&]
        {
            juce::AudioBuffer<float> block (2, 128);
            while (! done.load())
            {
                player.getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, 128));
                for (int i = 0; i < 128; ++i)
                {
                    // A phrase's ring-out beyond its length plays over the
                    // next one, so at the slider's top (1.5) two phrases of
                    // 0.5 reach the player's soft clip, which stays below 1.
                    const float s = block.getSample (0, i);
                    if (! std::isfinite (s) || std::abs (s) >= 1.0f)
                        ++bad;
                }
                ++blocks;
            }
        });

    // The slider is dragged back and forth while phrases keep arriving, as
    // the jam delivers them.
    for (int i = 0; blocks.load() < 400 && i < 2000000; ++i)
    {
        player.setGain ((double)(i % 16) * 0.1);
        if (i % 5000 == 0)
            player.enqueuePhrase (phrase.file, 0.25);
        std::this_thread::yield();
    }
    done = true;
    device.join();
    EXPECT_GE (blocks.load(), 400);
    EXPECT_EQ (bad.load(), 0);
}
