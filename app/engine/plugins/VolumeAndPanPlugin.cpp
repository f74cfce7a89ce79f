#include "VolumeAndPanPlugin.h"

namespace vexadaw::engine
{

VolumeAndPanPlugin::VolumeAndPanPlugin (const PluginCreationInfo& info)
    : Plugin (info)
{
    volParam = addParam ("volume", "Volume", { 0.0f, 1.0f }, decibelsToVolumeFaderPosition (0.0f));
    panParam = addParam ("pan", "Pan", { -1.0f, 1.0f }, 0.0f);
}

VolumeAndPanPlugin::~VolumeAndPanPlugin()
{
    notifyListenersOfDeletion();
}

void VolumeAndPanPlugin::setVolumeDb (float dB)
{
    if (std::isfinite (dB))
        volParam->setParameter (decibelsToVolumeFaderPosition (dB), juce::sendNotification);
}

float VolumeAndPanPlugin::getVolumeDb() const
{
    return volumeFaderPositionToDB (volParam->getCurrentValue());
}
float VolumeAndPanPlugin::getSliderPos() const
{
    return volParam->getCurrentValue();
}
void VolumeAndPanPlugin::setPan (float pan)
{
    panParam->setParameter (pan, juce::sendNotification);
}
float VolumeAndPanPlugin::getPan() const
{
    return panParam->getCurrentValue();
}

void VolumeAndPanPlugin::getPanGains (float pan, float& left, float& right) noexcept
{
    const double theta = (juce::jlimit (-1.0, 1.0, (double)pan) + 1.0) * juce::MathConstants<double>::pi / 4.0;
    left = (float)juce::jmin (1.0, juce::MathConstants<double>::sqrt2 * std::cos (theta));
    right = (float)juce::jmin (1.0, juce::MathConstants<double>::sqrt2 * std::sin (theta));
}

void VolumeAndPanPlugin::initialise (const PluginInitialisationInfo&)
{
    for (auto& r : ramps)
        r.reset();

    heldGainsValid = false;
}

float VolumeAndPanPlugin::followParameters (const PluginRenderContext& rc, int numChannels, float (&gains)[2]) noexcept
{
    volParam->updateToFollowCurve (rc.editTime.getStart());
    panParam->updateToFollowCurve (rc.editTime.getStart());

    if (const float position = volParam->getCurrentValue(); position != gainsPosition)
    {
        gainsFader = volumeFaderPositionToGain (position);
        gainsPosition = position;
    }

    if (const float pan = panParam->getCurrentValue(); pan != gainsPan)
    {
        getPanGains (pan, gainsPanLeft, gainsPanRight);
        gainsPan = pan;
    }

    const float fader = gainsFader;
    gains[0] = gains[1] = fader;

    if (numChannels >= 2)
    {
        gains[0] *= gainsPanLeft;
        gains[1] *= gainsPanRight;
    }

    return fader;
}

bool VolumeAndPanPlugin::takeHeldGains (const PluginRenderContext& rc, float& left, float& right) noexcept
{
    // The plug-in's own count of automated parameters (its only two) sits
    // beside its change count: one cache line for both checks.
    if (rc.destBuffer == nullptr || rc.destBuffer->getNumChannels() != 2 || rc.bufferNumSamples <= 0 ||
        hasActiveAutomation())
        return false;

    // Unautomated, the values move only with the change count (counted after
    // each value is stored, so it is read before them): while it stands, the
    // last held gains still hold and the ramps have not moved since.
    const auto changes = getParameterChangeCount();

    if (heldGainsValid && changes == heldGainsChanges)
    {
        left = heldGains[0];
        right = heldGains[1];
        return true;
    }

    float gains[2];
    followParameters (rc, 2, gains);
    heldGainsValid = ramps[0].holds (gains[0]) && ramps[1].holds (gains[1]);

    if (! heldGainsValid)
        return false;

    heldGainsChanges = changes;
    heldGains[0] = left = gains[0];
    heldGains[1] = right = gains[1];
    return true;
}

void VolumeAndPanPlugin::applyToBuffer (const PluginRenderContext& rc)
{
    heldGainsValid = false; // the ramps may move here

    if (rc.destBuffer == nullptr || rc.bufferNumSamples <= 0)
        return;

    auto& buffer = *rc.destBuffer;
    const int numChannels = buffer.getNumChannels();
    float gains[2];
    const float fader = followParameters (rc, numChannels, gains);

    // A held gain (most blocks) multiplies the block as it is; apply() would
    // do just that, and rounding the block's time to a sample costs as much.
    if (ramps[0].holds (gains[0]) && ramps[1].holds (gains[1]))
    {
        if (buffer.hasBeenCleared())
            return;

        for (int ch = 0; ch < numChannels; ++ch)
            buffer.applyGain (ch, rc.bufferStartSample, rc.bufferNumSamples, ch < 2 ? gains[ch] : fader);

        return;
    }

    // Automated values change at step starts and ramp over that step, wherever
    // the blocks are cut; a change by hand ramps over its block.
    const auto editSample = timeToSample (rc.editTime.getStart(), getSampleRate());
    const bool onGrid = volParam->isAutomationActive() || panParam->isAutomationActive();
    const int rampLength = onGrid ? (int)(AutomatableParameter::automationStepStart (editSample) +
                                          AutomatableParameter::automationStepSamples - editSample)
                                  : rc.bufferNumSamples;

    for (int i = 0; i < 2; ++i)
        ramps[i].moveTo (gains[i], editSample, rampLength);

    if (buffer.hasBeenCleared())
        return;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        if (ch < 2)
            ramps[ch].apply (buffer, ch, rc.bufferStartSample, rc.bufferNumSamples, editSample);
        else
            buffer.applyGain (ch, rc.bufferStartSample, rc.bufferNumSamples, fader);
    }
}

} // namespace vexadaw::engine
