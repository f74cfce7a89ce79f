// Renders a dense reference edit offline and reports the real-time factor and
// how much of the time the engine spends outside the plug-ins' processing.
//
// The edit: 16 tracks, each a tone generator playing sixteenth notes in
// overlapping pairs (about 16 note events per second per track), a send to one
// reverb-less return bus, volume-and-pan and a meter; one bus track; a master
// meter. 60 s of song time at 120 bpm, 44100 Hz, 512-frame blocks. One more
// track plays a wave clip: a 2 s loop at 100 bpm, auto-tempo on, repeated for
// the whole song and stretched to 120 bpm (Rubber Band), so the figure
// includes decoding and stretching it when the plan is set.

#include "MedianTiming.h"
#include "engine/VexaEngine.h"

#include <cstdio>

using namespace vexadaw::engine;

namespace
{
// Sets the clip lengths, the note count and the number of samples rendered, and is the numerator
// of both real-time factors, so the load and the figures scale together.
constexpr double songSeconds = 60.0;
constexpr int numTracks = 16;

// Writes the loop the wave clip plays: 88200 frames, 2 s at 44100 Hz. The noise has a fixed seed,
// so the file holds the same samples on every run.
juce::File writeLoopFile()
{
    auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("vexa_engine_bench_loop.wav");
    file.deleteFile();
    juce::AudioBuffer<float> b (2, 88200);
    juce::Random random (7);

    // A beat at 100 bpm is 44100 * 60 / 100 = 26460 samples, so clicks of 200 samples start at 0,
    // 26460, 52920 and 79380. The 220 Hz tone completes 440 whole cycles in 2 s and so repeats
    // without a jump at the loop point.
    for (int i = 0; i < b.getNumSamples(); ++i)
    {
        // A tone with a click on every beat of 100 bpm.
        const float click = (i % 26460) < 200 ? random.nextFloat() - 0.5f : 0.0f;
        const float tone = 0.2f * (float)std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / 44100.0);
        b.setSample (0, i, tone + click);
        b.setSample (1, i, tone - click);
    }

    std::unique_ptr<juce::OutputStream> out (file.createOutputStream().release());
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), 44100.0, 2, 24, {}, 0));
    // The writer now owns the stream and deletes it, so out has to let go or it would be deleted
    // twice. The writer is destroyed on return, which closes the file before the caller uses it.
    out.release();
    writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
    return file;
}

std::unique_ptr<Edit> buildReferenceEdit (Engine& engine)
{
    auto edit = Edit::createEmptyEdit (engine, Edit::EditRole::forRendering);
    // Tracks 0 to 15 hold the tone generators, 16 is the return bus and 17 the audio loop.
    edit->ensureNumberOfAudioTracks (numTracks + 2);

    auto* bus = edit->getAudioTracks()[numTracks];
    auto ret = edit->createNewPlugin (AuxReturnPlugin::xmlTypeName);
    // The same number as on every send below; this is what connects them to the return.
    dynamic_cast<AuxReturnPlugin*> (ret.get())->setBusNumber (1);
    bus->getPluginList().insertPlugin (ret, 0);
    edit->getMasterPluginList().insertPlugin (edit->createNewPlugin (LevelMeterPlugin::xmlTypeName), -1);

    // Two beats a second, which holds only at 120 bpm; no tempo is set here.
    const double beats = songSeconds * 2.0;

    for (int t = 0; t < numTracks; ++t)
    {
        auto* track = edit->getAudioTracks()[t];
        auto tone = edit->createNewPlugin (ToneGeneratorPlugin::xmlTypeName);
        tone->getAutomatableParameterByID ("oscType")->setParameter ((float)(t % 4), juce::dontSendNotification);
        tone->getAutomatableParameterByID ("level")->setParameter (0.05f, juce::dontSendNotification);
        track->getPluginList().insertPlugin (tone, 0);

        auto send = edit->createNewPlugin (AuxSendPlugin::xmlTypeName);
        dynamic_cast<AuxSendPlugin*> (send.get())->setBusNumber (1);
        dynamic_cast<AuxSendPlugin*> (send.get())->setGainDb (-12.0f);
        track->getPluginList().insertPlugin (send, 1);
        // Spreads the tracks from -0.5 (track 0) to 0.4375 (track 15).
        track->getVolumePlugin()->setPan ((float)(t - numTracks / 2) / numTracks);

        auto clip = track->insertMIDIClip ("notes", 0.0, songSeconds);

        // 120 beats give 480 notes a track, one each quarter beat and half a beat long, so two
        // sound at once. Pitches stay within 36 to 83, and the step of 7 keeps overlapping notes
        // on different pitches.
        for (int i = 0; i < (int)(beats * 4.0); ++i)
            clip->getSequence().addNote (36 + (t * 5 + i * 7) % 48, i * 0.25, 0.5, 60 + (i % 60));
    }

    auto* loop = edit->getAudioTracks()[numTracks + 1]->insertWaveClip ("loop", writeLoopFile(), 0.0, songSeconds);
    // 2 s at 100 bpm is 3.33 beats. At 120 bpm those last 1.67 s, so the loop plays 36 times in
    // the song.
    loop->setLoopInfoBeats (2.0 * 100.0 / 60.0);
    loop->setLoopRangeBeats (0.0, 2.0 * 100.0 / 60.0);
    loop->setAutoTempo (true);
    return edit;
}

struct Figures
{
    double wallSeconds = 0.0, pluginSeconds = 0.0, setPlanSeconds = 0.0;
};

// Compiles and plays a fresh plan for the edit. The wall time runs from compiling to
// deinitialising the plug-ins, so it includes setPlan, which is also timed by itself.
Figures renderToMemory (Edit& edit)
{
    PlanOptions options;
    options.isRendering = true;
    options.measurePluginTime = true;

    const auto start = juce::Time::getHighResolutionTicks();
    auto plan = PlaybackPlan::compile (edit, options);
    plan->initialisePlugins (true);

    EditPlayer player;
    const auto setPlanStart = juce::Time::getHighResolutionTicks();
    player.setPlan (plan);
    const auto setPlanTicks = juce::Time::getHighResolutionTicks() - setPlanStart;
    juce::AudioBuffer<float> block (2, options.blockSize);
    const auto total = timeToSample (songSeconds, options.sampleRate);

    // Each block overwrites the last, as only the time matters. The final one is cut to what
    // remains: 2646000 samples in blocks of 512 end with one of 496.
    for (juce::int64 pos = 0; pos < total; pos += options.blockSize)
        player.process (block, 0, (int)juce::jmin ((juce::int64)options.blockSize, total - pos), pos, true);

    plan->deinitialisePlugins();
    Figures f;
    f.wallSeconds = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start);
    f.pluginSeconds = plan->getPluginSeconds();
    f.setPlanSeconds = juce::Time::highResolutionTicksToSeconds (setPlanTicks);
    return f;
}
} // namespace

int main()
{

    Engine engine ("engine_bench");
    // Must come before the edit is built, which creates the tone generators by type name.
    engine.getPluginManager().registerBuiltInType<ToneGeneratorPlugin>();

    const auto buildStart = juce::Time::getHighResolutionTicks();
    auto edit = buildReferenceEdit (engine);
    const double buildSeconds =
        juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - buildStart);

    Figures best;
    // Starts high so that the first run always replaces it; the default of 0 would never be
    // beaten.
    best.wallSeconds = 1.0e9;

    for (int run = 0; run < benchRuns (3); ++run)
    {
        auto f = renderToMemory (*edit);

        // Copies the whole set, so the plug-in and plan times belong to the same run as the wall
        // time.
        if (f.wallSeconds < best.wallSeconds)
            best = f;
    }

    auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("vexa_engine_bench.wav");
    double fileSeconds = 1.0e9;

    for (int run = 0; run < benchRuns (3); ++run)
    {
        const auto start = juce::Time::getHighResolutionTicks();
        Renderer::renderToFile ("bench", file, *edit, { 0.0, songSeconds }, Renderer::allTracks (*edit));
        fileSeconds = juce::jmin (
            fileSeconds, juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start));
    }

    // Whatever was not spent in plug-ins, including compiling and setting the plan: 2.0 s of wall
    // time with 1.5 s in plug-ins leaves 0.5 s, or 25%.
    const double overhead = best.wallSeconds - best.pluginSeconds;
    std::printf (
        "edit: %d tone tracks + 1 bus + 1 stretched audio loop, dense MIDI, %.0f s of song time (built in %.1f ms)\n",
        numTracks, songSeconds, buildSeconds * 1000.0);
    std::printf ("render to memory: %.3f s, real-time factor %.0fx\n", best.wallSeconds,
                 songSeconds / best.wallSeconds);
    std::printf ("  inside plug-ins: %.3f s (%.1f%%), engine overhead outside plug-ins: %.3f s (%.1f%%)\n",
                 best.pluginSeconds, 100.0 * best.pluginSeconds / best.wallSeconds, overhead,
                 100.0 * overhead / best.wallSeconds);
    std::printf ("  setting the plan (decoding and stretching the 60 s audio loop): %.3f s\n", best.setPlanSeconds);
    std::printf ("render to 24-bit WAV: %.3f s, real-time factor %.0fx (%lld bytes)\n", fileSeconds,
                 songSeconds / fileSeconds, (long long)file.getSize());
    // Deleted only after its size has been printed.
    file.deleteFile();
    return 0;
}
