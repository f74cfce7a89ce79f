#pragma once

#include "../model/TempoMap.h"
#include "../plugins/Plugin.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <memory>
#include <vector>

namespace vexadaw::engine
{

class Edit;

/** A MIDI message at an absolute sample position of the edit timeline. */
struct PlannedMidiEvent
{
    juce::int64 sample = 0;
    juce::uint8 bytes[3]{};
};

/** What to compile and at which settings. */
struct PlanOptions
{
    double sampleRate = 44100.0;
    int blockSize = 512;
    bool isRendering = false;
    bool allTracks = true;          ///< when false, only the tracks whose bit is set in `tracks`
    juce::BigInteger tracks;        ///< bits index Edit::getAllTracks()
    bool measurePluginTime = false; ///< accumulate time inside plug-ins (benchmarks only)
};

/** An immutable description of how to process an edit, compiled from the model
    on the message thread, plus the scratch memory a player needs to run it
    without allocating. One plan is run by one player at a time.

    Processing order: the tracks that take part, ordered so that every track
    feeding an aux bus runs before the tracks returning that bus, and every
    track whose envelope follower modulates another track runs before it,
    otherwise in track order. Each track's plug-ins run in list order on one stereo buffer;
    the track's result (delayed to match the most latent track) is added to the
    master in that same order, the master chain runs, then the master volume.

    Tracks that take part: selected (PlanOptions), not muted, and soloed when
    any track of the edit is soloed. */
class PlaybackPlan : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<PlaybackPlan>;

    struct TrackPlan
    {
        int trackIndex = -1;
        juce::ReferenceCountedArray<Plugin> plugins;
        juce::ReferenceCountedArray<Modifier> followers; ///< fed with the track's output after its plug-ins
        std::vector<PlannedMidiEvent> midi;
        int latencySamples = 0;
        int compensationSamples = 0;

        // Player state.
        size_t midiCursor = 0;
        std::vector<juce::uint64> activeNotes = std::vector<juce::uint64> (32); // 16 channels x 128 notes
        juce::AudioBuffer<float> delayLine;
        int delayWritePos = 0;
    };

    /** Compiles a plan of the edit; never fails (bad options are replaced by the
        defaults: 44100 Hz, 512 frames). Message thread. */
    static Ptr compile (Edit&, const PlanOptions&);

    /** Calls Plugin::baseClassInitialise on every plug-in of the plan; with
        forceReset the plug-ins start from a clean state even when they were
        already initialised with the same settings. Message thread. */
    void initialisePlugins (bool forceReset);
    void deinitialisePlugins();

    double sampleRate = 44100.0;
    int blockSize = 512;
    bool isRendering = false;
    bool measurePluginTime = false;
    int maxLatencySamples = 0;
    std::shared_ptr<const TempoMap> tempoMap;

    std::vector<TrackPlan> tracks;                     ///< in processing order
    juce::ReferenceCountedArray<Plugin> masterPlugins; ///< master chain, then master volume
    std::vector<int> busNumbers;                       ///< sorted; buses some return reads

    // Player scratch, sized by compile().
    juce::AudioBuffer<float> trackBuffer, masterBuffer;
    std::vector<juce::AudioBuffer<float>> busBuffers;
    juce::MidiBuffer midiBuffer, emptyMidi;
    juce::int64 nextExpectedSample = -1;
    std::atomic<juce::int64> pluginTicks{ 0 }; ///< high-resolution ticks inside plug-ins

private:
    PlaybackPlan() = default;
};

} // namespace vexadaw::engine
