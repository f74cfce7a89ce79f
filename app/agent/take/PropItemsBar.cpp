/*
 * Draws one chip for each "kind|name" string that fits and turns a click on a chip into that
 * item's index. setItems() only stores the data and asks for a repaint; paint() works out the
 * rectangles and keeps them in chipRects, and mouseDown() tests the click against those. Rectangle
 * i belongs to item i throughout, and the held set uses the same indices.
 */
#include "PropItemsBar.h"

#include "look/Fonts.h"
#include "look/Painters.h"
#include "look/Palette.h"

namespace vexadaw
{

PropItemsBar::PropItemsBar() = default;

void PropItemsBar::setItems (const juce::StringArray& newItems, const std::set<int>& newHeld)
{
    items = newItems;
    held = newHeld;
    repaint();
}

juce::Font PropItemsBar::labelFont()
{
    return VexaFonts::sans (10.0f, true);
}

// Splits at the first bar only, so "added|A|B" gives "+ A|B". A string without a bar has no name
// part and gives an empty label.
juce::String PropItemsBar::chipLabel (const juce::String& item)
{
    const auto kind = item.upToFirstOccurrenceOf ("|", false, false);
    const auto name = item.fromFirstOccurrenceOf ("|", false, false);
    if (kind == "added")
        return "+ " + name;
    if (kind == "removed")
        return "- " + name;
    return name;
}

std::vector<juce::Rectangle<int>> PropItemsBar::chipRectangles (const juce::StringArray& list, int width, int height)
{
    std::vector<juce::Rectangle<int>> rects;
    const auto font = labelFont();
    int x = 64;
    const int y = (height - 19) / 2;
    for (const auto& item : list)
    {
        // The 30 px hold the mark, which pushes the label 18 px in, and some spare room. A 40 px
        // label makes a 70 px chip from 64 to 134, and the next one starts at 139.
        const int w = (int)std::ceil (textWidth (font, chipLabel (item))) + 30;
        // Stops at the first item that does not fit instead of trying shorter ones after it, which
        // keeps rectangle i matched to item i.
        if (x + w > width - 4)
            break;
        rects.emplace_back (x, y, w, 19);
        x += w + 5;
    }
    return rects;
}

void PropItemsBar::paint (juce::Graphics& g)
{
    chipRects = chipRectangles (items, getWidth(), getHeight());
    g.setColour (Palette::textFaint);
    g.setFont (VexaFonts::sans (9.5f, true));
    g.drawText ("TAKE", juce::Rectangle<int> (4, 0, 58, getHeight()), juce::Justification::centredLeft);

    for (size_t i = 0; i < chipRects.size(); ++i)
    {
        const auto& item = items[(int)i];
        const bool isHeld = held.count ((int)i) > 0;
        const auto kind = item.upToFirstOccurrenceOf ("|", false, false);
        // Held wins over the kind, so a held "added" item turns pink, not green.
        const auto colour = isHeld               ? Palette::pink
                            : kind == "added"    ? Palette::green
                            : kind == "removed"  ? Palette::pink
                            : kind == "settings" ? Palette::orange
                                                 : Palette::accent;
        const auto r = chipRects[i].toFloat();
        g.setColour (colour.withAlpha (isHeld ? 0.08f : 0.2f));
        g.fillRoundedRectangle (r, 9.5f);
        g.setColour (colour.withAlpha (isHeld ? 0.35f : 0.8f));
        g.drawRoundedRectangle (r.reduced (0.5f), 9.5f, isHeld ? 1.0f : 1.2f);

        // The mark: a cross for a held item, a tick for one that goes in.
        const float mx = r.getX() + 7.0f, my = r.getCentreY();
        if (isHeld)
        {
            g.setColour (Palette::pink);
            g.drawLine (mx, my - 3.5f, mx + 7.0f, my + 3.5f, 1.6f);
            g.drawLine (mx, my + 3.5f, mx + 7.0f, my - 3.5f, 1.6f);
        }
        else
        {
            g.setColour (Palette::green);
            g.drawLine (mx, my, mx + 2.6f, my + 3.0f, 1.7f);
            g.drawLine (mx + 2.6f, my + 3.0f, mx + 7.0f, my - 3.5f, 1.7f);
        }

        const auto label = chipLabel (item);
        const auto labelArea = juce::Rectangle<float> (r.getX() + 18.0f, r.getY(), r.getWidth() - 24.0f, r.getHeight());
        g.setFont (labelFont());
        g.setColour (isHeld ? Palette::textDim : Palette::text);
        g.drawText (label, labelArea, juce::Justification::centredLeft, true);
        if (isHeld)
        {
            // The strike ends with the text, or with the label area where the text is cut short.
            const float w = juce::jmin (labelArea.getWidth(), textWidth (labelFont(), label));
            g.setColour (Palette::pink.withAlpha (0.6f));
            g.drawLine (labelArea.getX(), labelArea.getCentreY(), labelArea.getX() + w, labelArea.getCentreY(), 1.2f);
        }
    }
}

// Leaves the held set alone: a chip changes its look only once setItems() brings a new set.
void PropItemsBar::mouseDown (const juce::MouseEvent& e)
{
    for (size_t i = 0; i < chipRects.size(); ++i)
        if (chipRects[i].contains (e.getPosition()))
        {
            if (onItemClicked)
                onItemClicked ((int)i);
            return;
        }
}

} // namespace vexadaw
