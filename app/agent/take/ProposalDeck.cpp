/*
 * Places the deck's children and runs its modes, note editor and timed effects. A state change
 * stamps the current clock() value, and animateTick() and the painting code turn the stamps into
 * progress. An animated slide-out leaves the mode nonzero until finishHide() runs, which is why
 * `hiding` is tracked apart from it. Layout does nothing before attach(); after that, resized()
 * hands the children's visibility to layoutDeck() and stores the chip row and feedback rectangles
 * that painting and clicks rely on.
 */
#include "ProposalDeck.h"

#include "look/Fonts.h"
#include "look/Painters.h"
#include "look/Palette.h"

#include <cstdlib>

namespace vexadaw
{

namespace
{
// Eases 0..1 with a flat start and end: 0.25 gives about 0.16, 0.5 gives 0.5. The clamp holds the
// result at 1 afterwards, so callers may pass a time long past the effect's end.
float smoothstep (float p)
{
    p = juce::jlimit (0.0f, 1.0f, p);
    return p * p * (3.0f - 2.0f * p);
}

// Reads the environment once, on the first call. A variable counts by being present, whatever its
// value.
bool snapshotVariablesSet()
{
    static const bool set = std::getenv ("VEXADAW_SNAPSHOT") != nullptr ||
                            std::getenv ("VEXADAW_SNAP_GHOST") != nullptr ||
                            std::getenv ("VEXADAW_SNAP_AUDSTREAM") != nullptr;
    return set;
}

juce::Font feedbackFont()
{
    return VexaFonts::sans (9.0f, true);
}
} // namespace

//==============================================================================
DeckLayout layoutDeck (const DeckLayoutInput& in)
{
    DeckLayout out;
    const int t = juce::jmin (in.height, 44);
    // r is the width still free. Slots are cut from its right end, so when space runs short the
    // chip row shrinks first and PASS last. At 800x44 with only PASS and KEEP shown, r goes 784,
    // 712, 636: PASS starts at x 722, KEEP at 646, and the chip row ends at 644.
    int r = juce::jmax (in.width - 16, 0);
    auto take = [&r] (int slot)
    {
        const int s = juce::jmin (r, slot);
        r -= s;
        return s;
    };
    auto button = [&] (int slot)
    {
        const int s = take (slot);
        return juce::Rectangle<int> (8 + r + 2, 8, juce::jmax (s - 4, 0), juce::jmax (t - 16, 0));
    };
    if (in.passVisible)
        out.pass = button (in.noteOpen ? 100 : 72);
    if (in.keepVisible)
        out.keep = button (76);
    if (in.auditionVisible)
        out.audition = button (104);
    if (in.explainVisible)
        out.explain = button (74);
    if (in.badgeVisible)
    {
        const int s = take (in.badgeWidth > 0 ? juce::jlimit (90, 240, in.badgeWidth) : 150);
        out.badge = { 8 + r + 2, 10, juce::jmax (s - 4, 0), juce::jmax (t - 20, 0) };
    }
    out.chipArea = { 8, 6, r, juce::jmax (t - 12, 0) };

    if (in.noteOpen)
    {
        int c = juce::jmax (r - 4, 0);
        // Goes from the last chip to the first and inserts at the front to keep the text order. c
        // is the width still free: with c at 632, an 80 px chip spans 562 to 642 and c drops to
        // 547. Once c is 0, the remaining chips get zero width.
        for (int i = 3; i >= 0; --i)
        {
            const int w = juce::jmin (c, in.feedbackTextWidths[(size_t)i] + 20);
            out.feedbackChips.insert (out.feedbackChips.begin(),
                                      { 10 + c - w, out.chipArea.getY() + 8, juce::jmax (w, 0),
                                        juce::jmax (out.chipArea.getHeight() - 16, 0) });
            c -= w + juce::jmin (c - w, 5);
        }
        out.noteEditor = { 10, out.chipArea.getY() + 6, c, juce::jmax (out.chipArea.getHeight() - 12, 0) };
    }
    if (in.itemsBarVisible)
    {
        const int strip = juce::jmin (in.height - t, 22);
        out.itemsBar = { 14, t + 1, juce::jmax (in.width - 28, 0), juce::jmax (strip - 2, 0) };
    }
    return out;
}

//==============================================================================
ProposalDeck::ProposalDeck()
    : clock ([] { return juce::Time::getMillisecondCounter(); })
{
    // Clicks on the deck's own surface fall through while its children still get theirs;
    // openNoteEditor() changes that.
    setInterceptsMouseClicks (false, true);
    noteEditor.setTextToShowWhenEmpty (
        "give it a note - one line teaches the producer; Enter sends, Esc keeps deciding", Palette::textFaint);
    noteEditor.setMultiLine (false);
    noteEditor.setReturnKeyStartsNewLine (false);
    noteEditor.onReturnKey = [this]
    {
        if (onNote)
            onNote (noteEditor.getText());
    };
    noteEditor.onEscapeKey = [this] { closeNoteEditor(); };
}

ProposalDeck::~ProposalDeck() = default;

void ProposalDeck::attach (SurgicalBadge& b, juce::Button& audition, juce::Button& explain, juce::Button& keep,
                           juce::Button& pass, PropItemsBar& bar)
{
    jassert (badge == nullptr);
    badge = &b;
    auditionButton = &audition;
    explainButton = &explain;
    keepButton = &keep;
    passButton = &pass;
    itemsBar = &bar;
    for (juce::Component* c : std::initializer_list<juce::Component*>{ badge, explainButton, auditionButton, keepButton,
                                                                       passButton, itemsBar, &noteEditor })
        addChildComponent (c);
}

const juce::StringArray& ProposalDeck::feedbackTexts()
{
    static const juce::StringArray texts{ "too bright", "wrong groove", "too busy", "not the vibe" };
    return texts;
}

bool ProposalDeck::animationsFrozen() const
{
    return snapshotVariablesSet() || ! ticked;
}

// The unsigned subtraction stays right when the millisecond counter wraps: from 0xFFFFFFF0 to 0x10
// it gives 32.
float ProposalDeck::eased (juce::uint32 since, float durationMs) const
{
    if (animationsFrozen())
        return 1.0f;
    return smoothstep ((float)(juce::uint32) (clock() - since) / durationMs);
}

void ProposalDeck::requestRepaint()
{
    ++repaints;
    repaint();
}

// Only finishHide() sets the mode to 0, so starting an animated slide-out returns false and its
// end is reported through onHidden. With animations frozen the hide finishes at once and the
// result is true.
bool ProposalDeck::setTargetMode (int target)
{
    const int old = mode;
    const bool wasShowingMode = old != 0;
    const auto now = clock();
    if (target != 0)
    {
        // Asking again for the current mode does nothing unless a slide-out is running. That is
        // then cancelled, and the old slide-in stamp stays, so the deck does not slide in again.
        if (old != target || hiding)
        {
            hiding = false;
            hiddenFired = false;
            if (old == 0)
            {
                slideInAt = now;
                if (! animationsFrozen())
                {
                    alpha = 0.0f;
                    setAlpha (0.0f);
                }
            }
            if (mode != target)
            {
                prevMode = mode;
                modeChangedAt = now;
            }
            mode = target;
            if (target != 2)
                closeNoteEditor();
            resized();
            requestRepaint();
        }
    }
    else
    {
        if (old != 0 && ! hiding)
        {
            hiding = true;
            hiddenFired = false;
            slideOutAt = now;
            closeNoteEditor();
            if (animationsFrozen())
                finishHide();
            else
                requestRepaint();
        }
        // Cleared when the slide-out starts, so the card fades out without its chips and readout.
        setTake (0, 0, 0, {}, {});
        earsShown = earsStale = false;
        requestRepaint();
    }
    return wasShowingMode != (mode != 0);
}

void ProposalDeck::setTake (int a, int r, int c, std::vector<TakeItem> newItems, juce::StringArray newSections)
{
    // Compared before the new values are stored. Items replaced by the same number of others do
    // not cause a flash.
    const bool changedCounts = a != added || r != removed || c != changed || newItems.size() != items.size();
    added = a;
    removed = r;
    changed = c;
    items = std::move (newItems);
    sections = std::move (newSections);
    if (changedCounts && ! animationsFrozen())
    {
        flash = 1.0f;
        flashAt = clock();
    }
    requestRepaint();
}

void ProposalDeck::setAnalysis (double peak, double loudness, int clipped)
{
    peakDb = peak;
    lufs = loudness;
    clipCount = clipped;
    earsShown = true;
    earsStale = false;
    earsShownAt = clock();
    requestRepaint();
}

void ProposalDeck::markAnalysisStale()
{
    // Returning here keeps a repeated call from restarting the fade.
    if (! earsShown || earsStale)
        return;
    earsStale = true;
    earsStaleAt = clock();
    requestRepaint();
}

void ProposalDeck::openNoteEditor()
{
    noteOpen = true;
    noteOpenedAt = clock();
    // The feedback chips are painted by the deck and are not child components, so the deck itself
    // must receive clicks.
    setInterceptsMouseClicks (true, true);
    noteEditor.setAlpha (animationsFrozen() ? 1.0f : 0.0f);
    noteEditor.setVisible (true);
    resized();
    // The first test is the deck's own isShowing(), based on its mode; the editor's is JUCE's
    // on-screen test, which taking the focus calls for.
    if (isShowing() && noteEditor.isShowing())
        noteEditor.grabKeyboardFocus();
    requestRepaint();
}

void ProposalDeck::closeNoteEditor()
{
    if (! noteOpen)
        return;
    noteOpen = false;
    setInterceptsMouseClicks (false, true);
    noteEditor.setText ({}, juce::dontSendNotification);
    noteEditor.setAlpha (1.0f);
    noteEditor.setVisible (false);
    resized();
    requestRepaint();
}

void ProposalDeck::feedbackChipClicked (int index)
{
    if (noteOpen && index >= 0 && index < 4 && onNote)
        onNote (feedbackTexts()[index]);
}

void ProposalDeck::setVerdictInFlight (bool inFlight)
{
    // A repeated true must not move keepingAt, or the sweep would jump back to its start.
    if (inFlight == verdictInFlight)
        return;
    verdictInFlight = inFlight;
    if (inFlight)
        keepingAt = clock();
    requestRepaint();
}

juce::String ProposalDeck::lineForSnapshot() const
{
    const int chipRight = chipArea.getRight();
    bool ok = true;
    // Each call may clear ok, so all three buttons are read before it is printed. The 800x44 case
    // in layoutDeck() gives "chipR=644 aud=off acc=646 rej=722 ok=1".
    auto at = [&] (const juce::Button* b)
    {
        if (b == nullptr || ! b->isVisible())
            return juce::String ("off");
        ok = ok && b->getX() >= chipRight;
        return juce::String (b->getX());
    };
    juce::String line;
    line << "chipR=" << chipRight;
    line << " aud=" << at (auditionButton);
    line << " acc=" << at (keepButton);
    line << " rej=" << at (passButton);
    line << " ok=" << (ok ? 1 : 0);
    return line;
}

int ProposalDeck::preferredHeight() const
{
    // 44 px is the top row of layoutDeck() and 66 adds its 22 px strip, so these numbers must
    // change together.
    return itemsBar != nullptr && itemsBar->isVisible() ? 66 : 44;
}

void ProposalDeck::finishHide()
{
    mode = 0;
    prevMode = 0;
    hiding = false;
    alpha = 1.0f;
    setAlpha (1.0f);
    if (! hiddenFired)
    {
        // Set before the callback, so a nested call cannot report the same hide twice.
        // setTargetMode() clears it again.
        hiddenFired = true;
        if (onHidden)
            onHidden();
    }
}

void ProposalDeck::animateTick()
{
    // Set even while the deck is invisible, so that its first showing can already animate.
    ticked = true;
    if (! isVisible())
        return;
    const auto now = clock();
    auto since = [now] (juce::uint32 stamp) { return (juce::uint32) (now - stamp); };

    float target = 1.0f;
    if (hiding)
    {
        const float e = smoothstep ((float)since (slideOutAt) / 160.0f);
        if (e >= 1.0f)
        {
            finishHide();
            return;
        }
        target = 1.0f - e;
    }
    else if (mode != 0 && since (slideInAt) < 230 && ! animationsFrozen())
        target = smoothstep ((float)since (slideInAt) / 230.0f);

    // Skips changes smaller than about one step of an 8-bit alpha.
    if (std::abs (target - alpha) > 0.004f)
    {
        alpha = target;
        setAlpha (alpha);
    }

    if (noteOpen && ! animationsFrozen())
    {
        const float f = smoothstep ((float)since (noteOpenedAt) / 200.0f);
        if (f - 0.02f > noteEditor.getAlpha() || f >= 1.0f)
            noteEditor.setAlpha (f);
    }

    if (flash > 0.0f)
        flash = juce::jlimit (0.0f, 1.0f, 1.0f - (float)since (flashAt) / 340.0f);

    if (mode == 0)
    {
        if (hiding)
            requestRepaint();
        return;
    }
    const bool animating = hiding || verdictInFlight || flash > 0.01f || since (slideInAt) < 230 ||
                           (mode != prevMode && since (modeChangedAt) < 220) ||
                           (noteOpen && since (noteOpenedAt) < 200) || (earsShown && since (earsShownAt) < 280) ||
                           (earsStale && since (earsStaleAt) < 200);
    // With no effect running, every third tick still repaints, which keeps the breathing glow
    // moving at a lower cost.
    if (animating || ++idleTicks % 3 == 0)
        requestRepaint();
}

void ProposalDeck::resized()
{
    // badge stands for all six children, since attach() sets them together.
    if (badge == nullptr)
        return;
    DeckLayoutInput in;
    in.width = getWidth();
    in.height = getHeight();
    // Visibility is read at this moment: a child shown later gets its place at the next call, and
    // a hidden one keeps its old bounds.
    in.passVisible = passButton->isVisible();
    in.keepVisible = keepButton->isVisible();
    in.auditionVisible = auditionButton->isVisible();
    in.explainVisible = explainButton->isVisible();
    in.badgeVisible = badge->isVisible();
    in.itemsBarVisible = itemsBar->isVisible();
    in.noteOpen = noteOpen;
    in.badgeWidth = badge->getText().isNotEmpty() ? badge->preferredWidth() : 0;
    // Must measure in the font paint() uses for these chips, or the labels would not match their
    // boxes.
    for (int i = 0; i < 4; ++i)
        in.feedbackTextWidths[(size_t)i] = (int)std::ceil (textWidth (feedbackFont(), feedbackTexts()[i]));

    const auto l = layoutDeck (in);
    if (in.passVisible)
        passButton->setBounds (l.pass);
    if (in.keepVisible)
        keepButton->setBounds (l.keep);
    if (in.auditionVisible)
        auditionButton->setBounds (l.audition);
    if (in.explainVisible)
        explainButton->setBounds (l.explain);
    if (in.badgeVisible)
        badge->setBounds (l.badge);
    chipArea = l.chipArea;
    chipRects = l.feedbackChips;
    noteEditor.setBounds (l.noteEditor);
    if (in.itemsBarVisible)
        itemsBar->setBounds (l.itemsBar);
}

void ProposalDeck::mouseUp (const juce::MouseEvent& e)
{
    if (! noteOpen)
        return;
    for (size_t i = 0; i < chipRects.size(); ++i)
        if (chipRects[i].contains (e.getPosition()))
        {
            feedbackChipClicked ((int)i);
            return;
        }
}

} // namespace vexadaw
