// Note references, hit tests and the edits the mouse and keys make.

#include "editors/score/ScorePage.h"

#include "score/ScoreDrums.h"

#include <algorithm>
#include <cmath>

namespace vexadaw
{
// Gives the length of a newly entered note in beats, where a quarter note is one beat. An
// insertType of 8 gives 4 / 8 = 0.5; dotted makes it 0.75, triplet 0.333, and both together cancel
// back to 0.5.
double ScorePage::stepLength() const noexcept
{
    // The floor of 1 keeps an insertType of 0 from dividing by zero; it then acts as a whole note.
    double length = 4.0 / std::max (1, insertType);
    if (dottedInsert)
        length *= 1.5;
    if (tripletInsert)
        length *= 2.0 / 3.0;
    // The range runs from a thirty-second triplet (0.125 * 2/3 = 1/12) to a dotted whole note (6).
    // The result must stay above zero because hitTest(), copySelection() and enterStepMode()
    // divide by it.
    return std::clamp (length, 1.0 / 12.0, 6.0);
}

// Guards every use of a track index in the edits below; it also covers a null song and the -1 that
// unset references carry.
bool ScorePage::trackExists (int track) const
{
    return song != nullptr && track >= 0 && track < (int)song->tracks.size();
}

// A missing track reports as unlocked, so callers that need an editable track test trackExists()
// as well.
bool ScorePage::isLocked (int track) const
{
    return trackExists (track) && song->tracks[(size_t)track].locked;
}

// A drum piece of 12 is the one value that marks a track as pitched. A missing track is also
// reported as not a drum track.
bool ScorePage::isDrumTrack (int track) const
{
    return trackExists (track) && score::drumPieceOf (song->tracks[(size_t)track]) != 12;
}

// Null for locked tracks too, so code that goes through here passes over their notes. The pointer
// goes straight into the track's vector: an appendNote() or deleteNotes() on that track can
// invalidate it, so don't hold it across edits.
SongNote* ScorePage::noteAt (NoteRef ref) const
{
    if (! trackExists (ref.track) || isLocked (ref.track))
        return nullptr;
    auto& notes = song->tracks[(size_t)ref.track].notes;
    if (ref.note < 0 || ref.note >= (int)notes.size())
        return nullptr;
    return &notes[(size_t)ref.note];
}

// Spells the pitch in the key of the last layout, not one read from the song at the moment of the
// call.
juce::String ScorePage::pitchName (int pitch) const
{
    return score::pitchName (pitch, layoutModel.key);
}

juce::String ScorePage::shortNumber (double x)
{
    auto text = juce::String (x, 2);
    // Trimming stops at the decimal point, so zeros of the whole part survive: 1.50 becomes "1.5",
    // while 10.00 becomes "10." here and "10" below.
    while (text.containsChar ('.') && text.endsWithChar ('0'))
        text = text.dropLastCharacters (1);
    if (text.endsWithChar ('.'))
        text = text.dropLastCharacters (1);
    return text;
}

juce::String ScorePage::positionText (double beat) const
{
    if (song == nullptr)
        return {};
    // The small offset keeps a beat lying on a bar line from falling into the bar before through
    // rounding error. Bars and beats are shown counted from 1: in 4/4, beat 5 is in bar index 1,
    // which starts at beat 4, and reads "bar 2 beat 2".
    const int bar = (int)std::floor (song->barAtBeat (std::max (beat, 0.0)) + 1e-9);
    return "bar " + juce::String (bar + 1) + " beat " + shortNumber (beat - song->barToBeat (bar) + 1.0);
}

// Checks the indexes itself instead of using noteAt(), so notes on locked tracks can still be
// described. Drum tracks show the track's name in place of a pitch, and velocity is scaled to
// MIDI's range: 0.85 reads as 108.
juce::String ScorePage::noteDescription (NoteRef ref) const
{
    if (! trackExists (ref.track))
        return {};
    const auto& track = song->tracks[(size_t)ref.track];
    if (ref.note < 0 || ref.note >= (int)track.notes.size())
        return {};
    const auto& note = track.notes[(size_t)ref.note];
    const auto name = isDrumTrack (ref.track) ? track.name : pitchName (note.pitch);
    return name + "  -  " + positionText (note.start) + "  -  len " + shortNumber (note.len) + "b  -  vel " +
           juce::String (juce::roundToInt (note.vel * 127.0)) + "  -  " + track.name;
}

// Call after each change of the selection. An emptied selection is sent as an empty map, which is
// how the host learns that nothing is selected.
void ScorePage::publishSelection()
{
    std::map<int, std::set<juce::uint64>> chosen;
    for (const auto& [key, ref] : selection)
        if (ref.track >= 0 && ref.note >= 0)
            chosen[ref.track].insert ((juce::uint64)ref.note);
    host.scoreSelectionChanged (chosen);
}

//==============================================================================
const HeadBox* ScorePage::headAt (juce::Point<float> p) const
{
    // The result points into page.heads, so it is good only until that list is rebuilt.
    const HeadBox* best = nullptr;
    float bestDistance = 0.0f;
    for (const auto& box : page.heads)
    {
        // The 2 pixel margin makes small heads easier to hit but lets neighbours overlap, so the
        // nearest centre decides; on a tie the earlier head stays.
        if (! box.box.expanded (2.0f).contains (p))
            continue;
        const float d = box.box.getCentre().getDistanceFrom (p);
        if (best == nullptr || d < bestDistance)
        {
            best = &box;
            bestDistance = d;
        }
    }
    return best;
}

ScoreHover ScorePage::hitTest (juce::Point<float> p) const
{
    // Narrows the point down to a system, then a staff, then a bar, and returns this invalid
    // result as soon as one is missing.
    ScoreHover found;
    int systemIndex = -1;
    for (size_t i = 0; i < page.systems.size(); ++i)
    {
        const auto& s = page.systems[i];
        if (p.y >= s.top - 14.0f && p.y <= s.top + s.height + 14.0f)
        {
            systemIndex = (int)i;
            break;
        }
    }
    if (systemIndex < 0)
        return found;
    const auto& system = page.systems[(size_t)systemIndex];
    // Bounded by both lists, since the index is used in the page geometry and in the model.
    const int staffCount = std::min ((int)system.staffTop.size(), (int)layoutModel.staves.size());
    if (staffCount == 0)
        return found;
    int staffIndex = 0;
    // Distance is measured to the staff's middle line, two staff spaces below its top. On a tie
    // the upper staff is kept.
    for (int s = 1; s < staffCount; ++s)
        if (std::abs (system.staffTop[(size_t)s] + 2.0f * sp - p.y) <
            std::abs (system.staffTop[(size_t)staffIndex] + 2.0f * sp - p.y))
            staffIndex = s;
    int barIndex = -1;
    // A bar accepts points up to 6 pixels left of its start. Where that overlaps the bar before,
    // the earlier bar wins.
    for (int b = system.firstBar; b < system.firstBar + system.barCount && b < (int)page.bars.size(); ++b)
        if (p.x >= page.bars[(size_t)b].x - 6.0f && p.x <= page.bars[(size_t)b].xEnd)
        {
            barIndex = b;
            break;
        }
    if (barIndex < 0)
        return found;

    const double step = stepLength();
    const double start = barStart (barIndex);
    found.system = systemIndex;
    found.staff = staffIndex;
    found.bar = barIndex;
    found.rawBeat = beatAtX (barIndex, p.x);
    // Snaps relative to the bar's start, so a bar starting off the step grid keeps its own grid:
    // with a start of 3.5 and a step of 1, a raw beat of 4.8 becomes 4.5. Near the bar's end it
    // can round up to the end itself.
    found.beat = std::max (0.0, start + std::round ((found.rawBeat - start) / step) * step);
    const float top = system.staffTop[(size_t)staffIndex];
    // Steps count half staff spaces upwards: 8 is the top line, 4 the middle, 0 the bottom. With
    // sp at 5, a point 10 pixels below the top gives 8 - 4 = 4.
    found.step = (int)std::lround (8.0 - (p.y - top) / (sp * 0.5));

    const auto& staff = layoutModel.staves[(size_t)staffIndex];
    if (staff.drums)
    {
        // A drum staff may carry several tracks, so the height picks the track whose piece sits
        // nearest; an empty list falls back to the staff's single track.
        const auto tracks = staff.tracks.empty() ? std::vector<int>{ staff.track } : staff.tracks;
        int best = -1, bestStep = 0, bestDistance = 0;
        for (int track : tracks)
        {
            if (! trackExists (track))
                continue;
            const int pieceStep = score::drumStepOf (score::drumPieceOf (song->tracks[(size_t)track]));
            const int d = std::abs (pieceStep - found.step);
            if (best < 0 || d < bestDistance)
            {
                best = track;
                bestStep = pieceStep;
                bestDistance = d;
            }
        }
        found.track = best;
        if (best >= 0)
        {
            const auto& notes = song->tracks[(size_t)best].notes;
            // The pitch of a new drum hit comes from the track's first note, with 36 for an empty
            // track. The step then moves to the piece's own row, not the pointer's.
            found.pitch = notes.empty() ? 36 : notes.front().pitch;
            found.label = song->tracks[(size_t)best].name;
            found.step = bestStep;
        }
    }
    else
    {
        found.pitch = score::pitchAtStep (found.step, staff.clef, layoutModel.key);
        found.track = staff.track;
        found.label = pitchName (found.pitch);
    }
    // On a locked track the other fields stay filled in, so callers must check valid before they
    // edit.
    found.valid = trackExists (found.track) && ! isLocked (found.track);
    return found;
}

//==============================================================================
NoteRef ScorePage::appendNote (int track, double start, double length, int pitch, double velocity)
{
    // A refused note returns the default reference with track -1, which callers test for. This
    // neither calls the host nor marks the page dirty; the caller does both around it.
    if (! trackExists (track) || isLocked (track))
        return {};
    SongNote note;
    note.start = std::max (0.0, start);
    note.len = length;
    note.pitch = std::clamp (pitch, 0, 127);
    note.vel = velocity;
    note.chance = 1.0;
    auto& notes = song->tracks[(size_t)track].notes;
    // Added at the end and not in time order, so the indexes held by existing references keep
    // their meaning.
    notes.push_back (note);
    return { track, (int)notes.size() - 1 };
}

// The closing half of an edit begun with scoreWillEdit(): the model is marked stale so that the
// requested repaint shows the changed notes.
void ScorePage::finishEdit()
{
    dirty = true;
    host.scoreEdited();
    repaint();
}

void ScorePage::insertAt (juce::Point<float> p)
{
    const auto hit = hitTest (p);
    if (! hit.valid)
        return;
    host.scoreWillEdit();
    const auto ref = appendNote (hit.track, hit.beat, stepLength(), hit.pitch, 0.85);
    if (ref.track < 0)
        return;
    // A pitched insert also sets the target for step entry, so letters typed next go to this
    // track, near this pitch. Drum hits leave the target alone.
    if (! isDrumTrack (hit.track) || ! trackExists (hit.track))
    {
        stepTrack = hit.track;
        lastPitch = hit.pitch;
    }
    selection.clear();
    selection[selectionKey (ref)] = ref;
    publishSelection();
    auditionFor (hit.track, hit.pitch, 0.85f, 220);
    finishEdit();
}

void ScorePage::stepInsertLetter (juce::juce_wchar letter)
{
    if (stepTrack < 0)
        return;
    host.scoreWillEdit();
    // Maps A to G onto 0 to 6 in either case, so 'c' gives 2.
    const int letterKey = (int)juce::CharacterFunctions::toUpperCase (letter) - 'A';
    // The previous pitch is the reference for the next letter; before any note has been entered,
    // 60 is used.
    const int pitch = score::letterToPitch (letterKey, lastPitch < 0 ? 60 : lastPitch, layoutModel.key);
    if (! trackExists (stepTrack) || isLocked (stepTrack))
        return;
    const auto ref = appendNote (stepTrack, std::max (0.0, stepBeat), stepLength(), pitch, 0.85);
    lastPitch = pitch;
    // Moving the cursor by one note length makes successive letters form a line: eighths from beat
    // 0 land at 0, 0.5 and 1.
    stepBeat += stepLength();
    selection.clear();
    selection[selectionKey (ref)] = ref;
    publishSelection();
    auditionFor (stepTrack, pitch, 0.85f, 200);
    revealBeat (stepBeat);
    finishEdit();
}

void ScorePage::deleteNotes (std::vector<NoteRef> refs)
{
    // Within a track the highest index goes first, because an erase shifts every later note down.
    // With 2 and 5 to delete, erasing 2 first would turn 5 into the former 6.
    std::sort (refs.begin(), refs.end(),
               [] (const NoteRef& a, const NoteRef& b)
               { return a.track != b.track ? a.track < b.track : a.note > b.note; });
    // Equal references are adjacent after the sort. A duplicate left in would erase the note that
    // moved into the freed place.
    refs.erase (std::unique (refs.begin(), refs.end()), refs.end());
    for (const auto& ref : refs)
    {
        if (! trackExists (ref.track) || isLocked (ref.track))
            continue;
        auto& notes = song->tracks[(size_t)ref.track].notes;
        if (ref.note >= 0 && ref.note < (int)notes.size())
            notes.erase (notes.begin() + ref.note);
    }
    // The erased notes shifted the indexes behind them, so no old reference may be kept.
    selection.clear();
    publishSelection();
}

void ScorePage::deleteSelection()
{
    if (selection.empty())
        return;
    host.scoreWillEdit();
    std::vector<NoteRef> refs;
    for (const auto& [key, ref] : selection)
        refs.push_back (ref);
    deleteNotes (refs);
    finishEdit();
}

void ScorePage::copySelection()
{
    if (song == nullptr || selection.empty())
        return;
    // The first pass finds the earliest start, the second stores each note relative to it, so a
    // paste keeps the spacing.
    bool any = false;
    double first = 0.0;
    for (const auto& [key, ref] : selection)
        if (const auto* note = noteAt (ref))
        {
            first = any ? std::min (first, note->start) : note->start;
            any = true;
        }
    // With nothing but locked or vanished notes selected, the earlier clipboard contents are kept.
    if (! any)
        return;
    clipboard.clear();
    double span = 0.0;
    for (const auto& [key, ref] : selection)
        if (const auto* note = noteAt (ref))
        {
            clipboard.push_back ({ ref.track, note->start - first, note->len, note->pitch, note->vel });
            span = std::max (span, note->start - first + note->len);
        }
    const double step = stepLength();
    copiedStart = first;
    // Rounds the copied length up to whole steps, at least one: a span of 1.2 with a step of 0.5
    // gives 3 steps, 1.5 beats. The small subtraction stops rounding error from adding a step to
    // an exact fit.
    copiedSpan = std::max (1.0, std::ceil (span / step - 1e-9)) * step;
}

void ScorePage::pasteAt (double beat)
{
    if (song == nullptr || clipboard.empty())
        return;
    host.scoreWillEdit();
    selection.clear();
    for (const auto& clip : clipboard)
    {
        // Each note returns to the track it was copied from. If that track is gone or locked the
        // note is skipped, and the rest still go in and become the selection.
        const auto ref =
            appendNote (clip.track, std::max (0.0, beat + clip.offset), clip.length, clip.pitch, clip.velocity);
        if (ref.track >= 0)
            selection[selectionKey (ref)] = ref;
    }
    publishSelection();
    finishEdit();
}

void ScorePage::selectAll()
{
    // Goes through the staves of the last layout, not the song's tracks, so a track without a
    // staff is not selected.
    selection.clear();
    if (song != nullptr)
        for (const auto& staff : layoutModel.staves)
            for (int track : staff.tracks.empty() ? std::vector<int>{ staff.track } : staff.tracks)
                if (trackExists (track))
                    for (int n = 0; n < (int)song->tracks[(size_t)track].notes.size(); ++n)
                        selection[selectionKey ({ track, n })] = { track, n };
    publishSelection();
    repaint();
}

void ScorePage::selectStaff (int staffIndex)
{
    if (staffIndex < 0 || staffIndex >= (int)layoutModel.staves.size())
        return;
    const auto& staff = layoutModel.staves[(size_t)staffIndex];
    selection.clear();
    for (int track : staff.tracks.empty() ? std::vector<int>{ staff.track } : staff.tracks)
        if (trackExists (track))
            for (int n = 0; n < (int)song->tracks[(size_t)track].notes.size(); ++n)
                selection[selectionKey ({ track, n })] = { track, n };
    // Selecting a pitched staff also aims step entry at it.
    if (! staff.drums && staff.track >= 0)
        stepTrack = staff.track;
    publishSelection();
    repaint();
}

bool ScorePage::staffMuted (int staffIndex) const
{
    if (staffIndex < 0 || staffIndex >= (int)layoutModel.staves.size())
        return false;
    const auto& staff = layoutModel.staves[(size_t)staffIndex];
    // A staff counts as muted only when all its tracks are; the second flag keeps a staff without
    // a usable track from counting as muted.
    bool all = true, any = false;
    for (int track : staff.tracks.empty() ? std::vector<int>{ staff.track } : staff.tracks)
        if (track >= 0)
        {
            any = true;
            all = all && host.isTrackMuted (track);
        }
    return any && all;
}

// Unlike mute, one soloed track is enough here.
bool ScorePage::staffSoloed (int staffIndex) const
{
    if (staffIndex < 0 || staffIndex >= (int)layoutModel.staves.size())
        return false;
    const auto& staff = layoutModel.staves[(size_t)staffIndex];
    for (int track : staff.tracks.empty() ? std::vector<int>{ staff.track } : staff.tracks)
        if (track >= 0 && host.isTrackSoloed (track))
            return true;
    return false;
}

void ScorePage::toggleStaffMuteSolo (int staffIndex, bool mute)
{
    if (staffIndex < 0 || staffIndex >= (int)layoutModel.staves.size())
        return;
    const auto& staff = layoutModel.staves[(size_t)staffIndex];
    const auto tracks = staff.tracks.empty() ? std::vector<int>{ staff.track } : staff.tracks;
    if (mute)
    {
        // The target is fixed before the loop, since setting the first track could change the
        // answer. A drum staff with two of three tracks muted becomes fully muted, and the next
        // toggle unmutes all three.
        const bool target = ! staffMuted (staffIndex);
        for (int track : tracks)
            if (track >= 0)
                host.setTrackMuted (track, target);
    }
    else
    {
        // With one track already soloed, the toggle turns solo off for the whole staff.
        const bool target = ! staffSoloed (staffIndex);
        for (int track : tracks)
            if (track >= 0)
                host.setTrackSoloed (track, target);
    }
    repaint();
}

void ScorePage::audition (int track, int pitch, float velocity)
{
    // Ends the previous note first, so the page sounds one audition at a time.
    if (auditioning)
        host.stopAudition();
    host.auditionNote (track, pitch, velocity);
    auditioning = true;
}

void ScorePage::auditionFor (int track, int pitch, float velocity, int stopAfterMs)
{
    audition (track, pitch, velocity);
    if (! auditioning)
        return;
    // The page may be gone when the stop is due: hold a weak reference.
    std::weak_ptr<ScorePage*> weak = alive;
    juce::Timer::callAfterDelay (stopAfterMs,
                                 [weak]
                                 {
                                     auto strong = weak.lock();
                                     if (strong == nullptr || *strong == nullptr)
                                         return;
                                     auto* self = *strong;
                                     // Does nothing if the sound was already stopped by other
                                     // means.
                                     if (self->auditioning)
                                     {
                                         self->auditioning = false;
                                         self->host.stopAudition();
                                     }
                                 });
}

void ScorePage::revealBeat (double beat)
{
    if (page.systems.empty() || page.bars.empty())
        return;
    // A beat beyond the last bar reveals the last bar.
    const int bar = std::clamp (barAt (beat), 0, (int)page.bars.size() - 1);
    const int systemIndex = page.bars[(size_t)bar].system;
    if (systemIndex < 0 || systemIndex >= (int)page.systems.size())
        return;
    const auto& system = page.systems[(size_t)systemIndex];
    const double height = (double)getHeight();
    const double d = system.top - scroll;
    // The view moves only when the system comes within 40 pixels of an edge or lies outside, so
    // step entry doesn't scroll at every note.
    if (d < 40.0 || d + system.height > height - 40.0)
    {
        const double v = std::max (40.0, height - 56.0);
        // Puts the system's top about a fifth of the way down the view: with a height of 656, v is
        // 600, and a system at 1000 scrolls to 1000 - 34 - 132 = 834. The limits keep the view
        // inside the content.
        scroll = std::clamp ((double)system.top - 34.0 - 0.22 * v, 0.0, std::max (0.0, page.contentHeight - 34.0 - v));
        // Sent without notification, as scroll already holds the new value.
        scrollBar.setCurrentRangeStart (scroll, juce::dontSendNotification);
    }
}

void ScorePage::cyclePart()
{
    std::vector<int> parts;
    // A staff with several tracks and no single one of its own is represented by its first track.
    for (const auto& staff : layoutModel.staves)
        parts.push_back (! staff.tracks.empty() && staff.track < 0 ? staff.tracks.front() : staff.track);
    if (composePart == -1 && ! parts.empty())
    {
        composePart = parts.front();
        return;
    }
    const auto it = std::find (parts.begin(), parts.end(), composePart);
    // Steps from -1 through each part and back to -1. A part that no longer has a staff also
    // returns to -1.
    composePart = (it == parts.end() || it + 1 == parts.end()) ? -1 : *(it + 1);
}

void ScorePage::onChip (int value)
{
    switch (value)
    {
        case 100:
            grid = 0.0;
            break;
        case 101:
            grid = 0.5;
            break;
        case 102:
            grid = 0.25;
            break;
        case 103:
            grid = 0.125;
            break;
        case 300:
            dottedInsert = ! dottedInsert;
            break;
        case 301:
            tripletInsert = ! tripletInsert;
            break;
        case 400:
            mergeDrums = ! mergeDrums;
            break;
        case 401:
            cyclePart();
            break;
        case 402:
            // The scale cases return at once and leave any further work to setScale().
            setScale (sp * 0.89f);
            return;
        case 403:
            setScale (sp * 1.12f);
            return;
        case 404:
            lightPaper = ! lightPaper;
            savePrefs();
            break;
        case 500:
            helpCard = ! helpCard;
            // The help card lies over the page, so a repaint is enough and no new layout is
            // needed.
            repaint();
            return;
        default:
            // The note type is carried in the value itself: 208 selects 8, an eighth. Values
            // outside the known ranges are ignored.
            if (value >= 200 && value <= 299)
                insertType = value - 200;
            else
                return;
    }
    dirty = true;
    repaint();
}

void ScorePage::enterStepMode()
{
    // Keeps the current target if it is still a pitched track; otherwise the first pitched staff
    // is taken. Without one, step mode is not entered.
    const bool validTarget = trackExists (stepTrack) && ! isDrumTrack (stepTrack);
    if (! validTarget)
    {
        stepTrack = -1;
        for (const auto& staff : layoutModel.staves)
            if (! staff.drums && staff.track >= 0)
            {
                stepTrack = staff.track;
                break;
            }
        if (stepTrack < 0)
            return;
    }
    const double step = stepLength();
    const double head = host.transportBeat();
    // Starts at the step nearest the transport: 3.3 with a step of 0.5 gives 3.5. An unknown
    // position, reported as -1, starts at beat 0.
    stepBeat = head >= 0.0 ? std::round (head / step) * step : 0.0;
    stepMode = true;
    revealBeat (stepBeat);
}
} // namespace vexadaw
