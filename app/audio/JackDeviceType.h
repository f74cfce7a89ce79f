#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace vexadaw::audio
{
/** The JACK device type: lists the clients of the running JACK server as
    devices and creates `JackDevice`s on them.

    An output device is a client with audio input ports we can play into
    (the hardware's "system" first), an input device a client with audio
    output ports we can record from. Our own clients are never listed. The
    server is never started on demand: with no server running, no device is
    listed. Message thread only. */
class JackDeviceType : public juce::AudioIODeviceType
{
public:
    static constexpr const char* typeName = "JACK";

    /** clientName names our client on the server (its ports read
        "<clientName>:out_1" and so on). */
    explicit JackDeviceType (juce::String clientName = "vexadaw");
    ~JackDeviceType() override;

    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames = false) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice*, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName,
                                       const juce::String& inputDeviceName) override;

private:
    juce::String clientName;
    juce::StringArray inputNames, outputNames;

    JUCE_DECLARE_WEAK_REFERENCEABLE (JackDeviceType)
    JUCE_DECLARE_NON_COPYABLE (JackDeviceType)
};
} // namespace vexadaw::audio
