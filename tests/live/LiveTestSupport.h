#pragma once

// Shared helpers of the live-edit tests: the builder tests' engine and
// temporary project root, a small kit with velocity layers, offline renders
// and exact comparisons.

#include "builder/BuilderTestSupport.h"
#include "live/EditDelta.h"
#include "live/LiveEdit.h"
#include "plugins/faust_plugins/FaustInstrumentPlugin.h"
#include "song/SongWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace vexadaw::livetest
{
using namespace vexadaw::engine;
using vexadaw::buildertest::faustTrack;
using vexadaw::buildertest::makeEngine;
using vexadaw::buildertest::registerStandIns;
using vexadaw::buildertest::TempRoot;

/** The largest sample-to-sample step of either channel over [from, to):
    a click at a switch shows as a step larger than the music makes. */
inline float largestStep (const juce::AudioBuffer<float>& b, int from, int to)
{
    float step = 0.0f;

    for (int ch = 0; ch < 2; ++ch)
        for (int i = juce::jmax (1, from); i < to; ++i)
            step = juce::jmax (step, std::abs (b.getSample (ch, i) - b.getSample (ch, i - 1)));

    return step;
}

/** Writes kits/layers: one plain sample on note 38 and note 36 with two
    velocity layers, the loud one with a round robin. */
inline void writeLayeredKit (const TempRoot& root)
{
    auto writeWav = [&root] (const juce::String& name, float level, int length)
    {
        auto file = root.root.getChildFile ("kits/layers/" + name);
        file.getParentDirectory().createDirectory();
        juce::AudioBuffer<float> audio (1, length);

        for (int i = 0; i < length; ++i)
            audio.setSample (0, i, level * (float)std::sin (0.05 * i));

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 1, 24, {}, 0));

        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer (audio, 0, length);
    };

    writeWav ("snare.wav", 0.3f, 3000);
    writeWav ("soft.wav", 0.2f, 2000);
    writeWav ("hardA.wav", 0.5f, 2500);
    writeWav ("hardB.wav", 0.7f, 2600);
    root.file ("kits/layers/kit.json", R"({"samples": [{"file": "snare.wav", "keyNote": 38}], "velLayers": [
        {"note": 36, "layers": [{"file": "hardA.wav", "rr": ["hardB.wav"]}, {"file": "soft.wav", "velHi": 0.5}]}]})");
}

/** The whole mix of an edit, from 0 to its length (at least one second),
    on one thread. */
inline juce::AudioBuffer<float> renderMix (Edit& edit, int blockSize = 512)
{
    Renderer::Parameters p (edit);
    p.time = { 0.0, juce::jmax (1.0, edit.getLength()) };
    p.tracksToDo = Renderer::allTracks (edit);
    p.blockSizeSamples = blockSize;
    p.numThreads = 1;
    juce::AudioBuffer<float> out;

    if (! Renderer::renderToBuffer (p, out))
        out.setSize (0, 0);

    return out;
}

/** Whether two renders hold the same bits. */
inline bool sameBits (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t)a.getNumSamples()) != 0)
            return false;

    return true;
}

/** Peak level of a render (to tell a render from silence). */
inline float peakOf (const juce::AudioBuffer<float>& b)
{
    return b.getNumSamples() > 0 ? b.getMagnitude (0, b.getNumSamples()) : 0.0f;
}

/** The edit's state as text: what a refusal must leave untouched. */
inline juce::String stateText (Edit& edit)
{
    return edit.getState().toXmlString();
}

/** Sets the modulators the way a read song holds them: the list and its
    "modulators" key among the song's extras. */
inline void setModulators (Song& song, const std::vector<SongModulator>& modulators)
{
    song.modulators = modulators;
    juce::Array<juce::var> list;

    for (auto& m : modulators)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("kind", m.kind);
        o->setProperty ("target", m.target);

        if (m.source.isNotEmpty())
            o->setProperty ("source", m.source);

        o->setProperty ("depth", m.depth);
        list.add (juce::var (o));
    }

    // Copies of a song share their extras: change a copy of its own.
    auto* extras = new juce::DynamicObject();

    if (auto* old = song.extras.getDynamicObject())
        for (auto& property : old->getProperties())
            extras->setProperty (property.name, property.value);

    extras->setProperty ("modulators", list);
    song.extras = juce::var (extras);
}

inline SongNote note (double start, double len, int pitch, double vel = 0.8, double chance = 1.0)
{
    return { start, len, pitch, vel, chance };
}

} // namespace vexadaw::livetest
