#pragma once

#include "BackgroundJobs.h"
#include "MediaDrops.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace vexadaw::tools
{

/** Audio files dropped on the window, looked at (see probeAudioFile()) and,
    when they come from outside the project, copied into its media folder
    (see copyIntoMediaFolder()) on a worker thread of their own: learning the
    length of a FLAC or Ogg file decodes all of it, and a file of a gigabyte
    takes seconds to copy, while the window keeps drawing and answering. A
    timer on the message thread polls the queue and places the clip of each
    file that is ready.

    Message thread only; the worker touches nothing but its own file and
    copy. Destroying the queue stops the copies in flight (their temporary
    files removed) and waits for the worker. */
class AudioCopyQueue
{
public:
    struct Finished
    {
        juce::File source;     ///< the dropped file
        juce::File copy;       ///< the audio the clip names, when ok (see start())
        juce::String laneName; ///< the track under the drop, empty when none
        int lane = -1;         ///< its index at the drop (tracks may share a name)
        double beat = 0.0;     ///< where the clip starts
        bool ok = false;
        AudioFileProbe probe; ///< of `copy` when ok: its seconds are the clip's length
        /** Not ok, and the built-in formats do not read the source (an MP3,
            say) and the media folder holds no converted copy of it: ffmpeg
            may still decode it. */
        bool needsDecode = false;
        juce::String error; ///< "can't read <name>: <why>" or "can't copy <name>: <why>", when neither
    };

    /** Queues a look at the source. Audio the built-in formats read is used
        as it is (`copyIn` false: it lies inside the project) or copied into
        the media folder first (at most maxBytes), and the clip's length is
        what the file it names holds. Audio they do not read uses its
        converted copy in the media folder (mediaFileFor()) when that holds
        audio, else asks for a decode. */
    void start (const juce::File& source, const juce::File& mediaFolder, juce::int64 maxBytes,
                const juce::String& laneName, double beat, int lane = -1, bool copyIn = true);

    /** True while a look at (or copy of) the source is queued or running. */
    bool isCopying (const juce::File& source) const { return copies.isBusyWith (source); }
    bool isEmpty() const noexcept { return copies.isEmpty(); }
    int size() const noexcept { return copies.size(); }

    /** The files that are ready since the last call, in start order; they
        leave the queue. */
    std::vector<Finished> takeFinished() { return copies.takeFinished(); }

private:
    BackgroundJobs<Finished> copies;
};

} // namespace vexadaw::tools
