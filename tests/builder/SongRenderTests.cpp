#include "BuilderTestSupport.h"
#include "song/SongReader.h"

// Songs built by the builder and rendered offline: the audio must show the
// song's notes where they belong, at their pitch and level.

using namespace vexadaw;
using namespace vexadaw::buildertest;

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int samplesPerBeat = 22050; // 120 bpm

/** A sine voice for pitch and level measurements: silent with the gate down,
    so every note starts from silence at its exact sample. */
constexpr const char* sineVoice =
    "SR = fconstant(int fSamplingFreq, <math.h>);\n"
    "decimal(x) = x - floor(x);\n"
    "phasor(f) = f / SR : (+ : decimal) ~ _;\n"
    "process = sin(2 * 3.141592653589793 * phasor(hslider(\"freq\", 440, 20, 20000, 0.001)))\n"
    "          * hslider(\"gain\", 0, 0, 1, 0.001) * button(\"gate\") <: _, _;\n";

struct SongRenderTest : ::testing::Test
{
    TempRoot root;
    std::unique_ptr<Engine> engine = makeEngine();

    void SetUp() override { root.file ("instruments/buildtest_sine.dsp", sineVoice); }

    juce::AudioBuffer<float> render (const Song& song, double seconds, int trackIndex = -1, int blockSize = 512)
    {
        juce::String warnings;
        auto edit = buildEdit (*engine, song, 1, &warnings);
        EXPECT_EQ (warnings, "");
        Renderer::Parameters p (*edit);
        p.time = { 0.0, seconds };
        p.tracksToDo = Renderer::allTracks (*edit);

        if (trackIndex >= 0)
        {
            p.tracksToDo.clear();
            p.tracksToDo.setBit (trackIndex);
        }

        p.blockSizeSamples = blockSize;
        juce::AudioBuffer<float> out;
        EXPECT_TRUE (Renderer::renderToBuffer (p, out));
        return out;
    }
};

double rmsOf (const juce::AudioBuffer<float>& b, int start, int num)
{
    start = juce::jlimit (0, b.getNumSamples(), start);
    num = juce::jlimit (0, b.getNumSamples() - start, num);
    return num > 0 ? (double)b.getRMSLevel (0, start, num) : 0.0;
}

int onsetAfter (const juce::AudioBuffer<float>& b, int from, float threshold = 1.0e-4f)
{
    for (int i = juce::jmax (0, from); i < b.getNumSamples(); ++i)
        if (std::abs (b.getSample (0, i)) > threshold)
            return i;

    return -1;
}

double zeroCrossingHz (const juce::AudioBuffer<float>& b, int start, int end)
{
    auto* d = b.getReadPointer (0);
    double first = -1.0, last = -1.0;
    int count = 0;

    for (int i = juce::jmax (1, start); i < juce::jmin (end, b.getNumSamples()); ++i)
    {
        if (d[i - 1] < 0.0f && d[i] >= 0.0f)
        {
            const double t = (i - 1) + (double)-d[i - 1] / (double)(d[i] - d[i - 1]);
            first = first < 0.0 ? t : first;
            last = t;
            ++count;
        }
    }

    return count > 1 ? (count - 1) * sampleRate / (last - first) : 0.0;
}

/** The largest magnitude of a channel over [at, at + 100): the level of an
    880 Hz tone (50 samples a cycle) at that point. */
float envelopeAt (const juce::AudioBuffer<float>& b, int channel, int at)
{
    at = juce::jlimit (0, b.getNumSamples(), at);
    return b.getMagnitude (channel, at, juce::jmin (100, b.getNumSamples() - at));
}

float dbGain (double dB)
{
    return (float)std::pow (10.0, dB / 20.0);
}

double noteHz (int pitch)
{
    return 440.0 * std::pow (2.0, (pitch - 69) / 12.0);
}
} // namespace

TEST_F (SongRenderTest, DrumsOnlyHitWhereTheSongSays)
{
    Song song;
    song.lengthBars = 1.0;
    auto kick = faustTrack ("Kick", "kick_808");
    auto hat = faustTrack ("Hat", "hat");

    for (int beat = 0; beat < 4; ++beat)
        kick.notes.push_back ({ (double)beat, 0.25, 36, 1.0, 1.0 });

    // Off-beat hats; the one at 2.5 never plays.
    hat.notes = {
        { 0.5, 0.1, 42, 0.8, 1.0 }, { 1.5, 0.1, 42, 0.8, 1.0 }, { 2.5, 0.1, 42, 0.8, 0.0 }, { 3.5, 0.1, 42, 0.8, 1.0 }
    };
    song.tracks = { kick, hat };

    const auto kicks = render (song, 2.0, 0);
    EXPECT_NEAR (onsetAfter (kicks, 0), 0, 2);

    for (int beat = 1; beat < 4; ++beat)
    {
        const int at = beat * samplesPerBeat;
        EXPECT_GT (rmsOf (kicks, at, 441), 3.0 * rmsOf (kicks, at - 441, 441)) << "kick on beat " << beat;
    }

    const auto hats = render (song, 2.0, 1);
    EXPECT_NEAR (onsetAfter (hats, 0), samplesPerBeat / 2, 2);

    for (double beat : { 1.5, 3.5 })
    {
        const int at = (int)(beat * samplesPerBeat);
        EXPECT_GT (rmsOf (hats, at, 441), 3.0 * rmsOf (hats, at - 441, 441)) << "hat at " << beat;
    }

    const int dropped = (int)(2.5 * samplesPerBeat);
    EXPECT_LT (rmsOf (hats, dropped, 441), 1.5 * rmsOf (hats, dropped - 441, 441) + 1.0e-6);

    // Both tracks together, in other block sizes: the same samples.
    const auto both = render (song, 2.0, -1, 512);
    const auto odd = render (song, 2.0, -1, 37);
    ASSERT_EQ (both.getNumSamples(), odd.getNumSamples());

    for (int i = 0; i < both.getNumSamples(); ++i)
        ASSERT_EQ (both.getSample (0, i), odd.getSample (0, i)) << i;
}

TEST_F (SongRenderTest, BasslineWithSwingAndChance)
{
    Song song;
    song.lengthBars = 1.0;
    song.swingAmount = 0.66; // sixteenth off-beats move by 0.08 beat
    auto bass = faustTrack ("Bass", "buildtest_sine");
    bass.gainDb = -6.0;
    bass.pan = 0.0;
    bass.notes = {
        { 0.0, 0.2, 45, 1.0, 1.0 },   // A2 110 Hz
        { 0.25, 0.05, 57, 1.0, 0.0 }, // chance 0: silent
        { 1.25, 0.2, 52, 0.5, 1.0 },  // E3, swung to 1.33, half level
        { 2.0, 0.5, 57, 1.0, 1.0 },   // A3 220 Hz
    };
    song.tracks = { bass };

    const auto out = render (song, 2.0);

    const int first = onsetAfter (out, 0);
    EXPECT_NEAR (first, 0, 1);
    EXPECT_NEAR (zeroCrossingHz (out, 0, (int)(0.19 * samplesPerBeat)), noteHz (45), 0.5);

    // Nothing between the first note's end and the swung note.
    const int swung = (int)std::lround (1.33 * samplesPerBeat);
    EXPECT_NEAR (onsetAfter (out, (int)(0.21 * samplesPerBeat)), swung, 2);
    EXPECT_NEAR (zeroCrossingHz (out, swung, swung + (int)(0.19 * samplesPerBeat)), noteHz (52), 0.5);

    const int third = 2 * samplesPerBeat;
    EXPECT_NEAR (onsetAfter (out, swung + (int)(0.21 * samplesPerBeat)), third, 2);
    EXPECT_NEAR (zeroCrossingHz (out, third, third + samplesPerBeat / 3), noteHz (57), 0.5);

    // Levels: velocity 64 against 127, and the track at -6 dB (sine RMS of a
    // full-velocity note is 0.707 before the fader).
    const double loud = rmsOf (out, 256, 3000), soft = rmsOf (out, swung + 256, 3000);
    EXPECT_NEAR (loud / soft, 127.0 / 64.0, 0.02);
    EXPECT_NEAR (loud, std::sqrt (0.5) * std::pow (10.0, -6.0 / 20.0), 0.01);
}

TEST_F (SongRenderTest, AutomatedFaderRampStepAndMasterLevel)
{
    Song song;
    song.lengthBars = 2.0;
    auto tone = faustTrack ("Tone", "buildtest_sine");
    tone.notes = { { 0.0, 8.0, 81, 1.0, 1.0 } }; // 880 Hz, full level, 4 seconds
    // A rise from -24 dB to 0 dB over two beats, a step down to -6 dB, held.
    tone.automation = { { "gainDb",
                          { { 0.0, -24.0, 0.0 }, { 2.0, 0.0, 0.0 }, { 2.0, -6.0, 0.0 }, { 8.0, -6.0, 0.0 } } } };
    song.tracks = { tone };
    song.automation = { { "masterGainDb", { { 6.0, 0.0, 0.0 }, { 6.0, -12.0, 0.0 } } } };

    for (int blockSize : { 512, 37 })
    {
        SCOPED_TRACE (blockSize);
        const auto out = render (song, 4.0, -1, blockSize);

        EXPECT_NEAR (envelopeAt (out, 0, 0), dbGain (-24.0), 0.003);
        EXPECT_NEAR (envelopeAt (out, 0, 2 * samplesPerBeat - 200), 1.0, 0.01);

        float previous = 0.0f;

        for (double beat : { 0.25, 0.5, 1.0, 1.5, 1.9 })
        {
            const float level = envelopeAt (out, 0, (int)(beat * samplesPerBeat));
            EXPECT_GT (level, previous * 1.05f) << "rising at beat " << beat;
            previous = level;
        }

        EXPECT_NEAR (envelopeAt (out, 0, 2 * samplesPerBeat + 1000), dbGain (-6.0), 0.005);
        EXPECT_NEAR (envelopeAt (out, 0, 5 * samplesPerBeat), dbGain (-6.0), 0.005);
        EXPECT_NEAR (envelopeAt (out, 0, 6 * samplesPerBeat + 1000), dbGain (-18.0), 0.002);
    }
}

TEST_F (SongRenderTest, LfoSwingsTheFaderAtItsSyncedRateAndDepth)
{
    Song song;
    song.lengthBars = 1.0;
    auto tone = faustTrack ("Tone", "buildtest_sine");
    tone.gainDb = -14.0; // fader position 1/e
    tone.notes = { { 0.0, 4.0, 81, 1.0, 1.0 } };
    song.tracks = { tone };

    // A unipolar square eighth-note LFO (4 Hz at 120 bpm) lifting the fader
    // by 1 - 1/e, to its top (+6 dB), for the first half of each cycle.
    SongModulator lfo;
    lfo.target = "tracks.Tone.gainDb";
    lfo.sync = "1/8";
    lfo.shape = 4.0;
    lfo.bipolar = false;
    lfo.depth = 1.0 - std::exp (-1.0);
    song.modulators = { lfo };

    const auto out = render (song, 2.0);

    for (int cycle = 0; cycle < 8; ++cycle)
    {
        const int start = cycle * (int)sampleRate / 4;
        SCOPED_TRACE (cycle);
        EXPECT_NEAR (envelopeAt (out, 0, start + 2756), dbGain (6.0), 0.02);
        EXPECT_NEAR (envelopeAt (out, 0, start + 8268), dbGain (-14.0), 0.003);
    }
}

TEST_F (SongRenderTest, FollowerDucksATrackWhileItsSourcePlays)
{
    Song song;
    song.lengthBars = 1.0;
    auto kick = faustTrack ("Kick", "buildtest_sine");
    kick.pan = -1.0; // alone on the left
    kick.notes = { { 1.0, 0.5, 57, 1.0, 1.0 } };
    auto pad = faustTrack ("Pad", "buildtest_sine");
    pad.pan = 1.0; // alone on the right
    pad.notes = { { 0.0, 4.0, 81, 1.0, 1.0 } };
    song.tracks = { pad, kick }; // the source comes after the track it ducks

    SongModulator duck;
    duck.kind = "follower";
    duck.target = "tracks.Pad.gainDb";
    duck.source = "Kick";
    duck.attackMs = 1.0;
    duck.releaseMs = 10.0;
    duck.depth = -1.0;
    song.modulators = { duck };

    const auto out = render (song, 2.0);
    EXPECT_NEAR (envelopeAt (out, 1, samplesPerBeat / 2), 1.0, 0.01);
    EXPECT_LT (envelopeAt (out, 1, (int)(1.25 * samplesPerBeat)), 0.01);
    EXPECT_NEAR (envelopeAt (out, 1, 2 * samplesPerBeat), 1.0, 0.01); // released 250 ms after the kick
    EXPECT_NEAR (envelopeAt (out, 0, (int)(1.25 * samplesPerBeat)), 1.0, 0.01);
}

TEST_F (SongRenderTest, AudioClipWithFadesBesideABassline)
{
    // A two-second file at a constant 0.25 for its first half second and 0.5
    // after it, so the output shows the clip's offset, gain and fade shapes.
    writeWav (root.root.getChildFile ("loops/level.wav"), 88200, [] (int i) { return i < 22050 ? 0.25f : 0.5f; });
    Song song;
    song.lengthBars = 1.0;
    song.scenes = { "A", "B" };
    auto bass = faustTrack ("Bass", "buildtest_sine");
    bass.pan = -1.0; // the bass alone on the left, the clip alone on the right
    bass.notes = { { 0.0, 0.5, 57, 1.0, 1.0 } };
    SongTrack loop;
    loop.name = "Loop";
    loop.source.kind = "audio";
    loop.pan = 1.0;
    SongAudioClip clip;
    clip.file = "loops/level.wav";
    clip.startBeat = 1.0;   // 0.5 s
    clip.lengthBeats = 2.0; // 1 s
    clip.offsetSec = 0.5;   // past the quieter start
    clip.gainDb = -6.0;
    clip.fadeInBeats = 0.5;     // 0.25 s
    clip.fadeOutBeats = 1.0;    // 0.5 s
    clip.fadeCurve = "concave"; // both fades rise slowly: 29.3 % of the level halfway
    loop.audioClips = { clip };
    // Slots that nothing launches leave the timeline playing.
    loop.slots.resize (2);
    loop.slots[0].filled = true;
    loop.slots[0].notes = { { 0.0, 1.0, 60, 1.0, 1.0 } };
    loop.slots[0].follow = "next";
    song.tracks = { bass, loop };

    juce::String warnings;
    auto edit = buildEdit (*engine, song, 1, &warnings);
    EXPECT_EQ (warnings, "");

    for (int blockSize : { 512, 37 })
    {
        SCOPED_TRACE (blockSize);
        Renderer::Parameters p (*edit);
        p.time = { 0.0, 2.0 };
        p.tracksToDo = Renderer::allTracks (*edit);
        p.blockSizeSamples = blockSize;
        juce::AudioBuffer<float> out;
        ASSERT_TRUE (Renderer::renderToBuffer (p, out));

        EXPECT_NEAR (onsetAfter (out, 0), 0, 1);
        EXPECT_NEAR (zeroCrossingHz (out, 0, samplesPerBeat / 2 - 10), noteHz (57), 0.5);

        auto clipAt = [&] (double seconds) { return out.getSample (1, (int)std::lround (seconds * sampleRate)); };
        const float level = 0.5f * dbGain (-6.0);
        EXPECT_EQ (clipAt (0.499), 0.0f);
        const float halfway = 1.0f - std::sqrt (0.5f);
        EXPECT_EQ (clipAt (0.499), 0.0f);
        EXPECT_NEAR (clipAt (0.5 + 0.125), halfway * level, 1.0e-3); // halfway through the fade-in
        EXPECT_LT (clipAt (0.5 + 0.0625), 0.1f * level);             // a slow start
        EXPECT_NEAR (clipAt (0.9), level, 1.0e-4);                   // full level, offset applied
        EXPECT_NEAR (clipAt (1.0 + 0.25), halfway * level, 1.0e-3);  // halfway through the fade-out
        EXPECT_LT (clipAt (1.499), 0.01f * level);
        EXPECT_EQ (clipAt (1.6), 0.0f);
        EXPECT_LT (std::abs (out.getSample (0, (int)(0.9 * sampleRate))), 1.0e-6f); // the clip is on the right only
    }
}

TEST_F (SongRenderTest, ASlotLaunchedMidBarStartsOnTheBarAndItsFollowActionMovesOn)
{
    // Slot 0 plays A3 for a bar and then moves to slot 1 (E4), which loops.
    Song song;
    song.lengthBars = 4.0;
    song.scenes = { "A", "B" };
    auto keys = faustTrack ("Keys", "buildtest_sine");
    keys.notes = { { 0.0, 16.0, 45, 1.0, 1.0 } }; // the timeline: A2 under everything
    keys.slots.resize (2);
    keys.slots[0].filled = true;
    keys.slots[0].lengthBeats = 4.0;
    keys.slots[0].notes = { { 0.0, 4.0, 57, 1.0, 1.0 } };
    keys.slots[0].follow = "next";
    keys.slots[1].filled = true;
    keys.slots[1].lengthBeats = 4.0;
    keys.slots[1].notes = { { 0.0, 4.0, 64, 1.0, 1.0 } };
    song.tracks = { keys };

    juce::String warnings;
    auto edit = buildEdit (*engine, song, 1, &warnings);
    EXPECT_EQ (warnings, "");
    const int bar = 4 * samplesPerBeat;

    for (int blockSize : { 512, 37 })
    {
        SCOPED_TRACE (blockSize);
        Renderer::Parameters p (*edit);
        p.time = { 0.0, 8.0 };
        p.tracksToDo = Renderer::allTracks (*edit);
        p.blockSizeSamples = blockSize;
        p.launchScript = { { bar / 3, LaunchRequest::Kind::play, 0, 0 } }; // a third into the first bar
        juce::AudioBuffer<float> out;
        ASSERT_TRUE (Renderer::renderToBuffer (p, out));

        // The timeline until the bar line, the launched slot for a bar, then
        // the slot its follow action chose.
        EXPECT_NEAR (zeroCrossingHz (out, 1000, bar - 1000), noteHz (45), 0.5);
        EXPECT_NEAR (zeroCrossingHz (out, bar + 1000, 2 * bar - 1000), noteHz (57), 0.5);
        EXPECT_NEAR (zeroCrossingHz (out, 2 * bar + 1000, 3 * bar - 1000), noteHz (64), 0.5);
        EXPECT_NEAR (zeroCrossingHz (out, 3 * bar + 1000, 4 * bar - 1000), noteHz (64), 0.5);
    }
}

TEST_F (SongRenderTest, TempoMatchedClipKeepsItsPitchAtTheSongTempo)
{
    // Two beats at 60 bpm: a second of 440 Hz, then a second of 660 Hz.
    writeWav (root.root.getChildFile ("loops/slow.wav"), 88200,
              [] (int i)
              {
                  const double hz = i < 44100 ? 440.0 : 660.0;
                  return 0.5f * (float)std::sin (juce::MathConstants<double>::twoPi * hz * i / sampleRate);
              });

    for (const char* stretch : { "", "fast" })
    {
        SCOPED_TRACE (stretch);
        Song song; // 120 bpm: the two beats last one second
        song.lengthBars = 1.0;
        SongTrack loop;
        loop.name = "Loop";
        loop.source.kind = "audio";
        SongAudioClip clip;
        clip.file = "loops/slow.wav";
        clip.lengthBeats = 2.0;
        clip.sourceBpm = 60.0;
        clip.stretch = stretch;
        loop.audioClips = { clip };
        song.tracks = { loop };

        const auto out = render (song, 1.5);
        EXPECT_NEAR (zeroCrossingHz (out, 4410, 17640), 440.0, 2.0);
        EXPECT_NEAR (zeroCrossingHz (out, 26460, 39690), 660.0, 2.0);
        EXPECT_LT (rmsOf (out, 46000, 4410), 0.01);
    }
}

TEST_F (SongRenderTest, KitTrackPlaysVelocityLayersInTurn)
{
    // Three one-shot samples of constant level 0.25, 0.5 and 0.75.
    auto writeWav = [this] (const juce::String& name, float level)
    {
        auto file = root.root.getChildFile ("kits/drumkit/" + name);
        file.getParentDirectory().createDirectory();
        juce::AudioBuffer<float> audio (1, 4410);

        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (0, i, level);

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), sampleRate, 1, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    };

    writeWav ("soft.wav", 0.25f);
    writeWav ("hardA.wav", 0.5f);
    writeWav ("hardB.wav", 0.75f);
    root.file ("kits/drumkit/kit.json", R"({"samples": [], "velLayers": [{"note": 36, "layers": [
        {"file": "hardA.wav", "rr": ["hardB.wav"]}, {"file": "soft.wav", "velHi": 0.5}]}]})");

    Song song;
    song.lengthBars = 1.0;
    SongTrack kit;
    kit.name = "Kit";
    kit.source.kind = "sample";
    kit.source.id = "drumkit";
    // One round-robin counter per kit note, shared by its layers.
    kit.notes = { { 0.0, 0.25, 36, 0.4, 1.0 },
                  { 1.0, 0.25, 36, 1.0, 1.0 },
                  { 2.0, 0.25, 36, 1.0, 1.0 },
                  { 3.0, 0.25, 36, 1.0, 1.0 } };
    song.tracks = { kit };

    const auto out = render (song, 2.0);
    const float expected[] = { 0.25f * 51.0f / 127.0f, 0.75f, 0.5f, 0.75f };

    for (int k = 0; k < 4; ++k)
    {
        EXPECT_NEAR (onsetAfter (out, k * samplesPerBeat - 100), k * samplesPerBeat, 1) << "hit " << k;
        EXPECT_NEAR (out.getSample (0, k * samplesPerBeat + 1000), expected[k], 1.0e-4) << "hit " << k;
        EXPECT_NEAR (out.getSample (1, k * samplesPerBeat + 1000), expected[k], 1.0e-4) << "hit " << k;
    }
}

TEST_F (SongRenderTest, AutomationAndModulatorsRenderTheSameBitsAtAnyBlockSize)
{
    // Every kind of moving value at once: a source parameter, the fader and an
    // equaliser band on curves, an LFO on the pan, a follower ducking the lead
    // from the kick (a track after it), a send into a reverb bus and the master
    // volume on a curve. Block sizes that are no multiple of anything used to
    // move the values by where the blocks were cut.
    juce::String text = R"({"bpm": 117, "lengthBars": 2,
        "buses": [{"id": "space", "fx": [{"id": "fx_reverb"}]}],
        "automation": [{"target": "masterGainDb", "points": [[0, -8], [5.3, 0, 0.4], [7.9, -3]]}],
        "modulators": [{"kind": "lfo", "target": "tracks.Lead.pan", "rateHz": 3.1, "depth": 0.7, "shape": 1},
                       {"kind": "follower", "target": "tracks.Lead.gainDb", "source": "Kick",
                        "attackMs": 1, "releaseMs": 60, "depth": -0.8}],
        "tracks": [
          {"name": "Lead", "source": {"kind": "faust", "id": "acid303"},
           "fx": [{"type": "eq", "params": {"midGain": 6, "midFreq": 900}}],
           "sends": [{"bus": "space", "gainDb": -9}],
           "automation": [{"target": "source.cutoff", "points": [[0, 200], [6, 1800, 0.5]]},
                          {"target": "gainDb", "points": [[0, -20], [3.1, 0]]},
                          {"target": "fx[0].Mid freq 1", "points": [[1, 300], [7, 4000, -0.3]]}],
           "notes": [)";

    for (int i = 0; i < 16; ++i)
        text << (i > 0 ? ", " : "") << "{\"start\": " << i * 0.5 << ", \"len\": 0.4, \"pitch\": " << 45 + (i * 5) % 12
             << "}";

    text << R"(]},
          {"name": "Kick", "source": {"kind": "faust", "id": "kick_808"},
           "notes": [{"start": 0, "len": 0.25, "pitch": 36}, {"start": 1, "len": 0.25, "pitch": 36},
                     {"start": 2.5, "len": 0.25, "pitch": 36}, {"start": 4, "len": 0.25, "pitch": 36},
                     {"start": 5.75, "len": 0.25, "pitch": 36}]}]})";

    Song song;
    juce::String error;
    ASSERT_TRUE (parseSongText (text, song, &error)) << error;

    const double seconds = 8.0 * 60.0 / 117.0 + 0.5;
    const auto reference = render (song, seconds, -1, 512);
    ASSERT_GT (reference.getMagnitude (0, reference.getNumSamples()), 0.05f);

    for (int blockSize : { 64, 100, 1024, 4096, 37 })
    {
        const auto out = render (song, seconds, -1, blockSize);
        ASSERT_EQ (out.getNumSamples(), reference.getNumSamples());
        int differing = 0;

        for (int ch = 0; ch < 2; ++ch)
            differing += std::memcmp (out.getReadPointer (ch), reference.getReadPointer (ch),
                                      sizeof (float) * (size_t)out.getNumSamples()) != 0
                             ? 1
                             : 0;

        EXPECT_EQ (differing, 0) << "block size " << blockSize;
    }
}
