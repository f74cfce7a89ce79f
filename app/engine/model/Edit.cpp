/*
 * Builds an edit around one state tree and keeps its track objects matched to the track nodes.
 * Track operations change the tree, and the listener callbacks create, drop or reorder the
 * AudioTrack objects and mark the edit as changed. Change marks are gathered into one pending
 * signal that is delivered to the listeners only on the owner thread; it waits if the edit is
 * still being built elsewhere. Item IDs come from a single rising counter that starts above the
 * highest ID found in the loaded state.
 */
#include "Edit.h"
#include "ValueWrite.h"
#include "Launcher.h"
#include "../plugins/LevelMeterPlugin.h"
#include "../plugins/PluginManager.h"
#include "../plugins/VolumeAndPanPlugin.h"
#include "../playback/TransportControl.h"

#include "../util/ValueTreeHelpers.h"

namespace vexadaw::engine
{

namespace ids
{
static const juce::Identifier edit ("EDIT"), tempoSequence ("TEMPOSEQUENCE"), tracks ("TRACKS");
static const juce::Identifier masterPlugins ("MASTERPLUGINS"), masterVolume ("MASTERVOLUME");
static const juce::Identifier launcher ("LAUNCHER");
} // namespace ids

const juce::Identifier itemIDProperty ("itemID");

namespace
{
juce::int64 highestItemID (const juce::ValueTree& v)
{
    // A node without an ID counts as 0, and the search covers the whole subtree.
    juce::int64 highest = (juce::int64)v.getProperty (itemIDProperty, 0);

    for (auto child : v)
        highest = juce::jmax (highest, highestItemID (child));

    return highest;
}
} // namespace

std::unique_ptr<Edit> Edit::createEmptyEdit (Engine& engine, EditRole role)
{
    return std::unique_ptr<Edit> (new Edit (engine, juce::ValueTree (ids::edit), role));
}

std::unique_ptr<Edit> Edit::createEditFromState (Engine& engine, const juce::ValueTree& source, EditRole role)
{
    if (! source.hasType (ids::edit))
        return {};

    // Works on a copy, so the IDs and nodes added while building do not appear in the caller's
    // tree.
    return std::unique_ptr<Edit> (new Edit (engine, source.createCopy(), role));
}

Edit::Edit (Engine& e, const juce::ValueTree& v, EditRole r)
    : engine (e)
    , role (r)
    , state (v)
{
    const auto limits = engine.getEngineBehaviour().getEditLimits();
    // Set before any list or track is built, because those steps may hand out IDs. A highest ID of
    // 41 gives 42 next, and an empty state starts at 1.
    nextItemID = juce::jmax ((juce::int64)0, highestItemID (state)) + 1;

    tempoSequence = std::make_unique<TempoSequence> (getOrCreateChild (state, ids::tempoSequence));
    masterPlugins = std::make_unique<PluginList> (*this, getOrCreateChild (state, ids::masterPlugins), nullptr,
                                                  limits.maxNumMasterPlugins);

    // The master volume node holds the volume-and-pan, then the output meter.
    masterVolumeList = std::make_unique<PluginList> (*this, getOrCreateChild (state, ids::masterVolume), nullptr, 2);

    if (getMasterVolumePlugin() == nullptr)
    {
        // A loaded state whose master volume node holds something else gets a fresh one.
        masterVolumeList->state.removeAllChildren (nullptr);
        // The new list is built on the old list's node before the assignment destroys the old
        // list.
        masterVolumeList = std::make_unique<PluginList> (*this, masterVolumeList->state, nullptr, 2);
        masterVolumeList->insertPlugin (createNewPlugin (VolumeAndPanPlugin::xmlTypeName), 0);
    }

    // States saved before the output meter existed get one.
    if (getMasterLevelMeterPlugin() == nullptr)
        masterVolumeList->insertPlugin (createNewPlugin (LevelMeterPlugin::xmlTypeName), -1);

    tracksState = getOrCreateChild (state, ids::tracks);
    launcher = std::make_unique<Launcher> (*this, getOrCreateChild (state, ids::launcher));

    // Track nodes beyond the limit stay in the tree but get no object, so track indexes and node
    // indexes are not interchangeable.
    for (auto child : tracksState)
        if (child.hasType (AudioTrack::trackType) && tracks.size() < limits.maxNumTracks)
        {
            assignItemID (child);
            tracks.add (new AudioTrack (*this, child, false));
        }

    // A loaded state keeps one slot per scene on every track.
    for (auto* t : tracks)
        t->getClipSlotList().ensureNumberOfSlots (launcher->getNumScenes());

    undoManager.clearUndoHistory();
    // Comes last, so building the edit neither counts as a change nor creates a track twice.
    state.addListener (this);
}

Edit::~Edit()
{
    // The transport was made with a reference to this edit, so it goes first, while everything
    // else still exists.
    transport.reset();
    cancelPendingUpdate();
    state.removeListener (this);

    for (auto* p : getAllPlugins())
        p->baseClassDeinitialise();

    // Tracks are reference-counted and may be held elsewhere; this clears their pointer to the
    // edit.
    for (auto* t : tracks)
        t->detachFromEdit();
}

TransportControl& Edit::getTransport()
{
    VEXA_ASSERT_OWNER_THREAD (ownerThread);

    // Created on first use, which is why other methods test the pointer before they touch it.
    if (transport == nullptr)
        transport = std::make_unique<TransportControl> (*this);

    return *transport;
}

bool Edit::turnOffGuideNotes()
{
    // Uses 0 in place of a track's ID; the counter starts at 1, so it never gives a track this
    // value.
    const GuideNoteEvent off{ 0, GuideNoteEvent::Kind::allOff, 0, 0, 0 };
    return guideNotes->push (&off, 1);
}

juce::Array<AudioTrack*> Edit::getAudioTracks() const
{
    juce::Array<AudioTrack*> result;

    for (auto* t : tracks)
        result.add (t);

    return result;
}

void Edit::assignItemID (juce::ValueTree& node)
{
    const auto current = (juce::int64)node.getProperty (itemIDProperty, 0);

    if (current > 0)
    {
        // Keeps the counter above IDs that arrive with a node. With 10 next, a node carrying 57
        // moves it to 58, while a node without an ID takes 10 and leaves 11.
        nextItemID = juce::jmax (nextItemID, current + 1);
        return;
    }

    node.setProperty (itemIDProperty, nextItemID++, nullptr);
}

AudioTrack* Edit::findTrackByItemID (juce::int64 itemID) const
{
    for (auto* t : tracks)
        if (t->getItemID() == itemID)
            return t;

    return nullptr;
}

AudioTrack::Ptr Edit::findTrackFor (const juce::ValueTree& v) const
{
    for (auto* t : tracks)
        if (t->state == v)
            return t;

    return {};
}

AudioTrack::Ptr Edit::createTrackAt (int index)
{
    if (tracks.size() >= engine.getEngineBehaviour().getEditLimits().maxNumTracks)
        return {};

    // A new track's node is complete (with its volume and meter) before it
    // joins the tree, so undo and redo restore exactly this track.
    juce::ValueTree v (AudioTrack::trackType);
    assignItemID (v);
    {
        // The draft only fills in the node and is dropped at the end of this block. Adding the
        // node below makes valueTreeChildAdded build the track that stays.
        AudioTrack::Ptr draft = new AudioTrack (*this, v, true);
        draft->getClipSlotList().ensureNumberOfSlots (launcher->getNumScenes());
        draft->detachFromEdit();
    }

    // Converts a track index to a node index. If an unrelated node precedes tracks A and B, index
    // 1 gives node index 2, just before B. An index past the last track gives -1, which appends.
    const int nodeIndex = index < tracks.size() ? tracksState.indexOf (tracks[index]->state) : -1;
    tracksState.addChild (v, nodeIndex, nullptr);
    return findTrackFor (v);
}

namespace
{
// Counted per thread, so a value write on one thread does not hide changes made on another, and as
// a depth, so nested scopes stay active until the outermost ends.
thread_local int valueWriteDepth = 0;
} // namespace

ScopedValueWrite::ScopedValueWrite() noexcept
{
    ++valueWriteDepth;
}

ScopedValueWrite::~ScopedValueWrite()
{
    --valueWriteDepth;
}

bool ScopedValueWrite::isActive() noexcept
{
    return valueWriteDepth > 0;
}

void Edit::markChanged()
{
    // A parameter's value reaches the audio thread through its atomic.
    if (ScopedValueWrite::isActive())
        return;

    // Counts every change, while the signal below is sent once for all changes made before it is
    // delivered.
    ++changeCount;

    // Without a message loop (k4, tests) the asynchronous call never comes;
    // the flag lets dispatchPendingEditChange() deliver it instead.
    if (! changePending)
    {
        changePending = true;
        triggerAsyncUpdate();
    }
}

void Edit::dispatchPendingEditChange()
{
    // Cancelled first so that the same change is not also delivered later by the message loop.
    cancelPendingUpdate();
    handleAsyncUpdate();
}

void Edit::adoptCurrentThread()
{
    ownerThread.adoptCurrentThread();
    tempoSequence->adoptCurrentThread();

    for (auto* p : getAllPlugins())
        p->adoptCurrentThread();

    if (transport != nullptr)
        transport->ownerThreadAdopted();

    // An update that arrived on the wrong thread was ignored with the flag left set, and
    // markChanged does not trigger again while it is set. Without this the signal would never
    // come.
    if (changePending)
        triggerAsyncUpdate();
}

bool Edit::releaseOwnerThreadTies()
{
    VEXA_ASSERT_OWNER_THREAD (ownerThread);

    for (auto* p : getAllPlugins())
        if (! p->releaseOwnerThreadTies())
            return false;

    if (transport != nullptr)
        transport->releaseOwnerThreadTies();

    // No change signal waits for the thread that adopts the edit.
    cancelPendingUpdate();
    changePending = false;
    return true;
}

void Edit::handleAsyncUpdate()
{
    // An edit still being built on a worker hears nothing here: the
    // signal waits in changePending for the thread that adopts it.
    if (! ownerThread.isCurrentThread() || ! changePending)
        return;

    // Cleared before the call, so a change made by a listener starts a new signal instead of being
    // lost.
    changePending = false;
    editListeners.call ([this] (Listener& l) { l.editChanged (*this); });
}

void Edit::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    // A node that has an object already, or that exceeds the limit, gets no new one, but the edit
    // is still marked as changed.
    if (parent == tracksState && child.hasType (AudioTrack::trackType) && findTrackFor (child) == nullptr &&
        tracks.size() < engine.getEngineBehaviour().getEditLimits().maxNumTracks)
    {
        assignItemID (child);
        int index = 0;

        for (auto sibling : tracksState)
        {
            if (sibling == child)
                break;

            if (findTrackFor (sibling) != nullptr)
                ++index;
        }

        tracks.insert (index, new AudioTrack (*this, child, false));
    }

    markChanged();
}

void Edit::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    if (parent == tracksState)
    {
        if (auto t = findTrackFor (child))
        {
            // The local pointer keeps the track alive after the array lets go of it, so that it
            // can still be detached.
            tracks.removeObject (t.get());
            t->detachFromEdit();
        }
    }

    markChanged();
}

void Edit::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    if (parent == tracksState)
    {
        juce::ReferenceCountedArray<AudioTrack> ordered;

        for (auto child : tracksState)
            if (auto t = findTrackFor (child))
                ordered.add (t);

        tracks.swapWith (ordered);
    }

    markChanged();
}

bool Edit::ensureNumberOfAudioTracks (int n)
{
    VEXA_ASSERT_OWNER_THREAD (ownerThread);

    // Checked up front, so a number above the limit adds nothing. A number below the current count
    // is accepted and removes no track.
    if (n > engine.getEngineBehaviour().getEditLimits().maxNumTracks)
        return false;

    while (tracks.size() < n)
        if (createTrackAt (tracks.size()) == nullptr)
            return false;

    return true;
}

AudioTrack::Ptr Edit::insertNewAudioTrack (AudioTrack* precedingTrack)
{
    VEXA_ASSERT_OWNER_THREAD (ownerThread);

    // With no preceding track the new one goes to the front; after the track at index 2 it goes to
    // index 3.
    int index = 0;

    if (precedingTrack != nullptr)
    {
        index = tracks.indexOf (precedingTrack);

        if (index < 0)
            return {};

        ++index;
    }

    return createTrackAt (index);
}

bool Edit::deleteTrack (AudioTrack* track, juce::UndoManager* um)
{
    VEXA_ASSERT_OWNER_THREAD (ownerThread);

    if (track == nullptr || ! tracks.contains (track))
        return false;

    // The listener drops the array's reference during removeChild, which is still using the
    // track's state handle.
    AudioTrack::Ptr keepAlive (track);
    tracksState.removeChild (track->state, um);
    return true;
}

bool Edit::moveTrack (AudioTrack* track, int newIndex, juce::UndoManager* um)
{
    VEXA_ASSERT_OWNER_THREAD (ownerThread);

    if (track == nullptr || ! tracks.contains (track))
        return false;

    // Out-of-range targets go to the nearest end. The track indexes are then turned into node
    // indexes: moving A to 2 in A, B, C moves node 0 to 2 and gives B, C, A.
    newIndex = juce::jlimit (0, tracks.size() - 1, newIndex);
    const int from = tracksState.indexOf (track->state);
    const int to = tracksState.indexOf (tracks[newIndex]->state);

    if (from != to)
        tracksState.moveChild (from, to, um);

    return true;
}

juce::ReferenceCountedObjectPtr<VolumeAndPanPlugin> Edit::getMasterVolumePlugin() const
{
    if (masterVolumeList == nullptr || masterVolumeList->size() == 0)
        return {};

    // Null when the first entry is another type, which is how the constructor recognises a master
    // volume node it has to rebuild.
    return dynamic_cast<VolumeAndPanPlugin*> ((*masterVolumeList)[0].get());
}

juce::ReferenceCountedObjectPtr<LevelMeterPlugin> Edit::getMasterLevelMeterPlugin() const
{
    if (masterVolumeList == nullptr)
        return {};

    for (auto* p : masterVolumeList->getPlugins())
        if (auto* meter = dynamic_cast<LevelMeterPlugin*> (p))
            return meter;
    return {};
}

Plugin::Ptr Edit::createNewPlugin (const juce::String& type)
{
    VEXA_ASSERT_OWNER_THREAD (ownerThread);
    return engine.getPluginManager().createNewPlugin (*this, type);
}

Plugin::Ptr Edit::createNewPlugin (const juce::String& type, const juce::PluginDescription& description)
{
    VEXA_ASSERT_OWNER_THREAD (ownerThread);
    return engine.getPluginManager().createNewPlugin (*this, type, description);
}

double Edit::getLength() const
{
    // The latest end wins, not the sum: clips at 0 to 4 and 2 to 10 give 10. Clips in launcher
    // slots are not looked at, and an edit without clips has length 0.
    double end = 0.0;

    for (auto* t : tracks)
        for (auto* c : t->getClips())
            end = juce::jmax (end, c->getEditTimeRange().getEnd());

    return end;
}

juce::Array<Plugin*> Edit::getAllPlugins() const
{
    // Plain pointers in the order tracks, master list, master volume list. They hold no
    // references, so the result must not be kept across changes to the lists.
    juce::Array<Plugin*> result;

    for (auto* t : tracks)
        for (auto* p : t->getPluginList().getPlugins())
            result.add (p);

    for (auto* p : masterPlugins->getPlugins())
        result.add (p);

    if (masterVolumeList != nullptr)
        for (auto* p : masterVolumeList->getPlugins())
            result.add (p);

    return result;
}

} // namespace vexadaw::engine
