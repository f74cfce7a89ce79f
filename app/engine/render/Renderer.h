#pragma once

#include "../playback/LauncherPlayback.h"
#include "../util/EngineTime.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <functional>
#include <memory>

namespace vexadaw::engine
{

class Edit;
class RenderJob;

/** Offline rendering of an edit to a file or a buffer.

    A render works on a copy of the edit made from its state when the render
    is set up (Edit::createEditFromState, role forRendering): the copy's
    plug-ins are initialised afresh and deinitialised afterwards, and the
    edit handed in is never touched again, so rendering an edit that is
    playing leaves live playback (and its meters) alone. Renders run on the
    caller's thread plus, for independent tracks, worker threads (the
    engine behaviour's getNumberOfCPUsToUseForAudio unless the parameters
    say otherwise); the output is byte-identical whatever the number of
    threads and the block size. The output starts at edit time zero of the
    range: the plan's latency is rendered and dropped first. */
class Renderer
{
public:
    struct Parameters
    {
        explicit Parameters (Edit& e)
            : edit (&e)
        {
        }

        Edit* edit;
        juce::File destFile;
        TimeRange time;              ///< edit time to render, seconds
        juce::BigInteger tracksToDo; ///< bits index Edit::getAudioTracks()
        double sampleRate = 44100.0;
        int blockSizeSamples = 512;
        int bitDepth = 24;           ///< 16, 24 or 32 (float)
        bool addAcidMetadata = true; ///< tempo, metre and beats in the WAV's "acid" chunk
        bool createMidiFile = false; ///< write a Standard MIDI File instead of audio
        int numThreads = 0;          ///< 0: the engine behaviour's thread count; else 1..64
        juce::String taskDescription;

        /** Launcher requests at fixed edit samples, so a render of a launched
            sequence is the same on every run (follow actions draw from
            generators that every render starts afresh). */
        std::vector<ScriptedLaunch> launchScript;

        /** Called with the bytes of the audio file as the finished file
            will hold them, in order, while the render writes them (the
            header as it will read once its sizes are known, then the
            samples): for work that reads the whole file, such as a digest,
            so that it is done when the render is. Called on the job's
            threads, one call at a time. Not called for a MIDI file. When the
            bytes turn out not to be the file's (see FinishedWavBytes), the
            job calls whileSyncing after all. */
        std::function<void (const void* data, size_t size)> onFileBytes;

        /** Called with the finished audio file under its temporary name
            (every byte written, the header complete) on a thread of its own
            while the job syncs that file to the disk; the job waits for it
            before it moves the file into place. For work that reads the
            whole file, such as a digest, which would otherwise wait for the
            sync. Not called for a MIDI file, a render that failed before, or
            one whose every byte onFileBytes was given. */
        std::function<void (const juce::File&)> whileSyncing;

        /** Checks the values; fills `error` with one line when they are unusable:
            no edit, an empty or negative range, a range that is not finite,
            starts before 0 or ends beyond 64-bit sample positions, no track of
            the edit selected, a bad rate, block size or bit depth, or no
            destination file. */
        bool isValid (juce::String& error) const;

        /** The threads the render runs on (see numThreads). */
        int getNumThreads() const;

        /** The plan settings of an offline render of these parameters. */
        PlanOptions getPlanOptions() const;
    };

    /** Renders the selected tracks over a range into a file: a Standard MIDI File
        when the file name ends in ".mid", else a 24-bit stereo WAV at the
        engine's sample rate and block size, with the Broadcast WAV block from
        the engine behaviour and, when asked, ACID metadata.
        Writes to a temporary file beside the destination and moves it into place
        only on success. Returns true when the file exists afterwards; on any
        failure it returns false and leaves no file (a file already at the
        destination is left as it was). */
    static bool renderToFile (const juce::String& taskDescription, const juce::File& outputFile, Edit& edit,
                              TimeRange range, const juce::BigInteger& tracksToDo, bool useACIDMetadata = true);

    /** The same with every setting explicit. */
    static bool renderToFile (const Parameters&);

    /** A job that renders step by step (see RenderJob); null with a one-line
        error when the parameters are unusable. */
    static std::unique_ptr<RenderJob> createRenderJob (const Parameters&, juce::String* error = nullptr);

    /** The same for an edit made for this render alone (role forRendering,
        held, played and changed by no one else; parameters.edit points to
        it): the job renders that edit itself rather than a copy of it, which
        spares copying every track and plug-in. An edit of another role is
        copied as usual. */
    static std::unique_ptr<RenderJob> createRenderJob (const Parameters&, std::unique_ptr<Edit> editOfTheRender,
                                                       juce::String* error = nullptr);

    /** Renders into a stereo buffer (resized to the range's length in samples);
        for tests and benchmarks. False for unusable parameters and for a range
        longer than a buffer can hold (2^31 - 1 samples). */
    static bool renderToBuffer (const Parameters&, juce::AudioBuffer<float>& destination);

    /** A track set holding every track of the edit. */
    static juce::BigInteger allTracks (const Edit&);
};

} // namespace vexadaw::engine
