#pragma once

#include "Plugin.h"
#include "../util/LockFreeHandoff.h"

#include <array>
#include <map>
#include <memory>

namespace vexadaw::engine
{

/** Sampler ("sampler"): sounds from audio files, each mapped onto a range of
    MIDI notes, played polyphonically.

    Sounds are the "SOUND" children of the plug-in's state, in sound-index
    order, with the properties "source" (file path), "name", "startTime" and
    "length" (seconds into the file; length 0 = to the end), "keyNote",
    "minNote", "maxNote" (0..127), "gainDb", "pan" (-1..1) and "openEnded".
    Everything is read from the state, so an edit copied from its state plays
    the same sounds.

    Playing: a note-on starts one voice for every sound whose note range holds
    the note, exactly at the message's sample offset, at the rate
    fileRate / sampleRate * 2^((note - keyNote) / 12) (cubic interpolation;
    a sound at its key note and the engine's rate plays its samples
    unchanged). Level: the sound's gain times velocity / 127. Pan is a balance
    (centre leaves both channels at unity; a mono file feeds both). A gated
    sound stops at the note-off with a 5 ms linear fade; an open-ended sound
    ignores note-offs and plays to its end. All-notes-off (CC 123) releases
    gated voices; all-sound-off (CC 120) stops every voice at once.
    Voice limit: maxVoices (32); a further note takes the oldest voice that is
    fading out after its note-off, else the oldest voice (cut at once).

    Loading: addSound checks the file at once (it must exist, be readable by
    JUCE's basic formats and be at most 10 minutes long) and reads the audio
    on a background thread; a sound plays once its audio is loaded.
    initialise() waits for every pending load, so a render that follows it is
    complete and repeatable. getNumLoadedSounds() lets a caller poll.

    All public functions belong to the message thread. */
class SamplerPlugin : public Plugin, private juce::AsyncUpdater
{
public:
    static constexpr const char* xmlTypeName = "sampler";
    static constexpr int maxVoices = 32;
    static constexpr double maxSoundSeconds = 600.0;

    explicit SamplerPlugin (const PluginCreationInfo&);
    ~SamplerPlugin() override;

    juce::String getPluginType() const override { return xmlTypeName; }
    juce::String getName() const override { return "Sampler"; }

    bool takesMidiInput() override { return true; }
    bool isSynth() override { return true; }
    bool producesAudioWhenNoAudioInput() override { return true; }

    void initialise (const PluginInitialisationInfo&) override;
    void deinitialise() override;
    void applyToBuffer (const PluginRenderContext&) override;
    bool canSleepWhenIdle() override { return true; }
    void clearAudioState() noexcept override;

    /** Takes the source's properties and replaces the sounds with its "SOUND"
        children (through the undo manager). */
    void restorePluginStateFromValueTree (const juce::ValueTree&) override;

    //==============================================================================
    /** Adds a sound mapped to note 60 only (key 60, range 60..60), gated, pan 0.
        sourcePath: an audio file (relative paths are taken from the current
        folder). startTime and length in seconds (length 0 = the whole file).
        Returns an empty string on success, else a one-line error (missing or
        unreadable file, over 10 minutes, start beyond the end); nothing is
        added then. */
    juce::String addSound (const juce::String& sourcePath, const juce::String& name, double startTime, double length,
                           float gainDb);

    /** The number of sounds (loaded or not); sound indexes run 0..n-1. */
    int getNumSounds() const;

    /** The number of sounds whose audio is in memory and ready to play. */
    int getNumLoadedSounds();

    /** Sets the key note and the note range; each is clamped to 0..127 and the
        range is put in order. Out-of-range indexes are ignored. */
    void setSoundParams (int index, int keyNote, int minNote, int maxNote);
    /** gainDb is clamped to -48..48, pan to -1..1. */
    void setSoundGains (int index, float gainDb, float pan);
    void setSoundOpenEnded (int index, bool openEnded);

    juce::String getSoundName (int index) const;
    juce::File getSoundFile (int index) const;
    int getKeyNote (int index) const;
    int getMinKey (int index) const;
    int getMaxKey (int index) const;
    float getSoundGainDb (int index) const;
    bool isSoundOpenEnded (int index) const;

    /** The error of a sound whose audio failed to load in the background (the
        file changed after addSound), else empty. */
    juce::String getSoundError (int index);

    static const juce::Identifier soundNodeType;

private:
    struct SoundData;
    struct SoundSet;
    struct Voice;
    class LoadJob;
    struct StateWatcher;

    juce::ValueTree getSoundNode (int index) const;
    static juce::String dataKey (const juce::ValueTree& sound);
    void requestLoads();
    void collectLoads();
    void rebuildSoundSet();
    void handleAsyncUpdate() override;
    void ownerThreadAdopted() override;
    bool releaseOwnerThreadTies() override;

    void startNote (const SoundSet&, int note, int channel, int velocity) noexcept;
    void releaseNotes (int note, int channel, bool immediately) noexcept;
    void renderVoices (juce::AudioBuffer<float>&, int start, int num) noexcept;

    std::unique_ptr<StateWatcher> watcher;
    std::unique_ptr<juce::ThreadPool> loader;
    juce::CriticalSection resultLock;
    std::map<juce::String, juce::ReferenceCountedObjectPtr<SoundData>> loaded;                 // message thread
    std::map<juce::String, juce::String> failed;                                               // message thread
    juce::StringArray inFlight;                                                                // message thread
    std::vector<std::pair<juce::String, juce::ReferenceCountedObjectPtr<SoundData>>> finished; // resultLock
    std::vector<std::pair<juce::String, juce::String>> finishedErrors;                         // resultLock

    LockFreeHandoff<SoundSet> soundSet;
    std::unique_ptr<std::array<Voice, maxVoices>> voices;
    juce::uint32 nextAge = 0;
    double sampleRate = 44100.0;
    int releaseSamples = 220;
};

} // namespace vexadaw::engine
