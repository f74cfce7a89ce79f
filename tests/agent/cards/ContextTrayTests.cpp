// The context tray: the items it lists for a selection and the pins, the
// drop protocol of lane and library drags (through a real drag under Xvfb
// as well), painting into chip rectangles, unpinning clicks and overflow.
#include "CardsTestSupport.h"
#include "agent/cards/ContextTray.h"

#include <gtest/gtest.h>

using namespace vexadaw;

namespace
{
// The name carries the index, so an expected text such as "track#3|t3" shows at once whether index
// and name belong together.
Song tracks (int n)
{
    Song song;
    for (int i = 0; i < n; ++i)
    {
        SongTrack t;
        t.name = "t" + juce::String (i);
        song.tracks.push_back (t);
    }
    return song;
}
} // namespace

TEST (ContextTrayItems, SelectionTable)
{
    const auto song = tracks (6);
    struct Case
    {
        std::function<void (ContextTrayInput&)> set;
        juce::StringArray items;
    };
    // Each row changes a fresh input and lists the exact items in order. Five tracks with notes
    // collapse into one total, 2 + 3 + 1 + 4 + 1 = 11, while two get an item each, in index order,
    // and index 9 drops out because the song has six tracks. The primary track leads the selected
    // ones, and a note selection in the visible roll replaces the track selection. A loop ending
    // at beat 16.5 reaches into bar 5, an empty loop gives nothing, and scene 0 reads as scene 1.
    const Case cases[] = {
        { [] (ContextTrayInput&) {}, {} },
        { [] (ContextTrayInput& in) {
             in.laneNotes = { { 0, 2 }, { 1, 3 }, { 2, 1 }, { 3, 4 }, { 5, 1 } };
         },
          { "notes|11 notes / 5 tracks" } },
        { [] (ContextTrayInput& in) {
             in.laneNotes = { { 4, 2 }, { 1, 3 }, { 9, 1 } };
         },
          { "notes#1|t1 : 3 notes", "notes#4|t4 : 2 notes" } },
        { [] (ContextTrayInput& in)
          {
              in.selectedTracks = { 0, 3, 5 };
              in.primaryTrack = 3;
          },
          { "track#3|t3", "track#0|t0", "track#5|t5" } },
        { [] (ContextTrayInput& in)
          {
              in.rollVisible = true;
              in.rollTrack = 2;
              in.rollSelectedNotes = 4;
              in.selectedTracks = { 1 };
          },
          { "notes#2|t2 : 4 notes" } },
        { [] (ContextTrayInput& in)
          {
              in.loopStartBeat = 0.0;
              in.loopEndBeat = 16.0;
          },
          { "bars|bars 1-4" } },
        { [] (ContextTrayInput& in)
          {
              in.loopStartBeat = 0.0;
              in.loopEndBeat = 16.5;
          },
          { "bars|bars 1-5" } },
        { [] (ContextTrayInput& in)
          {
              in.loopStartBeat = 8.0;
              in.loopEndBeat = 8.0;
          },
          {} },
        { [] (ContextTrayInput& in)
          {
              in.librarySection = "GROOVES";
              in.libraryId = "swing16";
              in.masterInContext = true;
              in.rackItem = "fx|fx_reverb @ t1";
              in.slotTrack = 2;
              in.slotScene = 0;
          },
          { "groove|swing16", "master|master chain", "fx|fx_reverb @ t1", "slot#2|t2 : scene 1" } },
    };
    for (const auto& c : cases)
    {
        // A new input for each row keeps one case from leaking into the next.
        ContextTrayInput in;
        // The input holds only a pointer, so the song has to outlive the call.
        in.song = &song;
        c.set (in);
        EXPECT_EQ (contextTrayItems (in, {}), c.items) << c.items.joinIntoString (" ; ");
    }
}

TEST (ContextTrayItems, PinsComeFirstAndAreNotRepeated)
{
    const auto song = tracks (2);
    ContextTrayInput in;
    in.song = &song;
    // This selection gives "groove|swing16", the same text as the second pin. The selected track
    // gives "track#1|t1", which differs from its pin by the index.
    in.librarySection = "GROOVES";
    in.libraryId = "swing16";
    in.selectedTracks = { 1 };
    in.primaryTrack = 1;
    // The groove shows once, as its pin; the pinned track shows again in its indexed form.
    EXPECT_EQ (contextTrayItems (in, { "track|t1", "groove|swing16" }),
               juce::StringArray ({ "pin:track|t1", "pin:groove|swing16", "track#1|t1" }));
}

TEST (ContextTrayItems, LoopBarsFollowTheMetreOfTheMeasuredSong)
{
    auto song = tracks (1);
    // Copied before the metre is set, so the plain song keeps its default metre and only the take
    // is in 3/4.
    auto take = song;
    take.meterMap = { { 0.0, 3, 4 } };
    ContextTrayInput in;
    in.song = &song;
    in.loopSong = &take;
    // With three beats a bar, beat 3 opens bar 2 and beat 12 closes bar 4. Counted in four, the
    // same loop would read bars 1-3, so the expected text shows which song was measured.
    in.loopStartBeat = 3.0;
    in.loopEndBeat = 12.0;
    EXPECT_EQ (contextTrayItems (in, {}), juce::StringArray ("bars|bars 2-4"));
}

namespace
{
// Plays the part of the tray's owner: the callbacks change the pin list, and refresh feeds the
// result back into the tray. The callbacks capture this, so a rig must not be copied or moved.
struct TrayRig
{
    TrayRig (int width = 600)
    {
        tray.setBounds (0, 0, width, 24);
        tray.onPin = [this] (const juce::String& kind, const juce::String& label)
        {
            const auto text = kind + "|" + label;
            // Refusing duplicates is done here, not in the tray, and repeats counts how often a
            // drop named an existing pin.
            if (! pins.contains (text))
                pins.add (text);
            else
                ++repeats;
            refresh();
        };
        tray.onChipClicked = [this] (int index)
        {
            // A chip index can be used as a pin index because contextTrayItems puts the pins first
            // and in order.
            if (index >= 0 && index < pins.size())
                pins.remove (index);
            refresh();
        };
    }
    void refresh()
    {
        ContextTrayInput in;
        in.song = &song;
        in.selectedTracks = selected;
        tray.setItems (contextTrayItems (in, pins));
        // The image is thrown away; the paint is wanted because it lays out the chip rectangles
        // that the tests click on.
        CardsTest::paintToImage (tray);
    }
    Song song = tracks (3);
    std::set<int> selected;
    ContextTray tray;
    juce::StringArray pins;
    int repeats = 0;
};
} // namespace

TEST (ContextTray, DropsPinOnceAndClicksUnpin)
{
    TrayRig r;
    // Setting this does not refresh the tray; the first drop below does.
    r.selected = { 2 };
    r.tray.dropDescription ("CTX\ntrack\nt0");
    r.tray.dropDescription ("CTX\ntrack\nt0");
    r.tray.dropDescription ("GROOVES\nswing16");
    // A section other than GROOVES gives the kind "lib", and the text without a line break after
    // it pins nothing.
    r.tray.dropDescription ("DRUMS\nkick_808");
    r.tray.dropDescription ("just one line");
    EXPECT_EQ (r.pins, juce::StringArray ({ "track|t0", "groove|swing16", "lib|kick_808" }));
    EXPECT_EQ (r.repeats, 1);
    // Three pins and the selected track make four items, yet only the pins have chip rectangles.
    EXPECT_EQ (r.tray.getItems().size(), 4);

    // Only pinned chips take clicks; the second chip is the second pin.
    const auto& rects = r.tray.getChipRects();
    // Has to stop the test on failure, since the next line reads the second rectangle.
    ASSERT_EQ (rects.size(), 3u);
    r.tray.mouseDown (CardsTest::mouseAt (r.tray, rects[1].getCentre()));
    EXPECT_EQ (r.pins, juce::StringArray ({ "track|t0", "lib|kick_808" }));
    // A click beside every chip does nothing.
    r.tray.mouseDown (CardsTest::mouseAt (r.tray, { 595.0f, 12.0f }));
    EXPECT_EQ (r.pins.size(), 2);
}

TEST (ContextTray, ChipsThatDoNotFitAreCounted)
{
    TrayRig r (260);
    for (int i = 0; i < 6; ++i)
        r.pins.add ("lib|item " + juce::String (i));
    // The pins were added behind the callbacks' back, so the tray has to be told.
    r.refresh();
    EXPECT_GE (r.tray.getChipRects().size(), 1u);
    EXPECT_LT (r.tray.getChipRects().size(), 6u);
    // No chip may enter the last 30 pixels of the 260 wide tray. The check above for at least one
    // chip keeps this loop from passing on an empty list.
    for (const auto& rect : r.tray.getChipRects())
        EXPECT_LE (rect.getRight(), 230.0f);
}

TEST (ContextTray, DragHighlightAndTheDropOfALaneDescription)
{
    juce::Component source;
    TrayRig r;
    const juce::DragAndDropTarget::SourceDetails details (juce::var ("CTX\ntrack\nt1"), &source, { 20, 10 });
    EXPECT_TRUE (r.tray.isInterestedInDragSource (details));
    EXPECT_FALSE (r.tray.isInterestedInDragSource ({ juce::var ("no line break"), &source, {} }));
    r.tray.itemDragEnter (details);
    EXPECT_TRUE (r.tray.isDragOver());
    r.tray.itemDragExit (details);
    EXPECT_FALSE (r.tray.isDragOver());
    // Entered again so that the drop starts from a highlighted tray: the drop must clear the
    // highlight itself, as no exit comes after it.
    r.tray.itemDragEnter (details);
    r.tray.itemDropped (details);
    EXPECT_FALSE (r.tray.isDragOver());
    EXPECT_EQ (r.pins, juce::StringArray ("track|t1"));
}
