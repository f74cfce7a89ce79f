// Renders the reference song offline and reports the real-time factor
// single-threaded and on every core, at 64- and 512-frame blocks, the
// engine's share of the single-threaded time (everything but the voices' and
// effects' own processing; the engine's volume, meter, send and return count
// as engine time), the DSP-only floor: the same Faust voices and effects
// computing the same number of frames on their own, and what the speed-up on
// every core is made of: how much of the span the threads spent inside chunk
// tasks, and how long those tasks took together against one thread.
//
// The song: 64 bars at 128 bpm (120 s), 44100 Hz. Eight tracks: kick_808,
// snare, hat and clap_909 on Faust instruments; three melodic tracks on the
// Faust voices bass_warm, rhodes and supersaw; one bus track returning bus 1,
// fed by a send on each melodic track. fx_comp on every track,
// master_limiter on the master.
//
// With a block size given (one size, one thread), it also prints a
// fingerprint of the rendered samples' bits: an engine change that is meant
// to render the same must leave it as it was.

#include "engine/VexaEngine.h"
#include "plugins/faust/BuiltinDsp.h"
#include "plugins/faust_plugins/FaustFxPlugin.h"
#include "plugins/faust_plugins/FaustInstrumentPlugin.h"
#include "plugins/faust_plugins/PluginRegistration.h"

#include <faust/dsp/dsp.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

using namespace vexadaw;
using namespace vexadaw::engine;

namespace
{
constexpr double bpm = 128.0;
constexpr int bars = 64;
constexpr double songSeconds = bars * 4 * 60.0 / bpm;
const char* const melodicVoices[] = { "bass_warm", "rhodes", "supersaw" };

Plugin::Ptr addFaust (Edit& edit, PluginList& list, const char* type, const char* id, int index)
{
    auto p = edit.createNewPlugin (type);
    p->state.setProperty ("dsp", id, nullptr);
    list.insertPlugin (p, index);
    return p;
}

std::unique_ptr<Edit> buildReferenceSong (Engine& engine)
{
    auto edit = Edit::createEmptyEdit (engine, Edit::EditRole::forRendering);
    edit->getTempoSequence().getTempo (0)->setBpm (bpm);
    edit->ensureNumberOfAudioTracks (8);
    auto tracks = edit->getAudioTracks();
    const int beats = bars * 4;

    struct Drum
    {
        const char* id;
        int pitch;
        double step;   // beats between hits
        double offset; // first hit
    };

    const Drum drums[] = {
        { "kick_808", 36, 1.0, 0.0 }, { "snare", 38, 2.0, 1.0 }, { "hat", 42, 0.25, 0.0 }, { "clap_909", 39, 4.0, 3.5 }
    };

    for (int d = 0; d < 4; ++d)
    {
        addFaust (*edit, tracks[d]->getPluginList(), FaustInstrumentPlugin::xmlTypeName, drums[d].id, 0);
        auto clip = tracks[d]->insertMIDIClip ("drums", 0.0, songSeconds);

        for (double b = drums[d].offset; b < beats; b += drums[d].step)
            clip->getSequence().addNote (drums[d].pitch, b, juce::jmin (0.2, drums[d].step * 0.5), 100);
    }

    for (int m = 0; m < 3; ++m)
    {
        auto* track = tracks[4 + m];
        addFaust (*edit, track->getPluginList(), FaustInstrumentPlugin::xmlTypeName, melodicVoices[m], 0);

        auto send = edit->createNewPlugin (AuxSendPlugin::xmlTypeName);
        dynamic_cast<AuxSendPlugin*> (send.get())->setBusNumber (1);
        dynamic_cast<AuxSendPlugin*> (send.get())->setGainDb (-9.0f);
        track->getPluginList().insertPlugin (send, 1);

        auto clip = track->insertMIDIClip ("notes", 0.0, songSeconds);

        for (int i = 0; i < beats * 2; ++i)
        {
            clip->getSequence().addNote (48 + 12 * m + (i * 5 + m * 3) % 12, i * 0.5, 0.4, 70 + i % 50);

            if (i % 4 == 0) // chords: a third and a fifth above
                for (int k : { 4, 7 })
                    clip->getSequence().addNote (48 + 12 * m + k, i * 0.5, 1.5, 60);
        }
    }

    auto ret = edit->createNewPlugin (AuxReturnPlugin::xmlTypeName);
    dynamic_cast<AuxReturnPlugin*> (ret.get())->setBusNumber (1);
    tracks[7]->getPluginList().insertPlugin (ret, 0);

    // After the source (or the return): before the sends, the volume and the meter.
    for (auto* t : tracks)
        addFaust (*edit, t->getPluginList(), FaustFxPlugin::xmlTypeName, "fx_comp", 1);

    addFaust (*edit, edit->getMasterPluginList(), FaustFxPlugin::xmlTypeName, "master_limiter", -1);
    return edit;
}

struct Figures
{
    double wallSeconds = 1.0e9, dspSeconds = 0.0;
    bool chunked = false;     // the span ran as chunk tasks on the worker threads
    double busy = 0.0;        // of the threads' time in the span, the part inside tasks
    double taskSeconds = 0.0; // that time, summed over the threads

    juce::uint64 fingerprint = 0; // of the rendered samples' bits: a change to the engine must keep it
};

Figures render (Edit& edit, int blockSize, int threads, bool timePlugins)
{
    PlanOptions options;
    options.isRendering = true;
    options.blockSize = blockSize;
    options.measurePluginTime = timePlugins;

    auto plan = PlaybackPlan::compile (edit, options);
    plan->initialisePlugins (true);
    EditPlayer player;
    player.setNumThreads (threads);
    player.setPlan (plan);
    const auto total = timeToSample (songSeconds, options.sampleRate);
    juce::AudioBuffer<float> out (2, (int)total);

    for (int ch = 0; ch < 2; ++ch) // in memory before the clock starts, as a reused block would be
        juce::FloatVectorOperations::clear (out.getWritePointer (ch), (int)total);

    // One span, as the renderer hands it over once the latency is skipped.
    const auto start = juce::Time::getHighResolutionTicks();
    player.process (out, 0, (int)total, 0, true);

    Figures f;
    f.wallSeconds = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start);
    f.dspSeconds = plan->getPluginSeconds();
    f.chunked = player.getLastPath() == EditPlayer::Path::chunks;

    // FNV-1a over both channels' samples as bits, after the clock has stopped.
    f.fingerprint = 14695981039346656037ull;

    for (int ch = 0; ch < 2; ++ch)
        for (juce::int64 i = 0; i < total; ++i)
        {
            juce::uint32 bits;
            std::memcpy (&bits, out.getReadPointer (ch) + i, sizeof bits);
            f.fingerprint = (f.fingerprint ^ bits) * 1099511628211ull;
        }

    if (const auto load = player.getLastWorkerLoad(); load.spanClocks > 0)
    {
        f.busy = load.getBusyFraction();
        f.taskSeconds = f.wallSeconds * (double)load.taskClocks / (double)load.spanClocks;
    }

    plan->deinitialisePlugins();
    return f;
}

Figures bestOf (Edit& edit, int blockSize, int threads, int runs)
{
    Figures best;

    for (int i = 0; i < runs; ++i)
    {
        auto f = render (edit, blockSize, threads, threads == 1);

        if (f.wallSeconds < best.wallSeconds)
            best = f;
    }

    return best;
}

/** How a render in bestInTurns runs. */
struct Setup
{
    int threads = 1;
    bool timePlugins = false;
};

/** Each setup's fastest of `turns` renders, the setups in turn within each, so
    that a slow spell of the machine (they last seconds on a shared host)
    weighs on all of them alike. */
template <size_t N>
std::array<Figures, N> bestInTurns (Edit& edit, int blockSize, const std::array<Setup, N>& setups, int turns)
{
    std::array<Figures, N> best;

    for (int turn = 0; turn < turns; ++turn)
        for (size_t i = 0; i < N; ++i)
            if (const auto f = render (edit, blockSize, setups[i].threads, setups[i].timePlugins);
                f.wallSeconds < best[i].wallSeconds)
                best[i] = f;

    return best;
}

/** The Faust voices and effects of the song computing alone: the same frames,
    the same block size, gates opened and closed at the song's rate. */
double faustFloorSeconds (int blockSize)
{
    const char* voices[] = { "kick_808", "snare", "hat", "clap_909" };
    std::vector<std::unique_ptr<::dsp>> dsps;

    for (auto* id : voices)
        dsps.push_back (createBuiltinDsp (id));

    for (auto* id : melodicVoices)
        dsps.push_back (createBuiltinDsp (id));

    for (int i = 0; i < 8; ++i)
        dsps.push_back (createBuiltinDsp ("fx_comp"));

    dsps.push_back (createBuiltinDsp ("master_limiter"));

    juce::AudioBuffer<float> in (2, blockSize), out (2, blockSize);
    juce::Random random (1);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            in.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);

    float* inputs[2] = { in.getWritePointer (0), in.getWritePointer (1) };
    float* outputs[2] = { out.getWritePointer (0), out.getWritePointer (1) };
    const auto total = timeToSample (songSeconds, 44100.0);
    double seconds = 0.0;

    for (auto& d : dsps)
    {
        d->init (44100);
        const auto start = juce::Time::getHighResolutionTicks();

        for (juce::int64 pos = 0; pos < total; pos += blockSize)
            d->compute ((int)juce::jmin ((juce::int64)blockSize, total - pos), inputs, outputs);

        seconds += juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start);
    }

    return seconds;
}
} // namespace

/** How much work `threads` threads do at once, as a multiple of one thread's:
    each runs the song's Faust voices and effects alone (faustFloorSeconds at
    512-frame blocks), first one thread, then all together, best of three
    turns. Shared physical cores, a clock that drops as more cores run and,
    on a virtual machine, virtual CPUs that other guests slow down, each at
    its own times, keep this under the thread count; no parallel render can
    beat it. A lone thread on a CPU slowed at the time reads over 1 x
    threads: best of three turns does not always avoid that. */
double machineScaling (int threads)
{
    double one = 1.0e9, all = 1.0e9;

    for (int turn = 0; turn < 3; ++turn)
    {
        one = std::min (one, faustFloorSeconds (512));
        std::vector<double> each ((size_t)threads, 0.0);
        std::vector<std::thread> running;

        for (int t = 0; t < threads; ++t)
            running.emplace_back (
                [&each, t]
                {
                    const ScopedDspThreadFlags threadFlags;
                    each[(size_t)t] = faustFloorSeconds (512);
                });

        for (auto& thread : running)
            thread.join();

        all = std::min (all, *std::max_element (each.begin(), each.end()));
    }

    return threads * one / all;
}

int main (int argc, char** argv)
{
    // reference_song_bench [block size [runs]]: one block size, single-threaded
    // only (for a profiler); no arguments: both sizes, 1 and all threads, then
    // 2, 4, ... threads below the core count.
    const int onlyBlockSize = argc > 1 ? juce::jlimit (1, 8192, std::atoi (argv[1])) : 0;
    const int singleRuns = argc > 2 ? juce::jmax (1, std::atoi (argv[2])) : 3;

    const ScopedDspThreadFlags flags;
    Engine engine ("reference_song_bench");
    registerBuiltinPlugins (engine);
    auto edit = buildReferenceSong (engine);
    const int cores = juce::jmax (1, engine.getEngineBehaviour().getNumberOfCPUsToUseForAudio());

    std::printf ("reference song: 8 tracks (4 Faust drums, 3 Faust voices, 1 bus), fx_comp on each, "
                 "master_limiter; %d bars at %.0f bpm = %.1f s\n",
                 bars, bpm, songSeconds);

    if (onlyBlockSize > 0)
    {
        const auto single = bestOf (*edit, onlyBlockSize, 1, singleRuns);
        std::printf ("block %4d: 1 thread %.3f s, voices and effects %.3f s, engine share %.1f%%\n", onlyBlockSize,
                     single.wallSeconds, single.dspSeconds,
                     100.0 * (single.wallSeconds - single.dspSeconds) / single.wallSeconds);
        std::printf ("            render fingerprint %016llx\n", (unsigned long long)single.fingerprint);
        return 0;
    }

    const double ceiling = machineScaling (cores);
    std::printf ("machine: %d threads computing the song's Faust voices and effects at once do %.2f x the work of "
                 "one (%.2f x cores): the most any parallel render can gain here\n",
                 cores, ceiling, ceiling / cores);

    for (const int blockSize : { 64, 512 })
    {
        // The plug-ins are timed (two clock reads each, on one block in
        // seven, scaled to all) only in the run the engine share comes
        // from; the speed-up compares runs without that cost on either side.
        const auto [single, plain, parallel] =
            bestInTurns<3> (*edit, blockSize, { Setup{ 1, true }, Setup{ 1, false }, Setup{ cores, false } }, 5);

        const double floor = faustFloorSeconds (blockSize);
        const double engineShare = (single.wallSeconds - single.dspSeconds) / single.wallSeconds;

        std::printf ("block %4d: 1 thread %.3f s (%.0fx real time); %d threads %.3f s (%.0fx, speed-up %.2f = "
                     "%.2f x cores, %s)\n",
                     blockSize, plain.wallSeconds, songSeconds / plain.wallSeconds, cores, parallel.wallSeconds,
                     songSeconds / parallel.wallSeconds, plain.wallSeconds / parallel.wallSeconds,
                     plain.wallSeconds / parallel.wallSeconds / cores,
                     parallel.chunked ? "chunk tasks" : "block by block");
        // The speed-up is about the share of time inside tasks over how much
        // longer the tasks took together than the one-thread render. Cores
        // that slow each other down (shared physical cores, a lower clock)
        // lengthen the tasks however well they are spread.
        if (parallel.chunked)
            std::printf ("            the %d threads spent %.0f%% of the span inside tasks; the tasks took %.3f s "
                         "together, %.2f x the one-thread render\n",
                         cores, 100.0 * parallel.busy, parallel.taskSeconds, parallel.taskSeconds / plain.wallSeconds);

        std::printf ("            voices and effects inside the engine %.3f s of %.3f s with them timed; engine share "
                     "%.1f%% (volume, meters, sends, MIDI, summing, delay lines; timing the plug-ins adds %.1f%% of "
                     "the time and counts as engine); Faust DSP alone %.3f s\n",
                     single.dspSeconds, single.wallSeconds, 100.0 * engineShare,
                     100.0 * (single.wallSeconds - plain.wallSeconds) / single.wallSeconds, floor);
    }

    // Fewer threads than cores, for reading the speed-up on all of them: a
    // host whose cores slow each other down only when all of them run shows
    // here what the render does with cores that keep their speed.
    for (int threads = 2; threads < cores; threads *= 2)
    {
        const double threadsCeiling = machineScaling (threads);

        for (const int blockSize : { 64, 512 })
        {
            const auto [plain, parallel] =
                bestInTurns<2> (*edit, blockSize, { Setup{ 1, false }, Setup{ threads, false } }, 5);

            std::printf ("on %d threads, block %4d: speed-up %.2f = %.2f x threads; the machine's own ceiling %.2f x "
                         "threads; %.0f%% of the span inside tasks, the tasks %.2f x the one-thread render\n",
                         threads, blockSize, plain.wallSeconds / parallel.wallSeconds,
                         plain.wallSeconds / parallel.wallSeconds / threads, threadsCeiling / threads,
                         100.0 * parallel.busy, parallel.taskSeconds / plain.wallSeconds);
        }
    }

    return 0;
}
