// What the window costs at rest and while playing: the real main component
// in a mapped window on the demo song and on songs of 16, 64 and 200 tracks
// made from its tracks (each in a temporary project root and home), its own
// 30 Hz tick timed here. For each song and state it prints the CPU of the
// whole process and of the UI thread (from /proc, per thread), the main
// tick's mean time and the pixels the window asked to repaint per second,
// each beside its goal:
//
//   at rest    process <= 1 % of a core (demo), 0 repainted px/s, tick < 0.5 ms
//   playing    UI thread <= 10 % of a core (demo), <= 15 % (200 tracks)
//
// Run it under Xvfb and a JACK server, as the window tests do:
//   xvfb-run -a tests/engine/run_with_jack.sh app/build/bench/window_cost_bench [seconds = 5] [tracks...]
// With track counts given, only those songs run (0: the demo song).
// Exit codes: 0 it ran (goals met or not), 2 a bad argument.
#include "RepaintProbe.h"
#include "SixteenTrackRoot.h"
#include "window/MainComponent.h"

#include <X11/Xlib.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace juce
{
// The framework's own step of its message loop (Linux): dispatches the next
// event, sleeping until one arrives.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

using namespace vexadaw;

namespace
{
/** utime + stime of a /proc stat file, in seconds. */
double cpuSeconds (const std::string& statFile)
{
    std::ifstream in (statFile);
    std::string text ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind (')');
    if (close == std::string::npos)
        return 0.0;
    std::istringstream fields (text.substr (close + 2));
    std::string field;
    long utime = 0, stime = 0;
    // After the command: state is field 3; utime and stime are fields 14 and 15.
    for (int i = 3; i <= 15 && fields >> field; ++i)
    {
        if (i == 14)
            utime = std::atol (field.c_str());
        if (i == 15)
            stime = std::atol (field.c_str());
    }
    return (double)(utime + stime) / (double)sysconf (_SC_CLK_TCK);
}

double processCpu()
{
    return cpuSeconds ("/proc/self/stat");
}
double uiThreadCpu()
{
    return cpuSeconds ("/proc/self/task/" + std::to_string (gettid()) + "/stat");
}

/** The demo song with its tracks repeated to `tracks` (0: as it is). */
juce::File writeSong (const juce::File& root, int tracks)
{
    juce::var song = juce::JSON::parse (juce::File (VEXADAW_DEMO_SONG));
    if (auto* list = song["tracks"].getArray(); list != nullptr && tracks > 0 && ! list->isEmpty())
    {
        const auto original = *list;
        list->clearQuick();
        for (int i = 0; i < tracks; ++i)
        {
            auto copy = juce::JSON::parse (juce::JSON::toString (original[i % original.size()]));
            if (auto* object = copy.getDynamicObject(); object != nullptr && i >= original.size())
                object->setProperty ("name", copy["name"].toString() + "_" + juce::String (i / original.size() + 1));
            list->add (copy);
        }
    }
    auto file = root.getChildFile ("songs/bench.json");
    file.replaceWithText (juce::JSON::toString (song));
    return file;
}

/** Runs the component's tick at 30 Hz, timing each one. */
struct TimedTick final : juce::Timer
{
    explicit TimedTick (MainComponent& c)
        : component (c)
    {
    }
    void timerCallback() override
    {
        const double start = juce::Time::getMillisecondCounterHiRes();
        component.timerCallback();
        sumMs += juce::Time::getMillisecondCounterHiRes() - start;
        ++count;
    }
    MainComponent& component;
    double sumMs = 0.0;
    int count = 0;
};

struct Figures
{
    double processPercent = 0.0, uiPercent = 0.0, tickMs = 0.0, pixelsPerSecond = 0.0;
};

void runLoop (double seconds)
{
    // As the program's own loop does: wait for the next event (the 30 Hz
    // tick brings one at least every 33 ms). The framework's timed loop
    // instead looks for one every millisecond, which the UI thread's figure
    // would count.
    const double end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    while (juce::Time::getMillisecondCounterHiRes() < end)
        juce::dispatchNextMessageOnSystemQueue (false);
}

Figures measure (MainComponent& component, TimedTick& tick, test::RepaintProbe& probe, double seconds)
{
    probe.reset();
    tick.sumMs = 0.0;
    tick.count = 0;
    const double wall0 = juce::Time::getMillisecondCounterHiRes(), process0 = processCpu(), ui0 = uiThreadCpu();
    runLoop (seconds);
    const double wall = (juce::Time::getMillisecondCounterHiRes() - wall0) / 1000.0;
    Figures f;
    f.processPercent = 100.0 * (processCpu() - process0) / wall;
    f.uiPercent = 100.0 * (uiThreadCpu() - ui0) / wall;
    f.tickMs = tick.count > 0 ? tick.sumMs / tick.count : 0.0;
    f.pixelsPerSecond = (double)probe.requestedPixels() / wall;
    juce::ignoreUnused (component);
    return f;
}

const char* verdict (bool met)
{
    return met ? "met" : "NOT MET";
}

void runSong (int tracks, double seconds)
{
    const auto base = makeBenchRoot ("window-cost-bench", "bench");
    setenv ("VEXADAW_NO_SIDECAR", "1", 1);
    writeSong (base.getChildFile ("root"), tracks);
    const juce::String name = tracks > 0 ? juce::String (tracks) + " tracks" : juce::String ("demo");

    {
        MainComponent component;
        component.stopTimer();
        component.setSize (1400, 900);
        component.addToDesktop (0);
        component.setVisible (true);
        TimedTick tick (component);
        tick.startTimer (1000 / 30);
        test::RepaintProbe probe (component);

        runLoop (4.0); // the device starts, the first paints, animations end
        probe.attach();
        const auto rest = measure (component, tick, probe, seconds);
        if (std::getenv ("WINDOW_COST_DESCRIBE") != nullptr)
            std::printf ("%s\n", probe.describe().toRawUTF8());

        auto* edit = component.getLiveEdit()->getEdit();
        const bool device = component.getDeviceManager().getCurrentAudioDevice() != nullptr && edit != nullptr;
        component.getPlayButton().triggerClick();
        runLoop (1.0);
        const auto playing = measure (component, tick, probe, seconds);
        if (std::getenv ("WINDOW_COST_DESCRIBE") != nullptr)
            std::printf ("%s\n", probe.describe().toRawUTF8());
        const bool played = edit != nullptr && component.getLiveEdit()->getEdit()->getTransport().isPlaying();
        component.getPlayButton().triggerClick();
        runLoop (0.3);
        tick.stopTimer();
        probe.detach();
        component.removeFromDesktop();

        const bool demo = tracks == 0;
        std::printf ("%s%s\n", name.toRawUTF8(),
                     device ? (played ? "" : " (the transport did not play)") : " (no audio device)");
        std::printf ("  rest     process %5.1f %%%s  ui thread %5.1f %%  tick %.3f ms (goal < 0.5: %s)  repainted "
                     "%.0f px/s (goal 0: %s)\n",
                     rest.processPercent,
                     demo ? (rest.processPercent <= 1.0 ? " (goal <= 1: met)" : " (goal <= 1: NOT MET)") : "",
                     rest.uiPercent, rest.tickMs, verdict (rest.tickMs < 0.5), rest.pixelsPerSecond,
                     verdict (rest.pixelsPerSecond == 0.0));
        const double uiGoal = demo ? 10.0 : tracks >= 200 ? 15.0 : 0.0;
        std::printf ("  playing  process %5.1f %%  ui thread %5.1f %%", playing.processPercent, playing.uiPercent);
        if (uiGoal > 0.0)
            std::printf (" (goal <= %.0f: %s)", uiGoal, verdict (playing.uiPercent <= uiGoal));
        std::printf ("  tick %.3f ms  repainted %.0f px/s\n", playing.tickMs, playing.pixelsPerSecond);
        std::fflush (stdout);
    }
    base.deleteRecursively();
}
} // namespace

int main (int argc, char** argv)
{
    double seconds = 5.0;
    std::vector<int> songs{ 0, 16, 64, 200 };
    if (argc > 1)
    {
        seconds = std::atof (argv[1]);
        if (! (seconds > 0.0 && seconds <= 600.0))
        {
            std::fprintf (stderr, "window_cost_bench: seconds must lie in (0, 600], got '%s'\n", argv[1]);
            return 2;
        }
    }
    if (argc > 2)
    {
        songs.clear();
        for (int i = 2; i < argc; ++i)
        {
            char* end = nullptr;
            const long n = std::strtol (argv[i], &end, 10);
            if (end == argv[i] || *end != 0 || n < 0 || n > 1000)
            {
                std::fprintf (stderr, "window_cost_bench: a track count is 0 (the demo) to 1000, got '%s'\n", argv[i]);
                return 2;
            }
            songs.push_back ((int)n);
        }
    }

    // A window manager's atoms: the framework looks up the window's state
    // by them as it opens a window, and a bare X server (Xvfb, no window
    // manager) has none until a client makes them.
    Display* manager = XOpenDisplay (nullptr);
    if (manager != nullptr)
    {
        for (const char* atom : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_STATE", "_NET_WM_PING" })
            XInternAtom (manager, atom, False);
        XSync (manager, False);
    }

    juce::ScopedJuceInitialiser_GUI gui;
    for (const int tracks : songs)
        runSong (tracks, seconds);
    if (manager != nullptr)
        XCloseDisplay (manager);
    return 0;
}
