#pragma once

#include "../util/EngineTime.h"
#include "../util/ThreadChecks.h"

#include <juce_data_structures/juce_data_structures.h>
#include <vector>

namespace vexadaw::engine
{

class AudioTrack;
class Edit;

/** One note of a MIDI clip. Positions are engine beats from the clip's start. */
struct MidiNote
{
    int pitch = 60;           ///< 0..127
    double startBeat = 0.0;   ///< engine beats from the clip start
    double lengthBeats = 1.0; ///< engine beats, >= 0
    int velocity = 100;       ///< 1..127
    int colour = 0;
};

/** A clip's note list. The clip's "SEQUENCE" node is the only store: its
    "notes" property holds every note as one block of 32-byte records sorted
    by start (binary data, so the tree still saves and loads as XML), and
    getNotes() reads it, so undo, redo and any other change of the tree show
    at once. A note costs its record, not a tree node of its own; each change
    replaces the block. Message thread only (the thread that owns the edit). */
class MidiList : private juce::ValueTree::Listener
{
public:
    explicit MidiList (const juce::ValueTree& sequenceState);
    ~MidiList() override;

    /** Adds a note. Velocity is limited to 1..127. Returns false (and adds
        nothing) for a pitch outside 0..127, a negative length or a position
        that is not finite. Each call copies the list: add many notes with
        addNotes. */
    bool addNote (int pitch, double startBeat, double lengthBeats, int velocity, int colour = 0,
                  juce::UndoManager* undoManager = nullptr);

    /** Adds the notes as one change, each as addNote would (velocity
        limited, the ones addNote refuses left out), after the notes already
        there that start at the same beat. Returns how many were added. */
    int addNotes (std::vector<MidiNote> notes, juce::UndoManager* undoManager = nullptr);

    void clear (juce::UndoManager* undoManager = nullptr);

    /** Removes the note at index (of getNotes()); false when out of range. */
    bool removeNote (int index, juce::UndoManager* undoManager = nullptr);

    /** Moves the note at index to another start and pitch (after the notes
        already at that start); false (unchanged) for an index out of range,
        a pitch outside 0..127 or a start that is not finite. */
    bool moveNote (int index, double newStartBeat, int newPitch, juce::UndoManager* undoManager = nullptr);

    int getNumNotes() const { return (int)getNotes().size(); }

    /** The valid notes sorted by start (notes with the same start in the
        order they were added). The reference stays valid until the next
        change of the tree. */
    const std::vector<MidiNote>& getNotes() const;

    juce::ValueTree state;

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { dirty = true; }
    void valueTreeRedirected (juce::ValueTree&) override { dirty = true; }
    void store (const std::vector<MidiNote>& sorted, juce::UndoManager*);

    // The block read back, on the first read after a change.
    mutable std::vector<MidiNote> notes;
    mutable bool dirty = true;
};

/** Base of the clips on a track: a name and a range of edit time.
    Reference-counted; a Ptr kept after removal from the track is inert. */
class Clip : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<Clip>;

    Clip (const juce::ValueTree&, AudioTrack* track);
    ~Clip() override;

    juce::String getName() const;
    void setName (const juce::String&);

    /** Edit time the clip covers, seconds (empty for a loaded state holding
        a position that setPosition would refuse). */
    TimeRange getEditTimeRange() const;
    /** False (unchanged) for a negative start, a negative length or values
        that are not finite. */
    bool setPosition (double startSeconds, double endSeconds, juce::UndoManager* undoManager = nullptr);

    /** The clip's stable identity in the edit (kept by saves, copies and undo). */
    juce::int64 getItemID() const;

    AudioTrack* getTrack() const noexcept { return track; }
    void removeFromParent();

    juce::ValueTree state;

private:
    friend class AudioTrack;
    AudioTrack* track;
};

/** A clip of MIDI notes. It plays its notes as note-on/off messages at sample
    offsets; a note is cut at the clip's end, and notes that start outside the
    clip are not played. Note positions are engine beats from the clip start. */
class MidiClip : public Clip
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<MidiClip>;

    MidiClip (const juce::ValueTree&, AudioTrack* track);

    MidiList& getSequence() noexcept { return sequence; }
    const MidiList& getSequence() const noexcept { return sequence; }

    /** The beats a launcher slot loops, from the clip start; a length of 0
        loops the whole clip. A clip on the timeline plays straight through.
        False (unchanged) for negative or non-finite values. */
    bool setLoopRangeBeats (double startBeat, double lengthBeats);
    double getLoopStartBeats() const;
    double getLoopLengthBeats() const;

    static const juce::Identifier clipType;

private:
    MidiList sequence;
};

} // namespace vexadaw::engine
