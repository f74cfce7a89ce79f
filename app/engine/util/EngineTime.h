#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <cmath>

namespace vexadaw::engine
{

/** A range of edit time in seconds, [start, end). juce::Range keeps end >= start,
    so a reversed pair collapses to an empty range. */
using TimeRange = juce::Range<double>;

/** Converts a time in seconds to the nearest sample index at the given rate.
    Every place that turns edit time into samples uses this one rounding so that
    notes, render ranges and clip edges agree to the sample. */
inline juce::int64 timeToSample (double seconds, double sampleRate) noexcept
{
    return (juce::int64)std::llround (seconds * sampleRate);
}

inline double sampleToTime (juce::int64 sample, double sampleRate) noexcept
{
    return (double)sample / sampleRate;
}

/** Volume fader law shared by every volume control of the engine.
    A fader position lies in 0..1; position 1 is +6 dB, position e^(-0.3) is 0 dB.
    position = e^((dB - 6) / 20) for dB above -100, else 0 (silence). */
inline float decibelsToVolumeFaderPosition (float dB) noexcept
{
    return dB > -100.0f ? std::exp ((dB - 6.0f) / 20.0f) : 0.0f;
}

/** The inverse of decibelsToVolumeFaderPosition; positions at or below the
    -100 dB position give -100 dB. */
inline float volumeFaderPositionToDB (float position) noexcept
{
    static const float minPosition = std::exp (-106.0f / 20.0f);
    return position > minPosition ? 20.0f * std::log (position) + 6.0f : -100.0f;
}

/** Linear gain of a fader position; -100 dB and below is silence. */
inline float volumeFaderPositionToGain (float position) noexcept
{
    const float dB = volumeFaderPositionToDB (position);
    return dB > -100.0f ? juce::Decibels::decibelsToGain (dB) : 0.0f;
}

/** Linear gain of a level in dB; -100 dB and below is silence. */
inline float dbToGain (float dB) noexcept
{
    return dB > -100.0f ? juce::Decibels::decibelsToGain (dB, -100.0f) : 0.0f;
}

} // namespace vexadaw::engine
