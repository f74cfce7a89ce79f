#include "CommandPalette.h"

#include "look/Fonts.h"
#include "look/Painters.h"
#include "look/Palette.h"

namespace vexadaw
{

std::vector<const KeyBinding*> paletteMatches (const KeyMap& map, const juce::String& text, int maxCount)
{
    auto query = text;
    while (query.startsWith ("/"))
        query = query.substring (1);
    query = query.trim().toLowerCase();

    // A plain split at each single space: two spaces give an empty word,
    // which every entry contains and begins with.
    juce::StringArray words;
    if (query.isNotEmpty())
        words.addTokens (query, " ", {});

    std::vector<std::pair<int, const KeyBinding*>> kept;
    for (const auto& b : map)
    {
        // A hidden alias stays off the help card, but one with a description
        // of its own (the mix and live views beside "arrange / mix / live")
        // is a command the user can name here.
        if (b.description.isEmpty())
            continue;
        const auto description = b.description.toLowerCase();
        const auto haystack = description + " " + b.id.toLowerCase();
        int score = query.isEmpty() ? 1 : 0;
        bool keep = true;
        for (const auto& word : words)
        {
            if (! haystack.contains (word))
            {
                keep = false;
                break;
            }
            score += description.startsWith (word) ? 3 : 1;
        }
        if (keep)
            kept.emplace_back (score, &b);
    }

    std::stable_sort (kept.begin(), kept.end(), [] (const auto& a, const auto& b) { return a.first > b.first; });

    std::vector<const KeyBinding*> result;
    for (const auto& k : kept)
    {
        if ((int)result.size() >= maxCount)
            break;
        result.push_back (k.second);
    }
    return result;
}

PaletteDrop::PaletteDrop()
{
    setVisible (false);
    setWantsKeyboardFocus (false);
}

PaletteDrop::~PaletteDrop()
{
    onPick = nullptr;
    rows.clear();
}

int PaletteDrop::rowAt (int y) const
{
    // Truncated toward zero, so the top margin belongs to the first row.
    const int row = (y - margin) / rowHeight;
    return row >= 0 && row < (int)rows.size() ? row : -1;
}

juce::Rectangle<int> PaletteDrop::boundsAbove (juce::Rectangle<int> prompt, int numRows)
{
    const int height = rowHeight * numRows + 2 * margin;
    return { prompt.getX(), prompt.getY() - 4 - height, std::max (prompt.getWidth(), 240), height };
}

void PaletteDrop::paint (juce::Graphics& g)
{
    drawGlassCard (g, getLocalBounds().toFloat(), Palette::panelHi, 8.0f, 1.0f);

    const int width = getWidth();
    int y = margin;
    for (size_t i = 0; i < rows.size(); ++i, y += rowHeight)
    {
        if (i == 0)
        {
            g.setColour (Palette::accent.withAlpha (0.16f));
            g.fillRoundedRectangle (4.0f, (float)y + 1.0f, (float)width - 8.0f, 22.0f, 5.0f);
        }
        const juce::Rectangle<int> area (12, y, width - 24, rowHeight);
        g.setColour (Palette::text);
        g.setFont (VexaFonts::sans (12.0f));
        g.drawText (rows[i].text, area, juce::Justification::centredLeft, true);
        g.setColour (Palette::textDim);
        g.setFont (VexaFonts::mono (10.0f));
        g.drawText (rows[i].keyLabel, area, juce::Justification::centredRight, true);
    }
}

void PaletteDrop::mouseDown (const juce::MouseEvent& e)
{
    const int row = rowAt (e.getPosition().getY());
    if (row >= 0 && onPick)
        onPick (row);
}

} // namespace vexadaw
