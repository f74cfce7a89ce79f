/*
 * Runs a hosted plug-in and keeps its parameters and state in step with the automatable parameters
 * and the state tree. The constructor loads the description, creates the instance, restores its
 * state and links the parameters, in that order. applyToBuffer() sends changed values to the
 * plug-in and processes through a scratch buffer, but only between initialise() and
 * deinitialise(). In the other direction the plug-in's callbacks set flags, and
 * handleAsyncUpdate() later copies values and state back. Two flags, syncingFromPlugin and
 * writingState, keep such copies from being sent to the plug-in again.
 */
#include "ExternalPlugin.h"
#include "PluginInstantiationGuard.h"
#include "PluginManager.h"
#include "../model/Edit.h"

namespace vexadaw::engine
{

const juce::Identifier ExternalPlugin::stateProperty ("state");
const juce::Identifier ExternalPlugin::descriptionNodeType ("DESCRIPTION");

/** Ties one hosted parameter to its automatable parameter. */
struct ExternalPlugin::ParameterLink : AutomatableParameter::Listener
{
    // lastSeen starts at the parameter's present value, so the first block does not send the
    // plug-in a value it already has.
    ParameterLink (AutomatableParameter::Ptr p, juce::AudioProcessorParameter& h)
        : param (std::move (p))
        , hosted (h)
        , lastSeen (param->getCurrentValue())
    {
        param->addListener (this);
    }

    // The parameter is held by a counted pointer and may outlive this link, so it must not keep
    // the link as a listener.
    ~ParameterLink() override { param->removeListener (this); }

    // Message thread: a user or caller set the value.
    void parameterChanged (AutomatableParameter&, float newValue) override
    {
        // setValueNotifyingHost() also calls the instance's listeners, so a value set here comes
        // back through audioProcessorParameterChanged() and gets the "state" text refreshed.
        if (! syncingFromPlugin && hosted.getValue() != newValue)
            hosted.setValueNotifyingHost (newValue);
    }

    AutomatableParameter::Ptr param;
    // Owned by the instance, so links have to be destroyed before it.
    juce::AudioProcessorParameter& hosted;
    float lastSeen; // audio thread (and initialise)
    // Set from the listener callback on whichever thread reports the change, and cleared by
    // handleAsyncUpdate().
    std::atomic<bool> changedByPlugin{ false };
    bool syncingFromPlugin = false;
};

namespace
{
juce::String phaseFor (const juce::PluginDescription& d)
{
    return d.isInstrument ? "source-instantiate" : "fx-instantiate";
}

// A parameter without an id of its own gets its position as text, so the one at index 7 becomes
// "7"; such ids hold only while the plug-in keeps its parameter order.
juce::String parameterIdOf (juce::AudioProcessorParameter& p, int index)
{
    if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (&p))
        if (hosted->getParameterID().isNotEmpty())
            return hosted->getParameterID();

    return juce::String (index);
}
} // namespace

ExternalPlugin::ExternalPlugin (const PluginCreationInfo& info)
    : Plugin (info)
{
    if (auto node = state.getChildWithName (descriptionNodeType); node.isValid())
    {
        if (auto xml = node.createXml())
        {
            // PluginDescription::loadFromXml() accepts only a "PLUGIN" tag; createStateFor() makes
            // the opposite change when it stores the description.
            xml->setTagName ("PLUGIN");
            description.loadFromXml (*xml);
        }
    }

    instantiate();
}

ExternalPlugin::~ExternalPlugin()
{
    notifyListenersOfDeletion();

    // Stop the plug-in's callbacks first: they may come from its own threads.
    if (instance != nullptr)
        instance->removeListener (this);

    // Comes after removeListener(), which ends the source of new updates, and before
    // links.clear(), because handleAsyncUpdate() walks the links.
    cancelPendingUpdate();
    links.clear();

    if (instance != nullptr && preparedRate > 0.0)
        instance->releaseResources();

    instance.reset();
}

juce::ValueTree ExternalPlugin::createStateFor (const juce::PluginDescription& d)
{
    juce::ValueTree node (PluginManager::pluginNodeType);
    node.setProperty (typeProperty, xmlTypeName, nullptr);

    if (auto xml = d.createXml())
    {
        xml->setTagName (descriptionNodeType.toString());
        node.appendChild (juce::ValueTree::fromXml (*xml), nullptr);
    }

    return node;
}

juce::String ExternalPlugin::getName() const
{
    return description.name.isNotEmpty() ? description.name : juce::String ("External plug-in");
}

// The order matters: the state is restored before the parameters are read, so they start at the
// restored values, and the listener is added last. Each early return leaves instance null and a
// reason in loadError.
void ExternalPlugin::instantiate()
{
    auto* edit = getEdit();

    if (edit == nullptr || description.fileOrIdentifier.isEmpty())
    {
        loadError = "no plug-in description";
        return;
    }

    auto& engine = edit->getEngine();
    auto* guard = engine.getPluginInstantiationGuard();

    if (guard != nullptr && guard->isRefused (description.name))
    {
        loadError = "quarantined after a crash: " + description.name;
        return;
    }

    // Remembers whether begin() opened a record, so that end() is called only to match it.
    const bool opened = guard != nullptr && guard->begin (description.name, phaseFor (description));
    juce::String error;
    instance = engine.getPluginFormatManager().createPluginInstance (
        description, engine.getRenderSettings().getSampleRate(), engine.getRenderSettings().getBlockSize(), error);

    if (instance != nullptr)
    {
        // Stereo in and out where the plug-in allows it; otherwise its own layout.
        auto layout = instance->getBusesLayout();

        // Only the first bus in each direction is asked to be stereo; further buses keep their
        // layout, and if the plug-in refuses the combination nothing is changed.
        if (layout.inputBuses.size() > 0)
            layout.inputBuses.getReference (0) = juce::AudioChannelSet::stereo();

        if (layout.outputBuses.size() > 0)
            layout.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();

        if (instance->checkBusesLayoutSupported (layout))
            instance->setBusesLayout (layout);

        // The plug-in's saved state is part of the instantiation the guard covers.
        restoreStateFromTree();

        // Many plug-ins (and JUCE's VST3 host) report their latency only once
        // prepared; prepare once at the engine's settings so that a player
        // that asks before initialise() gets the right figure.
        instance->setRateAndBufferSizeDetails (engine.getRenderSettings().getSampleRate(),
                                               engine.getRenderSettings().getBlockSize());
        // preparedRate stays 0 here because the instance is released at once, so applyToBuffer()
        // still returns early until initialise() has run.
        instance->prepareToPlay (engine.getRenderSettings().getSampleRate(), engine.getRenderSettings().getBlockSize());
        instance->releaseResources();

        auto& hostedParams = instance->getParameters();

        for (int i = 0; i < hostedParams.size(); ++i)
        {
            auto& hosted = *hostedParams.getUnchecked (i);
            auto param = addParam (parameterIdOf (hosted, i), hosted.getName (64), { 0.0f, 1.0f },
                                   hosted.getDefaultValue(), false);

            // If addParam() gives nothing for the plug-in's own id, a second try uses one made
            // from the index, such as "param12". If that fails too, the hosted parameter gets no
            // link, and links then has fewer entries than the plug-in has parameters.
            if (param == nullptr)
                param = addParam ("param" + juce::String (i), hosted.getName (64), { 0.0f, 1.0f },
                                  hosted.getDefaultValue(), false);

            if (param == nullptr)
                continue;

            // Must precede the creation of the link, whose lastSeen is taken from this value.
            param->setParameter (hosted.getValue(), juce::dontSendNotification);
            links.push_back (std::make_unique<ParameterLink> (param, hosted));
        }

        // Added after restoring and preparing, so changes the plug-in reports during those steps
        // schedule no update.
        instance->addListener (this);
        loadError.clear();
    }
    else
    {
        loadError = "could not instantiate " + description.name + (error.isNotEmpty() ? ": " + error : juce::String());
    }

    // Reached after a failed creation too; a process that dies in between never gets here.
    if (opened)
        guard->end();
}

void ExternalPlugin::restoreStateFromTree()
{
    if (instance == nullptr)
        return;

    const auto text = state[stateProperty].toString();

    if (text.isEmpty())
        return;

    juce::MemoryBlock block;

    // Reads JUCE's own base64 form, which begins with the byte count, as written by
    // toBase64Encoding(); standard base64 text does not decode here. Text that cannot be decoded
    // leaves the plug-in as it is.
    if (block.fromBase64Encoding (text) && block.getSize() > 0)
        instance->setStateInformation (block.getData(), (int)block.getSize());
}

void ExternalPlugin::flushPluginStateToValueTree()
{
    VEXA_ASSERT_OWNER_THREAD (ownerThread);
    stateDirty = false;

    if (instance == nullptr)
        return;

    juce::MemoryBlock block;
    instance->getStateInformation (block);
    const auto text = block.toBase64Encoding();

    if (state[stateProperty].toString() != text)
    {
        // The tree reports the change during setProperty(); without this flag
        // statePropertyChanged() would load the text just read from the plug-in back into it.
        const juce::ScopedValueSetter<bool> svs (writingState, true);
        state.setProperty (stateProperty, text, nullptr);
    }
}

void ExternalPlugin::statePropertyChanged (const juce::Identifier& property)
{
    if (property == stateProperty && ! writingState)
        restoreStateFromTree();
}

//==============================================================================
bool ExternalPlugin::takesMidiInput()
{
    return instance != nullptr ? instance->acceptsMidi() : description.isInstrument;
}

double ExternalPlugin::getLatencySeconds()
{
    if (instance == nullptr)
        return 0.0;

    return instance->getLatencySamples() / getSampleRate();
}

void ExternalPlugin::initialise (const PluginInitialisationInfo& info)
{
    if (instance == nullptr)
        return;

    // This becomes the step of the loop in applyToBuffer(), which would never advance with a size
    // of 0.
    const int block = juce::jmax (1, info.blockSizeSamples);

    if (preparedRate > 0.0)
        instance->releaseResources();

    instance->setRateAndBufferSizeDetails (info.sampleRate, block);
    instance->prepareToPlay (info.sampleRate, block);
    // Doubles as the mark that the instance is prepared: above 0 means that releaseResources() is
    // due and processing is allowed.
    preparedRate = info.sampleRate;

    // processBlock() uses the same channels for input and output, so the buffer needs the larger
    // count: 2 in and 6 out take 6.
    const int channels = juce::jmax (2, instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
    scratch.setSize (channels, block);
    scratch.clear();
    // Reserves room in advance so that a plug-in writing a little MIDI does not cause an
    // allocation while audio runs.
    emptyMidi.ensureSize (2048);

    for (auto& link : links)
        link->lastSeen = link->param->getCurrentValue();
}

void ExternalPlugin::deinitialise()
{
    if (instance != nullptr && preparedRate > 0.0)
        instance->releaseResources();

    preparedRate = 0.0;
}

void ExternalPlugin::applyToBuffer (const PluginRenderContext& rc)
{
    if (instance == nullptr || preparedRate <= 0.0 || rc.destBuffer == nullptr || rc.bufferNumSamples <= 0)
        return;

    for (auto& link : links)
    {
        link->param->updateToFollowCurve (rc.editTime.getStart());
        const float v = link->param->getCurrentValue();

        // Comparing with lastSeen, not with the hosted value, protects changes made in the
        // plug-in. If its knob goes from 0.3 to 0.7, v and lastSeen are both still 0.3 and nothing
        // is sent; once handleAsyncUpdate() has moved the parameter, 0.7 is sent, which the
        // plug-in already holds.
        if (v != link->lastSeen)
        {
            link->lastSeen = v;
            // setValue() does not call the instance's listeners, so automation does not schedule a
            // state write for each block.
            link->hosted.setValue (v);
        }
    }

    auto& dest = *rc.destBuffer;
    const int capacity = scratch.getNumSamples();
    const int ins = instance->getTotalNumInputChannels();
    const int outs = instance->getTotalNumOutputChannels();
    const int destChannels = dest.getNumChannels();

    // A block longer than the prepared size goes through in pieces: 1200 samples with a capacity
    // of 512 become 512, 512 and 176.
    for (int done = 0; done < rc.bufferNumSamples; done += capacity)
    {
        const int num = juce::jmin (capacity, rc.bufferNumSamples - done);
        const int at = rc.bufferStartSample + done;
        // Refers to scratch's memory but has num as its length, so the plug-in sees the true size
        // of a shorter piece.
        juce::AudioBuffer<float> block (scratch.getArrayOfWritePointers(), scratch.getNumChannels(), num);

        for (int ch = 0; ch < block.getNumChannels(); ++ch)
        {
            if (ch < ins && ch < destChannels)
                block.copyFrom (ch, 0, dest, ch, at, num);
            else
                block.clear (ch, 0, num);
        }

        // MIDI positions are relative to the block; only a block that fits in
        // one piece (the normal case) passes the track's messages on.
        auto& midi = rc.bufferForMidiMessages != nullptr && done == 0 && num == rc.bufferNumSamples
                         ? *rc.bufferForMidiMessages
                         : emptyMidi;
        instance->processBlock (block, midi);

        // The plug-in may have written messages of its own, which would otherwise be input to the
        // next piece.
        if (&midi == &emptyMidi)
            emptyMidi.clear();

        // Channels beyond the plug-in's outputs are silenced for an effect, but left as they are
        // for a plug-in without inputs.
        for (int ch = 0; ch < destChannels; ++ch)
        {
            if (ch < outs)
                dest.copyFrom (ch, at, block, ch, 0, num);
            else if (ins > 0)
                dest.clear (ch, at, num);
        }
    }
}

//==============================================================================
int ExternalPlugin::getNumPrograms() const
{
    return instance != nullptr ? instance->getNumPrograms() : 0;
}

juce::String ExternalPlugin::getProgramName (int index) const
{
    return instance != nullptr && index >= 0 && index < instance->getNumPrograms() ? instance->getProgramName (index)
                                                                                   : juce::String();
}

int ExternalPlugin::getCurrentProgram() const
{
    return instance != nullptr ? instance->getCurrentProgram() : -1;
}

void ExternalPlugin::setCurrentProgram (int index)
{
    VEXA_ASSERT_OWNER_THREAD (ownerThread);

    if (instance == nullptr || index < 0 || index >= instance->getNumPrograms())
        return;

    instance->setCurrentProgram (index);
    // Called directly so that flagged parameters and the "state" text are up to date when this
    // returns.
    handleAsyncUpdate();
}

//==============================================================================
// Any thread: the plug-in's own parameter changes and state changes may come
// from its audio or UI thread, so they only set flags here; the tree is
// written on the message thread.
void ExternalPlugin::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float)
{
    for (auto& link : links)
    {
        // Matched by the hosted index and not by position in links, since parameters without a
        // link leave gaps.
        if (link->hosted.getParameterIndex() == index)
        {
            link->changedByPlugin = true;
            break;
        }
    }

    stateDirty = true;
    triggerAsyncUpdate();
}

// Flags no parameter: only the state text is refreshed, unless the plug-in also reports the
// parameters one by one.
void ExternalPlugin::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&)
{
    stateDirty = true;
    triggerAsyncUpdate();
}

void ExternalPlugin::handleAsyncUpdate()
{
    for (auto& link : links)
    {
        // The flag is cleared before the value is read, so a change arriving in between sets it
        // again and is picked up by another update.
        if (link->changedByPlugin.exchange (false))
        {
            const juce::ScopedValueSetter<bool> svs (link->syncingFromPlugin, true);
            link->param->setParameter (link->hosted.getValue(), juce::sendNotification);
        }
    }

    flushPluginStateToValueTree();
}

void flushPluginStates (Edit& edit)
{
    for (auto* p : edit.getAllPlugins())
        if (auto* external = dynamic_cast<ExternalPlugin*> (p))
            external->flushPluginStateToValueTree();
}

} // namespace vexadaw::engine
