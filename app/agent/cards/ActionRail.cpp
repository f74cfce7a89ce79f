/*
 * Keeps a bottom-aligned stack of cards in a scrolling viewport. Agent reports and selection cards
 * both enter through addCard, so they share one array and one limit; selection cards are marked
 * afterwards. A change to the set of cards or to their heights has to be followed by layoutCards,
 * which places them and decides whether the view follows. The array owns the cards and content
 * only shows them.
 */
#include "ActionRail.h"

namespace vexadaw
{

ActionRail::ActionRail (int s)
    : side (s)
{
    // The false leaves ownership here: content is a member, so the viewport must not delete it.
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (4);
    addAndMakeVisible (viewport);
}

ActionRail::~ActionRail()
{
    viewport.setViewedComponent (nullptr, false);
    cards.clear();
}

ActionCard* ActionRail::addCard (int kind, const juce::String& tool, const juce::String& target,
                                 const juce::String& detail, const Song& song)
{
    if (! cards.isEmpty())
    {
        auto* newest = cards.getLast();
        // Only the newest card is compared, so the reports A, A, B, A give three cards, and a
        // selection card at the end also makes the next report start a new one.
        if (! newest->isSelection && newest->kind == kind && newest->title == tool && newest->target == target)
        {
            ++newest->count;
            if (detail.isNotEmpty())
                newest->detail = detail;
            newest->updatedAt = ActionCard::now();
            // A new report on a settled card is a new change: it follows the song again.
            newest->state = ActionCard::live;
            newest->repaint();
            newest->resync (song);
            layoutCards();
            return newest;
        }
    }

    auto* card = cards.add (new ActionCard (kind, tool, target, detail));
    // onCopy is looked up at click time, so a callback set after the card was made still applies.
    card->onCopy = [this] (const juce::String& text)
    {
        if (onCopy)
            onCopy (text);
        else
            juce::SystemClipboard::copyTextToClipboard (text);
    };
    content.addAndMakeVisible (card);
    card->resync (song);
    // The new card is last, so trimming from the front never removes the one returned; a pointer
    // kept from an earlier call dies with its card.
    while (cards.size() > maxCards)
    {
        content.removeChildComponent (cards.getFirst());
        cards.remove (0);
    }
    layoutCards();
    card->entranceOffset = side == 1 ? -46.0f : 46.0f;
    card->entranceAt = ActionCard::now();
    if (card->isShowing())
        card->animateEntrance();
    return card;
}

void ActionRail::layoutCards()
{
    const int viewW = viewport.getWidth(), viewH = viewport.getHeight();
    const int oldContentH = content.getHeight();
    // Must be measured before the content is resized. With content 1000 high and a view of 400,
    // position 530 follows the newest card (930 >= 920) and position 500 stays put.
    const bool atBottom = oldContentH <= viewH || viewport.getViewPositionY() + viewH >= oldContentH - 80;

    const int cardW = std::max (60, viewW - 8);
    int total = 0;
    std::vector<int> heights;
    heights.reserve ((size_t)cards.size());
    for (auto* card : cards)
    {
        heights.push_back (card->preferredHeight (cardW));
        total += heights.back() + 10;
    }

    // In a view of 400, two cards of 100 make a total of 220, so they start at 176 and the last
    // ends at 386. A stack taller than the view starts at 4 and scrolls.
    int y = std::max (4, viewH - total - 4);
    int bottom = 0;
    for (int i = 0; i < cards.size(); ++i)
    {
        cards[i]->setBounds (0, y, cardW, heights[(size_t)i]);
        bottom = y + heights[(size_t)i];
        y = bottom + 10;
    }

    const int contentH = std::max (bottom, viewH);
    content.setSize (viewW <= 68 ? 68 : viewW, contentH);
    if (atBottom)
        viewport.setViewPosition (0, std::max (0, contentH - viewH));
}

void ActionRail::resyncLive (const Song& song)
{
    bool anyLive = false;
    for (auto* card : cards)
        if (card->isLive())
        {
            card->resync (song);
            anyLive = true;
        }
    if (anyLive)
        layoutCards();
}

void ActionRail::removeSelectionCards()
{
    // Runs backwards so that a removal doesn't shift the indices still to be visited.
    for (int i = cards.size(); --i >= 0;)
        if (cards[i]->isSelection)
        {
            content.removeChildComponent (cards[i]);
            cards.remove (i);
        }
}

ActionCard* ActionRail::addSelectionCard (int kind, const juce::String& target, const juce::String& detail,
                                          const Song& song)
{
    // The previous selection card is already marked when the next is added, so two tracks with the
    // same name still get a card each.
    auto* card = addCard (kind, "selected", target, detail, song);
    card->isSelection = true;
    card->state = ActionCard::selection;
    card->repaint();
    return card;
}

void ActionRail::setSelection (const Song& song, const std::set<int>& selectedTracks)
{
    removeSelectionCards();
    if (side == 0)
        for (int t : selectedTracks)
        {
            if (t < 0 || t >= (int)song.tracks.size())
                continue;
            const auto& track = song.tracks[(size_t)t];
            const bool voice = track.fx.empty();
            addSelectionCard (voice ? ActionCard::sound : ActionCard::fx, track.name,
                              voice ? "selected voice" : "selected rack", song);
        }
    // Needed even though addCard lays out: with nothing selected, only the removal has happened.
    layoutCards();
}

void ActionRail::showMasterCards (const Song& song, bool masterSelected)
{
    // This clears the cards setSelection made too, and setSelection clears these, so the later
    // call decides what the rail shows.
    removeSelectionCards();
    if (masterSelected && side == 1)
    {
        addSelectionCard (ActionCard::master, "master", "selected chain", song);
        if (! song.buses.empty())
            addSelectionCard (ActionCard::busCard, "buses", "returns", song);
    }
    layoutCards();
}

void ActionRail::settleLive (int newState)
{
    for (auto* card : cards)
        if (card->isLive())
        {
            card->state = newState;
            card->repaint();
        }
}

void ActionRail::tick()
{
    const auto now = ActionCard::now();
    for (auto* card : cards)
    {
        if (! card->isShowing())
            continue;
        if (now - card->entranceAt < 430)
            card->animateEntrance();
        if (card->isLive() && now - card->updatedAt < 45000)
        {
            card->phase += 0.05f;
            // At 0.05 a step, a cycle takes 126 steps; subtracting instead of zeroing keeps the
            // remainder, so the motion doesn't jump.
            if (card->phase >= juce::MathConstants<float>::twoPi)
                card->phase -= juce::MathConstants<float>::twoPi;
            card->repaint();
        }
    }
}

void ActionRail::resized()
{
    viewport.setBounds (getLocalBounds());
    layoutCards();
}

} // namespace vexadaw
