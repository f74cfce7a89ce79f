/*
 * Mixes audio between tracks through numbered buses: the send adds its input, scaled by a ramped
 * gain, to a bus buffer, and the return adds that buffer to its own signal. In both classes the
 * bus number lives in the state tree, and statePropertyChanged copies it to an atomic that the
 * audio code reads without touching the tree. The send has two audio paths, applyToBuffer and the
 * shortcut takeHeldGain, which share the gain and the ramp. A remembered takeHeldGain answer is
 * therefore dropped whenever applyToBuffer runs.
 */
#include "AuxPlugins.h"

#include "../util/BlockOps.h"

namespace vexadaw::engine
{

static const juce::Identifier busNumberProperty ("busNumber");

AuxSendPlugin::AuxSendPlugin (const PluginCreationInfo& info)
    : Plugin (info)
{
    busNumber.referTo (state, busNumberProperty, nullptr, 0);
    // Seeds the atomic with the stored number, because statePropertyChanged reports later changes
    // only.
    activeBus = busNumber.get();
    gainParam = addParam ("gain", "Send level", { -100.0f, 6.0f }, 0.0f);
}

AuxSendPlugin::~AuxSendPlugin()
{
    // Called here while the members of this class still exist; they are gone by the time the base
    // destructor runs.
    notifyListenersOfDeletion();
}

bool AuxSendPlugin::setBusNumber (int n)
{
    if (n < 1 || n > maxBusNumber)
        return false;

    // Writes the property, and statePropertyChanged passes the new number on to activeBus.
    busNumber = n;
    return true;
}

void AuxSendPlugin::statePropertyChanged (const juce::Identifier& property)
{
    // The cached value refreshes itself from the same notification; read the tree directly.
    if (property == busNumberProperty)
        activeBus = (int)state.getProperty (busNumberProperty, 0);
}

int AuxSendPlugin::getBusNumber() const
{
    return busNumber.get();
}

void AuxSendPlugin::setGainDb (float dB)
{
    // A NaN or infinite level is ignored and the old one stays.
    if (std::isfinite (dB))
        gainParam->setParameter (dB, juce::sendNotification);
}

float AuxSendPlugin::getGainDb() const
{
    return gainParam->getCurrentValue();
}

void AuxSendPlugin::initialise (const PluginInitialisationInfo&)
{
    ramp.reset();
    // After a reset the ramp has to be asked again whether it holds the gain.
    heldGainValid = false;
}

void AuxSendPlugin::followGain (const PluginRenderContext& rc) noexcept
{
    gainParam->updateToFollowCurve (rc.editTime.getStart());

    // The starting pair, 0 dB and gain 1, already matches, so an untouched send skips the
    // conversion too.
    if (const float dB = gainParam->getCurrentValue(); dB != gainDb)
    {
        gainDb = dB;
        gain = dbToGain (dB);
    }
}

bool AuxSendPlugin::takeHeldGain (const PluginRenderContext& rc, float& heldGain, int& bus) noexcept
{
    if (hasActiveAutomation() || rc.bufferNumSamples <= 0)
        return false;

    // Unautomated, the gain moves only with the change count (counted after
    // each value is stored, so it is read before them), as the volume's.
    const auto changes = getParameterChangeCount();

    if (! heldGainValid || changes != heldGainChanges)
    {
        followGain (rc);

        // The answer is remembered only after this test passes. A refusal leaves the old flag and
        // count alone, so the next call tests again until applyToBuffer has brought the ramp to
        // the gain.
        if (! ramp.holds (gain))
            return false;

        heldGainValid = true;
        heldGainChanges = changes;
    }

    heldGain = gain;
    // Read on every call, so a new bus number takes effect even when the gain comes from the
    // remembered answer.
    bus = activeBus.load (std::memory_order_relaxed);
    return true;
}

void AuxSendPlugin::applyToBuffer (const PluginRenderContext& rc)
{
    heldGainValid = false; // the ramp may move here
    followGain (rc);

    // As the volume's: an automated gain ramps over its step, one set by hand
    // over its block. A held gain needs no edit sample (see GainRamp::holds).
    const bool held = ramp.holds (gain);
    const auto editSample = held ? 0 : timeToSample (rc.editTime.getStart(), getSampleRate());

    // The automated length is what remains of the current step: with a step start of 64 and a step
    // length of 64, edit sample 100 leaves 28 samples. The ramp then ends where the next step
    // begins, however the blocks are cut.
    if (! held)
        ramp.moveTo (gain, editSample,
                     gainParam->isAutomationActive() ? (int)(AutomatableParameter::automationStepStart (editSample) +
                                                             AutomatableParameter::automationStepSamples - editSample)
                                                     : rc.bufferNumSamples);

    // These exits come after the ramp was given its target, so a gain change isn't lost on a block
    // with nothing to send.
    if (rc.destBuffer == nullptr || rc.auxBuses == nullptr || rc.bufferNumSamples <= 0 ||
        rc.destBuffer->getNumChannels() == 0 || rc.destBuffer->hasBeenCleared())
        return;

    auto* bus = rc.auxBuses->getBusBuffer (activeBus.load (std::memory_order_relaxed));

    // A zero target alone isn't enough to skip the block: a ramp still falling to zero has to be
    // mixed, or the send would cut off abruptly.
    if (bus == nullptr || (ramp.getTarget() == 0.0f && ramp.isSteady (editSample, rc.bufferNumSamples)))
        return;

    const int srcChannels = rc.destBuffer->getNumChannels();

    // Goes by the bus's channels and repeats the last input channel where the input has fewer.
    // Input channels beyond the bus's count are not sent.
    for (int ch = 0; ch < bus->getNumChannels(); ++ch)
        ramp.addFrom (*bus, ch, rc.bufferStartSample,
                      rc.destBuffer->getReadPointer (juce::jmin (ch, srcChannels - 1), rc.bufferStartSample),
                      rc.bufferNumSamples, editSample);
}

AuxReturnPlugin::AuxReturnPlugin (const PluginCreationInfo& info)
    : Plugin (info)
{
    busNumber.referTo (state, busNumberProperty, nullptr, 0);
    activeBus = busNumber.get();
}

void AuxReturnPlugin::statePropertyChanged (const juce::Identifier& property)
{
    // The cached value refreshes itself from the same notification; read the tree directly.
    if (property == busNumberProperty)
        activeBus = (int)state.getProperty (busNumberProperty, 0);
}

AuxReturnPlugin::~AuxReturnPlugin()
{
    notifyListenersOfDeletion();
}

bool AuxReturnPlugin::setBusNumber (int n)
{
    // Uses the send's limit so that both ends accept the same numbers.
    if (n < 1 || n > AuxSendPlugin::maxBusNumber)
        return false;

    busNumber = n;
    return true;
}

int AuxReturnPlugin::getBusNumber() const
{
    return busNumber.get();
}

void AuxReturnPlugin::applyToBuffer (const PluginRenderContext& rc)
{
    if (rc.destBuffer == nullptr || rc.auxBuses == nullptr || rc.bufferNumSamples <= 0)
        return;

    auto* bus = rc.auxBuses->getBusBuffer (activeBus.load (std::memory_order_relaxed));

    // A buffer flagged as cleared would add only zeros.
    if (bus == nullptr || bus->hasBeenCleared())
        return;

    auto& dest = *rc.destBuffer;

    // Goes by the destination's channels: a mono bus feeds both sides of a stereo track.
    for (int ch = 0; ch < dest.getNumChannels(); ++ch)
        blockops::addFrom (dest, ch, rc.bufferStartSample,
                           bus->getReadPointer (juce::jmin (ch, bus->getNumChannels() - 1), rc.bufferStartSample),
                           rc.bufferNumSamples);
}

} // namespace vexadaw::engine
