// A second Ableton Link peer on this machine for the Link rig's test: joins
// the session at 120 BPM, stays until the stop file (second argument) exists,
// or for the given seconds at most, and then prints the session tempo it
// ended with ("peer tempo=<bpm>"), so the test sees both that the rig found a
// peer and that a driven tempo reached it. The test ends it with the stop
// file, so a slow rig never outlives it.
#include <ableton/Link.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

int main (int argc, char** argv)
{
    const int seconds = argc > 1 ? std::atoi (argv[1]) : 20;
    ableton::Link link (120.0);
    link.enable (true);
    std::printf ("peer up\n");
    std::fflush (stdout);
    const char* stopFile = argc > 2 ? argv[2] : nullptr;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (seconds);

    while (std::chrono::steady_clock::now() < end && (stopFile == nullptr || ! std::filesystem::exists (stopFile)))
        std::this_thread::sleep_for (std::chrono::milliseconds (50));

    std::printf ("peer tempo=%.1f peers=%d\n", link.captureAppSessionState().tempo(), (int)link.numPeers());
    std::fflush (stdout);
    link.enable (false);
    return 0;
}
