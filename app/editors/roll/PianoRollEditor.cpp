/*
 * Binds the roll to a track and keeps its view: the visible pitch rows, the scroll and zoom, and
 * the mapping between beats or pitches and pixels. The geometry is worked out on each call from
 * the component size, the rows, the song length and the scroll and zoom members, so nothing cached
 * has to be invalidated. A change of binding therefore reads the key first, then rebuilds the
 * rows, which may depend on the key, and clamps the scroll last, because its limit depends on the
 * rows. Edits are bracketed by fireWillEdit and commit, which pass them to the host.
 */
#include "editors/roll/PianoRollEditor.h"

#include "editors/roll/RollMusic.h"
#include "look/TrackColour.h"

#include <cmath>

namespace vexadaw
{

PianoRollEditor::PianoRollEditor (Host& owner)
    : host (owner)
{
    clock = [] { return (juce::int64)juce::Time::getMillisecondCounter(); };
    isLetterHeld = [] (juce::juce_wchar c)
    {
        return juce::KeyPress::isKeyCurrentlyDown (juce::CharacterFunctions::toLowerCase (c)) ||
               juce::KeyPress::isKeyCurrentlyDown (juce::CharacterFunctions::toUpperCase (c));
    };
    writeSystemClipboard = [] (const juce::String& text) { juce::SystemClipboard::copyTextToClipboard (text); };
    readSystemClipboard = [] { return juce::SystemClipboard::getTextFromClipboard(); };
    setWantsKeyboardFocus (true);
}

PianoRollEditor::~PianoRollEditor() = default;

//==============================================================================
SongTrack* PianoRollEditor::track() const
{
    // Looked up afresh on each call, so a track list that shrank gives nullptr instead of a
    // dangling pointer.
    if (song == nullptr || trackIndex < 0 || trackIndex >= (int)song->tracks.size())
        return nullptr;
    return &song->tracks[(size_t)trackIndex];
}

bool PianoRollEditor::isBound() const
{
    return track() != nullptr;
}

void PianoRollEditor::readKey()
{
    // Has to run before rebuildRows, which reads keyKnown and inScale when the scale view folds.
    keyKnown = song != nullptr && roll::parseKeyScale (song->key, inScale, tonic);
    if (! keyKnown)
        inScale.fill (false);
}

void PianoRollEditor::openTrack (Song* s, int index, bool isReadOnly)
{
    scrollBeat = 0.0;
    zoom = 0.0;
    scrollY = 0.0;
    rowHeightSetting = 14.0;
    song = s;
    trackIndex = index;
    // The pitch range is not fitted here; the flag leaves that to fitPitchRange, which clears it.
    fitPending = true;
    readOnly = isReadOnly;
    selection.clear();
    focusNote = -1;
    dragSnapshot.clear();
    endWheelGesture();
    playhead = -1.0;
    // Arms one jump to the playhead, which setPlayhead makes at its next position of 0 or later.
    chasePending = chase;
    auditionPitch = -1;
    followPaused = false;
    savedView.active = false;
    if (auto* t = track())
        rollColour = trackColour (*t, index);
    else
        rollColour = trackPaletteColour (index);
    readKey();
    rebuildRows();
    repaint();
}

void PianoRollEditor::setTrack (Song* s, int index, const TrackDiff* diff)
{
    song = s;
    trackIndex = index;
    takeDiff = diff;
    // Needs the new song, index and takeDiff in place, since it checks the note indexes against
    // the track and heldBack against the take's added notes.
    dropStaleIndexes();
    if (auto* t = track())
        rollColour = trackColour (*t, index);
    readKey();
    rebuildRows();
    // Rebinding keeps the scroll position, but the new song may be shorter or have fewer rows, so
    // both positions are brought back into range.
    clampScrollBeat();
    clampScrollY();
    repaint();
}

void PianoRollEditor::songReplaced()
{
    selection.clear();
    focusNote = -1;
    dragSnapshot.clear();
    endWheelGesture();
    dragMode = 0;
    dragChanged = false;
    erasing = erased = false;
    editOpen = false;
    activeChip = -1;
    if (propEditor != nullptr && propEditor->isVisible())
    {
        propField = -1;
        propEditor->setVisible (false);
    }
    // heldBack counts into the take's added notes, not the song's, so it stays valid through a
    // song replacement as long as a take is bound.
    if (takeDiff == nullptr)
        heldBack.clear();
    readKey();
    rebuildRows();
    clampScrollBeat();
    clampScrollY();
    repaint();
}

void PianoRollEditor::dropStaleIndexes()
{
    const auto* t = track();
    // With no bound track the count is 0, which makes every note index stale.
    const int count = t != nullptr ? (int)t->notes.size() : 0;

    for (auto it = selection.begin(); it != selection.end();)
        it = (*it < 0 || *it >= count) ? selection.erase (it) : std::next (it);
    if (focusNote >= count)
        focusNote = -1;
    dragSnapshot.erase (std::remove_if (dragSnapshot.begin(), dragSnapshot.end(),
                                        [count] (const auto& e) { return e.first < 0 || e.first >= count; }),
                        dragSnapshot.end());
    // Without a take the limit is 0, so heldBack is emptied.
    const auto added = takeDiff != nullptr ? takeDiff->added.size() : 0;
    for (auto it = heldBack.begin(); it != heldBack.end();)
        it = *it >= added ? heldBack.erase (it) : std::next (it);
    // One stale index ends the whole gesture, as its snapshot no longer matches the notes. The
    // break is required: endWheelGesture clears the map this loop walks.
    for (const auto& [index, velocity] : wheel.velocities)
        if (index >= count)
        {
            endWheelGesture();
            break;
        }
}

// Drops the snapshot and its factor; the bubble text, anchor and last notch time stay as they are.
void PianoRollEditor::endWheelGesture()
{
    wheel.velocities.clear();
    wheel.factor = 1.0;
}

void PianoRollEditor::fireWillEdit()
{
    // Any other edit ends a velocity-wheel gesture, so a later notch takes a
    // fresh snapshot instead of rescaling notes from before this edit.
    endWheelGesture();
    host.rollWillEdit();
}

void PianoRollEditor::commit()
{
    host.rollEdited();
    repaint();
}

int PianoRollEditor::firstSelected() const
{
    // The set is ordered, so this is the lowest selected index, not the one selected first.
    return selection.empty() ? -1 : *selection.begin();
}

//==============================================================================
int PianoRollEditor::keyStripWidth() const
{
    if (fold && compact)
        return 6;
    return compact ? 14 : 52;
}

int PianoRollEditor::velocityLaneHeight() const
{
    if (fold)
        return 0;
    // The test uses the height of the whole component, so a compact roll of 149 px gives all of it
    // to the grid and one of 150 px gives up 24.
    if (compact)
        return getHeight() >= 150 ? 24 : 0;
    return 64;
}

bool PianoRollEditor::velocityLaneShown() const
{
    return velocityLaneHeight() > 0;
}

// What is left after the key strip, the right margin and the velocity lane. A full editor of 800
// by 400 px has a grid of 736 by 336 starting at x = 52.
juce::Rectangle<int> PianoRollEditor::gridArea() const
{
    auto r = getLocalBounds();
    r.removeFromLeft (std::min (keyStripWidth(), r.getWidth()));
    if (! compact && ! fold)
        r.removeFromRight (std::min (12, r.getWidth()));
    r.removeFromBottom (std::min (velocityLaneHeight(), r.getHeight()));
    return r;
}

double PianoRollEditor::totalBeats() const
{
    if (song == nullptr)
        return 16.0;
    // Without a meter map a bar counts as 4 beats, so 8 bars give 32.
    return song->meterMap.empty() ? song->lengthBars * 4.0 : song->barToBeat (song->lengthBars);
}

// A set zoom never goes below the scale that fits the song. With zoom 0, songs over 64 beats show
// 64 beats at a time. On a 640 px grid, 128 beats fit at 5 px per beat but show at 10, and a zoom
// of 3 is raised to 5. The floor of 0.01 lets callers divide by the result.
double PianoRollEditor::pixelsPerBeat() const
{
    const auto width = (double)gridArea().getWidth();
    const auto beats = totalBeats();
    const auto fit = std::max (beats > 0.0 ? width / beats : width, 0.01);
    if (zoom > 0.0)
        return std::max (zoom, fit);
    if (beats > 64.0)
        return std::max (width / 64.0, 0.01);
    return fit;
}

double PianoRollEditor::rowHeight() const
{
    // Compact and fold share the grid height among the rows, which is why maxScrollY is 0 for
    // them; rowHeightSetting has no effect there.
    if (compact || fold)
        return std::max (1.0, (double)gridArea().getHeight() / std::max ((int)rows.size(), 1));
    return juce::jlimit (6.0, 40.0, rowHeightSetting);
}

double PianoRollEditor::maxScrollY() const
{
    if (compact || fold)
        return 0.0;
    return std::max (0.0, (double)rows.size() * rowHeight() - gridArea().getHeight());
}

// Inverse of beatToX. The result is not limited, so an x left of the grid can give a negative
// beat.
double PianoRollEditor::xToBeat (double x) const
{
    return (x - gridArea().getX()) / pixelsPerBeat() + scrollBeat;
}

double PianoRollEditor::beatToX (double beat) const
{
    return pixelsPerBeat() * (beat - scrollBeat) + gridArea().getX();
}

double PianoRollEditor::rowTop (int row) const
{
    return rowHeight() * row + gridArea().getY() - scrollY;
}

// A y above or below the grid gives the first or last row. Row 0 also comes back when there are no
// rows, so check rows before indexing with the result.
int PianoRollEditor::rowAtY (double y) const
{
    if (rows.empty())
        return 0;
    const auto r = (int)std::floor ((y - gridArea().getY() + scrollY) / rowHeight());
    return juce::jlimit (0, (int)rows.size() - 1, r);
}

// Returns -1 for a pitch that has no row, as can happen in the folded views.
int PianoRollEditor::rowOfPitch (int pitch) const
{
    const auto it = std::find (rows.begin(), rows.end(), pitch);
    return it == rows.end() ? -1 : (int)(it - rows.begin());
}

// An empty rectangle means the note has no row or lies outside the visible beats or rows. A note
// partly in view keeps its full rectangle, which can reach past the grid.
juce::Rectangle<float> PianoRollEditor::noteRect (const SongNote& note) const
{
    const auto row = rowOfPitch (note.pitch);
    if (row < 0)
        return {};
    const auto g = gridArea();
    const auto ppb = pixelsPerBeat();
    const auto lastVisible = g.getWidth() / ppb + scrollBeat;
    if (note.start + note.len < scrollBeat || note.start > lastVisible)
        return {};
    const auto top = rowTop (row);
    const auto rh = rowHeight();
    if (top + rh <= g.getY() || top >= g.getBottom())
        return {};
    // The inset leaves a gap between neighbours, and the 4 px minimum keeps short notes visible:
    // 0.05 beats at 20 px per beat would otherwise have no width.
    return { (float)beatToX (note.start), (float)(top + 1.5), (float)std::max (ppb * note.len - 1.0, 4.0),
             (float)std::max (rh - 3.0, 4.0) };
}

double PianoRollEditor::snapToGrid (double value, double step)
{
    if (step <= 0.0)
        return value;
    // Rounds to the nearest step, not down: 0.4 with a step of 0.25 becomes 0.5.
    return std::round (value / step) * step;
}

void PianoRollEditor::clampScrollBeat()
{
    if (scrollBeat < 0.0)
        scrollBeat = 0.0;
    else
        scrollBeat = std::min (scrollBeat, std::max (0.0, totalBeats() - gridArea().getWidth() / pixelsPerBeat()));
}

void PianoRollEditor::clampScrollY()
{
    if (scrollY < 0.0)
        scrollY = 0.0;
    else
        scrollY = std::min (scrollY, maxScrollY());
}

void PianoRollEditor::ensurePitchesVisible (int lowPitch, int highPitch)
{
    if (compact || fold)
        return;
    lowPitch = juce::jlimit (0, 127, lowPitch);
    highPitch = juce::jlimit (0, 127, highPitch);
    const auto lowRow = rowOfPitch (lowPitch), highRow = rowOfPitch (highPitch);
    if (lowRow < 0 || highRow < 0)
        return;
    const auto g = gridArea();
    const auto highTop = rowTop (highRow);
    const auto lowBottom = rowTop (lowRow) + rowHeight();
    // Rows run from high to low pitch, so the high pitch is the upper edge. If the range is taller
    // than the grid and sticks out at both ends, the top wins.
    if (highTop < g.getY())
        scrollY -= g.getY() - highTop;
    else if (lowBottom > g.getBottom())
        scrollY += lowBottom - g.getBottom();
    clampScrollY();
}

void PianoRollEditor::resized()
{
    // The visible span changes with the size, so a position that was valid before may now lie past
    // the end.
    clampScrollBeat();
    clampScrollY();
}

//==============================================================================
void PianoRollEditor::rebuildRows()
{
    rows.clear();
    const auto* t = track();
    if (t == nullptr)
        return;

    // The set removes duplicates and sorts the pitches; the range and fold code below relies on
    // that order.
    std::set<int> used;
    for (const auto& n : t->notes)
        used.insert (juce::jlimit (0, 127, n.pitch));
    if (takeDiff != nullptr)
        for (const auto& n : takeDiff->added)
            used.insert (juce::jlimit (0, 127, n.pitch));
    // A track without notes still gets middle C, so the row list of a bound track is not empty.
    if (used.empty())
        used.insert (60);

    if (fold)
    {
        // Reverse order puts the highest pitch in row 0, as in the other layouts.
        rows.assign (used.rbegin(), used.rend());
    }
    else if (compact)
    {
        // Six semitones of margin on each side, within 0..127: notes from 60 to 67 give rows 73
        // down to 54.
        const auto top = std::min (*used.rbegin() + 6, 127);
        const auto bottom = std::max (*used.begin() - 6, 0);
        for (int p = top; p >= bottom; --p)
            rows.push_back (p);
    }
    else
    {
        // Folding to the scale keeps pitches outside it that are in use, because a note without a
        // row would not be drawn.
        const bool folding = scaleView == 2 && keyKnown;
        for (int p = 127; p >= 0; --p)
            if (! folding || inScale[(size_t)(p % 12)] || used.count (p) > 0)
                rows.push_back (p);
    }
}

void PianoRollEditor::fitPitchRange()
{
    // Cleared before the early return too, since compact and fold need no fitting beyond a scroll
    // of 0.
    fitPending = false;
    if (compact || fold)
    {
        scrollY = 0.0;
        return;
    }
    // These start outside the pitch range, so highest stays at -1 when neither the track nor the
    // take has a note.
    int lowest = 128, highest = -1;
    if (const auto* t = track())
        for (const auto& n : t->notes)
        {
            lowest = std::min (lowest, n.pitch);
            highest = std::max (highest, n.pitch);
        }
    if (takeDiff != nullptr)
        for (const auto& n : takeDiff->added)
        {
            lowest = std::min (lowest, n.pitch);
            highest = std::max (highest, n.pitch);
        }
    if (highest < 0)
        lowest = highest = 60;

    const auto gh = (double)gridArea().getHeight();
    const auto e = gh / (highest - lowest + 5);
    // The range plus 4 spare rows should fill the grid, between 6 px and a cap that grows with the
    // grid. At 480 px, pitches 60 to 67 would allow 40 px per row, but the cap of 480 / 24 makes
    // it 20.
    rowHeightSetting = e < 6.0 ? 6.0 : std::min (e, juce::jlimit (14.0, 26.0, gh / 24.0));

    const auto c = juce::jlimit (0, 127, (lowest + highest) / 2);
    int r = -1;
    if (! rows.empty() && c <= rows.front() && c >= rows.back())
        r = rows.front() - c;
    scrollY = rowHeight() * (r + 0.5) - gh * 0.5;
    scrollY = juce::jlimit (0.0, maxScrollY(), scrollY);
}

void PianoRollEditor::dragScrollY (int y)
{
    const auto g = gridArea();
    const auto fraction = juce::jlimit (0.0, 1.0, (y - g.getY()) / (double)std::max (g.getHeight(), 1));
    // The pointer's share of the grid height picks the point of the full row stack to centre:
    // halfway down, with 128 rows of 20 px and a 480 px grid, scrollY becomes 1280 - 240 = 1040.
    scrollY = rowHeight() * (double)rows.size() * fraction - g.getHeight() * 0.5;
    clampScrollY();
    repaint();
}

void PianoRollEditor::zoomBy (int direction)
{
    const auto g = gridArea();
    const auto centreX = g.getCentreX();
    const auto oldPpb = pixelsPerBeat();
    const auto b = xToBeat (centreX);
    // Starts from the scale in effect rather than from zoom, which may be 0 for a fitted view.
    zoom = juce::jlimit (0.02, 120.0, oldPpb * (direction > 0 ? 1.18 : 1.0 / 1.18));
    // Keeps beat b under the grid's centre. From 10 to 11.8 px per beat with b = 32 and scroll 0,
    // the view moves to 32 - 27.12 = 4.88. The scale is read again because the fit limit may have
    // changed the requested zoom.
    scrollBeat = b - (b - scrollBeat) * oldPpb / std::max (pixelsPerBeat(), 0.02);
    clampScrollBeat();
    repaint();
}

//==============================================================================
void PianoRollEditor::setPlayhead (double beat)
{
    if (std::abs (beat - playhead) < 1.0e-9)
        return;
    const auto old = playhead;
    playhead = beat;
    // Stopping ends the pause that a sideways wheel scroll put on following.
    if (beat < 0.0)
        followPaused = false;

    const auto visible = gridArea().getWidth() / pixelsPerBeat();
    // Works even with follow off, and just once per binding.
    if (beat >= 0.0 && chasePending)
    {
        chasePending = false;
        scrollBeat = std::max (0.0, beat - visible * 0.15);
        clampScrollBeat();
        repaint();
        return;
    }
    // Turns the page once the playhead passes 85% of the view or falls left of it, and puts it at
    // 15%. With 64 beats visible from 0, beat 55 scrolls to 45.4.
    if (beat >= 0.0 && follow && ! followPaused && (beat < scrollBeat || beat > scrollBeat + visible * 0.85))
    {
        scrollBeat = std::max (0.0, beat - visible * 0.15);
        clampScrollBeat();
        repaint();
        return;
    }
    // Reached when the scroll has not moved, so the old position still maps to where the playhead
    // was drawn. The branches above repaint everything for that reason.
    for (const auto& strip : playheadStrips (old, beat))
        repaint (strip);
}

std::vector<juce::Rectangle<int>> PianoRollEditor::playheadStrips (double fromBeat, double toBeat) const
{
    std::vector<juce::Rectangle<int>> strips;
    // A negative beat means stopped and has nothing to erase or draw.
    for (const auto b : { fromBeat, toBeat })
        if (b >= 0.0)
            strips.emplace_back ((int)std::floor (beatToX (b)) - 76, 0, 82, getHeight());
    return strips;
}

//==============================================================================
void PianoRollEditor::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& w)
{
    // A purely horizontal wheel counts with its sign turned; otherwise the vertical delta decides.
    const double d = w.deltaY != 0.0f ? (double)w.deltaY : -(double)w.deltaX;
    if (d == 0.0)
        return;

    // Comes before the selection is used, as the note list may have shrunk since the last event.
    dropStaleIndexes();
    const auto g = gridArea();
    const auto pos = e.getPosition();
    // Alt changes velocities only with a selection on an editable, bound track and the pointer
    // over the grid; otherwise the event goes on as a view change.
    if (e.mods.isAltDown() && ! readOnly && ! selection.empty() && isBound() && g.contains (pos))
    {
        velWheelNotch (d > 0.0 ? 1 : -1, e.mods.isShiftDown(), pos);
        return;
    }

    savedView.active = false;
    const double f = d > 0.0 ? 1.18 : 1.0 / 1.18;
    // Tested before command alone, which would otherwise take this combination as well.
    if (e.mods.isCommandDown() && e.mods.isShiftDown())
    {
        if (! compact && ! fold)
        {
            const auto oldRow = rowHeight();
            rowHeightSetting = juce::jlimit (6.0, 40.0, rowHeightSetting * f);
            const auto offset = pos.y - g.getY();
            // Keeps the row under the pointer in place: 100 px into the grid with scrollY 200,
            // rows growing from 14 to 16.52 px give 354 - 100 = 254.
            scrollY = (offset + scrollY) / oldRow * rowHeight() - offset;
            clampScrollY();
        }
    }
    else if (e.mods.isCommandDown())
    {
        const auto oldPpb = pixelsPerBeat();
        const auto b = xToBeat (pos.x);
        zoom = juce::jlimit (0.02, 240.0, oldPpb * f);
        // The same anchoring as in zoomBy, but about the pointer's beat.
        scrollBeat = b - (b - scrollBeat) * oldPpb / std::max (pixelsPerBeat(), 0.02);
        clampScrollBeat();
    }
    else if (! e.mods.isShiftDown() && ! compact && ! fold && maxScrollY() > 0.0 &&
             std::abs (w.deltaY) >= std::abs (w.deltaX))
    {
        scrollY -= g.getHeight() * w.deltaY * 0.15;
        clampScrollY();
    }
    else
    {
        // Scrolling sideways during playback stops the view from paging until the transport stops
        // or a track is opened, or the next page turn would undo the scroll.
        if (playhead >= 0.0)
            followPaused = true;
        // A delta of 1 moves a quarter of the visible beats, towards the song start when positive.
        scrollBeat -= (g.getWidth() / pixelsPerBeat()) * d * 0.25;
        clampScrollBeat();
    }
    repaint();
}

} // namespace vexadaw
