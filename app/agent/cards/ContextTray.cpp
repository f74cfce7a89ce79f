/*
 * Gathers what the window currently points at into a list of text chips, and draws that list as a
 * row. contextTrayItems writes entries as "kind|label" or "kind#track|label", with "pin:" in front
 * of pinned ones, and paint parses the same format back to find colour and label, so the two must
 * change together. paint also records where the pinned chips landed, and mouseDown tests against
 * those rectangles, so a click refers to the last painted state. Clicks and drops only call
 * onChipClicked and onPin; the list itself changes through setItems.
 */
#include "ContextTray.h"

#include "look/Fonts.h"
#include "look/Painters.h"
#include "look/Palette.h"
#include "look/TrackColour.h"

#include <cmath>

namespace vexadaw
{

// The roll, the lane notes and the selected tracks exclude one another, in that order of
// preference. Loop, library, master, rack and slot are each added independently after them.
juce::StringArray contextTrayItems (const ContextTrayInput& in, const juce::StringArray& pins)
{
    juce::StringArray automatic;
    const auto trackCount = in.song != nullptr ? (int)in.song->tracks.size() : 0;
    // Without a song trackCount is 0, so no index is valid. name dereferences the song and must
    // only be called after this test.
    const auto valid = [&] (int t) { return t >= 0 && t < trackCount; };
    const auto name = [&] (int t) { return in.song->tracks[(size_t)t].name; };

    if (in.rollVisible && valid (in.rollTrack))
    {
        const auto t = juce::String (in.rollTrack);
        automatic.add (in.rollSelectedNotes > 0 ? "notes#" + t + "|" + name (in.rollTrack) + " : " +
                                                      juce::String (in.rollSelectedNotes) + " notes"
                                                : "track#" + t + "|" + name (in.rollTrack));
    }
    else if (! in.laneNotes.empty())
    {
        // Tracks that no longer exist and zero counts are dropped first, so the limit of three
        // applies to chips that would really be shown. Four tracks with 2 notes each become one
        // chip, "notes|8 notes / 4 tracks".
        std::map<int, int> counts;
        for (const auto& [track, n] : in.laneNotes)
            if (valid (track) && n > 0)
                counts[track] = n;
        if (counts.size() > 3)
        {
            int total = 0;
            for (const auto& entry : counts)
                total += entry.second;
            automatic.add ("notes|" + juce::String (total) + " notes / " + juce::String ((int)counts.size()) +
                           " tracks");
        }
        else
            for (const auto& [track, n] : counts)
                automatic.add ("notes#" + juce::String (track) + "|" + name (track) + " : " + juce::String (n) +
                               " notes");
    }
    else if (! in.selectedTracks.empty())
    {
        // The primary track leads; the others follow in ascending index order, since
        // selectedTracks is a sorted set.
        if (in.selectedTracks.count (in.primaryTrack) > 0 && valid (in.primaryTrack))
            automatic.add ("track#" + juce::String (in.primaryTrack) + "|" + name (in.primaryTrack));
        for (int t : in.selectedTracks)
            if (t != in.primaryTrack && valid (t))
                automatic.add ("track#" + juce::String (t) + "|" + name (t));
    }

    // Rejects the -1 defaults as well as empty or reversed loops.
    if (in.loopStartBeat >= 0.0 && in.loopStartBeat < in.loopEndBeat)
    {
        const auto* measure = in.loopSong != nullptr ? in.loopSong : in.song;
        // With no song to ask, a bar counts as four beats.
        const auto barAt = [&] (double beat) { return measure != nullptr ? measure->barAtBeat (beat) : beat / 4.0; };
        const int first = (int)std::floor (barAt (in.loopStartBeat)) + 1;
        // The tiny subtraction keeps an end that rounding put just above a bar line from adding a
        // bar. At four beats per bar a loop from beat 4 to 12 gives floor(1) + 1 = 2 and ceil(3 -
        // tiny) = 3, shown as "bars 2-3".
        const int last = (int)std::ceil (barAt (in.loopEndBeat) - 0.000000001);
        automatic.add ("bars|bars " + juce::String (first) + "-" + juce::String (last));
    }

    if (in.libraryId.isNotEmpty())
        automatic.add ((in.librarySection == "GROOVES" ? "groove|" : "lib|") + in.libraryId);
    if (in.masterInContext)
        automatic.add ("master|master chain");
    if (in.rackItem.isNotEmpty())
        automatic.add (in.rackItem);
    if (valid (in.slotTrack) && in.slotScene >= 0)
        automatic.add ("slot#" + juce::String (in.slotTrack) + "|" + name (in.slotTrack) + " : scene " +
                       juce::String (in.slotScene + 1));

    juce::StringArray out;
    for (const auto& pin : pins)
        out.add ("pin:" + pin);
    // The whole string is compared, count included: a pin for 4 notes on a track does not hide the
    // automatic chip once 5 are selected.
    for (const auto& item : automatic)
        if (! pins.contains (item))
            out.add (item);
    return out;
}

//==============================================================================

ContextTray::ContextTray() = default;

bool ContextTray::setItems (const juce::StringArray& newItems)
{
    if (newItems == items)
        return false;
    items = newItems;
    repaint();
    return true;
}

namespace
{
// Used by paint only for chips that carry no track index; a kind not listed here, such as "lib",
// gets the dim text colour.
juce::Colour kindColour (const juce::String& kind)
{
    if (kind == "notes")
        return Palette::accent;
    if (kind == "bars")
        return Palette::orange;
    if (kind == "groove")
        return Palette::violet;
    if (kind == "master")
        return Palette::green;
    if (kind == "fx")
        return Palette::magenta;
    if (kind == "slot")
        return juce::Colour (0xff6cd9d3);
    if (kind == "track")
        return Palette::accent.withRotatedHue (0.05f);
    return Palette::textDim;
}

// Dashes of 4 pixels start every 7; the last is shortened so that it never passes x1.
void drawDashedLine (juce::Graphics& g, float x0, float x1, float y)
{
    for (float x = x0; x < x1; x += 7.0f)
        g.fillRect (x, y - 0.6f, std::min (4.0f, x1 - x), 1.2f);
}
} // namespace

void ContextTray::paint (juce::Graphics& g)
{
    // Cleared before the early return for an empty list, so chips that are no longer drawn cannot
    // be clicked.
    chipRects.clear();
    const auto bounds = getLocalBounds().toFloat();
    const float h = bounds.getHeight();

    if (dragOver)
    {
        const auto r = bounds.reduced (1.0f);
        g.setColour (Palette::accent.withAlpha (0.14f));
        g.fillRoundedRectangle (r, 6.0f);
        g.setColour (Palette::accent.withAlpha (0.8f));
        drawDashedLine (g, r.getX() + 2.0f, r.getRight() - 2.0f, r.getY() + 0.6f);
        drawDashedLine (g, r.getX() + 2.0f, r.getRight() - 2.0f, r.getBottom() - 0.6f);
    }

    g.setColour (Palette::accent.withAlpha (0.9f));
    g.fillEllipse (2.0f, h / 2.0f - 2.5f, 5.0f, 5.0f);
    g.setColour (Palette::textFaint);
    g.setFont (VexaFonts::sans (9.5f, true));
    g.drawText (dragOver ? "PIN AS CONTEXT" : "PRODUCER SEES", juce::Rectangle<float> (12.0f, 0.0f, 84.0f, h),
                juce::Justification::centredLeft, true);

    float x = 100.0f;
    if (items.isEmpty())
    {
        g.setColour (Palette::textDim);
        g.setFont (VexaFonts::sans (10.5f));
        g.drawText ("whole song", juce::Rectangle<float> (x, 0.0f, 120.0f, h), juce::Justification::centredLeft, true);
        return;
    }

    const auto labelFont = VexaFonts::sans (10.0f, true);
    for (int i = 0; i < items.size(); ++i)
    {
        auto item = items[i];
        const bool pinned = item.startsWith ("pin:");
        if (pinned)
            item = item.substring (4);
        auto kind = item.upToFirstOccurrenceOf ("|", false, false);
        const auto label = item.fromFirstOccurrenceOf ("|", false, false);
        int trackIndex = -1;
        // "notes#2|Bass : 4 notes" yields track 2, kind "notes" and the label after the bar.
        if (kind.containsChar ('#'))
        {
            trackIndex = kind.fromFirstOccurrenceOf ("#", false, false).getIntValue();
            kind = kind.upToFirstOccurrenceOf ("#", false, false);
        }
        // Without a trackColourOf callback the palette colour follows the chip's position in the
        // row, not its track.
        const auto colour =
            trackIndex >= 0 ? (trackColourOf ? trackColourOf (trackIndex) : trackPaletteColour (i)) : kindColour (kind);

        const float w = textWidth (labelFont, label) + 18.0f + (pinned ? 12.0f : 0.0f);
        // The last 30 pixels are kept free for the "+N" counter, which includes the chip that did
        // not fit: stopping at index 4 of 7 shows "+3". Pinned chips cut off here get no rectangle
        // and cannot be clicked.
        if (x + w > bounds.getRight() - 30.0f)
        {
            g.setColour (Palette::textFaint);
            g.setFont (VexaFonts::sans (9.5f, true));
            g.drawText ("+" + juce::String (items.size() - i), juce::Rectangle<float> (x, 0.0f, 28.0f, h),
                        juce::Justification::centredLeft, false);
            break;
        }

        const juce::Rectangle<float> chip (x, h / 2.0f - 9.0f, w, 18.0f);
        g.setColour (colour.withAlpha (pinned ? 0.26f : 0.14f));
        g.fillRoundedRectangle (chip, 9.0f);
        g.setColour (colour.withAlpha (pinned ? 0.9f : 0.55f));
        g.drawRoundedRectangle (chip.withSizeKeepingCentre (w, 17.0f), 8.5f, pinned ? 1.3f : 1.0f);
        g.setColour (colour.brighter (0.25f));
        g.fillEllipse (chip.getX() + 6.0f, chip.getCentreY() - 2.0f, 4.0f, 4.0f);
        g.setColour (Palette::text);
        g.setFont (labelFont);
        g.drawText (label, chip.withTrimmedLeft (13.0f).withTrimmedRight (pinned ? 15.0f : 0.0f),
                    juce::Justification::centredLeft, true);
        if (pinned)
        {
            const juce::Rectangle<float> cross (chip.getRight() - 13.0f, chip.getCentreY() - 3.0f, 6.0f, 6.0f);
            g.setColour (Palette::textDim);
            g.drawLine (cross.getX(), cross.getY(), cross.getRight(), cross.getBottom(), 1.4f);
            g.drawLine (cross.getX(), cross.getBottom(), cross.getRight(), cross.getY(), 1.4f);
            // Only pinned chips are recorded. As contextTrayItems puts the pins first and in
            // order, a position in chipRects is also the position in the pin list.
            chipRects.push_back (chip);
        }
        x += w + 6.0f;
    }
}

// The whole pinned chip reacts, not just its cross. The index passed on counts pinned chips only.
void ContextTray::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.position;
    for (size_t i = 0; i < chipRects.size(); ++i)
        if (chipRects[i].contains (p))
        {
            if (onChipClicked)
                onChipClicked ((int)i);
            return;
        }
}

// A description without a line break has fewer than two lines, and dropDescription would ignore
// it.
bool ContextTray::isInterestedInDragSource (const SourceDetails& details)
{
    return details.description.toString().containsChar ('\n');
}

void ContextTray::itemDragEnter (const SourceDetails&)
{
    dragOver = true;
    repaint();
}

void ContextTray::itemDragExit (const SourceDetails&)
{
    dragOver = false;
    repaint();
}

void ContextTray::itemDropped (const SourceDetails& details)
{
    dropDescription (details.description.toString());
}

void ContextTray::dropDescription (const juce::String& description)
{
    // The highlight is cleared before the checks, so a drop that pins nothing still removes it.
    dragOver = false;
    repaint();
    const auto lines = juce::StringArray::fromLines (description);
    if (lines.size() < 2 || ! onPin)
        return;
    // "CTX", kind and label on three lines are passed on as they are. Otherwise the first line is
    // a library section: "GROOVES" gives kind "groove", anything else "lib", with the second line
    // as the label.
    if (lines[0] == "CTX" && lines.size() >= 3)
        onPin (lines[1], lines[2]);
    else
        onPin (lines[0] == "GROOVES" ? "groove" : "lib", lines[1]);
}

} // namespace vexadaw
