// How soon a take and its KEEP reach the screen, as the user sees them: the
// demo song opened by the real main component, the window's own timer
// running, and the project's stand-in sidecar (agent/sidecar.py in its mock
// mode) answering. Each round sends a prompt from the prompt box and times
//   take: from the sidecar's "done" line in events.jsonl to the take under
//         review (the deck showing it, the window painted once);
//   KEEP: from the KEEP click to the merged song in the window (the take's
//         note in the song, the deck gone, the window painted once).
// Prints each round and the median and worst of both. Targets: take 0.35 s,
// KEEP 0.55 s. Not a test: run it by hand on an idle machine,
//   xvfb-run -a app/build/bench/take_screen_bench [rounds = 10]
// (the test command runs it once with one round).
#include "SixteenTrackRoot.h"
#include "session/SongSession.h"
#include "window/MainComponent.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace
{
double nowSeconds()
{
    return juce::Time::getMillisecondCounterHiRes() / 1000.0;
}

/** Watches events.jsonl for a "done" line written after it started. */
struct DoneWatch
{
    juce::File events;
    juce::int64 from = events.getSize();

    bool seen()
    {
        const auto size = events.getSize();
        if (size < from)
            from = 0; // the file was started again
        juce::FileInputStream in (events);
        if (! in.openedOk() || size == from)
            return false;
        in.setPosition (from);
        for (const auto& line : juce::StringArray::fromLines (in.readEntireStreamAsString()))
            if (line.removeCharacters (" \t").contains ("\"kind\":\"done\""))
                return true;
        return false;
    }
};

/** Runs the message loop in 2 ms slices until `condition` holds (false after
    `seconds`). */
bool runUntil (const std::function<bool()>& condition, double seconds)
{
    const double end = nowSeconds() + seconds;
    while (! condition())
    {
        if (nowSeconds() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }
    return true;
}

double median (std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort (v.begin(), v.end());
    return v[v.size() / 2];
}
} // namespace

int main (int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max (1, std::atoi (argv[1])) : 10;
    juce::ScopedJuceInitialiser_GUI gui;
    const auto base = makeBenchRoot ("take-screen-bench", "demo");
    const auto root = base.getChildFile ("root");
    juce::File (VEXADAW_DEMO_SONG).copyFileTo (root.getChildFile ("songs/demo.json"));
    juce::File (VEXADAW_SIDECAR).copyFileTo (root.getChildFile ("agent/sidecar.py"));
    unsetenv ("VEXADAW_NO_SIDECAR");
    const auto events = root.getChildFile ("agent/ipc/events.jsonl");

    std::vector<double> takes, keeps;
    int failures = 0;
    {
        vexadaw::MainComponent mc;
        mc.setSize (1220, 720);
        auto& agent = mc.getAgentLink();
        agent.setMock (true);
        const auto paint = [&mc] { mc.createComponentSnapshot (mc.getLocalBounds(), true, 1.0f); };

        for (int r = 0; r < rounds + 1; ++r)
        {
            // The first round starts the sidecar (a Python program): it only warms up.
            const bool counted = r > 0;
            DoneWatch done{ events };
            mc.getPromptBox().setText ("add a note", juce::dontSendNotification);
            mc.getPromptBox().onReturnKey();
            double doneAt = 0.0;
            const bool shown = runUntil (
                [&]
                {
                    if (doneAt == 0.0 && done.seen())
                        doneAt = nowSeconds();
                    return mc.hasPendingTake() && mc.getProposalDeck().isVisible();
                },
                60.0);
            if (! shown)
            {
                std::printf ("round %d: no take came\n", r);
                ++failures;
                break;
            }
            paint();
            const double takeSeconds = doneAt > 0.0 ? nowSeconds() - doneAt : 0.0;
            runUntil ([&] { return ! agent.isBusy(); }, 30.0);

            const auto notesBefore =
                mc.getSession().song().tracks.empty() ? 0 : mc.getSession().song().tracks[0].notes.size();
            const double keepAt = nowSeconds();
            mc.getTakeDesk().keepButton.onClick();
            const bool merged = runUntil ([&] { return ! mc.hasPendingTake(); }, 30.0);
            paint();
            const double keepSeconds = nowSeconds() - keepAt;
            const bool landed = merged && ! mc.getSession().song().tracks.empty() &&
                                mc.getSession().song().tracks[0].notes.size() > notesBefore;
            std::printf ("round %d%s: take on screen %.3f s after done, KEEP merged on screen %.3f s%s\n", r,
                         counted ? "" : " (warm-up)", takeSeconds, keepSeconds, landed ? "" : " (did not land)");
            if (! landed)
                ++failures;
            if (counted && landed)
            {
                takes.push_back (takeSeconds);
                keeps.push_back (keepSeconds);
            }
            runUntil ([&] { return ! agent.isBusy(); }, 30.0);
        }
        agent.shutdown();
    }
    if (! takes.empty())
        std::printf ("take on screen: median %.3f s, worst %.3f s (target 0.35)\n"
                     "KEEP merged on screen: median %.3f s, worst %.3f s (target 0.55)\n",
                     median (takes), *std::max_element (takes.begin(), takes.end()), median (keeps),
                     *std::max_element (keeps.begin(), keeps.end()));
    base.deleteRecursively();
    return failures == 0 ? 0 : 1;
}
