// Mouse, wheel, keys and the playhead-following timer.

#include "editors/score/ScorePage.h"

#include "score/ScorePitch.h"

#include <algorithm>
#include <cmath>

namespace vexadaw
{
namespace
{
// Turns presses, drags, wheel turns and keys into note edits, selection changes and scrolling, and
// keeps the playing bar in view. A press fills the drag record, mouseDrag works out new note
// values from the starting values held there, and mouseUp settles the gesture and clears it. Note
// edits by drag, right click or arrow key are announced with host.scoreWillEdit() before the first
// change and closed once after the last. Page geometry does not include the scroll position, so
// contentPoint adds it to the mouse's y before heads and handles are tested; chips are tested in
// screen coordinates.
juce::Point<float> contentPoint (const juce::MouseEvent& e, double scroll)
{
    return e.position.translated (0.0f, (float)scroll);
}
} // namespace

void ScorePage::mouseDown (const juce::MouseEvent& e)
{
    // Key events go to the focused component, so the click claims the focus before any of the
    // early returns below.
    grabKeyboardFocus();
    if (helpCard)
    {
        helpCard = false;
        repaint();
        return;
    }
    // The top 34 pixels belong to the toolbar. The press ends here even between chips, so notes
    // scrolled beneath it are not hit.
    if (e.position.y < 34.0f)
    {
        for (const auto& chip : toolbarChips)
            if (chip.bounds.contains (e.position))
            {
                onChip (chip.value);
                return;
            }
        return;
    }
    // The bottom 22 pixels lie outside the page too. mouseMove, playheadArea and the height sums
    // with 56 use the same margins, so they have to change together.
    if (e.position.y >= (float)getHeight() - 22.0f)
        return;

    for (const auto& chip : actionChips)
        if (chip.bounds.contains (e.position))
        {
            host.composeFromScore (chip.prompt);
            return;
        }

    const auto p = contentPoint (e, scroll);
    for (const auto& handle : page.handles)
    {
        // A handle holds an index into layoutModel.staves; one that does not fit the current model
        // is passed over instead of being used.
        if (handle.staff < 0 || handle.staff >= (int)layoutModel.staves.size())
            continue;
        // The small boxes are grown by 2 pixels on each side and come before the label, so they
        // win where they overlap it.
        if (handle.mute.expanded (2.0f).contains (p))
        {
            toggleStaffMuteSolo (handle.staff, true);
            return;
        }
        if (handle.solo.expanded (2.0f).contains (p))
        {
            toggleStaffMuteSolo (handle.staff, false);
            return;
        }
        if (handle.label.contains (p))
        {
            const auto& staff = layoutModel.staves[(size_t)handle.staff];
            // The first press of a double click arrives by itself with a count of 1, so outside
            // the preview selectStaff has already run when the focus changes.
            if (e.getNumberOfClicks() >= 2)
            {
                const int value = staff.drums && staff.track == -1 ? -1 : staff.track;
                // Choosing the focused value again goes back to -2, the unfocused state that
                // Escape also restores.
                if (value == focusTrack)
                {
                    focusTrack = -2;
                    composePart = -1;
                }
                else
                {
                    focusTrack = value;
                    // A staff without a track of its own composes for the first of its tracks:
                    // with track -1 and tracks 4 and 7 the part is 4. No tracks at all gives -1.
                    composePart = staff.track >= 0 ? staff.track : (staff.tracks.empty() ? -1 : staff.tracks.front());
                }
                dirty = true;
                repaint();
            }
            else if (! previewOn)
                selectStaff (handle.staff);
            return;
        }
    }

    // A fresh record drops whatever an earlier gesture left. Start and corner begin equal, which
    // mouseUp reads as a click until mouseDrag moves the corner.
    drag = {};
    drag.start = p;
    drag.corner = p;
    // In the preview a press counts as a band, so mouseUp can still seek on a click, while
    // mouseDrag leaves selection and notes alone.
    if (previewOn)
    {
        drag.band = true;
        return;
    }

    const auto* head = headAt (p);
    // A right click deletes the one note under the pointer, whatever is selected. Elsewhere it
    // does nothing, and since no drag flag is set, neither does the release.
    if (e.mods.isRightButtonDown())
    {
        if (head != nullptr)
        {
            host.scoreWillEdit();
            deleteNotes ({ { head->track, head->note } });
            finishEdit();
        }
        return;
    }
    if (head != nullptr)
    {
        const NoteRef ref{ head->track, head->note };
        if (const auto* note = noteAt (ref))
            audition (ref.track, note->pitch, (float)note->vel);
        if (! isDrumTrack (ref.track) && trackExists (ref.track))
            stepTrack = ref.track;
        const auto key = selectionKey (ref);
        // With Ctrl the head is toggled in the selection, and the return comes before the drag is
        // armed, so this press cannot move notes.
        if (e.mods.isCtrlDown())
        {
            if (selection.count (key) > 0)
                selection.erase (key);
            else
                selection[key] = ref;
            publishSelection();
            repaint();
            return;
        }
        // A head that is already selected keeps the selection, so the group can be dragged by it;
        // another head replaces the selection first.
        if (selection.count (key) == 0)
        {
            selection.clear();
            selection[key] = ref;
            publishSelection();
        }
        drag.dragging = true;
        drag.grabbed = ref;
        for (const auto& [k, selected] : selection)
            if (const auto* note = noteAt (selected))
                drag.notes.push_back ({ selected, note->start, note->len, note->pitch });
        // The right 35 percent of a head grabs its length: a box at x 100 that is 10 wide resizes
        // from 106.5 on. Drum notes can only be moved.
        drag.resize = ! isDrumTrack (ref.track) && p.x >= head->box.getX() + head->box.getWidth() * 0.65f;
        repaint();
        return;
    }
    if (e.mods.isAltDown() || e.getNumberOfClicks() >= 2)
    {
        insertAt (p);
        return;
    }
    drag.band = true;
    if (! e.mods.isCtrlDown())
    {
        selection.clear();
        publishSelection();
    }
    repaint();
}

// Follows the gesture that mouseDown armed: a band rebuilds the selection, a grabbed head changes
// length, or start and pitch. With neither flag set, as after an inserted note, nothing happens.
void ScorePage::mouseDrag (const juce::MouseEvent& e)
{
    if (previewOn && ! drag.band)
        return;
    const auto p = contentPoint (e, scroll);
    if (drag.band)
    {
        drag.corner = p;
        if (! previewOn)
        {
            // Building the rectangle from two points sorts the corners, so a band may be drawn in
            // any direction. The selection is rebuilt on each move, which lets notes drop out
            // again when the band shrinks.
            const auto band = juce::Rectangle<float> (drag.start, drag.corner);
            selection.clear();
            if (band.getWidth() > 0.0f && band.getHeight() > 0.0f)
                for (const auto& box : page.heads)
                    if (box.box.getWidth() > 0.0f && box.box.getHeight() > 0.0f && box.box.intersects (band) &&
                        noteAt ({ box.track, box.note }) != nullptr)
                        selection[selectionKey ({ box.track, box.note })] = { box.track, box.note };
            publishSelection();
        }
        repaint();
        return;
    }
    if (! drag.dragging)
        return;
    if (! drag.moved)
    {
        // The distance is cut to a whole number, so 3.9 pixels still count as a click and the drag
        // starts at 4.
        if ((int)p.getDistanceFrom (drag.start) <= 3)
            return;
        drag.moved = true;
        // Called once per drag, right before the first change, so a plain click on a head opens no
        // edit.
        host.scoreWillEdit();
    }
    const double step = stepLength();
    // Pixels per beat, the same in each bar whatever its spacing. With sp 5 it is 30, so moving 20
    // pixels with a step of 0.25 gives 0.67 beats, which snaps to 0.75.
    const float stepPixels = std::max (6.0f * sp, 12.0f);
    const double dt = std::round ((p.x - drag.start.x) / stepPixels / step) * step;

    if (drag.resize)
    {
        if (std::abs (dt - drag.lastDt) > 1e-9)
        {
            drag.lastDt = dt;
            for (const auto& held : drag.notes)
                if (auto* note = noteAt (held.ref))
                    note->len = std::max (held.length + dt, step);
        }
    }
    else
    {
        // A row is half a staff space and grows downwards, hence the minus signs below. With sp 5,
        // dragging 10 pixels up gives -4 rows: four scale steps up, or four semitones with Alt.
        const int rows = (int)std::lround ((p.y - drag.start.y) / (sp * 0.5f));
        const bool chromatic = e.mods.isAltDown();
        // Both counters are set to the same row after a change, so pressing or releasing Alt alone
        // alters no pitch; the next row crossed applies the new mode to the held pitch.
        int& last = chromatic ? drag.lastChromaticRows : drag.lastRows;
        if (rows != last)
        {
            last = rows;
            (chromatic ? drag.lastRows : drag.lastChromaticRows) = rows;
            for (const auto& held : drag.notes)
            {
                // Drum notes keep their pitch here but still follow the horizontal part of the
                // drag below.
                if (isDrumTrack (held.ref.track))
                    continue;
                if (auto* note = noteAt (held.ref))
                    note->pitch = chromatic ? std::clamp (held.pitch - rows, 0, 127)
                                            : score::moveByStep (held.pitch, -rows, layoutModel.key);
            }
            if (const auto* grabbed = noteAt (drag.grabbed))
                audition (drag.grabbed.track, grabbed->pitch, (float)grabbed->vel);
        }
        if (std::abs (dt - drag.lastDt) > 1e-9)
        {
            drag.lastDt = dt;
            // Notes stop at beat 0 one by one, so a group pushed past the start closes up. As the
            // held starts are kept, dragging back opens the gaps again.
            for (const auto& held : drag.notes)
                if (auto* note = noteAt (held.ref))
                    note->start = std::max (0.0, held.start + dt);
        }
    }
    dirty = true;
    repaint();
}

void ScorePage::mouseUp (const juce::MouseEvent& e)
{
    if (auditioning)
    {
        auditioning = false;
        host.stopAudition();
    }
    // A band with less than 4 pixels between its ends counts as a click and moves the transport.
    if (drag.band && drag.start.getDistanceFrom (drag.corner) < 4.0f)
    {
        const auto hit = hitTest (contentPoint (e, scroll));
        // Seeks to the nearest quarter of a beat: 2.6 becomes 10.4, then 10, then 2.5.
        if (hit.valid)
            host.seekTo (std::max (0.0, std::round (hit.rawBeat * 4.0) / 4.0));
    }
    // Closes the edit that mouseDrag opened at its first change. This has to read the drag record
    // before it is reset below.
    if (drag.dragging && drag.moved)
    {
        dirty = true;
        host.scoreEdited();
    }
    drag = {};
    repaint();
}

void ScorePage::mouseMove (const juce::MouseEvent& e)
{
    lastMouse = e.position;
    const auto old = hover;
    const auto oldTip = hoverTip;
    const bool inContent = e.position.y >= 34.0f && e.position.y < (float)getHeight() - 22.0f;
    const auto p = contentPoint (e, scroll);
    const auto* head = inContent ? headAt (p) : nullptr;
    hoverTip = head != nullptr ? selectionKey ({ head->track, head->note }) : juce::String();
    // The insertion spot is offered only over empty page, so a valid hover and a hovered head
    // exclude each other.
    if (inContent && head == nullptr && ! previewOn && ! stepMode && ! helpCard)
        hover = hitTest (p);
    else
        hover = {};
    // Mouse moves come in quick succession, so a repaint needs a real change. Beats are compared
    // with a tolerance, and position fields are ignored while the hover is not valid.
    if (hoverTip != oldTip || hover.valid != old.valid ||
        (hover.valid &&
         (hover.step != old.step || std::abs (hover.beat - old.beat) > 1e-9 || hover.staff != old.staff)))
        repaint();
}

void ScorePage::mouseExit (const juce::MouseEvent&)
{
    if (hoverTip.isNotEmpty() || hover.valid)
    {
        hoverTip.clear();
        hover = {};
        repaint();
    }
}

void ScorePage::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (e.mods.isCtrlDown())
    {
        if (wheel.deltaY == 0.0f)
            return;
        const float old = sp;
        // Each event zooms by one fixed factor, however large the delta, and sp stays within 3.2
        // and 10: 9.5 times 1.12 would be 10.64 and ends at 10.
        const float scaled = std::clamp (sp * (wheel.deltaY > 0.0f ? 1.12f : 0.89f), 3.2f, 10.0f);
        if (std::abs (scaled - old) < 1e-4f)
            return;
        // At y 100 with scroll 300 the mouse is over page position 400. Going from 5 to 5.6 moves
        // that to 448, so scroll must become 348.
        sp = scaled;
        // Keep the point under the mouse where it is.
        scroll = std::max (0.0, (double)scaled / old * (e.position.y + scroll) - e.position.y);
        dirty = true;
        savePrefs();
        repaint();
        return;
    }
    // Visible page height without the 34 and 22 pixel margins. At height 656 it is 600, and a page
    // with contentHeight 1000 scrolls to 366 at most.
    const double v = std::max (40.0, (double)getHeight() - 56.0);
    const double units = (double)wheel.deltaY * (wheel.isReversed ? -1.0 : 1.0);
    scroll = std::clamp (scroll - units * 120.0, 0.0, std::max (0.0, page.contentHeight - 34.0 - v));
    scrollBar.setCurrentRangeStart (scroll, juce::dontSendNotification);
    // Holds off the following in timerCallback for a while, or it would pull the page back at once
    // during playback.
    scrollHoldUntil = now() + 1800;
    repaint();
}

//==============================================================================
void ScorePage::keyArrows (const juce::KeyPress& key)
{
    // One edit covers the whole selection: it is opened here, before the first note changes, and
    // finishEdit closes it after the loop.
    host.scoreWillEdit();
    const auto code = key.getKeyCode();
    const auto mods = key.getModifiers();
    const bool vertical = code == juce::KeyPress::upKey || code == juce::KeyPress::downKey;
    const int sign = (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey) ? 1 : -1;
    const double step = stepLength();
    // Remembers the last note changed vertically, so one note sounds afterwards instead of the
    // whole selection. It stays at its default if none changed, hence the null check after the
    // loop.
    NoteRef last;
    for (const auto& [k, ref] : selection)
    {
        auto* note = noteAt (ref);
        if (note == nullptr)
            continue;
        if (vertical)
        {
            // Shift changes velocity, for drum notes too, and stops at 0.05 and 1.0. The pitch
            // changes below leave drum notes out.
            if (mods.isShiftDown())
                note->vel = std::clamp (note->vel + 0.06 * sign, 0.05, 1.0);
            else
            {
                if (isDrumTrack (ref.track))
                    continue;
                // Pitches are held within 0 and 127, so an octave up from 120 ends at 127, not
                // 132.
                if (mods.isCtrlDown())
                    note->pitch = std::clamp (note->pitch + 12 * sign, 0, 127);
                else if (mods.isAltDown())
                    note->pitch = std::clamp (note->pitch + sign, 0, 127);
                else
                    note->pitch = score::moveByStep (note->pitch, sign, layoutModel.key);
            }
            last = ref;
        }
        else if (mods.isAltDown())
            note->len = std::max (note->len + step * sign, step);
        else
            note->start = std::max (0.0, note->start + step * sign);
    }
    if (vertical)
        if (const auto* note = noteAt (last))
            auditionFor (last.track, note->pitch, (float)note->vel, 180);
    finishEdit();
}

// The order of the tests sets the priority: help card, Escape, the preview's block on editing,
// then the editing keys. Returning false lets a parent component have the key.
bool ScorePage::keyPressed (const juce::KeyPress& key)
{
    const auto c = key.getTextCharacter();
    const auto rawCode = key.getKeyCode();
    // Letter codes may arrive in lower case and are folded to upper case for the Ctrl shortcuts.
    // These compare the code because the text character can differ while Ctrl is held.
    const int code = rawCode >= 'a' && rawCode <= 'z' ? rawCode - 'a' + 'A' : rawCode;
    const bool ctrl = key.getModifiers().isCtrlDown() || key.getModifiers().isCommandDown();

    if (c == '?')
    {
        helpCard = ! helpCard;
        repaint();
        return true;
    }
    if (helpCard)
    {
        helpCard = false;
        repaint();
        return true;
    }
    // Each press of Escape leaves one layer: step mode, then the selection, then the staff focus.
    // With none left the key is passed on.
    if (code == juce::KeyPress::escapeKey)
    {
        if (stepMode)
            stepMode = false;
        else if (! selection.empty())
        {
            selection.clear();
            publishSelection();
        }
        else if (focusTrack != -2)
        {
            focusTrack = -2;
            composePart = -1;
            dirty = true;
        }
        else
            return false;
        repaint();
        return true;
    }
    if (previewOn)
        return false;

    const auto lower = juce::CharacterFunctions::toLowerCase (c);
    const double step = stepLength();
    bool consumed = true;
    if (! ctrl && lower == 'n')
    {
        if (stepMode)
            stepMode = false;
        else
            enterStepMode();
    }
    else if (! ctrl && stepMode && lower >= 'a' && lower <= 'g')
        stepInsertLetter (lower);
    else if (! ctrl && stepMode && lower == 'r')
    {
        stepBeat += step;
        revealBeat (stepBeat);
    }
    else if (stepMode && code == juce::KeyPress::backspaceKey)
    {
        // In step mode Backspace only moves back, not before beat 0. This branch must stay ahead
        // of the deleting one, or it would remove the selected notes.
        stepBeat = std::max (0.0, stepBeat - step);
        revealBeat (stepBeat);
    }
    else if (! ctrl && c >= '1' && c <= '6')
    {
        // The test above limits c to 1 to 6, so the index runs from 0 to 5; key 4, for example,
        // picks type 8.
        static const int types[] = { 1, 2, 4, 8, 16, 32 };
        insertType = types[c - '1'];
        dirty = true;
    }
    else if (c == '.')
        dottedInsert = ! dottedInsert;
    else if (! ctrl && lower == 't')
        tripletInsert = ! tripletInsert;
    else if (ctrl && code == 'A')
        selectAll();
    else if (ctrl && code == 'C')
        copySelection();
    else if (ctrl && code == 'D' && ! selection.empty())
    {
        // Duplicating goes through the clipboard and puts the copy right behind the original: a
        // start of 4 and a span of 2 paste at beat 6.
        copySelection();
        if (! clipboard.empty())
            pasteAt (copiedStart + copiedSpan);
    }
    else if (ctrl && code == 'V' && ! clipboard.empty())
    {
        const double head = host.transportBeat();
        // Step mode pastes at its own position, otherwise the transport decides; a negative
        // transport beat falls back to where the notes were copied. The result is then snapped, so
        // 5.3 with step 0.25 becomes 5.25.
        const double at = stepMode ? stepBeat : (head >= 0.0 ? head : copiedStart);
        pasteAt (std::max (0.0, std::round (at / step) * step));
    }
    else if (ctrl && code == 'X')
    {
        copySelection();
        deleteSelection();
    }
    else if ((code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey) && ! selection.empty())
        deleteSelection();
    else if ((code == juce::KeyPress::upKey || code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey ||
              code == juce::KeyPress::rightKey) &&
             ! selection.empty())
        keyArrows (key);
    else
        consumed = false;
    if (consumed)
        repaint();
    return consumed;
}

//==============================================================================
void ScorePage::timerCallback()
{
    if (! isVisible())
        return;
    if (! host.transportPlaying())
    {
        // Stopped: the bar's highlight and the sounding notes go out, and the
        // line shows where the transport now stands.
        if (! shownPlayheadArea.isEmpty())
        {
            repaint (shownPlayheadArea);
            repaint (playheadArea (host.transportBeat()));
        }
        // With an empty area the next stopped ticks skip the repaint, so an idle page costs
        // nothing.
        shownPlayheadArea = {};
        return;
    }
    const double head = host.transportBeat();
    const double scrollBefore = scroll;
    // Following waits while the wheel hold runs or the mouse is dragging. Bars and systems must
    // exist, since the clamps below need an upper bound of at least 0.
    if (now() >= scrollHoldUntil && ! drag.dragging && ! drag.band && ! page.systems.empty() && ! page.bars.empty() &&
        head >= 0.0)
    {
        const int bar = std::clamp (barAt (head), 0, (int)page.bars.size() - 1);
        const int systemIndex = std::clamp (page.bars[(size_t)bar].system, 0, (int)page.systems.size() - 1);
        const auto& system = page.systems[(size_t)systemIndex];
        const double v = std::max (40.0, (double)getHeight() - 56.0);
        const double topOnScreen = system.top - scroll;
        const double bottomOnScreen = system.top + system.height - scroll;
        // With v at 600 the page moves when the system's top is above 82 or its bottom below 562
        // on screen; the target puts the top at 142 where the page's ends allow it.
        if (topOnScreen < 34.0 + 0.08 * v || bottomOnScreen > 34.0 + 0.88 * v)
        {
            const double target =
                std::clamp ((double)system.top - 34.0 - 0.18 * v, 0.0, std::max (0.0, page.contentHeight - 34.0 - v));
            const double remaining = target - scroll;
            // Each tick covers 22 percent of the way, so 100 pixels left become 78, then about 61.
            // Under 0.8 it jumps to the target, which ends the glide.
            scroll = std::abs (remaining) < 0.8 ? target : scroll + 0.22 * remaining;
            scrollBar.setCurrentRangeStart (scroll, juce::dontSendNotification);
        }
    }
    const auto area = playheadArea (head);
    // Comparing with shownScroll also catches scrolling done between ticks, such as by the wheel,
    // when the remembered area no longer matches the screen.
    if (scroll != scrollBefore || shownScroll != scroll)
        repaint(); // the page moved under the playhead
    else if (area != shownPlayheadArea)
    {
        repaint (shownPlayheadArea);
        repaint (area);
    }
    else
        repaint (area); // the line moves and notes light up within the bar
    shownPlayheadArea = area;
    shownScroll = scroll;
}

// Gives the playhead's bar, over the height of its system, as a screen rectangle for partial
// repaints. It is empty for a negative beat or a page without bars or systems, and depends on the
// current scroll.
juce::Rectangle<int> ScorePage::playheadArea (double beat) const
{
    if (beat < 0.0 || page.bars.empty() || page.systems.empty())
        return {};
    const int bar = std::clamp (barAt (beat), 0, (int)page.bars.size() - 1);
    const auto& b = page.bars[(size_t)bar];
    const auto& system = page.systems[(size_t)std::clamp (b.system, 0, (int)page.systems.size() - 1)];
    // Heads and accidentals may reach a little past the bar lines, the line
    // and the highlight a space and a half past the outer staves (systems
    // lie 3.6 spaces apart).
    const float padX = 3.0f * sp, padY = 1.8f * sp;
    const juce::Rectangle<float> area (b.x - padX, system.top - padY - (float)scroll, b.xEnd - b.x + 2.0f * padX,
                                       system.height + 2.0f * padY);
    // Rounding goes outwards so no edge pixel is missed, and the cut keeps the repaint off the
    // toolbar and the bottom strip.
    return area.getSmallestIntegerContainer().getIntersection (
        { 0, 34, getWidth(), std::max (0, getHeight() - 34 - 22) });
}
} // namespace vexadaw
