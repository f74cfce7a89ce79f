// Times the agent event poller: an idle poll (nothing appended, the common
// case every fourth timer tick) and one poll that finds 10,000 new event
// lines (a flooding sidecar). Prints the median and the fastest of several
// runs. The events file lives in a temporary IPC folder.

#include "agent/link/AgentEventPoller.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace vexadaw;
using Clock = std::chrono::steady_clock;

namespace
{
/** The window's side in a benchmark: the events are only counted. */
struct BenchEventHost : AgentEventPoller::Host
{
    int handled = 0;
    juce::String currentGenre() override { return {}; }
    juce::String trackColour (const juce::String&) override { return {}; }
    void addMessage (AgentMessageKind, const juce::String&, const juce::StringArray&) override { ++handled; }
    void appendStream (const juce::String&, bool) override { ++handled; }
    void agentGenre (const juce::String&) override { ++handled; }
    void agentError (const juce::var&) override { ++handled; }
    void analysisArrived (const juce::var&) override { ++handled; }
    void loopsArrived (const juce::StringArray&) override { ++handled; }
    void takeEvent (const juce::String&, const juce::var&) override { ++handled; }
    bool rejectionExpected (const juce::var&) override { return true; }
};

// The vector is taken by value so that sorting leaves the caller's order alone. It must not be
// empty. An even count yields the upper of the two middle values: index 1000 of 2000 runs, index 3
// of 7.
double medianOf (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v[v.size() / 2];
}

void report (const char* what, const std::vector<double>& us)
{
    std::printf ("%-34s median %10.1f us   fastest %10.1f us\n", what, medianOf (us),
                 *std::min_element (us.begin(), us.end()));
}
} // namespace

int main()
{
    const auto dir = juce::File::createTempFile ("agentpollbench");
    // createTempFile only picks a name, so the folder is made here. It and the environment
    // variable are in place before the poller is built.
    dir.createDirectory();
    ::setenv ("VEXADAW_IPC", dir.getFullPathName().toRawUTF8(), 1);
    const auto events = dir.getChildFile ("events.jsonl");
    // An empty file exists from the start, so the idle runs time a poll with nothing appended, not
    // one with a missing file.
    events.replaceWithText ("");

    BenchEventHost window;
    // The host is declared first and so outlives the poller that refers to it.
    AgentEventPoller poller (window);
    int handled = 0;
    poller.currentSong = [] { return juce::String ("demo"); };
    poller.logToChat = [&] (const juce::String&) { ++handled; };
    poller.setStatus = [&] (const juce::String&) { ++handled; };

    std::vector<double> idle;
    for (int i = 0; i < 2000; ++i)
    {
        const auto t0 = Clock::now();
        poller.poll();
        idle.push_back (std::chrono::duration<double, std::micro> (Clock::now() - t0).count());
    }
    report ("idle poll", idle);

    std::string block;
    for (int i = 0; i < 10000; ++i)
        block += "{\"kind\":\"" + std::string (i % 2 == 0 ? "status" : "progress") +
                 "\",\"song\":\"demo\",\"t\":" + std::to_string (i) + ",\"pct\":" + std::to_string (i % 100) +
                 ",\"text\":\"step " + std::to_string (i) + "\"}\n";
    std::vector<double> burst;
    for (int run = 0; run < 7; ++run)
    {
        // Opening an existing file this way continues at its end, so every run adds another 10,000
        // lines after those of earlier runs.
        juce::FileOutputStream out (events);
        out.write (block.data(), block.size());
        // Flushing before the clock starts makes the lines visible to the poller and keeps the
        // writing out of the measured time.
        out.flush();
        const auto t0 = Clock::now();
        poller.poll();
        burst.push_back (std::chrono::duration<double, std::micro> (Clock::now() - t0).count());
    }
    report ("10,000 new lines in one poll", burst);
    std::printf ("events handled: %d\n", handled);
    dir.deleteRecursively();
    return 0;
}
