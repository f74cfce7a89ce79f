// Times the delta engine against a full rebuild on a live 16-track song (32
// bars at 120 bpm, Faust voices with eighth and sixteenth notes, an effect
// or two and a send per track, two return buses, the master limiter; the
// edit plays through a player whose plan follows the edit's changes).
//
// Three edits: one knob (an effect parameter), the notes of one track
// rewritten, one track added. For each: applyEditDelta alone, and the delta
// plus the plan recompile that brings it to the player; against buildEdit
// alone, and the rebuild plus compiling and preparing the new edit's plan.
// Prints the median and the fastest of several runs.

#include "builder/EditBuilder.h"
#include "live/EditDelta.h"
#include "plugins/faust_plugins/PluginRegistration.h"
#include "program/VexadawEngineBehaviour.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

using namespace vexadaw;

namespace
{
constexpr int numTracks = 16, numBars = 32, runs = 11;

using Clock = std::chrono::steady_clock;

double msSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

SongFx slot (const juce::String& id, float value = 0.5f, const juce::String& param = "mix")
{
    SongFx fx;
    fx.id = id;
    fx.params[param] = value;
    return fx;
}

SongTrack makeTrack (int t)
{
    const char* voices[] = { "kick_808", "snare", "hat", "bass_warm", "supersaw", "pad_evolve", "acid303", "rhodes" };
    SongTrack track;
    track.name = "track " + juce::String (t);
    track.source.id = voices[t % 8];
    track.gainDb = -3.0 - (t % 4);
    track.fx = { slot ("fx_comp", 4.0f, "ratio") };

    if (t % 2 == 0)
        track.fx.push_back (slot ("fx_delay", 0.2f));

    track.sends = { { t % 3 == 0 ? "echo" : "verb", -12.0 } };
    const double step = t % 2 == 0 ? 0.25 : 0.5;

    for (double beat = 0.0; beat < numBars * 4.0; beat += step)
        track.notes.push_back ({ beat, step * 0.8, 36 + (int)(beat * 7) % 36, 0.6, 1.0 });

    return track;
}

Song makeSong()
{
    Song song;
    song.lengthBars = numBars;
    song.master = { slot ("master_limiter", -1.0f, "ceiling") };

    for (auto* id : { "verb", "echo" })
    {
        SongBus bus;
        bus.id = id;
        bus.fx = { slot (juce::String (id) == "verb" ? "fx_reverb" : "fx_delay") };
        song.buses.push_back (bus);
    }

    for (int t = 0; t < numTracks; ++t)
        song.tracks.push_back (makeTrack (t));

    return song;
}

struct Timing
{
    std::vector<double> ms;

    void add (double value) { ms.push_back (value); }
    double median()
    {
        std::sort (ms.begin(), ms.end());
        return ms[ms.size() / 2];
    }
    double fastest()
    {
        std::sort (ms.begin(), ms.end());
        return ms.front();
    }
};

engine::PlanOptions liveOptions()
{
    engine::PlanOptions options;
    options.blockSize = 512;
    return options;
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::ScopedNoDenormals noDenormals;
    engine::Engine engine ("delta-bench", std::make_unique<VexadawEngineBehaviour>());
    registerBuiltinPlugins (engine);
    const auto song = makeSong();

    struct Case
    {
        const char* label;
        std::function<void (Song&)> change;
    } cases[] = {
        { "one knob", [] (Song& s) { s.tracks[3].fx[0].params["ratio"] = 8.0f; } },
        { "notes of one track",
          [] (Song& s)
          {
              for (auto& n : s.tracks[5].notes)
                  n.pitch += 2;
          } },
        { "track added", [] (Song& s) { s.tracks.push_back (makeTrack (numTracks)); } },
    };

    int notes = 0;

    for (auto& t : song.tracks)
        notes += (int)t.notes.size();

    std::printf ("delta bench: %d tracks, %d notes, %d bars, 2 buses; median (fastest) of %d runs\n", numTracks, notes,
                 numBars, runs);

    Timing rebuild, rebuildLive;

    for (int run = 0; run < runs; ++run)
    {
        auto start = Clock::now();
        auto edit = buildEdit (engine, song, 0);
        rebuild.add (msSince (start));
        engine::EditPlayer player;
        engine::PlanUpdater updater (*edit, player, liveOptions());
        rebuildLive.add (msSince (start));
    }

    std::printf ("  full rebuild:        buildEdit %7.2f ms (%.2f), with the new plan %7.2f ms (%.2f)\n",
                 rebuild.median(), rebuild.fastest(), rebuildLive.median(), rebuildLive.fastest());

    for (auto& c : cases)
    {
        Song changed = song;
        c.change (changed);
        Timing delta, deltaLive;
        juce::String classes;

        for (int run = 0; run < runs; ++run)
        {
            auto edit = buildEdit (engine, song, 0);
            engine::EditPlayer player;
            engine::PlanUpdater updater (*edit, player, liveOptions());

            auto start = Clock::now();

            if (! applyEditDelta (*edit, song, changed, &classes, true))
            {
                std::printf ("  %s: refused\n", c.label);
                return 1;
            }

            delta.add (msSince (start));
            edit->dispatchPendingEditChange();
            deltaLive.add (msSince (start));
        }

        std::printf ("  %-20s delta %7.2f ms (%.2f), with the plan %7.2f ms (%.2f)  class=%s\n",
                     (juce::String (c.label) + ":").toRawUTF8(), delta.median(), delta.fastest(), deltaLive.median(),
                     deltaLive.fastest(), classes.toRawUTF8());
        std::printf ("  %-20s rebuild / delta: %.1fx alone, %.1fx with the plans\n", "",
                     rebuild.median() / delta.median(), rebuildLive.median() / deltaLive.median());
    }

    return 0;
}
