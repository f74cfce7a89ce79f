#pragma once

#include "engine/plugins/Plugin.h"
#include "engine/util/LockFreeHandoff.h"

#include <array>
#include <memory>
#include <vector>

namespace vexadaw
{

namespace engine
{
class TempoMap;
}

/** "spectralVoice": an instrument that replays a captured performance.

    The state property "capture" names an analysis file, optionally followed
    by "#" and a key (default "partials"); a relative file is found under the
    project root, and any file outside the project root (links followed) is
    not read. Only a regular file of at most maxCaptureFileBytes is read, and
    it is parsed by the depth-limited parseJsonText(). The file is JSON: {"tracks": {key: [note, ...]}}, each note
    {"start" (quarter-note beats), "len" (beats), "pitch", "vel", "sp":
    {"peak", "bend": [[beat, cents], ...], "gain": [[beat, linear], ...]}}.

    A note-on of pitch n looks for the captured note of pitch n whose start
    lies nearest the note-on's beat, less than 0.6 beats away, and plays it
    as one sine that follows its bend and gain curves at peak x gain x
    (velocity / captured velocity), for its captured length. Without one, it
    plays a plain 0.25-beat sine blip (0.2 peak, 10 ms attack, e^-2t decay).
    Note-off, a stopped transport (not during a render) and CC 120, 121 and
    123 release voices with a linear 4 ms fade. At most 96 voices sound; a
    further note-on is ignored. Events act at their sample positions. The
    sound is added to channels 0 and 1.

    Loading happens on the thread that owns the edit (initialise and every
    change of "capture"); a capture file is parsed once per modification time
    for the whole process (a cache guarded by one mutex). The audio thread
    picks the new notes up atomically, drops the sounding voices then, and
    never frees them. A file that is missing, refused, does not parse or lacks the key
    leaves no captured notes: every note-on plays the blip. */
class SpectralVoicePlugin : public engine::Plugin
{
public:
    static constexpr const char* xmlTypeName = "spectralVoice";
    static constexpr int maxVoices = 96;

    /** One captured note (see the file format above). */
    struct CapNote
    {
        double start = 0.0, len = 0.25;
        int pitch = 60;
        float vel = 0.8f, peak = 0.1f;
        std::vector<float> bendTimes, bendValues, gainTimes, gainValues;
    };

    /** The notes of one file and key; immutable and shared once loaded. */
    struct CaptureNotes : juce::ReferenceCountedObject
    {
        using Ptr = juce::ReferenceCountedObjectPtr<CaptureNotes>;
        std::vector<CapNote> notes;
    };

    explicit SpectralVoicePlugin (const engine::PluginCreationInfo&);
    ~SpectralVoicePlugin() override;

    juce::String getPluginType() const override { return xmlTypeName; }
    juce::String getName() const override { return "SpectralVoice"; }
    bool takesMidiInput() override { return true; }
    bool isSynth() override { return true; }
    bool producesAudioWhenNoAudioInput() override { return true; }

    void initialise (const engine::PluginInitialisationInfo&) override;
    void applyToBuffer (const engine::PluginRenderContext&) override;

    /** Takes "capture" from the tree (empty when it has none). */
    void restorePluginStateFromValueTree (const juce::ValueTree&) override;

    /** Loads the notes for the current "capture" through the cache and hands
        them to the audio thread. Message thread. */
    void loadCapture();

    /** The notes loaded last (message thread's view). */
    CaptureNotes::Ptr getNotes() const { return latestNotes; }

    /** Voices sounding after the last block (audio thread, or a test). */
    int getNumVoices() const noexcept { return numVoices; }

    /** The notes of a capture file and key, through the process-wide cache;
        an empty list when the file is missing or unreadable. */
    static CaptureNotes::Ptr loadNotes (const juce::File&, const juce::String& key);

    /** Why a "capture" text (file, optionally "#" key) is refused, or an
        empty text when it names nothing, a missing file or a file that was
        read: "spectral capture outside the project: " or "spectral capture is
        not a regular file: " + the reference, or
        "spectral capture " + the reference + ": " + why it could not be read
        or parsed. Reads the file through the cache of loadNotes(). Any
        thread. */
    static juce::String captureProblem (const juce::String& capture);

    /** Appends each [time, value] entry of a JSON array (entries that are not
        arrays of at least two elements are skipped). */
    static void readCurve (const juce::var& array, std::vector<float>& times, std::vector<float>& values);

    /** The value of a curve at x, moving the cursor from where it was. */
    static float curveAt (const std::vector<float>& times, const std::vector<float>& values, double x,
                          unsigned& cursor) noexcept;

    juce::CachedValue<juce::String> capture;

protected:
    void statePropertyChanged (const juce::Identifier&) override;

private:
    struct Voice
    {
        const CapNote* note = nullptr;
        double age = 0.0; // beats since the voice started
        double phase = 0.0, frequency = 440.0;
        int pitch = 60;
        float gain = 1.0f, releaseLevel = 1.0f;
        bool released = false, done = false;
        unsigned bendCursor = 0, gainCursor = 0;
    };

    void handleMessage (const juce::MidiMessage&, double beat);
    void renderVoices (juce::AudioBuffer<float>&, int start, int n, double beatsPerSample);

    engine::LockFreeHandoff<CaptureNotes> notesHandoff;
    CaptureNotes::Ptr latestNotes;
    juce::String loadedCapture{ juce::String::charToString (1) + "unloaded" };
    const CaptureNotes* audioNotes = nullptr; // the list the audio thread plays from
    std::shared_ptr<const engine::TempoMap> tempoMap;

    std::array<Voice, maxVoices> voices;
    int numVoices = 0;
    double sampleRate = 44100.0;
    bool wasPlaying = false;

    JUCE_DECLARE_NON_COPYABLE (SpectralVoicePlugin)
};

} // namespace vexadaw
