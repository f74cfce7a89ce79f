/*
 * Sorts recorded clips into notes per loop pass and audio file spans, converts their times to
 * quarter notes, then removes the clips from the track. The tempo sequence turns seconds into
 * engine beats and the metre map turns those into quarters, in that order.
 */
#include "RecordedTakes.h"

#include <map>

namespace vexadaw
{

RecordedTakes takeRecordedClips (engine::Edit& edit, int trackIndex, const Song& meterSong,
                                 const juce::ReferenceCountedArray<engine::Clip>& recorded)
{
    RecordedTakes result;
    auto tracks = edit.getAudioTracks();
    if (! juce::isPositiveAndBelow (trackIndex, tracks.size()))
        return result;
    auto* track = tracks[trackIndex];

    const auto metre = meterSong.metre();
    auto& tempo = edit.getTempoSequence();
    auto quarterAtTime = [&] (double seconds) { return metre.engineBeatsToQuarterNotes (tempo.timeToBeats (seconds)); };

    std::map<int, std::vector<RecordedNote>> passes;
    juce::ReferenceCountedArray<engine::Clip> taken;

    for (auto* clip : recorded)
    {
        if (clip == nullptr || clip->getTrack() != track)
            continue;
        const auto range = clip->getEditTimeRange();

        if (auto* midi = dynamic_cast<engine::MidiClip*> (clip))
        {
            // A clip without the property counts as pass 0. The map entry is made even when the
            // clip has no notes, so an empty pass still yields a take.
            const int pass = (int)midi->state.getProperty (engine::TransportRecorder::recordedPassProperty, 0);
            const double clipStartBeat = tempo.timeToBeats (range.getStart());
            auto& notes = passes[pass];
            for (const auto& n : midi->getSequence().getNotes())
            {
                // Both ends go through the metre map and the length is their difference, since a
                // length converted by itself would miss a metre change inside the note.
                const double startQ = metre.engineBeatsToQuarterNotes (clipStartBeat + n.startBeat);
                const double endQ = metre.engineBeatsToQuarterNotes (clipStartBeat + n.startBeat + n.lengthBeats);
                notes.push_back ({ startQ, std::max (0.0, endQ - startQ), n.pitch, n.velocity });
            }
        }
        else if (auto* wave = dynamic_cast<engine::WaveAudioClip*> (clip))
        {
            result.audio.push_back (
                { wave->getSourceFile(), quarterAtTime (range.getStart()), quarterAtTime (range.getEnd()) });
        }
        else
            continue;
        // Reached by MIDI and wave clips alone; a clip of another type stays in the edit.
        taken.add (clip);
    }

    if (! passes.empty())
    {
        RecordedMidiClip clip;
        clip.startBeat = 0.0;
        // The map iterates by ascending pass number, which gives the takes their order.
        for (auto& [pass, notes] : passes)
            clip.takes.push_back (std::move (notes));
        result.midi.push_back (std::move (clip));
    }

    // Removal waits until everything is read; `taken` holds a reference to each clip meanwhile.
    for (auto* clip : taken)
        track->removeClip (clip);
    return result;
}

} // namespace vexadaw
