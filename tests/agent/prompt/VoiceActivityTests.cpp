// The speech detector tick by tick: levels in, decisions out through a
// recorder of its actions (no files, no processes, no clock).
#include "agent/prompt/VoiceActivity.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vexadaw;

namespace
{
constexpr float loud = 0.2f, quiet = 0.0f;
constexpr juce::int64 bytesPerTick = 32000 / 24; // what a live recorder adds per tick, roughly

struct Cut
{
    juce::int64 from, to;
    bool isFinal;
    int tick;
};

/** Records what the detector asks for; readiness and recorder restarts as set. */
struct Recorder : VoiceActivity::Actions
{
    bool ready = true, recycleOk = true, restartOk = true;
    std::vector<Cut> cuts;
    juce::StringArray lines, ended;
    int stateChanges = 0, recycles = 0, restarts = 0, tick = 0;
    juce::int64* takeSize = nullptr; ///< a new recorder starts an empty take

    bool readyForSlice() override { return ready; }
    void sendSlice (juce::int64 from, juce::int64 to, bool isFinal) override
    {
        cuts.push_back ({ from, to, isFinal, tick });
    }
    bool recycleRecorder() override { return ++recycles, emptyTake(), recycleOk; }
    bool restartRecorder() override { return ++restarts, emptyTake(), restartOk; }
    void emptyTake()
    {
        if (takeSize != nullptr)
            *takeSize = 0;
    }
    void endVoiceMode (const juce::String& line) override { ended.add (line); }
    void log (const juce::String& line) override { lines.add (line); }
    void stateChanged() override { ++stateChanges; }
    juce::String recorderName() override { return "parec"; }
};

/** Drives the detector: every tick the take grows and time moves 41 ms. */
struct Drive
{
    VoiceActivity v;
    Recorder r;
    juce::uint32 now = 1000;
    juce::int64 size = 0;
    bool fake = true;

    Drive()
    {
        v.start (now);
        r.takeSize = &size;
    }
    void ticks (int n, float level, juce::int64 growth = bytesPerTick)
    {
        for (int i = 0; i < n; ++i)
        {
            now += 41;
            size += growth;
            ++r.tick;
            v.tick (now, size, level, fake, r);
        }
    }
    std::vector<Cut> finals() const
    {
        std::vector<Cut> out;
        for (auto& c : r.cuts)
            if (c.isFinal)
                out.push_back (c);
        return out;
    }
};
} // namespace

TEST (VoiceActivity, LoudRunsStartSpeechOnlyAtTheFifthTick)
{
    struct Case
    {
        int loudTicks;
        juce::int64 takeBefore;
        int expectState;
        juce::int64 expectStart; // -1: no utterance
    };
    const Case cases[] = {
        { 4, 200000, 1, -1 },                            // a burst of four never speaks
        { 5, 200000, 2, 200000 + bytesPerTick - 24000 }, // pre-roll of 0.75 s before the first loud tick
        { 5, 10000, 2, 0 },                              // speech early in the take starts at byte 0
    };
    for (const auto& c : cases)
    {
        Drive d;
        d.ticks (1, quiet, c.takeBefore);
        d.ticks (c.loudTicks, loud);
        if (c.expectState == 1)
            d.ticks (1, quiet); // the run breaks
        EXPECT_EQ (d.v.state, c.expectState) << c.loudTicks;
        EXPECT_EQ (d.r.stateChanges, c.expectState == 2 ? 1 : 0);
        if (c.expectStart >= 0)
            EXPECT_EQ (d.v.utteranceStart, c.expectStart);
        EXPECT_TRUE (d.r.cuts.empty());
    }

    // After a broken burst, the next loud run measures its own pre-roll.
    Drive d;
    d.ticks (1, quiet, 100000);
    d.ticks (4, loud);
    d.ticks (3, quiet);
    const auto sizeBeforeRun = d.size;
    d.ticks (5, loud);
    EXPECT_EQ (d.v.state, 2);
    EXPECT_EQ (d.v.utteranceStart, sizeBeforeRun + bytesPerTick - 24000);
}

TEST (VoiceActivity, PartialsComeEightThenTwelveTicksApartAndTheTwentySixthQuietTickEndsSpeech)
{
    Drive d;
    d.ticks (1, quiet, 100000);
    d.ticks (5, loud); // speaking after tick 6
    const auto start = d.v.utteranceStart;
    d.ticks (40, loud);
    std::vector<int> partialTicks;
    for (auto& c : d.r.cuts)
    {
        EXPECT_FALSE (c.isFinal);
        EXPECT_EQ (c.from, start);
        partialTicks.push_back (c.tick);
    }
    EXPECT_EQ (partialTicks, (std::vector<int>{ 14, 26, 38 }));

    // Quiet: partials keep their rhythm up to the 25th quiet tick; the 26th
    // ends the utterance with a final and no partial, although one is due.
    d.r.cuts.clear();
    d.ticks (25, quiet, 0);
    EXPECT_EQ (d.v.state, 2);
    d.v.ticksSincePartial = 11; // a partial falls due on the next tick
    d.ticks (1, quiet, 0);
    EXPECT_EQ (d.v.state, 1);
    ASSERT_FALSE (d.r.cuts.empty());
    const auto last = d.r.cuts.back();
    EXPECT_TRUE (last.isFinal);
    EXPECT_EQ (last.tick, d.r.tick);
    EXPECT_EQ (last.from, start);
    EXPECT_EQ (last.to, d.size);
    for (auto& c : d.r.cuts)
        EXPECT_TRUE (c.tick != d.r.tick || c.isFinal) << "no partial on the ending tick";
    EXPECT_EQ (d.v.utteranceStart, -1);
}

TEST (VoiceActivity, LongUtterancesAreCutWithoutAPauseAt704000AndAtAShortPauseAt448000)
{
    {
        Drive d; // a monologue without pauses
        d.ticks (5, loud);
        d.ticks (600, loud);
        const auto f = d.finals();
        ASSERT_GE (f.size(), 1u);
        EXPECT_EQ (f[0].from, 0);
        EXPECT_GT (f[0].to, VoiceActivity::longCutBytes);
        EXPECT_LE (f[0].to - bytesPerTick, VoiceActivity::longCutBytes) << "the first tick past the limit";
        EXPECT_EQ (d.v.state, 2) << "speaking goes on";
        EXPECT_EQ (f.size() > 1 ? f[1].from : d.v.utteranceStart, f[0].to) << "from where the cut was";
    }
    {
        Drive d; // 15 s of speech, then a pause of six quiet ticks
        d.ticks (5, loud);
        while (d.size < 480000)
            d.ticks (1, loud);
        EXPECT_TRUE (d.finals().empty()) << "below 704,000 without a pause";
        d.ticks (5, quiet);
        EXPECT_TRUE (d.finals().empty()) << "five quiet ticks are no pause yet";
        d.ticks (1, quiet);
        ASSERT_EQ (d.finals().size(), 1u);
        EXPECT_EQ (d.finals()[0].to, d.size);
        EXPECT_EQ (d.v.state, 2);
    }
}

TEST (VoiceActivity, AnUnreadyEarHoldsBackPartialsAndCutsButNeverTheEndOfSpeech)
{
    Drive d;
    d.r.ready = false;
    d.ticks (5, loud);
    d.ticks (700, loud);
    EXPECT_TRUE (d.r.cuts.empty());
    d.ticks (26, quiet);
    ASSERT_EQ (d.r.cuts.size(), 1u);
    EXPECT_TRUE (d.r.cuts[0].isFinal);
    EXPECT_EQ (d.r.cuts[0].from, 0);
}

TEST (VoiceActivity, TheTakeIsRecycledPastItsLimitOnAQuietTick)
{
    {
        Drive d;
        d.ticks (1, quiet, VoiceActivity::recycleBytes); // at the limit: nothing yet
        EXPECT_EQ (d.r.recycles, 0);
        d.ticks (1, loud, 1); // past it, but loud
        EXPECT_EQ (d.r.recycles, 0);
        d.ticks (1, quiet, 1);
        EXPECT_EQ (d.r.recycles, 1);
        EXPECT_EQ (d.v.readPosition, 0);
        EXPECT_EQ (d.v.largestSize, 0);
        EXPECT_EQ (d.v.utteranceStart, -1);
        EXPECT_TRUE (d.r.ended.isEmpty());
    }
    {
        Drive d;
        d.r.recycleOk = false;
        d.ticks (1, quiet, VoiceActivity::recycleBytes + 1);
        EXPECT_EQ (d.r.ended, juce::StringArray ("[voice] recorder died on recycle"));
    }
}

TEST (VoiceActivity, TheWatchdogRestartsAStalledRecorderOnceThenGivesUp)
{
    Drive d;
    d.fake = false;
    d.ticks (1, loud, 5000);
    d.ticks (53, quiet, 0); // 2,173 ms without growth
    EXPECT_EQ (d.r.restarts, 0);
    d.ticks (1, quiet, 0); // 2,214 ms
    EXPECT_EQ (d.r.restarts, 1);
    EXPECT_TRUE (d.r.lines.contains ("[voice] the ear stalled - reconnected (parec)"));
    EXPECT_EQ (d.v.readPosition, 0);
    d.ticks (54, quiet, 0);
    EXPECT_EQ (d.r.restarts, 1) << "one restart only";
    EXPECT_EQ (d.r.ended, juce::StringArray (
                              "[voice] the recorder keeps dying - voice mode off (is another app holding the mic?)"));

    Drive failing;
    failing.fake = false;
    failing.r.restartOk = false;
    failing.ticks (1, quiet, 10);
    failing.ticks (60, quiet, 0);
    EXPECT_EQ (failing.r.ended, juce::StringArray ("[voice] the recorder died and would not restart (device busy?)"));

    Drive fed; // a test feeds the take: no stall, whatever the time
    fed.ticks (1, quiet, 10);
    fed.ticks (200, quiet, 0);
    EXPECT_EQ (fed.r.restarts, 0);
    EXPECT_TRUE (fed.r.ended.isEmpty());
}

TEST (VoiceActivity, ASilentMicIsReportedOnce)
{
    const juce::String line =
        "[voice] the mic is silent - check the input device and its level (Settings > Audio & MIDI)";
    Drive d;
    d.ticks (85, 0.001f); // 3,485 ms
    EXPECT_FALSE (d.r.lines.contains (line));
    d.ticks (200, 0.001f);
    EXPECT_EQ (d.r.lines.size(), 1);
    EXPECT_EQ (d.r.lines[0], line);

    Drive heard;
    heard.ticks (1, 0.05f);
    heard.ticks (200, 0.0f);
    EXPECT_FALSE (heard.r.lines.contains (line));
}

TEST (VoiceActivity, ATickReadsOnlyTheNewestBytesAndTheirLevel)
{
    const auto take = juce::File::createTempFile ("take.raw");
    juce::MemoryBlock bytes;
    const juce::int64 total = 3 * 1024 * 1024;
    bytes.setSize ((size_t)total, true);
    auto* samples = static_cast<juce::int16*> (bytes.getData());
    const auto last = (size_t)(total / 2);
    for (size_t i = last - 100; i < last; ++i)
        samples[i] = (juce::int16) ((i % 2) ? 16384 : -16384); // the last 100 samples at half scale
    ASSERT_TRUE (take.replaceWithData (bytes.getData(), bytes.getSize()));

    struct Case
    {
        juce::int64 position;
        int expectRead;
        float expectLevel;
    };
    const Case cases[] = {
        { 0, VoiceActivity::maxReadBytes, 0.5f * std::sqrt (100.0f / 32768.0f) },
        { total - 200, 200, 0.5f },
        { total, 0, 0.0f },
    };
    for (const auto& c : cases)
    {
        auto position = c.position;
        int read = -1;
        const auto level = VoiceActivity::readLevel (take, position, total, &read);
        EXPECT_EQ (read, c.expectRead) << c.position;
        EXPECT_NEAR (level, c.expectLevel, 1e-4f) << c.position;
        EXPECT_EQ (position, total);
    }
    take.deleteFile();
}
