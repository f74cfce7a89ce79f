/*
 * Turns play and stop requests into entries on one shared queue, and presents slots, scenes and
 * clips as thin objects over the edit's ValueTree nodes. A request goes through
 * LaunchRequestQueue::push; once it is accepted, play, stop and launchScene adjust the state their
 * handles show until the player reports its own. Slot and clip objects are caches: getClipSlots
 * and getClip compare them with the nodes on each call, so undo needs no notification here.
 * Handles are shared by slot ID through Launcher::getLaunchHandle.
 */
#include "Launcher.h"
#include "AudioTrack.h"
#include "Edit.h"

#include <cmath>

namespace vexadaw::engine
{

namespace ids
{
static const juce::Identifier scene ("SCENE"), name ("name"), quantisation ("launchQuantisation");
} // namespace ids

const juce::Identifier ClipSlot::slotType ("SLOT");
const juce::Identifier ClipSlotList::listType ("CLIPSLOTS");

//==============================================================================
bool LaunchRequestQueue::push (const LaunchRequest* requests, int num)
{
    // A full queue ends here, before the flag or the callback, so a refused batch never asks for a
    // transport start.
    if (! fifo.push (requests, num))
        return false;

    bool launches = false;

    for (int i = 0; i < num; ++i)
        launches = launches || requests[i].kind == LaunchRequest::Kind::play ||
                   requests[i].kind == LaunchRequest::Kind::launchScene;

    if (launches)
    {
        // Set before the callback, so a callback that calls consumeTransportStartRequest finds the
        // request already there. A batch raises both once, however many launches it holds; one
        // with only stops raises neither.
        transportStartRequested = true;

        if (onLaunchRequested)
            onLaunchRequested();
    }

    return true;
}

//==============================================================================
LaunchHandle::LaunchHandle (std::shared_ptr<LaunchRequestQueue> q, juce::int64 track, juce::int64 slot)
    : queue (std::move (q))
    , trackID (track)
    , slotID (slot)
{
}

bool LaunchHandle::play()
{
    const LaunchRequest r{ LaunchRequest::Kind::play, trackID, slotID, -1 };

    if (! queue->push (&r, 1))
        return false;

    // Shown at once; the player confirms or corrects it within a block.
    state = State::queuedToPlay;
    return true;
}

bool LaunchHandle::stop()
{
    const LaunchRequest r{ LaunchRequest::Kind::stop, trackID, slotID, -1 };

    if (! queue->push (&r, 1))
        return false;

    // The request has gone out whatever the state; this only adjusts what is shown. If the player
    // stores a state between the load and the exchange, compare_exchange_strong fails and the
    // player's value stays.
    auto s = state.load();

    if (s == State::playing)
        state.compare_exchange_strong (s, State::queuedToStop);
    else if (s == State::queuedToPlay)
        state.compare_exchange_strong (s, State::stopped);

    return true;
}

bool LaunchHandle::isPlaying() const noexcept
{
    const auto s = state.load();
    return s == State::playing || s == State::queuedToStop;
}

bool LaunchHandle::isQueued() const noexcept
{
    const auto s = state.load();
    return s == State::queuedToPlay || s == State::queuedToStop;
}

juce::Range<double> LaunchHandle::getPlayedRange() const noexcept
{
    const double start = launchStart.load();
    return { start, start + played.load() };
}

double LaunchHandle::getProgress() const noexcept
{
    // The guard on the loop length keeps fmod from dividing by zero before anything has played.
    // With a loop of 4 beats and 10 played, fmod gives 2 and the progress is 0.5; at exactly 8 it
    // is back at 0.
    const double loop = loopLength.load();

    if (! isPlaying() || loop <= 0.0)
        return 0.0;

    return juce::jlimit (0.0, 1.0, std::fmod (played.load(), loop) / loop);
}

void LaunchHandle::setPlayed (double launchBeat, double beatsPlayed, double loopLengthBeats) noexcept
{
    launchStart.store (launchBeat);
    played.store (beatsPlayed);
    loopLength.store (loopLengthBeats);
}

//==============================================================================
ClipSlot::ClipSlot (const juce::ValueTree& v, AudioTrack& t)
    : state (v)
    , track (&t)
{
}

// Takes the first child that is a MIDI or wave clip and skips other children. The object is made
// on first use and kept while its node stays the same, so repeated calls return the same clip.
Clip::Ptr ClipSlot::getClip() const
{
    juce::ValueTree node;

    for (auto child : state)
        if (child.hasType (MidiClip::clipType) || child.hasType (WaveAudioClip::clipType))
        {
            node = child;
            break;
        }

    if (! node.isValid())
    {
        clip = nullptr;
        return {};
    }

    // Undo and redo bring back nodes, so the object follows the node.
    if (clip == nullptr || clip->state != node)
    {
        if (node.hasType (MidiClip::clipType))
            clip = new MidiClip (node, track);
        else
            clip = new WaveAudioClip (node, track);
    }

    return clip;
}

static bool validRange (double start, double end)
{
    return std::isfinite (start) && std::isfinite (end) && start >= 0.0 && end >= start;
}

MidiClip::Ptr ClipSlot::insertMIDIClip (const juce::String& name, double startSeconds, double endSeconds,
                                        juce::UndoManager* um)
{
    if (track == nullptr || track->getEdit() == nullptr || ! validRange (startSeconds, endSeconds))
        return {};

    // The node is filled while it has no parent, through a temporary clip whose setters get no
    // undo manager. Undo therefore sees only the old clip's removal and the addition of a complete
    // node, with the SEQUENCE child that the MidiClip constructor adds.
    juce::ValueTree v (MidiClip::clipType);
    {
        MidiClip draft (v, nullptr);
        draft.setName (name);
        draft.setPosition (startSeconds, endSeconds);
    }
    track->getEdit()->assignItemID (v);
    // The old clip has to go first: the new node is appended last and getClip returns the first
    // clip it finds.
    removeClip (um);
    state.addChild (v, -1, um);
    return dynamic_cast<MidiClip*> (getClip().get());
}

WaveAudioClip::Ptr ClipSlot::insertWaveClip (const juce::String& name, const juce::File& file, double startSeconds,
                                             double endSeconds, double offsetSeconds, juce::UndoManager* um)
{
    if (track == nullptr || track->getEdit() == nullptr || ! validRange (startSeconds, endSeconds) ||
        ! std::isfinite (offsetSeconds) || offsetSeconds < 0.0)
        return {};

    juce::ValueTree v (WaveAudioClip::clipType);
    {
        WaveAudioClip draft (v, nullptr);
        draft.setName (name);
        draft.setPosition (startSeconds, endSeconds);
        draft.setSourceFile (file);
        draft.setOffset (offsetSeconds);
    }
    track->getEdit()->assignItemID (v);
    removeClip (um);
    state.addChild (v, -1, um);
    return dynamic_cast<WaveAudioClip*> (getClip().get());
}

void ClipSlot::removeClip (juce::UndoManager* um)
{
    // Runs backwards because each removal shifts the later children down one index. Every clip
    // node goes, not just the one getClip shows; other children stay.
    for (int i = state.getNumChildren(); --i >= 0;)
    {
        auto child = state.getChild (i);

        if (child.hasType (MidiClip::clipType) || child.hasType (WaveAudioClip::clipType))
            state.removeChild (i, um);
    }

    clip = nullptr;
}

juce::String ClipSlot::getFollowActionText() const
{
    if (auto c = getClip())
        return FollowActionList (*c).getText();

    return "-";
}

LaunchHandle::Ptr ClipSlot::getLaunchHandle() const
{
    if (track == nullptr || track->getEdit() == nullptr || getClip() == nullptr)
        return {};

    return track->getEdit()->getLauncher().getLaunchHandle (track->getItemID(), getItemID());
}

int ClipSlot::getIndex() const
{
    auto parent = state.getParent();
    int index = 0;

    if (! parent.isValid())
        return -1;

    for (auto child : parent)
    {
        if (child == state)
            return index;

        if (child.hasType (slotType))
            ++index;
    }

    return -1;
}

juce::int64 ClipSlot::getItemID() const
{
    return (juce::int64)state.getProperty (itemIDProperty, 0);
}

//==============================================================================
ClipSlotList::ClipSlotList (AudioTrack& t, const juce::ValueTree& v)
    : state (v)
    , track (t)
{
}

// Callers may still hold references to slots. Clearing the track makes their insert calls and
// getLaunchHandle return null instead of reaching a destroyed track; the cached clip goes too, as
// it was built with the same pointer.
ClipSlotList::~ClipSlotList()
{
    for (auto* slot : slots)
    {
        slot->clip = nullptr;
        slot->track = nullptr;
    }
}

const juce::ReferenceCountedArray<ClipSlot>& ClipSlotList::getClipSlots() const
{
    int index = 0;
    bool same = true;

    // Once a node differs, same stays false and index stops counting. The size test below catches
    // surplus objects: three objects over two matching nodes end with index 2 against size 3.
    for (auto child : state)
        if (child.hasType (ClipSlot::slotType))
            same = same && index < slots.size() && slots.getUnchecked (index++)->state == child;

    if (same && index == slots.size())
        return slots;

    // The objects follow the nodes; nodes that stay keep their objects.
    juce::ReferenceCountedArray<ClipSlot> fresh;

    for (auto child : state)
    {
        if (! child.hasType (ClipSlot::slotType))
            continue;

        ClipSlot::Ptr found;

        for (auto* s : slots)
            if (s->state == child)
                found = s;

        // Reusing the object keeps pointers held by callers, and the clip cached in it, tied to
        // the same node after slots are added or reordered.
        fresh.add (found != nullptr ? found : ClipSlot::Ptr (new ClipSlot (child, track)));
    }

    slots.swapWith (fresh);
    return slots;
}

void ClipSlotList::ensureNumberOfSlots (int n, juce::UndoManager* um)
{
    int count = 0;

    for (auto child : state)
        if (child.hasType (ClipSlot::slotType))
            ++count;

    for (; count < n; ++count)
    {
        juce::ValueTree v (ClipSlot::slotType);

        if (auto* edit = track.getEdit())
            edit->assignItemID (v);

        state.addChild (v, -1, um);
    }
}

//==============================================================================
Scene::Scene (Edit& e, const juce::ValueTree& v)
    : state (v)
    , edit (e)
{
}

juce::String Scene::getName() const
{
    return state.getProperty (ids::name).toString();
}

void Scene::setName (const juce::String& n, juce::UndoManager* um)
{
    if (state.isValid())
        state.setProperty (ids::name, n, um);
}

int Scene::getIndex() const
{
    auto& launcher = edit.getLauncher();

    // Scenes are matched by node, so equal names do not matter. A scene out of range has an
    // invalid node and gives -1, which makes launch() return false.
    for (int i = 0; i < launcher.getNumScenes(); ++i)
        if (launcher.getScene (i).state == state)
            return i;

    return -1;
}

bool Scene::launch()
{
    const int index = getIndex();
    return index >= 0 && edit.getLauncher().launchScene (index);
}

//==============================================================================
Launcher::Launcher (Edit& e, const juce::ValueTree& v)
    : state (v)
    , edit (e)
    , queue (std::make_shared<LaunchRequestQueue>())
{
}

int Launcher::getNumScenes() const
{
    int n = 0;

    for (auto child : state)
        if (child.hasType (ids::scene))
            ++n;

    return n;
}

Scene Launcher::getScene (int index) const
{
    int n = 0;

    for (auto child : state)
        if (child.hasType (ids::scene) && n++ == index)
            return Scene (edit, child);

    return Scene (edit, {});
}

bool Launcher::ensureNumberOfScenes (int n, juce::UndoManager* um)
{
    // Checked before any change, so a refusal adds no scenes and no slots.
    if (n > edit.getEngine().getEngineBehaviour().getEditLimits().maxClipsInTrack)
        return false;

    for (int count = getNumScenes(); count < n; ++count)
    {
        juce::ValueTree v (ids::scene);
        v.setProperty (ids::name, juce::String(), nullptr);
        edit.assignItemID (v);
        state.addChild (v, -1, um);
    }

    // Runs even when no scene was added, which fills up a track that has fewer than n slots.
    for (auto* t : edit.getAudioTracks())
        t->getClipSlotList().ensureNumberOfSlots (n, um);

    return true;
}

LaunchQuantisation Launcher::getLaunchQuantisation() const
{
    return launchQuantisationFromInt (state.getProperty (ids::quantisation, (int)LaunchQuantisation::bar));
}

void Launcher::setLaunchQuantisation (LaunchQuantisation q, juce::UndoManager* um)
{
    state.setProperty (ids::quantisation, (int)launchQuantisationFromInt ((int)q), um);
}

bool Launcher::launchScene (int sceneIndex)
{
    if (sceneIndex < 0 || sceneIndex >= getNumScenes())
        return false;

    LaunchRequest r;
    r.kind = LaunchRequest::Kind::launchScene;
    r.scene = sceneIndex;

    if (! queue->push (&r, 1))
        return false;

    // Shows the expected outcome before the player acts. With row 0 playing and row 2 launched,
    // row 2 becomes queuedToPlay and row 0 queuedToStop; a slot of another row that was only
    // queued to play goes to stopped. Empty slots have no handle and are skipped.
    for (auto* t : edit.getAudioTracks())
        for (auto* slot : t->getClipSlotList().getClipSlots())
            if (auto h = slot->getLaunchHandle())
            {
                if (slot->getIndex() == sceneIndex)
                    h->setState (LaunchHandle::State::queuedToPlay);
                else if (h->isPlaying())
                    h->setState (LaunchHandle::State::queuedToStop);
                else
                    h->setState (LaunchHandle::State::stopped);
            }

    return true;
}

bool Launcher::stopAll()
{
    LaunchRequest r;
    r.kind = LaunchRequest::Kind::stopAll;
    return queue->push (&r, 1);
}

LaunchHandle::Ptr Launcher::getLaunchHandle (juce::int64 trackID, juce::int64 slotID)
{
    // operator[] makes a null entry for a new slot, which the test below fills. A slot ID seen
    // with another track ID gets a new handle, since the handle puts its own track ID into each
    // request.
    auto& h = handles[slotID];

    if (h == nullptr || h->getTrackID() != trackID)
        h = new LaunchHandle (queue, trackID, slotID);

    return h;
}

} // namespace vexadaw::engine
