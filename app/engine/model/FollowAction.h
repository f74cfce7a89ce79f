#pragma once

#include "MidiClip.h"

#include <vector>

namespace vexadaw::engine
{

/** What a launched clip does once it has played for its follow duration.
    Stored as the integer value (0..26).

    "Slots" are the filled slots of the clip's own track (slots holding a
    clip), in scene order. A "group" is a run of filled slots with no empty
    slot between them; the groups of a track are ordered by scene.

    - none: nothing; the clip plays on.
    - globalStop: every slot of the edit stops, and the transport is asked to
      stop (Launcher::consumeTransportStopRequest).
    - globalReturnToArrangement: every slot of the edit stops; the transport
      runs on and every track plays its timeline clips again.
    - globalPlayAgain: the clip starts again from its loop start.
    - trackPrevious / trackNext: the filled slot before / after this one,
      wrapping around at the ends.
    - trackFirst / trackLast: the first / last filled slot.
    - trackAny: a filled slot chosen at random, this one included.
    - trackOther: a filled slot other than this one chosen at random.
    - trackRoundRobin: the filled slot after the one the track's round robin
      chose last (wrapping), so round-robin actions from several clips walk
      the slots in turn; the first one starts after this slot.
    - currentGroup…: the same moves within this clip's group.
    - previousGroup… / nextGroup…: the first, last or a random slot of the
      group before / after this one (wrapping; a track with one group uses
      it).
    - otherGroup…: the first, last or a random slot of a group other than
      this one chosen at random.

    Every move starts its target at the very sample the follow duration
    ends, without quantisation. A move with no possible target (trackOther
    with a single filled slot, otherGroup… with a single group) does
    nothing. A target that is this slot itself restarts the clip. */
enum class FollowActionType
{
    none = 0,
    globalStop,
    globalReturnToArrangement,
    globalPlayAgain,
    trackPrevious,
    trackNext,
    trackFirst,
    trackLast,
    trackAny,
    trackOther,
    trackRoundRobin,
    currentGroupPrevious,
    currentGroupNext,
    currentGroupFirst,
    currentGroupLast,
    currentGroupAny,
    currentGroupOther,
    currentGroupRoundRobin,
    previousGroupFirst,
    previousGroupLast,
    previousGroupAny,
    nextGroupFirst,
    nextGroupLast,
    nextGroupAny,
    otherGroupFirst,
    otherGroupLast,
    otherGroupAny
};

constexpr int numFollowActionTypes = 27;

/** The type's name ("none", "globalStop", … "otherGroupAny"); the empty text
    for a value outside 0..26. */
juce::String getFollowActionTypeName (int type);

/** The type of a name; false (and `type` untouched) for an unknown name. */
bool getFollowActionTypeFromName (const juce::String& name, FollowActionType& type);

/** One weighted follow action. Weights are relative: after the follow
    duration one action is chosen with probability weight / (sum of weights).
    A weight is finite and at least 0. */
struct FollowAction
{
    FollowActionType type = FollowActionType::none;
    double weight = 1.0;
};

/** The follow actions of a clip (in a launcher slot), a view of the clip's
    "FOLLOWACTIONS" child, which is their only store (undoable through the
    undo manager handed in; copies and saves of the edit keep them).

    The follow duration is a number of loops of the clip (default 1): the
    choice is made each time the clip has played that many loops since it
    was launched (or since the last choice). Message thread only. */
class FollowActionList
{
public:
    explicit FollowActionList (Clip&);

    /** The valid actions in order (entries with an unknown type or a bad
        weight are left out). */
    std::vector<FollowAction> getActions() const;

    /** Appends an action. False (nothing added) for a weight that is
        negative or not finite. */
    bool addAction (FollowActionType, double weight, juce::UndoManager* undoManager = nullptr);

    /** Removes every action. */
    void clear (juce::UndoManager* undoManager = nullptr);

    /** Loops of the clip before the follow action; > 0. */
    double getDurationLoops() const;
    /** False (unchanged) unless loops is finite and above 0. */
    bool setDurationLoops (double loops, juce::UndoManager* undoManager = nullptr);

    /** The listing text: "type wWEIGHT" per action joined by " | ", the weight
        in the shortest general form with at most six significant digits
        ("trackNext w1 | globalStop w0.5"); "-" without actions. */
    juce::String getText() const;

private:
    juce::ValueTree clipState;
};

} // namespace vexadaw::engine
