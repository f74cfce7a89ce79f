/*
 * Keeps toasts in a vector, oldest first, and draws the first three as cards. push() appends and
 * mouseDown() erases; both report through onChanged so that the window can lay itself out again.
 * Painting and hit testing each work out the card positions from cardPitch and the width, so a
 * change to the layout has to be made in both. The file also holds a button that keeps right
 * presses away from the normal click handling.
 */
#include "ErrorStack.h"

namespace vexadaw
{
namespace
{
// The palette's roles used by the toasts.
const juce::Colour surfaceColour{ 0xff1a1d28 };
const juce::Colour edgeColour{ 0xff272c3d };
const juce::Colour pinkColour{ 0xffff6b8a };
const juce::Colour accentColour{ 0xff7c9bff };
const juce::Colour textColour{ 0xfff1f3fa };
const juce::Colour textFaintColour{ 0xff6a7288 };

constexpr juce::uint32 freshMs = 900;
// With the 10 px right margin, the two slots add up to the 108 that mouseDown() uses as the chip's
// left edge: 10 + 18 + 80. Change them together.
constexpr int chipSlot = 80;
constexpr int glyphSlot = 18;
} // namespace

ErrorStack::ErrorStack()
{
    setVisible (false);
    setWantsKeyboardFocus (false);
}

void ErrorStack::push (const juce::String& title, const juce::String& actionLabel, std::function<void()> action)
{
    entries.push_back ({ title, actionLabel, std::move (action), juce::Time::getMillisecondCounter() });
    setVisible (true);
    toFront (false);
    if (onChanged)
        onChanged();
    repaint();
}

void ErrorStack::pushNotice (const juce::String& title, const juce::String& actionLabel, std::function<void()> action)
{
    push (title, actionLabel, std::move (action));
    // push() has already called onChanged by now, so that callback must neither remove entries nor
    // rely on the notice flag. The repaint it asked for comes later and sees the flag set.
    entries.back().notice = true;
}

void ErrorStack::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int shown = juce::jmin ((int)entries.size(), maxShown);
    const auto now = juce::Time::getMillisecondCounter();

    for (int i = 0; i < shown; ++i)
    {
        const auto& entry = entries[(size_t)i];
        const float top = (float)(cardPitch * i);
        const juce::Rectangle<float> card (0.0f, top, (float)w, (float)cardHeight);

        g.setColour (surfaceColour);
        g.fillRoundedRectangle (card, 7.0f);
        g.setColour (edgeColour);
        g.drawRoundedRectangle (card.reduced (0.5f), 7.0f, 1.0f);

        const auto mark = entry.notice ? accentColour : pinkColour;
        g.setColour (mark.withAlpha (0.85f));
        g.fillRoundedRectangle ({ 0.0f, top, 3.0f, (float)cardHeight }, 1.5f);

        // Unsigned subtraction keeps the age right when the millisecond counter wraps round to
        // zero.
        if (now - entry.time < freshMs)
        {
            g.setColour (mark.withAlpha (0.30f));
            // Inset by 0.8 px on each side, hence 40 - 1.6 = 38.4 for the height.
            g.drawRoundedRectangle ({ 0.8f, top + 0.8f, juce::jmax (0.0f, (float)w - 1.6f), 38.4f }, 7.0f, 1.4f);
        }

        auto content = juce::Rectangle<int> (10, cardPitch * i + 4, juce::jmax (w - 20, 0), 32);
        // Slices come off the right in order: the "x", then the chip, and the title gets what
        // remains. At a width of 300 the content spans 10 to 290, the "x" starts at 272 and the
        // chip at 192. The jmin calls keep a narrow card from yielding negative widths.
        auto glyph = content.removeFromRight (juce::jmin (glyphSlot, content.getWidth()));
        g.setColour (textFaintColour);
        g.setFont (juce::Font (12.0f, juce::Font::bold));
        g.drawText ("x", glyph, juce::Justification::centred);

        // A chip needs both a label and an action; mouseDown() applies the same condition.
        if (entry.actionLabel.isNotEmpty() && entry.action)
        {
            auto slot = content.removeFromRight (juce::jmin (chipSlot, content.getWidth()));
            auto pill = slot.reduced (2, 8).toFloat();
            g.setColour (accentColour.withAlpha (0.34f));
            g.fillRoundedRectangle (pill, pill.getHeight() * 0.5f);
            g.setColour (accentColour.brighter (0.5f));
            g.setFont (juce::Font (7.5f));
            g.drawText (entry.actionLabel, pill.withTrimmedLeft (7.0f).withTrimmedRight (6.0f),
                        juce::Justification::centredLeft, true);
        }

        g.setColour (textColour.withAlpha (0.92f));
        g.setFont (juce::Font (11.0f));
        g.drawText (entry.title, content, juce::Justification::centredLeft, true);
    }

    if ((int)entries.size() > maxShown)
    {
        g.setColour (textFaintColour);
        g.setFont (juce::Font (7.5f));
        g.drawText ("... and " + juce::String ((int)entries.size() - maxShown) + " more",
                    juce::Rectangle<int> (8, cardPitch * maxShown, w - 16, 14), juce::Justification::centredLeft);
    }
}

void ErrorStack::mouseDown (const juce::MouseEvent& e)
{
    // Integer division rounds towards zero, so y = -1 would otherwise pick card 0.
    if (e.y < 0)
        return;
    // The 4 px gap belongs to the card above it: y = 43 gives 0 and y = 44 gives 1. The "more"
    // line at y = 132 gives 3 and is ignored.
    const int index = e.y / cardPitch;
    if (index >= juce::jmin ((int)entries.size(), maxShown))
        return;

    const int w = getWidth();
    // Moved out before the erase, so the action outlives its place in the vector and may itself
    // push entries.
    auto entry = std::move (entries[(size_t)index]);
    const bool hitChip = entry.action && entry.actionLabel.isNotEmpty() && e.x > w - 108 && e.x <= w - 26;

    entries.erase (entries.begin() + index);
    // Hidden before the action runs, so a toast pushed by the action can show the stack again.
    if (entries.empty())
        setVisible (false);

    // The action may push a new toast or delete the window: run it last but
    // one, and only touch this object afterwards through a safe pointer.
    juce::Component::SafePointer<ErrorStack> safe (this);
    if (hitChip)
        entry.action();

    if (safe != nullptr)
    {
        if (onChanged)
            onChanged();
        repaint();
    }
}

void RClickButton::mouseDown (const juce::MouseEvent& e)
{
    // The base class never sees the right press, and mouseUp() withholds the matching release too.
    if (e.mods.isRightButtonDown())
    {
        if (onRightClick)
            onRightClick();
        return;
    }
    juce::TextButton::mouseDown (e);
}

void RClickButton::mouseUp (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        return;
    juce::TextButton::mouseUp (e);
}

} // namespace vexadaw
