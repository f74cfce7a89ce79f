/*
 * Shared groundwork for tests that render edits: makeEngine builds an engine with repeatable file
 * metadata and a tone generator, addTone turns a track into a known sound source, and renderEdit
 * sends the edit through the Renderer into a buffer. The measuring functions then reduce such a
 * buffer to a level, a start sample or a pitch. addTone relies on the tone generator that
 * makeEngine registers, so its edit should belong to such an engine.
 */
#pragma once

#include "engine/VexaEngine.h"
#include "engine/util/DelayLine.h"

#include <gtest/gtest.h>

namespace vexadaw::engine::test
{

/** Stamps every WAV with 1970-01-01 00:00:00 so renders compare byte for byte. */
struct FixedDateBehaviour : EngineBehaviour
{
    // The time reference is still passed through, so files that start at different positions keep
    // different metadata.
    void addBWavStartToMetadata (juce::StringPairArray& metadata, juce::int64 timeReference) override
    {
        metadata.addArray (
            juce::WavAudioFormat::createBWAVMetadata ({}, "tracktion", {}, juce::Time (0), timeReference, {}));
    }
};

inline std::unique_ptr<Engine>
makeEngine (std::unique_ptr<EngineBehaviour> behaviour = std::make_unique<FixedDateBehaviour>())
{
    auto engine = std::make_unique<Engine> ("engine-tests", std::move (behaviour));
    engine->getPluginManager().registerBuiltInType<ToneGeneratorPlugin>();
    return engine;
}

// Position and length are in beats, while the clip's end in addTone is in seconds; at 120 bpm a
// note at beat 4 starts at 2 s.
struct Note
{
    int pitch;
    double beat, length;
    int velocity = 127;
};

/** Puts a tone generator at the head of the track and one MIDI clip from 0 to
    clipEnd seconds holding the notes. */
inline juce::ReferenceCountedObjectPtr<ToneGeneratorPlugin> addTone (AudioTrack& track,
                                                                     std::initializer_list<Note> notes, double clipEnd,
                                                                     int oscType = ToneGeneratorPlugin::sine,
                                                                     float level = 1.0f)
{
    auto plugin = track.getEdit()->createNewPlugin (ToneGeneratorPlugin::xmlTypeName);
    auto* tone = dynamic_cast<ToneGeneratorPlugin*> (plugin.get());
    tone->levelParam->setParameter (level, juce::dontSendNotification);
    tone->oscTypeParam->setParameter ((float)oscType, juce::dontSendNotification);
    // Index 0 puts the generator ahead of the plug-ins already in the list, so they process its
    // sound.
    track.getPluginList().insertPlugin (plugin, 0);

    auto clip = track.insertMIDIClip ("clip", 0.0, clipEnd);

    for (auto& n : notes)
        clip->getSequence().addNote (n.pitch, n.beat, n.length, n.velocity);

    return tone;
}

/** A rendering plan of the edit, its plug-ins initialised for rendering. */
inline PlaybackPlan::Ptr compileRenderPlan (Edit& edit)
{
    PlanOptions options;
    options.isRendering = true;
    auto plan = PlaybackPlan::compile (edit, options);
    plan->initialisePlugins (true);
    return plan;
}

inline juce::AudioBuffer<float> renderEdit (Edit& edit, TimeRange range, int blockSize = 512,
                                            juce::BigInteger tracks = {})
{
    Renderer::Parameters p (edit);
    p.time = range;
    // One bit per track: 1 selects the first track, 2 the second, 3 both. An empty mask stands for
    // all tracks, so a render of no tracks cannot be asked for here.
    p.tracksToDo = tracks.isZero() ? Renderer::allTracks (edit) : tracks;
    p.blockSizeSamples = blockSize;
    juce::AudioBuffer<float> out;
    // A failed render is reported as a test failure, yet the buffer is still returned; callers
    // should check its length before they index into it.
    EXPECT_TRUE (Renderer::renderToBuffer (p, out));
    return out;
}

inline double rms (const juce::AudioBuffer<float>& b, int channel, int start = 0, int num = -1)
{
    // A negative count means up to the end of the buffer; an empty range gives 0 below.
    if (num < 0)
        num = b.getNumSamples() - start;

    return num > 0 ? (double)b.getRMSLevel (channel, start, num) : 0.0;
}

/** First sample whose magnitude exceeds threshold, or -1. */
inline int onsetSample (const juce::AudioBuffer<float>& b, int channel, float threshold = 1.0e-4f)
{
    auto* d = b.getReadPointer (channel);

    for (int i = 0; i < b.getNumSamples(); ++i)
        if (std::abs (d[i]) > threshold)
            return i;

    return -1;
}

/** Frequency from upward zero crossings over [start, start + num). */
inline double zeroCrossingHz (const juce::AudioBuffer<float>& b, int channel, int start, int num, double sampleRate)
{
    auto* d = b.getReadPointer (channel, start);
    double first = -1.0, last = -1.0;
    int crossings = 0;

    for (int i = 1; i < num; ++i)
    {
        if (d[i - 1] < 0.0f && d[i] >= 0.0f)
        {
            // Places the crossing between the two samples by linear interpolation: -0.25 followed
            // by 0.75 puts it a quarter of a sample after i - 1. The test above guarantees that
            // the divisor is not zero.
            const double at = (i - 1) + d[i - 1] / (d[i - 1] - d[i]);

            // The first crossing only opens the span, so the count is one of whole periods.
            // Crossings at 10 and 110 give one period of 100 samples, or 441 Hz at 44100.
            if (first < 0.0)
                first = at;
            else
                ++crossings;

            last = at;
        }
    }

    return crossings > 0 ? crossings * sampleRate / (last - first) : 0.0;
}

// The tick count keeps folders of the same name apart. Deleting the folder is left to the caller.
inline juce::File makeTempFolder (const juce::String& name)
{
    auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getChildFile ("vexa-engine-tests")
                   .getChildFile (name + "-" + juce::String (juce::Time::getHighResolutionTicks()));
    dir.createDirectory();
    return dir;
}

} // namespace vexadaw::engine::test
