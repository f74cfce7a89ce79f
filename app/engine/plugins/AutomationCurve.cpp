#include "AutomationCurve.h"
#include "AutomatableParameter.h"
#include "Plugin.h"

#include <algorithm>
#include <cmath>

namespace vexadaw::engine
{

const juce::Identifier AutomationCurve::curveType ("AUTOMATIONCURVE");
const juce::Identifier AutomationCurve::pointType ("POINT");
const juce::Identifier AutomationCurve::paramIDProperty ("paramID");
const juce::Identifier AutomationCurve::activeProperty ("active");
const juce::Identifier AutomationCurve::timeProperty ("t");
const juce::Identifier AutomationCurve::valueProperty ("v");
const juce::Identifier AutomationCurve::curveProperty ("c");

float shapeSegment (float x, float curvature) noexcept
{
    x = juce::jlimit (0.0f, 1.0f, x);

    if (! std::isfinite (curvature))
        return x;

    const float c = juce::jlimit (-1.0f, 1.0f, curvature);

    // Below this the exponential form loses precision; the straight line is
    // within 1e-4 of it there.
    if (std::abs (c) < 1.0e-4f)
        return x;

    const double k = 4.0 * c;
    return (float)(std::expm1 (k * x) / std::expm1 (k));
}

float AutomationCurveData::getValueAt (double time) const noexcept
{
    if (points.empty())
        return 0.0f;

    // The first point later than time ends the segment that holds it.
    auto next = std::upper_bound (points.begin(), points.end(), time,
                                  [] (double t, const AutomationPoint& p) { return t < p.time; });

    if (next == points.begin())
        return points.front().value;

    if (next == points.end())
        return points.back().value;

    const auto& a = *(next - 1);
    const auto& b = *next;
    const double duration = b.time - a.time;

    if (! (duration > 0.0))
        return a.value;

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

    for (auto child : plugin->state)
        if (child.hasType (curveType) && child[paramIDProperty].toString() == parameter.getParameterID())
            return child;

    if (! create)
        return {};

    juce::ValueTree curve (curveType);
    curve.setProperty (paramIDProperty, parameter.getParameterID(), nullptr);
    plugin->state.addChild (curve, -1, plugin->getUndoManager());
    return curve;
}

int AutomationCurve::getNumPoints() const
{
    int n = 0;

    for (auto child : getState (false))
        if (child.hasType (pointType))
            ++n;

    return n;
}

AutomationPoint AutomationCurve::getPoint (int index) const
{
    auto data = compile (getState (false));

    if (juce::isPositiveAndBelow (index, (int)data.points.size()))
        return data.points[(size_t)index];

    return {};
}

int AutomationCurve::addPoint (double time, float value, float curve)
{
    if (! std::isfinite (time) || ! std::isfinite (value) || ! std::isfinite (curve))
        return -1;

    auto state = getState (true);

    if (! state.isValid())
        return -1;

    // Insert in time order so the tree reads like the curve.
    int childIndex = state.getNumChildren(), pointIndex = 0;

    for (int i = 0; i < state.getNumChildren(); ++i)
    {
        auto child = state.getChild (i);

        if (! child.hasType (pointType))
            continue;

        if ((double)child[timeProperty] > time)
        {
            childIndex = i;
            break;
        }

        ++pointIndex;
    }

    juce::ValueTree point (pointType);
    point.setProperty (timeProperty, time, nullptr);
    point.setProperty (valueProperty, value, nullptr);
    point.setProperty (curveProperty, juce::jlimit (-1.0f, 1.0f, curve), nullptr);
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
    return ! state.isValid() || (bool)state.getProperty (activeProperty, true);
}

void AutomationCurve::setActive (bool shouldBeActive)
{
    auto state = getState (true);

    if (state.isValid())
        state.setProperty (activeProperty, shouldBeActive, parameter.getPlugin()->getUndoManager());
}

AutomationCurveData AutomationCurve::compile (const juce::ValueTree& curveState)
{
    AutomationCurveData data;

    for (auto child : curveState)
    {
        if (! child.hasType (pointType))
            continue;

        AutomationPoint p;
        p.time = child[timeProperty];
        p.value = (float)(double)child[valueProperty];
        p.curve = (float)(double)child[curveProperty];

        // A damaged point would poison every evaluation; leave it out.
        if (std::isfinite (p.time) && std::isfinite (p.value))
            data.points.push_back (p);
    }

    std::stable_sort (data.points.begin(), data.points.end(),
                      [] (const AutomationPoint& a, const AutomationPoint& b) { return a.time < b.time; });
    return data;
}

} // namespace vexadaw::engine
