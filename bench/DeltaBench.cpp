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
//
// Then, with the edit playing on a device (a thread calling the playback
// context a block at a time, in real time): a rebuild at 16 and 64 tracks,
// in place and on the build worker, its time on the message thread and the
// longest silence it left in the output (0 when the new edit took over
// without a gap), also with a track muted while the worker builds, the time
// the message thread spends letting the replaced edit go, and a knob move as
// the window makes it (the parameter found by name, its value written). For
// comparison, what destroying a played edit and compiling a mute's plan cost
// when the message thread does them itself.

#include "MedianTiming.h"
#include "builder/EditBuilder.h"
#include "live/EditDelta.h"
#include "live/LiveEdit.h"
#include "engine/FakeDevice.h"
#include "engine/playback/EditPlaybackContext.h"
#include "plugins/faust_plugins/PluginRegistration.h"
#include "program/VexadawEngineBehaviour.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

using namespace vexadaw;

namespace
{
constexpr int numTracks = 16, numBars = 32;
const int runs = benchRuns (11);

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

Song makeSong (int trackCount = numTracks)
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

    for (int t = 0; t < trackCount; ++t)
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

/** Calls a playback context in real time, 512 frames at a time, keeping the
    output; stop() ends it. */
struct DeviceThread
{
    DeviceThread (engine::EditPlaybackContext& c, int maxSamples)
        : context (c)
        , out (2, maxSamples)
    {
        out.clear();
        thread = std::thread ([this] { run(); });
    }

    ~DeviceThread() { stop(); }

    void stop()
    {
        quit = true;

        if (thread.joinable())
            thread.join();
    }

    void run()
    {
        const auto start = Clock::now();

        for (int at = 0; ! quit && at + 512 <= out.getNumSamples(); at += 512)
        {
            float* outs[2] = { out.getWritePointer (0, at), out.getWritePointer (1, at) };
            context.audioDeviceIOCallbackWithContext (nullptr, 0, outs, 2, 512, {});
            done = at + 512;
            std::this_thread::sleep_until (start + std::chrono::microseconds ((juce::int64) (done * 1.0e6 / 44100.0)));
        }
    }

    /** The longest run of samples silent on both channels within [from, to). */
    int longestSilence (int from, int to) const
    {
        int longest = 0, run = 0;

        for (int i = from; i < to; ++i)
        {
            const bool silent = std::abs (out.getSample (0, i)) < 1.0e-6f && std::abs (out.getSample (1, i)) < 1.0e-6f;
            run = silent ? run + 1 : 0;
            longest = std::max (longest, run);
        }

        return longest;
    }

    engine::EditPlaybackContext& context;
    juce::AudioBuffer<float> out;
    std::atomic<int> done{ 0 };
    std::atomic<bool> quit{ false };
    std::thread thread;
};

/** Plays a song on a still device, rebuilds it with the tempo changed after
    half a second and reports the rebuild's time on the message thread and
    the longest silence. Built in place, or on the worker: then the message
    thread's share is the request and the hand-over, and the build's own
    time is what passes between them; with muteDuringBuild a track is muted
    while the worker builds (the worker brings the built edit up to it). Then
    the time the message thread spends letting go of the replaced edit once
    the device has faded out of it. */
void rebuildWhilePlaying (engine::Engine& engine, int trackCount, bool inBackground, bool muteDuringBuild = false)
{
    juce::AudioDeviceManager deviceManager;
    engine::test::FakeDevice device (44100.0, 512);
    LiveEdit live (engine);
    auto song = makeSong (trackCount);
    live.rebuildEdit (song);
    auto& context = live.getEdit()->getTransport().ensureContextAllocated (deviceManager);
    context.audioDeviceAboutToStart (&device);
    live.getEdit()->getTransport().play();

    DeviceThread player (context, 44100 * 20);

    while (player.done.load() < 22050)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    const int before = player.done.load();
    song.bpm = 96.0;
    auto start = Clock::now();
    double ms = 0.0, handOverMs = 0.0, buildMs = 0.0;

    if (inBackground)
    {
        live.rebuildEditInBackground (song);
        ms = msSince (start);

        if (muteDuringBuild)
        {
            const auto step = Clock::now();
            live.setMuteSet ({ 1 });
            live.applyMuteSolo();
            live.getEdit()->dispatchPendingEditChange();
            ms += msSince (step);
        }

        // No message loop here: poll as the loop would be called.
        while (live.isRebuilding())
        {
            const auto step = Clock::now();

            if (live.handOverBuiltEdit())
                handOverMs += msSince (step);
            else
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        buildMs = msSince (start) - handOverMs - ms;
    }
    else
    {
        live.rebuildEdit (song);
        ms = msSince (start);
    }

    // The replaced edit goes once the device has faded out of it.
    double freeMs = 0.0;

    for (;;)
    {
        const auto step = Clock::now();
        const bool gone = live.collectRetiredEdit();
        freeMs += msSince (step);

        if (gone)
            break;

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    const int after = player.done.load();

    while (player.done.load() < after + 22050)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    player.stop();
    const int end = player.done.load();
    context.audioDeviceStopped();

    if (inBackground)
        std::printf ("  rebuild while playing, %2d tracks, in the background%s: %6.2f ms request + %6.2f ms hand-over "
                     "+ %5.2f ms letting the old edit go on the message thread (built in %.1f ms meanwhile), "
                     "longest silence %d samples (before %d)\n",
                     trackCount, muteDuringBuild ? ", a mute meanwhile" : "", ms, handOverMs, freeMs, buildMs,
                     player.longestSilence (before - 11025, end), player.longestSilence (512, before));
    else
        std::printf ("  rebuild while playing, %2d tracks, in place: %7.2f ms + %5.2f ms letting the old edit go on "
                     "the message thread, longest silence %d samples (before %d, during %d samples, after)\n",
                     trackCount, ms, freeMs, player.longestSilence (before - 11025, end),
                     player.longestSilence (512, before), after - before);

    if (inBackground && ! muteDuringBuild)
    {
        // A knob move as the window makes it: found by name, written.
        Timing knob;

        for (int run = 0; run < 101; ++run)
        {
            const auto t = Clock::now();

            if (auto p = live.findParameter ("track 3", "ratio"))
                p->setParameter (run % 2 == 0 ? 6.0f : 4.0f, juce::sendNotification);

            knob.add (msSince (t) * 1000.0);
        }

        std::printf ("  knob move, %2d tracks: %.1f us (%.1f)\n", trackCount, knob.median(), knob.fastest());
    }

    live.getEdit()->getTransport().freePlaybackContext();
}

/** What the message thread would pay without the worker's share: destroying
    a replaced edit that played (plans, plug-ins, buffers) there, and
    compiling the plan of a mute set at the hand-over. */
void messageThreadCostsWithoutTheWorker (engine::Engine& engine, int trackCount)
{
    Timing destroy, compile;

    for (int run = 0; run < 5; ++run)
    {
        auto edit = buildEdit (engine, makeSong (trackCount), 0);
        auto& transport = edit->getTransport();
        transport.prepareToPlay (44100.0, 512, 0);
        transport.play();
        juce::AudioBuffer<float> out (2, 512);

        for (int block = 0; block < 40; ++block)
        {
            engine::TransportBlock b;
            b.output = &out;
            b.numSamples = 512;
            transport.processBlock (b);
        }

        edit->dispatchPendingEditChange();
        auto t = Clock::now();
        edit->getAudioTracks()[1]->setMute (true);
        edit->dispatchPendingEditChange();
        compile.add (msSince (t));

        transport.stop();
        t = Clock::now();
        edit.reset();
        destroy.add (msSince (t));
    }

    std::printf ("  %2d tracks on the message thread without the worker: destroying the played edit %.2f ms, "
                 "compiling a mute's plan %.2f ms\n",
                 trackCount, destroy.median(), compile.median());
}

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

    for (const int trackCount : { 16, 64 })
    {
        for (const bool inBackground : { false, true })
            rebuildWhilePlaying (engine, trackCount, inBackground);

        rebuildWhilePlaying (engine, trackCount, true, true);
        messageThreadCostsWithoutTheWorker (engine, trackCount);
    }

    return 0;
}
