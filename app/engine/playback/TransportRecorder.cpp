/*
 * Captures notes and input audio from the audio thread and turns them into clips on the armed
 * tracks. start() picks the tracks, opens one temporary WAV per audio track and starts a writer
 * thread; pushMidi() and pushAudio() then only fill two preallocated queues. The writer moves
 * queued audio into the files and begins a new file where a loop pass begins, while MIDI waits in
 * its queue until finish() or adoptMidiFrom() drains it. finish() stops the writer, empties both
 * queues and places one clip per pass. Samples are timeline positions; frames count the audio
 * queued since start().
 */
#include "TransportRecorder.h"
#include "TransportControl.h"
#include "../model/WaveAudioClip.h"

#include <limits>
#include <map>

namespace vexadaw::engine
{

// Kept on the track's state; the value "audio" selects audio, and anything else, a missing
// property included, means MIDI.
const juce::Identifier TransportRecorder::recordSourceProperty ("recordSource");
// Set on the clips of a looping recording only: the pass number counted from 0, so the clip named
// "Take 3" carries 2.
const juce::Identifier TransportRecorder::recordedPassProperty ("recordedPass");

namespace
{
// How far the disk may fall behind before samples are dropped.
constexpr double audioQueueSeconds = 10.0;

RecordSource sourceOf (const AudioTrack& track)
{
    return track.state.getProperty (TransportRecorder::recordSourceProperty).toString() == "audio" ? RecordSource::audio
                                                                                                   : RecordSource::midi;
}
} // namespace

// Polls the audio queue about every 10 ms, so the audio thread never has to signal it. It may exit
// with frames still queued; finish() drains those itself once the thread has stopped.
class TransportRecorder::WriterThread : public juce::Thread
{
public:
    explicit WriterThread (TransportRecorder& r)
        : juce::Thread ("recording writer")
        , recorder (r)
    {
    }

    void run() override
    {
        while (! threadShouldExit())
        {
            recorder.drainAudio();
            wait (10);
        }
    }

private:
    TransportRecorder& recorder;
};

TransportRecorder::TransportRecorder (Edit& e)
    : edit (e)
    , passStartFrame (new std::atomic<juce::int64>[(size_t)maxAudioPasses])
{
    // Sized once here, so that pushMidi() can store a message without allocating.
    midiQueue.resize ((size_t)midiCapacity);
}

TransportRecorder::~TransportRecorder()
{
    // The writer thread uses the files of audioTakes, so it has to stop before they are closed
    // below.
    if (writerThread != nullptr)
        writerThread->stopThread (5000);

    // An unfinished recording leaves no file behind.
    for (auto& take : audioTakes)
        for (auto& pass : take.passes)
        {
            // The writer holds the file's stream open, so it goes before the file is deleted.
            // After finish() the list is empty and nothing is removed here.
            pass.writer.reset();

            if (pass.temp != nullptr)
                pass.temp->deleteTemporaryFile();
        }
}

juce::File TransportRecorder::chooseFileFor (const juce::String& trackName)
{
    // The files of this recording do not exist until it is finished.
    for (int take = 1;; ++take)
    {
        auto file = recordingsFolder.getChildFile (trackName + "_Take_" + juce::String (take) + ".wav");

        // Reserved names count as taken: with no files on disk, two tracks both called Bass get
        // Bass_Take_1.wav and Bass_Take_2.wav.
        if (! file.exists() && ! reservedFiles.contains (file.getFullPathName()))
        {
            reservedFiles.add (file.getFullPathName());
            return file;
        }
    }
}

// Opens the file for one pass of a take and appends it, so passes.back() is the file being
// written. On failure the take is unchanged. The caller supplies the error list because this runs
// on the message thread in start() and on the writer thread in drainAudio(), and the two must not
// share one.
bool TransportRecorder::openPassFile (AudioTake& take, int pass, juce::StringArray& errorsOut)
{
    PassFile file;
    file.pass = pass;
    file.target = chooseFileFor (take.name);
    file.temp = std::make_unique<juce::TemporaryFile> (file.target);
    auto stream = file.temp->getFile().createOutputStream();

    if (stream == nullptr)
    {
        errorsOut.add ("cannot write " + file.temp->getFile().getFullPathName());
        return false;
    }

    // The time reference is set when the recording is finished; the header is
    // rewritten then.
    juce::StringPairArray metadata;
    // The 0 is a placeholder that reserves the block in the header which finish() fills in later.
    edit.getEngine().getEngineBehaviour().addBWavStartToMetadata (metadata, 0);
    juce::WavAudioFormat wav;
    file.writer.reset (wav.createWriterFor (stream.get(), sampleRate, (unsigned int)numChannels, 24, metadata, 0));

    if (file.writer == nullptr)
    {
        errorsOut.add ("cannot write " + file.temp->getFile().getFullPathName());
        file.temp->deleteTemporaryFile();
        return false;
    }

    // The writer owns the stream once it has been created; without the release it would be deleted
    // twice.
    stream.release();
    take.passes.push_back (std::move (file));
    return true;
}

// Resets everything while no writer thread runs, then opens the files and starts the thread last.
// Returns false when no armed track can record; getting false with errors set means that audio
// tracks were armed but had no file to write to.
bool TransportRecorder::start (double rate, int numInputChannels)
{
    jassert (! active);
    errors.clear();
    midiTracks.clear();
    audioTakes.clear();
    midiTaken.clear();
    adopted = {};
    framesWritten = 0;
    framesPushed = 0;
    pushedPass = 0;
    writingPass = 0;
    latestPass = 0;
    // Later entries stay unset until pushAudio() fills them; latestPass tells the writer how far
    // they are valid.
    passStartFrame[0] = 0;
    reservedFiles.clear();
    writerErrors.clear();
    // Below 0 means that no block has arrived yet.
    firstSample = -1;
    midiDropped = 0;
    audioDropped = 0;
    midiFifo.reset();
    sampleRate = rate;
    // Files are mono or stereo: 0 or 1 inputs give one channel, and inputs beyond the second are
    // not recorded.
    numChannels = numInputChannels <= 1 ? 1 : 2;

    auto& behaviour = edit.getEngine().getEngineBehaviour();
    juce::File folder;

    for (auto* track : edit.getAudioTracks())
    {
        if (! TransportControl::isRecordArmed (*track))
            continue;

        if (sourceOf (*track) == RecordSource::midi)
        {
            midiTracks.push_back (track->getItemID());
            continue;
        }

        // Looked up at the first audio track, so a recording of MIDI alone creates no folder.
        if (folder == juce::File())
        {
            folder = behaviour.getDefaultFolderForAudioRecordings();

            if (folder == juce::File() || ! folder.createDirectory())
            {
                errors.add ("cannot record audio: no folder for recordings");
                continue;
            }
        }

        recordingsFolder = folder;
        AudioTake take;
        take.trackID = track->getItemID();
        take.name = juce::File::createLegalFileName (track->getName().trim());

        if (take.name.isEmpty())
            take.name = "Track " + juce::String (track->getIndexInEditTrackList() + 1);

        // A track whose file cannot be opened is left out, and the others still record.
        if (openPassFile (take, 0, errors))
            audioTakes.push_back (std::move (take));
    }

    if (midiTracks.empty() && audioTakes.empty())
        return false;

    if (! audioTakes.empty())
    {
        // An AbstractFifo holds one item less than its capacity, hence the extra one: at 48000 Hz
        // the capacity is 480001 and 480000 frames fit.
        const int capacity = (int)(audioQueueSeconds * rate) + 1;
        audioFifo = std::make_unique<juce::AbstractFifo> (capacity);
        // Plain storage rather than an AudioBuffer: the two threads share the
        // samples through the FIFO, and an AudioBuffer's own flags would be
        // written by one thread while the other reads them.
        audioCapacity = capacity;
        // Channels lie one after the other, so channel ch starts at ch * capacity.
        audioQueue.assign ((size_t)(numChannels * capacity), 0.0f);
        drainBuffer.setSize (numChannels, 8192);
        // Started after the takes, queue and drain buffer are ready, because it begins draining at
        // once.
        writerThread = std::make_unique<WriterThread> (*this);
        writerThread->startThread();
    }
    else
    {
        // A null FIFO is what makes pushAudio() and drainAudio() return early in a recording of
        // MIDI alone.
        audioFifo.reset();
    }

    active = true;
    return true;
}

//==============================================================================
void TransportRecorder::pushMidi (const juce::uint8* bytes, int size, juce::int64 timelineSample, int pass) noexcept
{
    // The low four bits are the channel, so 0x93 gives 0x90, a note-on. Messages shorter than
    // three bytes become 0 and are dropped with everything else that is not a note.
    const int kind = size >= 3 ? (bytes[0] & 0xf0) : 0;

    if (midiTracks.empty() || (kind != 0x80 && kind != 0x90))
        return;

    // The slot becomes visible to drainMidi() when scope is destroyed, after the message has been
    // filled in.
    const auto scope = midiFifo.write (1);

    if (scope.blockSize1 + scope.blockSize2 == 0)
    {
        ++midiDropped;
        return;
    }

    auto& slot = midiQueue[(size_t)(scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)];
    slot.sample = timelineSample;
    slot.pass = pass;
    std::memcpy (slot.bytes, bytes, 3);
}

void TransportRecorder::pushAudio (const float* const* inputs, int numInputs, int offset, int numSamples,
                                   juce::int64 timelineSample, int pass) noexcept
{
    // Noted before the FIFO check because finish() also takes the start of the MIDI clips from it,
    // even when no audio is recorded.
    if (firstSample.load (std::memory_order_relaxed) < 0)
        firstSample = timelineSample;

    if (audioFifo == nullptr)
        return;

    // A new loop pass starts at the next queued frame: marked before the
    // frames are queued, so the writer sees the mark with them.
    if (pass > pushedPass && pushedPass + 1 < maxAudioPasses)
    {
        // Skipped passes get the same mark. Going from pass 1 to 3 with 96000 frames pushed marks
        // 2 and 3 both at 96000; the file of pass 2 then stays empty and finish() deletes it.
        // Passes past the limit stay in the last file.
        const int last = juce::jmin (pass, maxAudioPasses - 1);

        for (int p = pushedPass + 1; p <= last; ++p)
            passStartFrame[(size_t)p].store (framesPushed, std::memory_order_relaxed);

        pushedPass = last;
        // The release store publishes the marks written above; drainAudio() pairs it with an
        // acquire load.
        latestPass.store (last, std::memory_order_release);
    }

    // May grant less than asked when the queue is nearly full; the end of the block is then lost.
    // framesPushed counts only what was queued, so the pass marks stay in step with the writer's
    // framesWritten.
    const auto scope = audioFifo->write (numSamples);
    const int written = scope.blockSize1 + scope.blockSize2;
    framesPushed += written;

    if (written < numSamples)
        audioDropped += numSamples - written;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        // A missing input channel is recorded as silence, which keeps the channels equally long.
        const float* source = ch < numInputs && inputs[ch] != nullptr ? inputs[ch] + offset : nullptr;

        auto* queue = audioQueue.data() + (size_t)ch * (size_t)audioCapacity;

        const auto copy = [&] (int start, int count, int from)
        {
            if (count <= 0)
                return;

            if (source != nullptr)
                juce::FloatVectorOperations::copy (queue + start, source + from, count);
            else
                juce::FloatVectorOperations::clear (queue + start, count);
        };

        // The free space may wrap round the end of the queue; the second part carries on in the
        // source where the first ended.
        copy (scope.startIndex1, scope.blockSize1, 0);
        copy (scope.startIndex2, scope.blockSize2, scope.blockSize1);
    }
}

//==============================================================================
void TransportRecorder::drainAudio()
{
    // Runs on the writer thread, and in finish() only after that thread has stopped, since the
    // FIFO allows a single reader.
    if (audioFifo == nullptr)
        return;

    for (;;)
    {
        const int ready = juce::jmin (audioFifo->getNumReady(), drainBuffer.getNumSamples());

        if (ready <= 0)
            return;

        // The space is given back to the audio thread when scope ends, after this batch has been
        // written to the files.
        const auto scope = audioFifo->read (ready);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto* queue = audioQueue.data() + (size_t)ch * (size_t)audioCapacity;

            if (scope.blockSize1 > 0)
                drainBuffer.copyFrom (ch, 0, queue + scope.startIndex1, scope.blockSize1);

            if (scope.blockSize2 > 0)
                drainBuffer.copyFrom (ch, scope.blockSize1, queue + scope.startIndex2, scope.blockSize2);
        }

        // Read after the ready count: a mark is stored before its frames are queued, so the marks
        // for all the frames in this batch are visible here.
        const int latest = latestPass.load (std::memory_order_acquire);
        int done = 0;

        while (done < ready)
        {
            // With no later pass announced, the limit is out of reach and the whole batch goes to
            // the current file.
            const auto nextPassStart = writingPass < latest
                                           ? passStartFrame[(size_t)writingPass + 1].load (std::memory_order_relaxed)
                                           : std::numeric_limits<juce::int64>::max();

            if (framesWritten >= nextPassStart)
            {
                ++writingPass;

                // Where the next file cannot be made, the pass goes on in the
                // file of the one before it.
                for (auto& take : audioTakes)
                    openPassFile (take, writingPass, writerErrors);

                // Checks again without writing, as the next pass may start at the same frame.
                continue;
            }

            // Splits a batch at the pass boundary. With 47000 frames written, 8192 ready and pass
            // 1 starting at 48000, 1000 frames end the old file, then 7192 open the new one.
            const int n = (int)juce::jmin ((juce::int64) (ready - done), nextPassStart - framesWritten);

            for (auto& take : audioTakes)
                if (! take.passes.empty())
                {
                    auto& file = take.passes.back();
                    file.writer->writeFromAudioSampleBuffer (drainBuffer, done, n);
                    file.frames += n;
                }

            framesWritten += n;
            done += n;
        }
    }
}

// Appends in arrival order, which the pairing of note-ons and note-offs in finish() relies on.
void TransportRecorder::drainMidi()
{
    const auto scope = midiFifo.read (midiFifo.getNumReady());

    for (int i = 0; i < scope.blockSize1; ++i)
        midiTaken.push_back (midiQueue[(size_t)(scope.startIndex1 + i)]);

    for (int i = 0; i < scope.blockSize2; ++i)
        midiTaken.push_back (midiQueue[(size_t)(scope.startIndex2 + i)]);
}

// Moves the notes of a recording being replaced into this one; it must run before
// previous.finish(), which would consume them. toHere maps the old timeline's samples to this
// one's. Pass numbers become absolute by adding previousPassBase: pass 1 of a recording that
// started at pass 2 is stored as 3.
void TransportRecorder::adoptMidiFrom (TransportRecorder& previous, int previousPassBase,
                                       const std::function<juce::int64 (juce::int64)>& toHere)
{
    previous.drainMidi();

    // A recording that was itself carried over from an earlier edit hands on
    // what it adopted, so any number of rebuilds make one take.
    AdoptedMidi taken;

    // Messages adopted earlier already have absolute pass numbers, so only their samples are
    // converted, and the earliest start and first pass are kept.
    if (previous.adopted.startSample >= 0)
    {
        taken = std::move (previous.adopted);
        taken.startSample = toHere (taken.startSample);

        for (auto& m : taken.messages)
            m.sample = toHere (m.sample);
    }
    else if (previous.firstSample.load() >= 0)
    {
        taken.startSample = toHere (previous.firstSample.load());
        taken.firstPass = previousPassBase;
    }

    for (auto m : previous.midiTaken)
    {
        m.sample = toHere (m.sample);
        m.pass += previousPassBase;
        taken.messages.push_back (m);
    }

    // Emptied so that the old recording does not make clips of the same notes.
    previous.midiTaken.clear();
    previous.adopted = {};

    // Without a MIDI track here there is nowhere to put the notes, and they are dropped.
    if (taken.startSample >= 0 && ! midiTracks.empty())
        adopted = std::move (taken);
}

// Ends the recording and returns its clips, MIDI before audio; empty when none is active. Pushing
// must have stopped before the call. Passes count from 0 at this recording's start,
// loop.firstPassNumber turns them into absolute numbers, and endSample is where lastPass ends.
juce::ReferenceCountedArray<Clip> TransportRecorder::finish (juce::int64 endSample, int lastPass, LoopInfo loop)
{
    juce::ReferenceCountedArray<Clip> clips;

    if (! active)
        return clips;

    active = false;
    drainMidi();

    if (writerThread != nullptr)
    {
        writerThread->signalThreadShouldExit();
        // Wakes the thread from its 10 ms wait so that it sees the exit flag at once.
        writerThread->notify();
        writerThread->stopThread (10000);
        writerThread.reset();
    }

    // Takes what the writer left behind; this thread is now the only reader.
    drainAudio();

    if (midiDropped.load() > 0)
        errors.add ("recording: " + juce::String (midiDropped.load()) + " MIDI messages were lost");

    if (audioDropped.load() > 0)
        errors.add ("recording: " + juce::String (audioDropped.load()) + " samples of audio were lost");

    const auto map = edit.getTempoSequence().getTempoMap();
    const auto start = juce::jmax ((juce::int64)0, firstSample.load());
    const auto secondsOf = [this] (juce::int64 s) { return sampleToTime (s, sampleRate); };

    // A recording carried over from a replaced edit is one take with this
    // one: its MIDI comes first (passes counted from this recording's first,
    // so earlier ones are below 0) and its takes start where it began.
    auto midiStart = firstSample.load();
    int firstMidiPass = 0;

    if (adopted.startSample >= 0)
    {
        midiStart = adopted.startSample;
        // Negative when the adopted recording began in an earlier pass: first pass 2 with this one
        // starting at 3 gives -1, and its clip is still named "Take 3".
        firstMidiPass = juce::jmin (0, adopted.firstPass - loop.firstPassNumber);

        for (auto& m : adopted.messages)
            m.pass -= loop.firstPassNumber;

        // In front, so the messages stay in time order and a key pressed before the handover is
        // ended by its release after it.
        midiTaken.insert (midiTaken.begin(), adopted.messages.begin(), adopted.messages.end());
        adopted = {};
    }

    // MIDI: one clip per loop pass that holds a note.
    if (midiStart >= 0)
    {
        midiStart = juce::jmax ((juce::int64)0, midiStart);

        for (const auto trackID : midiTracks)
        {
            auto* track = edit.findTrackByItemID (trackID);

            if (track == nullptr)
                continue;

            for (int pass = firstMidiPass; pass <= lastPass; ++pass)
            {
                // Only the first pass starts where recording began and only the last ends at
                // endSample. With a loop of 48000 to 96000, recorded from 60000 and stopped at
                // 70000 in pass 2, the ranges are 60000-96000, 48000-96000 and 48000-70000.
                const auto passStart = pass == firstMidiPass || ! loop.looping ? midiStart : loop.loopStart;
                const auto passEnd = pass == lastPass || ! loop.looping ? endSample : loop.loopEnd;

                if (passEnd <= passStart)
                    continue;

                struct Held
                {
                    juce::int64 sample;
                    int velocity;
                };

                std::map<int, Held> held; // channel * 128 + key
                std::vector<std::tuple<int, juce::int64, juce::int64, int>> notes;

                for (auto& m : midiTaken)
                {
                    if (m.pass != pass)
                        continue;

                    // One number for channel and key: channel bits 2 and key 60 give 316, and 316
                    // % 128 is 60 again.
                    const int key = (m.bytes[0] & 0x0f) * 128 + (m.bytes[1] & 0x7f);
                    // A note-on with velocity 0 counts as a note-off.
                    const bool on = (m.bytes[0] & 0xf0) == 0x90 && m.bytes[2] > 0;

                    // Any message for a held key ends its note, so a repeated note-on closes the
                    // first note and starts another. A note-off for a key that is not held is
                    // ignored.
                    if (auto it = held.find (key); it != held.end())
                    {
                        notes.emplace_back (key % 128, it->second.sample, m.sample, it->second.velocity);
                        held.erase (it);
                    }

                    if (on)
                        held[key] = { m.sample, m.bytes[2] };
                }

                // Keys still down at the end of the pass are cut there.
                for (auto& [key, h] : held)
                    notes.emplace_back (key % 128, h.sample, passEnd, h.velocity);

                if (notes.empty())
                    continue;

                const auto clipStart = secondsOf (passStart);
                auto clip = track->insertMIDIClip ("Take " + juce::String (loop.firstPassNumber + pass + 1), clipStart,
                                                   secondsOf (passEnd));

                if (clip == nullptr)
                {
                    errors.add ("recording: no room for another clip on " + track->getName());
                    // Gives up on this track's remaining passes; the other tracks go on.
                    break;
                }

                if (loop.looping)
                    clip->state.setProperty (recordedPassProperty, loop.firstPassNumber + pass, nullptr);

                const auto startBeat = map->timeToBeats (clipStart);
                // One change of the note list, not one per note.
                std::vector<MidiNote> taken;
                taken.reserve (notes.size());

                for (auto& [pitch, on, off, velocity] : notes)
                {
                    // Both ends go through the tempo map, so lengths stay right across tempo
                    // changes. At a steady 120 beats a minute and 48000 Hz, a note from 72000 to
                    // 96000 in a clip starting at 48000 lands on beat 1 with length 1.
                    const auto beat = map->timeToBeats (secondsOf (on)) - startBeat;
                    const auto length = map->timeToBeats (secondsOf (juce::jmax (on, off))) - startBeat - beat;
                    taken.push_back ({ pitch, beat, juce::jmax (0.0, length), velocity, 0 });
                }

                clip->getSequence().addNotes (std::move (taken));

                clips.add (clip.get());
            }
        }
    }

    // Audio: finish the files and place them, one clip per loop pass.
    auto& behaviour = edit.getEngine().getEngineBehaviour();
    // Safe to read only now that the writer thread is gone and the last drain is done.
    errors.addArray (writerErrors);

    if (lastPass >= maxAudioPasses && ! audioTakes.empty())
        errors.add ("recording: passes after the " + juce::String (maxAudioPasses) +
                    "th went on in the file of the last one");

    for (auto& take : audioTakes)
    {
        for (auto& file : take.passes)
        {
            // Closing the writer completes the file, which must happen before its header is
            // changed below.
            file.writer.reset();

            if (file.frames == 0)
            {
                file.temp->deleteTemporaryFile();
                continue;
            }

            // The header is written again with the pass's real start as the
            // time reference (the Broadcast WAV block keeps its size).
            const auto passStart = file.pass == 0 || ! loop.looping ? start : loop.loopStart;
            juce::StringPairArray metadata;
            behaviour.addBWavStartToMetadata (metadata, passStart);
            juce::WavAudioFormat wav;

            // The header is changed in the temporary file first, so the target name only appears
            // once the file is complete.
            if (! wav.replaceMetadataInFile (file.temp->getFile(), metadata) ||
                ! file.temp->overwriteTargetFileWithTemporary())
            {
                errors.add ("cannot write " + file.target.getFullPathName());
                file.temp->deleteTemporaryFile();
                continue;
            }

            auto* track = edit.findTrackByItemID (take.trackID);

            if (track == nullptr)
                continue;

            const auto clipStart = secondsOf (passStart);
            // The length comes from the frames actually written: 72000 frames at 48000 Hz make a
            // clip of 1.5 seconds.
            auto* clip = track->insertWaveClip (file.target.getFileNameWithoutExtension(), file.target, clipStart,
                                                clipStart + (double)file.frames / sampleRate);

            if (clip == nullptr)
            {
                errors.add ("recording: no room for another clip on " + track->getName());
                continue;
            }

            // Numbered like the MIDI clips, so takes of the same pass match across tracks.
            if (loop.looping)
                clip->state.setProperty (recordedPassProperty, loop.firstPassNumber + file.pass, nullptr);

            clips.add (clip);
        }
    }

    // Leaves the destructor no temporary files to delete.
    audioTakes.clear();
    midiTaken.clear();
    return clips;
}

} // namespace vexadaw::engine
