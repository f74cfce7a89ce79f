/*
 * Turns a candidates file into a row of clickable chips and reports the first pick.
 * CandidatePoller::poll can be called repeatedly; when a changed file suits the current song it
 * hands a filled row to the caller, who owns it and sets onPick. Within the row, layoutChips sets
 * the hit rectangles that drawing, hovering and clicking share.
 */
#include "CandidateChips.h"

#include "core/FileTimes.h"
#include "core/OutsideFiles.h"
#include "look/Fonts.h"
#include "look/Painters.h"
#include "look/Palette.h"

namespace vexadaw
{

juce::String CandidateChips::pickPrompt (const juce::String& track)
{
    // The non-ASCII bytes go through CharPointer_UTF8 because a juce::String made from a plain
    // char pointer expects ASCII.
    return "the '" + track + "' lane is the one I mean " + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94")) +
           " continue.";
}

namespace
{
juce::String chipLabel (const CandidateChips::Option& option)
{
    // A score of 0.876 shows as 0.9. Measuring and drawing both use this text, so the chip fits
    // its label.
    return option.track + juce::String::formatted ("  %.1f", option.score);
}
} // namespace

void CandidateChips::layoutChips()
{
    // Must be the font paint() uses for the chips. A label 60 wide makes a chip of 82, and the
    // next starts at 90; the row doesn't wrap.
    const auto font = VexaFonts::sans (12.0f);
    float x = 0.0f;
    for (auto& option : options)
    {
        const float w = textWidth (font, chipLabel (option)) + 22.0f;
        option.hit = { x, 20.0f, w, 22.0f };
        x += w + 8.0f;
    }
}

void CandidateChips::paint (juce::Graphics& g)
{
    layoutChips();
    g.setColour (Palette::textDim);
    g.setFont (VexaFonts::sans (11.0f));
    g.drawText ("which one? (\"" + query + "\" matched several)",
                juce::Rectangle<float> (0.0f, 0.0f, (float)getWidth(), std::min (16.0f, (float)getHeight())),
                juce::Justification::centredLeft, true);

    g.setFont (VexaFonts::sans (12.0f));
    for (size_t i = 0; i < options.size(); ++i)
    {
        const auto& option = options[i];
        if (picked)
            g.setColour (Palette::panelHi.withAlpha (0.18f));
        else
            g.setColour (Palette::magenta.withAlpha ((int)i == hovered ? 0.35f : 0.18f));
        g.fillRoundedRectangle (option.hit, 11.0f);
        g.setColour (picked ? Palette::textFaint : Palette::magenta);
        g.drawRoundedRectangle (option.hit.reduced (0.5f), 11.0f, 1.0f);
        g.setColour (picked ? Palette::textFaint : Palette::text);
        g.drawText (chipLabel (option), option.hit, juce::Justification::centred, false);
    }
}

void CandidateChips::mouseDown (const juce::MouseEvent& e)
{
    if (picked)
        return;
    // Lets a click find its chip even if nothing has been painted since the options were filled
    // in.
    layoutChips();
    for (const auto& option : options)
        if (option.hit.contains (e.position))
        {
            // Set before the callback, so a further click while it runs can't pick again.
            picked = true;
            repaint();
            if (onPick)
                onPick (option.track);
            return;
        }
}

void CandidateChips::mouseMove (const juce::MouseEvent& e)
{
    int now = -1;
    for (size_t i = 0; i < options.size(); ++i)
        if (options[i].hit.contains (e.position))
            now = (int)i;
    if (now != hovered)
    {
        hovered = now;
        repaint();
    }
}

void CandidateChips::mouseExit (const juce::MouseEvent&)
{
    if (hovered != -1)
    {
        hovered = -1;
        repaint();
    }
}

//==============================================================================

std::unique_ptr<CandidateChips> CandidatePoller::poll (const juce::File& file, const juce::String& currentSong)
{
    if (! file.existsAsFile())
        return nullptr;
    const auto modified = fileModifiedMs (file);
    if (modified <= lastHandledMs)
        return nullptr;
    // Noted before parsing, so a broken file is reported once and not at every poll. A file for
    // another song is likewise not read again after a song change unless it is rewritten.
    lastHandledMs = modified;

    juce::var parsed;
    if (auto read = readJsonFile (file, maxToolFileBytes, parsed); read.failed())
        reportOnce ("[ui] " + read.getErrorMessage() + " (candidates ignored)");
    // A missing song field reads as empty text, so it matches only an empty song name.
    if (! parsed.isObject() || parsed.getProperty ("song", {}).toString() != currentSong)
        return nullptr;

    auto row = std::make_unique<CandidateChips>();
    row->query = parsed.getProperty ("query", {}).toString();
    if (const auto* list = parsed.getProperty ("options", {}).getArray())
        for (const auto& entry : *list)
        {
            CandidateChips::Option option;
            // Missing fields become empty text and a score of 0; the option is added all the same.
            option.track = entry.getProperty ("track", {}).toString();
            option.why = entry.getProperty ("why", {}).toString();
            option.score = (double)entry.getProperty ("score", 0.0);
            row->options.push_back (option);
        }
    if (row->options.empty())
        return nullptr;
    file.deleteFile();
    return row;
}

} // namespace vexadaw
