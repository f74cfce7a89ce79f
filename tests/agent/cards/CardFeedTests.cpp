// The rail's card feed: merging repeats, the 48-card limit, bottom-aligned
// stacking and when a new card scrolls the view, selection cards, settling
// and the copy on click.
#include "CardsTestSupport.h"
#include "agent/cards/ActionRail.h"

#include <gtest/gtest.h>

using namespace vexadaw;
using CardsTest::smallSong;

namespace
{
struct RailRig
{
    explicit RailRig (int side = 0, int width = 240, int height = 300)
        : rail (side)
    {
        rail.setBounds (0, 0, width, height);
    }
    ActionRail rail;
    Song song = smallSong();
};
} // namespace

TEST (CardFeed, RepeatsMergeIntoTheNewestCardWithCountAndLastDetail)
{
    RailRig r;
    auto* first = r.rail.addCard (ActionCard::mix, "set_gain", "keys", "gain -4", r.song);
    r.rail.addCard (ActionCard::mix, "set_gain", "keys", "gain -5", r.song);
    auto* third = r.rail.addCard (ActionCard::mix, "set_gain", "keys", {}, r.song);
    ASSERT_EQ (r.rail.getCards().size(), 1);
    EXPECT_EQ (first, third);
    EXPECT_EQ (third->count, 3);
    EXPECT_EQ (third->detail, "gain -5"); // an empty detail keeps the last one

    // A different target in between starts a new card; so does another tool.
    r.rail.addCard (ActionCard::mix, "set_gain", "bass", "x", r.song);
    r.rail.addCard (ActionCard::mix, "set_gain", "keys", "y", r.song);
    r.rail.addCard (ActionCard::mix, "set_pan", "keys", "y", r.song);
    EXPECT_EQ (r.rail.getCards().size(), 4);
    EXPECT_EQ (r.rail.getCards().getLast()->count, 1);
}

TEST (CardFeed, TheFortyNinthCardRemovesTheOldest)
{
    RailRig r;
    for (int i = 0; i < 49; ++i)
        r.rail.addCard (ActionCard::mix, "t", "track" + juce::String (i), {}, r.song);
    ASSERT_EQ (r.rail.getCards().size(), ActionRail::maxCards);
    EXPECT_EQ (r.rail.getCards().getFirst()->target, "track1");
    EXPECT_EQ (r.rail.getContent().getNumChildComponents(), ActionRail::maxCards);
}

TEST (CardFeed, MergingOntoASettledCardMakesItFollowTheSongAgain)
{
    RailRig r;
    auto* card = r.rail.addCard (ActionCard::mix, "set_gain", "keys", "a", r.song);
    r.rail.settleLive (ActionCard::accepted);
    EXPECT_EQ (card->state, ActionCard::accepted);
    r.song.tracks[1].gainDb = 3.0;
    r.rail.resyncLive (r.song);
    EXPECT_DOUBLE_EQ (card->gainDb, -4.5); // settled cards are not read again

    EXPECT_EQ (r.rail.addCard (ActionCard::mix, "set_gain", "keys", "b", r.song), card);
    EXPECT_EQ (card->state, ActionCard::live);
    EXPECT_DOUBLE_EQ (card->gainDb, 3.0);
}

TEST (CardFeed, StacksBottomAlignedWithHeightsByKind)
{
    RailRig r (0, 240, 400);
    r.rail.addCard (ActionCard::mix, "t", "keys", {}, r.song);   // 73
    r.rail.addCard (ActionCard::sends, "t", "keys", {}, r.song); // one send: 59
    r.rail.addCard (ActionCard::ears, "t", "keys", {}, r.song);  // 62
    const auto& cards = r.rail.getCards();
    EXPECT_EQ (cards[0]->getHeight(), 73);
    EXPECT_EQ (cards[1]->getHeight(), 59);
    EXPECT_EQ (cards[2]->getHeight(), 62);
    EXPECT_EQ (cards[0]->getWidth(), 232);
    // First top: 400 - (73 + 59 + 62 + 30) - 4; 10 px gaps.
    EXPECT_EQ (cards[0]->getY(), 172);
    EXPECT_EQ (cards[1]->getY(), 255);
    EXPECT_EQ (cards[2]->getY(), 324);
}

TEST (CardFeed, ANewCardScrollsOnlyWhenTheViewWasNearTheBottom)
{
    RailRig r (0, 240, 200);
    for (int i = 0; i < 10; ++i)
        r.rail.addCard (ActionCard::mix, "t", "t" + juce::String (i), {}, r.song);
    auto& view = r.rail.getViewport();
    const auto bottomOf = [&] { return r.rail.getContent().getHeight() - view.getViewHeight(); };
    EXPECT_EQ (view.getViewPositionY(), bottomOf());

    // 79 px up still counts as the bottom.
    view.setViewPosition (0, bottomOf() - 79);
    r.rail.addCard (ActionCard::mix, "t", "another", {}, r.song);
    EXPECT_EQ (view.getViewPositionY(), bottomOf());

    // Scrolled up further, the view stays where the user left it.
    view.setViewPosition (0, bottomOf() - 200);
    const int kept = view.getViewPositionY();
    r.rail.addCard (ActionCard::mix, "t", "yet another", {}, r.song);
    EXPECT_EQ (view.getViewPositionY(), kept);
}

TEST (CardFeed, SelectionCardsFollowTheSelectionAndAreReadOnce)
{
    RailRig tracks (0), masterRail (1);
    tracks.rail.addCard (ActionCard::mix, "set_gain", "keys", "agent", tracks.song);
    tracks.rail.setSelection (tracks.song, { 0, 1, 7 });
    const auto& cards = tracks.rail.getCards();
    ASSERT_EQ (cards.size(), 3);
    EXPECT_EQ (cards[1]->kind, ActionCard::sound);
    EXPECT_EQ (cards[1]->detail, "selected voice");
    EXPECT_EQ (cards[2]->kind, ActionCard::fx);
    EXPECT_EQ (cards[2]->detail, "selected rack");
    EXPECT_EQ (cards[2]->state, ActionCard::selection);
    EXPECT_TRUE (cards[2]->isSelection);
    EXPECT_EQ (cards[2]->chain.size(), 2u);

    // A later change of the song does not reach a selection card.
    tracks.song.tracks[1].fx.clear();
    tracks.rail.resyncLive (tracks.song);
    EXPECT_EQ (cards[2]->chain.size(), 2u);

    // A new report after the selection never merges into a selection card.
    tracks.rail.addCard (ActionCard::fx, "selected", "keys", "x", tracks.song);
    EXPECT_EQ (cards.size(), 4);

    // Reselecting replaces the selection cards; the agent cards stay.
    tracks.rail.setSelection (tracks.song, {});
    EXPECT_EQ (cards.size(), 2);
    EXPECT_EQ (cards[0]->detail, "agent");

    // The track rail shows no master cards; the master rail shows MASTER and BUSES.
    tracks.rail.showMasterCards (tracks.song, true);
    EXPECT_EQ (cards.size(), 2);
    masterRail.rail.showMasterCards (masterRail.song, true);
    ASSERT_EQ (masterRail.rail.getCards().size(), 2);
    EXPECT_EQ (masterRail.rail.getCards()[0]->kind, ActionCard::master);
    EXPECT_EQ (masterRail.rail.getCards()[1]->kind, ActionCard::busCard);
    masterRail.song.buses.clear();
    masterRail.rail.showMasterCards (masterRail.song, true);
    EXPECT_EQ (masterRail.rail.getCards().size(), 1);
    masterRail.rail.showMasterCards (masterRail.song, false);
    EXPECT_EQ (masterRail.rail.getCards().size(), 0);
}

TEST (CardFeed, AClickCopiesTheCardAndADragDoesNot)
{
    RailRig r;
    juce::StringArray copied;
    r.rail.onCopy = [&] (const juce::String& text) { copied.add (text); };
    auto* card = r.rail.addCard (ActionCard::mix, "set_gain", "keys", "gain down", r.song);

    card->mouseDown (CardsTest::mouseAt (*card, { 20, 20 }));
    card->mouseUp (CardsTest::mouseAt (*card, { 60, 40 }, true, { 20, 20 }));
    EXPECT_TRUE (copied.isEmpty());
    EXPECT_EQ (card->copiedAt, 0u);

    card->mouseDown (CardsTest::mouseAt (*card, { 20, 20 }));
    card->mouseUp (CardsTest::mouseAt (*card, { 20, 20 }));
    EXPECT_EQ (copied, juce::StringArray ("set_gain keys: gain down"));
    EXPECT_NE (card->copiedAt, 0u);
}
