#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <memory>
#include <vector>

namespace vexadaw::engine
{

class AutomatableParameter;

/** One point of an automation curve.
    time: edit time in seconds. value: in the parameter's own units (not
    normalised). curve: the curvature of the segment that starts at this point,
    -1..1 (0 is a straight line; see shapeSegment). */
struct AutomationPoint
{
    double time = 0.0;
    float value = 0.0f;
    float curve = 0.0f;
};

/** Shape of a curve segment: the fraction of the way from a point's value to
    the next point's value that has been covered after the fraction x (0..1) of
    the segment's duration, for curvature c:

        s(x) = x                                      when c = 0
        s(x) = (e^(4 c x) - 1) / (e^(4 c) - 1)        otherwise

    c > 0 starts slowly and ends fast, c < 0 starts fast and ends slowly; the
    two are mirror images (s_-c(x) = 1 - s_c(1 - x)). At the middle of a segment
    c = 1 has covered 11.9 %, c = 0.5 26.9 %, c = -1 88.1 %. c is limited to
    -1..1; a value that is not finite counts as 0. */
float shapeSegment (float x, float curvature) noexcept;

/** A time-ordered, immutable view of a curve's points that any thread may
    evaluate. Points with the same time keep their insertion order, so two
    points at one time make a step.

    Views made by append() share their storage while it has room: a view only
    ever reads its own first size() points, and the points after them are
    written before the longer view is handed to another thread. So writing a
    lane point by point costs amortised constant time per point, not a copy of
    the curve. Build and append on one thread (the message thread). */
class AutomationCurveData
{
public:
    AutomationCurveData() = default;

    /** Takes the points (sorted here, stable by time). */
    explicit AutomationCurveData (std::vector<AutomationPoint>);

    /** A view holding these points plus p, which must not be earlier than the last. */
    AutomationCurveData append (const AutomationPoint& p) const;

    size_t size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }
    const AutomationPoint& operator[] (size_t i) const noexcept { return first[i]; }
    const AutomationPoint& back() const noexcept { return first[count - 1]; }

    /** The value at an edit time (seconds): the first point's value before it,
        the last point's value after it, the shaped segment in between. At the
        time of a point the value is that point's value (the last one of a
        step). Zero for a curve without points. Never allocates. */
    float getValueAt (double time) const noexcept;

private:
    std::shared_ptr<std::vector<AutomationPoint>> storage;
    const AutomationPoint* first = nullptr;
    size_t count = 0;
};

/** The automation curve of one AutomatableParameter.

    The points live in the owner plug-in's state tree, in an "AUTOMATIONCURVE"
    child (properties "paramID" and "active") holding only "POINT" children
    with "t" (seconds), "v" (value) and "c" (curvature). Edits go through the edit's undo manager,
    so undo and redo change what plays; whatever changes the tree (an edit here,
    undo, a restored state) reaches the audio thread as a newly compiled copy.

    While it is active and holds at least one point, the curve drives the
    parameter's value (see AutomatableParameter). An inactive curve keeps its
    points but the parameter ignores it.

    Message thread. Every call fails (returns -1, false or an empty value)
    once the parameter's plug-in is gone. */
class AutomationCurve
{
public:
    explicit AutomationCurve (AutomatableParameter&);

    int getNumPoints() const;

    /** Points in time order. An index out of range gives a default point. */
    AutomationPoint getPoint (int index) const;

    /** Adds a point after every point at the same or an earlier time and
        returns its index. The value is kept as given (the parameter's range
        applies when it is evaluated); the curvature is limited to -1..1.
        Returns -1 (and changes nothing) when a number is not finite. */
    int addPoint (double time, float value, float curve);

    /** Removes one point; false for an index out of range. */
    bool removePoint (int index);

    /** Removes every point (the curve stays, with its active flag). */
    void clear();

    /** The curve's value at an edit time in seconds, as the audio thread would
        evaluate it (ignoring the active flag and modifiers). */
    float getValueAt (double time) const;

    bool isActive() const;
    void setActive (bool shouldBeActive);

    /** The curve's node in the plug-in state; created (with undo) when create is set. */
    juce::ValueTree getState (bool create) const;

    /** Reads the points of a curve node into a time-ordered copy. */
    static AutomationCurveData compile (const juce::ValueTree& curveState);

    static const juce::Identifier curveType, pointType, paramIDProperty, activeProperty, timeProperty, valueProperty,
        curveProperty;

private:
    AutomatableParameter& parameter;
};

} // namespace vexadaw::engine
