// The window's small pure pieces: the patch leads built from the rails'
// cards, the master level meter, the hearing strip's playhead column, and
// the drop veil's rows and card (its picture lands in the gallery).
#include "window/DropVeil.h"
#include "window/PatchLeads.h"
#include "window/painting/WindowPainting.h"
#include "look/Palette.h"

#include <gtest/gtest.h>

using namespace vexadaw;

namespace
{
LeadScene sceneWithLanes()
{
    LeadScene s;
    s.railX = 300.0f;
    s.railWidth = 200.0f;
    s.master = { 900.0f, 20.0f };
    s.lanesTop = 100.0f;
    s.fieldWidth = 1000.0f;
    s.laneOf = [] (const juce::String& name)
    {
        if (name == "keys")
            return juce::Rectangle<float> (40.0f, 120.0f, 600.0f, 60.0f);
        if (name == "bass")
            return juce::Rectangle<float> (40.0f, 180.0f, 600.0f, 40.0f);
        return juce::Rectangle<float>();
    };
    s.colourOf = [] (const juce::String& name)
    { return name == "keys" ? juce::Colour (0xff112233) : juce::Colours::transparentBlack; };
    return s;
}

RailAnchor card (const juce::String& target, int kind, float y = 200.0f)
{
    return { { 310.0f, y, 180.0f, 60.0f }, target, kind, false, false };
}
} // namespace

TEST (PatchLeads, MasterLeadsSpreadSidewaysAndTrackLeadsAlternateDown)
{
    auto scene = sceneWithLanes();
    std::map<juce::String, int> fan;
    std::vector<PatchField::LeadSpec> leads;
    buildPatchLeads ({ card ("master", 1), card ("x", 5), card ("keys", 1), card ("keys", 2), card ("keys", 3) }, scene,
                     fan, leads);
    ASSERT_EQ (leads.size(), 5u);
    EXPECT_FLOAT_EQ (leads[0].end.x, 900.0f - 4.5f);
    EXPECT_FLOAT_EQ (leads[1].end.x, 900.0f + 4.5f);
    EXPECT_FLOAT_EQ (leads[0].end.y, 20.0f);
    // The keys lane's middle, 2.5 px into it: offsets 0, 3, 0.
    for (int i = 2; i < 5; ++i)
        EXPECT_FLOAT_EQ (leads[(size_t)i].end.x, 42.5f);
    EXPECT_FLOAT_EQ (leads[2].end.y, 150.0f);
    EXPECT_FLOAT_EQ (leads[3].end.y, 153.0f);
    EXPECT_FLOAT_EQ (leads[4].end.y, 150.0f);
    // Colours: accent for the master, the track's own colour for its lane.
    EXPECT_EQ (leads[0].colour, Palette::accent);
    EXPECT_EQ (leads[2].colour, juce::Colour (0xff112233));
    EXPECT_EQ (leads[0].key, "L:master:1:0");
    EXPECT_EQ (leads[4].key, "L:keys:3:4");
}

TEST (PatchLeads, ACardWithoutItsTrackDrawsNoLeadAndTakesNoChannel)
{
    auto scene = sceneWithLanes();
    std::map<juce::String, int> fan;
    std::vector<PatchField::LeadSpec> leads;
    buildPatchLeads ({ card ("deleted", 1, 140.0f), card ("bass", 1, 200.0f), card ("keys", 1, 260.0f) }, scene, fan,
                     leads);
    ASSERT_EQ (leads.size(), 2u);
    // The first lead that draws runs in the first channel (16 px off the rail).
    ASSERT_EQ (leads[0].waypoints.size(), 2u);
    EXPECT_FLOAT_EQ (leads[0].waypoints[0].x, 300.0f - 16.0f);
    EXPECT_FLOAT_EQ (leads[1].waypoints[0].x, 300.0f - 22.0f);
    EXPECT_FLOAT_EQ (leads[0].start.x, 314.0f);
    EXPECT_FLOAT_EQ (leads[0].start.y, 248.0f);
    // A track nobody knows keeps the accent colour; bass has no colour of its own.
    EXPECT_EQ (leads[0].colour, Palette::accent);
    EXPECT_FALSE (fan.count ("T:deleted"));
}

TEST (PatchLeads, RightRailLeadsClimbOverTheLanesAndPulseOnlyWhileStreaming)
{
    auto scene = sceneWithLanes();
    scene.leaveLeft = false;
    scene.railX = 900.0f;
    scene.railWidth = 90.0f;
    for (const bool streaming : { false, true })
    {
        scene.streaming = streaming;
        std::map<juce::String, int> fan;
        std::vector<PatchField::LeadSpec> leads;
        auto live = card ("keys", 1);
        live.live = true;
        buildPatchLeads ({ live, card ("master", 5) }, scene, fan, leads);
        ASSERT_EQ (leads.size(), 2u);
        // The channel stops 10 px short of the field's right edge.
        ASSERT_EQ (leads[0].waypoints.size(), 3u);
        EXPECT_FLOAT_EQ (leads[0].waypoints[0].x, 990.0f);
        EXPECT_FLOAT_EQ (leads[0].waypoints[1].y, 92.0f);
        EXPECT_FLOAT_EQ (leads[0].waypoints[2].x, 42.5f);
        EXPECT_FLOAT_EQ (leads[0].start.x, 310.0f + 180.0f - 4.0f);
        EXPECT_FLOAT_EQ (leads[0].flow, streaming ? 0.45f : 0.0f);
        EXPECT_FALSE (leads[0].thin);
        EXPECT_TRUE (leads[1].thin);
        EXPECT_TRUE (leads[1].key.startsWith ("R:master:5:"));
    }
}

TEST (MasterMeter, FullScaleIsPinkToTheEdgeAndSilenceLeavesOnlyTheTrough)
{
    auto paint = [] (float db)
    {
        juce::Image image (juce::Image::ARGB, 100, 10, true);
        juce::Graphics g (image);
        paintMasterMeter (g, { 0.0f, 0.0f, 100.0f, 10.0f }, db, -100.0f);
        return image;
    };
    const auto full = paint (0.0f);
    const auto right = full.getPixelAt (97, 5);
    EXPECT_NEAR (right.getRed(), Palette::pink.getRed(), 12);
    EXPECT_NEAR (right.getGreen(), Palette::pink.getGreen(), 12);
    const auto left = full.getPixelAt (3, 5);
    EXPECT_GT (left.getGreen(), left.getRed()); // green at the left edge

    const auto silent = paint (-60.0f);
    for (int x : { 3, 50, 97 })
        EXPECT_EQ (silent.getPixelAt (x, 5), Palette::ink) << x;
}

TEST (HearPlayhead, ColumnFollowsTheFractionInsideTheShownWindow)
{
    struct Case
    {
        int header;
        double from, to, fraction;
        juce::Rectangle<int> expected;
    };
    const Case cases[] = {
        { 210, -1.0, -1.0, 0.5, { 210 + 392 - 4, 0, 9, 46 } }, // area 1000 - 210 - 6 = 784
        { 0, -1.0, -1.0, 0.0, { 2, 0, 9, 46 } },               // no caption column: starts at 6
        { 3, -1.0, -1.0, 1.0, { 6 + 988 - 4, 0, 9, 46 } },     // a caption under 7 px counts as none
        { 210, 0.5, 1.0, 0.75, { 210 + 392 - 4, 0, 9, 46 } },  // mapped into the shown half
        { 210, 0.5, 1.0, 0.25, {} },                           // outside the shown window
        { 210, -1.0, -1.0, -0.1, {} },                         // no playhead
    };
    for (const auto& c : cases)
        EXPECT_EQ (hearPlayheadColumn (1000, 46, c.header, c.from, c.to, c.fraction), c.expected)
            << c.header << " " << c.from << " " << c.fraction;
    EXPECT_TRUE (hearPlayheadColumn (10, 46, 0, -1.0, -1.0, 0.5).isEmpty()); // too narrow to hold a column
}

TEST (DropVeil, EightFilesShowFiveRowsAndTheRestAsOneLine)
{
    DropVeil veil;
    veil.setBounds (0, 0, 900, 600);
    juce::StringArray paths;
    for (int i = 0; i < 8; ++i)
        paths.add ("/tmp/drop/take " + juce::String (i) + (i == 2 ? ".txt" : ".wav"));
    veil.setFiles (paths);
    EXPECT_TRUE (veil.isVisible());
    ASSERT_EQ (veil.getEntries().size(), 5u);
    EXPECT_EQ (veil.getEntries()[0].name, "take 0.wav");
    EXPECT_EQ (veil.getExtraCount(), 3);
    EXPECT_TRUE (veil.getHasAudio());
    EXPECT_EQ (veil.heading(), "DROP ANYWHERE - AUDIO LANDS ON THE LANE UNDER THE HAND");
    const auto card = DropVeil::cardBounds (veil.getLocalBounds().toFloat(), 5, true);
    EXPECT_EQ (card, juce::Rectangle<float> (170.0f, 205.0f, 560.0f, 190.0f));

    // The picture: dimmed window, the card in the middle, nothing outside it.
    auto image = veil.createComponentSnapshot (veil.getLocalBounds(), true, 1.0f);
    const auto corner = image.getPixelAt (5, 5);
    EXPECT_NEAR (corner.getAlpha(), 77, 3); // black at alpha 0.3
    EXPECT_NE (image.getPixelAt (450, 300), corner);
#ifdef VEXADAW_GALLERY
    const juce::File folder (VEXADAW_GALLERY);
    folder.createDirectory();
    auto file = folder.getChildFile ("drop_veil_eight_files.png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
#endif
}

TEST (DropVeil, RefusedFilesAndTheChatZoneChangeHeadingAndHints)
{
    DropVeil veil;
    veil.classify = [] (const juce::String& ext)
    {
        if (ext == "wav")
            return DropClass{ true, "audio", "lands on the lane under the hand" };
        return DropClass{ false, "", "not a file I can use" };
    };
    veil.setFiles ({ "/a/loop.wav", "/a/notes.xyz" });
    ASSERT_EQ (veil.getEntries().size(), 2u);
    EXPECT_FALSE (veil.getEntries()[1].accepted);
    EXPECT_EQ (veil.getEntries()[1].hint, "not a file I can use");
    EXPECT_EQ (veil.getExtraCount(), 0);
    veil.setOverChat (true);
    EXPECT_EQ (veil.heading(), "DROP ON THE CHAT - ANY FILE BECOMES AGENT CONTEXT");
    veil.setFiles ({ "/a/notes.xyz" });
    veil.setOverChat (false);
    EXPECT_EQ (veil.heading(), "DROP ANYWHERE - I WILL ROUTE IT");
    // A new drag starts from nothing.
    EXPECT_FALSE (veil.getHasAudio());
    EXPECT_EQ (veil.getEntries().size(), 1u);
}
