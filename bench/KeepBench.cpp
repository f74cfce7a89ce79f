// A KEEP of a take on a big song, as the window does it: a generated song of
// N notes (default 2,000,000, over 64 tracks) opened by the real main
// component, one note added by a lane click while the take is under review,
// the take (the song with one more note) proposed, KEEP pressed, the agent's
// merged song written to the song file and its "accepted" read by the
// window's tick, then the window ticked until its saves have ended. Prints
// the time each step holds the message thread (wall and the thread's own
// CPU time), the longest of them, and how long the saves went on behind
// the window. What a KEEP may freeze: the window's frames, so each step
// should stay far under a second. Not a test: run it by hand,
//   xvfb-run -a app/build/bench/keep_bench [notes = 2000000] [tracks = 64]
// (the test command runs it once on 20,000 notes).
#include "SixteenTrackRoot.h"
#include "session/SongSession.h"
#include "song/SongReader.h"
#include "window/MainComponent.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace
{
/** A song of `tracks` tracks sharing `notes` notes, a thirty-second apart;
    with `extra`, one more note at the end of the first track. */
std::string generatedSong (int notes, int tracks, bool extra)
{
    const int perTrack = std::max (1, notes / tracks);
    const int bars = perTrack / 32 + 2;
    std::string text = "{\"bpm\":120,\"lengthBars\":" + std::to_string (bars) + ",\"tracks\":[";
    char buf[160];
    for (int t = 0; t < tracks; ++t)
    {
        std::snprintf (
            buf, sizeof (buf),
            "%s{\"name\":\"kick_%d\",\"trackId\":\"t%d\",\"source\":{\"kind\":\"faust\",\"id\":\"kick_808\"},"
            "\"notes\":[",
            t > 0 ? "," : "", t, t);
        text += buf;
        for (int n = 0; n < perTrack; ++n)
        {
            std::snprintf (buf, sizeof (buf), "%s{\"start\":%g,\"len\":0.1,\"pitch\":%d,\"vel\":0.8}", n > 0 ? "," : "",
                           n * 0.125, 36 + (t + n) % 12);
            text += buf;
        }
        if (extra && t == 0)
        {
            std::snprintf (buf, sizeof (buf), ",{\"start\":%g,\"len\":0.1,\"pitch\":60,\"vel\":0.8}",
                           perTrack * 0.125 + 0.0625);
            text += buf;
        }
        text += "]}";
    }
    text += "]}";
    return text;
}

double threadCpuMs()
{
    timespec ts{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec * 1.0e3 + (double)ts.tv_nsec / 1.0e6;
}

double longest = 0.0;

template <typename Fn>
void step (const char* what, Fn&& fn)
{
    const double start = juce::Time::getMillisecondCounterHiRes(), cpu = threadCpuMs();
    fn();
    const double wall = juce::Time::getMillisecondCounterHiRes() - start;
    longest = std::max (longest, wall);
    std::printf ("  %-44s %9.1f ms   message thread CPU %9.1f ms\n", what, wall, threadCpuMs() - cpu);
}

void writeText (const juce::File& file, const std::string& text)
{
    file.replaceWithData (text.data(), text.size());
}
} // namespace

int main (int argc, char** argv)
{
    const int notes = argc > 1 ? std::max (64, std::atoi (argv[1])) : 2000000;
    const int tracks = argc > 2 ? std::max (1, std::atoi (argv[2])) : 64;
    std::setvbuf (stdout, nullptr, _IOLBF, 0);
    juce::ScopedJuceInitialiser_GUI gui;

    const auto base = makeBenchRoot ("keep-bench", "big");
    setenv ("VEXADAW_NO_SIDECAR", "1", 1);
    const auto root = base.getChildFile ("root");
    const auto songFile = root.getChildFile ("songs/big.json");
    const auto ipc = root.getChildFile ("agent/ipc");
    writeText (songFile, generatedSong (notes, tracks, false));
    std::printf ("song: %d tracks, %d notes, %.1f MB\n", tracks, notes, (double)songFile.getSize() / 1.0e6);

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
        const auto emit = [&] (const juce::String& kind, const juce::String& members)
        {
            ipc.createDirectory();
            ipc.getChildFile ("events.jsonl")
                .appendText ("{\"kind\": \"" + kind + "\", \"song\": \"big\", \"t\": 1" + members + "}\n");
            for (int i = 0; i < 4; ++i)
                component.tick();
        };
        const auto settle = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (1); };

        std::printf ("message thread, step by step:\n");
        writeText (root.getChildFile ("songs/_prop_big.json"), generatedSong (notes, tracks, true));
        step ("the take proposed (read and shown)", [&] { emit ("proposal", ", \"proposal\": \"_prop_big\""); });
        if (! component.hasPendingTake())
        {
            std::printf ("the take did not open\n");
            return 1;
        }
        step ("a lane click during the review",
              [&]
              {
                  component.toggleDrumHit (1, (notes / tracks) * 0.125 + 1.0);
                  component.tick();
                  settle();
              });
        step ("KEEP pressed", [&] { component.sendVerdict (true, {}); });
        const int id = component.getAgentLink().requests.getLastId();
        // The agent merges the take into the song file (not timed: the agent's work).
        ipc.getChildFile ("request.json").deleteFile();
        root.getChildFile ("songs/_prop_big.json").moveFileTo (songFile);
        step ("\"accepted\" read and merged",
              [&]
              {
                  emit ("accepted", ", \"id\": " + juce::String (id));
                  emit ("done", ", \"id\": " + juce::String (id));
              });
        const double savesStart = juce::Time::getMillisecondCounterHiRes();
        double longestTick = 0.0;
        int ticks = 0;
        while (session.isSaving() && juce::Time::getMillisecondCounterHiRes() - savesStart < 600000.0)
        {
            const double t0 = juce::Time::getMillisecondCounterHiRes();
            component.tick();
            settle();
            longestTick = std::max (longestTick, juce::Time::getMillisecondCounterHiRes() - t0);
            ++ticks;
            juce::Thread::sleep (5);
        }
        longest = std::max (longest, longestTick);
        std::printf ("  %-44s %9.1f ms   (the window ticked %d times, the longest tick %.1f ms)\n",
                     "the saves behind the window, until written",
                     juce::Time::getMillisecondCounterHiRes() - savesStart, ticks, longestTick);
        std::printf ("longest hold of the message thread: %.1f ms\n", longest);

        int inFile = 0;
        vexadaw::Song saved;
        if (vexadaw::parseSong (songFile, saved))
            for (const auto& t : saved.tracks)
                inFile += (int)t.notes.size();
        const int expected = (notes / tracks) * tracks + 2;
        std::printf ("the song file holds %d notes (expected %d: the take's and the lane click's)\n", inFile, expected);
        if (inFile != expected || component.hasPendingTake())
            ++failures;
    }
    base.deleteRecursively();
    std::printf ("%s\n", failures == 0 ? "the KEEP landed whole" : "the KEEP did NOT land whole");
    return failures == 0 ? 0 : 1;
}
