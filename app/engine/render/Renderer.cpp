/*
 * Checks the settings of an offline render and carries it out, into a file or into memory. The
 * file path goes through createRenderJob(), which refuses unusable parameters, and then drives the
 * job step by step on the caller's thread. The buffer path copies the edit, compiles a plan and
 * runs a player itself, without a job. Both take their plan options and thread count from the same
 * Parameters methods.
 */
#include "Renderer.h"
#include "RenderJob.h"
#include "../model/Edit.h"
#include "../playback/EditPlayer.h"

namespace vexadaw::engine
{

PlanOptions Renderer::Parameters::getPlanOptions() const
{
    PlanOptions options;
    options.sampleRate = sampleRate;
    options.blockSize = blockSizeSamples;
    options.isRendering = true;
    options.allTracks = false;
    options.tracks = tracksToDo;
    return options;
}

// A positive request is capped at 64, so 200 gives 64. Zero or a negative number falls back to the
// engine's count, held to 1..64, or to 1 when there is no edit to ask.
int Renderer::Parameters::getNumThreads() const
{
    if (numThreads > 0)
        return juce::jmin (numThreads, 64);

    return edit != nullptr ? juce::jlimit (1, 64, edit->getEngine().getEngineBehaviour().getNumberOfCPUsToUseForAudio())
                           : 1;
}

// The first check that fails sets the message; on success `error` keeps what it held. The order
// matters: the edit is tested before its tracks are counted, and the ends are known to be finite
// and within 64 bits before timeToSample() converts them. Of the track bits, the lowest set one
// alone is compared with the track count.
bool Renderer::Parameters::isValid (juce::String& error) const
{
    if (edit == nullptr)
        error = "no edit to render";
    else if (! std::isfinite (time.getStart()) || ! std::isfinite (time.getEnd()) || time.getStart() < 0.0 ||
             time.getLength() <= 0.0)
        error = "nothing to render: the time range is empty";
    else if (! RenderSettings::isValidSampleRate (sampleRate) || ! RenderSettings::isValidBlockSize (blockSizeSamples))
        error = "unusable sample rate or block size";
    else if (bitDepth != 16 && bitDepth != 24 && bitDepth != 32)
        error = "unusable bit depth";
    else if (tracksToDo.findNextSetBit (0) < 0 || tracksToDo.findNextSetBit (0) >= edit->getNumAudioTracks())
        error = "nothing to render: no track selected";
    else if (time.getEnd() * sampleRate >= 9.0e18) // sample positions must fit in 64 bits
        error = "unusable time range: it ends too far out";
    else if (timeToSample (time.getEnd(), sampleRate) <= timeToSample (time.getStart(), sampleRate))
        error = "nothing to render: the time range is shorter than one sample";
    else
        return true;

    return false;
}

juce::BigInteger Renderer::allTracks (const Edit& edit)
{
    juce::BigInteger bits;

    // With no tracks the set stays empty, which isValid() then rejects as no track selected.
    if (edit.getNumAudioTracks() > 0)
        bits.setRange (0, edit.getNumAudioTracks(), true);

    return bits;
}

bool Renderer::renderToFile (const juce::String& taskDescription, const juce::File& outputFile, Edit& edit,
                             TimeRange range, const juce::BigInteger& tracksToDo, bool useACIDMetadata)
{
    Parameters p (edit);
    p.taskDescription = taskDescription;
    p.destFile = outputFile;
    p.time = range;
    p.tracksToDo = tracksToDo;
    p.sampleRate = edit.getEngine().getRenderSettings().getSampleRate();
    p.blockSizeSamples = edit.getEngine().getRenderSettings().getBlockSize();
    p.addAcidMetadata = useACIDMetadata;
    // The extension test ignores case, so "song.MID" also gives a MIDI file.
    p.createMidiFile = outputFile.hasFileExtension (".mid");
    return renderToFile (p);
}

bool Renderer::renderToFile (const Parameters& params)
{
    auto job = createRenderJob (params);

    if (job == nullptr)
        return false;

    // A failed step also returns jobHasFinished, so the loop ends either way and wasSuccessful()
    // tells the two apart.
    while (job->runJob() == juce::ThreadPoolJob::jobNeedsRunningAgain)
    {
    }

    return job->wasSuccessful() && params.destFile.existsAsFile();
}

std::unique_ptr<RenderJob> Renderer::createRenderJob (const Parameters& params, juce::String* error)
{
    return createRenderJob (params, nullptr, error);
}

std::unique_ptr<RenderJob> Renderer::createRenderJob (const Parameters& params, std::unique_ptr<Edit> editOfTheRender,
                                                      juce::String* error)
{
    // Stays empty unless a check fails, so its text serves as the verdict below. An edit handed
    // over is destroyed on return when the parameters are refused.
    juce::String message;

    if (params.destFile == juce::File())
        message = "no file to render to";
    else
        params.isValid (message);

    if (message.isNotEmpty())
    {
        if (error != nullptr)
            *error = message;

        return {};
    }

    return std::make_unique<RenderJob> (params, std::move (editOfTheRender));
}

bool Renderer::renderToBuffer (const Parameters& params, juce::AudioBuffer<float>& destination)
{
    juce::String error;

    if (! params.isValid (error))
        return false;

    const auto start = timeToSample (params.time.getStart(), params.sampleRate);
    const auto samples = timeToSample (params.time.getEnd(), params.sampleRate) - start;

    // Tested before the cast to int, which would otherwise lose the length; at 44100 Hz the limit
    // is about 13.5 hours.
    if (samples > std::numeric_limits<int>::max())
        return false;

    const auto length = (int)samples;
    auto copy =
        Edit::createEditFromState (params.edit->getEngine(), params.edit->getState(), Edit::EditRole::forRendering);

    if (copy == nullptr)
        return false;

    auto options = params.getPlanOptions();
    auto plan = PlaybackPlan::compile (*copy, options);
    plan->initialisePlugins (true);
    const int skip = plan->getOutputLatency();

    destination.setSize (2, length);

    // Written once here, so the memory is in place before the player's
    // threads write to it.
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::clear (destination.getWritePointer (ch), length);

    {
        // The inner scope destroys the player before the plan's plug-ins are deinitialised, the
        // order RenderJob::cleanUp() keeps too.
        EditPlayer player;
        player.setNumThreads (params.getNumThreads());
        player.setPlan (plan);
        player.setLaunchScript (params.launchScript);
        juce::AudioBuffer<float> block (2, params.blockSizeSamples);
        // Position in the output, negative while latency is being dropped. With a latency of 700
        // and blocks of 512 it runs -700, -188, 324: the first block is discarded, the second
        // drops 188 samples and copies 324 to the start of the destination, and the span below
        // continues from 324.
        juce::int64 produced = -skip;

        // The blocks that end before the output starts (the compensated
        // latency) go through a scratch block; the rest is one span straight
        // into the destination, on the same block grid, so the player can
        // spread it over its threads in chunks.
        while (produced < 0 && produced < length)
        {
            const int n = (int)juce::jmin ((juce::int64)params.blockSizeSamples, length - produced);
            player.process (block, 0, n, start + skip + produced, true);

            const int from = (int)juce::jmax ((juce::int64)0, -produced);

            for (int ch = 0; ch < 2; ++ch)
                if (n > from)
                    destination.copyFrom (ch, (int)(produced + from), block, ch, from, n - from);

            produced += n;
        }

        // Nothing is left when the output is so short that the last latency block already reached
        // its end.
        if (produced < length)
            player.process (destination, (int)produced, (int)(length - produced), start + skip + produced, true);
    }

    plan->deinitialisePlugins();
    return true;
}

} // namespace vexadaw::engine
