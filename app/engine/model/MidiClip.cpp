/*
 * Keeps a clip's notes as one binary property on its SEQUENCE node, and its name, position and
 * loop range as properties of the clip node. getNotes decodes the block into a vector sorted by
 * start and reuses it until dirty is set. Adding, removing and moving notes leave that vector
 * alone: they build a new list and hand it to store, which writes the whole block as one property
 * change, so undo restores the notes by restoring the property.
 */
#include "MidiClip.h"
#include "AudioTrack.h"
#include "Edit.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace vexadaw::engine
{

namespace ids
{
static const juce::Identifier sequence ("SEQUENCE"), notes ("notes");
static const juce::Identifier name ("name"), start ("start"), clipLength ("length");
static const juce::Identifier loopStart ("loopStartBeats"), loopLength ("loopLengthBeats");
} // namespace ids

const juce::Identifier MidiClip::clipType ("MIDICLIP");

//==============================================================================
namespace
{
/** One note in the stored block: its fields at fixed offsets (pitch,
    velocity, start, length, colour), the rest zero, so the same notes always
    give the same bytes. */
constexpr size_t recordSize = 32;

// Bytes 28 to 31 are not written here, so the block must arrive zeroed, as store allocates it;
// otherwise equal notes could differ in their bytes.
void writeRecord (char* at, const MidiNote& n)
{
    const juce::int32 pitch = n.pitch, velocity = n.velocity, colour = n.colour;
    std::memcpy (at, &pitch, 4);
    std::memcpy (at + 4, &velocity, 4);
    std::memcpy (at + 8, &n.startBeat, 8);
    std::memcpy (at + 16, &n.lengthBeats, 8);
    std::memcpy (at + 24, &colour, 4);
}

MidiNote readRecord (const char* at)
{
    juce::int32 pitch = 0, velocity = 0, colour = 0;
    MidiNote n;
    std::memcpy (&pitch, at, 4);
    std::memcpy (&velocity, at + 4, 4);
    std::memcpy (&n.startBeat, at + 8, 8);
    std::memcpy (&n.lengthBeats, at + 16, 8);
    std::memcpy (&colour, at + 24, 4);
    n.pitch = pitch;
    n.velocity = velocity;
    n.colour = colour;
    return n;
}

// Velocity is not tested because the callers clamp it to 1..127. A negative start and a zero
// length are valid.
bool isValidNote (const MidiNote& n)
{
    return n.pitch >= 0 && n.pitch <= 127 && std::isfinite (n.startBeat) && std::isfinite (n.lengthBeats) &&
           n.lengthBeats >= 0.0;
}

// Compares the start alone, so the stable algorithms that use it keep the order of notes that
// start together.
bool earlier (const MidiNote& a, const MidiNote& b)
{
    return a.startBeat < b.startBeat;
}
} // namespace

MidiList::MidiList (const juce::ValueTree& v)
    : state (v)
{
    state.addListener (this);
}

MidiList::~MidiList()
{
    state.removeListener (this);
}

const std::vector<MidiNote>& MidiList::getNotes() const
{
    if (! dirty)
        return notes;

    notes.clear();

    if (auto* block = state.getProperty (ids::notes).getBinaryData())
    {
        const auto* data = static_cast<const char*> (block->getData());
        // Whole records only: 70 bytes give 2 notes, and the last 6 bytes are ignored.
        const size_t count = block->getSize() / recordSize;
        notes.reserve (count);

        // A block from elsewhere (a loaded tree) is checked like a new note.
        for (size_t i = 0; i < count; ++i)
            if (auto n = readRecord (data + i * recordSize); isValidNote (n))
            {
                n.velocity = juce::jlimit (1, 127, n.velocity);
                notes.push_back (n);
            }

        if (! std::is_sorted (notes.begin(), notes.end(), earlier))
            std::stable_sort (notes.begin(), notes.end(), earlier);
    }

    notes.shrink_to_fit();
    dirty = false;
    return notes;
}

void MidiList::store (const std::vector<MidiNote>& sorted, juce::UndoManager* undoManager)
{
    // No notes means no property, the same state clear() leaves; getNotes reads it as an empty
    // list.
    if (sorted.empty())
    {
        state.removeProperty (ids::notes, undoManager);
        return;
    }

    juce::MemoryBlock block (sorted.size() * recordSize, true);
    auto* data = static_cast<char*> (block.getData());

    for (size_t i = 0; i < sorted.size(); ++i)
        writeRecord (data + i * recordSize, sorted[i]);

    state.setProperty (ids::notes, juce::var (std::move (block)), undoManager);
}

bool MidiList::addNote (int pitch, double startBeat, double lengthBeats, int velocity, int colour,
                        juce::UndoManager* undoManager)
{
    return addNotes ({ MidiNote{ pitch, startBeat, lengthBeats, velocity, colour } }, undoManager) == 1;
}

// Invalid notes are dropped and the rest still go in; the result is the number added. When none is
// left, nothing is written, so no undo step arises.
int MidiList::addNotes (std::vector<MidiNote> added, juce::UndoManager* undoManager)
{
    added.erase (std::remove_if (added.begin(), added.end(), [] (const MidiNote& n) { return ! isValidNote (n); }),
                 added.end());

    if (added.empty())
        return 0;

    for (auto& n : added)
        n.velocity = juce::jlimit (1, 127, n.velocity);

    // The merge below needs both inputs sorted by the same rule; getNotes already returns its list
    // that way.
    std::stable_sort (added.begin(), added.end(), earlier);
    const auto& existing = getNotes();
    std::vector<MidiNote> merged;
    merged.reserve (existing.size() + added.size());
    // On equal starts the notes already there come first.
    std::merge (existing.begin(), existing.end(), added.begin(), added.end(), std::back_inserter (merged), earlier);
    store (merged, undoManager);
    return (int)added.size();
}

bool MidiList::removeNote (int index, juce::UndoManager* undoManager)
{
    // A copy, since getNotes returns the cache. index is a position in that sorted list, so one
    // kept from before an edit may name another note.
    auto list = getNotes();

    if (index < 0 || index >= (int)list.size())
        return false;

    list.erase (list.begin() + index);
    store (list, undoManager);
    return true;
}

bool MidiList::moveNote (int index, double newStartBeat, int newPitch, juce::UndoManager* undoManager)
{
    auto list = getNotes();

    if (index < 0 || index >= (int)list.size() || newPitch < 0 || newPitch > 127 || ! std::isfinite (newStartBeat))
        return false;

    auto moved = list[(size_t)index];
    moved.startBeat = newStartBeat;
    moved.pitch = newPitch;
    // The note leaves the list before the search, so upper_bound works on a sorted list. With
    // starts 0, 1, 2, moving the first note to 1 puts it second, after the note already at 1; its
    // index can thus change.
    list.erase (list.begin() + index);
    list.insert (std::upper_bound (list.begin(), list.end(), moved, earlier), moved);
    store (list, undoManager);
    return true;
}

void MidiList::clear (juce::UndoManager* undoManager)
{
    state.removeProperty (ids::notes, undoManager);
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

    // Stores a length, not an end: 2.0 to 5.5 seconds becomes start 2.0 and length 3.5. Both
    // values were checked first, so a refusal changes neither.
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
        // Added without undo, so merely opening a clip leaves no undo step. clipState is a copy
        // that shares the clip's node, so the child lands in the clip itself.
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
    // A length of 0 is accepted; a launcher slot then loops the whole clip.
    if (! std::isfinite (startBeat) || ! std::isfinite (lengthBeats) || startBeat < 0.0 || lengthBeats < 0.0)
        return false;

    state.setProperty (ids::loopStart, startBeat, nullptr);
    state.setProperty (ids::loopLength, lengthBeats, nullptr);
    return true;
}

static double readLoopValue (const juce::ValueTree& v, const juce::Identifier& id)
{
    const double d = v.getProperty (id, 0.0);
    // Covers loaded values that setLoopRangeBeats would refuse; a bad start and a bad length fall
    // back to 0 independently.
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
