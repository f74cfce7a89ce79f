/*
 * Finds audio devices by asking a running JACK server which clients own audio ports, and keeps the
 * answer as two name lists, one per direction. Scanning replaces both lists; the name, index and
 * default queries only read them, and creating a device accepts only names found in them, so a
 * scan has to come first. A created device gets a callback that scans again and tells this type's
 * listeners.
 */
#include "JackDeviceType.h"

#include "JackClientOpener.h"
#include "JackDevice.h"

#include <jack/jack.h>

namespace vexadaw::audio
{
namespace
{
/** Client names owning audio ports in the given direction, those with
    physical (hardware) ports first, each once, in the server's order. */
juce::StringArray clientsWithPorts (jack_client_t* client, unsigned long direction, const juce::String& ownName)
{
    juce::StringArray physical, others;

    // The result is null when no port matches, which leaves both lists empty; otherwise it is an
    // array ending in a null pointer that must go back through jack_free.
    if (auto** ports = jack_get_ports (client, nullptr, JACK_DEFAULT_AUDIO_TYPE, direction))
    {
        for (auto** p = ports; *p != nullptr; ++p)
        {
            // A port's full name is client:port, so "system:playback_1" yields "system".
            const auto owner = juce::String::fromUTF8 (*p).upToFirstOccurrenceOf (":", false, false);
            // Our own clients ("vexadaw", "vexadaw-01", ...) are never devices.
            if (owner == ownName || owner.startsWith (ownName + "-"))
                continue;

            auto* port = jack_port_by_name (client, *p);
            const bool isPhysical = port != nullptr && (jack_port_flags (port) & JackPortIsPhysical) != 0;
            auto& list = isPhysical ? physical : others;

            if (! physical.contains (owner) && ! others.contains (owner))
                list.add (owner);
        }

        jack_free (ports);
    }

    physical.addArray (others);
    return physical;
}
} // namespace

JackDeviceType::JackDeviceType (juce::String name)
    : juce::AudioIODeviceType (typeName)
    , clientName (std::move (name))
{
}

JackDeviceType::~JackDeviceType() = default;

void JackDeviceType::scanForDevices()
{
    // Cleared before the server is asked, so a failed open leaves no stale names.
    inputNames.clear();
    outputNames.clear();
    jack_status_t status{};
    // "vexadaw" gives "vexadaw-scan", which the own-name test in clientsWithPorts skips.
    const auto scanName = clientName + "-scan";
    JackDevice::releaseClientsOfLostServer();

    if (auto* client = openJackClient (scanName, status))
    {
        // Inputs record from clients' output ports; outputs play into input ports.
        inputNames = clientsWithPorts (client, JackPortIsOutput, clientName);
        outputNames = clientsWithPorts (client, JackPortIsInput, clientName);
        closeJackClient (client);
    }
}

juce::StringArray JackDeviceType::getDeviceNames (bool wantInputNames) const
{
    return wantInputNames ? inputNames : outputNames;
}

int JackDeviceType::getDefaultDeviceIndex (bool forInput) const
{
    // Index 0 is a hardware client whenever physical names were collected, because
    // clientsWithPorts puts those first.
    return (forInput ? inputNames : outputNames).isEmpty() ? -1 : 0;
}

int JackDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    // A null pointer or a device of another type fails the cast and gives -1, as does a name that
    // is no longer listed.
    if (auto* jack = dynamic_cast<JackDevice*> (device))
        return asInput ? inputNames.indexOf (jack->getInputDeviceName())
                       : outputNames.indexOf (jack->getOutputDeviceName());
    return -1;
}

juce::AudioIODevice* JackDeviceType::createDevice (const juce::String& outputDeviceName,
                                                   const juce::String& inputDeviceName)
{
    // An unlisted name is dropped rather than failing the call: output "system" with an unknown
    // input gives an output-only device.
    const bool knownOutput = outputDeviceName.isNotEmpty() && outputNames.contains (outputDeviceName);
    const bool knownInput = inputDeviceName.isNotEmpty() && inputNames.contains (inputDeviceName);

    if (! knownOutput && ! knownInput)
        return nullptr;

    // When the server goes away, a fresh scan finds no devices and the
    // manager listening to this type closes the device it had open.
    juce::WeakReference<JackDeviceType> self (this);
    return new JackDevice (clientName, knownOutput ? outputDeviceName : juce::String(),
                           knownInput ? inputDeviceName : juce::String(),
                           [self]
                           {
                               if (auto* type = self.get())
                               {
                                   // Scanning comes first so that listeners read the new lists.
                                   type->scanForDevices();
                                   type->callDeviceChangeListeners();
                               }
                           });
}
} // namespace vexadaw::audio
