// What a card reads from the song and how its bodies place values: knob
// choice and normalisation of chain tiles and SOUND cards, the MIX, SENDS
// and master gain scales, item rows and heights, and a few painted pixels
// (painted into images; no display needed).
#include "CardsTestSupport.h"
#include "agent/cards/ActionCard.h"
#include "agent/cards/CardKnob.h"
#include "LookTestEnvironment.h"
#include "look/Palette.h"

#include <gtest/gtest.h>

using namespace vexadaw;
using CardsTest::effect;
using CardsTest::smallSong;

// Checks in two ways how cards turn song values into positions. Small functions for knob choice,
// scales and texts are compared with tables of values; whole cards are filled, by resync from a
// song or by setting fields, then measured, or painted into an image and searched for pixels. The
// pixel tests repeat the card's layout numbers: the body starts 9 px from the left and 22 px from
// the top and is 18 px narrower than the card. A change of that layout has to be followed here.
TEST (CardBodies, ChainKnobsPreferTheUsefulParametersInTheirOrder)
{
    struct Case
    {
        SongFx fx;
        juce::StringArray knobs;
    };
    // At most three knobs come back: in the third case gain goes first as a preferred name, alpha
    // and beta follow by name, and zeta is dropped.
    const Case cases[] = {
        { effect ("fx_x", { { "mix", 0.5f }, { "drive", 1.0f }, { "cutoff", 800.0f } }), { "cutoff", "mix", "drive" } },
        { effect ("fx_x", { { "wobble", 0.5f } }), { "wobble" } },
        { effect ("fx_x", { { "zeta", 1.0f }, { "alpha", 1.0f }, { "gain", 0.0f }, { "beta", 1.0f } }),
          { "gain", "alpha", "beta" } },
        { effect ("fx_x", {}), {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ (chainKnobNames (c.fx), c.knobs) << c.knobs.joinIntoString (",");
}

TEST (CardBodies, ChainKnobNormalisationByName)
{
    struct Case
    {
        const char* name;
        float value, norm;
    };
    // Frequencies run on a logarithmic scale from 20 to 20000, so the middle is 20 * sqrt(1000) =
    // 632.456. Values outside a range are clamped: a cutoff of 5 gives 0 and a mix of 1.5 gives 1.
    // An unknown name such as wobble still gets a place, with 1 at 0.75 and -1 at 0.25.
    const Case cases[] = {
        { "cutoff", 20.0f, 0.0f }, { "cutoff", 5.0f, 0.0f },  { "cutoff", 20000.0f, 1.0f }, { "freq", 632.456f, 0.5f },
        { "mix", 0.3f, 0.3f },     { "mix", 1.5f, 1.0f },     { "ceiling", -1.5f, 0.5f },   { "gain", -30.0f, 0.0f },
        { "level", 6.0f, 1.0f },   { "makeup", -9.0f, 0.5f }, { "pan", -1.0f, 0.0f },       { "knob", 0.0f, 0.5f },
        { "drive", 2.0f, 0.5f },   { "time", 0.75f, 0.5f },   { "wobble", 1.0f, 0.75f },    { "wobble", -1.0f, 0.25f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (chainKnobNorm (c.name, c.value), c.norm, 1e-4) << c.name << " " << c.value;
}

TEST (CardBodies, SoundKnobsByKeywordThenName)
{
    const SongParams params{ { "amp gain", 0.0f }, { "cutoff", 0.0f }, { "gain", 0.0f }, { "wobble", 0.0f } };
    EXPECT_EQ (soundKnobNames (params), juce::StringArray ({ "cutoff", "amp gain", "gain", "wobble" }));
    // Four knobs at most: osc2 and release are keyword matches and come first, a and b fill up by
    // name, and z is left out.
    const SongParams many{ { "a", 0.0f }, { "b", 0.0f }, { "release", 0.0f }, { "osc2", 0.0f }, { "z", 0.0f } };
    EXPECT_EQ (soundKnobNames (many), juce::StringArray ({ "osc2", "release", "a", "b" }));
}

TEST (CardBodies, LevelTextsAndScales)
{
    // Pan is shown in 50 steps to each side: 0.004 * 50 = 0.2 rounds to the centre and -0.5 * 50
    // gives L25.
    EXPECT_EQ (panText (0.004), "pan C");
    EXPECT_EQ (panText (-0.5), "pan L25");
    EXPECT_EQ (panText (1.0), "pan R50");
    EXPECT_FLOAT_EQ (gainTrackFraction (-30.0), 0.0f);
    EXPECT_FLOAT_EQ (gainTrackFraction (10.0), 1.0f);
    EXPECT_FLOAT_EQ (gainTrackFraction (-9.0), 0.5f);
    EXPECT_NEAR (sendBarFraction (-60.0), 0.06f, 1e-6);
    EXPECT_NEAR (sendBarFraction (6.0), 1.0f, 1e-6);
    EXPECT_EQ (effectShortName ("fx_reverb"), "reverb");
    EXPECT_EQ (effectShortName ("vst3:Pro-Q 3"), "Pro-Q 3");
    EXPECT_EQ (effectShortName ("nam:amps/plexi"), "plexi");
}

TEST (CardBodies, ItemRowsAndHeightsByKind)
{
    ActionCard master (ActionCard::master, "t", "master", {});
    for (int i = 0; i < 9; ++i)
        master.chain.push_back (effect ("fx_" + juce::String (i), {}));
    EXPECT_EQ (master.itemRows (350), 2); // 3 a row, at most 6 counted
    EXPECT_EQ (master.itemRows (100), 2); // one a row, still two rows
    master.chain.resize (2);
    EXPECT_EQ (master.itemRows (350), 1);
    master.chain.clear();
    EXPECT_EQ (master.itemRows (350), 1);
    EXPECT_EQ (master.preferredHeight (350), 120);
    EXPECT_EQ (ActionCard (ActionCard::mix, "t", "x", {}).itemRows (350), 0);

    const auto song = smallSong();
    struct Case
    {
        int kind;
        const char* target;
        int height;
    };
    // Targets missing from the song, such as ghost, and the bare kind 9 also need a height, since
    // the feed stacks cards by it.
    const Case cases[] = {
        { ActionCard::fx, "keys", 102 },    // two tiles in one row
        { ActionCard::fx, "bass", 102 },    // "chain cleared" still takes a row
        { ActionCard::sound, "keys", 95 },  // with source parameters
        { ActionCard::sound, "bass", 89 },  // a note sketch
        { ActionCard::sound, "ghost", 75 }, // nothing read
        { ActionCard::mix, "keys", 73 },       { ActionCard::sends, "keys", 59 },
        { ActionCard::sends, "bass", 59 },     { ActionCard::motion, "keys", 79 },
        { ActionCard::motion, "ghost", 79 }, // the song's own lanes
        { ActionCard::master, "master", 120 }, { ActionCard::busCard, "buses", 59 },
        { ActionCard::ears, "x", 62 },         { 9, "x", 59 },
    };
    for (const auto& c : cases)
    {
        ActionCard card (c.kind, "t", c.target, {});
        card.resync (song);
        EXPECT_EQ (card.preferredHeight (240), c.height) << c.kind << " " << c.target;
    }
}

TEST (CardBodies, ResyncThinsLongNoteListsAndKeepsValuesOfAVanishedTrack)
{
    auto song = smallSong();
    auto& notes = song.tracks[0].notes;
    notes.clear();
    for (int i = 0; i < 1000; ++i)
        notes.push_back ({ i * 0.25, 0.25, 40 + i % 12, 0.8, 1.0 });
    ActionCard card (ActionCard::sound, "t", "bass", {});
    card.resync (song);
    ASSERT_EQ (card.sketch.size(), 167u); // every 6th of 1000
    // Index 1 is note 6, which starts at 6 * 0.25 = 1.5.
    EXPECT_FLOAT_EQ (card.sketch[1].start, 1.5f);
    // Measured from the notes that were kept: the last is 996, so 996 * 0.25 + 0.25 = 249.25,
    // while the full list ends at 250.
    EXPECT_FLOAT_EQ (card.sketchLength, 249.25f);

    // Removes the bass track. The reference notes points into it and must not be used from here
    // on.
    song.tracks.erase (song.tracks.begin());
    card.resync (song);
    EXPECT_EQ (card.sketch.size(), 167u);
    EXPECT_EQ (card.sourceId, "sub_bass");

    // A motion card whose track is unknown falls back to the song's own lanes instead of staying
    // empty.
    ActionCard motion (ActionCard::motion, "t", "gone", {});
    motion.resync (song);
    ASSERT_EQ (motion.automation.size(), 1u);
    EXPECT_EQ (motion.automation[0].target, "masterGainDb");
}

namespace
{
juce::Image paintCard (ActionCard& card, int width, int height)
{
    card.setBounds (0, 0, width, height);
    card.updatedAt = ActionCard::now() - 10000; // no fresh flash
    return CardsTest::paintToImage (card);
}

/** The x of the brightest violet-ish pixel in a row, -1 when none. */
int brightestColumn (const juce::Image& image, int y, int x0, int x1)
{
    int best = -1;
    // Starting at 0.4 makes a row without bright pixels answer -1. Hue is not looked at, so
    // callers have to pick a row and a range in which nothing outshines the handle.
    float bestLevel = 0.4f;
    for (int x = x0; x < x1; ++x)
    {
        const auto c = image.getPixelAt (x, y);
        if (c.getBrightness() > bestLevel && c.getFloatAlpha() > 0.5f)
        {
            bestLevel = c.getBrightness();
            best = x;
        }
    }
    return best;
}
} // namespace

TEST (CardBodies, MixHandleClampsToTheEndsOfItsTrack)
{
    const int width = 260;
    int positions[2] = {};
    const double gains[2] = { -30.0, 10.0 };
    for (int i = 0; i < 2; ++i)
    {
        ActionCard card (ActionCard::mix, "t", "keys", {});
        card.gainDb = gains[i];
        card.hasLevels = true;
        const auto image = paintCard (card, width, 73);
        // The handle's core spans body y + 6 .. + 19; the body starts at 22.
        positions[i] = brightestColumn (image, 22 + 12, 9, 9 + width - 18 - 100);
    }
    // bodyW is 242 and the handle travels 242 - 112 = 130 px, so its centre is expected near x 14
    // and x 144, both inside the scan, which stops at 151.
    const int bodyW = width - 18;
    EXPECT_NEAR (positions[0], 9 + 5, 3);
    EXPECT_NEAR (positions[1], 9 + 5 + (bodyW - 112), 3);
}

TEST (CardBodies, ASendAtMinusSixtyStillShowsSixPercent)
{
    ActionCard card (ActionCard::sends, "t", "keys", {});
    card.sendList = { { "verb", -60.0 } };
    const int width = 218; // body 200 wide
    const auto image = paintCard (card, width, 59);
    // Row 0 spans y 22..36; 2 px below its top no text or dot is drawn, and
    // the level bar is brighter than the ink trough.
    const int y = 22 + 2;
    // 150 px into the body lies far beyond a 6 percent bar, so this is the plain trough to compare
    // with.
    const auto trough = image.getPixelAt (9 + 150, y);
    int barEnd = 9;
    for (int x = 9; x < 9 + 60; ++x)
        if (image.getPixelAt (x, y).getBrightness() > trough.getBrightness() + 0.04f)
            barEnd = x;
    // 6 percent of the 200 px body is 12.
    EXPECT_NEAR (barEnd - 9, 12, 3);
}

TEST (CardBodies, KnobArcFollowsTheValue)
{
    const auto litPixels = [] (float p)
    {
        juce::Image image (juce::Image::ARGB, 40, 40, true);
        juce::Graphics g (image);
        drawKnob (g, 20.0f, 20.0f, 12.0f, p, juce::Colour (0xffff0000), false);
        int lit = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
            {
                const auto c = image.getPixelAt (x, y);
                // Counts strong red with little green, so pale or faintly tinted pixels do not add
                // to the arc.
                lit += c.getRed() > 150 && c.getGreen() < 90 ? 1 : 0;
            }
        return lit;
    };
    const int empty = litPixels (0.0f), half = litPixels (0.5f), full = litPixels (1.0f);
    EXPECT_LT (empty, 12); // only the tip's faint glow
    EXPECT_GT (half, empty + 20);
    EXPECT_GT (full, half + 20);
}

TEST (CardBodies, AMasterCardWithAnEmptyChainStillShowsItsGainTrack)
{
    const auto orangeIn = [] (const juce::Image& image, int y0, int y1)
    {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                n += LookTest::distance (image.getPixelAt (x, y), Palette::orange) < 40 ? 1 : 0;
        return n;
    };
    for (const bool emptyChain : { true, false })
    {
        ActionCard card (ActionCard::master, "t", "master", {});
        auto song = smallSong();
        // The song is emptied rather than the card, because resync reads the chain from the song.
        if (emptyChain)
            song.master.clear();
        card.resync (song);
        const auto image = paintCard (card, 260, card.preferredHeight (260));
        // One row of tiles either way: the track sits 59 + 8 px into the body.
        const int trackY = 22 + 59 + 8;
        // With trackY at 89 this covers rows 85 to 97, and the next check covers 22 to 82: orange
        // in the first and none in the second means the track did not slide up into the tile row.
        EXPECT_GT (orangeIn (image, trackY - 4, trackY + 9), 10) << emptyChain;
        EXPECT_EQ (orangeIn (image, 22, trackY - 6), 0) << emptyChain;
    }
}

TEST (CardBodies, AnAutomationLaneWithOnePointHasACaptionButNoCurve)
{
    const auto curvePixels = [] (std::vector<SongAutoPoint> points)
    {
        ActionCard card (ActionCard::motion, "t", "keys", {});
        card.automation = { { "gainDb", std::move (points) } };
        const auto image = paintCard (card, 240, card.preferredHeight (240));
        // Below the one caption row: the curve's band (body y + 14 .. + 34).
        int n = 0;
        for (int y = 22 + 15; y < 22 + 34; ++y)
            for (int x = 9; x < 231; ++x)
            {
                const auto c = image.getPixelAt (x, y); // the violet curve on a faint card
                n += c.getFloatAlpha() > 0.4f && c.getBlue() > 100 ? 1 : 0;
            }
        return n;
    };
    // One point gives no line to draw, so the band must stay empty; the two points below rise from
    // 0 to 1 and do cross it.
    EXPECT_EQ (curvePixels ({ { 4.0, 0.5, 0.0 } }), 0);
    EXPECT_GT (curvePixels ({ { 0.0, 0.0, 0.0 }, { 8.0, 1.0, 0.0 } }), 40);
}

TEST (CardBodies, APaintedCardShowsItsNextReadNotAStalePicture)
{
    auto song = smallSong();
    ActionCard card (ActionCard::mix, "t", "keys", {});
    song.tracks[1].gainDb = -24.0;
    card.resync (song);
    const auto handleAt = [&]
    {
        const auto image = paintCard (card, 260, 73);
        return brightestColumn (image, 22 + 12, 9, 9 + 260 - 18 - 100);
    };
    const int left = handleAt();
    song.tracks[1].gainDb = 6.0;
    card.resync (song);
    const int right = handleAt();
    EXPECT_GT (right - left, 100);
    card.gainDb = -24.0;
    // A field written directly bypasses resync, so the card has to be told that its painted
    // picture is out of date.
    card.markChanged();
    // Exact equality is possible because the same gain at the same size paints the same picture.
    EXPECT_EQ (handleAt(), left);
}
