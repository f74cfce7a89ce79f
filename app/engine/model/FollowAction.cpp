/*
 * Reads and writes a clip's follow actions directly in its state tree, and converts action types
 * to and from their names. The list object caches nothing: each call looks up the FOLLOWACTIONS
 * child again, so an undo or restore shows up on the next read. Writers validate first and create
 * that child on demand, while readers filter or replace bad values, since a loaded tree may hold
 * anything. The listing text is built from the filtered actions, so it never shows a rejected
 * entry.
 */
#include "FollowAction.h"

#include <cstdio>

namespace vexadaw::engine
{

namespace ids
{
static const juce::Identifier followActions ("FOLLOWACTIONS"), followAction ("FOLLOWACTION");
static const juce::Identifier type ("type"), weight ("weight"), loops ("loops");
} // namespace ids

namespace
{
// Indexed by the enum's integer value, so the order must match FollowActionType exactly; a swapped
// pair would misname both types in either direction.
const char* const typeNames[numFollowActionTypes] = { "none",
                                                      "globalStop",
                                                      "globalReturnToArrangement",
                                                      "globalPlayAgain",
                                                      "trackPrevious",
                                                      "trackNext",
                                                      "trackFirst",
                                                      "trackLast",
                                                      "trackAny",
                                                      "trackOther",
                                                      "trackRoundRobin",
                                                      "currentGroupPrevious",
                                                      "currentGroupNext",
                                                      "currentGroupFirst",
                                                      "currentGroupLast",
                                                      "currentGroupAny",
                                                      "currentGroupOther",
                                                      "currentGroupRoundRobin",
                                                      "previousGroupFirst",
                                                      "previousGroupLast",
                                                      "previousGroupAny",
                                                      "nextGroupFirst",
                                                      "nextGroupLast",
                                                      "nextGroupAny",
                                                      "otherGroupFirst",
                                                      "otherGroupLast",
                                                      "otherGroupAny" };

// Gives 1.0 as "1", 0.5 as "0.5" and 1.0 / 3.0 as "0.333333".
juce::String formatWeight (double w)
{
    // The C library's %g is the shortest general form with six significant
    // digits; the buffer holds any double in it.
    char text[32];
    std::snprintf (text, sizeof (text), "%g", w);
    return text;
}
} // namespace

juce::String getFollowActionTypeName (int type)
{
    return type >= 0 && type < numFollowActionTypes ? juce::String (typeNames[type]) : juce::String();
}

// The comparison is case-sensitive, and `type` is written only on a match.
bool getFollowActionTypeFromName (const juce::String& name, FollowActionType& type)
{
    for (int i = 0; i < numFollowActionTypes; ++i)
        if (name == typeNames[i])
        {
            type = (FollowActionType)i;
            return true;
        }

    return false;
}

// A juce::ValueTree is a reference to shared data, so this copy points at the clip's own node and
// edits through it change the clip.
FollowActionList::FollowActionList (Clip& clip)
    : clipState (clip.state)
{
}

std::vector<FollowAction> FollowActionList::getActions() const
{
    std::vector<FollowAction> result;

    for (auto child : clipState.getChildWithName (ids::followActions))
    {
        if (! child.hasType (ids::followAction))
            continue;

        // A missing type reads as -1 and fails the range check below, whereas a missing weight
        // counts as 1.
        const int type = child.getProperty (ids::type, -1);
        const double weight = child.getProperty (ids::weight, 1.0);

        if (type >= 0 && type < numFollowActionTypes && std::isfinite (weight) && weight >= 0.0)
            result.push_back ({ (FollowActionType)type, weight });
    }

    return result;
}

bool FollowActionList::addAction (FollowActionType type, double weight, juce::UndoManager* um)
{
    if (! std::isfinite (weight) || weight < 0.0 || (int)type < 0 || (int)type >= numFollowActionTypes)
        return false;

    auto list = clipState.getChildWithName (ids::followActions);

    if (! list.isValid())
    {
        list = juce::ValueTree (ids::followActions);
        clipState.addChild (list, -1, um);
    }

    // The properties are set without the undo manager because the node is not in the tree yet.
    // Adding it is then the one recorded step, and undoing that removes the action whole.
    juce::ValueTree action (ids::followAction);
    action.setProperty (ids::type, (int)type, nullptr).setProperty (ids::weight, weight, nullptr);
    list.addChild (action, -1, um);
    return true;
}

void FollowActionList::clear (juce::UndoManager* um)
{
    auto list = clipState.getChildWithName (ids::followActions);

    // Only the children go. The list node stays, and with it the loops property, so clearing the
    // actions keeps the follow duration.
    if (list.isValid())
        list.removeAllChildren (um);
}

double FollowActionList::getDurationLoops() const
{
    // Without a list node this is an invalid tree, whose getProperty returns the default of 1.
    const double loops = clipState.getChildWithName (ids::followActions).getProperty (ids::loops, 1.0);
    return std::isfinite (loops) && loops > 0.0 ? loops : 1.0;
}

bool FollowActionList::setDurationLoops (double loops, juce::UndoManager* um)
{
    if (! std::isfinite (loops) || loops <= 0.0)
        return false;

    auto list = clipState.getChildWithName (ids::followActions);

    // A duration can be set before any action exists; the list node is then created just to hold
    // it.
    if (! list.isValid())
    {
        list = juce::ValueTree (ids::followActions);
        clipState.addChild (list, -1, um);
    }

    list.setProperty (ids::loops, loops, um);
    return true;
}

juce::String FollowActionList::getText() const
{
    juce::String text;

    for (auto& a : getActions())
    {
        if (text.isNotEmpty())
            text << " | ";

        text << getFollowActionTypeName ((int)a.type) << " w" << formatWeight (a.weight);
    }

    return text.isEmpty() ? juce::String ("-") : text;
}

} // namespace vexadaw::engine
