// Edit, undo and redo of one note on a big song, as the window does them: a
// generated song of N tracks (default 200) of built-in voices, about 1,600
// notes each (320,000 notes at 200 tracks), opened by the real main
// component. A step is one added note (a lane click: toggleDrumHit), one
// SongController::undo(), one redo(), each followed by the window's tick and
// the messages it posted; the time of each (median and worst, and the message
// thread's own CPU time, which on a machine shared with other work does not
// count the waits for a core), and the resident memory each step adds (after
// 20 warm-up steps, over the next ones). Then the same steps on the session
// alone (SongSession::snapshotUndo, undo, redo).
// Target: at 200 tracks each step under 50 ms, memory growing under 5 MB a
// step. Not a test: run it by hand on an idle machine,
//   xvfb-run -a app/build/bench/undo_bench [tracks = 200] [steps = 40]
// (the test command runs it once on 8 tracks).
#include "SixteenTrackRoot.h"
#include "session/SongSession.h"
#include "window/MainComponent.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <ctime>
#include <unistd.h>
#include <vector>

namespace
{
const char* voices[] = { "kick_808", "snare", "hat", "clap_909", "bass_warm", "rhodes", "supersaw", "pad_evolve" };

/** A song of `tracks` tracks, 200 bars, eight sixteenths a bar each. */
juce::String generatedSong (int tracks)
{
    // Built in a std::string: growing one text of 20 MB a piece at a time.
    std::string text = "{\"bpm\":128,\"lengthBars\":200,\"master\":[{\"id\":\"master_limiter\"}],\"tracks\":[";
    char buf[160];
    for (int t = 0; t < tracks; ++t)
    {
        const auto* voice = voices[t % 8];
        std::snprintf (buf, sizeof (buf),
                       "%s{\"name\":\"%s_%d\",\"source\":{\"kind\":\"faust\",\"id\":\"%s\"},\"notes\":[",
                       t > 0 ? "," : "", voice, t, voice);
        text += buf;
        int n = 0;
        for (int bar = 0; bar < 200; ++bar)
            for (int step = 0; step < 16; step += 2)
            {
                std::snprintf (buf, sizeof (buf), "%s{\"start\":%g,\"len\":0.24,\"pitch\":%d,\"vel\":0.8}",
                               n++ > 0 ? "," : "", bar * 4 + step * 0.25, 36 + (t * 5 + step) % 40);
                text += buf;
            }
        text += "]}";
    }
    text += "]}";
    return juce::String::fromUTF8 (text.data(), (int)text.size());
}

double residentMb()
{
    long pages = 0, resident = 0;
    if (auto* f = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose (f);
    }
    return (double)resident * (double)sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
}

/** The calling thread's CPU time in milliseconds: on a machine shared with
    other work the wall time of a step also counts the time the thread
    waited for a core. */
double threadCpuMs()
{
    timespec ts{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec * 1.0e3 + (double)ts.tv_nsec / 1.0e6;
}

struct Timing
{
    std::vector<double> wall, cpu;
};

struct Figures
{
    Timing add, undo, redo;
};

template <typename Fn>
void timed (Timing& timing, Fn&& fn)
{
    const double start = juce::Time::getMillisecondCounterHiRes(), cpu = threadCpuMs();
    fn();
    timing.cpu.push_back (threadCpuMs() - cpu);
    timing.wall.push_back (juce::Time::getMillisecondCounterHiRes() - start);
}

double median (std::vector<double> times)
{
    std::sort (times.begin(), times.end());
    return times[times.size() / 2];
}

void print (const char* what, const Timing& timing)
{
    std::printf ("  %-5s median %8.2f ms   worst %8.2f ms   message thread CPU median %8.2f ms\n", what,
                 median (timing.wall), *std::max_element (timing.wall.begin(), timing.wall.end()), median (timing.cpu));
}

/** Runs steps of add, undo, redo; one warm-up round first. Returns the MB a
    step adds: measured over the steps after the warm-up. */
template <typename Add, typename Undo, typename Redo>
double run (int steps, Figures& figures, Add&& add, Undo&& undo, Redo&& redo)
{
    for (int i = 0; i < 20; ++i)
        add (i);
    const double before = residentMb();
    for (int i = 0; i < steps; ++i)
    {
        timed (figures.add, [&] { add (20 + i); });
        timed (figures.undo, undo);
        timed (figures.redo, redo);
    }
    return (residentMb() - before) / steps;
}
} // namespace

int main (int argc, char** argv)
{
    const int tracks = argc > 1 ? std::max (1, std::atoi (argv[1])) : 200;
    const int steps = argc > 2 ? std::max (1, std::atoi (argv[2])) : 40;
    std::setvbuf (stdout, nullptr, _IOLBF, 0);
    juce::ScopedJuceInitialiser_GUI gui;

    const auto base = makeBenchRoot ("undo-bench", "big");
    setenv ("VEXADAW_NO_SIDECAR", "1", 1);
    base.getChildFile ("root/songs/big.json").replaceWithText (generatedSong (tracks));
    std::printf ("song: %d tracks, %d notes\n", tracks, tracks * 1600);

    int failures = 0;
    {
        vexadaw::MainComponent component;
        component.getTickClock().stop();
        if (auto* live = component.getLiveEdit())
            live->finishRebuild();
        auto& session = component.getSession();
        if ((int)session.song().tracks.size() != tracks)
        {
            std::printf ("the song did not open\n");
            return 1;
        }

        // What the window posts for later (the lanes a rebuild retired) is
        // handled as the program's message loop handles it after a step.
        const auto settle = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (1); };
        Figures window;
        const double windowMb = run (
            steps, window,
            [&] (int i)
            {
                component.toggleDrumHit (i % tracks, 0.125 + 4.0 * i);
                component.tick();
                settle();
            },
            [&]
            {
                component.getSongs().undo();
                component.tick();
                settle();
            },
            [&]
            {
                component.getSongs().redo();
                component.tick();
                settle();
            });
        std::printf ("the window (a lane click, Undo, Redo; each with the tick after it and its posted messages):\n");
        print ("add", window.add);
        print ("undo", window.undo);
        print ("redo", window.redo);
        std::printf ("  resident memory: %+.2f MB a step (add, undo and redo)\n", windowMb);

        Figures alone;
        const double aloneMb = run (
            steps, alone,
            [&] (int i)
            {
                session.snapshotUndo();
                session.song().tracks[(size_t)(i % tracks)].notes.push_back ({ 0.5 + i, 0.25, 60, 0.8, 1.0 });
            },
            [&] { session.undo(); }, [&] { session.redo(); });
        std::printf ("the session alone (snapshotUndo and a note, undo, redo; saves included):\n");
        print ("add", alone.add);
        print ("undo", alone.undo);
        print ("redo", alone.redo);
        std::printf ("  resident memory: %+.2f MB a step\n", aloneMb);

        for (const auto* timing : { &window.add, &window.undo, &window.redo })
            if (tracks >= 200 && median (timing->wall) > 50.0)
                ++failures;
        if (tracks >= 200 && windowMb > 5.0)
            ++failures;
        session.waitForSaves();
    }
    base.deleteRecursively();
    std::printf ("%s\n", failures == 0 ? "targets met (or not measured below 200 tracks)" : "targets NOT met");
    return 0;
}
