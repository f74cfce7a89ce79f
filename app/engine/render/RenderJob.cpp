#include "RenderJob.h"
#include "MidiFileRender.h"
#include "../model/Edit.h"
#include "../playback/EditPlayer.h"

#include "core/TemporaryFileCleanup.h"

namespace vexadaw::engine
{
namespace
{
// The WAV writer deletes the stream it is given; this one leaves the file
// stream to the job, which must see how the close went.
class BorrowedOutputStream final : public juce::OutputStream
{
public:
    explicit BorrowedOutputStream (juce::OutputStream& s)
        : target (s)
    {
    }

    void flush() override { target.flush(); }
    bool setPosition (juce::int64 p) override { return target.setPosition (p); }
    juce::int64 getPosition() override { return target.getPosition(); }
    bool write (const void* data, size_t n) override { return target.write (data, n); }

private:
    juce::OutputStream& target;
};
} // namespace

RenderJob::RenderJob (const Renderer::Parameters& p)
    : juce::ThreadPoolJob (p.taskDescription.isNotEmpty() ? p.taskDescription : juce::String ("render"))
    , params (p)
{
    if (p.edit != nullptr)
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

    tempFile = temporaryFileBeside (params.destFile);
    registerTemporaryFile (tempFile);

    if (params.createMidiFile)
        return true;

    auto options = params.getPlanOptions();
    plan = PlaybackPlan::compile (*params.edit, options);
    plan->initialisePlugins (true);
    player = std::make_unique<EditPlayer>();
    player->setNumThreads (params.getNumThreads());
    player->setPlan (plan);
    player->setLaunchScript (params.launchScript);

    startSample = timeToSample (params.time.getStart(), params.sampleRate);
    totalSamples = timeToSample (params.time.getEnd(), params.sampleRate) - startSample;
    samplesToSkip = plan->getOutputLatency();
    samplesDone = -samplesToSkip;
    blocksPerStep = juce::jmax (1, framesPerStep / params.blockSizeSamples);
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

    auto stream = std::make_unique<BorrowedOutputStream> (*fileStream);
    juce::WavAudioFormat wav;
    writer.reset (wav.createWriterFor (stream.get(), params.sampleRate, 2, params.bitDepth, metadata, 0));

    if (writer == nullptr)
    {
        errorMessage = "cannot create a WAV writer for " + params.destFile.getFullPathName();
        return false;
    }

    stream.release(); // the writer owns it now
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

        if (n > from && ! writer->writeFromAudioSampleBuffer (block, from, n - from))
        {
            errorMessage = fileStream->getStatus().failed() ? fileStream->getStatus().getErrorMessage()
                                                            : "cannot write " + tempFile.getFullPathName();
            return false;
        }

        samplesDone += n;
    }

    progress = totalSamples > 0 ? (float)juce::jlimit (0.0, 1.0, (double)samplesDone / (double)totalSamples) : 1.0f;
    return true;
}

bool RenderJob::finishAudio()
{
    // Destroying the writer completes the WAV header; the header's sizes are
    // right only when every write before it and the header itself got through.
    const auto expectedSize = fileStream->getPosition();
    writer.reset();

    if (auto closed = fileStream->close(); closed.failed())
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

void RenderJob::cleanUp (bool keepOutput)
{
    writer.reset();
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
