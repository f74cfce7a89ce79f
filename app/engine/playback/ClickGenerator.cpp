/*
 * Stores the metronome settings in the edit's tree and synthesises the clicks. There is a single
 * voice, a decaying cosine whose phase, level and remaining length live in members, so a click can
 * run on across blocks. The two beat renderers find the beats inside a block, play the voice up to
 * each one and restart it there, which cuts off a click still sounding. prepare() must run before
 * any rendering, since it sets the sample rate, length and decay.
 */
#include "ClickGenerator.h"
#include "../model/Edit.h"
#include "../util/EngineTime.h"

namespace vexadaw::engine
{

namespace ids
{
static const juce::Identifier clickEnabled ("clickEnabled"), clickRecordingOnly ("clickRecordingOnly"),
    clickEmphasiseBars ("clickEmphasiseBars"), clickGain ("clickGain"), countInMode ("countInMode");
} // namespace ids

namespace
{
// Accepts 0 up to and including oneBeat, so a mode with a higher value would read as noCountIn
// unless this bound moves too.
int validCountIn (int mode) noexcept
{
    return juce::isPositiveAndNotGreaterThan (mode, (int)ClickSettings::oneBeat) ? mode : ClickSettings::noCountIn;
}

// Finite gains are limited, so -0.5 becomes 0 and 3 becomes 1; NaN and infinity give 0.6.
float validGain (double gain) noexcept
{
    return std::isfinite (gain) ? (float)juce::jlimit (0.0, 1.0, gain) : 0.6f;
}
} // namespace

ClickSettings ClickSettings::read (const Edit& edit)
{
    const auto state = edit.getState();
    // The default-constructed settings supply the fallback for each property the edit lacks.
    ClickSettings s;
    s.enabled = state.getProperty (ids::clickEnabled, s.enabled);
    s.recordingOnly = state.getProperty (ids::clickRecordingOnly, s.recordingOnly);
    s.emphasiseBars = state.getProperty (ids::clickEmphasiseBars, s.emphasiseBars);
    s.gain = validGain (state.getProperty (ids::clickGain, s.gain));
    s.countInMode = validCountIn (state.getProperty (ids::countInMode, s.countInMode));
    return s;
}

void ClickSettings::write (Edit& edit, juce::UndoManager* undoManager) const
{
    auto state = edit.getState();
    state.setProperty (ids::clickEnabled, enabled, undoManager);
    state.setProperty (ids::clickRecordingOnly, recordingOnly, undoManager);
    state.setProperty (ids::clickEmphasiseBars, emphasiseBars, undoManager);
    state.setProperty (ids::clickGain, validGain (gain), undoManager);
    state.setProperty (ids::countInMode, validCountIn (countInMode), undoManager);
}

// In 3/4, oneBar gives 3 beats and twoBars 6, while the beat modes ignore the numerator.
int ClickSettings::countInBeats (int mode, int numerator) noexcept
{
    switch (mode)
    {
        case oneBar:
            return numerator;
        case twoBars:
            return 2 * numerator;
        case twoBeats:
            return 2;
        case oneBeat:
            return 1;
        default:
            return 0;
    }
}

//==============================================================================
void ClickGenerator::prepare (double rate)
{
    sampleRate = rate;
    // 30 ms, or 1440 samples at 48 kHz. The minimum of 1 protects the division in the decay below.
    clickLength = juce::jmax (1, (int)std::lround (0.03 * rate));
    // About -60 dB at the click's end.
    decay = (float)std::pow (0.001, 1.0 / clickLength);
    remaining = 0;
}

// An accent is higher and louder: with gain 0.5 it starts at 1500 Hz and 0.5, a plain click at
// 1000 Hz and 0.3.
void ClickGenerator::start (bool accent, float gain) noexcept
{
    phase = 0.0;
    phaseDelta = juce::MathConstants<double>::twoPi * (accent ? 1500.0 : 1000.0) / sampleRate;
    level = gain * (accent ? 1.0f : 0.6f);
    remaining = clickLength;
}

// Adds to what the buffer holds and leaves channels after the second untouched. An empty range, or
// a voice that has finished, draws nothing.
void ClickGenerator::renderVoice (juce::AudioBuffer<float>& buffer, int from, int to) noexcept
{
    const int n = juce::jmin (to - from, remaining);

    if (n <= 0)
        return;

    auto* left = buffer.getWritePointer (0, from);
    auto* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1, from) : nullptr;

    for (int i = 0; i < n; ++i)
    {
        // A cosine starts at full level, so the click's first sample is its onset.
        const auto v = level * (float)std::cos (phase);
        left[i] += v;

        if (right != nullptr)
            right[i] += v;

        phase += phaseDelta;
        level *= decay;
    }

    remaining -= n;
}

void ClickGenerator::renderTail (juce::AudioBuffer<float>& buffer, int outStart, int numSamples) noexcept
{
    renderVoice (buffer, outStart, outStart + numSamples);
}

void ClickGenerator::renderTimeline (juce::AudioBuffer<float>& buffer, int outStart, int numSamples,
                                     juce::int64 editStart, const TempoMap& map, float gain,
                                     bool emphasiseBars) noexcept
{
    const auto end = editStart + numSamples;
    int rendered = 0;

    // A beat lands on sample s when its time rounds to s, so the first beat
    // of this block lies at or after half a sample before its start.
    double b = map.timeToBeats (((double)editStart - 0.5) / sampleRate);

    // The cap ends the loop even if the map's beats stop advancing in time.
    for (int guard = 0; guard < 100000; ++guard)
    {
        const auto* sig = &map.getTimeSigAt (b);
        // Finds the next whole beat counted from the signature: from beat 4, b = 6.3 gives k = 3
        // and beat 7. The small tolerance keeps a rounding error just above a beat from skipping
        // it.
        auto k = std::ceil (b - sig->beat - 1.0e-9);
        auto beat = sig->beat + k;

        // A later signature that starts before that beat restarts the count there.
        const auto& next = map.getTimeSigAt (beat);

        // With signatures at 0 and 6.5, b = 6.2 first gives beat 7; the signature at 6.5 replaces
        // it, with k = 0 as the start of a bar.
        if (next.beat > sig->beat)
        {
            sig = &next;
            k = 0.0;
            beat = next.beat;
        }

        const auto sample = timeToSample (map.beatsToTime (beat), sampleRate);

        if (sample >= end)
            break;

        // Steps past this beat by more than the tolerance above, so the next pass finds the
        // following one. It must come before the continue, or a skipped beat would be found again.
        b = beat + 1.0e-6;

        if (sample < editStart)
            continue;

        const int at = (int)(sample - editStart);
        // The old click is drawn up to the new onset before start() overwrites its state.
        renderVoice (buffer, outStart + rendered, outStart + at);
        rendered = at;
        const auto numerator = juce::jmax (1, sig->numerator);
        // k counts beats since the signature, so in 3/4 the accents fall on 0, 3 and 6.
        start (emphasiseBars && std::fmod (k, (double)numerator) == 0.0, gain);
    }

    // Draws the last click up to the block's end, or continues an earlier one when no beat falls
    // in this block.
    renderVoice (buffer, outStart + rendered, outStart + numSamples);
}

void ClickGenerator::renderCountIn (juce::AudioBuffer<float>& buffer, int outStart, int numSamples, juce::int64 elapsed,
                                    double beatSamples, int numBeats, int beatsPerBar, float gain) noexcept
{
    int rendered = 0;
    const auto end = elapsed + numSamples;

    for (int i = 0; i < numBeats; ++i)
    {
        // Each position is rounded from the count-in's start, so errors do not add up: 22050.5
        // samples per beat gives 0, 22051 and 44101.
        const auto sample = (juce::int64)std::llround (i * beatSamples);

        // Beats before elapsed belong to earlier blocks; their sound continues through the voice's
        // state.
        if (sample < elapsed)
            continue;

        if (sample >= end)
            break;

        const int at = (int)(sample - elapsed);
        renderVoice (buffer, outStart + rendered, outStart + at);
        rendered = at;
        // Six beats at three per bar accent beats 0 and 3. The minimum of 1 avoids a modulo by
        // zero.
        start (i % juce::jmax (1, beatsPerBar) == 0, gain);
    }

    renderVoice (buffer, outStart + rendered, outStart + numSamples);
}

} // namespace vexadaw::engine
