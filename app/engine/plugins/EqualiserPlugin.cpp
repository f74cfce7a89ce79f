/*
 * Filters audio in place through up to four second-order sections in series while their settings
 * glide towards the parameters. initialise() sets the smoothers straight to the current values and
 * clears the filter memories. applyToBuffer() reads automation once per block, passes it on
 * through updateTargets(), and cuts the block at multiples of 32 samples of edit time, where
 * advanceBand() renews the coefficients of a moving band. They share bandStates without a lock, so
 * initialise() must not run beside applyToBuffer().
 */
#include "EqualiserPlugin.h"

namespace vexadaw::engine
{

namespace
{
constexpr double rampSeconds = 0.02;
constexpr int coefficientInterval = 32;

struct BandDefaults
{
    const char* freqID;
    const char* gainID;
    const char* qID;
    const char* label;
    float freq;
};

// Rows stand in BandIndex order: the constructor and makeCoefficients() address bands by that
// number, so a moved row would get another filter shape.
constexpr BandDefaults bandDefaults[] = {
    { "Low-pass freq", "Low-pass gain", "Low-pass Q", "Low shelf", 80.0f },
    { "Mid freq 1", "Mid gain 1", "Mid Q 1", "Mid 1", 500.0f },
    { "Mid freq 2", "Mid gain 2", "Mid Q 2", "Mid 2", 3000.0f },
    { "High-pass freq", "High-pass gain", "High-pass Q", "High shelf", 12000.0f },
};

juce::NormalisableRange<float> frequencyRange()
{
    juce::NormalisableRange<float> range (20.0f, 20000.0f);
    range.setSkewForCentre (632.5f); // geometric middle of 20 Hz .. 20 kHz
    return range;
}

// A NaN that reached a filter's memory would feed back into each later sample, so non-finite
// parameter values are replaced before they get to a smoother.
double finiteOr (float value, double fallback) noexcept
{
    return std::isfinite (value) ? (double)value : fallback;
}
} // namespace

EqualiserPlugin::EqualiserPlugin (const PluginCreationInfo& info)
    : Plugin (info)
{
    for (int b = 0; b < numBands; ++b)
    {
        const auto& d = bandDefaults[b];
        const juce::String label (d.label);
        bands[(size_t)b].freq = addParam (d.freqID, label + " frequency", frequencyRange(), d.freq);
        bands[(size_t)b].gain = addParam (d.gainID, label + " gain", { -20.0f, 20.0f }, 0.0f);
        bands[(size_t)b].q = addParam (d.qID, label + " Q", { 0.1f, 4.0f }, 0.707f);
    }
}

EqualiserPlugin::~EqualiserPlugin()
{
    notifyListenersOfDeletion();
}

void EqualiserPlugin::initialise (const PluginInitialisationInfo& info)
{
    sampleRate = info.sampleRate;

    for (int b = 0; b < numBands; ++b)
    {
        auto& s = bandStates[(size_t)b];
        auto& p = bands[(size_t)b];
        s.freq.reset (sampleRate, rampSeconds);
        s.gainDb.reset (sampleRate, rampSeconds);
        s.q.reset (sampleRate, rampSeconds);
        s.freq.setCurrentAndTargetValue (finiteOr (p.freq->getCurrentValue(), 1000.0));
        s.gainDb.setCurrentAndTargetValue (finiteOr (p.gain->getCurrentValue(), 0.0));
        s.q.setCurrentAndTargetValue (finiteOr (p.q->getCurrentValue(), 0.707));
        s.coeffs = makeCoefficients (b, s.freq.getCurrentValue(), s.gainDb.getCurrentValue(), s.q.getCurrentValue());
        // At 0 dB, A is 1 and the numerator equals the denominator, so leaving the band out sounds
        // the same as running it.
        s.active = s.gainDb.getCurrentValue() != 0.0;
        s.z = {};
    }
}

void EqualiserPlugin::clearAudioState() noexcept
{
    // The smoothed settings have long arrived by the time a track sleeps; the
    // filters' memories are what initialise() would zero.
    for (auto& s : bandStates)
        s.z = {};
}

EqualiserPlugin::Coefficients EqualiserPlugin::makeCoefficients (int band, double freq, double gainDb,
                                                                 double q) const noexcept
{
    // Keeps w0 below pi: at a 32 kHz sample rate a 20 kHz corner is held at 15680 Hz.
    freq = juce::jlimit (1.0, 0.49 * sampleRate, freq);
    q = juce::jmax (0.01, q);

    // The square root of the linear gain, because A enters both numerator and denominator: for +12
    // dB A is about 2, and the gain at a bell's centre is A * A, about 4.
    const double A = std::pow (10.0, gainDb / 40.0);
    const double w0 = juce::MathConstants<double>::twoPi * freq / sampleRate;
    const double cosW = std::cos (w0);
    const double alpha = std::sin (w0) / (2.0 * q);
    double b0, b1, b2, a0, a1, a2;

    if (band == lowShelf || band == highShelf)
    {
        const double twoSqrtAAlpha = 2.0 * std::sqrt (A) * alpha;
        // Flipping the cosine terms mirrors the response between 0 Hz and half the sample rate, so
        // one set of formulas gives both shelves.
        const double sign = band == lowShelf ? 1.0 : -1.0;
        b0 = A * ((A + 1.0) - sign * (A - 1.0) * cosW + twoSqrtAAlpha);
        b1 = sign * 2.0 * A * ((A - 1.0) - sign * (A + 1.0) * cosW);
        b2 = A * ((A + 1.0) - sign * (A - 1.0) * cosW - twoSqrtAAlpha);
        a0 = (A + 1.0) + sign * (A - 1.0) * cosW + twoSqrtAAlpha;
        a1 = -sign * 2.0 * ((A - 1.0) + sign * (A + 1.0) * cosW);
        a2 = (A + 1.0) + sign * (A - 1.0) * cosW - twoSqrtAAlpha;
    }
    else
    {
        b0 = 1.0 + alpha * A;
        b1 = -2.0 * cosW;
        b2 = 1.0 - alpha * A;
        a0 = 1.0 + alpha / A;
        a1 = -2.0 * cosW;
        a2 = 1.0 - alpha / A;
    }

    // Dividing by a0 makes the leading feedback coefficient 1, which is why the loop in
    // applyToBuffer() has no a0.
    return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
}

// Runs each block without restarting a glide in progress, since SmoothedValue ignores a target
// equal to the one it has. A non-finite parameter keeps the earlier target.
void EqualiserPlugin::updateTargets() noexcept
{
    for (size_t b = 0; b < (size_t)numBands; ++b)
    {
        auto& p = bands[b];
        auto& s = bandStates[b];
        s.freq.setTargetValue (finiteOr (p.freq->getCurrentValue(), s.freq.getTargetValue()));
        s.gainDb.setTargetValue (finiteOr (p.gain->getCurrentValue(), s.gainDb.getTargetValue()));
        s.q.setTargetValue (finiteOr (p.q->getCurrentValue(), s.q.getTargetValue()));
    }
}

void EqualiserPlugin::advanceBand (BandState& s, int band, int numSamples) noexcept
{
    const bool wasActive = s.active;

    if (s.freq.isSmoothing() || s.gainDb.isSmoothing() || s.q.isSmoothing())
    {
        // skip() returns the value at the end of the stretch: a gain going from 0 to 6 dB at 44.1
        // kHz has 6 * 32 / 882, about 0.22 dB, after the first one.
        const double f = s.freq.skip (numSamples);
        const double g = s.gainDb.skip (numSamples);
        const double q = s.q.skip (numSamples);
        s.coeffs = makeCoefficients (band, f, g, q);
        // The band stays in the chain while anything moves, even at 0 dB; after a glide to 0 dB it
        // drops out at the next point.
        s.active = true;
    }
    else
    {
        s.active = s.gainDb.getCurrentValue() != 0.0;
    }

    // A band that was left out holds stale state from long ago; start it clean.
    if (s.active && ! wasActive)
        s.z = {};
}

void EqualiserPlugin::applyToBuffer (const PluginRenderContext& rc)
{
    if (rc.destBuffer == nullptr || rc.bufferNumSamples <= 0)
        return;

    for (auto& p : bands)
    {
        p.freq->updateToFollowCurve (rc.editTime.getStart());
        p.gain->updateToFollowCurve (rc.editTime.getStart());
        p.q->updateToFollowCurve (rc.editTime.getStart());
    }

    updateTargets();

    auto& buffer = *rc.destBuffer;
    const int numChannels = juce::jmin (maxChannels, buffer.getNumChannels());

    // Coefficients move at fixed points of edit time, each for the stretch of
    // coefficientInterval samples that follows, so a block cut anywhere
    // filters alike; a block that starts between two points goes on with
    // the coefficients of the point before.
    const auto editStart = timeToSample (rc.editTime.getStart(), sampleRate);

    for (int offset = 0, num = 0; offset < rc.bufferNumSamples; offset += num)
    {
        const auto position = editStart + offset;
        // The second modulo serves negative positions, where % leaves a negative remainder: -5
        // gives 27, so the stretch ends 5 samples later, at 0.
        const int intoInterval = (int)(((position % coefficientInterval) + coefficientInterval) % coefficientInterval);
        // A block of 100 samples from position 50 is cut into 14, 32, 32 and 22.
        num = juce::jmin (coefficientInterval - intoInterval, rc.bufferNumSamples - offset);

        for (int b = 0; b < numBands; ++b)
        {
            auto& s = bandStates[(size_t)b];

            // Advances by the whole interval even when the block ends sooner; the next block
            // finishes the stretch with the same coefficients.
            if (intoInterval == 0)
                advanceBand (s, b, coefficientInterval);

            if (! s.active)
                continue;

            const auto c = s.coeffs;

            for (int ch = 0; ch < numChannels; ++ch)
            {
                auto* d = buffer.getWritePointer (ch, rc.bufferStartSample + offset);
                auto& z = s.z[(size_t)ch];
                double z1 = z[0], z2 = z[1];

                // Transposed direct form II in double precision: low corners at
                // high rates need the headroom in the feedback path.
                for (int i = 0; i < num; ++i)
                {
                    const double x = d[i];
                    const double y = c.b0 * x + z1;
                    z1 = c.b1 * x - c.a1 * y + z2;
                    z2 = c.b2 * x - c.a2 * y;
                    d[i] = (float)y;
                }

                z[0] = z1;
                z[1] = z2;
            }
        }
    }
}

} // namespace vexadaw::engine
