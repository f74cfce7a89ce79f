#pragma once

#include "ActionCard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <set>

namespace vexadaw
{

/** A rail of inspector cards: the track rail (side 0) or the master rail
    (side 1). The cards stack from the bottom up in a vertical viewport,
    oldest first, at most 48; the newest stays in sight unless the user
    scrolled up. Message thread only. */
class ActionRail : public juce::Component
{
public:
    explicit ActionRail (int side);
    ~ActionRail() override;

    static constexpr int maxCards = 48;

    /** A report joins the feed: when the newest card is an agent card with
        the same kind, tool and target it takes the report (count + 1, the
        new detail when not empty, fresh again); otherwise a new card is
        added (the oldest goes beyond 48). Either way the card reads the song
        and is returned. */
    ActionCard* addCard (int kind, const juce::String& tool, const juce::String& target, const juce::String& detail,
                         const Song& song);

    /** Stacks the cards bottom-aligned and sizes the content; keeps the view
        at the bottom when it was there (within 80 px). */
    void layoutCards();

    /** Re-reads every live card from the song (the take while one is shown). */
    void resyncLive (const Song& song);

    /** Replaces the selection cards: on the track rail one card per selected
        track ("selected voice" without effects, "selected rack" with them). */
    void setSelection (const Song& song, const std::set<int>& selectedTracks);

    /** Replaces the selection cards: on the master rail, when the master is
        selected, a MASTER card and, with return buses, a BUSES card. */
    void showMasterCards (const Song& song, bool masterSelected);

    /** Settles every live card: 0 the stream ended, 1 kept, 2 passed. */
    void settleLive (int newState);

    /** One main-timer step: entrance animations and the live cards' breathing. */
    void tick();

    int getSide() const noexcept { return side; }
    const juce::OwnedArray<ActionCard>& getCards() const noexcept { return cards; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    juce::Component& getContent() noexcept { return content; }

    /** Where a card click copies to (the system clipboard when unset). */
    std::function<void (const juce::String&)> onCopy;

    void resized() override;

private:
    void removeSelectionCards();
    ActionCard* addSelectionCard (int kind, const juce::String& target, const juce::String& detail, const Song& song);

    int side = 0;
    juce::Viewport viewport;
    juce::Component content;
    juce::OwnedArray<ActionCard> cards;
};

} // namespace vexadaw
