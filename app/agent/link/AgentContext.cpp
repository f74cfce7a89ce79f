/*
 * Turns a snapshot of the window's state into the "context" member of a prompt request, as JSON
 * text put together by concatenation. Small helpers render the pieces, and agentContextFields()
 * collects the selection objects in a fixed order and sets the transport in front of them. Names
 * and ids go through jsonString() so that a quote in them cannot break the text. Track indices
 * outside trackNames are left out.
 */
#include "AgentContext.h"

#include "AgentFiles.h"

namespace vexadaw
{

namespace
{
juce::String fixed (double value, int decimals)
{
    return juce::String (value, decimals);
}

// A std::set iterates in ascending order, so the result is sorted and free of duplicates: 7 and 2
// give "[2,7]".
juce::String indicesOf (const std::set<int>& indices)
{
    juce::StringArray parts;
    for (const int i : indices)
        parts.add (juce::String (i));
    return "[" + parts.joinIntoString (",") + "]";
}

juce::String namesOf (const juce::StringArray& names)
{
    juce::StringArray quoted;
    for (const auto& n : names)
        quoted.add (jsonString (n));
    return "[" + quoted.joinIntoString (", ") + "]";
}

juce::String notesSelection (const juce::String& track, const std::set<int>& indices)
{
    return "{\"type\": \"notes\", \"track\": " + jsonString (track) + ", \"indices\": " + indicesOf (indices) + "}";
}

juce::String tracksSelection (const juce::StringArray& names)
{
    return "{\"type\": \"tracks\", \"names\": " + namesOf (names) + "}";
}

juce::String librarySelection (const juce::String& section, const juce::String& id)
{
    return "{\"type\": \"library\", \"section\": " + jsonString (section) + ", \"id\": " + jsonString (id) + "}";
}
} // namespace

juce::String agentContextFields (const AgentContextState& s)
{
    const auto validTrack = [&s] (int i) { return i >= 0 && i < s.trackNames.size(); };
    // The -1 default fails the first test, an empty or reversed region the second. The loop fields
    // further down depend on this flag too.
    const bool regionValid = s.regionStart >= 0.0 && s.regionStart < s.regionEnd;
    juce::StringArray selections;

    // The three branches exclude each other: a visible roll wins over the lanes, and notes picked
    // in the lanes win over selected tracks. A visible roll without a valid track adds nothing
    // here, because the other branches need it hidden.
    if (s.rollVisible && validTrack (s.rollTrack))
    {
        if (! s.rollSelectedNotes.empty())
            selections.add (notesSelection (s.trackNames[s.rollTrack], s.rollSelectedNotes));
        else
            selections.add (tracksSelection ({ s.trackNames[s.rollTrack] }));
    }
    else if (! s.rollVisible && ! s.laneNoteSelection.empty())
    {
        for (const auto& [track, notes] : s.laneNoteSelection)
            if (validTrack (track))
                selections.add (notesSelection (s.trackNames[track], notes));
    }
    else if (! s.rollVisible && s.explicitTrackSelection && ! s.selectedTracks.empty())
    {
        juce::StringArray names;
        for (const int t : s.selectedTracks)
            if (validTrack (t))
                names.add (s.trackNames[t]);
        // All selected indices may have been invalid; an empty "tracks" object is not sent.
        if (! names.isEmpty())
            selections.add (tracksSelection (names));
    }

    if (regionValid)
        selections.add ("{\"type\": \"timeRange\", \"startBeat\": " + fixed (s.regionStart, 2) +
                        ", \"endBeat\": " + fixed (s.regionEnd, 2) + "}");

    juce::StringArray pinnedTracks;
    for (const auto& pin : s.contextPins)
    {
        // Splits at the first bar only, so a label may hold more of them: "lib|a|b" gives the kind
        // "lib" and the label "a|b".
        const auto kind = pin.upToFirstOccurrenceOf ("|", false, false);
        const auto label = pin.fromFirstOccurrenceOf ("|", false, false);
        if (kind == "groove")
            selections.add (librarySelection ("GROOVES", label));
        else if (kind == "lib")
            selections.add (librarySelection ("LIBRARY", label));
        else if (kind == "track")
            pinnedTracks.add (label);
    }
    // Pinned tracks share one object, added after the loop, so they follow the groove and library
    // pins whatever the order of the pins.
    if (! pinnedTracks.isEmpty())
        selections.add (tracksSelection (pinnedTracks));

    if (s.libraryId.isNotEmpty())
        selections.add (librarySelection (s.librarySection, s.libraryId));
    if (s.masterInContext)
        selections.add ("{\"type\": \"master\"}");
    // Inserted without escaping, so it must already be a complete JSON object.
    if (s.fxPointer.isNotEmpty())
        selections.add (s.fxPointer);
    if (validTrack (s.slotTrack) && s.slotScene >= 0)
        selections.add ("{\"type\": \"slot\", \"track\": " + jsonString (s.trackNames[s.slotTrack]) +
                        ", \"scene\": " + juce::String (s.slotScene) + ", \"name\": " + jsonString (s.slotName) + "}");

    juce::String transport;
    // Without an edit the playhead is sent as 0.000 and isPlaying as false, whatever the other
    // fields hold.
    transport << "{\"playheadBeats\": " << fixed (s.hasEdit ? s.playheadBeats : 0.0, 3)
              << ", \"isPlaying\": " << (s.hasEdit && s.isPlaying ? "true" : "false");
    // The loop has no bounds of its own: it is the ruler region, so loopOn with an invalid region
    // sends no loop fields.
    if (s.loopOn && regionValid)
        transport << ", \"loopStartBeat\": " << fixed (s.regionStart, 2)
                  << ", \"loopEndBeat\": " << fixed (s.regionEnd, 2);
    transport << ", \"viewStartBeat\": " << fixed (s.viewStartBeat, 2)
              << ", \"viewEndBeat\": " << fixed (s.viewStartBeat + s.visibleBeats, 2) << "}";

    return "\"context\": {\"transport\": " + transport + ", \"selections\": [" + selections.joinIntoString (", ") +
           "]}, ";
}

} // namespace vexadaw
