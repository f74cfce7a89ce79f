#pragma once

#include "Renderer.h"

#include "core/CheckedFileOutputStream.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace vexadaw::engine
{

class PlaybackPlan;
class Edit;
class EditPlayer;
class BackgroundWriter;
class FinishedWavBytes;

/** A render driven step by step, so a caller can report progress and cancel.

    Drive it on one thread (usually the message thread): call runJob() until it
    returns jobHasFinished. Each step renders about framesPerStepOn() frames
    of whole blocks, so a cancel takes effect within one step.
    signalJobShouldExit() (any thread) cancels: the next step stops, deletes
    the temporary file and finishes with wasSuccessful() false. Destroying an
    unfinished job cancels it the same way.

    The output is written under a hidden temporary name beside the target
    (removed on SIGTERM, SIGHUP and SIGINT once k4 installed its handlers)
    and moved over the target only when every byte, the header included,
    reached the disk: a full disk fails the job and leaves the target as it
    was. The samples are converted and written on a thread of the job's own
    while the next step renders (at most a few steps queued), in order, so
    the bytes are those of a serial write.

    The constructor (on the thread that owns the edit) copies the edit from
    its state; the job renders the copy only, so it may run in a
    juce::ThreadPool while the edit keeps playing and changing. An edit made
    for the render alone may be handed over instead, and is rendered as it
    is. */
class RenderJob : public juce::ThreadPoolJob
{
public:
    explicit RenderJob (const Renderer::Parameters&);

    /** Renders editOfTheRender itself when it was made for rendering (see
        Renderer::createRenderJob); p.edit must point to it. An edit of
        another role, or none, is copied from p.edit as above. */
    RenderJob (const Renderer::Parameters& p, std::unique_ptr<Edit> editOfTheRender);
    ~RenderJob() override;

    JobStatus runJob() override;

    /** 0..1, any thread. */
    float getProgress() const noexcept { return progress.load(); }
    bool isFinished() const noexcept { return finished; }
    bool wasSuccessful() const noexcept { return succeeded; }
    const juce::String& getErrorMessage() const noexcept { return errorMessage; }

    /** Frames one runJob() step renders on one thread (whole blocks, at
        least one): the player spreads a step over its threads, so a step
        holds enough work to keep them busy at any block size. */
    static constexpr int framesPerStep = 65536;

    /** Frames of a step on numThreads threads: framesPerStep for each
        thread, up to eight. The player's chunk tasks start and wind down
        with every step, so a longer step keeps more threads busy for more
        of it, and the step still takes about as long as on one thread: a
        cancel waits no longer. */
    static int framesPerStepOn (int numThreads) noexcept { return framesPerStep * juce::jlimit (1, 8, numThreads); }

    /** The longest render a job accepts (24 hours of audio); a longer one
        fails at its first step with a message saying so. */
    static constexpr double maxLengthSeconds = 24.0 * 3600.0;

private:
    bool prepare();
    bool renderSomeBlocks();
    bool finishAudio();
    void cleanUp (bool keepOutput);
    juce::String writeErrorMessage() const;
    JobStatus fail (const juce::String& message);

    std::unique_ptr<Edit> renderCopy;
    Renderer::Parameters params;
    std::unique_ptr<EditPlayer> player;
    juce::ReferenceCountedObjectPtr<PlaybackPlan> plan;
    juce::File tempFile;
    std::unique_ptr<FinishedWavBytes> finishedBytes; // hands the file's bytes to onFileBytes; outlives the writer
    std::unique_ptr<CheckedFileOutputStream> fileStream;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    std::unique_ptr<BackgroundWriter> backgroundWriter; // feeds `writer` on its own thread
    juce::AudioBuffer<float> block;
    juce::int64 startSample = 0, totalSamples = 0, samplesDone = 0, samplesToSkip = 0;
    int blocksPerStep = 1;
    bool prepared = false, finished = false, succeeded = false;
    std::atomic<float> progress{ 0.0f };
    juce::String errorMessage;
};

} // namespace vexadaw::engine
