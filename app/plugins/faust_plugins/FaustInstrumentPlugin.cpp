/*
 * Plays one Faust voice from MIDI by cutting each audio block at the message offsets and rendering
 * the stretches in between. On the edit's thread, builds, parameter binding and control values are
 * passed on to the host object. On the audio thread, applyToBuffer and clearAudioState borrow an
 * instance with enterBlock and give it back when a scope object ends. The sounding note, the
 * waiting retrigger and the last seen generation persist between blocks.
 */
#include "FaustInstrumentPlugin.h"
#include "plugins/faust/FaustDspHost.h"

#include <faust/dsp/dsp.h>

#include <cmath>

namespace vexadaw
{

const juce::Identifier FaustInstrumentPlugin::dspProperty ("dsp");

namespace
{
// The dsp reads the gate only when it computes, so some frames must be rendered at 0 or it would
// never notice the drop.
constexpr int retriggerFrames = 8;

struct BlockScope
{
    explicit BlockScope (FaustDspHost& h)
        : host (h)
    {
    }
    ~BlockScope() { host.leaveBlock(); }
    FaustDspHost& host;
};
} // namespace

FaustInstrumentPlugin::FaustInstrumentPlugin (const engine::PluginCreationInfo& info)
    : Plugin (info)
    , host (std::make_unique<FaustDspHost> (*this, true))
{
    dspId.referTo (state, dspProperty, getUndoManager(), juce::String());
}

FaustInstrumentPlugin::~FaustInstrumentPlugin()
{
    // Listeners are told while the host still exists, because one that asks for hasDsp or
    // getLoadedId goes through it.
    notifyListenersOfDeletion();
    host.reset();
}

void FaustInstrumentPlugin::initialise (const engine::PluginInitialisationInfo& info)
{
    sampleRate = info.sampleRate;
    blockSize = info.blockSizeSamples;
    host->prepare (getDspId(), sampleRate, blockSize);
}

void FaustInstrumentPlugin::deinitialise()
{
    host->drop();
}

void FaustInstrumentPlugin::restorePluginStateFromValueTree (const juce::ValueTree& tree)
{
    restoreSingleProperty (dspId, tree, dspProperty);
}

// Before the first build a new id just waits in the state until initialise. Comparing with the
// loaded id spares a needless rebuild.
void FaustInstrumentPlugin::statePropertyChanged (const juce::Identifier& property)
{
    // Undo, a restore or a delta changed the id: build here, on the owning
    // thread, rather than in the next block.
    if (property == dspProperty && host->hasBuilt() && getDspId() != host->getLoadedId())
        rebuildDsp();
}

void FaustInstrumentPlugin::rebuildDsp()
{
    host->rebuild (getDspId(), sampleRate, blockSize);
}

void FaustInstrumentPlugin::setZoneValue (const juce::String& name, float value)
{
    host->setZoneValue (name, value, false);
}

void FaustInstrumentPlugin::bindParams()
{
    host->bindParams (true);
}

juce::String FaustInstrumentPlugin::getLoadedId() const
{
    return host->getLoadedId();
}

bool FaustInstrumentPlugin::hasDsp() const
{
    return host->hasInstance();
}

bool FaustInstrumentPlugin::hasControl (const juce::String& label) const
{
    auto* inst = host->getLatestInstance();
    return inst != nullptr && inst->findControl (label) != nullptr;
}

//==============================================================================
void FaustInstrumentPlugin::setGate (FaustInstance& inst, float value) noexcept
{
    if (inst.gateZone != nullptr)
        *inst.gateZone = value;
}

void FaustInstrumentPlugin::renderFrames (const engine::PluginRenderContext& rc, FaustInstance& inst, int start,
                                          int count) noexcept
{
    auto& dest = *rc.destBuffer;
    const int channels = juce::jmin (2, dest.getNumChannels());

    // Chunks of the scratch size keep a block longer than promised at
    // initialise allocation-free; the controls stay put within the block, so
    // the chunks render what one call would.
    for (int done = 0; done < count;)
    {
        // With a capacity of 512, a count of 1200 renders as 512, 512 and 176 frames. The capacity
        // must be at least 1, or the loop would not advance.
        const int chunk = juce::jmin (inst.capacity, count - done);
        inst.dsp->compute (chunk, inst.inputPointers.data(), inst.outputPointers.data());

        // A dsp with one output feeds both channels, since the index stops at numOutputs - 1; this
        // needs at least one output.
        for (int ch = 0; ch < channels; ++ch)
            dest.addFrom (ch, rc.bufferStartSample + start + done,
                          inst.outputPointers[(size_t)juce::jmin (ch, inst.numOutputs - 1)], chunk);

        done += chunk;
    }
}

void FaustInstrumentPlugin::computeSegment (const engine::PluginRenderContext& rc, int start, int count)
{
    if (activeInstance != nullptr && rc.destBuffer != nullptr && count >= 1)
        renderFrames (rc, *activeInstance, start, count);
}

void FaustInstrumentPlugin::clearAudioState() noexcept
{
    auto* inst = host->enterBlock (0.0);
    BlockScope scope (*host);
    currentNote = -1;
    pendingAt = -1;

    if (inst == nullptr)
        return;

    // instanceClear empties the dsp's memory but leaves its control zones, so gate, freq and gain
    // are put back by hand.
    inst->dsp->instanceClear();
    setGate (*inst, 0.0f);

    // The note controls glide in some voices: between the wake and the next
    // note they move the glide's memory as they would in a fresh build.
    if (inst->freqZone != nullptr)
        *inst->freqZone = inst->freqAtBuild;

    if (inst->gainZone != nullptr)
        *inst->gainZone = inst->gainAtBuild;
}

void FaustInstrumentPlugin::startNote (FaustInstance& inst, int note, float gain) noexcept
{
    // Twelve notes up double the pitch: note 69 gives 440 Hz and note 81 gives 880 Hz.
    if (inst.freqZone != nullptr)
        *inst.freqZone = (float)(440.0 * std::pow (2.0, (note - 69) / 12.0));

    if (inst.gainZone != nullptr)
        *inst.gainZone = gain;

    setGate (inst, 1.0f);
    currentNote = note;
}

void FaustInstrumentPlugin::applyToBuffer (const engine::PluginRenderContext& rc)
{
    if (rc.destBuffer == nullptr)
        return;

    auto* inst = host->enterBlock (rc.editTime.getStart());
    BlockScope scope (*host);

    if (inst == nullptr)
        return;

    // Another generation means the dsp was replaced; the remembered note and countdown belong to
    // the old one.
    if (inst->generation != lastGeneration)
    {
        lastGeneration = inst->generation;
        currentNote = -1;
        pendingAt = -1;
    }

    activeInstance = inst;
    const int n = rc.bufferNumSamples;

    // Acts only on the change from playing to stopped, so notes played live while the transport
    // stands still keep sounding.
    if (wasPlaying && ! rc.isPlaying && ! rc.isRendering && (currentNote >= 0 || pendingAt >= 0))
    {
        setGate (*inst, 0.0f);
        currentNote = -1;
        pendingAt = -1;
    }

    wasPlaying = rc.isPlaying;
    int position = 0;

    // Renders up to `to` and starts a retriggered note that is due by then.
    auto advanceTo = [&] (int to, bool includeDueAtEnd)
    {
        // When a message falls on the very frame a waiting note is due, the note starts first, so
        // a note-off there can end it. At the block's end, a note due at n is left for frame 0 of
        // the next block.
        if (pendingAt >= 0 && (pendingAt < to || (includeDueAtEnd && pendingAt == to)))
        {
            computeSegment (rc, position, pendingAt - position);
            position = pendingAt;
            pendingAt = -1;
            startNote (*inst, pendingNote, pendingGain);
        }

        computeSegment (rc, position, to - position);
        position = to;
    };

    if (rc.bufferForMidiMessages != nullptr)
    {
        for (const auto metadata : *rc.bufferForMidiMessages)
        {
            advanceTo (juce::jlimit (position, n, metadata.samplePosition), true);
            const auto msg = metadata.getMessage();

            // JUCE reports a note-on with velocity 0 as a note-off, so it lands in the last
            // branch.
            if (msg.isNoteOn())
            {
                const float gain = (float)msg.getVelocity() / 127.0f;

                if (pendingAt >= 0)
                {
                    // A retrigger is under way: the later note takes its place.
                    pendingNote = msg.getNoteNumber();
                    // pendingAt stays as it is, so quick notes do not push the start back.
                    pendingGain = gain;
                }
                else if (inst->gateZone != nullptr && *inst->gateZone > 0.5f)
                {
                    // The gate goes down for exactly retriggerFrames, also across blocks.
                    setGate (*inst, 0.0f);
                    currentNote = -1;
                    pendingAt = position + retriggerFrames;
                    pendingNote = msg.getNoteNumber();
                    pendingGain = gain;
                }
                else
                {
                    startNote (*inst, msg.getNoteNumber(), gain);
                }
            }
            else if (msg.isAllNotesOff() || msg.isAllSoundOff() || msg.isResetAllControllers())
            {
                setGate (*inst, 0.0f);
                currentNote = -1;
                pendingAt = -1;
            }
            else if (msg.isNoteOff())
            {
                // The gate is already down for a waiting note, so dropping the countdown is
                // enough. Meanwhile currentNote is -1, and a note-off of another number matches
                // nothing.
                if (pendingAt >= 0 && msg.getNoteNumber() == pendingNote)
                    pendingAt = -1;
                else if (msg.getNoteNumber() == currentNote)
                {
                    setGate (*inst, 0.0f);
                    currentNote = -1;
                }
            }
        }
    }

    advanceTo (n, false);

    // Rebases the countdown to the next block: a retrigger at frame 60 of a 64-frame block is due
    // at 68, renders 4 low frames here and starts at frame 4 of the next.
    if (pendingAt >= 0)
        pendingAt -= n;

    activeInstance = nullptr;
}

} // namespace vexadaw
