/*
 * Draws pairs of songs from a seed and checks the delta engine on each pair. SongMaker makes a
 * song and then alters a copy of it, and the test builds an edit from the first and asks
 * applyEditDelta to turn it into the second. An accepted pair is compared by render with an edit
 * built from the second song, a refused one by state text and render with the first. Counts kept
 * across the pairs then guard against a run that passes because too little was accepted.
 */
#include "LiveTestSupport.h"

#include <algorithm>
#include <random>

// Delta = rebuild, measured on generated songs: random songs get random
// edits (renamed tracks, levels, pans, mutes, rewritten notes, changed
// source and effect parameters, swapped sources, replaced chains, rewritten
// automation, sends, tracks added at the end or removed). Whenever the delta
// engine accepts a pair, the edit renders exactly as a rebuild of the new
// song; whenever it refuses, the edit is exactly as it was.

using namespace vexadaw;
using namespace vexadaw::livetest;

namespace
{
// All draws come from the one generator, so their order decides the songs: adding, dropping or
// moving a draw changes what a seed yields from there on.
class SongMaker
{
public:
    explicit SongMaker (unsigned seed)
        : random (seed)
    {
    }

    // Both ends are included, so integer (0, 2) can give 0, 1 or 2; number leaves out its upper
    // end.
    int integer (int low, int high) { return std::uniform_int_distribution<int> (low, high) (random); }
    double number (double low, double high) { return std::uniform_real_distribution<double> (low, high) (random); }
    bool chance (double p) { return number (0.0, 1.0) < p; }

    template <typename T>
    const T& pick (const std::vector<T>& items)
    {
        // The list must not be empty, or the range would run from 0 to -1. The result refers into
        // the list and lives only as long as it does.
        return items[(size_t)integer (0, (int)items.size() - 1)];
    }

    SongFx effect()
    {
        switch (integer (0, 5))
        {
            case 0:
                return { "fx_comp", "faustfx", "", chance (0.1), { { "ratio", (float)number (1.0, 10.0) } } };
            case 1:
                return { "fx_delay", "faustfx", "", false, { { "mix", (float)number (0.0, 1.0) } } };
            case 2:
                return { "fx_chorus", "faustfx", "", false, {} };
            case 3:
                return { "fx_filter", "faustfx", "", false, {} };
            case 4:
                return { "", "eq", "", false, { { "loGain", (float)number (-6.0, 6.0) } } };
            default:
                return { "", "comp", "", false, { { "ratio", (float)number (1.0, 8.0) } } };
        }
    }

    std::vector<SongFx> chain()
    {
        std::vector<SongFx> slots ((size_t)integer (0, 2));

        for (auto& slot : slots)
            slot = effect();

        return slots;
    }

    std::vector<SongNote> notes()
    {
        std::vector<SongNote> list ((size_t)integer (0, 6));

        // Starts lie on a quarter-beat grid up to 3.75 and lengths reach 1.5, so a note can end as
        // late as 5.25. Notes may overlap or share a start.
        for (auto& n : list)
            n = note (integer (0, 15) * 0.25, integer (1, 6) * 0.25, integer (36, 72), number (0.2, 1.0),
                      chance (0.2) ? 0.5 : 1.0);

        std::sort (list.begin(), list.end(), [] (auto& a, auto& b) { return a.start < b.start; });
        return list;
    }

    SongAuto lane (const juce::String& target, double low, double high)
    {
        SongAuto a;
        a.target = target;
        // Multiplying by 1.0 makes the whole number a double, which the braces need: they reject a
        // narrowing from int. The second point lies at 1 to 4, so the two never coincide.
        a.points = { { 0.0, number (low, high), 0.0 }, { integer (1, 4) * 1.0, number (low, high), 0.0 } };
        return a;
    }

    std::vector<SongAuto> automation (const SongTrack& t)
    {
        std::vector<SongAuto> lanes;

        if (chance (0.3))
            lanes.push_back (lane ("gainDb", -20.0, 0.0));

        if (chance (0.15))
            lanes.push_back (lane ("pan", -1.0, 1.0));

        // The test for an empty chain must come first, as it guards fx[0]. The effect's id is not
        // looked at.
        if (! t.fx.empty() && t.fx[0].kind == "faustfx" && chance (0.15))
            lanes.push_back (lane ("fx[0].mix", 0.0, 1.0));

        return lanes;
    }

    SongTrack track (const Song& song, int index)
    {
        static const std::vector<juce::String> voices{ "kick_808", "snare",   "hat",      "bass_warm",
                                                       "supersaw", "acid303", "sub_clean" };
        // The index keeps names within a song apart even when the random parts are equal, as in
        // "T0-17" and "T1-17".
        auto t = faustTrack ("T" + juce::String (index) + "-" + juce::String (integer (0, 999)), pick (voices));

        if (chance (0.4))
            t.source.params = { { "cutoff", (float)number (300.0, 3000.0) } };

        t.gainDb = chance (0.5) ? number (-12.0, 0.0) : 0.0;
        t.pan = chance (0.3) ? number (-1.0, 1.0) : 0.0;
        t.muted = chance (0.1);
        t.fx = chain();

        if (! song.buses.empty() && chance (0.5))
            t.sends = { SongSend{ pick (song.buses).id, number (-20.0, 0.0) } };

        // Must follow the chain, because automation() reads t.fx to decide on the effect lane.
        t.automation = automation (t);
        t.notes = notes();
        return t;
    }

    Song song()
    {
        Song s;
        s.bpm = number (160.0, 200.0);
        s.lengthBars = 1.0;

        // Counts down, so two buses come out as "bus2" then "bus1". They must exist before the
        // tracks, whose sends pick among their ids.
        for (int b = integer (0, 2); b > 0; --b)
        {
            SongBus bus;
            bus.id = "bus" + juce::String (b);
            bus.gainDb = number (-6.0, 0.0);

            if (chance (0.7))
                bus.fx = { SongFx{ "fx_reverb", "faustfx", "", false, { { "size", (float)number (0.1, 0.9) } } } };

            s.buses.push_back (bus);
        }

        if (chance (0.5))
            s.master = { SongFx{ "master_limiter", "faustfx", "", false, { { "ceiling", (float)number (-6, 0) } } } };

        for (int i = integer (2, 5); i > 0; --i)
            s.tracks.push_back (track (s, (int)s.tracks.size()));

        return s;
    }

    /** One to three random edits of the kinds the delta engine handles. */
    void edit (Song& s)
    {
        for (int e = integer (1, 3); e > 0; --e)
        {
            // Needs at least one track. Songs start with two or more, and removing one ends the
            // edit. The reference holds only until the track list grows or shrinks.
            auto& t = s.tracks[(size_t)integer (0, (int)s.tracks.size() - 1)];

            // Some draws change nothing, such as a send level on a track without sends, so B can
            // equal A. Values 13 and 14 both reach the default.
            switch (integer (0, 14))
            {
                case 0:
                    t.name << "'";
                    break;
                case 1:
                    t.gainDb = number (-24.0, 3.0);
                    break;
                case 2:
                    t.pan = number (-1.0, 1.0);
                    break;
                case 3:
                    t.muted = ! t.muted;
                    break;
                case 4:
                    t.notes = notes();
                    break;
                case 5:
                    t.source.params["cutoff"] = (float)number (200.0, 4000.0);
                    break;
                case 6:
                    // The temporary list lasts until the assignment is done. The source's
                    // parameters stay, and the id drawn may be the one it already has.
                    t.source.id = pick (std::vector<juce::String>{ "acid303", "supersaw", "bass_warm" });
                    break;
                case 7:
                    if (! t.fx.empty())
                        t.fx[0].params["mix"] = (float)number (0.0, 1.0);
                    break;
                case 8:
                    // The track's automation is kept, so a lane on fx[0].mix may now face another
                    // effect or an empty chain.
                    t.fx = chain();
                    break;
                case 9:
                    t.automation = automation (t);
                    break;
                case 10:
                    for (int n = integer (1, 2); n > 0; --n)
                    {
                        auto added = track (s, (int)s.tracks.size());
                        added.automation.clear();
                        s.tracks.push_back (added);
                    }
                    return; // `t` may have moved
                case 11:
                    // Draws its own index rather than taking t, so tracks go from the front,
                    // middle or end.
                    if (s.tracks.size() > 1)
                        s.tracks.erase (s.tracks.begin() + integer (0, (int)s.tracks.size() - 1));
                    return;
                case 12:
                    if (! t.sends.empty())
                        t.sends[0].gainDb = number (-30.0, 0.0);
                    break;
                case 13:
                    s.masterGainDb = number (-6.0, 0.0);

                    if (! s.master.empty())
                        s.master[0].params["ceiling"] = (float)number (-6.0, 0.0);
                    break;
                default:
                    if (! s.buses.empty())
                        s.buses[0].gainDb = number (-12.0, 0.0);
                    break;
            }
        }
    }

private:
    std::mt19937 random;
};

struct GeneratedDeltaTest : ::testing::TestWithParam<unsigned>
{
    TempRoot root;
    std::unique_ptr<Engine> engine = makeEngine();

    void SetUp() override { registerStandIns (*engine); }
};
} // namespace

TEST_P (GeneratedDeltaTest, AnAcceptedDeltaRendersAsTheRebuildAndARefusedOneChangesNothing)
{
    SongMaker maker (GetParam());
    constexpr int numPairs = 55;
    int accepted = 0;
    juce::StringArray classesSeen;

    for (int n = 0; n < numPairs; ++n)
    {
        const Song a = maker.song();
        Song b = a;
        maker.edit (b);
        SCOPED_TRACE ("pair " + std::to_string (n) + "\nA: " + songToText (a).toStdString() +
                      "\nB: " + songToText (b).toStdString());

        auto edit = buildEdit (*engine, a, 0);
        // Taken before the delta, which works on this same edit in place.
        const auto stateBefore = stateText (*edit);
        // A marker: if it is still there after a refusal, the call wrote no classes.
        juce::String why = "untouched";

        if (applyEditDelta (*edit, a, b, &why, true))
        {
            ++accepted;
            // Several classes arrive joined, so "mix+fxshape" counts as "mix" and "fxshape".
            classesSeen.addTokens (why, "+", "");
            auto rebuilt = buildEdit (*engine, b, 1);
            ASSERT_TRUE (sameBits (renderMix (*edit), renderMix (*rebuilt))) << "classes " << why;
        }
        else
        {
            EXPECT_EQ (why, "untouched");
            EXPECT_EQ (stateText (*edit), stateBefore);
            // The render is checked as well as the state text, to catch a change that is heard but
            // not written in the state.
            auto fresh = buildEdit (*engine, a, 1);
            ASSERT_TRUE (sameBits (renderMix (*edit), renderMix (*fresh)));
        }
    }

    classesSeen.removeDuplicates (false);
    // Integer division: 55 / 2 asks for at least 27 accepted pairs per seed.
    EXPECT_GE (accepted, numPairs / 2) << classesSeen.joinIntoString (" ");
    EXPECT_GE (classesSeen.size(), 8) << classesSeen.joinIntoString (" ");
}

// Each seed runs as its own test with a new engine, 220 pairs in all. Both minimums must hold for
// each seed alone.
INSTANTIATE_TEST_SUITE_P (FourSeeds, GeneratedDeltaTest, ::testing::Values (1u, 2u, 3u, 4u));
