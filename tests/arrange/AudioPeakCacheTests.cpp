// Peaks of audio files: the bucket rule, long files, and the background
// cache that remembers failures until the file changes.
#include "ArrangeTestSupport.h"

#include "arrange/AudioPeakCache.h"

#include <gtest/gtest.h>

using namespace vexadaw;
using vexadaw::test::writeWav;

namespace
{
struct Folder
{
    juce::File dir = juce::File::createTempFile ("peaks");
    Folder() { dir.createDirectory(); }
    ~Folder() { dir.deleteRecursively(); }
};

AudioPeaks read (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    return readAudioPeaks (file, formats);
}

/** Pumps the message loop until the cache has an answer or time runs out. */
std::shared_ptr<const AudioPeaks> waitForPeaks (AudioPeakCache& cache, const juce::File& file)
{
    for (int i = 0; i < 3; ++i)
    {
        if (auto p = cache.peaksFor (file))
            return p;
        cache.waitUntilIdle (5000);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return nullptr;
}
} // namespace

TEST (AudioPeaks, BucketsFollowTheSampleIndex)
{
    Folder f;
    // Every sample of 2048 is 0.5: each bucket takes two samples and all are filled.
    auto full =
        read (writeWav (f.dir.getChildFile ("a.wav"), 1, 2048, 44100.0, [] (int, juce::int64) { return 0.5f; }));
    ASSERT_EQ (full.peaks.size(), 1024u);
    EXPECT_NEAR (full.durationSeconds, 2048.0 / 44100.0, 1e-9);
    for (auto p : full.peaks)
        ASSERT_NEAR (p, 0.5f, 1e-3);

    // 1000 samples cannot reach all 1024 buckets: some stay at 0.
    auto sparse =
        read (writeWav (f.dir.getChildFile ("b.wav"), 1, 1000, 44100.0, [] (int, juce::int64) { return -0.5f; }));
    ASSERT_EQ (sparse.peaks.size(), 1024u);
    const auto zeros = std::count (sparse.peaks.begin(), sparse.peaks.end(), 0.0f);
    EXPECT_EQ (zeros, 24) << "1024 buckets, 1000 samples";
    EXPECT_NEAR (sparse.peaks.front(), 0.5f, 1e-3) << "absolute values";

    // The first channel only.
    auto stereo = read (writeWav (f.dir.getChildFile ("c.wav"), 2, 4096, 44100.0,
                                  [] (int c, juce::int64) { return c == 0 ? 0.25f : 0.9f; }));
    EXPECT_NEAR (*std::max_element (stereo.peaks.begin(), stereo.peaks.end()), 0.25f, 1e-3);

    // One sample or none, or no audio at all, gives nothing.
    EXPECT_TRUE (read (writeWav (f.dir.getChildFile ("d.wav"), 1, 1, 44100.0, [] (int, juce::int64) { return 1.0f; }))
                     .peaks.empty());
    f.dir.getChildFile ("e.wav").replaceWithText ("not audio");
    EXPECT_TRUE (read (f.dir.getChildFile ("e.wav")).peaks.empty());
}

TEST (AudioPeaks, AFlacHeaderThatClaimsDaysGivesTheSecondTheFileHolds)
{
    Folder f;
    const auto file = f.dir.getChildFile ("claims.flac");
    {
        juce::FlacAudioFormat flac;
        auto stream = file.createOutputStream();
        ASSERT_NE (stream, nullptr);
        std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (stream.get(), 44100.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        juce::AudioBuffer<float> tone (1, 44100);
        for (int i = 0; i < 44100; ++i)
            tone.setSample (0, i, i >= 22050 ? 0.5f : 0.0f);
        writer->writeFromAudioSampleBuffer (tone, 0, 44100);
    }
    // The stream info's 36-bit sample count: all ones, about 18 days.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    auto* b = static_cast<juce::uint8*> (bytes.getData());
    b[21] |= 0x0f;
    for (int i = 22; i < 26; ++i)
        b[i] = 0xff;
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

    const auto started = juce::Time::getMillisecondCounter();
    auto peaks = read (file);
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 10000u) << "read as far as the header claims";
    EXPECT_NEAR (peaks.durationSeconds, 1.0, 1e-9);
    ASSERT_EQ (peaks.peaks.size(), 1024u);
    EXPECT_NEAR (peaks.peaks[256], 0.0f, 1e-3);
    EXPECT_NEAR (peaks.peaks[768], 0.5f, 1e-3) << "the buckets spread over the real second";
}

TEST (AudioPeaks, SixtySecondsPlaceTheirPeaksWhereTheyAre)
{
    // 60 s at 44.1 kHz is 2.6 million samples: index x 1024 leaves 32 bits.
    Folder f;
    const juce::int64 length = 44100 * 60;
    const juce::int64 spike = length * 3 / 4 + 100;
    auto peaks = read (writeWav (f.dir.getChildFile ("long.wav"), 1, length, 44100.0,
                                 [spike] (int, juce::int64 i) { return i == spike ? 0.8f : 0.0f; }));
    ASSERT_EQ (peaks.peaks.size(), 1024u);
    EXPECT_NEAR (peaks.durationSeconds, 60.0, 1e-9);
    const auto loudest = std::max_element (peaks.peaks.begin(), peaks.peaks.end()) - peaks.peaks.begin();
    EXPECT_EQ (loudest, 768);
    EXPECT_NEAR (peaks.peaks[768], 0.8f, 1e-3);
}

TEST (AudioPeakCache, ReadsOffTheMessageThreadAndRemembersFailuresUntilTheFileChanges)
{
    Folder f;
    AudioPeakCache cache;
    int broadcasts = 0;
    struct Counter : juce::ChangeListener
    {
        int& n;
        explicit Counter (int& c)
            : n (c)
        {
        }
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++n; }
    } counter (broadcasts);
    cache.addChangeListener (&counter);

    // Missing: nothing now, nothing after the read, and not opened again while it stays missing.
    const auto file = f.dir.getChildFile ("late.wav");
    EXPECT_EQ (cache.peaksFor (file), nullptr);
    EXPECT_EQ (waitForPeaks (cache, file), nullptr);
    const auto readsWhileMissing = cache.readCount();
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ (cache.peaksFor (file), nullptr);
    cache.waitUntilIdle (5000);
    EXPECT_EQ (cache.readCount(), readsWhileMissing);

    // A broken file is opened once, not on every paint.
    const auto broken = f.dir.getChildFile ("broken.wav");
    broken.replaceWithText ("RIFF not really");
    EXPECT_EQ (waitForPeaks (cache, broken), nullptr);
    const auto readsAfterBroken = cache.readCount();
    for (int i = 0; i < 20; ++i)
        cache.peaksFor (broken);
    cache.waitUntilIdle (5000);
    EXPECT_EQ (cache.readCount(), readsAfterBroken);

    // The file appears: the next request reads it, and a change is broadcast.
    writeWav (file, 1, 2048, 44100.0, [] (int, juce::int64) { return 0.5f; });
    auto peaks = waitForPeaks (cache, file);
    ASSERT_NE (peaks, nullptr);
    EXPECT_EQ (peaks->peaks.size(), 1024u);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_GT (broadcasts, 0);

    // Read once per run: a rewrite keeps the first peaks and opens nothing.
    const auto reads = cache.readCount();
    writeWav (file, 1, 4096, 44100.0, [] (int, juce::int64) { return 0.1f; });
    EXPECT_EQ (cache.peaksFor (file), peaks);
    EXPECT_EQ (cache.readCount(), reads);
    cache.removeChangeListener (&counter);
}
