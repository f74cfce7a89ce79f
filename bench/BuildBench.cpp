// Times buildEdit on a large song: 64 tracks of every kind over 200 bars of
// 4/4 at 120 bpm, with sixteenth notes (3200 per note track, chance and
// swing on), two effect slots and a send per track, automation lanes, four
// return buses with effects, a master chain, tempo and meter changes and a
// modulator; the audio tracks hold clips of one short loop file, written to
// a temporary project root (VEXADAW_ROOT) for the run. Prints the median and the fastest of several builds; set
// VEXADAW_PERF to see the builder's own phase line for each build.

#include "builder/EditBuilder.h"
#include "plugins/faust_plugins/PluginRegistration.h"
#include "program/VexadawEngineBehaviour.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace vexadaw;

namespace
{
constexpr int numTracks = 64, numBars = 200, runs = 9;

SongFx slot (const juce::String& id, const juce::String& kind = "faustfx")
{
    SongFx fx;
    fx.id = id;
    fx.kind = kind;
    return fx;
}

Song makeSong()
{
    Song song;
    song.lengthBars = numBars;
    song.swingAmount = 0.6;
    song.key = "A minor";
    song.tempoMap = { { 64.0, 124.0, 0.0 }, { 128.0, 128.0, 1.0 } };
    song.meterMap = { { 0.0, 4, 4 }, { 100.0, 4, 4 } };
    song.master = { slot ("c", "comp"), slot ("master_limiter") };

    for (int b = 0; b < 4; ++b)
    {
        SongBus bus;
        bus.id = "bus" + juce::String (b);
        bus.fx = { slot ("fx_pump"), slot ("e", "eq") };
        song.buses.push_back (bus);
    }

    const char* voices[] = { "kick_808", "hat", "snare", "clap_909", "shaker", "timpani" };
    const char* kinds[] = { "faust", "faust", "faust", "faust", "sample", "audio", "spectral", "vst3" };

    for (int t = 0; t < numTracks; ++t)
    {
        SongTrack track;
        track.name = "track " + juce::String (t);
        track.source.kind = kinds[t % 8];
        track.source.id = track.source.kind == "faust" ? voices[t % 6] : "missing";
        track.fx = { slot ("fx_comp"), slot ("e", "eq") };
        track.sends = { { "bus" + juce::String (t % 4), -12.0 } };
        track.automation = { { "gainDb", { { 0.0, -6.0, 0.0 }, { 400.0, 0.0, 0.0 } } },
                             { "fx[1].Mid gain 1", { { 0.0, 0.0, 0.0 }, { 800.0, 3.0, 0.0 } } } };

        if (track.source.kind != "audio")
            for (int i = 0; i < numBars * 16; ++i)
                track.notes.push_back ({ i * 0.25, 0.2, 36 + (i % 24), 0.5 + 0.5 * ((i % 4) == 0), i % 3 ? 1.0 : 0.6 });
        else
            for (int i = 0; i < numBars / 4; ++i)
            {
                SongAudioClip clip;
                clip.file = "loops/loop.wav";
                clip.fadeInBeats = 0.25;
                clip.fadeOutBeats = 0.25;
                clip.startBeat = i * 16.0;
                clip.lengthBeats = 16.0;
                track.audioClips.push_back (clip);
            }

        song.tracks.push_back (track);
    }

    SongModulator lfo;
    lfo.target = "tracks.track 0.gainDb";
    lfo.sync = "1/8";
    song.modulators = { lfo };
    return song;
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    engine::Engine engine ("build-bench", std::make_unique<VexadawEngineBehaviour>());
    registerBuiltinPlugins (engine);
    const auto root = juce::File::createTempFile ("build-bench");
    root.getChildFile ("loops").createDirectory();
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
            new juce::FileOutputStream (root.getChildFile ("loops/loop.wav")), 44100.0, 1, 16, {}, 0));
        juce::AudioBuffer<float> silence (1, 44100);
        silence.clear();

        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer (silence, 0, silence.getNumSamples());
    }
    ::setenv ("VEXADAW_ROOT", root.getFullPathName().toRawUTF8(), 1);
    const auto song = makeSong();
    std::vector<double> ms;
    juce::String warnings;
    int tracks = 0;

    for (int run = 0; run < runs; ++run)
    {
        const auto start = std::chrono::steady_clock::now();
        auto edit = buildEdit (engine, song, 1, &warnings);
        ms.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
        tracks = edit->getNumAudioTracks();
    }

    root.deleteRecursively();
    std::sort (ms.begin(), ms.end());
    std::printf ("buildEdit: %d song tracks + %d buses over %d bars -> %d engine tracks, %d warning lines\n", numTracks,
                 (int)song.buses.size(), numBars, tracks, juce::StringArray::fromLines (warnings.trim()).size());
    std::printf ("buildEdit ms: median %.1f, fastest %.1f (%d builds)\n", ms[ms.size() / 2], ms.front(), runs);
    return 0;
}
