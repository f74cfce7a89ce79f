/*
 * Holds the editable tempo and time signature points of an edit, each a small object around its
 * own tree node, in two lists sorted by start beat. The constructor repairs loaded nodes and makes
 * sure that each list has at least one point. Setters and inserts refuse invalid values, write to
 * the nodes and call changed(), which drops the cached TempoMap. getTempoMap builds a new one when
 * next asked.
 */
#include "TempoSequence.h"

#include <algorithm>

namespace vexadaw::engine
{

namespace ids
{
static const juce::Identifier tempo ("TEMPO"), timeSig ("TIMESIG");
static const juce::Identifier startBeat ("startBeat"), bpm ("bpm"), curve ("curve");
static const juce::Identifier numerator ("numerator"), denominator ("denominator");
} // namespace ids

namespace
{
bool isValidDenominator (int d) noexcept
{
    // Accepts 1, 2, 4, 8, 16, 32 and 64; a 6 is refused.
    return d >= 1 && d <= 64 && juce::isPowerOfTwo (d);
}
bool isValidNumerator (int n) noexcept
{
    return n >= 1 && n <= 99;
}
bool isValidBeat (double b) noexcept
{
    return std::isfinite (b) && b >= 0.0;
}
} // namespace

//==============================================================================
TempoSetting::TempoSetting (TempoSequence& s, const juce::ValueTree& v)
    : state (v)
    , sequence (&s)
{
}

double TempoSetting::getStartBeat() const
{
    return state.getProperty (ids::startBeat, 0.0);
}
double TempoSetting::getBpm() const
{
    return state.getProperty (ids::bpm, 120.0);
}
float TempoSetting::getCurve() const
{
    return state.getProperty (ids::curve, 1.0f);
}

bool TempoSetting::setBpm (double newBpm)
{
    // Checked before anything is written, so a refused value leaves both the node and the cached
    // map as they were.
    if (! TempoSequence::isValidBpm (newBpm))
        return false;

    state.setProperty (ids::bpm, newBpm, nullptr);

    // The pointer is null once the point has been removed or its sequence destroyed; a setting
    // still held by a caller then changes only its own node.
    if (sequence != nullptr)
        sequence->changed();

    return true;
}

bool TempoSetting::setCurve (float newCurve)
{
    // Clamping can't catch a NaN, because its comparisons are all false and the value would pass
    // through jlimit, so it is refused first. A finite 1.7 is accepted and stored as 1.
    if (! std::isfinite (newCurve))
        return false;

    state.setProperty (ids::curve, juce::jlimit (-1.0f, 1.0f, newCurve), nullptr);

    if (sequence != nullptr)
        sequence->changed();

    return true;
}

//==============================================================================
TimeSigSetting::TimeSigSetting (TempoSequence& s, const juce::ValueTree& v)
    : state (v)
    , sequence (&s)
{
}

double TimeSigSetting::getStartBeat() const
{
    return state.getProperty (ids::startBeat, 0.0);
}
int TimeSigSetting::getNumerator() const
{
    return state.getProperty (ids::numerator, 4);
}
int TimeSigSetting::getDenominator() const
{
    return state.getProperty (ids::denominator, 4);
}

bool TimeSigSetting::setNumerator (int n)
{
    if (! isValidNumerator (n))
        return false;

    state.setProperty (ids::numerator, n, nullptr);

    if (sequence != nullptr)
        sequence->changed();

    return true;
}

bool TimeSigSetting::setDenominator (int d)
{
    if (! isValidDenominator (d))
        return false;

    state.setProperty (ids::denominator, d, nullptr);

    if (sequence != nullptr)
        sequence->changed();

    return true;
}

//==============================================================================
TempoSequence::TempoSequence (const juce::ValueTree& v)
    : state (v)
{
    // Adopt what a loaded state holds, repairing values no edit could have set.
    for (auto child : state)
    {
        // A missing property reads as its default, which is valid, so only values actually present
        // are rewritten.
        if (child.hasType (ids::tempo) || child.hasType (ids::timeSig))
            if (! isValidBeat (child.getProperty (ids::startBeat, 0.0)))
                child.setProperty (ids::startBeat, 0.0, nullptr);

        if (child.hasType (ids::tempo))
        {
            if (! TempoSequence::isValidBpm (child.getProperty (ids::bpm, 120.0)))
                child.setProperty (ids::bpm, 120.0, nullptr);

            // Written only when out of range, so a valid node is left untouched. An infinite or
            // NaN curve becomes 1, a step, while -3 becomes -1.
            if (const float curve = child.getProperty (ids::curve, 1.0f); ! std::isfinite (curve))
                child.setProperty (ids::curve, 1.0f, nullptr);
            else if (std::abs (curve) > 1.0f)
                child.setProperty (ids::curve, juce::jlimit (-1.0f, 1.0f, curve), nullptr);

            tempos.add (new TempoSetting (*this, child));
        }
        else if (child.hasType (ids::timeSig))
        {
            if (! isValidNumerator (child.getProperty (ids::numerator, 4)))
                child.setProperty (ids::numerator, 4, nullptr);

            if (! isValidDenominator (child.getProperty (ids::denominator, 4)))
                child.setProperty (ids::denominator, 4, nullptr);

            timeSigs.add (new TimeSigSetting (*this, child));
        }
    }

    // insertTimeSig copies from an existing point and removeTempo never takes the first, so both
    // rely on the lists starting out non-empty.
    if (tempos.isEmpty())
    {
        juce::ValueTree t (ids::tempo);
        t.setProperty (ids::startBeat, 0.0, nullptr)
            .setProperty (ids::bpm, 120.0, nullptr)
            .setProperty (ids::curve, 1.0f, nullptr);
        state.addChild (t, -1, nullptr);
        tempos.add (new TempoSetting (*this, t));
    }

    if (timeSigs.isEmpty())
    {
        juce::ValueTree t (ids::timeSig);
        t.setProperty (ids::startBeat, 0.0, nullptr)
            .setProperty (ids::numerator, 4, nullptr)
            .setProperty (ids::denominator, 4, nullptr);
        state.addChild (t, -1, nullptr);
        timeSigs.add (new TimeSigSetting (*this, t));
    }

    // Loaded nodes may come in any order, and the binary search in the insert calls needs sorted
    // lists.
    sortPoints();
}

TempoSequence::~TempoSequence()
{
    // Callers may still hold counted pointers to the settings, so the back pointers are cleared
    // before they dangle.
    for (auto* t : tempos)
        t->sequence = nullptr;

    for (auto* t : timeSigs)
        t->sequence = nullptr;
}

namespace
{
// Index of the first point whose start beat is not below beat, in a list
// sorted by start beat.
template <typename List>
int firstPointAtOrAfter (const List& points, double beat)
{
    // With points at 0, 4 and 8, beat 4 gives 1, beat 5 gives 2 and beat 9 gives 3, the size of
    // the list, so callers must check the index before using it.
    const auto found = std::lower_bound (points.begin(), points.end(), beat,
                                         [] (const auto* point, double b) { return point->getStartBeat() < b; });
    return (int)(found - points.begin());
}
} // namespace

void TempoSequence::sortPoints()
{
    auto byBeat = [] (const auto* a, const auto* b) { return a->getStartBeat() < b->getStartBeat(); };
    // Sorts the raw pointers inside the array. Each object stays in the list exactly once, so the
    // reference counts remain right. The tree's children are not reordered.
    std::stable_sort (tempos.begin(), tempos.end(), byBeat);
    std::stable_sort (timeSigs.begin(), timeSigs.end(), byBeat);
}

void TempoSequence::changed()
{
    // Only this reference is dropped: a map handed out earlier stays alive and unchanged for its
    // holder. Several edits in a row cost a single rebuild, at the next getTempoMap.
    map.reset();
}

TempoSetting::Ptr TempoSequence::insertTempo (double beat, double bpm, float curve)
{
    VEXA_ASSERT_OWNER_THREAD (ownerThread);

    if (! isValidBeat (beat) || ! isValidBpm (bpm) || ! std::isfinite (curve))
        return {};

    curve = juce::jlimit (-1.0f, 1.0f, curve);

    // The points are kept sorted, so a search finds both an equal point and
    // the place of a new one: a map of n points loads in n log n, not n^2.
    const int index = firstPointAtOrAfter (tempos, beat);

    // A second tempo on the same beat would leave the first without length, so the existing point
    // is updated and returned instead. The setters call changed() themselves.
    if (index < tempos.size() && tempos.getUnchecked (index)->getStartBeat() == beat)
    {
        auto t = tempos.getUnchecked (index);
        t->setBpm (bpm);
        t->setCurve (curve);
        return t;
    }

    juce::ValueTree v (ids::tempo);
    v.setProperty (ids::startBeat, beat, nullptr)
        .setProperty (ids::bpm, bpm, nullptr)
        .setProperty (ids::curve, curve, nullptr);
    // The node goes to the end of the tree while the object goes to its sorted place, so tree
    // order and list order can differ.
    state.addChild (v, -1, nullptr);

    TempoSetting::Ptr t = new TempoSetting (*this, v);
    tempos.insert (index, t);
    changed();
    return t;
}

TimeSigSetting::Ptr TempoSequence::insertTimeSig (double beat)
{
    VEXA_ASSERT_OWNER_THREAD (ownerThread);

    if (! isValidBeat (beat))
        return {};

    const int index = firstPointAtOrAfter (timeSigs, beat);

    if (index < timeSigs.size() && timeSigs.getUnchecked (index)->getStartBeat() == beat)
        return timeSigs.getUnchecked (index);

    // The new point starts as a copy of the signature before it, so inserting alone changes no
    // metre. With 4/4 at 0 and 3/4 at 8, beat 12 gives index 2 and copies the 3/4. Before the
    // first point there is nothing earlier, so the first one is copied.
    TimeSigSetting* inForce = timeSigs.getUnchecked (juce::jmax (0, index - 1)).get();

    juce::ValueTree v (ids::timeSig);
    v.setProperty (ids::startBeat, beat, nullptr)
        .setProperty (ids::numerator, inForce->getNumerator(), nullptr)
        .setProperty (ids::denominator, inForce->getDenominator(), nullptr);
    state.addChild (v, -1, nullptr);

    TimeSigSetting::Ptr t = new TimeSigSetting (*this, v);
    timeSigs.insert (index, t);
    changed();
    return t;
}

bool TempoSequence::removeTempo (int index)
{
    VEXA_ASSERT_OWNER_THREAD (ownerThread);

    // The first tempo can't be removed, so there is always one to act from beat 0.
    if (index <= 0 || index >= tempos.size())
        return false;

    state.removeChild (tempos[index]->state, nullptr);
    // Must come before the removal from the list, which may release the last reference and delete
    // the object.
    tempos[index]->sequence = nullptr;
    tempos.remove (index);
    changed();
    return true;
}

std::shared_ptr<const TempoMap> TempoSequence::getTempoMap() const
{
    if (map == nullptr)
    {
        std::vector<TempoMap::TempoPoint> tempoPoints;
        std::vector<TempoMap::TimeSigPoint> sigPoints;

        // The points are copied by value, so the finished map has no tie to the tree or the
        // settings and later edits can't reach it.
        for (auto* t : tempos)
            tempoPoints.push_back ({ t->getStartBeat(), t->getBpm(), t->getCurve() });

        for (auto* s : timeSigs)
            sigPoints.push_back ({ s->getStartBeat(), s->getNumerator(), s->getDenominator() });

        map = std::make_shared<const TempoMap> (std::move (tempoPoints), std::move (sigPoints));
    }

    return map;
}

} // namespace vexadaw::engine
