/*
 * Draws the transport's position strip and the header's save badge, both fed by callbacks that
 * their owner sets. Each paint records what it showed; refresh() asks the callbacks again and
 * repaints only on a difference, so frequent calls cost little. A click on the strip opens a text
 * editor, which finishEditing closes on return, escape or lost focus. A click or key on the badge
 * ends in trigger().
 */
#include "TransportLCD.h"

#include "look/Fonts.h"
#include "look/Painters.h"
#include "look/Palette.h"

namespace vexadaw
{

TransportLCD::TransportLCD()
{
    setMouseCursor (juce::MouseCursor::IBeamCursor);
    setTitle ("Position");
}

TransportLCD::~TransportLCD() = default;

void TransportLCD::paint (juce::Graphics& g)
{
    auto body = getLocalBounds().toFloat().reduced (1.0f);
    g.setColour (Palette::ink);
    g.fillRoundedRectangle (body, 6.0f);

    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.4f), body.getX(), body.getY(),
                                             juce::Colours::transparentBlack, body.getX(), body.getY() + 8.0f, false));
    g.fillRoundedRectangle (body, 6.0f);

    g.setColour (Palette::accent.withAlpha (0.14f));
    g.fillRoundedRectangle (body.reduced (2.0f), 4.5f);

    g.setColour (Palette::edge);
    g.drawRoundedRectangle (body, 6.0f, 1.0f);

    const auto shown = text ? text() : juce::String ("1.1.1 | 0:00.0");
    // refresh() compares against this string, so its fallback text must stay the same as the one
    // used here.
    painted = shown;
    paintedOnce = true;
    g.setFont (VexaFonts::mono (17.0f, true));
    g.setColour (Palette::accent.withAlpha (0.28f));
    g.drawText (shown, juce::Rectangle<int> (11, 1, getWidth() - 22, getHeight()), juce::Justification::centredLeft,
                true);
    g.setColour (Palette::accent.brighter (0.32f));
    g.drawText (shown, juce::Rectangle<int> (10, 0, getWidth() - 20, getHeight()), juce::Justification::centredLeft,
                true);
}

void TransportLCD::refresh()
{
    if (! paintedOnce || (text ? text() : juce::String ("1.1.1 | 0:00.0")) != painted)
        repaint();
}

void TransportLCD::mouseDown (const juce::MouseEvent&)
{
    // An open editor is kept, so a second click does not throw away typed text.
    if (onTypedPosition == nullptr || editor != nullptr)
        return;

    editor = std::make_unique<juce::TextEditor> ("position");
    editor->setFont (VexaFonts::mono (14.0f, true));
    editor->setJustification (juce::Justification::centredLeft);
    editor->setTextToShowWhenEmpty ("bar.beat  or  m:ss", Palette::textFaint.withAlpha (0.8f));
    editor->setBounds (4, 3, getWidth() - 8, getHeight() - 6);
    // Return and lost focus can both arrive for one edit; finishEditing takes the editor away on
    // the first, so the position is delivered once.
    editor->onReturnKey = [this] { finishEditing (true); };
    editor->onFocusLost = [this] { finishEditing (true); };
    editor->onEscapeKey = [this] { finishEditing (false); };
    addAndMakeVisible (*editor);
    editor->toFront (false);
    editor->grabKeyboardFocus();
}

void TransportLCD::finishEditing (bool commit)
{
    if (editor == nullptr)
        return;
    const auto typed = editor->getText().trim();
    // Released first, so the focus change that removing it causes finds no
    // editor; deleted after its own callback has returned.
    std::shared_ptr<juce::TextEditor> doomed (editor.release());
    doomed->onFocusLost = nullptr;
    removeChildComponent (doomed.get());
    juce::MessageManager::callAsync ([doomed] {});
    repaint();
    // The callback runs last, when editor is already null, so code it calls sees isEditing() as
    // false. Blank text closes the field without calling it.
    if (commit && typed.isNotEmpty() && onTypedPosition)
        onTypedPosition (typed);
}

//==============================================================================
SaveChip::SaveChip()
{
    setTitle ("Save state");
    setWantsKeyboardFocus (true);
    setTooltip ("autosaves after edits pause - journal guards crashes - click to save now");
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

// Negative ticks count as 0, so 0 to 29 ticks read "1s" and 59 read "2s". When clean, the unsigned
// difference stays right across a wrap of the millisecond counter; 99 seconds read "99s" and 100
// read "1m".
juce::String SaveChip::chipText (bool dirty, int countdownTicks, juce::uint32 now, juce::uint32 savedAt)
{
    if (dirty)
        return juce::String (std::max (0, countdownTicks) / 30 + 1) + "s";
    const auto seconds = (juce::uint32) (now - savedAt) / 1000u;
    return seconds <= 99 ? juce::String (seconds) + "s" : juce::String (seconds / 60u) + "m";
}

juce::String SaveChip::look() const
{
    const bool dirty = isDirty && isDirty();
    const auto now = juce::Time::getMillisecondCounter();
    // The marks cover what the text cannot show: a dirty and a clean chip may both read "3s", but
    // give "3sd" and "3s" here, so refresh() catches the change of colour. An unset lastSaved
    // gives an age of 0.
    return chipText (dirty, countdown ? countdown() : 0, now, lastSaved ? lastSaved() : now) + (dirty ? "d" : "") +
           (isFlashing() ? "f" : "");
}

void SaveChip::refresh()
{
    if (look() != painted)
        repaint();
}

bool SaveChip::isFlashing() const
{
    return juce::Time::getMillisecondCounter() < flashUntil;
}

void SaveChip::trigger()
{
    if (onClick)
        onClick();
    // Timed after onClick returns, so a slow save does not use up the ring's 700 ms. A later
    // refresh() clears the ring, once look() loses its 'f'.
    flashUntil = juce::Time::getMillisecondCounter() + 700;
    repaint();
}

void SaveChip::paint (juce::Graphics& g)
{
    if (getWidth() < 8)
        return;
    auto r = getLocalBounds().toFloat();
    g.setColour (Palette::ink.withAlpha (0.8f));
    g.fillRoundedRectangle (r, 5.0f);

    if (isFlashing())
    {
        g.setColour (Palette::accent.withAlpha (0.55f));
        g.drawRoundedRectangle (r.reduced (0.6f), 5.0f, 1.2f);
    }

    const bool dirty = isDirty && isDirty();
    g.setColour (dirty ? Palette::orange : Palette::green.withAlpha (0.65f));
    g.fillEllipse (r.getX() + 5.0f, r.getCentreY() - 2.5f, 5.0f, 5.0f);

    const auto now = juce::Time::getMillisecondCounter();
    const auto text = chipText (dirty, countdown ? countdown() : 0, now, lastSaved ? lastSaved() : now);
    painted = look();
    g.setFont (VexaFonts::mono (8.5f, true));
    g.setColour (dirty ? Palette::orange : Palette::textFaint);
    g.drawText (text, r.withTrimmedLeft (11.0f), juce::Justification::centred, true);
}

void SaveChip::mouseDown (const juce::MouseEvent&)
{
    trigger();
}

bool SaveChip::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::spaceKey || key == juce::KeyPress::returnKey)
    {
        trigger();
        // Returning true consumes the key; with false, other keys go on to the parent components.
        return true;
    }
    return false;
}

} // namespace vexadaw
