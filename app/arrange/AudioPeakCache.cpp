/*
 * Reduces audio files to peak outlines and remembers them by full path. For a path that is new, or
 * that failed and has since changed, peaksFor marks the entry queued and hands the read to a pool
 * with one thread. The job reads the file without holding the lock, stores the outcome under it
 * and broadcasts a change, after which the next peaksFor call finds the result. The mutex guards
 * the table, which both threads use.
 */
#include "arrange/AudioPeakCache.h"

#include "audio/AudioFileFrames.h"
#include "core/FileTimes.h"
#include "core/SafePaths.h"

namespace vexadaw
{

AudioPeaks readAudioPeaks (const juce::File& file, juce::AudioFormatManager& formats)
{
    AudioPeaks result;
    if (! isRegularFile (file)) // a FIFO would block the reader's open
        return result;
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr || reader->lengthInSamples <= 1 || reader->sampleRate <= 0.0 || reader->numChannels < 1)
        return result;

    // The header's length may claim far more than the file holds.
    juce::String problem;
    const juce::int64 length = checkedAudioFrames (formats, *reader, file, problem);
    if (length <= 1)
        return result;
    std::vector<float> peaks ((size_t)AudioPeaks::buckets, 0.0f);
    constexpr int blockSize = 65536;
    juce::AudioBuffer<float> block (1, blockSize);
    for (juce::int64 start = 0; start < length; start += blockSize)
    {
        const auto count = (int)juce::jmin ((juce::int64)blockSize, length - start);
        // One failed block discards the whole result, so the cache records a failure and not an
        // outline that stops halfway.
        if (! reader->read (&block, 0, count, start, true, false))
            return {};
        const auto* samples = block.getReadPointer (0);
        for (int i = 0; i < count; ++i)
        {
            const auto index = start + i;
            // With 2048 samples, index 3 falls into bucket 3 * 1024 / 2048 = 1. A file of 512
            // samples fills every second bucket and leaves the others at 0.
            const auto bucket =
                (size_t)juce::jmin ((juce::int64) (AudioPeaks::buckets - 1), index * AudioPeaks::buckets / length);
            const auto value = std::abs (samples[i]);
            if (value > peaks[bucket])
                peaks[bucket] = value;
        }
    }
    result.peaks = std::move (peaks);
    result.durationSeconds = (double)length / reader->sampleRate;
    return result;
}

JUCE_IMPLEMENT_SINGLETON (AudioPeakCache)

AudioPeakCache::AudioPeakCache() = default;

AudioPeakCache::~AudioPeakCache()
{
    // The jobs capture this, so the pool is emptied before the members they use are destroyed,
    // waiting up to 10 seconds for a running read.
    pool.removeAllJobs (true, 10000);
    clearSingletonInstance();
}

AudioPeakCache& audioPeakCache()
{
    return *AudioPeakCache::getInstance();
}

std::shared_ptr<const AudioPeaks> AudioPeakCache::peaksFor (const juce::File& file)
{
    const auto key = file.getFullPathName();
    {
        std::lock_guard<std::mutex> guard (lock);
        auto found = entries.find (key);
        if (found != entries.end())
        {
            auto& entry = found->second;
            if (entry.state == State::ready)
                return entry.peaks;
            if (entry.state == State::queued)
                return nullptr;
            // A failed file is tried again only once it changed on disk.
            const auto size = file.existsAsFile() ? file.getSize() : -1;
            if (size == entry.size && fileModifiedMs (file) == entry.modified)
                return nullptr;
            // Set under the lock and before the job is added, so a repaint that asks again
            // meanwhile adds no second read.
            entry.state = State::queued;
        }
        else
            entries[key] = Entry{};
    }
    readInBackground (file);
    return nullptr;
}

void AudioPeakCache::readInBackground (const juce::File& file)
{
    pool.addJob (
        [this, file]
        {
            // Size and time first: a file rewritten during the read is then
            // seen as changed and read again.
            const auto size = file.existsAsFile() ? file.getSize() : -1;
            const auto modified = fileModifiedMs (file);
            auto peaks = std::make_shared<AudioPeaks>();
            // A missing file (size -1) or an empty one is not opened; its peaks stay empty and it
            // is stored as failed below.
            if (size > 0)
            {
                juce::AudioFormatManager formats;
                formats.registerBasicFormats();
                ++reads;
                *peaks = readAudioPeaks (file, formats);
            }
            {
                std::lock_guard<std::mutex> guard (lock);
                auto& entry = entries[file.getFullPathName()];
                if (peaks->peaks.empty() || peaks->durationSeconds <= 0.0)
                {
                    entry.state = State::failed;
                    entry.size = size;
                    entry.modified = modified;
                    entry.peaks = nullptr;
                }
                else
                {
                    entry.state = State::ready;
                    entry.peaks = std::move (peaks);
                }
            }
            // The entry is already stored and the lock released here. ChangeBroadcaster delivers
            // the message later on the message thread.
            sendChangeMessage();
        });
}

bool AudioPeakCache::waitUntilIdle (int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    while (pool.getNumJobs() > 0)
    {
        // The signed difference stays right when the millisecond counter wraps around to 0.
        if ((juce::int32) (juce::Time::getMillisecondCounter() - end) > 0)
            return false;
        juce::Thread::sleep (2);
    }
    return true;
}

} // namespace vexadaw
