/*
 * Reduces the level of audio above a threshold, using one gain for all channels. For every sample,
 * the loudest channel drives an envelope with separate attack and release speeds, and the
 * envelope's excess over the threshold in dB sets the reduction. Parameters are read once per
 * block; threshold, ratio and output gain then glide to their new values, while attack and release
 * apply at once. The envelope and the glides carry over from block to block, and initialise must
 * run first because it sets the sample rate and their starting values.
 */
#include "CompressorPlugin.h"

namespace vexadaw::engine
{

namespace
{
// At 48 kHz a change is spread over 960 samples, which avoids audible steps in the gain.
constexpr double rampSeconds = 0.02;
constexpr double minThresholdDb = -100.0;

double thresholdToDb (float linear) noexcept
{
    if (! std::isfinite (linear))
        return 0.0;

    // The inner floor keeps zero out of the logarithm: 0 becomes 1e-6, or -120 dB, which the outer
    // limit raises to -100. A threshold of 0.5 gives about -6 dB.
    return juce::jmax (minThresholdDb, 20.0 * std::log10 (juce::jmax (1.0e-6, (double)linear)));
}

double finiteOr (float value, double fallback) noexcept
{
    return std::isfinite (value) ? (double)value : fallback;
}

double timeConstantCoefficient (float ms, double sampleRate) noexcept
{
    // The floor avoids a division by zero. For 10 ms at 48 kHz the result is exp (-1 / 480), about
    // 0.9979 per sample, which shrinks the distance to a steady level to 37 % after 10 ms.
    const double seconds = juce::jmax (1.0e-5, finiteOr (ms, 10.0) * 0.001);
    return std::exp (-1.0 / (seconds * sampleRate));
}
} // namespace

CompressorPlugin::CompressorPlugin (const PluginCreationInfo& info)
    : Plugin (info)
{
    thresholdParam = addParam ("threshold", "Threshold", { 0.0f, 1.0f }, 0.5f);
    // This is the slope above the threshold, not an N:1 figure: 1 leaves the signal alone, 0.5
    // halves the excess (2:1) and 0 holds the level at the threshold.
    ratioParam = addParam ("ratio", "Ratio", { 0.0f, 1.0f }, 0.5f);

    juce::NormalisableRange<float> attackRange (0.1f, 500.0f), releaseRange (1.0f, 5000.0f);
    // Puts 10 ms at the middle of the control's travel, giving the short times more room.
    attackRange.setSkewForCentre (10.0f);
    releaseRange.setSkewForCentre (100.0f);
    attackParam = addParam ("attack", "Attack", attackRange, 10.0f);
    releaseParam = addParam ("release", "Release", releaseRange, 100.0f);
    outputGainParam = addParam ("output gain", "Output gain", { -24.0f, 24.0f }, 0.0f);
}

CompressorPlugin::~CompressorPlugin()
{
    notifyListenersOfDeletion();
}

void CompressorPlugin::initialise (const PluginInitialisationInfo& info)
{
    sampleRate = info.sampleRate;
    envelope = 0.0;

    for (auto* s : { &thresholdDb, &ratio, &outputDb })
        s->reset (sampleRate, rampSeconds);

    // Sets current and target together, so playback starts on the parameter values without a
    // glide.
    thresholdDb.setCurrentAndTargetValue (thresholdToDb (thresholdParam->getCurrentValue()));
    ratio.setCurrentAndTargetValue (juce::jlimit (0.0, 1.0, finiteOr (ratioParam->getCurrentValue(), 1.0)));
    outputDb.setCurrentAndTargetValue (finiteOr (outputGainParam->getCurrentValue(), 0.0));
}

void CompressorPlugin::applyToBuffer (const PluginRenderContext& rc)
{
    if (rc.destBuffer == nullptr || rc.bufferNumSamples <= 0 || rc.destBuffer->getNumChannels() == 0)
        return;

    const double editStart = rc.editTime.getStart();

    for (auto* p :
         { thresholdParam.get(), ratioParam.get(), attackParam.get(), releaseParam.get(), outputGainParam.get() })
        p->updateToFollowCurve (editStart);

    thresholdDb.setTargetValue (thresholdToDb (thresholdParam->getCurrentValue()));
    // A value that isn't finite keeps the previous target, so the glide carries on undisturbed.
    ratio.setTargetValue (juce::jlimit (0.0, 1.0, finiteOr (ratioParam->getCurrentValue(), ratio.getTargetValue())));
    outputDb.setTargetValue (finiteOr (outputGainParam->getCurrentValue(), outputDb.getTargetValue()));

    const double attackCoeff = timeConstantCoefficient (attackParam->getCurrentValue(), sampleRate);
    const double releaseCoeff = timeConstantCoefficient (releaseParam->getCurrentValue(), sampleRate);

    auto& buffer = *rc.destBuffer;
    const int numChannels = buffer.getNumChannels();
    const int start = rc.bufferStartSample;
    // Has to come after the new targets are set; otherwise a glide starting in this block would be
    // missed and the old values used throughout.
    const bool gainsSettled = ! thresholdDb.isSmoothing() && ! ratio.isSmoothing() && ! outputDb.isSmoothing();

    for (int i = 0; i < rc.bufferNumSamples; ++i)
    {
        double peak = 0.0;

        // Taking the maximum over the channels and applying one gain to them keeps the stereo
        // balance steady.
        for (int ch = 0; ch < numChannels; ++ch)
            peak = juce::jmax (peak, (double)std::abs (buffer.getSample (ch, start + i)));

        // A NaN from upstream must not stick in the envelope for good.
        if (! std::isfinite (peak))
            peak = 0.0;

        const double coeff = peak > envelope ? attackCoeff : releaseCoeff;
        // Moves the envelope a fraction 1 - coeff of the way to the peak. With coeff 0.9979, a
        // jump from 0 to 1 gives 0.0021 after the first sample.
        envelope = peak + coeff * (envelope - peak);

        const double t = gainsSettled ? thresholdDb.getCurrentValue() : thresholdDb.getNextValue();
        const double r = gainsSettled ? ratio.getCurrentValue() : ratio.getNextValue();
        const double out = gainsSettled ? outputDb.getCurrentValue() : outputDb.getNextValue();

        double gainDb = out;

        // Silence from the start leaves the envelope at 0, which has no finite level in dB.
        if (envelope > 0.0)
        {
            const double levelDb = 20.0 * std::log10 (envelope);

            if (levelDb > t)
                gainDb -= (levelDb - t) * (1.0 - r);
        }

        const float gain = (float)std::pow (10.0, gainDb * 0.05);

        for (int ch = 0; ch < numChannels; ++ch)
            buffer.getWritePointer (ch)[start + i] *= gain;
    }
}

} // namespace vexadaw::engine
