// The proposal deck, its items bar and the surgical badge as components:
// layout tables, the mode machine and its animations on a clock the test
// moves, the change flash, the note and its chips, the items bar's chips and
// clicks, and screenshots of every mode into the gallery (painted into
// images; no display needed).
#include "LookTestEnvironment.h"
#include "agent/take/ProposalDeck.h"
#include "look/Palette.h"

#include <gtest/gtest.h>

using namespace vexadaw;

namespace
{
/** A deck with its six children, a clock the test sets, and a count of the
    onHidden calls. */
struct DeckRig
{
    // Declared before the deck, as are the buttons and the bar, so that C++ destroys the deck
    // first, while the six components attached to it still exist.
    SurgicalBadge badge;
    juce::TextButton audition{ "Audition: off" }, explain{ "Explain" }, keep{ "KEEP" }, pass{ "PASS" };
    PropItemsBar bar;
    ProposalDeck deck;
    // Time in milliseconds, which the deck and the badge both read through their clock functions.
    // It stands still until tickFor or a test moves it, so the animation values checked below do
    // not depend on how fast the machine runs.
    juce::uint32 now = 100000;
    int hidden = 0;
    juce::StringArray notes;

    DeckRig (int width = 900, int height = 44)
    {
        // The clocks go in before attach, setBounds and setVisible, so any time those calls may
        // read is already the test's own.
        deck.clock = [this] { return now; };
        badge.clock = [this] { return now; };
        deck.attach (badge, audition, explain, keep, pass, bar);
        deck.onHidden = [this] { ++hidden; };
        deck.onNote = [this] (const juce::String& text) { notes.add (text); };
        deck.setBounds (0, 0, width, height);
        deck.setVisible (true);
    }

    // Making a button visible does not place it: it keeps its old bounds until resized gives it a
    // slot, so both steps belong together.
    void showButtons()
    {
        for (juce::Component* c : std::initializer_list<juce::Component*>{ &audition, &explain, &keep, &pass })
            c->setVisible (true);
        deck.resized();
    }

    // Rounds up to whole ticks of 33 ms: tickFor (120) runs four ticks and moves the clock by 132
    // ms, tickFor (200) runs seven and moves it by 231. The clock moves before the tick, so a tick
    // sees the new time.
    void tickFor (int ms)
    {
        for (int t = 0; t < ms; t += 33)
        {
            now += 33;
            deck.animateTick();
        }
    }

    juce::Image snapshot()
    {
        auto image = LookTest::filled (deck.getWidth(), deck.getHeight(), Palette::voidBg);
        juce::Graphics g (image);
        // The true makes JUCE ignore the deck's own alpha level. The visible children are painted
        // along with the deck.
        deck.paintEntireComponent (g, true);
        return image;
    }
};
} // namespace

TEST (ProposalDeckLayout, ButtonsTakeSlotsFromTheRight)
{
    struct Case
    {
        const char* what;
        int width;
        bool noteOpen, badge;
        int badgeWidth;
        juce::Rectangle<int> pass, keep, audition, explain, badgeBounds, chipArea;
    };
    // In the first case the row runs from x 8 to 892. Slots are cut from its right end and a
    // button is inset by 2 px on each side of its slot: PASS gets 820 to 892, so x 822 and width
    // 68; KEEP gets the next 76 px, the audition button 104 and the explain button 74. What
    // remains, 8 to 566, is the chip area.
    const Case cases[] = {
        { "wide, note closed",
          900,
          false,
          false,
          0,
          { 822, 8, 68, 28 },
          { 746, 8, 72, 28 },
          { 642, 8, 100, 28 },
          { 568, 8, 70, 28 },
          {},
          { 8, 6, 558, 32 } },
        { "wide, note open: PASS is 100 px",
          900,
          true,
          false,
          0,
          { 794, 8, 96, 28 },
          { 718, 8, 72, 28 },
          { 614, 8, 100, 28 },
          { 540, 8, 70, 28 },
          {},
          { 8, 6, 530, 32 } },
        { "badge without width takes 150",
          900,
          false,
          true,
          0,
          { 822, 8, 68, 28 },
          { 746, 8, 72, 28 },
          { 642, 8, 100, 28 },
          { 568, 8, 70, 28 },
          { 418, 10, 146, 24 },
          { 8, 6, 408, 32 } },
        { "badge width clamped to 240",
          900,
          false,
          true,
          400,
          { 822, 8, 68, 28 },
          { 746, 8, 72, 28 },
          { 642, 8, 100, 28 },
          { 568, 8, 70, 28 },
          { 328, 10, 236, 24 },
          { 8, 6, 318, 32 } },
        { "narrow: later children get nothing",
          180,
          false,
          true,
          120,
          { 102, 8, 68, 28 },
          { 26, 8, 72, 28 },
          { 10, 8, 12, 28 },
          { 10, 8, 0, 28 },
          { 10, 10, 0, 24 },
          { 8, 6, 0, 32 } },
    };
    // The badge slot comes off after the explain button, with the same inset: 150 px is 416 to
    // 566, so the badge is 146 wide. At a deck width of 180 the row holds 164 px: PASS and KEEP
    // take 148, the audition button gets the last 16 and shows 12 of them, and what follows ends
    // at width 0, not below it.
    for (const auto& c : cases)
    {
        DeckLayoutInput in;
        in.width = c.width;
        in.height = 44;
        in.passVisible = in.keepVisible = in.auditionVisible = in.explainVisible = true;
        in.badgeVisible = c.badge;
        in.badgeWidth = c.badgeWidth;
        in.noteOpen = c.noteOpen;
        in.feedbackTextWidths = { 40, 60, 40, 50 };
        const auto l = layoutDeck (in);
        EXPECT_EQ (l.pass, c.pass) << c.what;
        EXPECT_EQ (l.keep, c.keep) << c.what;
        EXPECT_EQ (l.audition, c.audition) << c.what;
        EXPECT_EQ (l.explain, c.explain) << c.what;
        EXPECT_EQ (l.badge, c.badgeBounds) << c.what;
        EXPECT_EQ (l.chipArea, c.chipArea) << c.what;
    }
}

TEST (ProposalDeckLayout, TheOpenNotePutsFourChipsRightOfTheEditor)
{
    DeckLayoutInput in;
    in.width = 900;
    in.height = 66;
    in.passVisible = in.keepVisible = true;
    in.noteOpen = in.itemsBarVisible = true;
    in.feedbackTextWidths = { 40, 60, 40, 50 };
    const auto l = layoutDeck (in);
    // An ASSERT, because the lines below index the vector and would read past its end if chips
    // were absent.
    ASSERT_EQ (l.feedbackChips.size(), 4u);
    // The row is 900 - 16 - 100 - 76 = 708 px; chips from its right end.
    EXPECT_EQ (l.feedbackChips[3], juce::Rectangle<int> (10 + 704 - 70, 14, 70, 16));
    // A chip is 20 px wider than its text: 50 gives 70 and 40 gives 60. Chip 3 spans 644 to 714,
    // so chip 2 must end at 639. The editor fills the space from x 10 up to the gap before chip 0.
    EXPECT_EQ (l.feedbackChips[2].getRight() + 5, l.feedbackChips[3].getX());
    EXPECT_EQ (l.feedbackChips[0].getWidth(), 60);
    EXPECT_EQ (l.noteEditor.getX(), 10);
    EXPECT_EQ (l.noteEditor.getRight() + 5, l.feedbackChips[0].getX());
    // The bar lies under the 44 px button row, which is why this height is 66, and keeps 14 px
    // free on both sides: 900 - 28 = 872.
    EXPECT_EQ (l.itemsBar, juce::Rectangle<int> (14, 45, 872, 20));
}

TEST (ProposalDeck, TheSnapshotLineFlagsAButtonLeftInsideTheChipRow)
{
    DeckRig rig;
    const auto hidden = rig.deck.lineForSnapshot();
    // A hidden button is reported as off and does not count against ok, wherever its bounds are.
    EXPECT_TRUE (hidden.endsWith (" aud=off acc=off rej=off ok=1")) << hidden;

    // Shown after the last layout: still at the origin, over the chip row.
    rig.deck.resized();
    rig.keep.setVisible (true);
    rig.pass.setVisible (true);
    // All the buttons were hidden at that layout, so the chip row took their room. The x of 0 now
    // lies left of the row's right end, and that turns ok to 0.
    const auto stale = rig.deck.lineForSnapshot();
    EXPECT_TRUE (stale.endsWith ("ok=0")) << stale;
    EXPECT_TRUE (stale.contains (" acc=0 rej=0 ")) << stale;

    rig.showButtons();
    // The same positions as in the first layout case: the chip area ends at 566 and the three
    // buttons listed start to the right of it.
    EXPECT_EQ (rig.deck.lineForSnapshot(), "chipR=566 aud=642 acc=746 rej=822 ok=1");
}

TEST (ProposalDeck, SlidesInAndOutOnTheClockAndFiresOnHiddenOnce)
{
    DeckRig rig;
    rig.deck.animateTick(); // the first tick: animations run from now on
    EXPECT_FALSE (rig.deck.animationsFrozen());

    // The result says whether the deck's need for room changes at this call. It is true when the
    // deck appears, but false for a change between visible modes and at the start of a slide-out.
    EXPECT_TRUE (rig.deck.setTargetMode (1)) << "the deck now needs room";
    EXPECT_EQ (rig.deck.getMode(), 1);
    EXPECT_FLOAT_EQ (rig.deck.getAlphaValue(), 0.0f) << "a slide-in starts transparent";
    rig.tickFor (120);
    // Four ticks have passed, 132 ms, so the fade must be under way but not done. The next seven
    // bring it to 363 ms, by when it must have ended.
    EXPECT_GT (rig.deck.getAlphaValue(), 0.2f);
    EXPECT_LT (rig.deck.getAlphaValue(), 0.9f);
    rig.tickFor (200);
    EXPECT_FLOAT_EQ (rig.deck.getAlphaValue(), 1.0f);

    EXPECT_FALSE (rig.deck.setTargetMode (2)) << "1 to 2 does not slide";
    EXPECT_FLOAT_EQ (rig.deck.getAlphaValue(), 1.0f);

    EXPECT_FALSE (rig.deck.setTargetMode (0)) << "the deck keeps its room until the slide-out ends";
    // Hiding and showing are both true during the slide-out. A caller that wants to know when the
    // room is free has to wait for isShowing to turn false, not for isHiding to turn true.
    EXPECT_TRUE (rig.deck.isHiding());
    EXPECT_TRUE (rig.deck.isShowing());
    rig.tickFor (66);
    // A new take while it slides out cancels the slide-out without a new fade-in.
    rig.deck.setTargetMode (2);
    EXPECT_FALSE (rig.deck.isHiding());
    rig.tickFor (33);
    EXPECT_EQ (rig.hidden, 0);

    rig.deck.setTargetMode (0);
    // Seven ticks, 231 ms, are enough for a full slide-out. The later tickFor keeps ticking the
    // hidden deck to catch a second call.
    rig.tickFor (200);
    EXPECT_FALSE (rig.deck.isShowing());
    EXPECT_EQ (rig.hidden, 1);
    rig.tickFor (200);
    EXPECT_EQ (rig.hidden, 1) << "onHidden fires once per hide";
}

TEST (ProposalDeck, BeforeTheFirstTickEverythingIsImmediate)
{
    DeckRig rig;
    // Until the first animateTick the deck jumps straight to the end state of a change, so a deck
    // that is not ticked yet cannot be left transparent or half hidden.
    EXPECT_TRUE (rig.deck.animationsFrozen());
    rig.deck.setTargetMode (2);
    EXPECT_FLOAT_EQ (rig.deck.getAlphaValue(), 1.0f);
    rig.deck.setTake (3, 1, 0, {}, {});
    EXPECT_EQ (rig.deck.getFlash(), 0.0f) << "no flash while frozen";
    rig.deck.setTargetMode (0);
    EXPECT_FALSE (rig.deck.isShowing()) << "a frozen hide completes at once";
    EXPECT_EQ (rig.hidden, 1);
}

TEST (ProposalDeck, SetTakeFlashesOnlyWhenCountsOrTheItemCountChange)
{
    DeckRig rig;
    rig.deck.animateTick();
    rig.deck.setTargetMode (1);
    rig.tickFor (400);
    struct Step
    {
        int added, removed, changed;
        std::vector<TakeItem> items;
        bool flashes;
    };
    // The steps build on each other, each compared with the take set just before it. Step 1 alters
    // the text and colour of the one item but not the number of items, so it stays dark. Step 3
    // keeps the counts and goes from one item to none, and step 4 alters just the third count.
    const Step steps[] = {
        { 4, 0, 0, { { "keys +4", Palette::accent } }, true },
        { 4, 0, 0, { { "keys +4 (other text)", Palette::green } }, false },
        { 4, 1, 0, { { "keys +4/-1", Palette::accent } }, true },
        { 4, 1, 0, {}, true },
        { 4, 1, 2, {}, true },
    };
    for (size_t i = 0; i < std::size (steps); ++i)
    {
        // Thirteen ticks, 429 ms, outlast the flash of the step before, so a value above 0 after
        // setTake can come from this step alone.
        rig.tickFor (400);
        ASSERT_EQ (rig.deck.getFlash(), 0.0f);
        auto s = steps[i];
        rig.deck.setTake (s.added, s.removed, s.changed, s.items, {});
        EXPECT_EQ (rig.deck.getFlash() > 0.0f, s.flashes) << "step " << i;
    }
    // Six ticks, 198 ms, after the last step: 1 - 198 / 340 is about 0.42, inside both bounds.
    rig.tickFor (170);
    EXPECT_GT (rig.deck.getFlash(), 0.3f);
    EXPECT_LT (rig.deck.getFlash(), 0.7f) << "linear decay over 340 ms";
}

TEST (ProposalDeck, IdleRepaintsEveryThirdTick)
{
    DeckRig rig;
    rig.deck.animateTick();
    rig.deck.setTargetMode (2);
    // Lets the slide-in finish first, since its own repaints would be added to the idle ones.
    rig.tickFor (600);
    const int before = rig.deck.getRepaintCount();
    // Any 30 ticks in a row hold exactly ten turns of a cycle of three, so the count does not
    // depend on where the cycle stands at the start.
    for (int i = 0; i < 30; ++i)
    {
        rig.now += 33;
        rig.deck.animateTick();
    }
    EXPECT_EQ (rig.deck.getRepaintCount() - before, 10);
    rig.deck.setVerdictInFlight (true);
    // Read after setVerdictInFlight, so a repaint made by that call is not counted. The 330 ms are
    // ten ticks, and the check leaves room for one without a repaint.
    const int keeping = rig.deck.getRepaintCount();
    rig.tickFor (330);
    EXPECT_GE (rig.deck.getRepaintCount() - keeping, 9) << "the keeping sweep repaints every tick";
}

TEST (ProposalDeck, TheNoteAndItsChips)
{
    DeckRig rig;
    rig.showButtons();
    rig.deck.setTargetMode (2);
    rig.deck.feedbackChipClicked (1);
    EXPECT_TRUE (rig.notes.isEmpty()) << "chips do nothing while the note is closed";
    rig.deck.openNoteEditor();
    EXPECT_TRUE (rig.deck.isNoteOpen());
    // Opening the note lays the deck out again by itself: PASS is 68 px wide with the note closed
    // and 96 with it open.
    EXPECT_EQ (rig.pass.getWidth(), 96);
    ASSERT_EQ (rig.deck.getFeedbackChipRects().size(), 4u);
    rig.deck.feedbackChipClicked (1);
    // One past the last chip and -1 are both ignored, so the list still holds the single note from
    // chip 1.
    rig.deck.feedbackChipClicked (4);
    rig.deck.feedbackChipClicked (-1);
    EXPECT_EQ (rig.notes, juce::StringArray ({ "wrong groove" }));

    // A click on the last chip's rectangle goes through mouseUp.
    const auto r = rig.deck.getFeedbackChipRects()[3];
    // Both component arguments are the deck, so the position is in the deck's coordinates, the
    // same as those of the chip rectangles.
    const juce::MouseEvent click (juce::Desktop::getInstance().getMainMouseSource(), r.getCentre().toFloat(), {}, 0.0f,
                                  0.0f, 0.0f, 0.0f, 0.0f, &rig.deck, &rig.deck, juce::Time(), r.getCentre().toFloat(),
                                  juce::Time(), 1, false);
    rig.deck.mouseUp (click);
    EXPECT_EQ (rig.notes[1], "not the vibe");

    rig.deck.setTargetMode (3);
    EXPECT_FALSE (rig.deck.isNoteOpen()) << "the note lives only in mode 2";
    EXPECT_FALSE (rig.deck.getNoteEditor().isVisible());
    EXPECT_EQ (rig.pass.getWidth(), 68);
}

TEST (PropItemsBar, ChipsThatDoNotFitAreLeftOut)
{
    const juce::StringArray items{ "changed|keys", "added|strings", "removed|bass", "settings|song settings" };
    const auto wide = PropItemsBar::chipRectangles (items, 900, 20);
    ASSERT_EQ (wide.size(), 4u);
    EXPECT_EQ (wide[0].getX(), 64);
    EXPECT_EQ (wide[1].getX(), wide[0].getRight() + 5);
    EXPECT_EQ (wide[0].getHeight(), 19);
    // A chip is kept when at least 4 px remain to its right. One pixel less drops the whole second
    // chip instead of cutting it short.
    const auto narrow = PropItemsBar::chipRectangles (items, wide[1].getRight() + 4, 20);
    EXPECT_EQ (narrow.size(), 2u);
    EXPECT_EQ (PropItemsBar::chipRectangles (items, wide[1].getRight() + 3, 20).size(), 1u);

    EXPECT_EQ (PropItemsBar::chipLabel ("added|strings"), "+ strings");
    EXPECT_EQ (PropItemsBar::chipLabel ("removed|bass"), "- bass");
    // Only the first bar character separates the kind from the name, so a track name may contain
    // one itself.
    EXPECT_EQ (PropItemsBar::chipLabel ("changed|a|b"), "a|b");

    PropItemsBar bar;
    // Just wide enough for two of the four items, so the bar holds items that have no chip.
    bar.setBounds (0, 0, narrow.back().getRight() + 4, 20);
    bar.setItems (items, {});
    std::vector<int> clicked;
    bar.onItemClicked = [&] (int i) { clicked.push_back (i); };
    auto image = LookTest::blank (bar.getWidth(), 20);
    juce::Graphics g (image);
    bar.paint (g);
    auto clickAt = [&] (juce::Point<int> p)
    {
        const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), p.toFloat(), {}, 0.0f, 0.0f, 0.0f,
                                  0.0f, 0.0f, &bar, &bar, juce::Time(), p.toFloat(), juce::Time(), 1, false);
        bar.mouseDown (e);
    };
    // The first click hits chip 1. The second lands 2 px past that chip's right edge and the third
    // at x 20, left of the first chip at 64, so neither may report an item.
    clickAt (narrow[1].getCentre());
    clickAt ({ bar.getWidth() - 2, 10 });
    clickAt ({ 20, 10 });
    EXPECT_EQ (clicked, std::vector<int> ({ 1 }));
}

TEST (ProposalDeckGallery, ModesNoteItemsAndBadges)
{
    const std::vector<TakeItem> chips{ { "keys +12/-3", juce::Colour (0xff7c9bff) },
                                       { "bass ~2", juce::Colour (0xffffb86b) },
                                       { "strings +40", juce::Colour (0xff3ddc97) } };
    juce::var receipt;
    receipt = juce::JSON::parse (R"({"note_changes": 15, "touched_tracks": ["keys", "bass"], "receipts": ["a"]})");

    for (int mode : { 1, 2, 3 })
    {
        DeckRig rig (1000, 66);
        if (mode == 1)
            rig.audition.setButtonText ("Listen live");
        rig.audition.setVisible (true);
        if (mode != 1)
        {
            rig.showButtons();
            rig.badge.frozen = true;
            rig.badge.setReceipt (receipt);
            rig.bar.setItems ({ "changed|keys", "changed|bass", "added|strings", "settings|song settings" }, { 1 });
            rig.bar.setVisible (true);
        }
        // No tick has run on this rig, so the mode shows at full alpha at once and setTake starts
        // no flash. The picture is therefore the settled state.
        rig.deck.setTargetMode (mode);
        rig.deck.setTake (52, 3, 2, chips, { "intro", "verse", "drop" });
        if (mode == 3)
            rig.deck.setAnalysis (-0.4, -9.8, 0);
        rig.deck.resized();
        const auto image = rig.snapshot();
        LookTest::writeGallery (image, "take_deck_mode" + juce::String (mode));
        // The status dot is painted in the mode's colour.
        const auto dot =
            rig.deck.getChipArea().getPosition() + juce::Point<int> (9, rig.deck.getChipArea().getHeight() / 2);
        const auto expected = mode == 1 ? Palette::violet : mode == 3 ? Palette::green : Palette::accent;
        EXPECT_LE (LookTest::distance (image.getPixelAt (dot.x, dot.y).withAlpha (1.0f), expected), 40) << mode;
    }

    DeckRig rig (1000, 66);
    rig.showButtons();
    // The second argument holds the positions of the held items: keys and pads are held here, bass
    // at position 1 goes in.
    rig.bar.setItems ({ "changed|keys", "changed|bass", "removed|pads", "settings|song settings" }, { 0, 2 });
    rig.bar.setVisible (true);
    rig.deck.setTargetMode (2);
    rig.deck.openNoteEditor();
    rig.pass.setButtonText ("PASS anyway");
    rig.deck.resized();
    LookTest::writeGallery (rig.snapshot(), "take_deck_note_open");

    // Held items: pink whatever their kind.
    auto bar = LookTest::filled (520, 20, Palette::panelHi);
    {
        juce::Graphics g (bar);
        rig.bar.setBounds (0, 0, 520, 20);
        rig.bar.paint (g);
    }
    LookTest::writeGallery (bar, "take_items_bar_held");
    // The mark's centre: the pink cross of a held item, the green tick of one that goes in.
    auto markCentre = [&] (int i)
    {
        // The rectangles are those of the 520 px bar just painted at the image's origin, so they
        // serve as image coordinates without an offset.
        const auto r = rig.bar.getChipRects()[(size_t)i];
        return bar.getPixelAt (r.getX() + 10, r.getCentreY());
    };
    EXPECT_LE (LookTest::distance (markCentre (0), Palette::pink), 60) << "a held changed item shows the cross";
    EXPECT_GT (markCentre (1).getGreen(), markCentre (1).getRed()) << "an item that goes in shows the tick";

    auto badges = LookTest::filled (260, 24 * 4, Palette::panelHi);
    {
        juce::Graphics g (badges);
        const char* receipts[] = { R"({"note_changes": 3, "touched_tracks": ["bass", "drums", "keys"]})",
                                   R"({"full_write": true})", R"({"clean": false, "out_of_scope": ["tempo"]})",
                                   R"({"note_changes": 1})" };
        for (int i = 0; i < 4; ++i)
        {
            SurgicalBadge badge;
            badge.frozen = true;
            badge.setReceipt (juce::JSON::parse (receipts[i]));
            // The width is asked for after setReceipt, so it can follow the text of this receipt.
            badge.setBounds (0, 0, badge.preferredWidth(), 24);
            // setOrigin is relative to the current origin. Without restoring the state each round,
            // the offsets would add up to 0, 24, 72 and 144, and the last badge would fall outside
            // the 96 px image.
            juce::Graphics::ScopedSaveState s (g);
            g.setOrigin (0, 24 * i);
            badge.paint (g);
        }
    }
    LookTest::writeGallery (badges, "take_badges");
}
