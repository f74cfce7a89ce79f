/*
 * Finds how many frames can really be read from an audio file and caps the header's claim with
 * that count. The reader's format name picks the way: FLAC and Ogg are decoded from start to end
 * with their own libraries, while other formats are measured by how much of the file can be
 * memory-mapped. A helper's -1 means no count: for the two decoded formats that is an error, for
 * the others the claim stands.
 */
#include "audio/AudioFileFrames.h"

#include <FLAC/stream_decoder.h>
#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <memory>

namespace vexadaw
{
namespace
{
juce::int64 mappedFrames (juce::AudioFormatManager& formats, const juce::AudioFormatReader& reader,
                          const juce::File& file)
{
    // Stereo at 24 bits gives 2 * 24 / 8 = 6 bytes. A result of 0 has to leave here, since the
    // file size is divided by it next.
    const auto bytesPerFrame = (juce::int64)reader.numChannels * (juce::int64)reader.bitsPerSample / 8;
    if (bytesPerFrame <= 0)
        return -1;
    // No more than the file could hold, so a claim near 2^64 bytes cannot
    // overflow the byte positions below.
    const auto bound = juce::jmin (reader.lengthInSamples, file.getSize() / bytesPerFrame);
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
    {
        auto* format = formats.getKnownFormat (i);
        if (format->getFormatName() != reader.getFormatName())
            continue;
        std::unique_ptr<juce::MemoryMappedAudioFormatReader> mapped (format->createMemoryMappedReader (file));
        if (mapped == nullptr)
            return -1;
        // The size bound takes header bytes for audio: 1044 bytes of 16-bit stereo allow 261
        // frames, though 44 bytes of header leave only 250. The mapped section counts from where
        // the audio starts, so its end is the tighter limit.
        if (mapped->mapSectionOfFile ({ 0, bound }))
            return juce::jmin (bound, mapped->getMappedSection().getEnd());
        return bound; // not mapped: the size still bounds what the header claims
    }
    return -1;
}

juce::int64 decodedFlacFrames (const juce::File& file)
{
    struct Count
    {
        juce::int64 frames = 0;
    } count;

    std::unique_ptr<FLAC__StreamDecoder, void (*) (FLAC__StreamDecoder*)> decoder (FLAC__stream_decoder_new(),
                                                                                   FLAC__stream_decoder_delete);
    if (decoder == nullptr)
        return -1;
    FLAC__stream_decoder_set_md5_checking (decoder.get(), false);

    auto write = [] (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const[],
                     void* data) -> FLAC__StreamDecoderWriteStatus
    {
        // The block size is per channel, so a stereo block of 4096 adds 4096 frames.
        static_cast<Count*> (data)->frames += frame->header.blocksize;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    // The decoder refuses to start without an error callback. This one ignores damage, and
    // decoding goes on at the next frame it can find.
    auto error = [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};

    FILE* in = std::fopen (file.getFullPathName().toRawUTF8(), "rbe");
    if (in == nullptr)
        return -1;
    // The decoder closes the file from here on, also when it fails to start.
    if (FLAC__stream_decoder_init_FILE (decoder.get(), in, write, nullptr, error, &count) !=
        FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return -1;
    const bool decoded = FLAC__stream_decoder_process_until_end_of_stream (decoder.get());
    FLAC__stream_decoder_finish (decoder.get());
    // A stream that fails partway keeps the frames counted so far; -1 needs both a failure and no
    // frames.
    return decoded || count.frames > 0 ? count.frames : -1;
}

juce::int64 decodedOggFrames (const juce::File& file)
{
    FILE* in = std::fopen (file.getFullPathName().toRawUTF8(), "rbe");
    if (in == nullptr)
        return -1;
    OggVorbis_File vorbis;
    // On success the decoder owns the file and closes it in ov_clear().
    if (ov_open_callbacks (in, &vorbis, nullptr, 0, OV_CALLBACKS_DEFAULT) != 0)
    {
        std::fclose (in);
        return -1;
    }
    juce::int64 frames = 0;
    for (;;)
    {
        float** pcm = nullptr;
        int section = 0;
        const auto got = ov_read_float (&vorbis, &pcm, 4096, &section);
        // A hole is a gap in the data, with readable audio possibly after it, so it must not end
        // the count as other negative results do.
        if (got == OV_HOLE)
            continue;
        if (got <= 0)
            break;
        frames += got;
    }
    ov_clear (&vorbis);
    return frames;
}
} // namespace

juce::int64 checkedAudioFrames (juce::AudioFormatManager& formats, const juce::AudioFormatReader& reader,
                                const juce::File& file, juce::String& problem)
{
    problem.clear();
    const auto claimed = juce::jmax ((juce::int64)0, reader.lengthInSamples);
    const auto format = reader.getFormatName();

    if (format.containsIgnoreCase ("flac"))
    {
        const auto decoded = decodedFlacFrames (file);
        if (decoded < 0)
        {
            problem = "its audio cannot be decoded";
            return -1;
        }
        return juce::jmin (claimed, decoded);
    }
    if (format.containsIgnoreCase ("ogg"))
    {
        const auto decoded = decodedOggFrames (file);
        if (decoded < 0)
        {
            problem = "its audio cannot be decoded";
            return -1;
        }
        return juce::jmin (claimed, decoded);
    }
    if (const auto inside = mappedFrames (formats, reader, file); inside >= 0)
        return juce::jmin (claimed, inside);
    return claimed;
}

} // namespace vexadaw
