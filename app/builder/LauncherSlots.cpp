/*
 * Turns a song's launcher data into engine scenes and looping clips. One function grows the edit
 * to the number of scenes the song needs and names them; another fills a track's slots with wave
 * or MIDI clips, and as it adds no slots itself, it reaches only as far as the track's slot list
 * already does. Both kinds of clip get their follow actions through one helper, which takes
 * weighted choices from the note rules and translates each type for the engine. A slot that cannot
 * be built is skipped and the rest go on.
 */
#include "LauncherSlots.h"
#include "NoteRules.h"

namespace vexadaw
{

namespace
{
engine::FollowActionType engineTypeOf (FollowActionType type)
{
    switch (type)
    {
        case FollowActionType::trackNext:
            return engine::FollowActionType::trackNext;
        case FollowActionType::trackAny:
            return engine::FollowActionType::trackAny;
        case FollowActionType::globalStop:
            return engine::FollowActionType::globalStop;
        case FollowActionType::globalPlayAgain:
        default:
            return engine::FollowActionType::globalPlayAgain;
    }
}
} // namespace

juce::String buildLauncherScenes (engine::Edit& edit, const Song& song)
{
    int n = song.scenes.size();

    // A slot list may be longer than the list of scene names: 3 names and a track with 5 slots
    // need 5 scenes. The size is capped before the cast so that it cannot turn negative.
    for (auto& track : song.tracks)
        n = std::max (n, (int)std::min (track.slots.size(), (size_t)std::numeric_limits<int>::max()));

    if (n <= 0)
        return {};

    auto& launcher = edit.getLauncher();
    launcher.setLaunchQuantisation (engine::LaunchQuantisation::bar);
    juce::String warning;

    if (! launcher.ensureNumberOfScenes (n))
    {
        const int limit = edit.getEngine().getEngineBehaviour().getEditLimits().maxClipsInTrack;
        warning = "launcher: " + juce::String (n) + " scenes cut to the edit's limit of " + juce::String (limit);
        launcher.ensureNumberOfScenes (limit);
    }

    // After a cut there can be fewer scenes than names, and with a long slot list more; scenes
    // beyond the names are not renamed.
    for (int j = 0; j < std::min (launcher.getNumScenes(), song.scenes.size()); ++j)
        launcher.getScene (j).setName (song.scenes[j]);

    return warning;
}

void setFollowAction (engine::Clip& clip, const juce::String& follow, double chance)
{
    const auto actions = followActionsFor (follow, chance);

    // Leaving before the list is opened keeps the clip's present actions; past this point they are
    // cleared and replaced.
    if (actions.empty())
        return;

    engine::FollowActionList list (clip);
    list.setDurationLoops (1.0);
    list.clear();

    for (auto& a : actions)
        list.addAction (engineTypeOf (a.type), a.weight);
}

void buildLauncherSlots (engine::AudioTrack& track, const Song& song, const SongTrack& songTrack,
                         const std::function<juce::File (const juce::String&)>& resolve)
{
    auto* edit = track.getEdit();
    auto& slots = track.getClipSlotList();
    const size_t count = std::min (songTrack.slots.size(), (size_t)slots.size());

    for (size_t k = 0; k < count; ++k)
    {
        const auto& slot = songTrack.slots[k];

        if (! slot.filled)
            continue;

        auto engineSlot = slots.getSlot ((int)k);
        const auto name = slot.name.isNotEmpty() ? slot.name : songTrack.name;
        // The slot length is taken as engine beats as it stands.
        const double end = edit->getTempoSequence().beatsToTime (slot.lengthBeats);

        if (slot.audioFile.isNotEmpty())
        {
            const auto file = resolve (slot.audioFile);

            if (! file.existsAsFile())
                continue;

            auto clip = engineSlot->insertWaveClip (name, file, 0.0, end, slot.offsetSec);

            if (clip == nullptr)
                continue;

            clip->setAutoTempo (false);
            clip->setAutoPitch (false);
            setFollowAction (*clip, slot.follow, slot.followChance);

            if (slot.sourceBpm > 0.0)
            {
                const auto info = engine::AudioFileInfo::read (file);
                clip->setTimeStretchMode (slot.stretch == "fast" ? engine::WaveAudioClip::soundtouchBetter
                                                                 : engine::WaveAudioClip::defaultMode);
                // The file's own length in beats at its source tempo: 4 seconds at 120 BPM give 4
                // * 120 / 60 = 8 beats. A slot without a source tempo skips this and keeps auto
                // tempo off.
                clip->setLoopInfoBeats (info.getLengthInSeconds() * slot.sourceBpm / 60.0);
                clip->setAutoTempo (true);
            }

            clip->setLoopRangeBeats (0.0, slot.lengthBeats);
            continue;
        }

        auto clip = engineSlot->insertMIDIClip (name, 0.0, end);

        if (clip == nullptr)
            continue;

        std::vector<engine::MidiNote> notes;

        for (size_t n = 0; n < slot.notes.size(); ++n)
        {
            const auto& note = slot.notes[n];

            // The index is the note's place in the slot's full list, so a dropped note does not
            // change the chance result of the notes after it.
            if (passesChance (note.chance, note.pitch, note.start, (int)n))
                notes.push_back ({ note.pitch, swingBeat (song, note.start), note.len, noteVelocity (note.vel), 0 });
        }

        // One change of the list, not one per note.
        clip->getSequence().addNotes (std::move (notes));

        clip->setLoopRangeBeats (0.0, slot.lengthBeats);
        setFollowAction (*clip, slot.follow, slot.followChance);
    }
}

} // namespace vexadaw
