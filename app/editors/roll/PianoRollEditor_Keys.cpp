/*
 * Handles copy, paste and the keyboard commands of the piano roll. A key press is tried first as a
 * Command shortcut, then as a single letter, then as a key that acts on the selected notes. The
 * selection holds indexes into the track's note list, so stale ones are dropped before use and the
 * set is rebuilt when notes are added or erased. An edit made here calls fireWillEdit before it
 * touches a note and commit afterwards.
 */
#include "editors/roll/NotesClipboard.h"
#include "editors/roll/PianoRollEditor.h"

#include <cmath>

namespace vexadaw
{

void PianoRollEditor::copySelection()
{
    dropStaleIndexes();
    const auto* t = track();
    auto& target = sharedClipboard != nullptr ? *sharedClipboard : ownClipboard;
    target.clear();
    if (t != nullptr && ! selection.empty())
    {
        // The selection is ordered by index, not by time, so its first note need not be the
        // earliest. Notes at beats 5 and 7 are stored as 0 and 2, which lets paste put them at a
        // new anchor.
        auto earliest = t->notes[(size_t)*selection.begin()].start;
        for (const auto i : selection)
            earliest = std::min (earliest, t->notes[(size_t)i].start);
        for (const auto i : selection)
        {
            auto n = t->notes[(size_t)i];
            n.start -= earliest;
            target.push_back (n);
        }
    }
    if (sharedClipboard != nullptr && writeSystemClipboard)
        writeSystemClipboard (roll::notesToJson (target));
    host.rollClipboardChanged();
}

bool PianoRollEditor::pasteClipboard()
{
    auto* t = track();
    if (t == nullptr)
        return false;
    if (sharedClipboard != nullptr && readSystemClipboard)
    {
        const auto fromSystem = roll::notesFromJson (readSystemClipboard());
        // An empty result leaves the shared list alone, and an equal one causes no needless change
        // message to the host.
        if (! fromSystem.empty() && ! roll::sameNotes (fromSystem, *sharedClipboard))
        {
            *sharedClipboard = fromSystem;
            host.rollClipboardChanged();
        }
    }
    const auto& source = sharedClipboard != nullptr ? *sharedClipboard : ownClipboard;
    if (source.empty())
        return false;

    // A copy: an owner may point the shared clipboard at a list that this
    // paste appends to.
    const auto copied = source;
    // A negative playhead or edit cursor counts as not set; the left edge of the view is the last
    // resort.
    const auto at = playhead >= 0.0 ? playhead : editCursor >= 0.0 ? editCursor : scrollBeat;
    const auto anchor = snapToGrid (at, std::max (0.25, grid));
    const auto latest = std::max (0.0, totalBeats() - 0.05);
    fireWillEdit();
    selection.clear();
    for (auto n : copied)
    {
        // With 16 beats in total and an anchor of 8, stored starts 0 and 10 become 8 and 15.95,
        // because no start may pass the last 0.05 beat.
        n.start = juce::jlimit (0.0, latest, anchor + n.start);
        t->notes.push_back (n);
        selection.insert ((int)t->notes.size() - 1);
    }
    focusNote = -1;
    rebuildRows();
    commit();
    return true;
}

bool PianoRollEditor::keyPressed (const juce::KeyPress& key)
{
    auto* t = track();
    if (t == nullptr || readOnly)
        return false;
    dropStaleIndexes();
    auto& notes = t->notes;

    const auto mods = key.getModifiers();
    if (mods.isCommandDown())
    {
        const auto code = juce::CharacterFunctions::toUpperCase ((juce::juce_wchar)key.getKeyCode());
        switch (code)
        {
            case 'A':
                selection.clear();
                for (int i = 0; i < (int)notes.size(); ++i)
                    selection.insert (i);
                repaint();
                return true;
            case 'B':
                opRepeatRight();
                return true;
            case 'C':
                copySelection();
                return true;
            case 'I':
                opInvertSelection();
                return true;
            case 'L':
                opLegato();
                return true;
            case 'V':
                return pasteClipboard();
            case 'D':
                // With nothing selected the key ends at the return false for Command keys further
                // down, so it counts as unhandled.
                if (selection.empty())
                    break;
                {
                    auto earliest = notes[(size_t)*selection.begin()].start, latestEnd = earliest;
                    for (const auto i : selection)
                    {
                        earliest = std::min (earliest, notes[(size_t)i].start);
                        latestEnd = std::max (latestEnd, notes[(size_t)i].start + notes[(size_t)i].len);
                    }
                    auto span = latestEnd - earliest;
                    // The offset is rounded up to whole beats, or to the grid if that is coarser:
                    // notes spanning 3.5 beats on a 0.25 grid repeat 4 beats later. The tiny
                    // subtraction stops rounding noise in an exact 4 from giving 5.
                    if (grid > 0.0)
                    {
                        const auto unit = std::max (grid, 1.0);
                        span = std::ceil (span / unit - 1.0e-9) * unit;
                    }
                    std::vector<SongNote> copies;
                    for (const auto i : selection)
                    {
                        auto n = notes[(size_t)i];
                        n.start += span;
                        // Copies that would start at or past the end are dropped, not squeezed in.
                        if (n.start < totalBeats())
                            copies.push_back (n);
                    }
                    if (! copies.empty())
                        fireWillEdit();
                    selection.clear();
                    for (const auto& n : copies)
                    {
                        notes.push_back (n);
                        selection.insert ((int)notes.size() - 1);
                    }
                    focusNote = -1;
                    commit();
                    return true;
                }
            default:
                break;
        }
    }

    const auto keyCode = key.getKeyCode();
    const bool isArrow = keyCode == juce::KeyPress::leftKey || keyCode == juce::KeyPress::rightKey ||
                         keyCode == juce::KeyPress::upKey || keyCode == juce::KeyPress::downKey;
    // Command with an arrow goes on and acts like the plain arrow.
    if (mods.isCommandDown() && ! isArrow)
        return false;

    // Without Ctrl the typed character counts, so Shift+Q is the q command.
    auto typed = key.getTextCharacter();
    if (typed == 0 && ! isArrow)
        typed = (juce::juce_wchar)keyCode;
    switch (juce::CharacterFunctions::toLowerCase (typed))
    {
        case 'f':
            follow = ! follow;
            followPaused = false;
            repaint();
            return true;
        case 'h':
            opHumanize();
            return true;
        case 'q':
            opQuantize (mods.isShiftDown() ? 0.5 : 1.0);
            return true;
        case 'z':
            zoomToFit (mods.isShiftDown());
            return true;
        default:
            break;
    }

    // Everything below needs selected notes. Returning false also leaves Escape unhandled when
    // there is nothing to deselect.
    if (selection.empty())
        return false;

    const auto latest = std::max (0.0, totalBeats() - 0.05);
    if (keyCode == juce::KeyPress::leftKey || keyCode == juce::KeyPress::rightKey)
    {
        fireWillEdit();
        const auto step = mods.isShiftDown() ? 0.0625 : (grid > 0.0 ? grid : 0.25);
        const auto sign = keyCode == juce::KeyPress::leftKey ? -1.0 : 1.0;
        for (const auto i : selection)
            notes[(size_t)i].start = juce::jlimit (0.0, latest, notes[(size_t)i].start + sign * step);
        commit();
        return true;
    }
    if (keyCode == juce::KeyPress::upKey || keyCode == juce::KeyPress::downKey)
    {
        fireWillEdit();
        const auto step = (keyCode == juce::KeyPress::upKey ? 1 : -1) * (mods.isShiftDown() ? 12 : 1);
        // The bounds start crossed over so that the first note sets both.
        int lo = 127, hi = 0;
        for (const auto i : selection)
        {
            auto& n = notes[(size_t)i];
            n.pitch = juce::jlimit (0, 127, n.pitch + step);
            lo = std::min (lo, n.pitch);
            hi = std::max (hi, n.pitch);
        }
        if (scaleView == 2 && ! compact && ! fold)
            rebuildRows();
        // Rows run from the highest pitch down to the lowest. The compact and folded layouts are
        // rebuilt only when a moved note lies outside that range.
        if (! compact && ! fold)
            ensurePitchesVisible (lo, hi);
        else if (! rows.empty() && (hi > rows.front() || lo < rows.back()))
            rebuildRows();
        commit();
        return true;
    }
    if (keyCode == juce::KeyPress::backspaceKey || keyCode == juce::KeyPress::deleteKey)
    {
        fireWillEdit();
        // Erasing from the highest index down keeps the remaining ones valid: with 2 and 5
        // selected, removing 2 first would shift note 5 to 4.
        for (auto it = selection.rbegin(); it != selection.rend(); ++it)
            notes.erase (notes.begin() + *it);
        selection.clear();
        focusNote = -1;
        // The snapshot refers to notes by index, and those have just shifted.
        dragSnapshot.clear();
        commit();
        return true;
    }
    if (keyCode == juce::KeyPress::escapeKey)
    {
        selection.clear();
        focusNote = -1;
        repaint();
        return true;
    }
    return false;
}

} // namespace vexadaw
