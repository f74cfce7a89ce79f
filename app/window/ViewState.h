#pragma once

#include <juce_core/juce_core.h>

#include <set>

namespace vexadaw
{

/** The per-song view state in view_state.json (the user's application-data
    folder + "vexadaw/"): one JSON object on one line with, per song name,
    "<song>|folds" (folded lane families joined with ",", absent when none)
    and "<song>|scale" (the lane scale, absent within 0.01 of 1.0).

    A file that does not parse or is not an object reads as empty; before it
    is written over it is kept aside as view_state.json.bad (when it cannot
    be moved aside, nothing is written). Writes go through a temporary file.
    Message thread. */
struct ViewState
{
    std::set<juce::String> folds; ///< plain character order
    float laneScale = 1.0f;       ///< 0.55..3.2 when loaded

    static juce::File defaultFile();

    /** The song's state, or the defaults (no folds, 1.0). */
    static ViewState load (const juce::File& file, const juce::String& songName);

    /** Stores the song's state, keeping every other key. */
    static void save (const juce::File& file, const juce::String& songName, const ViewState&);
};

} // namespace vexadaw
