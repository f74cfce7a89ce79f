/*
 * Keeps a track's clip objects in step with the clip nodes of its state tree and offers the
 * operations that edit them. Inserting, moving, copying and removing change only the tree; the
 * listener callbacks then create, drop or reorder the objects, synchronously, so a method can look
 * up its new clip right after adding the node. The edit pointer is cleared when the track leaves
 * its edit, and operations that need the edit then fail without changing anything.
 */
#include "AudioTrack.h"
#include "Edit.h"
#include "WaveAudioClip.h"
#include "Launcher.h"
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
    clipSlotList = std::make_unique<ClipSlotList> (*this, getOrCreateChild (state, ClipSlotList::listType));

    // Nodes of an unknown type stay in the tree without an object, so indexes into clips and into
    // clipsState can differ.
    for (auto child : clipsState)
        if (auto* c = createClipFor (child, this))
        {
            e.assignItemID (child);
            clips.add (c);
        }

    // Registered after the loop, which has already built the objects for the existing nodes.
    clipsState.addListener (this);

    if (isNew)
    {
        pluginList->insertPlugin (e.createNewPlugin (VolumeAndPanPlugin::xmlTypeName), -1);
        pluginList->insertPlugin (e.createNewPlugin (LevelMeterPlugin::xmlTypeName), -1);
    }
}

AudioTrack::~AudioTrack()
{
    clipsState.removeListener (this);

    // Clips are reference-counted and may outlive the track, so their plain back pointers are
    // cleared, here and for the launcher slots below.
    for (auto* c : clips)
        c->track = nullptr;

    for (auto* slot : clipSlotList->getClipSlots())
        if (auto c = slot->getClip())
            c->track = nullptr;
}

void AudioTrack::detachFromEdit()
{
    edit = nullptr;
}

juce::int64 AudioTrack::getItemID() const
{
    return (juce::int64)state.getProperty (itemIDProperty, 0);
}

bool AudioTrack::playGuideNote (int noteNumber, int midiChannel, int velocity, bool stopOthersFirst)
{
    if (edit == nullptr || ! juce::isPositiveAndBelow (noteNumber, 128))
        return false;

    GuideNoteEvent events[2];
    int num = 0;

    // The off event goes into the queue ahead of the new note and in the same push; in the other
    // order it would silence the note just started.
    if (stopOthersFirst)
        events[num++] = { getItemID(), GuideNoteEvent::Kind::allOff, 0, 0, 0 };

    // Channels 1 to 16 become 0 to 15. A velocity of 0 is raised to 1, because MIDI reads a
    // note-on with velocity 0 as a note-off.
    events[num++] = { getItemID(), GuideNoteEvent::Kind::noteOn, (juce::uint8) (juce::jlimit (1, 16, midiChannel) - 1),
                      (juce::uint8)noteNumber, (juce::uint8)juce::jlimit (1, 127, velocity) };
    return edit->getGuideNoteQueue()->push (events, num);
}

bool AudioTrack::turnOffGuideNotes()
{
    if (edit == nullptr)
        return false;

    const GuideNoteEvent off{ getItemID(), GuideNoteEvent::Kind::allOff, 0, 0, 0 };
    return edit->getGuideNoteQueue()->push (&off, 1);
}

// The returned object has no owner yet; callers put it straight into a reference-counted pointer
// or array.
Clip* AudioTrack::createClipFor (const juce::ValueTree& v, AudioTrack* track)
{
    if (v.hasType (MidiClip::clipType))
        return new MidiClip (v, track);

    if (v.hasType (WaveAudioClip::clipType))
        return new WaveAudioClip (v, track);

    return nullptr;
}

Clip::Ptr AudioTrack::findClipFor (const juce::ValueTree& v) const
{
    // Comparing two ValueTrees tests whether they refer to the same node, not whether their
    // contents match, so an identical copy is not found.
    for (auto* c : clips)
        if (c->state == v)
            return c;

    return {};
}

void AudioTrack::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    // Listeners also hear about changes deeper in the tree, such as children added inside a clip,
    // so other parents are ignored.
    if (parent != clipsState || findClipFor (child) != nullptr)
        return;

    Clip::Ptr clip (createClipFor (child, this));

    if (clip == nullptr)
        return;

    if (edit != nullptr)
        edit->assignItemID (child);

    // Objects keep the order of their nodes.
    int index = 0;

    // Counts only the earlier siblings that have an object. With nodes A, an unknown type and then
    // the new B, B gets index 1 although its node index is 2.
    for (auto sibling : clipsState)
    {
        if (sibling == child)
            break;

        if (findClipFor (sibling) != nullptr)
            ++index;
    }

    clips.insert (index, clip.get());
}

void AudioTrack::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    if (parent != clipsState)
        return;

    if (auto clip = findClipFor (child))
    {
        // The local pointer keeps the clip alive here, and whoever still holds it afterwards sees
        // that it has no track.
        clip->track = nullptr;
        clips.removeObject (clip.get());
    }
}

void AudioTrack::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    if (parent != clipsState)
        return;

    // Rebuilt from the node order; nodes without an object are skipped.
    juce::ReferenceCountedArray<Clip> ordered;

    for (auto child : clipsState)
        if (auto c = findClipFor (child))
            ordered.add (c);

    clips.swapWith (ordered);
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

    // Searches from the end, so with several volume plug-ins the last one in the list wins.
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

MidiClip::Ptr AudioTrack::insertMIDIClip (const juce::String& name, double startSeconds, double endSeconds,
                                          juce::UndoManager* undoManager)
{
    // The finite checks are needed because each comparison with NaN is false and would let it
    // through. A clip of zero length is accepted.
    if (edit == nullptr || ! std::isfinite (startSeconds) || ! std::isfinite (endSeconds) || startSeconds < 0.0 ||
        endSeconds < startSeconds)
        return {};

    if (clips.size() >= edit->getEngine().getEngineBehaviour().getEditLimits().maxClipsInTrack)
        return {};

    // The node is complete before it joins the tree, so one undo step removes it.
    juce::ValueTree v (MidiClip::clipType);
    {
        // The draft has no track and serves only to write the properties into the node. The clip
        // that stays is built by valueTreeChildAdded when the node joins the tree.
        MidiClip draft (v, nullptr);
        draft.setName (name);
        draft.setPosition (startSeconds, endSeconds);
    }
    edit->assignItemID (v);
    clipsState.addChild (v, -1, undoManager);
    return dynamic_cast<MidiClip*> (findClipFor (v).get());
}

WaveAudioClip* AudioTrack::insertWaveClip (const juce::String& name, const juce::File& file, double startSeconds,
                                           double endSeconds, double offsetSeconds, juce::UndoManager* undoManager)
{
    if (edit == nullptr || ! std::isfinite (startSeconds) || ! std::isfinite (endSeconds) || startSeconds < 0.0 ||
        endSeconds < startSeconds || ! std::isfinite (offsetSeconds) || offsetSeconds < 0.0)
        return {};

    if (clips.size() >= edit->getEngine().getEngineBehaviour().getEditLimits().maxClipsInTrack)
        return {};

    juce::ValueTree v (WaveAudioClip::clipType);
    {
        WaveAudioClip draft (v, nullptr);
        draft.setName (name);
        draft.setPosition (startSeconds, endSeconds);
        draft.setSourceFile (file);
        draft.setOffset (offsetSeconds);
    }
    edit->assignItemID (v);
    clipsState.addChild (v, -1, undoManager);
    // A plain pointer: the track's array holds the reference, so a caller that needs the clip
    // beyond its removal must take its own.
    return dynamic_cast<WaveAudioClip*> (findClipFor (v).get());
}

bool AudioTrack::removeClip (Clip* clip, juce::UndoManager* undoManager)
{
    if (clip == nullptr || ! clips.contains (clip))
        return false;

    // Removing the node makes the listener drop the array's reference. Without this one the clip,
    // and the state handle passed to removeChild, could be destroyed during the call.
    Clip::Ptr keepAlive (clip);
    clipsState.removeChild (clip->state, undoManager);
    return true;
}

Clip::Ptr AudioTrack::moveClipToTrack (Clip* clip, AudioTrack& destination, juce::UndoManager* undoManager)
{
    if (clip == nullptr || ! clips.contains (clip) || edit == nullptr || destination.edit != edit)
        return {};

    if (&destination == this)
        return clip;

    if (destination.clips.size() >= edit->getEngine().getEngineBehaviour().getEditLimits().maxClipsInTrack)
        return {};

    // A handle of its own to the node, since the clip object may be gone once the node is removed.
    // The checks above come first so that a refused move never leaves the clip on neither track.
    auto v = clip->state;
    clipsState.removeChild (v, undoManager);
    destination.clipsState.addChild (v, -1, undoManager);
    return destination.findClipFor (v);
}

Clip::Ptr AudioTrack::addCopyOfClip (const Clip& clip)
{
    if (edit == nullptr || clips.size() >= edit->getEngine().getEngineBehaviour().getEditLimits().maxClipsInTrack)
        return {};

    auto v = clip.state.createCopy();
    // An existing ID would be kept by assignItemID and could equal one already used in this edit.
    v.removeProperty (itemIDProperty, nullptr);
    edit->assignItemID (v);
    clipsState.addChild (v, -1, nullptr);
    return findClipFor (v);
}

int AudioTrack::getIndexInEditTrackList() const
{
    return edit != nullptr ? edit->getAudioTracks().indexOf (const_cast<AudioTrack*> (this)) : -1;
}

} // namespace vexadaw::engine
