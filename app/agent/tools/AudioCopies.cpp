/*
 * Works out which file the clip of a dropped audio file will name. start() packs what the message
 * thread knows into a Finished and queues it, and lookAtAndCopy() completes that same object on
 * the worker. The first probe picks the route: readable audio is used in place or copied, other
 * formats fall back on an earlier converted copy. Each route ends by setting ok, needsDecode or
 * error.
 */
#include "AudioCopies.h"

#include "core/SafePaths.h"

namespace vexadaw::tools
{

namespace
{
void lookAtAndCopy (AudioCopyQueue::Finished& r, const juce::File& mediaFolder, juce::int64 maxBytes, bool copyIn,
                    const BackgroundJobQueue::ShouldStop& shouldStop)
{
    const auto cantRead = [&r] (const juce::String& why)
    { r.error = "can't read " + r.source.getFileName() + ": " + why; };
    r.probe = probeAudioFile (r.source);
    if (! r.probe.holdsAudio())
    {
        // Read, but the header is all there is; or gone since the drop.
        if (r.probe.sampleRate > 0.0 || ! isRegularFile (r.source))
        {
            // A sample rate above zero means the header was understood, so this fails with a
            // reason instead of asking for a decode.
            cantRead (r.probe.problem);
            return;
        }
        const auto converted = mediaFileFor (mediaFolder, r.source);
        r.probe = probeAudioFile (converted);
        r.ok = r.probe.holdsAudio();
        r.copy = r.ok ? converted : juce::File();
        r.needsDecode = ! r.ok;
        return;
    }
    if (! copyIn)
    {
        r.copy = r.source;
        r.ok = true;
        return;
    }
    if (const auto copied = copyIntoMediaFolder (r.source, mediaFolder, maxBytes, r.copy, shouldStop); copied.failed())
    {
        r.error = copied.getErrorMessage();
        return;
    }
    // The clip measures the file it names (the source may have changed since).
    r.probe = probeAudioFile (r.copy);
    r.ok = r.probe.holdsAudio();
    if (! r.ok)
        cantRead (r.probe.problem);
}
} // namespace

void AudioCopyQueue::start (const juce::File& source, const juce::File& mediaFolder, juce::int64 maxBytes,
                            const juce::String& laneName, double beat, int lane, bool copyIn)
{
    Finished copy;
    copy.source = source;
    copy.laneName = laneName;
    copy.lane = lane;
    copy.beat = beat;
    // The settings are captured by value because the job runs after this call has returned.
    copies.start (source, std::move (copy),
                  [mediaFolder, maxBytes, copyIn] (Finished& r, const BackgroundJobQueue::ShouldStop& shouldStop)
                  { lookAtAndCopy (r, mediaFolder, maxBytes, copyIn, shouldStop); });
}

} // namespace vexadaw::tools
