/*
 * Turns mouse input into note edits, and reads and writes the four note properties shown on chips.
 * A press picks a drag mode and records a snapshot of the selected notes, drag events apply that
 * mode, and the release tells the host once about what changed. Moves and resizes are worked out
 * from the snapshot, so repeated drag events do not add up errors. Since beginEdit announces an
 * edit only once per gesture, a press has to clear editOpen first. Snapshot, selection and focus
 * hold indexes into the note list and are reset when a note is erased.
 */
#include "editors/roll/PianoRollEditor.h"

#include "editors/roll/RollMusic.h"
#include "song/SongTime.h"

#include <cmath>

namespace vexadaw
{

// Returns the index of the note under the point, or -1, and reports through the flags whether the
// point lies in a resize zone. The search runs backwards, so where notes overlap the one added
// last wins.
int PianoRollEditor::hitNote (juce::Point<int> p, bool& rightEdge, bool* leftEdge) const
{
    rightEdge = false;
    if (leftEdge != nullptr)
        *leftEdge = false;
    const auto* t = track();
    if (t == nullptr)
        return -1;

    const auto ppb = pixelsPerBeat();
    const auto rh = rowHeight();
    for (int i = (int)t->notes.size() - 1; i >= 0; --i)
    {
        const auto& n = t->notes[(size_t)i];
        const auto row = rowOfPitch (n.pitch);
        // A negative row means that the pitch has no row in the current layout, so the note cannot
        // be hit.
        if (row < 0)
            continue;
        const auto x = beatToX (n.start);
        const auto top = rowTop (row);
        // One pixel is left as a gap to the next note, and 4 px is the least width, so that very
        // short notes can still be grabbed. updateLasso uses the same width.
        const auto w = std::max (ppb * n.len - 1.0, 4.0);
        if (p.x < x || p.x >= x + w || p.y < top || p.y >= top + rh)
            continue;

        // A short note keeps its last third (at least 3 px) for the resize,
        // the rest for the move: a sixteenth at the default zoom is under
        // 15 px wide.
        const auto resizeZone = w > 14.0 ? juce::jlimit (6.0, 12.0, w * 0.35) : std::max (3.0, w / 3.0);
        // The right zone is tested first, so the flags are never both set. A 40 px note has 12 px
        // on the right and 9 px on the left for resizing; at 20 px or less there is no left zone.
        if (p.x >= x + w - resizeZone)
            rightEdge = true;
        else if (leftEdge != nullptr && w > 20.0 && p.x < x + juce::jlimit (5.0, 9.0, w * 0.25))
            *leftEdge = true;
        return i;
    }
    return -1;
}

// The result is an index into the notes added by the take, not into the track's notes.
int PianoRollEditor::takeNoteAt (juce::Point<int> p) const
{
    if (takeDiff == nullptr)
        return -1;
    for (size_t i = 0; i < takeDiff->added.size(); ++i)
        if (noteRect (takeDiff->added[i]).contains (p.toFloat()))
            return (int)i;
    return -1;
}

void PianoRollEditor::auditionNote (int pitch, double velocity)
{
    if (readOnly || pitch >= 128 || pitch < 0)
        return;
    auditionPitch = pitch;
    // Velocity 0.8 is sent as 102. The lower limit is 1 because a MIDI note-on with velocity 0
    // means note-off.
    host.rollNoteOn (pitch, juce::jlimit (1, 127, (int)std::lround (velocity * 127.0)));
    repaint (0, 0, keyStripWidth(), getHeight());
}

void PianoRollEditor::stopAudition()
{
    // A pitch of -1 means that nothing sounds, so calling this again sends no second note-off.
    if (auditionPitch < 0)
        return;
    auditionPitch = -1;
    host.rollNoteOff();
    repaint (0, 0, keyStripWidth(), getHeight());
}

// Opens the edit at the first real change of a gesture. Later calls do nothing until editOpen is
// cleared, so a long drag is announced once.
void PianoRollEditor::beginEdit()
{
    if (editOpen)
        return;
    editOpen = true;
    fireWillEdit();
}

//==============================================================================
void PianoRollEditor::mouseMove (const juce::MouseEvent& e)
{
    bool right = false, left = false;
    // The flags are read after hitNote has filled them; the order of the conditions matters here.
    const bool edge = ! readOnly && isBound() && hitNote (e.getPosition(), right, &left) >= 0 && (right || left);
    setMouseCursor (edge ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::NormalCursor);
}

// Tests run from the outermost area inwards: scroll strip, key strip, chips, velocity lane, then
// notes and the empty grid. The first match takes the press, so a chip drawn over the grid wins
// over a note beneath it.
void PianoRollEditor::mouseDown (const juce::MouseEvent& e)
{
    auto* t = track();
    if (t == nullptr || rows.empty())
        return;
    dropStaleIndexes();

    const auto pos = e.getPosition();
    const auto g = gridArea();
    const bool rightButton = e.mods.isPopupMenu();
    const bool fullLayout = ! compact && ! fold;

    const auto takeNoteFallthrough = [&]
    {
        if (rightButton)
            if (const auto take = takeNoteAt (pos); take >= 0)
                host.takeNoteClicked ((unsigned)take);
    };

    // The 12 px strip to the right of the grid scrolls. It is tested before the read-only exit, so
    // scrolling works there too.
    if (fullLayout && ! rightButton && pos.x >= g.getRight() && pos.x < g.getRight() + 12 && pos.y >= g.getY() &&
        pos.y < g.getBottom())
    {
        dragMode = 7;
        savedView.active = false;
        dragScrollY (pos.y);
        return;
    }
    if (fullLayout && ! rightButton && pos.x < keyStripWidth())
    {
        if (readOnly)
        {
            takeNoteFallthrough();
            return;
        }
        // A press on the keys both sounds a pitch and starts a vertical scroll, measured from the
        // anchor stored here.
        dragMode = 8;
        savedView.active = false;
        flyAnchorY = pos.y;
        flyAnchorScroll = scrollY;
        // The further right the key is pressed, the louder it sounds: 0.35 at the left edge, 0.675
        // in the middle and close to 1.0 at the right.
        auditionNote (rows[(size_t)rowAtY (pos.y)],
                      juce::jlimit (0.0, 1.0, pos.x / (double)keyStripWidth()) * 0.65 + 0.35);
        return;
    }
    if (readOnly)
    {
        takeNoteFallthrough();
        return;
    }

    editOpen = false;
    const auto fpos = pos.toFloat();
    if (! rightButton)
    {
        if (followChip.contains (fpos))
        {
            follow = true;
            followPaused = false;
            repaint();
            return;
        }
        if (chaseChip.contains (fpos))
        {
            chase = ! chase;
            chasePending = chase && playhead >= 0.0;
            repaint();
            return;
        }
        if (scaleChip.contains (fpos))
        {
            scaleView = (scaleView + 1) % 3;
            // Another scale view can change the number of rows, so the scroll position is limited
            // again after the rebuild.
            rebuildRows();
            clampScrollY();
            repaint();
            return;
        }
        for (int chip = 0; chip < 4; ++chip)
            if (propChips[(size_t)chip].contains (fpos))
            {
                dragMode = 9;
                chipPressPoint = pos;
                beginAdjustDrag (chip);
                repaint();
                return;
            }
        if (keyKnown && keyChip.contains (fpos))
        {
            // Each click moves one step on: no lock, scale lock, chord lock, no lock. Without
            // chords in the song the chord step is skipped.
            if (scaleLock)
            {
                scaleLock = false;
                chordLock = ! song->chords.empty();
            }
            else if (chordLock)
                chordLock = false;
            else
                scaleLock = true;
            repaint();
            return;
        }
    }

    if (velocityLaneShown() && pos.y >= getHeight() - velocityLaneHeight() && pos.x >= g.getX())
    {
        dragMode = 4;
        // The velocity is set on the press already, so a click without a drag also works.
        dragVelocity (e);
        return;
    }

    bool rightEdge = false, leftEdge = false;
    const auto n = hitNote (pos, rightEdge, &leftEdge);
    if (n < 0)
    {
        if (! g.contains (pos))
            return;
        if (e.mods.isCommandDown())
        {
            dragMode = 5;
            lassoFrom = lassoTo = pos;
            if (! e.mods.isShiftDown())
            {
                selection.clear();
                focusNote = -1;
            }
            repaint();
            return;
        }
        // A right press on empty grid either picks a take note or starts erasing, in which case
        // the notes that the drag passes over are removed.
        if (rightButton)
        {
            if (const auto take = takeNoteAt (pos); take >= 0)
            {
                host.takeNoteClicked ((unsigned)take);
            }
            else
                erasing = true;
            return;
        }

        const auto s = grid > 0.0 ? grid : 0.25;
        // Rounding down picks the cell under the mouse: on a 0.5 grid, beat 2.9 gives 2.5. The
        // limit leaves room for the whole note before the end.
        auto start = std::floor (xToBeat (pos.x) / s) * s;
        start = juce::jlimit (0.0, std::max (0.0, totalBeats() - s), start);
        const auto row = rowAtY (pos.y);
        const auto pitch = snapPitch (rows[(size_t)row], start);

        fireWillEdit();
        // The edit has just been announced, so it is marked as open to keep a following drag from
        // announcing it again.
        editOpen = true;
        t->notes.push_back ({ start, s, pitch, 0.8, 1.0 });
        const auto index = (int)t->notes.size() - 1;
        selection = { index };
        focusNote = index;
        stampChord (start, s, pitch);
        auditionNote (pitch, 0.8);
        if (isLetterHeld ('b'))
        {
            dragMode = 6;
            brushBeat = start;
            brushRow = row;
            // The brush leaves the report to the host to mouseUp, while the other branch reports
            // the new note at once and goes on as a move.
            dragChanged = true;
        }
        else
        {
            dragMode = 1;
            dragSnapshot.clear();
            // Taken after stampChord, so the snapshot covers the selection as it stands after that
            // call.
            for (const auto i : selection)
                dragSnapshot.emplace_back (i, t->notes[(size_t)i]);
            lastNote = t->notes[(size_t)index];
            host.rollEdited();
        }
        // Snapping may yield a pitch that the current layout has no row for.
        if (rowOfPitch (pitch) < 0)
            rebuildRows();
        repaint();
        return;
    }

    if (! rightButton && isLetterHeld ('k'))
    {
        splitNoteAt (n, xToBeat (pos.x));
        return;
    }
    if (rightButton && e.mods.isCommandDown())
    {
        opsMenu (n);
        return;
    }
    if (rightButton)
    {
        // This press erases the note at once and keeps erasing on, so the whole sweep is one edit.
        // Erasing shifts the later indexes, which is why focus, selection and snapshot are
        // emptied.
        beginEdit();
        t->notes.erase (t->notes.begin() + n);
        focusNote = -1;
        selection.clear();
        dragSnapshot.clear();
        erasing = erased = true;
        repaint();
        return;
    }
    if (e.mods.isShiftDown())
    {
        if (selection.count (n) > 0)
            selection.erase (n);
        else
            selection.insert (n);
        // Shift only toggles the note and starts no drag.
        focusNote = selection.empty() ? -1 : n;
    }
    else
    {
        // Pressing a note that is already selected keeps the group, so that it can be dragged as a
        // whole.
        if (selection.count (n) == 0)
            selection = { n };
        focusNote = n;
        dragMode = rightEdge ? 2 : (leftEdge ? 3 : 1);
        dragSnapshot.clear();
        for (const auto i : selection)
            dragSnapshot.emplace_back (i, t->notes[(size_t)i]);
        // Keeps the pressed note as it was before the drag; mouseDrag measures its offsets against
        // it.
        lastNote = t->notes[(size_t)n];
        if (dragMode == 1)
            auditionNote (lastNote.pitch, lastNote.vel);
    }
    repaint();
}

void PianoRollEditor::mouseDrag (const juce::MouseEvent& e)
{
    auto* t = track();
    if (t == nullptr)
        return;
    dropStaleIndexes();
    const auto pos = e.getPosition();

    if (dragMode == 7)
    {
        dragScrollY (pos.y);
        return;
    }
    if (dragMode == 8)
    {
        // The content follows the mouse: pulling down by 30 px lowers scrollY by 30 from its value
        // at the press.
        scrollY = flyAnchorScroll - (pos.y - flyAnchorY);
        clampScrollY();
        repaint();
        return;
    }
    if (erasing)
    {
        bool right = false;
        if (const auto n = hitNote (pos, right); n >= 0)
        {
            beginEdit();
            t->notes.erase (t->notes.begin() + n);
            focusNote = -1;
            selection.clear();
            dragSnapshot.clear();
            erased = true;
        }
        repaint();
        return;
    }

    switch (dragMode)
    {
        case 4:
            dragVelocity (e);
            break;
        case 9:
            // The whole distance from the press is passed, not the step since the last event,
            // because the values are derived from the snapshot.
            applyAdjustDrag (pos.x - chipPressPoint.x);
            break;
        case 6:
            drawNoteAt (pos);
            break;
        case 5:
            lassoTo = pos;
            updateLasso();
            break;
        case 1:
        case 2:
        case 3:
        {
            // The focused note leads the move and resize modes, and its index may have become
            // invalid since the press.
            if (focusNote < 0 || focusNote >= (int)t->notes.size())
                break;
            beginEdit();
            auto& notes = t->notes;
            const auto b = xToBeat (pos.x);
            const auto end = totalBeats();
            const auto latest = std::max (0.0, end - 0.05);
            if (dragMode == 1)
            {
                // The middle of the note follows the mouse: a 2 beat note with the mouse at beat 5
                // aims for a start at 4.
                const auto g = snapToGrid (b - lastNote.len * 0.5, grid);
                const auto anchor = juce::jlimit (0.0, latest, g);
                const auto anchorRow = rowOfPitch (lastNote.pitch);
                // The vertical distance is counted in rows, not semitones, so in a layout with
                // fewer rows notes step through the pitches on show. If the pressed pitch had no
                // row, the pitches stay.
                const auto r = anchorRow < 0 ? 0 : rowAtY (pos.y) - anchorRow;
                for (const auto& [index, before] : dragSnapshot)
                {
                    auto& n = notes[(size_t)index];
                    // If the pressed note goes from 2 to 4, one that began at 3 lands on 5. Each
                    // start is limited separately.
                    n.start = juce::jlimit (0.0, latest, anchor - lastNote.start + before.start);
                    if (const auto row = rowOfPitch (before.pitch); row >= 0)
                        n.pitch = rows[(size_t)juce::jlimit (0, (int)rows.size() - 1, row + r)];
                }
                const auto& focus = notes[(size_t)focusNote];
                // Sounds the note only when its pitch differs from the one playing; otherwise each
                // small mouse movement would strike it again.
                if (focus.pitch != auditionPitch)
                    auditionNote (focus.pitch, focus.vel);
            }
            else if (dragMode == 2)
            {
                auto& focus = notes[(size_t)focusNote];
                auto f = b - focus.start;
                // Lengths snap to half the grid and do not go below it: on a 0.5 grid they change
                // in steps of 0.25.
                if (grid > 0.0)
                    f = std::max (snapToGrid (f, grid * 0.5), grid * 0.5);
                focus.len = f < 0.05 ? 0.05 : std::min (end - focus.start, f);
                // The other notes in the snapshot take the focused note's length, not its change,
                // and are cut at the end of the song.
                for (const auto& [index, before] : dragSnapshot)
                    if (index != focusNote)
                    {
                        auto& n = notes[(size_t)index];
                        n.len = std::min (focus.len, end - n.start);
                    }
            }
            else
            {
                auto beat = grid > 0.0 ? snapToGrid (b, grid) : b;
                // The start of the pressed note stops 0.05 beat before its own end.
                const auto delta =
                    juce::jlimit (0.0, std::max (0.0, lastNote.start + lastNote.len - 0.05), beat) - lastNote.start;
                for (const auto& [index, before] : dragSnapshot)
                {
                    auto& n = notes[(size_t)index];
                    const auto e0 = before.start + before.len;
                    // The end stays fixed while the start moves. A note from 2 to 3 with a delta
                    // of 1.5 starts at 2.95 and keeps 0.05 beat; a start below 0 becomes 0.
                    const auto u = before.start + delta < 0.0 ? 0.0 : std::min (e0 - 0.05, before.start + delta);
                    n.start = u;
                    n.len = e0 - u;
                }
            }
            dragChanged = true;
            break;
        }
        default:
            break;
    }
    repaint();
}

void PianoRollEditor::mouseUp (const juce::MouseEvent&)
{
    // Comes first, so that a sounding note ends whichever kind of gesture was running.
    stopAudition();
    if (erasing)
    {
        erasing = false;
        if (erased)
            host.rollEdited();
        erased = false;
    }
    else
    {
        // The host hears once per gesture, and only if a drag changed something.
        if (dragChanged)
            host.rollEdited();
        dragChanged = false;
        // Clears the last brushed cell, so that the next stroke may begin in the same one.
        brushBeat = -1.0;
        dragMode = 0;
        brushRow = -1;
    }
    dragMode = 0;
    activeChip = -1;
    repaint();
}

void PianoRollEditor::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (readOnly || ! isBound() || rows.empty())
        return;
    dropStaleIndexes();
    const auto pos = e.getPosition();
    for (int chip = 0; chip < 4; ++chip)
        if (propChips[(size_t)chip].contains (pos.toFloat()))
        {
            openPropEditor (chip, propertyText (chip));
            return;
        }
    bool right = false;
    if (const auto n = hitNote (pos, right); n >= 0)
    {
        opSelectSamePitch (track()->notes[(size_t)n].pitch, e.mods.isCommandDown());
        return;
    }
    if (pos.x < keyStripWidth())
        opSelectSamePitch (rows[(size_t)rowAtY (pos.y)], false);
}

//==============================================================================
void PianoRollEditor::dragVelocity (const juce::MouseEvent& e)
{
    auto* t = track();
    if (t == nullptr)
        return;
    const auto beat = xToBeat (e.position.x);
    int target = -1;
    // The note starting nearest to the mouse is taken if it is less than 0.6 beat away. On equal
    // distance, as in a chord, the lowest index wins.
    double best = 0.6;
    for (size_t i = 0; i < t->notes.size(); ++i)
    {
        const auto distance = std::abs (t->notes[i].start - beat);
        if (distance < best)
        {
            best = distance;
            target = (int)i;
        }
    }
    if (target < 0)
        return;

    beginEdit();
    const auto lane = velocityLaneHeight();
    // Leaves 4 px free at the top and bottom: in a 68 px lane, 34 px above the lower edge gives 30
    // / 60 = 0.5. The minimum divisor guards against a very low lane.
    auto v = (getHeight() - 4 - e.position.y) / std::max (lane - 8.0, 8.0);
    v = std::round (juce::jlimit (0.05, 1.0, (double)v) * 100.0) / 100.0;
    // If the note found is selected, the whole selection takes the same velocity.
    if (selection.count (target) > 0)
        for (const auto i : selection)
            t->notes[(size_t)i].vel = v;
    else
        t->notes[(size_t)target].vel = v;
    focusNote = target;
    dragChanged = true;
    repaint();
}

void PianoRollEditor::updateLasso()
{
    const auto* t = track();
    if (t == nullptr)
        return;
    // Built from two opposite corners, so the lasso may be dragged in any direction.
    const auto box = juce::Rectangle<double> (juce::Point<double> (lassoFrom.x, lassoFrom.y),
                                              juce::Point<double> (lassoTo.x, lassoTo.y));
    selection.clear();
    if (box.getWidth() > 0.0 && box.getHeight() > 0.0)
    {
        const auto ppb = pixelsPerBeat();
        const auto rh = rowHeight();
        for (size_t i = 0; i < t->notes.size(); ++i)
        {
            const auto& n = t->notes[i];
            const auto row = rowOfPitch (n.pitch);
            if (row < 0)
                continue;
            const juce::Rectangle<double> r (beatToX (n.start), rowTop (row), std::max (ppb * n.len - 1.0, 4.0), rh);
            // Partial overlap is enough, but merely touching edges do not count.
            if (r.getX() < box.getRight() && box.getX() < r.getRight() && r.getY() < box.getBottom() &&
                box.getY() < r.getBottom())
                selection.insert ((int)i);
        }
    }
    focusNote = firstSelected();
}

void PianoRollEditor::drawNoteAt (juce::Point<int> p)
{
    auto* t = track();
    if (t == nullptr || ! gridArea().contains (p))
        return;
    const auto s = grid > 0.0 ? grid : 0.25;
    const auto start = juce::jlimit (0.0, std::max (0.0, totalBeats() - s), std::floor (xToBeat (p.x) / s) * s);
    const auto row = rowAtY (p.y);
    // Mouse events within the same cell are ignored; a new row or a shift of at least half a step
    // counts as a new cell.
    if (row == brushRow && std::abs (start - brushBeat) < s / 2.0)
        return;
    // Remembered before the search for an existing note, so an occupied cell is not searched again
    // on every event.
    brushRow = row;
    brushBeat = start;
    const auto pitch = snapPitch (rows[(size_t)row], start);
    // A note of the same pitch within half a step blocks the new one: for start 4 and step 0.5,
    // that is one between 3.75 and 4.25.
    for (const auto& n : t->notes)
        if (n.pitch == pitch && std::abs (n.start - start) < s / 2.0)
            return;

    beginEdit();
    t->notes.push_back ({ start, s, pitch, 0.8, 1.0 });
    selection.insert ((int)t->notes.size() - 1);
    stampChord (start, s, pitch);
    auditionNote (pitch, 0.8);
    if (rowOfPitch (pitch) < 0)
        rebuildRows();
    dragChanged = true;
    repaint();
}

void PianoRollEditor::splitNoteAt (int note, double beat)
{
    auto* t = track();
    if (t == nullptr || note < 0 || note >= (int)t->notes.size())
        return;
    const auto n = t->notes[(size_t)note];
    // Both parts must stay longer than 0.02 beat.
    const auto lo = n.start + 0.02, hi = n.start + n.len - 0.02;
    // The snapped position is used only if it lies inside the note. A note from 1 to 1.5 on a 1
    // beat grid is therefore cut at the mouse position itself.
    if (grid > 0.0)
        if (const auto snapped = snapToGrid (beat, grid); snapped > lo && snapped < hi)
            beat = snapped;
    if (! (beat > lo && beat < hi))
        return;

    fireWillEdit();
    auto& first = t->notes[(size_t)note];
    const auto end = first.start + first.len;
    first.len = beat - first.start;
    // Copied after the first part was shortened and before push_back, which may move the list in
    // memory and invalidate the reference.
    auto second = first;
    second.start = beat;
    second.len = end - beat;
    t->notes.push_back (second);
    const auto added = (int)t->notes.size() - 1;
    selection = { note, added };
    focusNote = added;
    commit();
}

//==============================================================================
void PianoRollEditor::beginAdjustDrag (int chip)
{
    activeChip = chip;
    dragSnapshot.clear();
    if (const auto* t = track())
        for (const auto i : selection)
            dragSnapshot.emplace_back (i, t->notes[(size_t)i]);
    // Only prepares the edit. The first value that really changes opens it, so a plain click on a
    // chip announces nothing.
    editOpen = false;
}

void PianoRollEditor::applyAdjustDrag (int dx)
{
    auto* t = track();
    if (t == nullptr)
        return;
    const auto end = totalBeats();
    const auto s = grid > 0.0 ? grid : 0.25;
    // Start and length move one grid step for every 24 px, to the nearest step: 50 px gives 2
    // steps.
    const auto steps = std::round (dx / 24.0);
    bool changed = false, pitchChanged = false;

    const auto write = [&] (auto& field, auto value)
    {
        // Writes and opens the edit only on a real difference, so a value already at its limit
        // causes no edit.
        if (std::abs ((double)field - (double)value) > 1.0e-12)
        {
            beginEdit();
            field = value;
            changed = true;
            return true;
        }
        return false;
    };

    for (const auto& [index, before] : dragSnapshot)
    {
        if (index >= (int)t->notes.size())
            continue;
        auto& n = t->notes[(size_t)index];
        switch (activeChip)
        {
            case 0:
                // One semitone per 8 px; the integer division drops the remainder towards zero, so
                // 20 px gives 2 and -7 px gives 0.
                pitchChanged |= write (n.pitch, juce::jlimit (0, 127, before.pitch + dx / 8));
                break;
            case 1:
                // 3 px are one step of the 127 MIDI velocities, as 3 / 381 equals 1 / 127.
                write (n.vel, juce::jlimit (0.05, 1.0, dx / 381.0 + before.vel));
                break;
            case 2:
                write (n.start, juce::jlimit (0.0, std::max (0.0, end - 0.05), steps * s + before.start));
                break;
            case 3:
            {
                const auto len = steps * s + before.len;
                write (n.len, len < 0.05 ? 0.05 : std::min (end - n.start, len));
                break;
            }
            default:
                break;
        }
    }
    if (changed)
        dragChanged = true;
    if (pitchChanged)
    {
        bool missing = false;
        for (const auto& [index, before] : dragSnapshot)
            if (index < (int)t->notes.size() && rowOfPitch (t->notes[(size_t)index].pitch) < 0)
                missing = true;
        // In the full layout a pitch change needs new rows only if one of the notes has lost its
        // row.
        if (compact || fold || missing)
            rebuildRows();
    }
    repaint();
}

// Gives the text that the whole selection shares, or an empty one if the notes differ. Position is
// the exception and shows the earliest start.
juce::String PianoRollEditor::propertyText (int property) const
{
    const auto* t = track();
    // The selection is sorted, so checking its first and last index covers those between.
    if (t == nullptr || selection.empty() || *selection.begin() < 0 || *selection.rbegin() >= (int)t->notes.size())
        return {};
    const auto& notes = t->notes;
    const auto& first = notes[(size_t)*selection.begin()];
    switch (property)
    {
        case 0:
            for (const auto i : selection)
                if (notes[(size_t)i].pitch != first.pitch)
                    return {};
            return pitchName (first.pitch);
        case 1:
        {
            // Compared after rounding to MIDI steps, so 0.8 and 0.801 both show as 102 and count
            // as equal.
            const auto v = (int)std::lround (first.vel * 127.0);
            for (const auto i : selection)
                if ((int)std::lround (notes[(size_t)i].vel * 127.0) != v)
                    return {};
            return juce::String (v);
        }
        case 2:
        {
            auto earliest = first.start;
            for (const auto i : selection)
                earliest = std::min (earliest, notes[(size_t)i].start);
            return roll::positionLabel (*song, earliest);
        }
        case 3:
            for (const auto i : selection)
                if (std::abs (notes[(size_t)i].len - first.len) > 1.0e-6)
                    return {};
            return roll::lengthLabel (first.len);
        default:
            return {};
    }
}

// Applies typed text to all selected notes. Each case checks its text completely before
// fireWillEdit, so rejected input returns without an edit being announced.
void PianoRollEditor::applyPropertyText (int property, const juce::String& typed)
{
    auto* t = track();
    dropStaleIndexes();
    if (t == nullptr || selection.empty())
        return;
    auto& notes = t->notes;
    const auto end = totalBeats();
    const auto isWholeNumber = [] (const juce::String& s) { return s.isNotEmpty() && s.containsOnly ("0123456789"); };

    switch (property)
    {
        case 0:
        {
            const auto pitch = parsePitch (typed.trim());
            if (pitch < 0)
                return;
            fireWillEdit();
            for (const auto i : selection)
                notes[(size_t)i].pitch = pitch;
            if (rowOfPitch (pitch) < 0)
                rebuildRows();
            break;
        }
        case 1:
        {
            const auto text = typed.trim();
            if (! text.containsOnly ("0123456789"))
                return;
            // Cutting to six digits keeps the number within int range. Empty text counts as 0 and
            // is raised to 1.
            const auto value = juce::jlimit (1, 127, text.isEmpty() ? 0 : text.substring (0, 6).getIntValue());
            fireWillEdit();
            // The floor of 0.05 means that typed values from 1 to 6 give the same velocity.
            for (const auto i : selection)
                notes[(size_t)i].vel = std::max (value / 127.0, 0.05);
            break;
        }
        case 2:
        {
            const auto text = typed.trim().removeCharacters ("b");
            const auto fields = juce::StringArray::fromTokens (text, ".", "");
            double beat = 0.0;
            if (fields.size() == 2 || fields.size() == 3)
            {
                // Bar, beat and quarter of a beat count from 1, and a missing third field means 1.
                // If bar 3 starts at beat 8, then 3.2.3 gives 8 + 1 + 0.5 = 9.5.
                int values[3] = { 1, 1, 1 };
                for (int i = 0; i < fields.size(); ++i)
                {
                    if (! isWholeNumber (fields[i]) || fields[i].length() > 6)
                        return;
                    values[i] = fields[i].getIntValue();
                    if (values[i] < 1)
                        return;
                }
                beat = song->barToBeat (values[0] - 1) + (values[1] - 1) + (values[2] - 1) * 0.25;
            }
            else if (fields.size() == 1 && fields[0].isNotEmpty())
            {
                if (! fields[0].containsOnly ("0123456789-+") || ! fields[0].containsAnyOf ("0123456789"))
                    return;
                // A single number is a beat counted from 0, not a bar.
                beat = fields[0].getDoubleValue();
            }
            else
                return;

            auto earliest = notes[(size_t)*selection.begin()].start;
            for (const auto i : selection)
                earliest = std::min (earliest, notes[(size_t)i].start);
            // The earliest note goes to the typed position and the others keep their distance: 2
            // and 3 with 6 typed become 6 and 7, within the limits of the song.
            const auto u = std::min (beat, end - 0.05);
            fireWillEdit();
            for (const auto i : selection)
                notes[(size_t)i].start =
                    juce::jlimit (0.0, std::max (0.0, end - 0.05), notes[(size_t)i].start + u - earliest);
            break;
        }
        case 3:
        {
            const auto text = typed.trim();
            double value = 0.0;
            if (text.contains ("/"))
            {
                const auto fields = juce::StringArray::fromTokens (text, "/", "");
                if (fields.size() != 2 || ! isWholeNumber (fields[0].trim()) || ! isWholeNumber (fields[1].trim()))
                    return;
                const auto num = fields[0].trim().getDoubleValue(), den = fields[1].trim().getDoubleValue();
                if (num < 1.0 || den < 1.0)
                    return;
                // A fraction is a part of a whole note of 4 beats: 1/4 gives 1 beat and 3/8 gives
                // 1.5.
                value = num * 4.0 / den;
            }
            else
            {
                const auto beats = text.removeCharacters ("b").trim();
                if (! beats.containsOnly ("0123456789.") || ! beats.containsAnyOf ("0123456789"))
                    return;
                value = beats.getDoubleValue();
            }
            // A very long row of digits can overflow to infinity, which is refused here along with
            // zero.
            if (! (value > 0.0) || ! std::isfinite (value))
                return;
            fireWillEdit();
            for (const auto i : selection)
            {
                auto& n = notes[(size_t)i];
                // The note is cut at the end of the song: 2 beats typed for a start at 15 of 16
                // gives 1.
                n.len = value < 0.05 ? 0.05 : std::min (end - n.start, value);
            }
            break;
        }
        default:
            // An unknown property leaves before commit, as nothing has changed.
            return;
    }
    commit();
}

} // namespace vexadaw
