/*
 * Binds a card to a small take and checks what it counts, shows, forwards and keeps. The tests
 * share a rig that owns the take, the diff and a clock moved by hand, and passes pointers to the
 * first two through a binding. Binding loads the card, ticking ages its arrivals against the
 * clock, and freezing cuts it loose from the take. Callbacks append to lists in the rig, so a
 * click shows up as an entry there.
 */
#include "LookTestEnvironment.h"
#include "RollTestRig.h"

#include "editors/roll/MidiCard.h"

using namespace RollTest;

namespace
{
struct CardRig
{
    CardRig()
    {
        take = songOf (16.0, { note (0.0, 1.0, 60), note (1.0, 1.0, 64) });
        diff.added = { note (2.0, 1.0, 67), note (3.0, 1.0, 69) };
        diff.removed = { note (1.5, 0.5, 62) };
        // Time stands still until a test adds to now, so the age of an arrival is exact.
        card.clock = [this] { return now; };
        card.setSize (440, 150);
        card.onOpen = [this] (int i) { opened.push_back (i); };
        card.onTakeNoteToggle = [this] (const juce::String& name, unsigned i)
        { toggled.add (name + ":" + juce::String (i)); };
    }

    // Carries pointers to take and diff, not copies, so the rig must keep both alive while a live
    // card is bound.
    MidiCard::Binding binding()
    {
        MidiCard::Binding b;
        b.song = &take;
        b.diff = &diff;
        b.trackIndex = 0;
        b.trackName = "keys";
        b.sourceName = "epiano";
        b.colour = juce::Colour (0xff7aa2f7);
        b.changeLabels = { "notes reworked", "a label of 23 chars....", "third" };
        return b;
    }

    // Press and release share one position and time and the drag flag is false, so the event reads
    // as a single still click.
    juce::MouseEvent click (juce::Point<float> p, juce::ModifierKeys mods = {})
    {
        const auto t = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods, 1.0f, 0, 0, 0, 0, &card,
                                 &card, t, p, t, 1, false);
    }

    juce::Image paint()
    {
        juce::Image image (juce::Image::ARGB, card.getWidth(), card.getHeight(), true);
        juce::Graphics g (image);
        card.paintEntireComponent (g, true);
        return image;
    }

    // Declared ahead of the card and so destroyed after it, because the card can hold pointers to
    // both.
    Song take;
    TrackDiff diff;
    MidiCard card;
    juce::int64 now = 5000;
    std::vector<int> opened;
    juce::StringArray toggled;
};
} // namespace

// 22 characters still fit. With 23, the first 21 stay and two dots follow.
TEST (MidiCard, LabelsOfTwentyThreeCharactersAreCut)
{
    EXPECT_EQ (MidiCard::labelText ("abcdefghijklmnopqrstuv"), "abcdefghijklmnopqrstuv");
    EXPECT_EQ (MidiCard::labelText ("abcdefghijklmnopqrstuvw"), "abcdefghijklmnopqrstu..");
}

TEST (MidiCard, BindingCountsArrivalsAndBurstsKeepTheNewest48)
{
    CardRig rig;
    rig.card.bindTrack (rig.binding());
    EXPECT_EQ (rig.card.addedCount, 2);
    EXPECT_EQ (rig.card.removedCount, 1);
    // The take itself ends at beat 2; the added note from 3 to 4 sets this end.
    EXPECT_DOUBLE_EQ (rig.card.lastNoteEnd, 4.0);
    EXPECT_EQ (rig.card.arrivals.size(), 2u);
    EXPECT_FALSE (rig.card.empty);

    // The same notes bound again are not new.
    rig.card.bindTrack (rig.binding());
    EXPECT_EQ (rig.card.arrivals.size(), 2u);

    // With the clock unmoved none of these can expire, so the limit of 48 alone trims the list.
    // The last one starts at 4 + 99 * 0.1 = 13.9.
    for (int i = 0; i < 100; ++i)
        rig.diff.added.push_back (note (4.0 + i * 0.1, 0.1, 40 + i % 40));
    rig.card.bindTrack (rig.binding());
    ASSERT_EQ (rig.card.arrivals.size(), 48u);
    EXPECT_DOUBLE_EQ (rig.card.arrivals.back().first.start, rig.diff.added.back().start);

    // Arrivals fade out after 520 ms.
    rig.now += 400;
    // The arrivals are 400 ms old at this tick and 600 ms old at the next, either side of the
    // limit.
    rig.card.tick();
    EXPECT_EQ (rig.card.arrivals.size(), 48u);
    rig.now += 200;
    rig.card.tick();
    EXPECT_TRUE (rig.card.arrivals.empty());
    LookTest::writeGallery (rig.paint(), "midicard_live");
}

TEST (MidiCard, OnlyALeftClickOnTheHeaderOpensTheTrack)
{
    CardRig rig;
    rig.card.bindTrack (rig.binding());
    // The first click lies below the header, the second is on it but with the wrong button.
    rig.card.mouseUp (rig.click ({ 100.0f, 30.0f }));
    rig.card.mouseUp (rig.click ({ 100.0f, 10.0f }, rightButton));
    EXPECT_TRUE (rig.opened.empty());
    rig.card.mouseUp (rig.click ({ 100.0f, 10.0f }));
    EXPECT_EQ (rig.opened, std::vector<int> ({ 0 }));
}

TEST (MidiCard, AFrozenCardKeepsItsOwnCopyAndIgnoresTakeNoteClicks)
{
    CardRig rig;
    rig.card.bindTrack (rig.binding());
    static_cast<PianoRollEditor::Host&> (rig.card).takeNoteClicked (1);
    EXPECT_EQ (rig.toggled, juce::StringArray ({ "keys:1" }));

    rig.card.freeze (1);
    EXPECT_EQ (rig.card.state, 2);
    EXPECT_TRUE (rig.card.arrivals.empty());

    // The take goes away: the card must not point into it.
    rig.take = Song();
    rig.diff = TrackDiff();
    ASSERT_EQ (rig.card.roll.song, &rig.card.ownSong);
    ASSERT_EQ (rig.card.roll.takeDiff, &rig.card.ownDiff);
    EXPECT_EQ (rig.card.ownSong.tracks[0].notes.size(), 2u);
    EXPECT_EQ (rig.card.ownDiff.added.size(), 2u);
    const auto image = rig.paint();
    LookTest::writeGallery (image, "midicard_kept");

    static_cast<PianoRollEditor::Host&> (rig.card).takeNoteClicked (0);
    // The take is empty by now, so a binding that got through would wipe the two kept notes.
    rig.card.bindTrack (rig.binding());
    rig.card.freeze (2);
    EXPECT_EQ (rig.toggled.size(), 1);
    EXPECT_EQ (rig.card.state, 2);
    EXPECT_EQ (rig.card.ownSong.tracks[0].notes.size(), 2u);
}

TEST (MidiCard, AnEmptyTrackHidesTheRollAndShowsMoreLabels)
{
    CardRig rig;
    rig.take.tracks[0].notes.clear();
    rig.diff = TrackDiff();
    auto binding = rig.binding();
    // Labels and a parameter change are still bound, yet without notes the card counts as empty.
    binding.autoChanges = { { "gainDb", { { 0.0, -6.0 }, { 4.0, 0.0 }, { 8.0, -3.0 } } } };
    rig.card.bindTrack (binding);
    EXPECT_TRUE (rig.card.empty);
    EXPECT_FALSE (rig.card.roll.isVisible());
    EXPECT_EQ (rig.card.roll.getY(), 50);
    LookTest::writeGallery (rig.paint(), "midicard_empty");
}
