// What the window costs at rest and while playing: the real main component
// in a mapped window on the demo song and on songs of 16, 64 and 200 tracks
// made from its tracks (each in a temporary project root and home), ticking
// on its own clock. Rest is measured once the engine sleeps (its tracks and
// master chain, after their tails). For each song and state it prints the CPU of the whole
// process and of the UI thread (exact, from each thread's schedstat), the
// busiest threads at rest, the main tick's mean time and the pixels the
// window asked to repaint per second, each beside its goal:
//
//   at rest    process <= 1 % of a core (demo), 0 repainted px/s, tick < 0.5 ms
//   playing    UI thread <= 10 % of a core (demo), <= 15 % (200 tracks)
//
// While playing it also drives the tick by hand in the arrangement, the
// score and the piano roll, and prints what a frame of each asks to repaint
// (repaints, pixels) and how long that area takes to paint.
//
// First it prints what the framework alone costs at rest here: an empty
// window with one text field, which no window of this framework goes below.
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
#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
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
/** Time on a CPU from a /proc schedstat file (its first field, in
    nanoseconds), in seconds: exact, where the tick-sampled utime and stime
    miss the short wakeups that make up most of a program at rest. */
double schedSeconds (const std::string& file)
{
    std::ifstream in (file);
    double ns = 0.0;
    in >> ns;
    return ns / 1.0e9;
}

/** Each live thread's CPU time and name. */
std::map<std::string, std::pair<std::string, double>> threadTimes()
{
    std::map<std::string, std::pair<std::string, double>> times;
    for (const auto& entry : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        const auto dir = entry.getFullPathName().toStdString();
        std::ifstream comm (dir + "/comm");
        std::string name;
        std::getline (comm, name);
        times[entry.getFileName().toStdString()] = { name, schedSeconds (dir + "/schedstat") };
    }
    return times;
}

double uiThreadCpu()
{
    return schedSeconds ("/proc/self/task/" + std::to_string (gettid()) + "/schedstat");
}

/** The CPU of the whole process between two readings of threadTimes() (threads
    that started in between count from 0), and the busiest threads (the UI
    thread as "UI"). */
struct ProcessShare
{
    double percent = 0.0;
    std::string busiest;
};

ProcessShare processShare (const std::map<std::string, std::pair<std::string, double>>& before,
                           const std::map<std::string, std::pair<std::string, double>>& after, double wall)
{
    ProcessShare share;
    std::vector<std::pair<double, std::string>> sorted;
    for (const auto& [tid, named] : after)
    {
        const auto found = before.find (tid);
        const double used = 100.0 * (named.second - (found != before.end() ? found->second.second : 0.0)) / wall;
        share.percent += used;
        sorted.push_back ({ used, tid == std::to_string (gettid()) ? std::string ("UI") : named.first });
    }
    std::sort (sorted.rbegin(), sorted.rend());
    char line[96];
    for (size_t i = 0; i < sorted.size() && i < 5 && sorted[i].first >= 0.05; ++i)
    {
        std::snprintf (line, sizeof (line), "%s%s %.2f", i > 0 ? ", " : "", sorted[i].second.c_str(), sorted[i].first);
        share.busiest += line;
    }
    return share;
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

struct Figures
{
    double processPercent = 0.0, uiPercent = 0.0, tickMs = 0.0, pixelsPerSecond = 0.0;
    double saveChipPixelsPerSecond = 0.0; ///< of pixelsPerSecond: the save chip's clock
    std::string busiest;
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

Figures measure (MainComponent& component, test::RepaintProbe& probe, double seconds)
{
    probe.reset();
    auto& clock = component.getTickClock();
    const int ticks0 = clock.getTickCount();
    const double tickMs0 = clock.getTickMilliseconds();
    const double wall0 = juce::Time::getMillisecondCounterHiRes(), ui0 = uiThreadCpu();
    const auto threads0 = threadTimes();
    runLoop (seconds);
    const double wall = (juce::Time::getMillisecondCounterHiRes() - wall0) / 1000.0;
    Figures f;
    const auto share = processShare (threads0, threadTimes(), wall);
    f.processPercent = share.percent;
    f.busiest = share.busiest;
    f.uiPercent = 100.0 * (uiThreadCpu() - ui0) / wall;
    const int ticks = clock.getTickCount() - ticks0;
    f.tickMs = ticks > 0 ? (clock.getTickMilliseconds() - tickMs0) / ticks : 0.0;
    f.pixelsPerSecond = (double)probe.requestedPixels() / wall;
    // The save chip counts the seconds since the last save, then the
    // minutes: once a second at most, by design.
    for (const auto& r : probe.getRequests())
        if (r.source == &component.getSaveChip())
            f.saveChipPixelsPerSecond += (double)r.area.getWidth() * r.area.getHeight() / wall;
    return f;
}

/** The frames the window's own tick asks for while playing, one view at a
    time: the tick driven by hand every 33 ms (with the message loop, where
    a view's own timer runs, in between), then what it asked to repaint
    painted into an image as the window paints it (the component and every
    child under the asked area). The mean pixels and paint time a frame. */
struct FrameFigures
{
    double pixels = 0.0, paintMs = 0.0, requests = 0.0;
};

FrameFigures measureFrames (MainComponent& component, test::RepaintProbe& probe, int frames)
{
    auto& clock = component.getTickClock();
    clock.stop();
    juce::Image image (juce::Image::RGB, component.getWidth(), component.getHeight(), true);
    FrameFigures f;
    probe.reset();
    for (int i = 0; i < frames; ++i)
    {
        runLoop (0.033);
        component.tick();
        juce::RectangleList<int> asked;
        for (const auto& r : probe.getRequests())
            asked.add (r.area.getIntersection (component.getLocalBounds()));
        f.requests += (double)probe.getRequests().size();
        probe.reset();
        for (const auto& r : asked)
            f.pixels += (double)r.getWidth() * r.getHeight();
        juce::Graphics g (image);
        if (! g.reduceClipRegion (asked))
            continue;
        const double start = juce::Time::getMillisecondCounterHiRes();
        component.paintEntireComponent (g, false);
        f.paintMs += juce::Time::getMillisecondCounterHiRes() - start;
    }
    clock.start();
    f.pixels /= frames;
    f.paintMs /= frames;
    f.requests /= frames;
    return f;
}

/** What the framework itself costs at rest here: an empty window holding
    one text field (the framework's text editor watches the pointer for as
    long as one exists), on the desktop, for `seconds`. */
double frameworkFloor (double seconds)
{
    juce::Component window;
    juce::TextEditor field;
    window.addAndMakeVisible (field);
    field.setBounds (10, 10, 200, 24);
    window.setSize (1400, 900);
    window.addToDesktop (0);
    window.setVisible (true);
    runLoop (2.0);
    const auto before = threadTimes();
    const double wall0 = juce::Time::getMillisecondCounterHiRes();
    runLoop (seconds);
    const double wall = (juce::Time::getMillisecondCounterHiRes() - wall0) / 1000.0;
    const auto share = processShare (before, threadTimes(), wall);
    window.removeFromDesktop();
    return share.percent;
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
        component.setSize (1400, 900);
        component.addToDesktop (0);
        component.setVisible (true);
        test::RepaintProbe probe (component);

        // The device starts, the first paints and animations end; then the
        // engine's tracks and master fall asleep once their tails have
        // died away, which the listening tap's rest lines (-120 dB, once a
        // second) show.
        runLoop (4.0);
        const double settle0 = juce::Time::getMillisecondCounterHiRes();
        const auto ears = base.getChildFile ("root/agent/ipc/ears.jsonl");
        bool asleep = false;
        while (! asleep && juce::Time::getMillisecondCounterHiRes() - settle0 < 60000.0)
        {
            runLoop (0.5);
            juce::StringArray lines;
            lines.addLines (ears.loadFileAsString());
            lines.removeEmptyStrings();
            asleep = ! lines.isEmpty() && lines[lines.size() - 1].contains ("\"rms_db\":[-120.0,-120.0]");
        }
        const double settled = 4.0 + (juce::Time::getMillisecondCounterHiRes() - settle0) / 1000.0;
        probe.attach();
        const auto rest = measure (component, probe, seconds);
        if (std::getenv ("WINDOW_COST_DESCRIBE") != nullptr)
            std::printf ("%s\n", probe.describe().toRawUTF8());

        auto* edit = component.getLiveEdit()->getEdit();
        const bool device = component.getDeviceManager().getCurrentAudioDevice() != nullptr && edit != nullptr;
        component.getPlayButton().triggerClick();
        runLoop (1.0);
        const auto playing = measure (component, probe, seconds);
        if (std::getenv ("WINDOW_COST_DESCRIBE") != nullptr)
            std::printf ("%s\n", probe.describe().toRawUTF8());
        const bool played = edit != nullptr && component.getLiveEdit()->getEdit()->getTransport().isPlaying();

        // A frame of each view that shows the playhead.
        const std::pair<const char*, std::function<void()>> views[] = {
            { "arrange", [] {} },
            { "score", [&] { component.showScore (true); } },
            // Last: going back from the roll saves and rebuilds the edit.
            { "roll", [&] { component.editTrackInRoll (0, false); } },
        };
        std::vector<std::pair<const char*, FrameFigures>> frames;
        for (const auto& [view, show] : views)
        {
            show();
            runLoop (0.3);
            frames.push_back ({ view, measureFrames (component, probe, std::max (10, (int)(seconds * 12.0))) });
        }
        component.setEditorMode (0);
        runLoop (0.2);
        component.getPlayButton().triggerClick();
        runLoop (0.3);
        probe.detach();
        component.removeFromDesktop();

        const bool demo = tracks == 0;
        std::printf ("%s%s, at rest after %.1f s%s\n", name.toRawUTF8(),
                     device ? (played ? "" : " (the transport did not play)") : " (no audio device)", settled,
                     asleep ? " (the engine asleep)" : " (the engine still awake)");
        const double restPixels = std::max (0.0, rest.pixelsPerSecond - rest.saveChipPixelsPerSecond);
        std::printf ("  rest     process %5.1f %%%s  ui thread %5.1f %%  tick %.3f ms (goal < 0.5: %s)  repainted "
                     "%.0f px/s (goal 0: %s) + the save chip's clock %.0f px/s\n",
                     rest.processPercent,
                     demo ? (rest.processPercent <= 1.0 ? " (goal <= 1: met)" : " (goal <= 1: NOT MET)") : "",
                     rest.uiPercent, rest.tickMs, verdict (rest.tickMs < 0.5), restPixels, verdict (restPixels < 0.5),
                     rest.saveChipPixelsPerSecond);
        const double uiGoal = demo ? 10.0 : tracks >= 200 ? 15.0 : 0.0;
        std::printf ("           by thread: %s\n", rest.busiest.c_str());
        std::printf ("  playing  process %5.1f %%  ui thread %5.1f %%", playing.processPercent, playing.uiPercent);
        if (uiGoal > 0.0)
            std::printf (" (goal <= %.0f: %s)", uiGoal, verdict (playing.uiPercent <= uiGoal));
        std::printf ("  tick %.3f ms  repainted %.0f px/s\n", playing.tickMs, playing.pixelsPerSecond);
        for (const auto& [view, frame] : frames)
            std::printf ("  a frame playing, %-7s %6.1f repaints, %8.0f px, painted in %.3f ms\n", view, frame.requests,
                         frame.pixels, frame.paintMs);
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

    // The audio threads the program runs with (VexaDawApp::initialise).
    setenv ("VEXADAW_AUDIO_THREADS", "1", 0);

    juce::ScopedJuceInitialiser_GUI gui;
    std::printf ("framework floor at rest: an empty window with a text field %.1f %% of a core\n",
                 frameworkFloor (seconds));
    std::fflush (stdout);
    for (const int tracks : songs)
        runSong (tracks, seconds);
    if (manager != nullptr)
        XCloseDisplay (manager);
    return 0;
}
