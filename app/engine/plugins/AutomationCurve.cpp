/*
 * Stores one parameter's automation points in the plug-in's state tree and turns them into values
 * over time. Edits go through getState, which finds or creates the curve's node, and then change
 * the tree under the plug-in's undo manager. Reading goes the other way: compile copies the nodes
 * into a time-sorted AutomationCurveData, which finds the segment for a time and bends it with
 * shapeSegment. The tree is the sole record, as AutomationCurve keeps no copy of the points, so
 * getPoint and getValueAt compile afresh on every call.
 */
#include "AutomationCurve.h"
#include "AutomatableParameter.h"
#include "Plugin.h"

#include <algorithm>
#include <cmath>

namespace vexadaw::engine
{

// These names are looked up in the state tree, so renaming one makes curves stored under the old
// name unreadable.
const juce::Identifier AutomationCurve::curveType ("AUTOMATIONCURVE");
const juce::Identifier AutomationCurve::pointType ("POINT");
const juce::Identifier AutomationCurve::paramIDProperty ("paramID");
const juce::Identifier AutomationCurve::activeProperty ("active");
const juce::Identifier AutomationCurve::timeProperty ("t");
const juce::Identifier AutomationCurve::valueProperty ("v");
const juce::Identifier AutomationCurve::curveProperty ("c");

float shapeSegment (float x, float curvature) noexcept
{
    // Without this limit a position outside the segment would overshoot the end values.
    x = juce::jlimit (0.0f, 1.0f, x);

    if (! std::isfinite (curvature))
        return x;

    const float c = juce::jlimit (-1.0f, 1.0f, curvature);

    // Below this the exponential form loses precision; the straight line is
    // within 1e-4 of it there.
    if (std::abs (c) < 1.0e-4f)
        return x;

    // For example, c = 0.5 gives k = 2, and x = 0.25 then covers expm1 (0.5) / expm1 (2) = 0.649 /
    // 6.389, about 10 % of the way. A negative c makes both terms negative, so the result stays in
    // 0..1. The early return above keeps the divisor away from zero.
    const double k = 4.0 * c;
    return (float)(std::expm1 (k * x) / std::expm1 (k));
}

AutomationCurveData::AutomationCurveData (std::vector<AutomationPoint> points)
{
    // The binary search in getValueAt and the meaning of back() both depend on this order.
    std::stable_sort (points.begin(), points.end(),
                      [] (const AutomationPoint& a, const AutomationPoint& b) { return a.time < b.time; });
    storage = std::make_shared<std::vector<AutomationPoint>> (std::move (points));
    // The raw pointer stays valid because the view shares ownership of the vector, and append adds
    // to a shared vector only while it has spare capacity, so the elements never move.
    first = storage->data();
    count = storage->size();
}

AutomationCurveData AutomationCurveData::append (const AutomationPoint& p) const
{
    // The order is checked in debug builds alone. An earlier point would leave the view unsorted,
    // since nothing sorts again here.
    jassert (count == 0 || back().time <= p.time);
    AutomationCurveData result;

    // Write in place only past every existing view's end and without moving the storage.
    if (storage != nullptr && storage->size() == count && count < storage->capacity())
    {
        // This raises the vector's size above this view's count. A second append to the same older
        // view therefore fails the size test and copies, so two continuations of one view can't
        // overwrite each other.
        storage->push_back (p);
        result.storage = storage;
    }
    else
    {
        result.storage = std::make_shared<std::vector<AutomationPoint>>();
        // The spare room is what makes later appends cheap: copying a view of 20 points reserves
        // 40, so the next 19 appends after this one are written in place.
        result.storage->reserve (juce::jmax ((size_t)16, count * 2));
        result.storage->assign (first, first + count);
        result.storage->push_back (p);
    }

    result.first = result.storage->data();
    result.count = count + 1;
    return result;
}

float AutomationCurveData::getValueAt (double time) const noexcept
{
    if (count == 0)
        return 0.0f;

    const auto* end = first + count;

    // The first point later than time ends the segment that holds it.
    auto next = std::upper_bound (first, end, time, [] (double t, const AutomationPoint& p) { return t < p.time; });

    // Past this test, next - 1 is a real point.
    if (next == first)
        return first->value;

    if (next == end)
        return back().value;

    // With two points at 2 s, a query at exactly 2 s skips both, so a is the later of them and the
    // step has already happened.
    const auto& a = *(next - 1);
    const auto& b = *next;
    const double duration = b.time - a.time;

    // Keeps a zero or NaN duration out of the division below.
    if (! (duration > 0.0))
        return a.value;

    // From value 0 at 1 s to value 10 at 3 s, a query at 1.5 s gives x = 0.25, which is 2.5 on a
    // straight segment.
    const float x = (float)((time - a.time) / duration);
    return a.value + (b.value - a.value) * shapeSegment (x, a.curve);
}

AutomationCurve::AutomationCurve (AutomatableParameter& p)
    : parameter (p)
{
}

juce::ValueTree AutomationCurve::getState (bool create) const
{
    auto* plugin = parameter.getPlugin();

    if (plugin == nullptr)
        return {};

    // A linear search in which the first node with this parameter's ID wins. A ValueTree is a
    // reference to shared data, so changes to the returned child change the plug-in's state.
    for (auto child : plugin->state)
        if (child.hasType (curveType) && child[paramIDProperty].toString() == parameter.getParameterID())
            return child;

    if (! create)
        return {};

    juce::ValueTree curve (curveType);
    // The node isn't attached yet, so the ID needs no undo step; attaching it below is the one
    // undoable action.
    curve.setProperty (paramIDProperty, parameter.getParameterID(), nullptr);
    plugin->state.addChild (curve, -1, plugin->getUndoManager());
    return curve;
}

int AutomationCurve::getNumPoints() const
{
    // An invalid tree has no children, so a missing node counts as 0.
    return getState (false).getNumChildren();
}

AutomationPoint AutomationCurve::getPoint (int index) const
{
    // The index refers to time order, which the tree may not have, hence the sorted copy. Each
    // call copies and sorts the whole curve, so a loop over many points should compile once
    // instead.
    auto data = compile (getState (false));

    if (juce::isPositiveAndBelow (index, (int)data.size()))
        return data[(size_t)index];

    return {};
}

int AutomationCurve::addPoint (double time, float value, float curve)
{
    // Tested before getState (true), so a refused point doesn't leave an empty curve node behind.
    if (! std::isfinite (time) || ! std::isfinite (value) || ! std::isfinite (curve))
        return -1;

    auto state = getState (true);

    if (! state.isValid())
        return -1;

    // Insert in time order so the tree reads like the curve. Points usually
    // arrive in order (a lane being written), so try the end first.
    int childIndex = state.getNumChildren(), pointIndex = 0;
    // With no children this asks for index -1, which gives an invalid tree that fails the type
    // test below; the loop then finds nothing and the point becomes index 0.
    const auto last = state.getChild (childIndex - 1);

    if (last.hasType (pointType) && (double)last[timeProperty] <= time)
    {
        pointIndex = childIndex;
    }
    else
    {
        for (int i = 0; i < state.getNumChildren(); ++i)
        {
            auto child = state.getChild (i);

            if (! child.hasType (pointType))
                continue;

            // The strict comparison puts a new point after those at the same time. With points at
            // 0, 2 and 4, adding one at 2 stops at the 4 and inserts at index 2.
            if ((double)child[timeProperty] > time)
            {
                childIndex = i;
                break;
            }

            ++pointIndex;
        }
    }

    juce::ValueTree point (pointType);
    point.setProperty (timeProperty, time, nullptr);
    point.setProperty (valueProperty, value, nullptr);
    point.setProperty (curveProperty, juce::jlimit (-1.0f, 1.0f, curve), nullptr);
    // The properties were set before attaching, so undo removes the complete point in one action.
    state.addChild (point, childIndex, parameter.getPlugin()->getUndoManager());
    return pointIndex;
}

bool AutomationCurve::removePoint (int index)
{
    auto state = getState (false);

    if (! state.isValid() || index < 0)
        return false;

    // Points are stored in time order by addPoint, but a loaded tree may not
    // be: find the node that holds the index-th point in time order.
    std::vector<std::pair<double, int>> order;

    for (int i = 0; i < state.getNumChildren(); ++i)
        if (state.getChild (i).hasType (pointType))
            order.emplace_back ((double)state.getChild (i)[timeProperty], i);

    // Compares times alone, so points at one time stay in tree order, as they do in the
    // AutomationCurveData constructor.
    std::stable_sort (order.begin(), order.end(), [] (auto& a, auto& b) { return a.first < b.first; });

    if (index >= (int)order.size())
        return false;

    state.removeChild (order[(size_t)index].second, parameter.getPlugin()->getUndoManager());
    return true;
}

void AutomationCurve::clear()
{
    auto state = getState (false);

    if (! state.isValid())
        return;

    auto* um = parameter.getPlugin()->getUndoManager();

    // Runs backwards because a removal shifts the children after it, which have been visited by
    // then.
    for (int i = state.getNumChildren(); --i >= 0;)
        if (state.getChild (i).hasType (pointType))
            state.removeChild (i, um);
}

float AutomationCurve::getValueAt (double time) const
{
    return compile (getState (false)).getValueAt (time);
}

bool AutomationCurve::isActive() const
{
    auto state = getState (false);
    // Both a missing node and a missing property count as active, so a curve is on until it is
    // switched off.
    return ! state.isValid() || (bool)state.getProperty (activeProperty, true);
}

void AutomationCurve::setActive (bool shouldBeActive)
{
    // Creates the node if needed, so that the flag is kept even before the curve has points.
    auto state = getState (true);

    if (state.isValid())
        state.setProperty (activeProperty, shouldBeActive, parameter.getPlugin()->getUndoManager());
}

AutomationCurveData AutomationCurve::compile (const juce::ValueTree& curveState)
{
    std::vector<AutomationPoint> points;
    points.reserve ((size_t)curveState.getNumChildren());

    for (auto child : curveState)
    {
        if (! child.hasType (pointType))
            continue;

        AutomationPoint p;
        p.time = child[timeProperty];
        p.value = (float)(double)child[valueProperty];
        // A missing property reads as 0, a straight segment. The curvature isn't tested below
        // because shapeSegment treats a value that isn't finite as straight.
        p.curve = (float)(double)child[curveProperty];

        // A damaged point would poison every evaluation; leave it out.
        if (std::isfinite (p.time) && std::isfinite (p.value))
            points.push_back (p);
    }

    return AutomationCurveData (std::move (points));
}

} // namespace vexadaw::engine
