// What a live player costs while the transport is stopped, against what it
// costs while playing: generated songs of 16, 64 and 200 tracks on the Faust
// voices and effects, played through a live plan block by block on one
// thread as a device callback runs it. Each figure is the time of a block
// over the block's own duration: the share of a core (the audio load a JACK
// server would show) that the song takes.
//
// The songs: tracks in turn on kick_808, snare, hat, clap_909, bass_warm,
// rhodes, supersaw and pad_evolve, fx_comp on each, every fourth track
// sending to a bus whose track returns it through fx_reverb; master_limiter
// and a meter on the master. A note on every beat of each track (offset by
// the track), 128 bpm, 48 kHz.
//
// The stopped figure is read after the song played for 2 s, then stood still
// long enough for every tail to die away: the tracks, then the master chain,
// sleep. The same stop with sleeping switched off shows what it cost before.
// "Opened" is the first 3 s of a fresh player, stopped: a song just opened,
// whose idle tracks start asleep (they used to run their tails first).
// "Swap" is the block that adopts a new plan of the same edit while playing
// (the audio thread's share of a plan swap), beside an ordinary block.
//
//   stopped_load_bench [block size [seconds timed]]   (defaults 256, 4)

#include "engine/VexaEngine.h"
#include "plugins/faust_plugins/FaustFxPlugin.h"
#include "plugins/faust_plugins/FaustInstrumentPlugin.h"
#include "plugins/faust_plugins/PluginRegistration.h"

#include <cstdio>
#include <cstdlib>

using namespace vexadaw;
using namespace vexadaw::engine;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr double bpm = 128.0;
constexpr double stoppedGoal = 0.01; // of a core, for the 200-track song

const char* const voices[] = {
    "kick_808", "snare", "hat", "clap_909", "bass_warm", "rhodes", "supersaw", "pad_evolve"
};

void addFaust (Edit& edit, PluginList& list, const char* type, const char* id, int index)
{
    auto p = edit.createNewPlugin (type);
    p->state.setProperty ("dsp", id, nullptr);
    list.insertPlugin (p, index);
}

std::unique_ptr<Edit> buildSong (Engine& engine, int numTracks)
{
    auto edit = Edit::createEmptyEdit (engine, Edit::EditRole::forEditing);
    edit->getTempoSequence().getTempo (0)->setBpm (bpm);
    edit->ensureNumberOfAudioTracks (numTracks + 1);
    auto tracks = edit->getAudioTracks();
    const double songSeconds = 64 * 60.0 / bpm;

    for (int t = 0; t < numTracks; ++t)
    {
        auto& list = tracks[t]->getPluginList();
        addFaust (*edit, list, FaustInstrumentPlugin::xmlTypeName, voices[t % 8], 0);
        addFaust (*edit, list, FaustFxPlugin::xmlTypeName, "fx_comp", 1);

        if (t % 4 == 3)
        {
            auto send = edit->createNewPlugin (AuxSendPlugin::xmlTypeName);
            dynamic_cast<AuxSendPlugin*> (send.get())->setBusNumber (1);
            dynamic_cast<AuxSendPlugin*> (send.get())->setGainDb (-12.0f);
            list.insertPlugin (send, 2);
        }

        auto clip = tracks[t]->insertMIDIClip ("notes", 0.0, songSeconds);

        for (int beat = 0; beat < 64; ++beat)
            clip->getSequence().addNote (36 + (t * 7 + beat * 5) % 36, beat + (t % 4) * 0.25, 0.4, 90);
    }

    auto& bus = tracks[numTracks]->getPluginList();
    auto ret = edit->createNewPlugin (AuxReturnPlugin::xmlTypeName);
    dynamic_cast<AuxReturnPlugin*> (ret.get())->setBusNumber (1);
    bus.insertPlugin (ret, 0);
    addFaust (*edit, bus, FaustFxPlugin::xmlTypeName, "fx_reverb", 1);

    addFaust (*edit, edit->getMasterPluginList(), FaustFxPlugin::xmlTypeName, "master_limiter", -1);
    edit->getMasterPluginList().insertPlugin (edit->createNewPlugin (LevelMeterPlugin::xmlTypeName), -1);
    return edit;
}

struct Costs
{
    double playing = 0.0, stopped = 0.0, opened = 0.0; // of a core
    double swapMicros = 0.0, blockMicros = 0.0;        // the block that adopts a plan, the one after it
    int sleeping = 0, tracks = 0;
    bool masterAsleep = false;
};

/** Plays 2 s, stops for `settleSeconds` (untimed), then times `timedSeconds`
    stopped and as long playing on from where it stopped. */
Costs measure (Edit& edit, bool sleeps, int blockSize, double timedSeconds, int threads = 1)
{
    PlanOptions options;
    options.sampleRate = sampleRate;
    options.blockSize = blockSize;
    auto plan = PlaybackPlan::compile (edit, options);
    plan->initialisePlugins (true);
    EditPlayer player;
    player.setSleepsWhenIdle (sleeps);
    player.setNumThreads (threads);
    player.setPlan (plan);

    juce::AudioBuffer<float> block (2, blockSize);
    juce::int64 position = 0;
    const auto blocksIn = [&] (double seconds) { return (int)(seconds * sampleRate / blockSize); };

    const auto run = [&] (int numBlocks, bool playing)
    {
        const auto start = juce::Time::getHighResolutionTicks();

        for (int i = 0; i < numBlocks; ++i)
        {
            player.process (block, 0, blockSize, position, playing);

            if (playing)
                position += blockSize;
        }

        const auto seconds = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start);
        return seconds / (numBlocks * blockSize / sampleRate);
    };

    Costs costs;
    costs.tracks = (int)plan->tracks.size();
    costs.opened = run (blocksIn (3.0), false);
    run (blocksIn (2.0), true);
    run (blocksIn (8.0), false); // the reverb's tail and the effects' hold
    costs.stopped = run (blocksIn (timedSeconds), false);
    costs.sleeping = player.getNumSleepingTracks();
    costs.masterAsleep = player.isMasterAsleep();
    costs.playing = run (blocksIn (timedSeconds), true);
    auto next = PlaybackPlan::compile (edit, options);
    next->initialisePlugins (false);
    player.setPlan (next);
    const double blockSeconds = blockSize / sampleRate;
    costs.swapMicros = 1.0e6 * blockSeconds * run (1, true);
    costs.blockMicros = 1.0e6 * blockSeconds * run (1, true);
    player.setPlan (nullptr);
    player.collectGarbage();
    plan->deinitialisePlugins();
    return costs;
}
} // namespace

int main (int argc, char** argv)
{
    const int blockSize = argc > 1 ? juce::jlimit (16, 4096, std::atoi (argv[1])) : 256;
    const double timedSeconds = argc > 2 ? juce::jlimit (0.5, 60.0, std::atof (argv[2])) : 4.0;

    const ScopedDspThreadFlags flags;
    Engine engine ("stopped_load_bench");
    registerBuiltinPlugins (engine);

    std::printf ("stopped and playing load of a live player, one thread, %d-frame blocks at %.0f Hz "
                 "(share of a core: block time over block duration)\n",
                 blockSize, sampleRate);

    for (const int numTracks : { 16, 64, 200 })
    {
        auto edit = buildSong (engine, numTracks);
        const auto on = measure (*edit, true, blockSize, timedSeconds);
        const auto off = measure (*edit, false, blockSize, timedSeconds);
        const auto fourThreads = measure (*edit, true, blockSize, timedSeconds, 4);
        const double blockMicros = 1.0e6 * blockSize / sampleRate;

        std::printf ("%3d tracks: stopped %.3f %% (%.1f us a block, %d of %d tracks asleep, master %s; goal under "
                     "%.0f %% at 200 tracks: %s); stopped without sleeping %.2f %%; playing %.2f %%; on 4 threads "
                     "stopped %.3f %% (the workers left asleep too); the first 3 s after opening, stopped, %.3f %% "
                     "(%.2f %% without sleeping); a block that swaps plans playing %.0f us, the next %.0f us\n",
                     numTracks, 100.0 * on.stopped, on.stopped * blockMicros, on.sleeping, on.tracks,
                     on.masterAsleep ? "asleep" : "awake", 100.0 * stoppedGoal,
                     on.stopped < stoppedGoal ? "met" : "NOT met", 100.0 * off.stopped, 100.0 * on.playing,
                     100.0 * fourThreads.stopped, 100.0 * on.opened, 100.0 * off.opened, on.swapMicros, on.blockMicros);
    }

    return 0;
}
