#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <set>
#include <vector>

namespace vexadaw
{

/** What the user is looking at and pointing at, as the window knows it; the
    input of agentContextFields(). Track indices refer to `trackNames`; every
    beat is a song beat (quarter notes). */
struct AgentContextState
{
    juce::StringArray trackNames;

    // The docked piano roll.
    bool rollVisible = false;
    int rollTrack = -1;
    std::set<int> rollSelectedNotes;

    // The lanes.
    std::map<int, std::set<int>> laneNoteSelection;
    bool explicitTrackSelection = false;
    std::set<int> selectedTracks;

    // The ruler region; both -1 when there is none.
    double regionStart = -1.0, regionEnd = -1.0;

    /** Pinned items, each kind + "|" + label. */
    juce::StringArray contextPins;

    // The sound browser rail's selected item (empty id: none).
    juce::String librarySection, libraryId;

    bool masterInContext = false;

    /** The effect rack's pointer object (empty when the rack is hidden or no
        module is selected). */
    juce::String fxPointer;

    // The selected launcher slot: track index and scene, -1 when none; the
    // slot's name ("" when the scene is beyond the track's slots).
    int slotTrack = -1, slotScene = -1;
    juce::String slotName;

    // Transport and view.
    bool hasEdit = false;
    double playheadBeats = 0.0;
    bool isPlaying = false;
    bool loopOn = false;
    double viewStartBeat = 0.0, visibleBeats = 0.0;
};

/** The "context" member of a prompt request, ending in ", ":
    "context": {"transport": {...}, "selections": [...]}, */
juce::String agentContextFields (const AgentContextState& state);

} // namespace vexadaw
