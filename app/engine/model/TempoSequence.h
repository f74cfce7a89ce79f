#pragma once

#include "TempoMap.h"
#include "../util/ThreadChecks.h"

#include <juce_data_structures/juce_data_structures.h>

namespace vexadaw::engine
{

class TempoSequence;

/** One tempo point: a start in engine beats, a tempo in bpm (engine beats per
    minute) and a curve in -1..1 (shape: see TempoMap). Owned by the sequence;
    a Ptr held after the point was removed is inert. */
class TempoSetting : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<TempoSetting>;

    TempoSetting (TempoSequence&, const juce::ValueTree&);

    double getStartBeat() const;
    double getBpm() const;
    float getCurve() const;

    /** Returns false and changes nothing unless bpm is finite and within
        TempoSequence::minBpm..maxBpm. */
    bool setBpm (double bpm);
    /** Clamps to -1..1; false for a value that is not finite. */
    bool setCurve (float curve);

    juce::ValueTree state;

private:
    TempoSequence* sequence;
    friend class TempoSequence;
};

/** One time signature from a start in engine beats. */
class TimeSigSetting : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<TimeSigSetting>;

    TimeSigSetting (TempoSequence&, const juce::ValueTree&);

    double getStartBeat() const;
    int getNumerator() const;
    int getDenominator() const;

    /** 1..99; false (unchanged) otherwise. */
    bool setNumerator (int numerator);
    /** A power of two from 1 to 64; false (unchanged) otherwise. */
    bool setDenominator (int denominator);

    juce::ValueTree state;

private:
    TempoSequence* sequence;
    friend class TempoSequence;
};

/** The edit's tempo points and time signatures. There is always at least one
    of each, at beat 0 (a new edit has 120 bpm, curve 1 and 4/4).

    An engine beat is one denominator note of the time signature in force, and
    the bpm counts those beats. Conversions go through an immutable TempoMap
    rebuilt after each change; getTempoMap() hands it to playback plans.

    Message thread only (the thread that owns the edit). */
class TempoSequence
{
public:
    static constexpr double minBpm = 1.0, maxBpm = 1000.0;

    explicit TempoSequence (const juce::ValueTree& sequenceState);
    ~TempoSequence();

    int getNumTempos() const noexcept { return tempos.size(); }
    TempoSetting::Ptr getTempo (int index) const { return tempos[index]; }
    int getNumTimeSigs() const noexcept { return timeSigs.size(); }
    TimeSigSetting::Ptr getTimeSig (int index) const { return timeSigs[index]; }

    /** Inserts a tempo point at a beat; when one already starts there it is
        updated and returned instead. Null (and no change) for a beat that is
        negative or not finite, or a bpm outside minBpm..maxBpm. curve is
        clamped to -1..1. */
    TempoSetting::Ptr insertTempo (double beat, double bpm, float curve = 1.0f);

    /** Inserts a time signature at a beat, copying the one in force there; an
        existing one at that beat is returned instead. Null for a negative or
        non-finite beat. */
    TimeSigSetting::Ptr insertTimeSig (double beat);

    /** Removes a point other than the first; false otherwise. */
    bool removeTempo (int index);

    std::shared_ptr<const TempoMap> getTempoMap() const;

    /** See Edit::adoptCurrentThread. */
    void adoptCurrentThread() noexcept { ownerThread.adoptCurrentThread(); }

    double beatsToTime (double engineBeats) const { return getTempoMap()->beatsToTime (engineBeats); }
    double timeToBeats (double seconds) const { return getTempoMap()->timeToBeats (seconds); }
    double getBpmAt (double engineBeats) const { return getTempoMap()->getBpmAt (engineBeats); }

    juce::ValueTree state;

    static bool isValidBpm (double bpm) noexcept { return std::isfinite (bpm) && bpm >= minBpm && bpm <= maxBpm; }

private:
    friend class TempoSetting;
    friend class TimeSigSetting;
    void changed();
    void sortPoints();

    juce::ReferenceCountedArray<TempoSetting> tempos;
    juce::ReferenceCountedArray<TimeSigSetting> timeSigs;
    mutable std::shared_ptr<const TempoMap> map;
    OwnerThread ownerThread;

    JUCE_DECLARE_NON_COPYABLE (TempoSequence)
};

} // namespace vexadaw::engine
