#pragma once

#include "../util/EngineTime.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace vexadaw::engine
{

class Edit;

/** What a plug-in is created from. state is the plug-in's "PLUGIN" node; for a
    new plug-in it holds only the "type" property. */
struct PluginCreationInfo
{
    Edit& edit;
    juce::ValueTree state;
    bool isNewPlugin = true;
};

/** Settings handed to Plugin::initialise before playing or rendering. */
struct PluginInitialisationInfo
{
    double sampleRate = 44100.0;
    int blockSizeSamples = 512; ///< the largest block applyToBuffer will see
    bool isRendering = false;   ///< an offline render, not a device, will call applyToBuffer
};

/** Access to the aux buses during one block. Buses are numbered from 1; only
    buses that some aux return reads exist. During an aux send the buffer
    returned is the send's own (the player adds it to the bus, delayed for
    latency, in a fixed order after the sending tracks have run); during an
    aux return it is the complete bus. Audio thread only. */
class AuxBusAccess
{
public:
    virtual ~AuxBusAccess() = default;

    /** The bus's buffer for the current block (same sample positions as the
        context's destination), or null when no return reads that bus. */
    virtual juce::AudioBuffer<float>* getBusBuffer (int busNumber) noexcept = 0;
};

/** One block of work for Plugin::applyToBuffer.

    destBuffer: the track's (or master's) audio, processed in place over
    [bufferStartSample, bufferStartSample + bufferNumSamples). It may be null.
    The player clears it at the start of a track's block (hasBeenCleared() is
    then true, so juce::AudioBuffer::addFrom copies), and plug-ins run in list
    order on the same buffer: a source adds its output to what the buffer holds.

    bufferForMidiMessages: the block's MIDI, sorted; a message's sample position
    is relative to bufferStartSample. Every plug-in of a track sees the same
    messages; a plug-in may change them (rare). May be null on the master.

    editTime: the edit time in seconds the block covers.
    isPlaying: the transport runs (true during renders as well).
    isRendering: an offline render is running. */
struct PluginRenderContext
{
    juce::AudioBuffer<float>* destBuffer = nullptr;
    int bufferStartSample = 0;
    int bufferNumSamples = 0;
    juce::MidiBuffer* bufferForMidiMessages = nullptr;
    TimeRange editTime;
    bool isPlaying = false;
    bool isRendering = false;
    AuxBusAccess* auxBuses = nullptr;
};

} // namespace vexadaw::engine
