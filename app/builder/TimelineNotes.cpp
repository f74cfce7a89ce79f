#include "TimelineNotes.h"

#include "song/SongTime.h"

namespace vexadaw
{

double timelineClipEnd (engine::Edit& edit, const Song& song)
{
    return edit.getTempoSequence().beatsToTime (editBeatAt (song, song.totalBeats()) + 4.0);
}

void writeTimelineNotes (engine::MidiList& sequence, const Song& song, const SongTrack& songTrack,
                         const KitNoteMap& kitMap)
{
    std::map<int, juce::uint32> roundRobin;
    // The song's metre map, made once for all notes (editBeatAt makes it per call).
    const auto metre = song.metre();
    // Added to the list in one step: a change of the list copies it.
    std::vector<engine::MidiNote> notes;
    notes.reserve (songTrack.notes.size());

    for (size_t n = 0; n < songTrack.notes.size(); ++n)
    {
        const auto& note = songTrack.notes[n];

        if (! passesChance (note.chance, note.pitch, note.start, (int)n))
            continue;

        int pitch = note.pitch;

        if (auto found = kitMap.find (note.pitch); found != kitMap.end() && ! found->second.empty())
            pitch = kitNoteFor (kitMap, note.pitch, note.vel, roundRobin[note.pitch]++);

        const double s = swingBeat (song, note.start);
        const double from = metre.quarterNotesToEngineBeats (s);
        notes.push_back (
            { pitch, from, metre.quarterNotesToEngineBeats (s + note.len) - from, noteVelocity (note.vel), 0 });
    }

    sequence.addNotes (std::move (notes));
}

} // namespace vexadaw
