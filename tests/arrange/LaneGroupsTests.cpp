// Lane families, the groups they form, and the group bar's painting and clicks.
#include "LookTestEnvironment.h"

#include "arrange/LaneGroups.h"
#include "arrange/SetShift.h"
#include "look/Palette.h"

#include <gtest/gtest.h>

using namespace vexadaw;

namespace
{
// The kind defaults to "faust", under which the name decides the family; the other kinds can
// override it.
SongTrack named (const juce::String& name, const juce::String& kind = "faust")
{
    SongTrack t;
    t.name = name;
    t.source.kind = kind;
    return t;
}

// Keeps one entry per track, in order, so that positions in the result are lane indices for
// `findLaneGroups`.
std::vector<juce::String> familiesOf (const std::vector<SongTrack>& tracks)
{
    std::vector<juce::String> out;
    for (const auto& t : tracks)
        out.push_back (trackFamily (t));
    return out;
}
} // namespace

TEST (LaneGroups, FamiliesByNameFirstRuleWins)
{
    struct Case
    {
        const char* name;
        const char* kind;
        const char* family;
    };
    // The order of the rules shows where two could match: "Sketch Vocal" goes to the sketches, not
    // the vocals. "Custom Lead" is kit although "Lead" alone has no family, so it is "Custom" that
    // matches. "Spectral" counts as a kind and not as a name, a bus has no family even with
    // "Vocal" in its name, and "VOX" matches regardless of case.
    for (const auto& c :
         { Case{ "Kick", "faust", "kit" }, Case{ "Custom Lead", "faust", "kit" }, Case{ "808 Sub", "sample", "kit" },
           Case{ "Sketch Vocal", "faust", "sketches" }, Case{ "Spectral Choir", "spectral", "spectral" },
           Case{ "My Spectral", "faust", "" }, Case{ "Backing VOX", "faust", "vocals" },
           Case{ "Adlibs", "audio", "vocals" }, Case{ "Vocal Bus", "bus", "" }, Case{ "Lead", "faust", "" } })
        EXPECT_EQ (trackFamily (named (c.name, c.kind)), juce::String (c.family)) << c.name;
}

TEST (LaneGroups, RunsOfTwoOrMoreFromThirteenLanes)
{
    // Twelve lanes: Kick and Snare are neighbours at 0 and 1, Hat 2 stands alone behind Lead, and
    // the bus at 5 separates Vocal 1 at 4 from Vocal 2 and Vox 3 at 6 and 7.
    std::vector<SongTrack> tracks{ named ("Kick"),    named ("Snare"),   named ("Lead"),
                                   named ("Hat 2"),   named ("Vocal 1"), named ("Vocal Bus", "bus"),
                                   named ("Vocal 2"), named ("Vox 3"),   named ("Keys"),
                                   named ("Pad"),     named ("Arp"),     named ("Bass") };
    EXPECT_TRUE (findLaneGroups (familiesOf (tracks)).empty()) << "twelve lanes never group";

    // The thirteenth lane has no family itself, so the groups appear purely because the count has
    // passed twelve.
    tracks.push_back (named ("Strings"));
    const auto groups = findLaneGroups (familiesOf (tracks));
    // Fatal, because the lines below index both groups.
    ASSERT_EQ (groups.size(), 2u);
    EXPECT_EQ (groups[0].name, "kit");
    EXPECT_EQ (groups[0].firstLane, 0);
    EXPECT_EQ (groups[0].laneCount, 2);
    EXPECT_EQ (groups[1].name, "vocals");
    EXPECT_EQ (groups[1].firstLane, 6) << "the bus broke the vocal run; Vocal 1 alone has no group";
    EXPECT_EQ (groups[1].laneCount, 2);

    auto lanes = familiesOf (tracks);
    // Two neighbours with the same empty family: equal strings alone must not make a group.
    lanes.push_back ({}); // a lane without a track
    lanes.push_back ({});
    EXPECT_EQ (findLaneGroups (lanes).size(), 2u) << "lanes without a family never group";
}

TEST (LaneGroups, TakeTouchesALaneByNotesChangesOrAutomation)
{
    TrackDiff diff;
    EXPECT_FALSE (touchedByTake (nullptr));
    EXPECT_FALSE (touchedByTake (&diff));
    diff.changes.add ("gain");
    EXPECT_TRUE (touchedByTake (&diff));
    // Starts again from an empty diff, so that the automation alone has to make the lane count as
    // touched.
    diff = {};
    diff.automation.push_back ({});
    EXPECT_TRUE (touchedByTake (&diff));
}

TEST (LaneGroups, BarClicksAndWheel)
{
    GroupBar bar;
    bar.setSize (400, 18);
    int folds = 0;
    std::vector<std::pair<char, bool>> calls;
    std::vector<std::pair<double, bool>> wheels;
    bar.onFold = [&] { ++folds; };
    bar.onMute = [&] (bool on) { calls.emplace_back ('M', on); };
    bar.onSolo = [&] (bool on) { calls.emplace_back ('S', on); };
    bar.onWheel = [&] (double d, bool z) { wheels.emplace_back (d, z); };
    // Makes a click on M ask for the opposite, mute off. Solo is left at its default, so S asks
    // for on.
    bar.allMuted = true;

    // Sends a release with no press before it: the bar acts on mouse up, judging by the release
    // position and the button.
    const auto release = [&] (float x, float y, juce::ModifierKeys mods = {})
    {
        const auto when = juce::Time::getCurrentTime();
        bar.mouseUp (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { x, y }, mods, 1.0f, 0.0f,
                                       0.0f, 0.0f, 0.0f, &bar, &bar, when, { x, y }, when, 1, false));
    };
    release (170.0f, 9.0f);  // M
    release (190.0f, 9.0f);  // S
    release (60.0f, 9.0f);   // elsewhere: fold
    release (170.0f, 30.0f); // outside the bar
    release (60.0f, 9.0f, juce::ModifierKeys::rightButtonModifier);
    // M and S each called back once and did not fold the bar too. The release at y 30, below the
    // 18 px bar, and the right button add neither a call nor a fold.
    EXPECT_EQ (calls, (std::vector<std::pair<char, bool>>{ { 'M', false }, { 'S', true } }));
    EXPECT_EQ (folds, 1);

    juce::MouseWheelDetails wheel{};
    // A sideways wheel: 0.5 comes out as -0.5, the same turned sign as on a lane, and ctrl sets
    // the zoom flag.
    wheel.deltaX = 0.5f;
    const auto when = juce::Time::getCurrentTime();
    bar.mouseWheelMove (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 50.0f, 9.0f },
                                          juce::ModifierKeys::ctrlModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &bar, &bar,
                                          when, { 50.0f, 9.0f }, when, 1, false),
                        wheel);
    EXPECT_EQ (wheels, (std::vector<std::pair<double, bool>>{ { -0.5, true } }));
}

TEST (LaneGroups, BarPaintsItsChipsAndDots)
{
    GroupBar bar;
    bar.setSize (420, 20);
    bar.name = "vocals";
    bar.laneCount = 3;
    bar.memberColours = { juce::Colours::red, juce::Colour (0xff40c0ff), juce::Colours::yellow };
    bar.allMuted = true;
    bar.touchedByTake = true;
    bar.folded = true;
    juce::Image image (juce::Image::ARGB, 420, 20, true);
    {
        juce::Graphics g (image);
        g.fillAll (Palette::panel);
        bar.paintEntireComponent (g, false);
    }
    LookTest::writeGallery (image, "group_bar_vocals");
    // The lit M chip is orange, the dark S chip ink.
    EXPECT_LE (LookTest::distance (image.getPixelAt (176, 3), Palette::panel.interpolatedWith (Palette::orange, 0.85f)),
               12);
    // Measures how far the S chip's pixel is from violet; nothing in this test turns solo on, so
    // it must stay well away.
    EXPECT_GT (LookTest::distance (image.getPixelAt (192, 3), Palette::violet), 100);
}

TEST (LaneGroups, IndexSetsFollowARemovedOrInsertedEntry)
{
    // Removing 2 drops that entry and moves the higher ones down: 3 becomes 2 and 7 becomes 6.
    std::set<int> s{ 0, 2, 3, 7 };
    shiftSetAfterRemove (2, s);
    EXPECT_EQ (s, (std::set<int>{ 0, 2, 6 }));
    // Index 9 is above everything in the set, so nothing is dropped or moved.
    shiftSetAfterRemove (9, s);
    EXPECT_EQ (s, (std::set<int>{ 0, 2, 6 }));
    // Only entries above the insert point move up, so 6 becomes 7.
    shiftSetAfterInsert (2, s);
    EXPECT_EQ (s, (std::set<int>{ 0, 2, 7 })) << "the entry at the insert point stays";
}
