/*
 * Shows one track and the diff of its notes as a card: a header with name and chips, an optional
 * strip of automation curves, and a small read-only roll below. While the state is 0, bindTrack()
 * can be called repeatedly with newer data, and tick() drives the pulse and the flashes of notes
 * that have just arrived. freeze() ends that stage: it copies what is shown and stores the
 * verdict, after which bindTrack(), tick() and note clicks do nothing. The header still opens the
 * track.
 */
#include "editors/roll/MidiCard.h"

#include "look/Fonts.h"
#include "look/Painters.h"
#include "look/Palette.h"
#include "song/SongTime.h"

#include <cmath>

namespace vexadaw
{

MidiCard::MidiCard()
    : roll (*this)
    , cardColour (Palette::accent)
{
    clock = [] { return (juce::int64)juce::Time::getMillisecondCounter(); };
    roll.readOnly = true;
    roll.compact = true;
    addAndMakeVisible (roll);
}

MidiCard::~MidiCard() = default;

void MidiCard::takeNoteClicked (unsigned index)
{
    if (state == 0 && onTakeNoteToggle)
        onTakeNoteToggle (trackName, index);
}

void MidiCard::bindTrack (const Binding& b)
{
    if (state != 0)
        return;
    trackIndex = b.trackIndex;
    trackName = b.trackName;
    sourceName = b.sourceName;
    cardColour = b.colour;
    roll.fold = b.drums;
    phase = b.phase;
    changeLabels = b.changeLabels;
    autoChanges = b.autoChanges;

    addedCount = b.diff != nullptr ? (int)b.diff->added.size() : 0;
    removedCount = b.diff != nullptr ? (int)b.diff->removed.size() : 0;
    // Becomes the latest end, not the end of the last note listed: a note at 2 with length 4 and
    // one at 4 with length 1 give 6.
    lastNoteEnd = 0.0;
    if (b.diff != nullptr)
        for (const auto& n : b.diff->added)
            lastNoteEnd = std::max (lastNoteEnd, n.start + n.len);

    const bool trackHasNotes = b.song != nullptr && b.trackIndex >= 0 && b.trackIndex < (int)b.song->tracks.size() &&
                               ! b.song->tracks[(size_t)b.trackIndex].notes.empty();
    empty = ! trackHasNotes && addedCount == 0 && removedCount == 0;
    roll.setVisible (! empty);

    const auto now = clock();
    // arrivedKeys remembers notes already seen, so a note that is still in the diff on the next
    // binding does not flash again.
    if (b.diff != nullptr)
        for (const auto& n : b.diff->added)
            if (arrivedKeys.insert (noteKey (n)).second)
                arrivals.emplace_back (n, now);
    // Keeps the newest 48 once there are more than 96, so 100 arrivals become 48. The dropped ones
    // stay in arrivedKeys and do not come back.
    if (arrivals.size() > 96)
        arrivals.erase (arrivals.begin(), arrivals.end() - 48);

    roll.setTrack (b.song, b.trackIndex, b.diff);
    // A view the user has scrolled is left alone; otherwise zoom and scroll start over and a new
    // fit is requested.
    if (! viewTouched)
    {
        roll.zoom = 0.0;
        roll.scrollBeat = 0.0;
        roll.fitPending = true;
    }
    // Called directly because autoChanges can appear or vanish, which moves the roll, without a
    // change of the card's size.
    resized();
    repaint();
}

// Turns the live card into a record that no longer depends on the bound song and diff. A verdict
// of 0, 1 or 2 becomes state 1, 2 or 3, and values beyond are clamped; state 1 paints no mark, 2 a
// tick and 3 a cross. A second call changes nothing.
void MidiCard::freeze (int verdict)
{
    if (state != 0)
        return;
    state = juce::jlimit (1, 3, verdict + 1);
    // Only the shown track is copied, with the song's tempo, length, key and meter. It sits at
    // index 0 in ownSong, while trackIndex keeps its place in the bound song for onOpen.
    Song copy;
    if (auto* t = roll.track())
    {
        copy.bpm = roll.song->bpm;
        copy.lengthBars = roll.song->lengthBars;
        copy.key = roll.song->key;
        copy.meterMap = roll.song->meterMap;
        copy.tracks.push_back (*t);
    }
    ownSong = copy;
    if (roll.takeDiff != nullptr)
        ownDiff = *roll.takeDiff;
    roll.setTrack (&ownSong, ownSong.tracks.empty() ? -1 : 0, &ownDiff);
    arrivals.clear();
    repaint();
}

void MidiCard::tick()
{
    if (state != 0)
        return;
    pulse = std::fmod (pulse + 0.05f, juce::MathConstants<float>::twoPi);
    const auto now = clock();
    // Counted before the erase so that the tick removing the last flash still repaints and clears
    // it.
    const auto before = arrivals.size();
    arrivals.erase (
        std::remove_if (arrivals.begin(), arrivals.end(), [now] (const auto& a) { return now - a.second > arrivalMs; }),
        arrivals.end());
    if (before > 0 || phase == 1)
        repaint();
}

juce::String MidiCard::labelText (const juce::String& label)
{
    // 22 characters pass unchanged; 23 or more are cut to 21 plus two dots, so the result has at
    // most 23.
    return label.length() >= 23 ? label.substring (0, 21) + ".." : label;
}

//==============================================================================
void MidiCard::mouseUp (const juce::MouseEvent& e)
{
    if (e.y < 24 && ! e.mods.isPopupMenu() && trackIndex >= 0 && onOpen)
        onOpen (trackIndex);
}

void MidiCard::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&)
{
    viewTouched = true;
}

void MidiCard::resized()
{
    // The header takes 24 pixels and the automation strip 26 more. A 300 by 120 card gives the
    // roll 290 by 91 without the strip and 290 by 65 with it.
    const auto top = autoChanges.empty() ? 24 : 50;
    roll.setBounds (5, top, std::max (0, getWidth() - 10), std::max (0, getHeight() - top - 5));
}

//==============================================================================
void MidiCard::paint (juce::Graphics& g)
{
    juce::Colour stateColour = state == 2   ? Palette::green
                               : state == 3 ? Palette::pink
                               : state == 1 ? Palette::textFaint
                               : phase == 1 ? Palette::violet
                               : phase == 3 ? Palette::green
                                            : Palette::accent;
    const auto bounds = getLocalBounds().toFloat().reduced (0.5f);
    drawGlassCard (g, bounds, Palette::surface, 10.0f, 1.0f);
    // The sine is mapped to 0..1, which makes the live outline swing between 0.26 and 0.52 in
    // opacity; a frozen one stays at 0.3.
    const auto outline = state != 0 ? 0.3f : (std::sin (pulse) * 0.5f + 0.5f) * 0.26f + 0.26f;
    g.setColour (stateColour.withAlpha (outline));
    g.drawRoundedRectangle (bounds, 10.0f, 1.2f);

    const auto headerH = (float)std::min (getHeight(), 24);
    const auto mid = headerH * 0.5f;
    g.setColour (cardColour.withAlpha (0.28f));
    g.fillEllipse (14.5f - 5.5f, mid - 5.5f, 11.0f, 11.0f);
    g.setColour (cardColour);
    g.fillEllipse (14.5f - 3.5f, mid - 3.5f, 7.0f, 7.0f);

    const auto area = (float)getWidth() - 36.0f;
    const auto nameFont = trackedFont (10.0f);
    const auto name = trackName.toUpperCase();
    const auto nameW = std::min (textWidth (nameFont, name) + 8.0f, area * 0.5f);
    g.setColour (Palette::text);
    g.setFont (nameFont);
    g.drawText (name, juce::Rectangle<float> (26.0f, 0.0f, std::max (0.0f, nameW), headerH),
                juce::Justification::centredLeft, true);

    // Chips fill the header from the right edge leftwards.
    auto right = (float)getWidth() - 8.0f;
    auto remaining = right - (26.0f + nameW);
    // Places one chip and moves the right edge, or returns false and changes nothing if it does
    // not fit. With 102 pixels remaining and text 30 wide, the chip is 44 wide and 54 remain after
    // the gap of 4.
    const auto placeChip = [&] (const juce::String& text, const juce::Font& font, juce::Colour colour)
    {
        const auto tw = textWidth (font, text);
        if (remaining < tw + 16.0f)
            return false;
        const auto w = std::min (tw + 14.0f, remaining);
        const juce::Rectangle<float> r (right - w, 5.0f, w, std::max (0.0f, headerH - 10.0f));
        g.setColour (colour.withAlpha (0.14f));
        g.fillRoundedRectangle (r, 7.0f);
        g.setColour (colour.brighter (0.2f));
        g.setFont (font);
        g.drawText (text, r, juce::Justification::centred, false);
        right -= w + 4.0f;
        remaining -= w + 4.0f;
        return true;
    };

    if (state == 2 || state == 3)
    {
        const juce::Rectangle<float> slot (right - 18.0f, 0.0f, 18.0f, headerH);
        const auto c = slot.getCentre();
        juce::Path mark;
        if (state == 2)
        {
            mark.startNewSubPath (c.x - 5.5f, c.y);
            mark.lineTo (c.x - 1.5f, c.y + 4.0f);
            mark.lineTo (c.x + 5.5f, c.y - 4.5f);
        }
        else
        {
            mark.startNewSubPath (c.x - 5.5f, c.y - 5.5f);
            mark.lineTo (c.x + 5.5f, c.y + 5.5f);
            mark.startNewSubPath (c.x + 5.5f, c.y - 5.5f);
            mark.lineTo (c.x - 5.5f, c.y + 5.5f);
        }
        g.setColour (stateColour.withAlpha (0.95f));
        g.strokePath (mark, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        right -= 22.0f;
        remaining -= 22.0f;
    }

    const auto countFont = VexaFonts::mono (9.5f, true);
    // Call order is priority: earlier chips sit further right and get the space first.
    if (! roll.heldBack.empty())
        placeChip ("held " + juce::String ((int)roll.heldBack.size()), countFont, Palette::pink);
    if (removedCount > 0)
        placeChip ("-" + juce::String (removedCount), countFont, Palette::pink);
    if (addedCount > 0)
        placeChip ("+" + juce::String (addedCount), countFont, Palette::green);

    const auto labelFont = juce::Font (8.5f, juce::Font::bold);
    const auto maxLabels = empty ? 4 : 2;
    int shown = 0;
    for (; shown < std::min (maxLabels, changeLabels.size()); ++shown)
        if (! placeChip (labelText (changeLabels[shown]), labelFont, Palette::textDim))
            break;
    // Covers labels past the limit and those that did not fit: five labels with two shown give
    // "+3".
    if (shown < changeLabels.size())
        placeChip ("+" + juce::String (changeLabels.size() - shown), labelFont, Palette::textFaint);

    if (sourceName.isNotEmpty() && remaining > 60.0f)
    {
        g.setColour (Palette::textFaint);
        g.setFont (VexaFonts::mono (8.5f));
        g.drawText (sourceName, juce::Rectangle<float> (right - remaining, 0.0f, remaining, headerH),
                    juce::Justification::centredRight, true);
    }

    // Automation sparklines.
    if (! autoChanges.empty())
    {
        g.setColour (Palette::ink.withAlpha (0.55f));
        g.fillRoundedRectangle (6.0f, 26.0f, (float)getWidth() - 12.0f, 22.0f, 6.0f);
        auto chipText = autoChanges.front().target;
        if (autoChanges.size() > 1)
            chipText << " +" << juce::String ((int)autoChanges.size() - 1);
        const auto chipFont = trackedFont (7.0f);
        const juce::Rectangle<float> chip (10.0f, 30.5f, std::min (textWidth (chipFont, chipText) + 16.0f, 92.0f),
                                           13.0f);
        drawChip (g, chip, Palette::green, chipText, chipFont, 0.14f, 0.8f, false);

        const auto x0 = chip.getRight() + 14.0f;
        const auto width = std::max (0.0f, (float)getWidth() - 12.0f - x0);
        for (size_t k = 0; k < autoChanges.size(); ++k)
        {
            const auto& points = autoChanges[k].points;
            if (points.empty())
                continue;
            // Each curve is scaled to its own range. The beat range comes from the first and last
            // point, so the points need to be in ascending beat order.
            double b0 = points.front().beat, b1 = points.back().beat, lo = points.front().v, hi = lo;
            for (const auto& p : points)
            {
                lo = std::min (lo, p.v);
                hi = std::max (hi, p.v);
            }
            const auto beatRange = b1 - b0 < 1.0e-9 ? 1.0 : b1 - b0;
            // A flat curve has no range to divide by; widening it by 1 both ways puts the line at
            // mid height, y 37.
            if (hi - lo < 1.0e-9)
            {
                lo -= 1.0;
                hi += 1.0;
            }
            juce::Path line;
            juce::Point<float> last;
            for (size_t i = 0; i < points.size(); ++i)
            {
                // The lowest value lands on y 44 and the highest on 30, inside the strip that runs
                // from 26 to 48.
                last = { x0 + (float)((points[i].beat - b0) / beatRange) * width,
                         44.0f - (float)((points[i].v - lo) / (hi - lo)) * 14.0f };
                if (i == 0)
                    line.startNewSubPath (last);
                else
                    line.lineTo (last);
            }
            const auto colour = Palette::green.withRotatedHue ((float)k * 0.13f);
            g.setColour (colour.withAlpha (0.2f));
            g.strokePath (line,
                          juce::PathStrokeType (3.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            g.setColour (colour.withAlpha (0.95f));
            g.strokePath (line,
                          juce::PathStrokeType (1.3f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            if (phase == 1 && state == 0)
            {
                g.setColour (colour.withAlpha ((std::sin (pulse) * 0.5f + 0.5f) * 0.45f + 0.25f));
                g.fillEllipse (last.x - 4.0f, last.y - 4.0f, 8.0f, 8.0f);
                g.setColour (juce::Colours::white.withAlpha (0.9f));
                g.fillEllipse (last.x - 1.5f, last.y - 1.5f, 3.0f, 3.0f);
            }
        }
    }
}

// The flashes and the line at the end of the added notes are painted here because the roll is a
// child and would cover them if they were drawn in paint().
void MidiCard::paintOverChildren (juce::Graphics& g)
{
    if (state != 0 || empty)
        return;
    const auto now = clock();
    const auto offset = roll.getPosition().toFloat();
    for (const auto& [note, time] : arrivals)
    {
        // Falls from 1 to 0 over arrivalMs while the outline fades and grows: at half time its
        // opacity is 0.275 and it stands 2.75 pixels off the note.
        const auto e = 1.0f - (float)(now - time) / (float)arrivalMs;
        if (e <= 0.0f)
            continue;
        const auto r = roll.noteRect (note);
        if (r.isEmpty())
            continue;
        g.setColour (juce::Colours::white.withAlpha (e * 0.55f));
        g.drawRoundedRectangle (r.translated (offset.x, offset.y).expanded ((1.0f - e) * 2.5f + 1.5f), 3.5f, 1.4f);
    }

    if (phase == 1 && lastNoteEnd > 0.0)
    {
        const auto x = (float)roll.beatToX (lastNoteEnd) + offset.x;
        // Hidden when scrolling has put the position under the key strip or past the right edge.
        if (x > offset.x + roll.keyStripWidth() && x < getWidth() - 4.0f)
        {
            const auto top = offset.y + 2.0f;
            const auto bottom = (float)getHeight() - 7.0f;
            g.setGradientFill (juce::ColourGradient (
                Palette::violet.withAlpha (0.0f), x - 26.0f, 0.0f,
                Palette::violet.withAlpha ((std::sin (pulse) * 0.5f + 0.5f) * 0.1f + 0.16f), x, 0.0f, false));
            g.fillRect (juce::Rectangle<float> (x - 26.0f, top, 26.0f, std::max (0.0f, bottom - top)));
            g.setColour (Palette::violet.withAlpha (0.85f));
            g.fillRect (x, top, 1.0f, std::max (0.0f, bottom - top));
            drawSparkle (g, { x - 4.5f, offset.y + 3.0f, 9.0f, 9.0f }, Palette::violet.withAlpha (0.9f));
        }
    }
}

} // namespace vexadaw
