#pragma once

#include <juce_core/juce_core.h>

namespace vexadaw::engine
{

/** Size limits of an edit. Operations that would exceed one fail (they return
    false or an empty pointer) and leave the edit unchanged. */
struct EditLimits
{
    int maxNumTracks = 400;      ///< audio tracks in an edit
    int maxClipsInTrack = 1500;  ///< clips on one track
    int maxPluginsOnClip = 5;    ///< plug-ins on one clip (clip plug-ins are not built yet)
    int maxPluginsOnTrack = 16;  ///< plug-ins in a track's list, volume-and-pan and meter included
    int maxNumMasterPlugins = 4; ///< plug-ins in the master list (the master volume is separate)
};

/** Policy decisions the engine asks its host for. A program subclasses this and
    hands an instance to the Engine constructor; the engine owns it.

    The virtuals may be called from the message thread and, for
    getNumberOfCPUsToUseForAudio, from the thread that starts playback. */
class EngineBehaviour
{
public:
    virtual ~EngineBehaviour() = default;

    /** Threads the engine may use for playback and offline renders (at least
        1; the caller's thread counts as one). The output never depends on it.
        The base returns the number of logical CPUs. */
    virtual int getNumberOfCPUsToUseForAudio();

    /** Folder for new audio recordings; the base returns an empty File. */
    virtual juce::File getDefaultFolderForAudioRecordings();

    /** The edit limits; the base returns the defaults of EditLimits. */
    virtual EditLimits getEditLimits();

    /** Adds the Broadcast WAV start block to the metadata of a WAV file the engine
        is about to write (every render to WAV and every recording calls this just
        before creating its writer). timeReference is the sample position of the
        file's start. The base stamps a fixed date (1970-01-01 00:00:00 UTC) with
        originator "tracktion", never the wall clock, so renders repeat byte for
        byte; a program that wants another date overrides this. */
    virtual void addBWavStartToMetadata (juce::StringPairArray& metadata, juce::int64 timeReference);
};

} // namespace vexadaw::engine
