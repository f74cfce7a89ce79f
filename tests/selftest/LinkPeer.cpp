// A second Ableton Link peer on this machine for the Link rig's test: joins
// the session at 120 BPM, stays for the given seconds and then prints the
// session tempo it ended with ("peer tempo=<bpm>"), so the test sees both
// that the rig found a peer and that a driven tempo reached it.
#include <ableton/Link.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main (int argc, char** argv)
{
    const int seconds = argc > 1 ? std::atoi (argv[1]) : 20;
    ableton::Link link (120.0);
    link.enable (true);
    std::printf ("peer up\n");
    std::fflush (stdout);
    std::this_thread::sleep_for (std::chrono::seconds (seconds));
    std::printf ("peer tempo=%.1f peers=%d\n", link.captureAppSessionState().tempo(), (int)link.numPeers());
    std::fflush (stdout);
    link.enable (false);
    return 0;
}
