/*
 * Swaps any other device type that bears JackDeviceType's name for our own, each time a device
 * manager creates its types.
 */
#include "DeviceManager.h"

#include "JackDeviceType.h"

namespace vexadaw::audio
{
void useOwnJackType (juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    int place = types.size();

    // Backwards, so a removal shifts no entry still to be visited; `place` ends at the lowest
    // index removed.
    for (int i = types.size(); --i >= 0;)
        if (types[i]->getTypeName() == JackDeviceType::typeName && dynamic_cast<JackDeviceType*> (types[i]) == nullptr)
        {
            types.remove (i);
            place = i;
        }

    for (auto* type : types)
        if (dynamic_cast<JackDeviceType*> (type) != nullptr)
            return;

    types.insert (place, new JackDeviceType());
}

void DeviceManager::createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    juce::AudioDeviceManager::createAudioDeviceTypes (types);
    useOwnJackType (types);
}
} // namespace vexadaw::audio
