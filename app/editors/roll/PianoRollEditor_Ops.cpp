/*
 * Builds the roll's operations menu and carries out its commands on the notes of the current
 * track, plus the zoom that frames a selection, loop or song. Note edits pick their notes through
 * targetNotes or chordGroups, leave early when there is nothing to work on, then call fireWillEdit
 * before the first change and commit after the last. Selection commands skip that pair and just
 * update selection, focusNote and the display. Notes are addressed by their index in the track's
 * list, so code that erases notes has to rebuild the selection as well.
 */
#include "editors/roll/PianoRollEditor.h"

#include "editors/roll/RollMusic.h"

#include <algorithm>
#include <cmath>

namespace vexadaw
{
namespace
{
// Menu item ids; stamp shapes take stampBase + mode.
enum MenuItem
{
    // Ids start at 1 because a JUCE menu reports 0 when it is dismissed. The plain commands run
    // from 1 to 23 and the stamp shapes from 100 to 109, so a new command must stay below
    // stampBase.
    quantize100 = 1,
    quantize75,
    quantize50,
    quantize25,
    humanize,
    legato,
    mirror,
    retrograde,
    stretchDouble,
    stretchHalf,
    rampUp,
    rampDown,
    strumUp15,
    strumUp35,
    strumDown15,
    strumDown35,
    arpUp,
    arpDown,
    arpUpDown,
    repeatRight,
    samePitch,
    stacked,
    invert,
    stampBase = 100
};

// Rounds to the nearest whole number with ties going away from zero: 2.5 gives 3 and -2.5 gives
// -3. Negative input is flipped before the floor, since floor (-2.5 + 0.5) would give -2.
double roundHalfAway (double v)
{
    return v < 0.0 ? -std::floor (-v + 0.5) : std::floor (v + 0.5);
}
} // namespace

// An empty selection stands for the whole track, so commands work without selecting first. Indices
// outside the note list are dropped, which means a selection holding nothing but such indices
// yields an empty result and not the whole track. No track also gives an empty list.
std::vector<int> PianoRollEditor::targetNotes() const
{
    std::vector<int> targets;
    const auto* t = track();
    const int count = t != nullptr ? (int)t->notes.size() : 0;
    if (selection.empty())
    {
        for (int i = 0; i < count; ++i)
            targets.push_back (i);
    }
    else
    {
        for (const auto i : selection)
            if (i >= 0 && i < count)
                targets.push_back (i);
    }
    return targets;
}

// Sorts the target notes into groups that start together, each stored as a start beat and its note
// indices. Lone notes get a group of one, so callers that want chords must test the size
// themselves.
std::vector<std::pair<double, std::vector<int>>> PianoRollEditor::chordGroups() const
{
    std::vector<std::pair<double, std::vector<int>>> groups;
    const auto* t = track();
    if (t == nullptr)
        return groups;
    for (const auto i : targetNotes())
    {
        const auto start = t->notes[(size_t)i].start;
        // A group keeps the start of its first note, and the tolerance is measured from there.
        // Starts of 1.0, 1.0008 and 1.0016 therefore make two groups: the third is near the
        // second, but 0.0016 away from 1.0.
        auto it = std::find_if (groups.begin(), groups.end(),
                                [start] (const auto& group) { return std::abs (group.first - start) <= 0.001; });
        if (it == groups.end())
            groups.push_back ({ start, { i } });
        else
            it->second.push_back (i);
    }
    return groups;
}

//==============================================================================
juce::PopupMenu PianoRollEditor::buildOpsMenu (int note)
{
    juce::PopupMenu quantizeMenu;
    quantizeMenu.addItem (quantize100, "100% (Q)");
    quantizeMenu.addItem (quantize75, "75%");
    quantizeMenu.addItem (quantize50, "50% (shift+Q)");
    quantizeMenu.addItem (quantize25, "25%");

    juce::PopupMenu strumMenu;
    strumMenu.addItem (strumUp15, "Strum up 15ms");
    strumMenu.addItem (strumUp35, "Strum up 35ms");
    strumMenu.addItem (strumDown15, "Strum down 15ms");
    strumMenu.addItem (strumDown35, "Strum down 35ms");
    strumMenu.addSeparator();
    strumMenu.addItem (arpUp, "Arp up @ grid");
    strumMenu.addItem (arpDown, "Arp down @ grid");
    strumMenu.addItem (arpUpDown, "Arp up-down @ grid");

    juce::PopupMenu stampMenu;
    // The last shape, mode 9, is greyed out unless the song has chords. The tick marks the current
    // stampMode. The count of ten must match the range accepted in runOpsMenuItem.
    for (int mode = 0; mode < 10; ++mode)
        stampMenu.addItem (stampBase + mode, roll::stampLabel (mode),
                           mode < 9 || (song != nullptr && ! song->chords.empty()), stampMode == mode);

    juce::PopupMenu menu;
    menu.addSubMenu ("Quantize to grid", quantizeMenu);
    menu.addItem (humanize, "Humanize (H)");
    menu.addItem (legato, "Legato (ctrl+L)");
    menu.addItem (mirror, "Mirror pitch");
    menu.addItem (retrograde, "Retrograde");
    menu.addItem (stretchDouble, "Stretch x2");
    menu.addItem (stretchHalf, "Stretch /2");
    menu.addItem (rampUp, "Velocity ramp up");
    menu.addItem (rampDown, "Velocity ramp down");
    menu.addSubMenu ("Strum / Arp", strumMenu);
    menu.addSeparator();
    menu.addItem (repeatRight, "Repeat right (ctrl+B)");
    menu.addSeparator();
    const auto* t = track();
    if (t != nullptr && note >= 0 && note < (int)t->notes.size())
        menu.addItem (samePitch, "Select same pitch (dbl-click)");
    menu.addItem (stacked, "Select stacked notes");
    menu.addItem (invert, "Invert selection (ctrl+I)");
    menu.addSeparator();
    menu.addSubMenu ("Chord stamp (rides click + brush)", stampMenu);
    return menu;
}

// Opens the menu for the note under the mouse, or for empty space when note is negative. The
// selection is settled before the menu appears, so the highlighted notes are the ones a command
// will change.
void PianoRollEditor::opsMenu (int note)
{
    dropStaleIndexes();
    const auto* t = track();
    // A note outside the selection replaces it, while a note already inside leaves the whole
    // selection in place, so a command can be applied to a group by clicking one of its members.
    if (note >= 0 && t != nullptr && note < (int)t->notes.size() && selection.count (note) == 0)
    {
        selection = { note };
        focusNote = note;
    }
    repaint();
    if (! isShowing())
        return; // a menu needs the roll on screen to sit beside
    // The menu answers later, when the editor may already be deleted. The SafePointer turns null
    // in that case and the choice is ignored, as is a result of 0 from a dismissed menu.
    juce::Component::SafePointer<PianoRollEditor> safe (this);
    buildOpsMenu (note).showMenuAsync (juce::PopupMenu::Options().withMousePosition(),
                                       [safe, note] (int result)
                                       {
                                           if (safe != nullptr && result > 0)
                                               safe->runOpsMenuItem (result, note);
                                       });
}

void PianoRollEditor::runOpsMenuItem (int itemId, int note)
{
    // Notes can have been added or removed while the menu was open, so outdated selection indices
    // are cleared again before any command reads them.
    dropStaleIndexes();
    switch (itemId)
    {
        case quantize100:
            opQuantize (1.0);
            break;
        case quantize75:
            opQuantize (0.75);
            break;
        case quantize50:
            opQuantize (0.5);
            break;
        case quantize25:
            opQuantize (0.25);
            break;
        case humanize:
            opHumanize();
            break;
        case legato:
            opLegato();
            break;
        case mirror:
            opMirror();
            break;
        case retrograde:
            opRetrograde();
            break;
        case stretchDouble:
            opStretch (2.0);
            break;
        case stretchHalf:
            opStretch (0.5);
            break;
        case rampUp:
            opVelocityRamp (true);
            break;
        case rampDown:
            opVelocityRamp (false);
            break;
        case strumUp15:
            opStrum (15.0, true);
            break;
        case strumUp35:
            opStrum (35.0, true);
            break;
        case strumDown15:
            opStrum (15.0, false);
            break;
        case strumDown35:
            opStrum (35.0, false);
            break;
        case arpUp:
            // The arp patterns are 0 for rising, 1 for falling and 2 for up and back down.
            opArp (0);
            break;
        case arpDown:
            opArp (1);
            break;
        case arpUpDown:
            opArp (2);
            break;
        case repeatRight:
            opRepeatRight();
            break;
        case samePitch:
            // The menu was built for this note; the list may have changed since.
            if (const auto* t = track(); t != nullptr && note >= 0 && note < (int)t->notes.size())
                opSelectSamePitch (t->notes[(size_t)note].pitch, false);
            break;
        case stacked:
            opSelectStacked();
            break;
        case invert:
            opInvertSelection();
            break;
        default:
            // Choosing a stamp shape changes no notes. It sets the mode, for example id 103 gives
            // mode 3, and repaints.
            if (itemId >= stampBase && itemId < stampBase + 10)
            {
                stampMode = itemId - stampBase;
                repaint();
            }
            break;
    }
}

//==============================================================================
void PianoRollEditor::opQuantize (double strength)
{
    auto* t = track();
    if (t == nullptr)
        return;
    // A grid of zero or less would break the division below, so a sixteenth (0.25 beat) takes its
    // place.
    const auto g = grid > 0.0 ? grid : 0.25;
    // Starts may go no later than 0.05 beat before the end of the song, which leaves room for the
    // shortest length these commands produce.
    const auto latest = std::max (0.0, totalBeats() - 0.05);
    fireWillEdit();
    for (const auto i : targetNotes())
    {
        auto& n = t->notes[(size_t)i];
        const auto target = roundHalfAway (n.start / g) * g;
        n.start = juce::jlimit (0.0, latest, n.start + (target - n.start) * strength);
    }
    commit();
}

// Shifts starts by up to 0.03 beat either way and scales velocities by roughly 0.92 to 1.08. The
// random seed is computed from the notes themselves, so the same notes with the same pitches and
// starts get the same shifts.
void PianoRollEditor::opHumanize()
{
    auto* t = track();
    if (t == nullptr)
        return;
    const auto targets = targetNotes();
    // The hash depends on the order of the targets and may wrap around, which is well defined for
    // unsigned numbers. Starts count in steps of 1/96 beat. It has to be finished before the
    // second loop begins to move notes.
    juce::uint64 h = 1469;
    for (const auto i : targets)
    {
        const auto& n = t->notes[(size_t)i];
        h = h * 31u + (juce::uint64) (juce::int64)n.pitch * 7u +
            (juce::uint64) (juce::int64)std::trunc (n.start * 96.0);
    }
    juce::Random random ((juce::int64)h);
    const auto latest = std::max (0.0, totalBeats() - 0.05);
    fireWillEdit();
    for (const auto i : targets)
    {
        auto& n = t->notes[(size_t)i];
        // Two draws per note, start first and velocity second. Swapping them or skipping one would
        // change the outcome for this note and the ones after it.
        const auto r1 = random.nextDouble();
        const auto r2 = random.nextDouble();
        n.start = juce::jlimit (0.0, latest, n.start + (r1 - 0.5) * 0.06);
        n.vel = juce::jlimit (0.05, 1.0, n.vel * (1.0 + (r2 - 0.5) * 0.16));
    }
    commit();
}

// Makes each target last until the next one starts, with 0.05 beat as the minimum. Starts of 0, 1
// and 2.5 give lengths of 1 and 1.5, and the last note keeps its own length because nothing
// follows it.
void PianoRollEditor::opLegato()
{
    auto* t = track();
    if (t == nullptr)
        return;
    auto targets = targetNotes();
    auto& notes = t->notes;
    // The indices are sorted and the notes stay where they are, so the selection remains valid.
    // Equal starts keep their list order.
    std::stable_sort (targets.begin(), targets.end(),
                      [&notes] (int a, int b) { return notes[(size_t)a].start < notes[(size_t)b].start; });
    fireWillEdit();
    for (size_t k = 0; k + 1 < targets.size(); ++k)
    {
        auto& n = notes[(size_t)targets[k]];
        n.len = std::max (notes[(size_t)targets[k + 1]].start - n.start, 0.05);
    }
    commit();
}

// Turns pitches upside down within their own range by taking lowest plus highest minus pitch. 60,
// 64 and 67 become 67, 63 and 60, so the lowest and highest pitch trade places.
void PianoRollEditor::opMirror()
{
    auto* t = track();
    const auto targets = targetNotes();
    if (t == nullptr || targets.empty())
        return;
    int lo = 127, hi = 0;
    for (const auto i : targets)
    {
        lo = std::min (lo, t->notes[(size_t)i].pitch);
        hi = std::max (hi, t->notes[(size_t)i].pitch);
    }
    fireWillEdit();
    for (const auto i : targets)
    {
        auto& n = t->notes[(size_t)i];
        n.pitch = juce::jlimit (0, 127, lo + hi - n.pitch);
    }
    // Pitches have changed, so the row list is rebuilt before the edit is committed.
    rebuildRows();
    commit();
}

// Plays the targets backwards inside the time they already cover: the distance from a note's end
// to the end of the span becomes its distance from the front. Notes at 0 to 1 and 1 to 3 span 0 to
// 3, so the first moves to 2 and the second to 0. Lengths do not change.
void PianoRollEditor::opRetrograde()
{
    auto* t = track();
    const auto targets = targetNotes();
    if (t == nullptr || targets.empty())
        return;
    auto a = t->notes[(size_t)targets.front()].start, b = a;
    for (const auto i : targets)
    {
        a = std::min (a, t->notes[(size_t)i].start);
        b = std::max (b, t->notes[(size_t)i].start + t->notes[(size_t)i].len);
    }
    // Returns when the span has no length, and the negated form also catches a NaN bound.
    if (! (a < b))
        return;
    fireWillEdit();
    for (const auto i : targets)
    {
        auto& n = t->notes[(size_t)i];
        n.start = std::max (0.0, a + b - (n.start + n.len));
    }
    commit();
}

// Scales starts and lengths around the earliest start, which stays put. With factor 2 and a first
// start of 4, a note at 5 with length 0.5 moves to 6 and gets length 1.
void PianoRollEditor::opStretch (double factor)
{
    auto* t = track();
    const auto targets = targetNotes();
    if (t == nullptr || targets.empty())
        return;
    auto a = t->notes[(size_t)targets.front()].start;
    for (const auto i : targets)
        a = std::min (a, t->notes[(size_t)i].start);
    const auto end = totalBeats();
    const auto latest = std::max (0.0, end - 0.05);
    fireWillEdit();
    for (const auto i : targets)
    {
        auto& n = t->notes[(size_t)i];
        n.start = juce::jlimit (0.0, latest, a + (n.start - a) * factor);
        const auto len = factor * n.len;
        // Lengths are cut at the end of the song but do not fall below 0.05 beat. This relies on
        // the start having been limited just above.
        n.len = len < 0.05 ? 0.05 : std::min (len, end - n.start);
    }
    commit();
}

// Spreads velocities evenly between 0.4 and 1.0 by order of start, not by distance in time. Three
// notes get 0.4, 0.7 and 1.0 going up. Fewer than two notes return early, as the division by the
// last position would be by zero.
void PianoRollEditor::opVelocityRamp (bool up)
{
    auto* t = track();
    auto targets = targetNotes();
    if (t == nullptr || targets.size() < 2)
        return;
    auto& notes = t->notes;
    std::stable_sort (targets.begin(), targets.end(),
                      [&notes] (int a, int b) { return notes[(size_t)a].start < notes[(size_t)b].start; });
    fireWillEdit();
    const auto last = (double)(targets.size() - 1);
    for (size_t k = 0; k < targets.size(); ++k)
    {
        const auto v = up ? 0.4 + 0.6 * (double)k / last : 1.0 - 0.6 * (double)k / last;
        notes[(size_t)targets[k]].vel = juce::jlimit (0.05, 1.0, v);
    }
    commit();
}

// Delays the notes of each chord one after another, lowest pitch first when up is true and highest
// first otherwise. Without a single chord among the targets it returns before fireWillEdit, so no
// empty edit is announced.
void PianoRollEditor::opStrum (double milliseconds, bool up)
{
    auto* t = track();
    if (t == nullptr)
        return;
    auto groups = chordGroups();
    if (std::none_of (groups.begin(), groups.end(), [] (const auto& group) { return group.second.size() >= 2; }))
        return;
    auto& notes = t->notes;
    // Converts milliseconds to beats: at 120 bpm, 15 ms is 120 * 15 / 60000 = 0.03 beat.
    const auto step = std::max (song->bpm, 1.0) * milliseconds / 60000.0;
    const auto latest = std::max (0.0, totalBeats() - 0.05);
    fireWillEdit();
    for (auto& [start, members] : groups)
    {
        if (members.size() < 2)
            continue;
        std::stable_sort (members.begin(), members.end(),
                          [&notes, up] (int a, int b) {
                              return up ? notes[(size_t)a].pitch < notes[(size_t)b].pitch
                                        : notes[(size_t)a].pitch > notes[(size_t)b].pitch;
                          });
        for (size_t k = 0; k < members.size(); ++k)
        {
            auto& n = notes[(size_t)members[k]];
            const auto shift = (double)k * step;
            n.start = juce::jlimit (0.0, latest, n.start + shift);
            // A note loses as much length as it was delayed, so it still ends where it did unless
            // the 0.05 minimum applies.
            n.len = std::max (n.len - shift, 0.05);
        }
    }
    commit();
}

// Replaces each chord with a run of single notes on the grid that lasts as long as the chord's
// longest note and uses its average velocity. Notes that stand alone are kept. The first loop just
// collects, since erasing there would shift the indices held by the remaining groups.
void PianoRollEditor::opArp (int pattern)
{
    auto* t = track();
    if (t == nullptr)
        return;
    auto& notes = t->notes;
    const auto g = grid > 0.0 ? grid : 0.25;
    std::vector<int> removed;
    std::vector<SongNote> created;

    for (const auto& [t0, members] : chordGroups())
    {
        if (members.size() < 2)
            continue;
        std::vector<int> pitches;
        double longest = 0.0, velocitySum = 0.0;
        for (const auto i : members)
        {
            pitches.push_back (notes[(size_t)i].pitch);
            longest = std::max (longest, notes[(size_t)i].len);
            velocitySum += notes[(size_t)i].vel;
            removed.push_back (i);
        }
        std::sort (pitches.begin(), pitches.end());
        std::vector<int> order = pitches;
        // Going up and down, the way back leaves out both end pitches so that they don't sound
        // twice when the cycle repeats: 60, 64, 67 becomes 60, 64, 67, 64. Two pitches have
        // nothing in between and come out the same as rising.
        if (pattern == 1)
            std::reverse (order.begin(), order.end());
        else if (pattern == 2)
            for (int k = (int)pitches.size() - 2; k >= 1; --k)
                order.push_back (pitches[(size_t)k]);

        const auto velocity = velocitySum / (double)members.size();
        int k = 0;
        // Each position is computed from the chord's start, so rounding errors don't add up, and
        // the small margin prevents a sliver of a note at the end. A chord of 0.6 beat on a 0.25
        // grid gives notes at 0, 0.25 and 0.5 after its start, the last one 0.1 long.
        for (double at = t0; at < t0 + longest - 0.000001; at = t0 + g * ++k)
            created.push_back ({ at, std::min (t0 + longest - at, g), order[(size_t)k % order.size()], velocity, 1.0 });
    }
    if (removed.empty())
        return;

    fireWillEdit();
    // Erasing from the highest index down keeps the remaining indices correct.
    std::sort (removed.rbegin(), removed.rend());
    for (const auto i : removed)
        notes.erase (notes.begin() + i);
    // The old indices now point at other notes, so the selection is rebuilt from the notes
    // appended below.
    selection.clear();
    for (const auto& n : created)
    {
        notes.push_back (n);
        selection.insert ((int)notes.size() - 1);
    }
    focusNote = created.empty() ? -1 : (int)notes.size() - 1;
    dragSnapshot.clear();
    rebuildRows();
    commit();
}

// Copies the targets to the right, by their span rounded up to whole grid steps, and selects the
// copies so that repeating the command carries on from there.
void PianoRollEditor::opRepeatRight()
{
    auto* t = track();
    const auto targets = targetNotes();
    if (t == nullptr || targets.empty())
        return;
    auto& notes = t->notes;
    auto a = notes[(size_t)targets.front()].start, b = a;
    for (const auto i : targets)
    {
        a = std::min (a, notes[(size_t)i].start);
        b = std::max (b, notes[(size_t)i].start + notes[(size_t)i].len);
    }
    if (! (b > a))
        return;
    const auto unit = std::max (0.25, grid > 0.0 ? grid : 0.25);
    // With a grid of 1, a span of 3.5 gives a shift of 4. The tiny subtraction stops a span that
    // is a whole number of steps, give or take rounding, from being pushed one step further.
    const auto shift = std::ceil ((b - a) / unit - 0.000000001) * unit;
    const auto end = totalBeats();

    std::vector<SongNote> copies;
    // Copies are made by value before anything is appended, because push_back may move the list's
    // storage. Copies starting at or beyond the end of the song are left out.
    for (const auto i : targets)
    {
        auto n = notes[(size_t)i];
        n.start += shift;
        if (n.start < end)
            copies.push_back (n);
    }
    fireWillEdit();
    selection.clear();
    for (const auto& n : copies)
    {
        notes.push_back (n);
        selection.insert ((int)notes.size() - 1);
    }
    commit();
}

// Selects the notes of one pitch. With loopOnly and a valid loop, a note must also start inside
// it; a start exactly on loopEnd is outside. Without a valid loop, loopOnly has no effect.
void PianoRollEditor::opSelectSamePitch (int pitch, bool loopOnly)
{
    const auto* t = track();
    if (t == nullptr)
        return;
    const bool useLoop = loopOnly && loopEnd > loopStart;
    selection.clear();
    for (int i = 0; i < (int)t->notes.size(); ++i)
    {
        const auto& n = t->notes[(size_t)i];
        if (n.pitch == pitch && (! useLoop || (n.start >= loopStart && n.start < loopEnd)))
            selection.insert (i);
    }
    focusNote = firstSelected();
    repaint();
}

// Selects notes lying on top of each other, meaning equal pitch with start and length within
// 0.0001 beat. The whole pile is selected, its first note included. Comparing all pairs makes the
// time grow with the square of the note count.
void PianoRollEditor::opSelectStacked()
{
    const auto* t = track();
    if (t == nullptr)
        return;
    const auto& notes = t->notes;
    selection.clear();
    for (size_t i = 0; i < notes.size(); ++i)
        for (size_t j = 0; j < notes.size(); ++j)
            if (i != j && notes[i].pitch == notes[j].pitch && std::abs (notes[i].start - notes[j].start) <= 0.0001 &&
                std::abs (notes[i].len - notes[j].len) <= 0.0001)
            {
                selection.insert ((int)i);
                break;
            }
    focusNote = firstSelected();
    repaint();
}

// Builds the new set from the current note list, so an empty selection becomes the whole track and
// outdated indices cannot carry over.
void PianoRollEditor::opInvertSelection()
{
    const auto* t = track();
    if (t == nullptr)
        return;
    std::set<int> inverted;
    for (int i = 0; i < (int)t->notes.size(); ++i)
        if (selection.count (i) == 0)
            inverted.insert (i);
    selection = std::move (inverted);
    focusNote = firstSelected();
    repaint();
}

//==============================================================================
void PianoRollEditor::zoomToFit (bool wholeSong)
{
    dropStaleIndexes();
    const auto g = gridArea();
    if (song == nullptr || g.getWidth() < 40)
        return;
    if (playhead >= 0.0)
        followPaused = true;

    if (! wholeSong && savedView.active)
    {
        scrollBeat = savedView.scrollBeat;
        zoom = savedView.zoom;
        scrollY = savedView.scrollY;
        savedView.active = false;
        clampScrollBeat();
        clampScrollY();
        repaint();
        return;
    }

    double start = 0.0, end = std::max (totalBeats(), 4.0);
    int lowPitch = -1, highPitch = -1;
    if (! wholeSong)
    {
        const auto* t = track();
        bool haveSpan = false;
        if (t != nullptr && ! selection.empty())
        {
            lowPitch = 127;
            highPitch = 0;
            start = 1.0e300;
            end = -1.0e300;
            for (const auto i : selection)
            {
                const auto& n = t->notes[(size_t)i];
                lowPitch = std::min (lowPitch, n.pitch);
                highPitch = std::max (highPitch, n.pitch);
                start = std::min (start, n.start);
                end = std::max (end, n.start + n.len);
            }
            haveSpan = true;
        }
        // A loop takes over the time span even when notes are selected, while the pitch range
        // still comes from the selection.
        if (loopEnd > loopStart)
        {
            start = loopStart;
            end = loopEnd;
            haveSpan = true;
        }
        if (! haveSpan)
        {
            start = 0.0;
            end = std::max (totalBeats(), 4.0);
        }
    }

    // The old view must be stored before zoom and scrollBeat are overwritten below.
    savedView = { scrollBeat, pixelsPerBeat(), scrollY, false };
    const auto span = std::max (end - start, 0.25);
    // The extra 12 percent leaves a 6 percent margin on each side. For beats 8 to 16 in 896
    // pixels, zoom becomes 896 / 8.96 = 100 and the view starts at beat 7.52.
    zoom = juce::jlimit (0.02, 240.0, g.getWidth() / (span * 1.12));
    scrollBeat = std::max (start - span * 0.06, 0.0);
    clampScrollBeat();
    if (lowPitch >= 0 && ! compact && ! fold)
        ensurePitchesVisible (lowPitch, highPitch);
    savedView.active = ! wholeSong;
    repaint();
}

} // namespace vexadaw
