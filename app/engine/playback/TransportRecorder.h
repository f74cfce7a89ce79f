#pragma once

#include "../model/Edit.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace vexadaw::engine
{

/** What a track records while it is armed (stored as the track's
    "recordSource" property: "midi" or "audio"). */
enum class RecordSource
{
    midi,
    audio
};

/** Records a transport's inputs into the armed tracks of its edit.

    MIDI: every armed MIDI track gets the note-ons and note-offs that arrive
    while recording (sample-accurate within the block). When recording stops
    each loop pass that holds a note becomes one MIDI clip on the track: a
    pass spans the loop range (the first from where recording started, the
    last up to where it stopped); without looping there is one pass from the
    start to the stop position. Notes are in engine beats from the clip's
    start, through the edit's tempo sequence; a note still held at the end of
    its pass ends there. The clip's node carries the pass number
    ("recordedPass").

    Audio: every armed audio track gets a 24-bit WAV of the device's first
    inputs (one channel for a mono device, else two) in the engine
    behaviour's recordings folder, named after the track ("<track>_Take_<n>.wav",
    the first free n), with the Broadcast WAV block from the behaviour (its
    time reference is the file's first sample on the timeline). Looping
    records each pass into a file and a clip of its own, as for MIDI: the
    first from where recording started, each later one from the loop start;
    the clips carry their pass number ("recordedPass"), so the last pass can
    be kept and the earlier ones banked. Each file is written to a temporary
    file beside it by a background thread and renamed when complete; a
    recording that captured nothing leaves no file and no clip.

    Threads: start() and finish() on the message thread; push*() on the
    audio thread, where they only copy into lock-free queues (never allocate,
    lock or wait). What does not fit (the writer fell more than ten seconds
    behind, or more than midiCapacity messages wait) is dropped and reported
    by getErrors(). */
class TransportRecorder
{
public:
    explicit TransportRecorder (Edit&);
    ~TransportRecorder();

    /** Prepares a recording of the armed tracks. False (nothing recorded) when
        no track is armed; an audio track whose file cannot be created is
        left out with an error. */
    bool start (double sampleRate, int numInputChannels);

    bool isActive() const noexcept { return active; }

    struct LoopInfo
    {
        bool looping = false;
        juce::int64 loopStart = 0, loopEnd = 0;
        /** The transport's pass count where the recording began: the number
            its first pass carries (not 0 when a rebuilt edit took a looping
            recording over). Passes count from 0 everywhere else. */
        int firstPassNumber = 0;
    };

    /** Ends the recording once the audio thread has stopped pushing: writes
        the files, adds the clips to the armed tracks and returns them.
        endSample is the timeline sample after the last recorded one, lastPass
        the loop pass it belongs to (counted from the recording's first). */
    juce::ReferenceCountedArray<Clip> finish (juce::int64 endSample, int lastPass, LoopInfo);

    /** Takes over the MIDI a replaced edit's recording took (its recorder
        stopped, the audio thread out of it) so that this recording, which
        goes on from the switch, makes one take of both: a key held across
        the switch is one note from press to release, and each loop pass one
        clip from where the first recording started. previousPassBase is the
        pass count where the previous recording began, toHere maps its
        timeline samples onto this edit's. Call after start(). The previous
        recorder keeps its audio and makes no MIDI clips. */
    void adoptMidiFrom (TransportRecorder& previous, int previousPassBase,
                        const std::function<juce::int64 (juce::int64)>& toHere);

    /** One line per problem of the last recording. */
    juce::StringArray getErrors() const { return errors; }

    /** Audio thread: the first timeline sample of the recording, then MIDI
        and input in timeline order. */
    void pushMidi (const juce::uint8* bytes, int size, juce::int64 timelineSample, int pass) noexcept;
    void pushAudio (const float* const* inputs, int numInputs, int offset, int numSamples, juce::int64 timelineSample,
                    int pass = 0) noexcept;

    static const juce::Identifier recordSourceProperty, recordedPassProperty;
    static constexpr int midiCapacity = 8192;
    /** Loop passes an audio recording keeps apart; later ones go on in the
        last pass's file (with an error). */
    static constexpr int maxAudioPasses = 4096;

private:
    struct RecordedMidi
    {
        juce::int64 sample = 0;
        int pass = 0;
        juce::uint8 bytes[3]{};
    };

    class WriterThread;
    /** One loop pass of one track's recording. */
    struct PassFile
    {
        int pass = 0;
        juce::int64 frames = 0;
        juce::File target;
        std::unique_ptr<juce::TemporaryFile> temp;
        std::unique_ptr<juce::AudioFormatWriter> writer;
    };
    struct AudioTake
    {
        juce::int64 trackID = 0;
        juce::String name;            ///< of the track, as file names start
        std::vector<PassFile> passes; ///< by pass; the last one is being written
    };

    /** MIDI a replaced edit's recording took before this one went on
        (see adoptMidiFrom); its pass numbers count from the transport's
        first pass, not from this recording's. */
    struct AdoptedMidi
    {
        juce::int64 startSample = -1; ///< where that recording began, on this timeline
        int firstPass = 0;            ///< the pass count where it began
        std::vector<RecordedMidi> messages;
    };

    void drainMidi();
    void drainAudio();
    /** Opens the file of a pass; false (with the error added) when it cannot be written. */
    bool openPassFile (AudioTake&, int pass, juce::StringArray& errorsOut);
    juce::File chooseFileFor (const juce::String& trackName);

    Edit& edit;
    bool active = false;
    double sampleRate = 44100.0;
    int numChannels = 2;
    std::vector<juce::int64> midiTracks;
    std::vector<AudioTake> audioTakes;
    std::vector<RecordedMidi> midiTaken;
    AdoptedMidi adopted;
    juce::StringArray errors;

    // Lock-free queues from the audio thread.
    juce::AbstractFifo midiFifo{ midiCapacity };
    std::vector<RecordedMidi> midiQueue;
    std::unique_ptr<juce::AbstractFifo> audioFifo;
    std::vector<float> audioQueue; ///< channel after channel, audioCapacity samples each
    int audioCapacity = 0;
    juce::AudioBuffer<float> drainBuffer;
    std::atomic<juce::int64> firstSample{ -1 };
    std::atomic<int> midiDropped{ 0 };
    std::atomic<juce::int64> audioDropped{ 0 };
    std::unique_ptr<WriterThread> writerThread;
    juce::int64 framesWritten = 0;

    // Where each loop pass starts among the queued frames: written by the
    // audio thread before it queues the pass's first frame.
    std::unique_ptr<std::atomic<juce::int64>[]> passStartFrame;
    std::atomic<int> latestPass{ 0 };
    int pushedPass = 0;           ///< audio thread
    juce::int64 framesPushed = 0; ///< audio thread
    int writingPass = 0;          ///< writer thread
    juce::File recordingsFolder;
    juce::StringArray reservedFiles, writerErrors;

    JUCE_DECLARE_NON_COPYABLE (TransportRecorder)
};

} // namespace vexadaw::engine
