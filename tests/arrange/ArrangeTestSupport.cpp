/*
 * Makes test inputs: WAV files rendered block by block from a per-sample function, and song notes
 * filled from plain values.
 */
#include "ArrangeTestSupport.h"

namespace vexadaw::test
{

juce::File writeWav (const juce::File& file, int channels, juce::int64 length, double sampleRate,
                     const std::function<float (int, juce::int64)>& samples)
{
    // FileOutputStream appends to an existing file, so the old content has to go first.
    file.deleteFile();
    file.getParentDirectory().createDirectory();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream (new juce::FileOutputStream (file));
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned)channels, 16, {}, 0));
    if (writer == nullptr)
        return {};
    // The writer owns the stream once it exists, so holding on here would delete it twice.
    stream.release();
    juce::AudioBuffer<float> block (channels, 8192);
    for (juce::int64 start = 0; start < length; start += 8192)
    {
        // The last block may be short: length 10000 gives 8192, then 1808.
        const auto n = (int)juce::jmin ((juce::int64)8192, length - start);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                block.setSample (c, i, samples (c, start + i));
        writer->writeFromAudioSampleBuffer (block, 0, n);
    }
    return file;
}

SongNote note (double start, int pitch, double len, double vel)
{
    SongNote n;
    n.start = start;
    n.pitch = pitch;
    n.len = len;
    n.vel = vel;
    return n;
}

} // namespace vexadaw::test
