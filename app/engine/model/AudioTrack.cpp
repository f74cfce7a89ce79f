#include "AudioTrack.h"
#include "Edit.h"
#include "../plugins/VolumeAndPanPlugin.h"
#include "../plugins/LevelMeterPlugin.h"

#include "../util/ValueTreeHelpers.h"

namespace vexadaw::engine
{

const juce::Identifier AudioTrack::trackType ("TRACK");

namespace ids
{
static const juce::Identifier plugins ("PLUGINS"), clips ("CLIPS");
static const juce::Identifier name ("name"), mute ("mute"), solo ("solo");
} // namespace ids

AudioTrack::AudioTrack (Edit& e, const juce::ValueTree& v, bool isNew)
    : state (v)
    , edit (&e)
{
    pluginList = std::make_unique<PluginList> (e, getOrCreateChild (state, ids::plugins), this,
                                               e.getEngine().getEngineBehaviour().getEditLimits().maxPluginsOnTrack);
    clipsState = getOrCreateChild (state, ids::clips);
    modifierList = std::make_unique<ModifierList> (e, getOrCreateChild (state, ModifierList::listType));

    for (auto child : clipsState)
        if (child.hasType (MidiClip::clipType))
            clips.add (new MidiClip (child, this));

    if (isNew)
    {
        pluginList->insertPlugin (e.createNewPlugin (VolumeAndPanPlugin::xmlTypeName), -1);
        pluginList->insertPlugin (e.createNewPlugin (LevelMeterPlugin::xmlTypeName), -1);
    }
}

AudioTrack::~AudioTrack()
{
    for (auto* c : clips)
        c->track = nullptr;
}

void AudioTrack::detachFromEdit()
{
    edit = nullptr;
}

juce::String AudioTrack::getName() const
{
    return state.getProperty (ids::name).toString();
}
void AudioTrack::setName (const juce::String& n)
{
    state.setProperty (ids::name, n, nullptr);
}
bool AudioTrack::isMuted() const
{
    return state.getProperty (ids::mute, false);
}
void AudioTrack::setMute (bool m)
{
    state.setProperty (ids::mute, m, nullptr);
}
bool AudioTrack::isSolo() const
{
    return state.getProperty (ids::solo, false);
}
void AudioTrack::setSolo (bool s)
{
    state.setProperty (ids::solo, s, nullptr);
}

juce::ReferenceCountedObjectPtr<VolumeAndPanPlugin> AudioTrack::getVolumePlugin() const
{
    auto& list = pluginList->getPlugins();

    for (int i = list.size(); --i >= 0;)
        if (auto* v = dynamic_cast<VolumeAndPanPlugin*> (list.getUnchecked (i).get()))
            return v;

    return {};
}

juce::ReferenceCountedObjectPtr<LevelMeterPlugin> AudioTrack::getLevelMeterPlugin() const
{
    auto& list = pluginList->getPlugins();

    for (int i = list.size(); --i >= 0;)
        if (auto* m = dynamic_cast<LevelMeterPlugin*> (list.getUnchecked (i).get()))
            return m;

    return {};
}

MidiClip::Ptr AudioTrack::insertMIDIClip (const juce::String& name, double startSeconds, double endSeconds)
{
    if (edit == nullptr || ! std::isfinite (startSeconds) || ! std::isfinite (endSeconds) || startSeconds < 0.0 ||
        endSeconds < startSeconds)
        return {};

    if (clips.size() >= edit->getEngine().getEngineBehaviour().getEditLimits().maxClipsInTrack)
        return {};

    juce::ValueTree v (MidiClip::clipType);
    MidiClip::Ptr clip = new MidiClip (v, this);
    clip->setName (name);
    clip->setPosition (startSeconds, endSeconds);
    clipsState.addChild (v, -1, nullptr);
    clips.add (clip.get());
    return clip;
}

bool AudioTrack::removeClip (Clip* clip)
{
    const int index = clips.indexOf (clip);

    if (index < 0)
        return false;

    clipsState.removeChild (clip->state, nullptr);
    clip->track = nullptr;
    clips.remove (index);
    return true;
}

int AudioTrack::getIndexInEditTrackList() const
{
    return edit != nullptr ? edit->getAudioTracks().indexOf (const_cast<AudioTrack*> (this)) : -1;
}

} // namespace vexadaw::engine
