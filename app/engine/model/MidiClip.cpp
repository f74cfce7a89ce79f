#include "MidiClip.h"
#include "AudioTrack.h"
#include "Edit.h"

#include <algorithm>

namespace vexadaw::engine
{

namespace ids
{
static const juce::Identifier sequence ("SEQUENCE"), note ("NOTE");
static const juce::Identifier pitch ("p"), beat ("b"), length ("l"), velocity ("v"), colour ("c");
static const juce::Identifier name ("name"), start ("start"), clipLength ("length");
static const juce::Identifier loopStart ("loopStartBeats"), loopLength ("loopLengthBeats");
} // namespace ids

const juce::Identifier MidiClip::clipType ("MIDICLIP");

//==============================================================================
MidiList::MidiList (const juce::ValueTree& v)
    : state (v)
{
    state.addListener (this);
}

MidiList::~MidiList()
{
    state.removeListener (this);
}

void MidiList::rebuild() const
{
    notes.clear();
    noteStates.clear();
    std::vector<std::pair<MidiNote, juce::ValueTree>> found;

    for (auto child : state)
    {
        if (! child.hasType (ids::note))
            continue;

        MidiNote n;
        n.pitch = child.getProperty (ids::pitch, 60);
        n.startBeat = child.getProperty (ids::beat, 0.0);
        n.lengthBeats = child.getProperty (ids::length, 1.0);
        n.velocity = child.getProperty (ids::velocity, 100);
        n.colour = child.getProperty (ids::colour, 0);

        if (n.pitch >= 0 && n.pitch <= 127 && std::isfinite (n.startBeat) && std::isfinite (n.lengthBeats) &&
            n.lengthBeats >= 0.0)
        {
            n.velocity = juce::jlimit (1, 127, n.velocity);
            found.emplace_back (n, child);
        }
    }

    std::stable_sort (found.begin(), found.end(),
                      [] (const auto& a, const auto& b) { return a.first.startBeat < b.first.startBeat; });

    for (auto& [n, v] : found)
    {
        notes.push_back (n);
        noteStates.push_back (v);
    }

    dirty = false;
}

const std::vector<MidiNote>& MidiList::getNotes() const
{
    if (dirty)
        rebuild();

    return notes;
}

bool MidiList::addNote (int pitch, double startBeat, double lengthBeats, int velocity, int colour,
                        juce::UndoManager* undoManager)
{
    if (pitch < 0 || pitch > 127 || ! std::isfinite (startBeat) || ! std::isfinite (lengthBeats) || lengthBeats < 0.0)
        return false;

    velocity = juce::jlimit (1, 127, velocity);

    // Made with all its properties at once: one allocation instead of one
    // per property (a song's build adds tens of thousands of notes).
    juce::ValueTree v (ids::note, { { ids::pitch, pitch },
                                    { ids::beat, startBeat },
                                    { ids::length, lengthBeats },
                                    { ids::velocity, velocity },
                                    { ids::colour, colour } });
    state.addChild (v, -1, undoManager);
    return true;
}

bool MidiList::removeNote (int index, juce::UndoManager* undoManager)
{
    getNotes();

    if (index < 0 || index >= (int)noteStates.size())
        return false;

    state.removeChild (noteStates[(size_t)index], undoManager);
    return true;
}

bool MidiList::moveNote (int index, double newStartBeat, int newPitch, juce::UndoManager* undoManager)
{
    getNotes();

    if (index < 0 || index >= (int)noteStates.size() || newPitch < 0 || newPitch > 127 ||
        ! std::isfinite (newStartBeat))
        return false;

    auto v = noteStates[(size_t)index];
    v.setProperty (ids::beat, newStartBeat, undoManager);
    v.setProperty (ids::pitch, newPitch, undoManager);
    return true;
}

void MidiList::clear (juce::UndoManager* undoManager)
{
    state.removeAllChildren (undoManager);
}

//==============================================================================
Clip::Clip (const juce::ValueTree& v, AudioTrack* t)
    : state (v)
    , track (t)
{
}
Clip::~Clip() = default;

juce::String Clip::getName() const
{
    return state.getProperty (ids::name).toString();
}
void Clip::setName (const juce::String& n)
{
    state.setProperty (ids::name, n, nullptr);
}

TimeRange Clip::getEditTimeRange() const
{
    const double start = state.getProperty (ids::start, 0.0);
    const double length = state.getProperty (ids::clipLength, 0.0);

    // A loaded state may hold what setPosition refuses; such a clip covers nothing.
    if (! std::isfinite (start) || ! std::isfinite (length) || start < 0.0 || length < 0.0)
        return {};

    return { start, start + length };
}

bool Clip::setPosition (double startSeconds, double endSeconds, juce::UndoManager* undoManager)
{
    if (! std::isfinite (startSeconds) || ! std::isfinite (endSeconds) || startSeconds < 0.0 ||
        endSeconds < startSeconds)
        return false;

    state.setProperty (ids::start, startSeconds, undoManager);
    state.setProperty (ids::clipLength, endSeconds - startSeconds, undoManager);
    return true;
}

juce::int64 Clip::getItemID() const
{
    return (juce::int64)state.getProperty (itemIDProperty, 0);
}

void Clip::removeFromParent()
{
    if (track != nullptr)
        track->removeClip (this);
}

//==============================================================================
static juce::ValueTree sequenceNodeOf (juce::ValueTree clipState)
{
    auto seq = clipState.getChildWithName (ids::sequence);

    if (! seq.isValid())
    {
        seq = juce::ValueTree (ids::sequence);
        clipState.addChild (seq, -1, nullptr);
    }

    return seq;
}

MidiClip::MidiClip (const juce::ValueTree& v, AudioTrack* t)
    : Clip (v, t)
    , sequence (sequenceNodeOf (v))
{
}

bool MidiClip::setLoopRangeBeats (double startBeat, double lengthBeats)
{
    if (! std::isfinite (startBeat) || ! std::isfinite (lengthBeats) || startBeat < 0.0 || lengthBeats < 0.0)
        return false;

    state.setProperty (ids::loopStart, startBeat, nullptr);
    state.setProperty (ids::loopLength, lengthBeats, nullptr);
    return true;
}

static double readLoopValue (const juce::ValueTree& v, const juce::Identifier& id)
{
    const double d = v.getProperty (id, 0.0);
    return std::isfinite (d) && d >= 0.0 ? d : 0.0;
}

double MidiClip::getLoopStartBeats() const
{
    return readLoopValue (state, ids::loopStart);
}

double MidiClip::getLoopLengthBeats() const
{
    return readLoopValue (state, ids::loopLength);
}

} // namespace vexadaw::engine
