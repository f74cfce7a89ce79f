#include "RenderJob.h"
#include "FinishedWavBytes.h"
#include "MidiFileRender.h"
#include "../model/Edit.h"
#include "../playback/EditPlayer.h"

#include "core/TemporaryFileCleanup.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace vexadaw::engine
{
namespace
{
// The WAV writer deletes the stream it is given; this one leaves the file
// stream to the job, which must see how the close went. It shows every write
// to `tap` too, when there is one.
class BorrowedOutputStream final : public juce::OutputStream
{
public:
    BorrowedOutputStream (juce::OutputStream& s, FinishedWavBytes* t)
        : target (s)
        , tap (t)
    {
    }

    void flush() override { target.flush(); }
    bool setPosition (juce::int64 p) override { return target.setPosition (p); }
    juce::int64 getPosition() override { return target.getPosition(); }

    bool write (const void* data, size_t n) override
    {
        const auto at = target.getPosition();

        if (! target.write (data, n))
            return false;

        if (tap != nullptr)
            tap->wrote (at, data, n);

        return true;
    }

private:
    juce::OutputStream& target;
    FinishedWavBytes* tap;
};
} // namespace

/** Writes pieces of audio to an AudioFormatWriter on a thread of its own, in
    the order they were handed in. A few buffers circulate: the render thread
    copies a piece into a free one and queues it, the writer thread writes it
    and frees it again, so the render thread waits only when every buffer is
    queued. After a failed write nothing more is written.

    After every syncBytes of samples written, `syncWritten` (when given)
    runs on a third thread, beside the writes: it takes the file to the disk
    as it grows, so that the sync that ends the render waits only for the
    last part. On the writer thread it would hold the writes up for as long
    as the disk takes, and the render with them. */
class BackgroundWriter
{
public:
    BackgroundWriter (juce::AudioFormatWriter& w, int maxFrames, size_t bytesPerFrame,
                      std::function<void()> syncWrittenData)
        : writer (w)
        , frameBytes (bytesPerFrame)
        , syncWritten (std::move (syncWrittenData))
    {
        for (auto& b : buffers)
        {
            b.setSize (2, maxFrames);
            freeBuffers.push_back (&b);
        }

        thread = std::thread ([this] { run(); });
    }

    ~BackgroundWriter() { abandon(); }

    /** Queues frames [from, from + n) of both channels of `source` (n at most
        maxFrames). False once a write has failed. */
    bool write (const juce::AudioBuffer<float>& source, int from, int n)
    {
        juce::AudioBuffer<float>* buffer = nullptr;
        {
            std::unique_lock<std::mutex> lock (mutex);
            changed.wait (lock, [this] { return ! freeBuffers.empty() || failed; });

            if (failed)
                return false;

            buffer = freeBuffers.back();
            freeBuffers.pop_back();
        }

        for (int ch = 0; ch < 2; ++ch)
            buffer->copyFrom (ch, 0, source, ch, from, n);

        {
            const std::lock_guard<std::mutex> lock (mutex);
            queue.push_back ({ buffer, n });
        }

        changed.notify_all();
        return true;
    }

    /** Waits until every queued piece is written and ends the thread; false
        when a write failed. */
    bool finish()
    {
        stop (false);
        return ! failed;
    }

    /** Ends the thread, dropping what is still queued. */
    void abandon() { stop (true); }

private:
    struct Piece
    {
        juce::AudioBuffer<float>* buffer = nullptr;
        int frames = 0;
    };

    void stop (bool dropQueued)
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            stopping = true;

            if (dropQueued)
                queue.clear();
        }

        changed.notify_all();

        if (thread.joinable())
            thread.join();

        if (syncer.joinable())
            syncer.join();
    }

    /** On the writer thread, after each piece written. */
    void syncNowAndThen (int framesWritten)
    {
        unsyncedBytes += (size_t)framesWritten * frameBytes;

        if (! syncWritten || unsyncedBytes < syncBytes || syncing.load())
            return;

        if (syncer.joinable())
            syncer.join(); // done already: it is no longer syncing

        unsyncedBytes = 0;
        syncing.store (true);

        try
        {
            syncer = std::thread (
                [this]
                {
                    syncWritten();
                    syncing.store (false);
                });
        }
        catch (const std::system_error&)
        {
            syncing.store (false); // no thread to spare: the final sync does it all
        }
    }

    void run()
    {
        for (;;)
        {
            Piece piece;
            {
                std::unique_lock<std::mutex> lock (mutex);
                changed.wait (lock, [this] { return ! queue.empty() || stopping; });

                if (queue.empty())
                    return;

                piece = queue.front();
                queue.pop_front();
            }

            const bool ok = writer.writeFromAudioSampleBuffer (*piece.buffer, 0, piece.frames);
            {
                const std::lock_guard<std::mutex> lock (mutex);
                freeBuffers.push_back (piece.buffer);
                failed = failed || ! ok;
            }

            changed.notify_all();

            if (! ok)
                return;

            syncNowAndThen (piece.frames);
        }
    }

    juce::AudioFormatWriter& writer;
    std::array<juce::AudioBuffer<float>, 3> buffers;
    std::vector<juce::AudioBuffer<float>*> freeBuffers;
    std::deque<Piece> queue;
    std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false, failed = false;
    std::thread thread;

    const size_t frameBytes;
    const std::function<void()> syncWritten;
    static constexpr size_t syncBytes = (size_t)4 << 20;
    size_t unsyncedBytes = 0; // writer thread only
    std::atomic<bool> syncing{ false };
    std::thread syncer;
};

RenderJob::RenderJob (const Renderer::Parameters& p)
    : RenderJob (p, nullptr)
{
}

RenderJob::RenderJob (const Renderer::Parameters& p, std::unique_ptr<Edit> editOfTheRender)
    : juce::ThreadPoolJob (p.taskDescription.isNotEmpty() ? p.taskDescription : juce::String ("render"))
    , params (p)
{
    jassert (editOfTheRender == nullptr || editOfTheRender.get() == p.edit);

    // Only an edit nobody else may play or change is rendered in place; a
    // live edit is never touched, so anything else is copied.
    if (editOfTheRender != nullptr && editOfTheRender.get() == p.edit &&
        editOfTheRender->getEditRole() == Edit::EditRole::forRendering)
        renderCopy = std::move (editOfTheRender);
    else if (p.edit != nullptr)
        renderCopy = Edit::createEditFromState (p.edit->getEngine(), p.edit->getState(), Edit::EditRole::forRendering);

    params.edit = renderCopy.get();
}

RenderJob::~RenderJob()
{
    if (! finished)
        cleanUp (false);
}

juce::ThreadPoolJob::JobStatus RenderJob::fail (const juce::String& message)
{
    errorMessage = message;
    cleanUp (false);
    finished = true;
    succeeded = false;
    return jobHasFinished;
}

juce::ThreadPoolJob::JobStatus RenderJob::runJob()
{
    if (finished)
        return jobHasFinished;

    if (shouldExit())
        return fail ("render cancelled");

    if (! prepared)
    {
        if (! prepare())
            return fail (errorMessage);

        prepared = true;

        if (params.createMidiFile)
        {
            if (! writeMidiFileForRender (params, tempFile, errorMessage))
                return fail (errorMessage);

            if (auto moved = moveTemporaryOver (tempFile, params.destFile); moved.failed())
                return fail (moved.getErrorMessage());

            cleanUp (true);
            finished = succeeded = true;
            progress = 1.0f;
            return jobHasFinished;
        }

        return jobNeedsRunningAgain;
    }

    if (! renderSomeBlocks())
        return fail (errorMessage);

    if (samplesDone < totalSamples)
        return jobNeedsRunningAgain;

    if (! finishAudio())
        return fail (errorMessage);

    cleanUp (true);
    finished = succeeded = true;
    progress = 1.0f;
    return jobHasFinished;
}

bool RenderJob::prepare()
{
    if (! params.isValid (errorMessage))
        return false;

    if (params.time.getLength() > maxLengthSeconds)
    {
        errorMessage = "the render would be " + juce::String (params.time.getLength() / 3600.0, 1) +
                       " hours long; renders stop at " + juce::String ((int)(maxLengthSeconds / 3600.0)) + " hours";
        return false;
    }

    if (! params.destFile.getParentDirectory().createDirectory())
    {
        errorMessage = "cannot create the folder " + params.destFile.getParentDirectory().getFullPathName();
        return false;
    }

    // A render that was killed left its temporary file; the output it was
    // to replace is still there.
    removeStaleTemporaryFiles (params.destFile);
    tempFile = temporaryFileBeside (params.destFile);
    registerTemporaryFile (tempFile);

    if (params.createMidiFile)
        return true;

    // The player's threads start while the plan compiles and its plug-ins
    // are prepared.
    player = std::make_unique<EditPlayer>();
    player->setNumThreads (params.getNumThreads(), true);
    auto options = params.getPlanOptions();
    plan = PlaybackPlan::compile (*params.edit, options);
    plan->initialisePlugins (true);
    player->setPlan (plan);
    player->setLaunchScript (params.launchScript);

    startSample = timeToSample (params.time.getStart(), params.sampleRate);
    totalSamples = timeToSample (params.time.getEnd(), params.sampleRate) - startSample;
    samplesToSkip = plan->getOutputLatency();
    samplesDone = -samplesToSkip;
    blocksPerStep = juce::jmax (1, framesPerStepOn (params.getNumThreads()) / params.blockSizeSamples);
    block.setSize (2, params.blockSizeSamples * blocksPerStep);

    juce::StringPairArray metadata;
    params.edit->getEngine().getEngineBehaviour().addBWavStartToMetadata (metadata, startSample);

    if (params.addAcidMetadata)
    {
        const auto map = params.edit->getTempoSequence().getTempoMap();
        const double startBeat = map->timeToBeats (params.time.getStart());
        const auto& sig = map->getTimeSigAt (startBeat);
        const double beats = map->timeToBeats (params.time.getEnd()) - startBeat;

        metadata.set (juce::WavAudioFormat::acidOneShot, "0");
        metadata.set (juce::WavAudioFormat::acidRootSet, "0");
        metadata.set (juce::WavAudioFormat::acidStretch, "1");
        metadata.set (juce::WavAudioFormat::acidDiskBased, "0");
        metadata.set (juce::WavAudioFormat::acidizerFlag, "0");
        metadata.set (juce::WavAudioFormat::acidBeats, juce::String (juce::roundToInt (beats)));
        metadata.set (juce::WavAudioFormat::acidNumerator, juce::String (sig.numerator));
        metadata.set (juce::WavAudioFormat::acidDenominator, juce::String (sig.denominator));
        metadata.set (juce::WavAudioFormat::acidTempo, juce::String (map->getBpmAt (startBeat)));
    }

    fileStream = std::make_unique<CheckedFileOutputStream> (tempFile);

    if (fileStream->getStatus().failed())
    {
        errorMessage = fileStream->getStatus().getErrorMessage();
        return false;
    }

    const int bytesPerFrame = 2 * (params.bitDepth / 8); // stereo

    if (params.onFileBytes)
        finishedBytes = std::make_unique<FinishedWavBytes> (totalSamples * bytesPerFrame, params.onFileBytes);

    auto stream = std::make_unique<BorrowedOutputStream> (*fileStream, finishedBytes.get());
    juce::WavAudioFormat wav;
    writer.reset (wav.createWriterFor (stream.get(), params.sampleRate, 2, params.bitDepth, metadata, 0));

    if (writer == nullptr)
    {
        errorMessage = "cannot create a WAV writer for " + params.destFile.getFullPathName();
        return false;
    }

    stream.release(); // the writer owns it now
    backgroundWriter = std::make_unique<BackgroundWriter> (*writer, block.getNumSamples(), (size_t)bytesPerFrame,
                                                           [file = fileStream.get()] { file->syncWrittenData(); });
    return true;
}

bool RenderJob::renderSomeBlocks()
{
    for (int i = 0; i < blocksPerStep && samplesDone < totalSamples;)
    {
        // Once the skipped latency is behind, the step's blocks go to the
        // player as one span (same block grid), which it may spread over its
        // threads.
        const int blocks = samplesDone < 0 ? 1 : blocksPerStep - i;
        const int n = (int)juce::jmin ((juce::int64)params.blockSizeSamples * blocks, totalSamples - samplesDone);
        player->process (block, 0, n, startSample + samplesToSkip + samplesDone, true);
        i += blocks;

        // The first samplesToSkip samples are the plug-ins' latency, not edit time.
        const int from = (int)juce::jlimit ((juce::int64)0, (juce::int64)n, -samplesDone);

        if (n > from && ! backgroundWriter->write (block, from, n - from))
        {
            backgroundWriter->finish();
            errorMessage = writeErrorMessage();
            return false;
        }

        samplesDone += n;
    }

    progress = totalSamples > 0 ? (float)juce::jlimit (0.0, 1.0, (double)samplesDone / (double)totalSamples) : 1.0f;
    return true;
}

bool RenderJob::finishAudio()
{
    if (! backgroundWriter->finish())
    {
        errorMessage = writeErrorMessage();
        return false;
    }

    // Destroying the writer completes the WAV header; the header's sizes are
    // right only when every write before it and the header itself got through.
    const auto expectedSize = fileStream->getPosition();
    writer.reset();

    // The sync waits for the disk; a reader of the finished bytes (they are
    // in the page cache once flushed) runs meanwhile, unless it had them all
    // as they were written.
    std::thread reader;

    if (params.whileSyncing && ! (finishedBytes != nullptr && finishedBytes->matchesFile()))
    {
        fileStream->flush();

        if (fileStream->getStatus().wasOk())
        {
            try
            {
                reader = std::thread (params.whileSyncing, tempFile);
            }
            catch (const std::system_error&)
            {
                params.whileSyncing (tempFile); // no thread to spare: after all, in turn
            }
        }
    }

    const auto closed = fileStream->close();

    if (reader.joinable())
        reader.join();

    if (closed.failed())
    {
        errorMessage = closed.getErrorMessage();
        return false;
    }

    if (tempFile.getSize() < expectedSize)
    {
        errorMessage = "cannot write " + tempFile.getFullPathName() + ": the file is shorter than its header says";
        return false;
    }

    if (auto moved = moveTemporaryOver (tempFile, params.destFile); moved.failed())
    {
        errorMessage = moved.getErrorMessage();
        return false;
    }

    return true;
}

juce::String RenderJob::writeErrorMessage() const
{
    return fileStream->getStatus().failed() ? fileStream->getStatus().getErrorMessage()
                                            : "cannot write " + tempFile.getFullPathName();
}

void RenderJob::cleanUp (bool keepOutput)
{
    backgroundWriter.reset(); // before the writer it feeds
    writer.reset();
    finishedBytes.reset(); // after the writer, whose last writes it sees
    fileStream.reset();

    if (tempFile != juce::File())
    {
        if (! keepOutput)
            tempFile.deleteFile();

        unregisterTemporaryFile (tempFile);
        tempFile = juce::File();
    }

    player.reset();

    if (plan != nullptr)
    {
        plan->deinitialisePlugins();
        plan = nullptr;
    }
}

} // namespace vexadaw::engine
