#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace vexadaw
{

/** The mini waveform of an audio file: the peak of the first channel's
    absolute sample values in 1024 equal buckets, and the file's length. */
struct AudioPeaks
{
    static constexpr int buckets = 1024;
    std::vector<float> peaks; ///< empty when the file could not be read
    double durationSeconds = 0.0;
};

/** Reads a file's peaks now, in blocks of at most 65536 samples: every
    sample raises bucket min(1023, index * 1024 / length) (64-bit
    arithmetic, so hours of audio place their samples right). Empty peaks for
    a file the format manager cannot open or of 1 sample or less. Any thread
    (each with its own format manager). */
AudioPeaks readAudioPeaks (const juce::File& file, juce::AudioFormatManager& formats);

/** The process-wide table of peaks that the lanes and the live grid draw
    clips from, so that painting reads an audio file at most once a run.

    Files are read on a background thread, never on the message thread:
    peaksFor() answers at once with what is known (nothing yet while the
    read is queued) and the cache broadcasts a change when a read finished,
    so that views render again. A successful read is kept for the life of
    the process. A failed read is remembered with the file's size and time
    and tried again only once either changed (a file that appears later is
    read; a broken file is not reopened on every paint).

    peaksFor() and the change broadcasts: message thread. */
class AudioPeakCache : public juce::ChangeBroadcaster, private juce::DeletedAtShutdown
{
public:
    AudioPeakCache();
    ~AudioPeakCache() override;

    /** The file's peaks, or null while they are being read or when the file
        cannot be read. */
    std::shared_ptr<const AudioPeaks> peaksFor (const juce::File& file);

    /** Waits until no read is queued or running (tests and snapshots).
        False when the time ran out. */
    bool waitUntilIdle (int timeoutMs);

    /** How many times a file was opened for reading (tests). */
    int readCount() const noexcept { return reads.load(); }

    JUCE_DECLARE_SINGLETON (AudioPeakCache, false)

private:
    enum class State
    {
        queued,
        ready,
        failed
    };
    struct Entry
    {
        State state = State::queued;
        std::shared_ptr<const AudioPeaks> peaks;
        juce::int64 size = -1, modified = 0; ///< of the file when a read failed
    };

    void readInBackground (const juce::File& file);

    std::mutex lock;
    std::map<juce::String, Entry> entries; ///< by full path
    juce::ThreadPool pool{ 1 };
    std::atomic<int> reads{ 0 };

    JUCE_DECLARE_NON_COPYABLE (AudioPeakCache)
};

/** The process-wide cache (created on first use, deleted at shutdown). */
AudioPeakCache& audioPeakCache();

} // namespace vexadaw
