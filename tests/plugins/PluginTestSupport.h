#pragma once

// Shared helpers of the plug-in tests: an engine with the program's types, a
// temporary project root with small Faust sources for run-time compilation,
// edit building, offline rendering and signal measurements.

#include "engine/VexaEngine.h"
#include "plugins/faust_plugins/FaustFxPlugin.h"
#include "plugins/faust_plugins/FaustInstrumentPlugin.h"
#include "plugins/faust_plugins/PluginRegistration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace vexadaw::plugintest
{
using namespace vexadaw::engine;

/** Instrument whose outputs show its controls: channel 0 = gate * gain * level,
    channel 1 = freq / 10000. "odd" has min = max = 0. */
constexpr const char* probeInstrumentId = "plugtest_probe";
/** Instrument without note controls: 0.25 left, 0.5 right, always. */
constexpr const char* toneInstrumentId = "plugtest_tone";
/** Effect: left * amount * gain, right * -0.25. */
constexpr const char* probeFxId = "plugtest_fx";
/** Effect with one output: (left + right) / 2. */
constexpr const char* sumFxId = "plugtest_sum";

constexpr double sampleRate = 44100.0;
constexpr int samplesPerBeat = 22050; // 120 bpm, the default tempo

/** Creates the temporary VEXADAW_ROOT with instruments/<id>.dsp for the probes;
    registered once for the whole test program. */
class FaustSourceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getChildFile ("vexadaw-plugin-tests-" + juce::String ((int)::getpid()));
        auto instruments = root.getChildFile ("instruments");
        ASSERT_TRUE (instruments.createDirectory().wasOk());

        write (instruments, probeInstrumentId,
               "level = hslider(\"level\", 1, 0, 2, 0.001);\n"
               "odd = hslider(\"odd\", 0, 0, 0, 0.1);\n"
               "process = attach(button(\"gate\") * hslider(\"gain\", 0, 0, 1, 0.001) * level, odd),\n"
               "          hslider(\"freq\", 0, 0, 20000, 0.001) * 0.0001;\n");
        write (instruments, probeFxId,
               "process = *(hslider(\"amount\", 0.5, 0, 1, 0.001) * hslider(\"gain\", 1, 0, 2, 0.001)), *(-0.25);\n");
        write (instruments, toneInstrumentId, "process = 0.25, 0.5;\n");
        write (instruments, sumFxId, "process = + : *(0.5);\n");
        write (instruments, "plugtest_broken", "process = this is not faust;\n");

        ::setenv ("VEXADAW_ROOT", root.getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override
    {
        ::unsetenv ("VEXADAW_ROOT");
        root.deleteRecursively();
    }

private:
    static void write (const juce::File& folder, const char* id, const char* text)
    {
        ASSERT_TRUE (folder.getChildFile (juce::String (id) + ".dsp").replaceWithText (text));
    }

    juce::File root;
};

inline std::unique_ptr<Engine> makeEngine()
{
    auto engine = std::make_unique<Engine> ("plugin-tests");
    registerBuiltinPlugins (*engine);
    return engine;
}

struct Note
{
    int pitch;
    double beat, length;
    int velocity = 127;
};

/** Puts a MIDI clip from 0 to clipEnd seconds with the notes on the track. */
inline void addNotes (AudioTrack& track, const std::vector<Note>& notes, double clipEnd)
{
    auto clip = track.insertMIDIClip ("clip", 0.0, clipEnd);

    for (auto& n : notes)
        clip->getSequence().addNote (n.pitch, n.beat, n.length, n.velocity);
}

/** A new plug-in of the type for the id at the head of the track's list. */
template <typename PluginClass>
juce::ReferenceCountedObjectPtr<PluginClass> insertFaust (AudioTrack& track, const juce::String& id, int index = 0)
{
    auto plugin = track.getEdit()->createNewPlugin (PluginClass::xmlTypeName);
    juce::ReferenceCountedObjectPtr<PluginClass> typed (dynamic_cast<PluginClass*> (plugin.get()));
    typed->dspId = id;
    typed->rebuildDsp();
    track.getPluginList().insertPlugin (plugin, index);
    return typed;
}

inline juce::AudioBuffer<float> render (Edit& edit, double seconds, int blockSize = 441)
{
    Renderer::Parameters p (edit);
    p.time = { 0.0, seconds };
    p.tracksToDo = Renderer::allTracks (edit);
    p.blockSizeSamples = blockSize;
    juce::AudioBuffer<float> out;
    EXPECT_TRUE (Renderer::renderToBuffer (p, out));
    return out;
}

/** First sample at or after `from` whose magnitude exceeds the threshold, or -1. */
inline int onsetSample (const juce::AudioBuffer<float>& b, int channel, int from = 0, float threshold = 1.0e-4f)
{
    auto* d = b.getReadPointer (channel);

    for (int i = juce::jmax (0, from); i < b.getNumSamples(); ++i)
        if (std::abs (d[i]) > threshold)
            return i;

    return -1;
}

inline double rms (const juce::AudioBuffer<float>& b, int channel, int start, int num)
{
    return (double)b.getRMSLevel (channel, start, num);
}

/** Frequency in Hz from the rising zero crossings in [start, end), with the
    crossing times interpolated between samples; 0 without two crossings. */
inline double zeroCrossingHz (const juce::AudioBuffer<float>& b, int channel, int start, int end)
{
    auto* d = b.getReadPointer (channel);
    double first = -1.0, last = -1.0;
    int count = 0;

    for (int i = juce::jmax (1, start); i < juce::jmin (end, b.getNumSamples()); ++i)
    {
        if (d[i - 1] < 0.0f && d[i] >= 0.0f)
        {
            const double t = (i - 1) + (double)-d[i - 1] / (double)(d[i] - d[i - 1]);

            if (first < 0.0)
                first = t;

            last = t;
            ++count;
        }
    }

    return count > 1 ? (count - 1) * sampleRate / (last - first) : 0.0;
}

inline double noteHz (int pitch)
{
    return 440.0 * std::pow (2.0, (pitch - 69) / 12.0);
}

/** Largest absolute difference of two equally long buffers over both channels. */
inline float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float worst = 0.0f;

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            worst = juce::jmax (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));

    return worst;
}

inline bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t)a.getNumSamples()) != 0)
            return false;

    return true;
}

} // namespace vexadaw::plugintest
