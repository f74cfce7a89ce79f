/*
 * Renders the transport's click into a buffer and compares where each click starts and how loud it
 * is with sample positions worked out from the tempo. A test fills a ClickSettings, transportWith
 * hands it to the edit's transport and goes back to 0, and drive pulls the output that onsets and
 * peakAt then measure. The edit, and with it the transport, is shared by the runs inside one test,
 * so each run stops it and drives it a little further before the next begins.
 */
#include "TransportTestSupport.h"

using namespace vexadaw::engine;
using namespace vexadaw::engine::test;

namespace
{
constexpr int beat = 22050; // 120 bpm at 44100 Hz

struct ClickFixture : ::testing::Test
{
    void SetUp() override { edit->ensureNumberOfAudioTracks (1); }

    TransportControl& transportWith (ClickSettings settings)
    {
        auto& transport = edit->getTransport();
        transport.setClickSettings (settings);
        transport.prepareToPlay (44100.0, 512);
        transport.setPosition (0.0);
        return transport;
    }

    // Looks at 200 samples of channel 0, about 4.5 ms, which must lie inside the buffer.
    static float peakAt (const juce::AudioBuffer<float>& b, int at) { return b.getMagnitude (0, at, 200); }

    std::unique_ptr<Engine> engine = makeEngine();
    std::unique_ptr<Edit> edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
};

// At this gain the tests expect an accented click to peak at 0.5 and a plain one at 0.3.
ClickSettings click (bool emphasise = true)
{
    ClickSettings s;
    s.enabled = true;
    s.emphasiseBars = emphasise;
    s.gain = 0.5f;
    return s;
}
} // namespace

TEST_F (ClickFixture, ClicksFallOnEveryBeatToTheSampleWithTheBarAccentedWhateverTheBlockSize)
{
    // 3/4 from beat 0, 4/4 from beat 6, 90 bpm from beat 6: clicks at the beats'
    // rounded sample positions; bars start at beats 0, 3 and 6, then every 4.
    auto& tempo = edit->getTempoSequence();
    tempo.getTimeSig (0)->setNumerator (3);
    tempo.insertTimeSig (6.0)->setNumerator (4);
    tempo.insertTempo (6.0, 90.0);
    auto& transport = transportWith (click());
    auto map = tempo.getTempoMap();

    std::vector<int> expected;
    for (int b = 0; b < 14; ++b)
        expected.push_back ((int)timeToSample (map->beatsToTime (b), 44100.0));

    juce::AudioBuffer<float> reference;

    // At 441 the beats up to beat 6 start exactly on a block (22050 = 50 * 441); at 512 beat 1
    // lands 34 samples into one (22050 = 43 * 512 + 34).
    for (const int blockSize : { 512, 441, 64, 4096 })
    {
        SCOPED_TRACE (blockSize);
        transport.setPosition (0.0);
        transport.play();
        // The extra 1000 samples leave room for the peak window of the last click.
        auto out = drive (transport, expected.back() + 1000, blockSize);
        transport.stop();
        // The result is dropped, so that anything still sounding after the stop stays out of the
        // next run's buffer.
        drive (transport, 2048, 512);

        EXPECT_EQ (onsets (out, 0), expected);
        EXPECT_NEAR (out.getSample (0, 0), 0.5f, 1.0e-6f) << "a click starts at full level on its sample";

        for (int b = 0; b < 14; ++b)
        {
            const bool bar = b == 0 || b == 3 || b == 6 || b == 10;
            EXPECT_NEAR (peakAt (out, expected[(size_t)b]), bar ? 0.5f : 0.3f, 1.0e-3f) << "beat " << b;
        }

        // The run at 512 becomes the reference; the later block sizes must match it bit for bit on
        // both channels.
        if (reference.getNumSamples() == 0)
            reference = out;
        else
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_EQ (0, std::memcmp (reference.getReadPointer (ch), out.getReadPointer (ch),
                                           sizeof (float) * (size_t)out.getNumSamples()));
    }
}

TEST_F (ClickFixture, SettingsSwitchTheClickOffOrToRecordingOnlyAndSurviveASave)
{
    struct Case
    {
        bool enabled, recordingOnly, recording, emphasise;
        float firstPeak;
    };

    for (auto c : { Case{ false, false, false, true, 0.0f }, Case{ true, true, false, true, 0.0f },
                    Case{ true, true, true, true, 0.5f }, Case{ true, false, false, false, 0.3f } })
    {
        auto settings = click (c.emphasise);
        settings.enabled = c.enabled;
        settings.recordingOnly = c.recordingOnly;
        auto& transport = transportWith (settings);

        if (c.recording)
            transport.record (false);
        else
            transport.play();

        auto out = drive (transport, beat, 512);
        transport.stop();
        drive (transport, 2048, 512);
        EXPECT_NEAR (out.getMagnitude (0, 0, 100), c.firstPeak, 1.0e-6f)
            << c.enabled << c.recordingOnly << c.recording << c.emphasise;
    }

    // Both values are out of range: after the round trip a gain of 7 reads as 1 and mode 9 as no
    // count-in.
    ClickSettings odd;
    odd.gain = 7.0f;
    odd.countInMode = 9;
    odd.write (*edit);
    auto copy = Edit::createEditFromState (*engine, edit->getState(), Edit::EditRole::forEditing);
    EXPECT_EQ (ClickSettings::read (*copy).gain, 1.0f);
    EXPECT_EQ (ClickSettings::read (*copy).countInMode, (int)ClickSettings::noCountIn);
}

TEST_F (ClickFixture, CountInPlaysItsBeatsThenStartsTheTimelineWhereThePlayheadWas)
{
    addTone (*edit->getAudioTracks()[0], { { 60, 4.0, 0.5 } }, 10.0, ToneGeneratorPlugin::square, 0.9f);
    edit->getTempoSequence().getTimeSig (0)->setNumerator (3);

    struct Case
    {
        int mode, beats;
    };

    for (auto c :
         { Case{ ClickSettings::oneBar, 3 }, Case{ ClickSettings::twoBars, 6 }, Case{ ClickSettings::twoBeats, 2 },
           Case{ ClickSettings::oneBeat, 1 }, Case{ ClickSettings::noCountIn, 0 } })
    {
        SCOPED_TRACE (c.mode);
        auto settings = click();
        settings.enabled = false; // the count-in clicks all the same
        settings.countInMode = c.mode;
        auto& transport = transportWith (settings);
        transport.setPosition (2.0); // beat 4: the note starts here

        transport.play (true);
        // One beat more than the count-in. For oneBar that is 4 * 22050 = 88200 samples with
        // onsets at 0, 22050 and 44100 for the clicks and 66150 for the note. Since 66150 / 300 =
        // 220.5, the timeline then starts in the middle of a block.
        auto out = drive (transport, (c.beats + 1) * beat, 300);
        EXPECT_EQ (transport.isCountingIn(), false);
        transport.stop();
        drive (transport, 2048, 512);

        std::vector<int> expected;
        for (int i = 0; i <= c.beats; ++i)
            expected.push_back (i * beat);

        EXPECT_EQ (onsets (out, 0), expected) << "count-in clicks, then the note at the old playhead";
        if (c.beats > 0)
            EXPECT_NEAR (peakAt (out, 0), 0.5f, 1.0e-3f) << "the count-in starts with an accent";

        if (c.beats > 1)
            EXPECT_NEAR (peakAt (out, beat), 0.3f, 1.0e-3f) << "only a bar's first beat is accented";

        if (c.mode == ClickSettings::twoBars)
            EXPECT_NEAR (peakAt (out, 3 * beat), 0.5f, 1.0e-3f) << "the second bar of the count-in is accented";

        // The count-in does not move the playhead: from 88200 it has advanced by the one beat
        // played after it, to 110250, and the stop leaves it there.
        EXPECT_EQ (transport.getPositionSample(), 2 * 44100 + beat);
    }
}
