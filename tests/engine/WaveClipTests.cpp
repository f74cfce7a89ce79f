/*
 * Checks audio clips from the stored model to the sound. Tests write small files with computable
 * samples into a temporary folder, place them on tracks, and compare the output with values worked
 * out from the same formula, exactly where no processing should touch the samples and by pitch,
 * level or onset where resampling or stretching does. Most go through render(), an offline pass
 * from time 0; the last ones drive a ClipAudioSource or an EditPlayer directly to watch background
 * loading, streaming and plan swaps. The load limit that chooses between holding a file and
 * streaming it is shared state, so the fixture restores it after each test.
 */
#include "EngineTestSupport.h"

#define VEXADAW_AUDIO_PATH_PROBE_COUNTERS_ONLY
#include "../support/AudioPathProbe.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <functional>

using namespace vexadaw::engine;
using namespace vexadaw::engine::test;

namespace
{
using SampleFn = std::function<float (int channel, int index)>;

/** Writes a 32-bit float WAV (so every sample reads back exactly). */
juce::File writeWav (const juce::File& file, double rate, int channels, int numSamples, const SampleFn& fn)
{
    // A JUCE file output stream opens an existing file at its end, so an old file has to go first
    // or the new one would be appended to it.
    file.deleteFile();
    juce::AudioBuffer<float> b (channels, numSamples);

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (ch, i, fn (ch, i));

    std::unique_ptr<juce::OutputStream> out (file.createOutputStream().release());
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (out.get(), rate, (unsigned int)channels, 32, {}, 0));
    EXPECT_NE (writer, nullptr);
    // A successful createWriterFor hands the stream to the writer, so the pointer is given up here
    // to avoid deleting it twice. The writer completes the file when it is destroyed on return,
    // before the caller reads it.
    out.release();
    writer->writeFromAudioSampleBuffer (b, 0, numSamples);
    return file;
}

/** A deterministic pseudo-random value in -0.5..0.5 for each (channel, index). */
float noiseAt (int channel, int index)
{
    // Unsigned arithmetic wraps, so large indices are well defined. The low 16 bits become a
    // multiple of 1/65536 from -0.5 up to, but not including, 0.5: a masked value of 0 gives -0.5
    // and 32768 gives 0. Such values are exact in a float, which lets the tests compare samples
    // with == and !=.
    auto h = (juce::uint32) (index * 2654435761u) ^ (juce::uint32) (channel * 40503u + 17u);
    h ^= h >> 13;
    h *= 1540483477u;
    h ^= h >> 15;
    return (float)(h & 0xffff) / 65536.0f - 0.5f;
}

double peakFrequency (const juce::AudioBuffer<float>& b, int start, double rate)
{
    constexpr int order = 15, size = 1 << order;
    juce::dsp::FFT fft (order);
    // The in-place transform needs twice as many floats as the FFT has points.
    std::vector<float> data (size * 2, 0.0f);

    // The Hann window fades both ends of the stretch, so a tone that does not fit a whole number
    // of cycles leaks less into distant bins.
    for (int i = 0; i < size && start + i < b.getNumSamples(); ++i)
        data[(size_t)i] = b.getSample (0, start + i) *
                          (0.5f - 0.5f * std::cos (2.0f * juce::MathConstants<float>::pi * (float)i / (float)size));

    fft.performFrequencyOnlyForwardTransform (data.data());
    // Starting at bin 1 leaves out the constant part, and stopping before size / 2 keeps both
    // neighbours of the peak inside the spectrum.
    int best = 1;

    for (int i = 1; i < size / 2; ++i)
        if (data[(size_t)i] > data[(size_t)best])
            best = i;

    // Parabolic interpolation between the bins around the peak.
    const double a = data[(size_t)best - 1], m = data[(size_t)best], c = data[(size_t)best + 1];
    // The offset of the parabola's top in bins. With a = 0.5, m = 1 and c = 0.7 it is 0.5 * -0.2 /
    // -0.8 = 0.125, towards the louder neighbour. A silent buffer gives 0 / 0, and the resulting
    // NaN fails EXPECT_NEAR.
    const double shift = 0.5 * (a - c) / (a - 2.0 * m + c);
    return (best + shift) * rate / size;
}

// Index of the last sample of channel 0 whose size exceeds the threshold, or -1 when there is
// none; it marks where a sound ends.
int lastAbove (const juce::AudioBuffer<float>& b, float threshold)
{
    for (int i = b.getNumSamples(); --i >= 0;)
        if (std::abs (b.getSample (0, i)) > threshold)
            return i;

    return -1;
}

// Owns the engine, the edit and a folder for the test files. Several tests replace `edit` between
// cases to start without old clips, after which tracks and clips taken from the earlier edit must
// no longer be used.
struct WaveClipFixture : ::testing::Test
{
    std::unique_ptr<Engine> engine = makeEngine();
    std::unique_ptr<Edit> edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forRendering);
    // Used for its unique path alone: the constructor makes a folder there, and the destructor
    // removes it with its contents.
    juce::TemporaryFile dirFile;
    juce::File dir;

    WaveClipFixture()
    {
        dir = dirFile.getFile();
        dir.createDirectory();
    }

    ~WaveClipFixture() override
    {
        // The limit is static and outlives the fixture. Without this reset, a test that lowered it
        // to 1024 bytes would make later tests stream their files.
        ClipAudioSource::setFullLoadLimitBytes ((juce::int64)256 * 1024 * 1024);
        dir.deleteRecursively();
    }

    // Adds tracks until index i exists, so a test can name a track without creating it first.
    AudioTrack& track (int i = 0)
    {
        edit->ensureNumberOfAudioTracks (i + 1);
        return *edit->getAudioTracks()[i];
    }

    // Renders all tracks from time 0 to `seconds`. Output sample i therefore lies at edit time i /
    // rate, which the expected positions in the tests rely on.
    juce::AudioBuffer<float> render (double seconds, double rate = 44100.0, int blockSize = 512)
    {
        Renderer::Parameters p (*edit);
        p.time = { 0.0, seconds };
        p.tracksToDo = Renderer::allTracks (*edit);
        p.blockSizeSamples = blockSize;
        p.sampleRate = rate;
        juce::AudioBuffer<float> out;
        EXPECT_TRUE (Renderer::renderToBuffer (p, out));
        return out;
    }
};
} // namespace

TEST_F (WaveClipFixture, ModelKeepsItsStateInTheTreeAndRefusesBadValues)
{
    // The file is never written: placing a clip and storing its settings do not need it to exist.
    auto file = dir.getChildFile ("a.wav");
    auto* clip = track().insertWaveClip ("a", file, 1.0, 3.0, 0.5);
    ASSERT_NE (clip, nullptr);
    EXPECT_EQ (track().insertWaveClip ("bad", file, 1.0, 3.0, -0.1), nullptr);

    clip->setGainDb (-6.0f);
    EXPECT_TRUE (clip->setFadeIn (0.25));
    // A refused value must leave the setting as it was, so the reloaded clip is expected to have a
    // fade-out of 0, and the NaN loop start below must not disturb the range of 4 beats.
    EXPECT_FALSE (clip->setFadeOut (-1.0));
    clip->setFadeInType (WaveAudioClip::sCurve);
    EXPECT_TRUE (clip->setLoopRangeBeats (0.0, 4.0));
    EXPECT_FALSE (clip->setLoopRangeBeats (std::nan (""), 4.0));
    clip->setAutoTempo (true);
    EXPECT_TRUE (clip->setLoopInfoBeats (8.0));
    clip->setTimeStretchMode (WaveAudioClip::soundtouchBetter);
    clip->setUsesProxy (false);

    // Loading from a separate copy of the tree shows that the settings are held in the state and
    // not just in the clip object.
    auto copy = Edit::createEditFromState (*engine, edit->getState().createCopy(), Edit::EditRole::forRendering);
    auto* loaded = dynamic_cast<WaveAudioClip*> (copy->getAudioTracks()[0]->getClips()[0].get());
    ASSERT_NE (loaded, nullptr);
    EXPECT_EQ (loaded->getSourceFile(), file);
    EXPECT_EQ (loaded->getOffset(), 0.5);
    EXPECT_EQ (loaded->getEditTimeRange().getEnd(), 3.0);
    EXPECT_EQ (loaded->getGainDb(), -6.0f);
    EXPECT_EQ (loaded->getFadeIn(), 0.25);
    EXPECT_EQ (loaded->getFadeOut(), 0.0);
    EXPECT_EQ (loaded->getFadeInType(), WaveAudioClip::sCurve);
    EXPECT_EQ (loaded->getFadeOutType(), WaveAudioClip::linear);
    EXPECT_EQ (loaded->getLoopLengthBeats(), 4.0);
    EXPECT_TRUE (loaded->getAutoTempo());
    EXPECT_FALSE (loaded->getAutoPitch());
    EXPECT_EQ (loaded->getLoopInfoBeats(), 8.0);
    EXPECT_EQ (loaded->getTimeStretchMode(), WaveAudioClip::soundtouchBetter);
    EXPECT_FALSE (loaded->getUsesProxy());
    EXPECT_EQ (loaded->getItemID(), clip->getItemID());

    // Values the setters refuse, loaded from a tree, read as the defaults.
    loaded->state.setProperty ("fadeInType", 9, nullptr);
    loaded->state.setProperty ("offset", -3.0, nullptr);
    // The tree was changed behind the setters, so it is the getters that have to turn a bad stored
    // value into the default.
    EXPECT_EQ (loaded->getFadeInType(), WaveAudioClip::linear);
    EXPECT_EQ (loaded->getOffset(), 0.0);
}

TEST_F (WaveClipFixture, FileInformationForEachFormatAndClearErrors)
{
    auto wav = writeWav (dir.getChildFile ("s.wav"), 48000.0, 1, 4800, noiseAt);
    auto info = AudioFileInfo::read (wav);
    EXPECT_TRUE (info.isValid);
    EXPECT_EQ (info.lengthInSamples, 4800);
    EXPECT_EQ (info.sampleRate, 48000.0);
    EXPECT_EQ (info.numChannels, 1);
    EXPECT_DOUBLE_EQ (info.getLengthInSeconds(), 0.1);

    for (auto* name : { "f.flac", "a.aiff", "o.ogg" })
    {
        SCOPED_TRACE (name);
        auto f = dir.getChildFile (name);
        auto* format = getAudioFormats().findFormatForFileExtension (f.getFileExtension());
        ASSERT_NE (format, nullptr);
        juce::AudioBuffer<float> b (2, 22050);

        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (0, i, 0.5f * noiseAt (0, i)), b.setSample (1, i, 0.5f * noiseAt (1, i));

        {
            // The inner scope destroys the writer, which completes the file, before AudioFileInfo
            // reads it.
            std::unique_ptr<juce::OutputStream> out (f.createOutputStream().release());
            // JUCE's Ogg Vorbis format accepts 32 bits alone, while FLAC and AIFF take 16.
            std::unique_ptr<juce::AudioFormatWriter> writer (
                format->createWriterFor (out.get(), 44100.0, 2, f.hasFileExtension ("ogg") ? 32 : 16, {}, 0));
            ASSERT_NE (writer, nullptr);
            out.release();
            writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
        }

        info = AudioFileInfo::read (f);
        EXPECT_TRUE (info.isValid) << info.error;
        EXPECT_EQ (info.numChannels, 2);
        EXPECT_EQ (info.sampleRate, 44100.0);
        // The length may differ by up to 2048 samples, since a compressed format need not report
        // exactly what was written.
        EXPECT_NEAR ((double)info.lengthInSamples, 22050.0, 2048.0);
    }

    auto text = dir.getChildFile ("text.wav");
    text.replaceWithText ("this is not audio");
    info = AudioFileInfo::read (text);
    EXPECT_FALSE (info.isValid);
    // The message has to name the file, so that a user with many clips can tell which one failed.
    EXPECT_TRUE (info.error.contains (text.getFullPathName()));
    EXPECT_FALSE (AudioFileInfo::read (dir.getChildFile ("missing.wav")).isValid);
}

TEST_F (WaveClipFixture, ClipPlacesTheFileSamplesExactlyAtItsPositionAndOffset)
{
    const double rate = 44100.0;
    auto stereo = writeWav (dir.getChildFile ("n.wav"), rate, 2, 88200, noiseAt);
    auto mono = writeWav (dir.getChildFile ("m.wav"), rate, 1, 88200, noiseAt);

    struct Case
    {
        juce::File file;
        int blockSize;
        bool mono;
    };

    for (auto& c : { Case{ stereo, 512, false }, Case{ stereo, 67, false }, Case{ mono, 1000, true } })
    {
        SCOPED_TRACE (c.blockSize);
        // A new edit for each case, otherwise the clips of the earlier cases would be mixed in.
        edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forRendering);
        // Start 0.5 s + 3 samples, offset 0.25 s into the file, 1 s long.
        const double start = 0.5 + 3.0 / rate;
        ASSERT_NE (track().insertWaveClip ("n", c.file, start, start + 1.0, 0.25), nullptr);
        auto out = render (2.0, rate, c.blockSize);

        // The same times in samples: 0.5 * 44100 + 3 = 22053, 0.25 * 44100 = 11025, and one second
        // is 44100.
        const int first = 22053, offset = 11025, length = 44100;
        int wrong = 0;

        for (int i = 0; i < out.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
            {
                const bool inside = i >= first && i < first + length;
                // Output sample 22053 must be file sample 11025, the next one 11026, and so on.
                // Both outputs of a mono file carry its one channel.
                const float expected = inside ? noiseAt (c.mono ? 0 : ch, offset + i - first) : 0.0f;
                // Exact comparison works because the clip has no gain, fade or rate change.
                // Mismatches are counted so that a failure gives one line, not thousands.
                wrong += out.getSample (ch, i) != expected ? 1 : 0;
            }

        EXPECT_EQ (wrong, 0);
    }
}

TEST_F (WaveClipFixture, OffsetsPastTheFilesEndPlaySilenceLoadedOrStreamed)
{
    const double rate = 44100.0;
    auto file = writeWav (dir.getChildFile ("e.wav"), rate, 2, 88200, noiseAt);

    // The file holds 88200 * 2 * 4 = 705600 bytes of samples, well below the first limit and far
    // above the second.
    for (juce::int64 limit : { (juce::int64)256 * 1024 * 1024, (juce::int64)1024 }) // loaded whole, then streamed
    {
        SCOPED_TRACE (limit);
        ClipAudioSource::setFullLoadLimitBytes (limit);

        // The last half second of the file, then half a second past its end;
        // and clips that start far past the end (once a crash in the reader).
        for (double offset : { 1.5, 2.5, 1.0e6, 1.0e9 })
        {
            SCOPED_TRACE (offset);
            edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forRendering);
            ASSERT_NE (track().insertWaveClip ("e", file, 0.0, 1.0, offset), nullptr);
            auto out = render (1.0, rate, 512);
            int wrong = 0;

            for (int i = 0; i < out.getNumSamples(); ++i)
                for (int ch = 0; ch < 2; ++ch)
                {
                    // Needs 64 bits: an offset of 1.0e6 s is already 4.41e10 samples, beyond the
                    // range of an int. At 1.5 s the first 22050 output samples come from the file
                    // and the rest are silent.
                    const auto source = (juce::int64)std::llround (offset * rate) + i;
                    const float expected = source < 88200 ? noiseAt (ch, (int)source) : 0.0f;
                    wrong += out.getSample (ch, i) != expected ? 1 : 0;
                }

            EXPECT_EQ (wrong, 0);
        }
    }
}

TEST_F (WaveClipFixture, GainAndLoopRangeRepeatTheFileBeats)
{
    const double rate = 44100.0;
    // 120 bpm file: a beat is 22050 samples.
    auto file = writeWav (dir.getChildFile ("l.wav"), rate, 1, 88200, noiseAt);
    auto* clip = track().insertWaveClip ("l", file, 0.0, 3.0, 0.0);
    clip->setLoopInfoBeats (4.0);
    // A start and a length in file beats: from beat 1 for two beats, file samples 22050 to 66149.
    // The clip of 3 s plays this second three times.
    clip->setLoopRangeBeats (1.0, 2.0);
    clip->setGainDb (-6.0f);

    auto out = render (3.0, rate);
    const float g = juce::Decibels::decibelsToGain (-6.0f);
    int wrong = 0;

    // The remainder restarts the expected position at each pass: output sample 44100 is file
    // sample 22050 again. The small tolerance is for rounding in the gain.
    for (int i = 0; i < 3 * 44100; ++i)
        if (std::abs (out.getSample (0, i) - g * noiseAt (0, 22050 + i % 44100)) > 1.0e-6f)
            ++wrong;

    EXPECT_EQ (wrong, 0);
}

TEST_F (WaveClipFixture, FadeShapesAndCrossfadesSumAsDocumented)
{
    const double rate = 44100.0;
    // A feeds the left channel only, B the right, so each fade can be read alone.
    auto a = writeWav (dir.getChildFile ("a.wav"), rate, 2, 88200, [] (int ch, int) { return ch == 0 ? 0.5f : 0.0f; });
    auto b = writeWav (dir.getChildFile ("b.wav"), rate, 2, 88200, [] (int ch, int) { return ch == 1 ? 0.5f : 0.0f; });

    struct Case
    {
        WaveAudioClip::FadeType type;
        double atQuarter, atHalf, atThreeQuarters; // fade-in gain a quarter, half and three quarters through
        bool powersSum;                            // with its mirror: powers (else gains) sum to 1
    };

    // With x running from 0 to 1, convex is sin(x * pi/2), concave is 1 - cos(x * pi/2) and the S
    // curve is (1 - cos(x * pi)) / 2. At a quarter, convex gives sin(22.5 degrees) = 0.382683. Its
    // mirror is the cosine, so their squares add up to 1.
    const Case cases[] = { { WaveAudioClip::linear, 0.25, 0.5, 0.75, false },
                           { WaveAudioClip::convex, 0.382683, 0.707107, 0.923880, true },
                           { WaveAudioClip::concave, 0.076120, 0.292893, 0.617317, false },
                           { WaveAudioClip::sCurve, 0.146447, 0.5, 0.853553, false } };

    for (auto& c : cases)
    {
        SCOPED_TRACE ((int)c.type);
        edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forRendering);
        // A: 0..1 s fading out over its last 0.4 s; B: 0.6..1.5 s fading in over 0.4 s.
        auto* ca = track().insertWaveClip ("a", a, 0.0, 1.0);
        auto* cb = track().insertWaveClip ("b", b, 0.6, 1.5);
        ca->setFadeOut (0.4);
        ca->setFadeOutType (c.type);
        cb->setFadeIn (0.4);
        cb->setFadeInType (c.type);
        auto out = render (1.5, rate);

        // The overlap in samples: it starts at 0.6 * 44100 = 26460 and lasts 0.4 * 44100 = 17640,
        // up to the end of A at 44100.
        const int fadeStart = 26460, fadeLength = 17640;
        // The file level is 0.5, so for the linear shape a quarter of the way in B reads 0.5 *
        // 0.25 = 0.125.
        EXPECT_NEAR (out.getSample (1, fadeStart + fadeLength / 4), 0.5 * c.atQuarter, 1.0e-5);
        EXPECT_NEAR (out.getSample (1, fadeStart + fadeLength / 2), 0.5 * c.atHalf, 1.0e-5);
        // The fade-out mirrors the fade-in: a quarter through it, 3/4 of the fade remains.
        EXPECT_NEAR (out.getSample (0, fadeStart + fadeLength / 4), 0.5 * c.atThreeQuarters, 1.0e-5);
        // The edges are exact: just before the overlap B is absent and A at full level, and on the
        // first sample after it the roles are swapped.
        EXPECT_EQ (out.getSample (1, fadeStart - 1), 0.0f);
        EXPECT_EQ (out.getSample (0, fadeStart - 1), 0.5f);
        EXPECT_EQ (out.getSample (1, fadeStart + fadeLength), 0.5f);
        EXPECT_EQ (out.getSample (0, fadeStart + fadeLength), 0.0f);

        double worst = 0.0;

        for (int i = fadeStart; i < fadeStart + fadeLength; ++i)
        {
            // Dividing by the file level of 0.5 leaves the bare fade gains of A and B.
            const double l = out.getSample (0, i) / 0.5, r = out.getSample (1, i) / 0.5;
            worst = std::max (worst, std::abs ((c.powersSum ? l * l + r * r : l + r) - 1.0));
        }

        // Halfway through, two concave gains add up to 2 * 0.292893 = 0.586, so the sum misses 1
        // by 0.41. The other shapes must hold their sum along the whole overlap.
        if (c.type != WaveAudioClip::concave)
            EXPECT_LT (worst, 1.0e-5);
        else
            EXPECT_GT (worst, 0.2) << "concave fades dip in the middle of a crossfade";
    }
}

TEST_F (WaveClipFixture, AnotherFileRateIsConvertedKeepingPitchAndLength)
{
    // 1 s of 1 kHz at 48 kHz, rendered at 44.1 kHz.
    auto file =
        writeWav (dir.getChildFile ("r.wav"), 48000.0, 1, 48000,
                  [] (int, int i)
                  { return 0.5f * (float)std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / 48000.0); });
    track().insertWaveClip ("r", file, 0.25, 2.0);

    // One rate below and one above the file's 48 kHz, so conversion is tried in both directions.
    for (const double rate : { 44100.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        auto out = render (2.0, rate);
        // Measured from 0.3 s, so the 32768 samples analysed stay inside the tone, which sounds
        // from 0.25 to 1.25 s at either rate.
        EXPECT_NEAR (peakFrequency (out, (int)(0.3 * rate), rate), 1000.0, 5.0);
        EXPECT_NEAR (onsetSample (out, 0, 1.0e-3f), 0.25 * rate, 2.0);
        // The clip lasts until 2 s but the file just one second, so the sound ends at 0.25 + 1 s.
        // A file played without conversion would end elsewhere.
        EXPECT_NEAR (lastAbove (out, 1.0e-2f), 1.25 * rate, 0.002 * rate);
        // A sine of amplitude 0.5 has an RMS level of 0.5 / sqrt(2), about 0.354.
        EXPECT_NEAR (rms (out, 0, (int)(0.35 * rate), (int)(0.8 * rate)), 0.5 / std::sqrt (2.0), 0.01);
    }
}

TEST_F (WaveClipFixture, AutoTempoStretchesA120BpmFileInA90BpmEditKeepingItsPitch)
{
    const double rate = 44100.0;
    // 2 s at 120 bpm = 4 beats of 440 Hz.
    auto file =
        writeWav (dir.getChildFile ("t.wav"), rate, 2, 88200,
                  [] (int, int i)
                  { return 0.5f * (float)std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / 44100.0); });
    ASSERT_TRUE (edit->getTempoSequence().getTempo (0)->setBpm (90.0));

    for (auto mode : { WaveAudioClip::defaultMode, WaveAudioClip::soundtouchBetter })
    {
        SCOPED_TRACE ((int)mode);
        edit->ensureNumberOfAudioTracks (1);

        // The edit is kept for both modes because its tempo is already set to 90, so the earlier
        // clip is removed instead.
        while (! track().getClips().isEmpty())
            track().removeClip (track().getClips()[0]);

        auto* clip = track().insertWaveClip ("t", file, 0.0, 4.0);
        clip->setLoopInfoBeats (4.0);
        clip->setAutoTempo (true);
        clip->setTimeStretchMode (mode);

        auto out = render (4.0, rate);
        // Four beats at 90 bpm last 4 * 60 / 90 = 2.667 s, which is the file's 2 s times 4/3. The
        // clip goes on to 4 s, silent after its material ends.
        const double expectedEnd = 2.0 * 4.0 / 3.0 * rate;
        EXPECT_NEAR (lastAbove (out, 0.05f), expectedEnd, 0.01 * expectedEnd);
        // Playing the file slower without keeping the pitch would give 440 * 3/4 = 330 Hz, far
        // outside this 1 percent tolerance.
        EXPECT_NEAR (peakFrequency (out, (int)(0.5 * rate), rate), 440.0, 4.4);
        EXPECT_NEAR (rms (out, 0, (int)(0.5 * rate), (int)(1.5 * rate)), 0.5 / std::sqrt (2.0), 0.07);

        auto again = render (4.0, rate);
        ASSERT_EQ (again.getNumSamples(), out.getNumSamples());
        // Stretching the same clip twice has to give the same bytes, not merely a similar sound.
        EXPECT_EQ (std::memcmp (again.getReadPointer (0), out.getReadPointer (0),
                                sizeof (float) * (size_t)out.getNumSamples()),
                   0);
        EXPECT_EQ (std::memcmp (again.getReadPointer (1), out.getReadPointer (1),
                                sizeof (float) * (size_t)out.getNumSamples()),
                   0);
    }

    // A loop range shorter than the clip is stretched once and repeats: its
    // two beats (1 s of the file) last 4/3 s each, all through the clip.
    while (! track().getClips().isEmpty())
        track().removeClip (track().getClips()[0]);

    auto* loop = track().insertWaveClip ("loop", file, 0.0, 6.0);
    loop->setLoopInfoBeats (4.0);
    loop->setLoopRangeBeats (0.0, 2.0);
    loop->setAutoTempo (true);
    auto looped = render (6.0, rate);
    // Passes start at multiples of 4/3 s, so 5.0 to 5.9 s spans the join at 5.33 s. Without
    // repeating, nothing would sound after 1.33 s.
    EXPECT_NEAR (rms (looped, 0, (int)(5.0 * rate), (int)(0.9 * rate)), 0.5 / std::sqrt (2.0), 0.07);
    EXPECT_NEAR (peakFrequency (looped, (int)(4.0 * rate), rate), 440.0, 4.4);
}

TEST_F (WaveClipFixture, TempoChangesInsideAStretchedClipKeepItsBeatsOnTheGrid)
{
    const double rate = 44100.0;
    // 16 beats at 120 bpm, a 3 ms click on each beat.
    auto clicks =
        writeWav (dir.getChildFile ("clicks.wav"), rate, 2, (int)(8.0 * rate),
                  [rate] (int, int i)
                  {
                      // Position within the current beat of 22050 samples. The click fills the
                      // first 132 of them and starts from zero, the rest is silent.
                      const int k = i % (int)(0.5 * rate);
                      return k < (int)(0.003 * rate)
                                 ? 0.8f * (float)std::sin (2.0 * juce::MathConstants<double>::pi * 2000.0 * k / rate)
                                 : 0.0f;
                  });
    auto tone = writeWav (dir.getChildFile ("tone.wav"), rate, 2, (int)(8.0 * rate),
                          [rate] (int, int i) {
                              return 0.5f * (float)std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / rate);
                          });

    struct Case
    {
        const char* name;
        float curve;     // of the point at beat 4: 1 holds 120 until beat 8, 0 ramps to 90 there
        double firstBpm; // 90: the whole clip at one ratio
    };

    // 120 bpm, then 90 from beat 8 (a step) or over beats 4 to 8 (a ramp);
    // and 90 all through.
    for (const auto& c : { Case{ "step", 1.0f, 120.0 }, Case{ "ramp", 0.0f, 120.0 }, Case{ "constant", 1.0f, 90.0 } })
        for (auto mode : { WaveAudioClip::defaultMode, WaveAudioClip::soundtouchBetter })
        {
            SCOPED_TRACE (juce::String (c.name) + " mode " + juce::String ((int)mode));
            edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forRendering);
            auto& tempo = edit->getTempoSequence();
            ASSERT_TRUE (tempo.getTempo (0)->setBpm (c.firstBpm));
            // For the step and the constant case this point repeats the first tempo. For the ramp
            // its curve bends the tempo towards the next point, at beat 8.
            ASSERT_NE (tempo.insertTempo (4.0, c.firstBpm, c.curve), nullptr);
            ASSERT_NE (tempo.insertTempo (8.0, 90.0), nullptr);
            // Taken after the last tempo point is in, since the clip's length and the expected
            // beat times below come from this map. In the step case beat 8 is at 4 s and beat 16
            // at 4 + 8 * 60 / 90 = 9.33 s.
            const auto map = tempo.getTempoMap();

            // Leaves the track with one stretched clip that covers beats 0 to 16. It serves for
            // the clicks and then the tone, both 8 s long, so 16 file beats mean 120 bpm.
            auto place = [&] (const juce::File& file)
            {
                while (! track().getClips().isEmpty())
                    track().removeClip (track().getClips()[0]);

                auto* clip = track().insertWaveClip ("c", file, 0.0, map->beatsToTime (16.0));
                clip->setLoopInfoBeats (16.0);
                clip->setAutoTempo (true);
                clip->setTimeStretchMode (mode);
            };

            place (clicks);
            const double seconds = map->beatsToTime (16.0);
            auto out = render (seconds + 0.5, rate);
            double worst = 0.0;

            for (int beat = 0; beat < 16; ++beat)
            {
                const double expected = map->beatsToTime (beat) * rate;
                // Beats are at least 0.5 s apart here, so 0.2 s to either side can hold one click
                // and not its neighbour. Beat 0 has nothing before it, hence the lower bound of 0.
                const int from = juce::jmax (0, (int)(expected - 0.2 * rate));
                const int to = (int)(expected + 0.2 * rate);
                float peak = 0.0f;

                for (int i = from; i < to; ++i)
                    peak = juce::jmax (peak, std::abs (out.getSample (0, i)));

                int onset = from;

                // The onset is the first sample to reach a quarter of the window's own peak, so a
                // click that stretching made quieter or louder is still found at its start.
                while (onset < to && std::abs (out.getSample (0, onset)) < 0.25f * peak)
                    ++onset;

                worst = juce::jmax (worst, std::abs (onset - expected) / rate);
                EXPECT_LT (std::abs (onset - expected) / rate, 0.001) << "beat " << beat;
            }

            std::cout << c.name << " mode " << (int)mode << ": worst beat " << worst * 1000.0 << " ms\n";

            // A steady tone goes through the joins without a gap or a jump in level.
            place (tone);
            auto steady = render (seconds, rate);
            // 220 samples hold little more than two cycles of 440 Hz. The measured level therefore
            // varies slightly even for a steady tone, but a short gap at a join still shows
            // clearly.
            const int window = (int)(0.005 * rate);
            double lowest = 1.0, highest = 0.0;

            // Windows overlap by half, so a dip cannot hide between two of them. Half a second at
            // each end is left out, away from the start and end of the clip.
            for (int i = (int)(0.5 * rate); i + window < (int)((seconds - 0.5) * rate); i += window / 2)
            {
                const double level = rms (steady, 0, i, window) / (0.5 / std::sqrt (2.0));
                lowest = juce::jmin (lowest, level);
                highest = juce::jmax (highest, level);
            }

            std::cout << "  tone level " << lowest << " .. " << highest << "\n";
            EXPECT_GT (lowest, 0.7);
            EXPECT_LT (highest, 1.2);
            // Beat 10 lies after the tempo change at beat 8, so this checks the pitch in the part
            // with the later ratio.
            EXPECT_NEAR (peakFrequency (steady, (int)(map->beatsToTime (10.0) * rate), rate), 440.0, 4.4);
        }
}

TEST_F (WaveClipFixture, MissingTruncatedOrNonAudioFilesGiveAMessageAndSilence)
{
    const double rate = 44100.0;
    auto good = writeWav (dir.getChildFile ("good.wav"), rate, 2, 44100, noiseAt);
    auto truncated = writeWav (dir.getChildFile ("cut.wav"), rate, 2, 44100, noiseAt);
    {
        juce::MemoryBlock bytes;
        truncated.loadFileAsData (bytes);
        // Keeps the front half of the bytes: the header and nearly half of the sample frames.
        truncated.replaceWithData (bytes.getData(), bytes.getSize() / 2);
    }
    auto text = dir.getChildFile ("text.wav");
    // The text starts with the same four letters as a wave file, so the reader has to look further
    // than those to refuse it.
    text.replaceWithText ("RIFF but not really a wave file");
    auto missing = dir.getChildFile ("missing.wav");

    for (auto& f : { missing, text, truncated })
        track().insertWaveClip (f.getFileName(), f, 0.0, 1.0);

    // The good clip is on a second track and overlaps the bad ones in time, so a failing clip that
    // silenced or disturbed the mix would show.
    track (1).insertWaveClip ("good", good, 0.0, 1.0);

    auto plan = compileRenderPlan (*edit);
    EditPlayer player;
    player.setPlan (plan);

    const auto errors = player.getClipAudioErrors();
    EXPECT_EQ (errors.size(), 3) << errors.joinIntoString ("\n");

    for (auto& f : { missing, text, truncated })
        EXPECT_TRUE (errors.joinIntoString ("\n").contains (f.getFullPathName())) << f.getFileName();

    juce::AudioBuffer<float> out (2, 44100);
    player.process (out, 0, 44100, 0, true);

    // The good clip plays in full; the truncated one adds what its file still holds.
    const int held = (int)(AudioFileInfo::read (truncated).lengthInSamples);
    int wrong = 0;

    for (int i = 0; i < 44100; ++i)
    {
        const float cut = i < 20000 ? noiseAt (0, i) : 0.0f;
        // Both files hold the same noise, so the sum is twice noiseAt up to sample 20000 and the
        // good clip alone from `held` on. Samples in between, around the cut, are not compared.
        if (i < 20000 || i >= held)
            wrong += std::abs (out.getSample (0, i) - (noiseAt (0, i) + cut)) > 1.0e-6f ? 1 : 0;
    }

    EXPECT_EQ (wrong, 0);
}

TEST_F (WaveClipFixture, LongClipsAreStreamedWithTheSameSamples)
{
    const double rate = 44100.0;
    auto file = writeWav (dir.getChildFile ("big.wav"), rate, 2, 88200, noiseAt);
    // Offset, loop and fade are combined on purpose of one comparison: streaming has to follow the
    // wrap of the one-second loop and still match the loaded clip.
    auto* clip = track().insertWaveClip ("big", file, 0.1, 1.9, 0.05);
    clip->setLoopInfoBeats (4.0);
    clip->setLoopRangeBeats (0.0, 2.0);
    clip->setFadeIn (0.2);
    auto loaded = render (2.0, rate, 300);

    // Lowered after the first render, so that one held the file in memory and the next has to
    // stream its 705600 bytes.
    ClipAudioSource::setFullLoadLimitBytes (1024);
    auto streamed = render (2.0, rate, 300);
    ASSERT_EQ (streamed.getNumSamples(), loaded.getNumSamples());
    EXPECT_EQ (std::memcmp (streamed.getReadPointer (0), loaded.getReadPointer (0),
                            sizeof (float) * (size_t)loaded.getNumSamples()),
               0);
    // Two silent renders would be equal too, so the streamed one must also contain sound.
    EXPECT_GT (rms (streamed, 0), 0.1);

    // A stretched clip too long to hold is silent with a message rather than loading it.
    clip->setAutoTempo (true);
    // The file runs at 120 bpm (4 beats in 2 s), so 100 bpm calls for a real stretch.
    edit->getTempoSequence().getTempo (0)->setBpm (100.0);
    auto stretched = render (2.0, rate, 300);
    EXPECT_EQ (rms (stretched, 0), 0.0);
}

TEST_F (WaveClipFixture, LiveStreamReadsAheadWithoutLocksRestartsAfterAJumpAndCountsUnderruns)
{
    const double rate = 44100.0;
    const int blockSize = 512;
    // 30 s, far more than the read-ahead holds; no sample is 0, so silence shows.
    auto level = [] (int channel, int index) { return 0.3f + 0.5f * noiseAt (channel, index); };
    auto file = writeWav (dir.getChildFile ("long.wav"), rate, 2, 30 * 44100, level);
    auto* clip = track().insertWaveClip ("long", file, 0.0, 29.0, 1.0);
    // Must come before the source is created, so that the source streams the file.
    ClipAudioSource::setFullLoadLimitBytes (1024);
    const auto planned = PlannedAudioClip::compile (*clip, *edit->getTempoSequence().getTempoMap(), rate);
    auto source = ClipAudioSource::create (planned, rate, blockSize, false);
    ASSERT_TRUE (source->waitUntilReady (30000));
    ASSERT_TRUE (source->getError().isEmpty()) << source->getError();

    // Polls for up to 30 s (6000 waits of 5 ms) until one second of audio is ready, and returns
    // false if that never happens.
    auto waitUntilAhead = [&]
    {
        for (int i = 0; i < 6000 && source->getSamplesReadAhead() < 44100; ++i)
            juce::Thread::sleep (5);

        return source->getSamplesReadAhead() >= 44100;
    };

    struct Played
    {
        int exact = 0, silent = 0, wrong = 0;
    };

    juce::AudioBuffer<float> block (2, blockSize);

    // Reads whole blocks from a clip sample; each sample is either the file's
    // (one second in, the clip's offset) or silence.
    auto play = [&] (juce::int64 from, int blocks)
    {
        Played p;

        for (int b = 0; b < blocks; ++b)
        {
            const auto start = from + (juce::int64)b * blockSize;
            source->read (block, 0, blockSize, start);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                {
                    const float got = block.getSample (ch, i);

                    // The clip starts one second into the file, so clip sample 0 is file sample
                    // 44100. Exact equality is possible because the file stores the floats
                    // unchanged.
                    if (got == level (ch, (int)(start + i) + 44100))
                        ++p.exact;
                    else if (got == 0.0f)
                        ++p.silent;
                    else
                        ++p.wrong;
                }
        }

        return p;
    };

    ASSERT_TRUE (waitUntilAhead());
    // Counting starts after the wait, so that setting up the source and sleeping are not charged
    // to the audio path.
    vexadaw::test::AudioPathCount count (true);

    // 60 blocks are 30720 samples, fewer than the 44100 already waiting, so this cannot run dry
    // even if the disk thread stands still.
    auto steady = play (0, 60);
    EXPECT_EQ (steady.exact, 2 * 60 * blockSize);
    EXPECT_EQ (source->getUnderrunSamples(), 0);

    // A jump plays one silent block, then the read-ahead follows from there.
    auto jump = play (441000, 1);
    // Silent samples are counted in both channels, underruns once per sample position, hence 2 *
    // 512 against 512.
    EXPECT_EQ (jump.silent, 2 * blockSize);
    EXPECT_EQ (source->getUnderrunSamples(), blockSize);
    // The wait sleeps and polls, which is not audio work, so counting is suspended around it.
    count.pause();
    ASSERT_TRUE (waitUntilAhead());
    count.resume();
    auto after = play (441000 + blockSize, 60);
    EXPECT_EQ (after.exact, 2 * 60 * blockSize);

    // Reading ten seconds as fast as possible outruns the disk thread at
    // times: whatever was late is silent and counted, nothing is wrong.
    const auto before = source->getUnderrunSamples();
    // Continues after the 1 + 60 blocks played since the jump. 861 blocks of 512 are 440832
    // samples, just under ten seconds.
    auto racing = play (441000 + 61 * blockSize, 861);
    EXPECT_EQ (racing.wrong, 0);
    EXPECT_EQ (racing.silent, 2 * (source->getUnderrunSamples() - before));
    count.pause();

    // When the probe is not able to count in this build, its zeros would prove nothing, so they
    // are not checked.
    if (vexadaw::test::audioPathProbeCounts)
    {
        EXPECT_EQ (vexadaw::test::audioPathAllocations.load(), 0);
        EXPECT_EQ (vexadaw::test::audioPathLocks.load(), 0);
    }

    // The player reports the underruns of its streamed clips.
    PlanOptions options;
    auto plan = PlaybackPlan::compile (*edit, options);
    plan->initialisePlugins (true);
    EditPlayer player;
    player.setPlan (plan);
    juce::AudioBuffer<float> out (2, blockSize);

    // Once the clip is loaded, the first block (a jump to 20 s) is counted.
    for (int i = 0; i < 3000 && player.getClipUnderrunSamples() == 0; ++i)
    {
        // Asks for the same block until the clip has loaded. Blocks played before that are silent
        // but add nothing to the count, so the final figure is one block exactly.
        player.process (out, 0, blockSize, 44100 * 20, true);

        if (player.getClipUnderrunSamples() == 0)
            juce::Thread::sleep (5);
    }

    EXPECT_EQ (player.getClipUnderrunSamples(), blockSize);
    player.setPlan (nullptr);
    // The block after setPlan (nullptr) lets the audio side let go of the old plan, and
    // collectGarbage() can then free it.
    player.process (out, 0, blockSize, 0, true);
    player.collectGarbage();
}

TEST_F (WaveClipFixture, LivePlansLoadClipsInTheBackgroundAndKeepThemAcrossPlanSwaps)
{
    const double rate = 44100.0;
    auto file =
        writeWav (dir.getChildFile ("s.wav"), rate, 2, 4 * 44100,
                  [] (int, int i)
                  { return 0.5f * (float)std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / 44100.0); });
    ASSERT_TRUE (edit->getTempoSequence().getTempo (0)->setBpm (90.0));
    // The file has 8 beats in 4 s, so at 90 bpm it stretches to 5.33 s and covers the whole clip
    // of 5 s.
    auto* clip = track().insertWaveClip ("s", file, 0.0, 5.0);
    clip->setLoopInfoBeats (8.0);
    clip->setAutoTempo (true);
    // An offline render of the same clip serves as the reference for the live player.
    const auto rendered = render (1.0, rate);

    PlanOptions options;
    EditPlayer player;
    player.setPlan (PlaybackPlan::compile (*edit, options));
    juce::AudioBuffer<float> out (2, 512);
    const juce::int64 at = 22050;

    // Silent while the stretch runs on the loader, then the rendered samples.
    bool playing = false;

    for (int i = 0; i < 3000 && ! playing; ++i)
    {
        // The position stays the same on each try, so the result does not depend on how long
        // loading takes.
        player.process (out, 0, 512, at, true);
        playing = rms (out, 0) > 0.0;

        if (! playing)
            juce::Thread::sleep (10);
    }

    ASSERT_TRUE (playing);
    player.process (out, 0, 512, at, true);
    // Live playback must match the offline render to the bit, starting at sample 22050, half a
    // second in.
    EXPECT_EQ (std::memcmp (out.getReadPointer (0), rendered.getReadPointer (0, (int)at), sizeof (float) * 512), 0);

    // A gain change keeps the material: the new plan plays at once.
    clip->setGainDb (-6.0f);
    player.setPlan (PlaybackPlan::compile (*edit, options));
    // A single block with no waiting: if the new plan had to stretch the clip again, this block
    // would be silent and the level check would fail.
    player.process (out, 0, 512, at, true);
    EXPECT_NEAR (rms (out, 0), rms (rendered, 0, (int)at, 512) * dbToGain (-6.0f), 1.0e-4);
    // Called after a block has run with the new plan, when the old one is no longer being played.
    player.collectGarbage();
}
