#pragma once

#include "PropItemsBar.h"
#include "SurgicalBadge.h"
#include "TakeReview.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace vexadaw
{

/** Where the deck's children go (deck-local pixels): a pure function of the
    deck's size and which children show, so it is tested by tables. */
struct DeckLayoutInput
{
    int width = 0, height = 0;
    bool passVisible = false, keepVisible = false, auditionVisible = false, explainVisible = false;
    bool badgeVisible = false, itemsBarVisible = false, noteOpen = false;
    int badgeWidth = 0;                      ///< the badge's current width; 0 when it has none
    std::array<int, 4> feedbackTextWidths{}; ///< the four chips' texts in the 9-point bold font
};

struct DeckLayout
{
    juce::Rectangle<int> pass, keep, audition, explain, badge, chipArea, noteEditor, itemsBar;
    std::vector<juce::Rectangle<int>> feedbackChips; ///< while the note is open, in chip order
};

/** Top row min(h, 44) px; from the right PASS (100 px with the note open, else
    72), KEEP 76, Audition 104, Explain 74, the badge (its width clamped to
    90..240, 150 without one), each taking min(room left, its slot) and 4 px
    narrower than it; the rest from 8 px in is the chip row. With the note
    open the four feedback chips sit right-aligned in the row and the note
    editor takes what is left of them. The items bar gets a 22 px strip
    below the top row. */
DeckLayout layoutDeck (const DeckLayoutInput&);

/** The card above the arrangement that shows a streaming or finished take:
    its counts and track chips, the agent's loudness analysis, the surgical
    badge, the one-line PASS note with four quick reasons, the items bar, and
    the KEEP, PASS, Audition and Explain buttons.

    Modes: 0 hidden, 1 a take streams in, 2 a take waits for KEEP or PASS, 3
    the take (or the live stream) is heard. The main component owns the six
    children (attach()) and sets the mode through its review flags
    (setTargetMode); the deck slides in (230 ms) and out (160 ms), cross-fades
    its colour on a mode change (220 ms) and flashes when the take's counts
    change (340 ms). All times come from `clock` (milliseconds) and advance
    only in animateTick(), which the 30 Hz main timer calls; before the first
    tick, and under the snapshot variables, every animation shows its end
    state.

    Message thread only. */
class ProposalDeck : public juce::Component
{
public:
    ProposalDeck();
    ~ProposalDeck() override;

    /** Takes (without owning) the children the main component keeps: the
        badge, the Audition, Explain, KEEP and PASS buttons and the items bar,
        and adds them without showing them. Call once. */
    void attach (SurgicalBadge& badge, juce::Button& audition, juce::Button& explain, juce::Button& keep,
                 juce::Button& pass, PropItemsBar& itemsBar);

    std::function<void (const juce::String&)> onNote; ///< a PASS reason: a chip's label or the note's text
    std::function<void()> onHidden;                   ///< once, when a slide-out ends

    static const juce::StringArray& feedbackTexts(); ///< "too bright", "wrong groove", "too busy", "not the vibe"

    /** Moves the deck to a mode (see the class comment): slides in from mode
        0, starts the slide-out on 0, closes the note outside mode 2, and
        forgets the take data on 0. Returns whether the deck's showing
        changed (the owner then lays itself out again). */
    bool setTargetMode (int target);

    /** Replaces the take summary; flashes when a count or the number of
        items changed (and animations run). */
    void setTake (int added, int removed, int changed, std::vector<TakeItem> items, juce::StringArray sections);
    /** The agent's analysis of the take: peak (dBFS), integrated loudness
        (LUFS) and clipped samples. */
    void setAnalysis (double peakDb, double lufs, int clipped);
    /** The analysis on show belongs to an older version of the take. */
    void markAnalysisStale();

    /** The PASS button's first click: opens the note (the deck then takes
        clicks itself), fades the editor in and focuses it. */
    void openNoteEditor();
    void closeNoteEditor();
    void feedbackChipClicked (int index);

    /** One main-timer tick: alpha, note fade, flash decay and repaints. */
    void animateTick();
    void finishHide();
    bool animationsFrozen() const;
    bool isShowing() const noexcept { return mode != 0 || hiding; }
    int preferredHeight() const;
    /** The top row as the snapshot harness reports it: "chipR=" the chip
        row's right edge, " aud=", " acc=", " rej=" the x of the Audition,
        KEEP and PASS buttons ("off" while hidden), " ok=" 1 when no shown
        one of them starts left of the chip row's right edge. */
    juce::String lineForSnapshot() const;

    /** The keeping sweep: on while a KEEP is being sent and unanswered. */
    void setVerdictInFlight (bool inFlight);
    bool isVerdictInFlight() const noexcept { return verdictInFlight; }

    int getMode() const noexcept { return mode; }
    bool isNoteOpen() const noexcept { return noteOpen; }
    bool isHiding() const noexcept { return hiding; }
    float getAlphaValue() const noexcept { return alpha; }
    float getFlash() const noexcept { return flash; }
    juce::TextEditor& getNoteEditor() noexcept { return noteEditor; }
    const std::vector<juce::Rectangle<int>>& getFeedbackChipRects() const noexcept { return chipRects; }
    juce::Rectangle<int> getChipArea() const noexcept { return chipArea; }
    const std::vector<TakeItem>& getItems() const noexcept { return items; }
    int getAdded() const noexcept { return added; }
    int getRemoved() const noexcept { return removed; }
    int getChanged() const noexcept { return changed; }
    int getRepaintCount() const noexcept { return repaints; }
    /** The agent's analysis on show: present, stale, loudness and clipped samples. */
    bool hasAnalysis() const noexcept { return earsShown; }
    bool isAnalysisStale() const noexcept { return earsStale; }
    double getAnalysisLufs() const noexcept { return lufs; }
    int getAnalysisClipped() const noexcept { return clipCount; }

    std::function<juce::uint32()> clock; ///< milliseconds; the system counter by default

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    void paintAnalysis (juce::Graphics&, juce::Rectangle<float> row, float breath);
    void paintChips (juce::Graphics&, juce::Rectangle<float> row, juce::Colour modeColour);
    juce::Colour modeColour (int m) const;
    float eased (juce::uint32 since, float durationMs) const;
    void requestRepaint();

    SurgicalBadge* badge = nullptr;
    juce::Button *auditionButton = nullptr, *explainButton = nullptr, *keepButton = nullptr, *passButton = nullptr;
    PropItemsBar* itemsBar = nullptr;

    int mode = 0, prevMode = 0;
    juce::Rectangle<int> chipArea;
    std::vector<TakeItem> items;
    juce::StringArray sections;
    int added = 0, removed = 0, changed = 0;
    bool earsShown = false, earsStale = false;
    double peakDb = 0.0, lufs = 0.0;
    int clipCount = 0;
    juce::TextEditor noteEditor;
    bool noteOpen = false;
    std::vector<juce::Rectangle<int>> chipRects;
    int idleTicks = 0;
    juce::uint32 modeChangedAt = 0, slideInAt = 0, earsShownAt = 0, noteOpenedAt = 0, earsStaleAt = 0, flashAt = 0,
                 slideOutAt = 0, keepingAt = 0;
    float flash = 0.0f, alpha = 1.0f;
    bool ticked = false, hiding = false, hiddenFired = false;
    bool verdictInFlight = false;
    int repaints = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProposalDeck)
};

} // namespace vexadaw
