/*
 * Writes WAV files with known constant levels, pulls audio from a source, boils samples down to a
 * few means and steps, and formats results as lines of text. The measuring functions keep no
 * state: they take a vector of samples such as pullChannelZero returns, and punchLine joins a
 * PunchMeasure and a TailMeasure into one line. VoiceFeed is the exception: it carries its place
 * in the feed file and its phase from poll to poll, so one object has to serve a whole run.
 */
#include "Rigs.h"

#include "core/OutsideFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace vexadaw::selftest
{
namespace
{
constexpr double wavRate = 44100.0;

bool writeLevels (const juce::File& file, const std::vector<std::pair<float, double>>& spans)
{
    // A JUCE output stream opens an existing file at its end, so without the delete the new WAV
    // would be written behind the old data.
    file.deleteFile();
    file.getParentDirectory().createDirectory();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    // The format takes over the stream only when it returns a writer; on null the unique_ptr still
    // owns the stream and closes it.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), wavRate, 2, 16, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now

    constexpr int chunk = 4096;
    juce::AudioBuffer<float> buffer (2, chunk);
    for (const auto& [level, seconds] : spans)
    {
        const auto frames = (juce::int64) (seconds * wavRate);
        for (juce::int64 done = 0; done < frames;)
        {
            // For example, 0.5 s gives 22050 frames: five chunks of 4096, then one of 1570.
            const int n = (int)juce::jmin<juce::int64> (chunk, frames - done);
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), level, n);
            if (! writer->writeFromAudioSampleBuffer (buffer, 0, n))
                return false;
            done += n;
        }
    }
    // The WAV header gets its final length when the writer is destroyed, on the way out of this
    // function.
    return true;
}

// Samples missing past the end count as silence: 100 samples of 1.0 read from 50 with a count of
// 100 give 50 / 100 = 0.5.
double sumMean (const std::vector<float>& s, int from, int count)
{
    double sum = 0.0;
    const int end = juce::jmin ((int)s.size(), from + count);
    for (int i = juce::jmax (0, from); i < end; ++i)
        sum += s[(size_t)i];
    return count > 0 ? sum / count : 0.0;
}

juce::String fixed (double v, int decimals)
{
    return juce::String (v, decimals);
}
} // namespace

bool writeLevelWav (const juce::File& file, float level, double seconds)
{
    return writeLevels (file, { { level, seconds } });
}

bool writeTwoLevelWav (const juce::File& file, float firstLevel, double firstSeconds, float secondLevel,
                       double secondSeconds)
{
    return writeLevels (file, { { firstLevel, firstSeconds }, { secondLevel, secondSeconds } });
}

std::vector<float> pullChannelZero (juce::AudioSource& source, int blocks, int blockSize)
{
    std::vector<float> kept;
    kept.reserve ((size_t)(blocks * blockSize));
    juce::AudioBuffer<float> buffer (2, blockSize);
    for (int b = 0; b < blocks; ++b)
    {
        buffer.clear();
        juce::AudioSourceChannelInfo info (&buffer, 0, blockSize);
        source.getNextAudioBlock (info);
        const auto* p = buffer.getReadPointer (0);
        kept.insert (kept.end(), p, p + blockSize);
    }
    return kept;
}

PunchMeasure measurePunch (const std::vector<float>& s)
{
    PunchMeasure m;
    m.pre = sumMean (s, 0, 17640);
    m.post = sumMean (s, 60000, 28000);
    const int count = juce::jmin ((int)s.size(), 88000);
    // Starts at 1 because each step needs the sample before it; going from 0.25 to -0.25 gives a
    // step of 0.5.
    for (int i = 1; i < count; ++i)
    {
        if (m.crossAt < 0 && s[(size_t)i] < 0.0f)
            m.crossAt = i;
        m.maxStep = juce::jmax (m.maxStep, (double)std::abs (s[(size_t)i] - s[(size_t)i - 1]));
    }
    return m;
}

double spanMean (const std::vector<float>& samples, int from, int count)
{
    return sumMean (samples, from, count);
}

TailMeasure measureTail (const std::vector<float>& t)
{
    return { sumMean (t, 4410, 35280), sumMean (t, 46305, 17640), sumMean (t, 68355, 17640) };
}

juce::String punchLine (bool armed, const PunchMeasure& p, bool lateDrop, const TailMeasure& t)
{
    return "[punchplay] armed=" + juce::String ((int)armed) + " pre=" + fixed (p.pre, 3) +
           " post=" + fixed (p.post, 3) + " maxStep=" + fixed (p.maxStep, 5) + " crossAt=" + juce::String (p.crossAt) +
           " lateDrop=" + juce::String ((int)lateDrop) + " tailHead=" + fixed (t.head, 3) +
           " tailMix=" + fixed (t.mix, 3) + " tailAfter=" + fixed (t.after, 3);
}

std::optional<double> linkDriveTempo (const juce::String& value)
{
    if (! value.startsWith ("drive:"))
        return std::nullopt;
    // The text "drive: 128" gives 128.0, while "drive:" with no number after it gives 0.0, not an
    // empty optional.
    return value.fromFirstOccurrenceOf (":", false, false).trim().getDoubleValue();
}

juce::String linkLine (int step, int peers, double bpm, bool playing)
{
    return "[link] t" + juce::String (step) + " peers=" + juce::String (peers) + " bpm=" + fixed (bpm, 1) +
           " playing=" + juce::String ((int)playing);
}

int VoiceFeed::step (const juce::File& feed, const juce::File& take, const Observed& seen)
{
    auto append = [&take] (const void* data, size_t bytes)
    {
        take.getParentDirectory().createDirectory();
        juce::FileOutputStream out (take);
        if (out.openedOk())
        {
            out.write (data, bytes);
            out.flush();
        }
    };

    const auto size = feed.getSize();
    if (position < size)
    {
        if (phase == 1 && seen.promptLength - promptLengthAtPhase > 4)
            realtime = true;
        juce::MemoryBlock data;
        juce::int64 fileSize = 0;
        if (readRegularFileRange (feed, position, chunkBytes, data, fileSize).wasOk() && ! data.isEmpty())
        {
            append (data.getData(), data.getSize());
            // Moves on by the bytes really read, so a 4000-byte feed goes out as 1600, 1600 and
            // 800.
            position += (juce::int64)data.getSize();
            return 0;
        }
        position = size; // unreadable: treat as used up
    }

    // Reached only when the feed is used up. A new pass just rewinds position and returns, so
    // nothing is appended in that poll and the next one feeds from the first byte.
    if (seen.listening)
    {
        if (phase == 0 && seen.finals >= 1)
        {
            phase = 1;
            position = 0;
            promptLengthAtPhase = seen.promptLength;
            return 1;
        }
        if (phase == 1 && seen.folds > 1)
        {
            phase = 2;
            position = 0;
            promptLengthAtPhase = seen.promptLength;
            return 1;
        }
        if (phase == 2 && seen.finals > 2)
            return 2;
    }

    // As many zero bytes as a full chunk of the feed, so the take keeps growing at the same pace
    // while the rig waits.
    const char silence[chunkBytes] = {};
    append (silence, sizeof (silence));
    return 1;
}

} // namespace vexadaw::selftest
