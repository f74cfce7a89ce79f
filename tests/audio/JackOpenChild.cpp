// One program of the open race in JackDeviceTests: says READY, waits for one
// byte on its standard input (the start signal every program gets at once),
// lists the
// server's devices and opens our JACK device on "system", prints its
// client name (or why it failed) on one line, and keeps the client until its
// standard input closes, so that every program's client is on the server at
// the same time; then closes it and exits with 0.
#include "audio/JackDevice.h"
#include "audio/JackDeviceType.h"

#include <cstdio>
#include <unistd.h>

int main()
{
    std::printf ("READY\n");
    std::fflush (stdout);

    char go = 0;
    if (::read (STDIN_FILENO, &go, 1) != 1)
        return 2;

    vexadaw::audio::JackDeviceType type;
    type.scanForDevices();
    std::unique_ptr<juce::AudioIODevice> device (type.createDevice ("system", ""));
    auto* jack = dynamic_cast<vexadaw::audio::JackDevice*> (device.get());

    if (jack == nullptr)
    {
        std::printf ("FAIL no device named system\n");
        return 1;
    }

    juce::BigInteger outputs;
    outputs.setRange (0, 2, true);
    const auto error = jack->open ({}, outputs, 44100.0, 512);

    if (error.isNotEmpty() || jack->getClientName().isEmpty())
    {
        std::printf ("FAIL %s\n", (error.isNotEmpty() ? error : jack->getLastError()).toRawUTF8());
        return 1;
    }

    std::printf ("OPEN %s\n", jack->getClientName().toRawUTF8());
    std::fflush (stdout);

    while (::read (STDIN_FILENO, &go, 1) > 0)
    {
    }

    jack->close();
    return 0;
}
