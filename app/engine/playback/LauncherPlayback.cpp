/*
 * Decides, sample by sample, which launcher slot each track plays, and turns those choices into
 * MIDI and audio. For each block, run() takes the waiting requests, handles a stopped or moved
 * transport, then steps from event to event (scripted launches, follow actions, queued launches)
 * and records the result per track as a row of adjoining spans. The free functions at the end read
 * one span at a time and write its notes or clip audio into the block, looping the slot from the
 * span's anchor beat. Positions are kept in beats and converted to samples through the plan's
 * tempo map. The notes a slot holds live in SlotVoices, outside the spans, so they outlast a
 * block; adoptFrom() hands the whole state to a new plan, carryOut() and carryIn() hand it to
 * another edit's runtime.
 */
#include "LauncherPlayback.h"
#include "../util/EngineTime.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace vexadaw::engine
{

namespace
{
// As a follow sample this lies beyond the end of a block, so run() needs no separate test for a
// slot without a follow action.
constexpr juce::int64 never = std::numeric_limits<juce::int64>::max();
constexpr double infinite = std::numeric_limits<double>::infinity();

// The state is a plain counter that the mixing below only reads, so copying it, as adoptFrom() and
// carryIn() do, continues a track's sequence exactly where it was.
juce::uint64 nextRandom (juce::uint64& state) noexcept
{
    // splitmix64: the same numbers on every platform and standard library.
    state += 0x9E3779B97F4A7C15ull;
    auto z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

double uniform (juce::uint64& state) noexcept
{
    // Keeping the top 53 bits fits a double's precision exactly, and dividing by 2 to the 53rd
    // gives a value from 0 up to but not including 1.
    return (double)(nextRandom (state) >> 11) * (1.0 / 9007199254740992.0);
}

int randomIndex (juce::uint64& state, int n) noexcept
{
    // With n = 4, a draw of 0.8 gives 3.2 and so index 3. The limit keeps the result at 0 when n
    // is 0.
    return juce::jlimit (0, juce::jmax (0, n - 1), (int)(uniform (state) * n));
}

bool isGlobalStop (int type) noexcept
{
    return type == (int)FollowActionType::globalStop || type == (int)FollowActionType::globalReturnToArrangement;
}

int slotIndexOf (const LauncherTrackPlan& plan, juce::int64 slotID) noexcept
{
    for (size_t i = 0; i < plan.slots.size(); ++i)
        if (plan.slots[i].itemID == slotID)
            return (int)i;

    return -1;
}

// Takes -1 or a slot without a handle and does nothing, so callers can pass `playing` or
// `queuedSlot` without testing them first.
void setHandle (const LauncherTrackState& t, int slot, LaunchHandle::State s) noexcept
{
    if (slot >= 0 && slot < (int)t.plan->slots.size())
        if (auto* h = t.plan->slots[(size_t)slot].handle.get())
            h->setState (s);
}
} // namespace

//==============================================================================
LauncherRuntime::LauncherRuntime (const PlaybackPlan& p)
    : plan (p)
{
    tracks.resize (p.launcherTracks.size());

    for (size_t i = 0; i < tracks.size(); ++i)
    {
        auto& t = tracks[i];
        // Points into the plan's own vector, so the plan must outlive this runtime and its
        // launcherTracks must not be resized meanwhile.
        t.plan = &p.launcherTracks[i];
        // Each track draws from its own sequence, so one track's choices do
        // not move another's.
        t.random = 0x243F6A8885A308D3ull ^ ((juce::uint64)t.plan->itemID * 0x9E3779B97F4A7C15ull);
        t.followAtLocal = infinite;
        t.followSample = never;
    }
}

// Tracks are matched by item id and slots by their own item id, because indices may have shifted
// between the plans. Handles of slots that cannot go on are set to stopped here, since nothing
// else will touch them once the old runtime is gone.
void LauncherRuntime::adoptFrom (const LauncherRuntime& previous) noexcept
{
    for (auto& old : previous.tracks)
    {
        auto* t = findTrack (old.plan->itemID);

        if (t == nullptr)
        {
            // The track left the launcher: whatever it played stops.
            setHandle (old, old.playing, LaunchHandle::State::stopped);
            setHandle (old, old.queuedSlot, LaunchHandle::State::stopped);
            continue;
        }

        t->voices = old.voices;
        t->anchorBeat = old.anchorBeat;
        t->launchBeat = old.launchBeat;
        t->serial = old.serial;
        t->random = old.random;
        t->roundRobin =
            old.roundRobin >= 0 ? slotIndexOf (*t->plan, old.plan->slots[(size_t)old.roundRobin].itemID) : -1;

        // Translates an old slot index into the new plan's, or -1 when the slot has been removed
        // or emptied.
        auto filledNow = [t] (int oldSlot, const LauncherTrackState& o)
        {
            const int index = slotIndexOf (*t->plan, o.plan->slots[(size_t)oldSlot].itemID);
            return index >= 0 && t->plan->slots[(size_t)index].isFilled() ? index : -1;
        };

        if (old.playing >= 0)
        {
            t->playing = filledNow (old.playing, old);

            if (t->playing < 0)
            {
                setHandle (old, old.playing, LaunchHandle::State::stopped);
            }
            else
            {
                const auto& slot = t->plan->slots[(size_t)t->playing];
                // A running slot keeps its next follow point. One that had no follow action and
                // now has one gets its first point one full period after the anchor: 2 loops of 4
                // beats give 8. The sample is worked out afresh, as the new plan may have another
                // tempo map.
                t->followAtLocal =
                    slot.followActions.empty()
                        ? infinite
                        : (std::isfinite (old.followAtLocal) ? old.followAtLocal : slot.followLoops * slot.loopBeats);
                t->followSample =
                    std::isfinite (t->followAtLocal) ? sampleAt (t->anchorBeat + t->followAtLocal) : never;
            }
        }

        if (old.queued == LauncherTrackState::Queued::play)
        {
            const int index = filledNow (old.queuedSlot, old);

            if (index >= 0)
            {
                t->queued = old.queued;
                t->queuedSlot = index;
            }
            else
            {
                setHandle (old, old.queuedSlot, LaunchHandle::State::stopped);
            }
        }
        else if (old.queued == LauncherTrackState::Queued::stop && t->playing >= 0)
        {
            // A queued stop is kept only while there is still something playing for it to stop.
            t->queued = old.queued;
        }

        t->queuedBeat = old.queuedBeat;
        t->queuedSample = old.queuedSample;
    }
}

void LauncherRuntime::takeRequests (juce::int64 at) noexcept
{
    // A request for an unknown track arrives with a null track and slot -1. That is no error:
    // scene launches and stop-all go over the tracks themselves, and the other kinds ignore it.
    if (plan.launchRequests != nullptr)
        plan.launchRequests->popAll (
            [this, at] (const LaunchRequest& r)
            {
                auto* t = findTrack (r.trackID);
                request (r, t, t != nullptr ? slotIndexOf (*t->plan, r.slotID) : -1, at);
            });
}

// Copies plain values only, in beats rather than samples, because the receiving edit may place the
// same beat at another sample. The sounding notes are not among them; carryIn() has them struck
// again instead.
void LauncherRuntime::carryOut (CarriedLauncherTrack& c) const noexcept
{
    const auto* t = findTrack (c.fromTrack);
    c.present = t != nullptr;

    if (t == nullptr)
        return;

    c.playing = t->playing;
    c.anchorBeat = t->anchorBeat;
    c.launchBeat = t->launchBeat;
    c.followAtLocal = t->followAtLocal;
    c.serial = t->serial;
    c.random = t->random;
    c.roundRobin = t->roundRobin;
    c.queued = t->queued;
    c.queuedSlot = t->queuedSlot;
    c.queuedBeat = t->queuedBeat;
}

// Slots are matched by row here, not by id. An entry whose source track was absent, or whose
// target track is not in this plan, is skipped and leaves that track as it was.
void LauncherRuntime::carryIn (const CarriedLauncherTrack* carriedTracks, size_t num) noexcept
{
    for (size_t i = 0; i < num; ++i)
    {
        const auto& c = carriedTracks[i];
        auto* t = c.present ? findTrack (c.toTrack) : nullptr;

        if (t == nullptr)
            continue;

        // The same scene row, when it holds a clip here.
        const auto filled = [t] (int slot) {
            return slot >= 0 && slot < (int)t->plan->slots.size() && t->plan->slots[(size_t)slot].isFilled() ? slot
                                                                                                             : -1;
        };

        t->anchorBeat = c.anchorBeat;
        t->launchBeat = c.launchBeat;
        t->serial = c.serial;
        t->random = c.random;
        t->roundRobin = filled (c.roundRobin);
        t->playing = filled (c.playing);
        // Start from no follow action, so that a slot which is empty here, or has no actions,
        // cannot inherit the old clip's follow point.
        t->followAtLocal = infinite;
        t->followSample = never;

        if (t->playing >= 0)
        {
            // The follow action comes after the loops the old clip had left.
            const auto& slot = t->plan->slots[(size_t)t->playing];

            // A follow action the old clip did not have comes at the end of
            // a whole number of its periods from the launch (placed by the
            // next run, which knows where it starts), not at once.
            if (! slot.followActions.empty())
                t->followAtLocal = std::isfinite (c.followAtLocal) ? c.followAtLocal : -1.0;

            if (std::isfinite (t->followAtLocal) && t->followAtLocal >= 0.0)
                t->followSample = sampleAt (t->anchorBeat + t->followAtLocal);

            // Asks the next run() to mark its first span, so that the notes already under way get
            // a note-on; the voices of the old runtime did not come along.
            t->chase = true;
            setHandle (*t, t->playing, LaunchHandle::State::playing);
        }

        t->queued = LauncherTrackState::Queued::nothing;
        t->queuedSlot = -1;
        t->queuedBeat = c.queuedBeat;
        t->queuedSample = sampleAt (c.queuedBeat);

        if (c.queued == LauncherTrackState::Queued::play && filled (c.queuedSlot) >= 0)
        {
            t->queued = c.queued;
            t->queuedSlot = c.queuedSlot;
            setHandle (*t, t->queuedSlot, LaunchHandle::State::queuedToPlay);
        }
        else if (c.queued == LauncherTrackState::Queued::stop && t->playing >= 0)
        {
            t->queued = c.queued;
            setHandle (*t, t->playing, LaunchHandle::State::queuedToStop);
        }
    }

    // Tells the next run() that a start sample differing from its previous end is a continuation
    // and not a jump, which would move the anchors and the queued launches.
    carried = true;
}

const LauncherTrackState* LauncherRuntime::findTrack (juce::int64 itemID) const noexcept
{
    for (auto& t : tracks)
        if (t.plan->itemID == itemID)
            return &t;

    return nullptr;
}

// Casting const away is sound because this overload is only called on a runtime that is not const.
LauncherTrackState* LauncherRuntime::findTrack (juce::int64 itemID) noexcept
{
    return const_cast<LauncherTrackState*> (std::as_const (*this).findTrack (itemID));
}

LauncherTrackState* LauncherRuntime::trackForIndex (int editTrackIndex) noexcept
{
    for (auto& t : tracks)
        if (t.plan->trackIndex == editTrackIndex)
            return &t;

    return nullptr;
}

double LauncherRuntime::beatAt (juce::int64 sample) const noexcept
{
    return plan.tempoMap->timeToBeats (sampleToTime (sample, plan.sampleRate));
}

juce::int64 LauncherRuntime::sampleAt (double beat) const noexcept
{
    return timeToSample (plan.tempoMap->beatsToTime (beat), plan.sampleRate);
}

//==============================================================================
void LauncherRuntime::queuePlay (LauncherTrackState& t, int slot, double beat) noexcept
{
    // A track holds one queued action at a time, so a newer launch replaces the older one and the
    // slot it displaces must stop showing as queued.
    if (t.queued == LauncherTrackState::Queued::play && t.queuedSlot != slot)
        setHandle (t, t.queuedSlot, LaunchHandle::State::stopped);

    t.queued = LauncherTrackState::Queued::play;
    t.queuedSlot = slot;
    t.queuedBeat = beat;
    t.queuedSample = sampleAt (beat);
    setHandle (t, slot, LaunchHandle::State::queuedToPlay);
}

void LauncherRuntime::queueStop (LauncherTrackState& t, double beat) noexcept
{
    if (t.queued == LauncherTrackState::Queued::play)
        setHandle (t, t.queuedSlot, LaunchHandle::State::stopped);

    t.queued = LauncherTrackState::Queued::stop;
    t.queuedSlot = -1;
    t.queuedBeat = beat;
    t.queuedSample = sampleAt (beat);
    setHandle (t, t.playing, LaunchHandle::State::queuedToStop);
}

void LauncherRuntime::request (const LaunchRequest& r, LauncherTrackState* track, int slot, juce::int64 at) noexcept
{
    // Worked out once for the whole request, so the tracks of a scene launch or stop on the same
    // beat.
    const double boundary =
        getLaunchBoundaryAtOrAfterSample (*plan.tempoMap, plan.launchQuantisation, at, plan.sampleRate);

    auto cancelQueuedPlay = [] (LauncherTrackState& t)
    {
        if (t.queued == LauncherTrackState::Queued::play)
        {
            setHandle (t, t.queuedSlot, LaunchHandle::State::stopped);
            t.queued = LauncherTrackState::Queued::nothing;
        }
    };

    switch (r.kind)
    {
        case LaunchRequest::Kind::play:
            if (track != nullptr && slot >= 0 && slot < (int)track->plan->slots.size() &&
                track->plan->slots[(size_t)slot].isFilled())
                queuePlay (*track, slot, boundary);
            break;

        case LaunchRequest::Kind::stop:
            if (track == nullptr)
                break;

            // Stopping a slot that is still waiting only cancels its launch, and what plays on the
            // track goes on. A playing slot gets a stop only if nothing else is queued: a launch
            // already waiting will replace it, and a second stop would change nothing.
            if (track->queued == LauncherTrackState::Queued::play && track->queuedSlot == slot)
                cancelQueuedPlay (*track);
            else if (track->playing == slot && slot >= 0 && track->queued == LauncherTrackState::Queued::nothing)
                queueStop (*track, boundary);
            break;

        case LaunchRequest::Kind::launchScene:
            // A scene applies to the whole launcher. Tracks with a filled slot in that row launch
            // it, the others drop a waiting launch and stop at the same boundary.
            for (auto& t : tracks)
            {
                if (r.scene >= 0 && r.scene < (int)t.plan->slots.size() && t.plan->slots[(size_t)r.scene].isFilled())
                {
                    queuePlay (t, r.scene, boundary);
                }
                else
                {
                    cancelQueuedPlay (t);

                    if (t.playing >= 0)
                        queueStop (t, boundary);
                }
            }
            break;

        case LaunchRequest::Kind::stopAll:
            for (auto& t : tracks)
            {
                cancelQueuedPlay (t);

                if (t.playing >= 0)
                    queueStop (t, boundary);
            }
            break;
    }
}

// Records a change of what the track plays from sample `at` on. Spans adjoin: opening one closes
// the one before it at the same sample. With a block from 1000, a launch at 1200 leaves one span
// from 1000 to 1200 and a new one from 1200. A launch at 1000 itself overwrites the first span, so
// no empty span is left behind.
void LauncherRuntime::openSpan (LauncherTrackState& t, juce::int64 at) noexcept
{
    const PlannedSlot* slot = t.playing >= 0 ? &t.plan->slots[(size_t)t.playing] : nullptr;

    if (t.numSpans > 0)
    {
        auto& last = t.spans[(size_t)(t.numSpans - 1)];

        // Relaunching the same slot raises the serial, so it still opens a new span although the
        // slot pointer is equal.
        if (last.slot == slot && (slot == nullptr || last.serial == t.serial))
            return;

        if (last.from < at)
        {
            last.to = at;
            ++t.numSpans;
        }
    }
    else
    {
        t.numSpans = 1;
    }

    auto& span = t.spans[(size_t)(t.numSpans - 1)];
    span.from = at;
    span.to = at;
    span.slot = slot;
    span.anchorBeat = t.anchorBeat;
    span.serial = t.serial;
    span.chase = false;
}

void LauncherRuntime::start (LauncherTrackState& t, int slot, double beat, juce::int64 at) noexcept
{
    if (t.playing >= 0 && t.playing != slot)
        setHandle (t, t.playing, LaunchHandle::State::stopped);

    const auto& s = t.plan->slots[(size_t)slot];
    t.playing = slot;
    // The anchor is the exact beat, not the beat of sample `at`. Chained launches therefore do not
    // pile up rounding, and a launch taken late stays on its grid.
    t.anchorBeat = t.launchBeat = beat;
    t.serial = t.serial + 1;
    // Counted in beats from the anchor: 2 loops of 4 beats launched at beat 16 put the follow
    // action at beat 24.
    t.followAtLocal = s.followActions.empty() ? infinite : s.followLoops * s.loopBeats;
    t.followSample = std::isfinite (t.followAtLocal) ? sampleAt (beat + t.followAtLocal) : never;
    setHandle (t, slot, LaunchHandle::State::playing);

    if (s.handle != nullptr)
        s.handle->setPlayed (beat, 0.0, s.loopBeats);

    openSpan (t, at);
}

// The handle is set before `playing` is cleared, which it needs, and the span is opened after, so
// that it records an empty slot. A queued action is left in place.
void LauncherRuntime::stop (LauncherTrackState& t, juce::int64 at) noexcept
{
    setHandle (t, t.playing, LaunchHandle::State::stopped);
    t.playing = -1;
    t.followSample = never;
    openSpan (t, at);
}

// Picks one action in proportion to its weight. With weights 1 and 3 the pick lies between 0 and
// 4: 0.5 takes the first, 2.0 the second. A slot must be playing.
int LauncherRuntime::chooseFollow (LauncherTrackState& t) noexcept
{
    const auto& actions = t.plan->slots[(size_t)t.playing].followActions;
    double total = 0.0;

    for (auto& a : actions)
        total += a.weight;

    // Drawn before the total is tested, so a call uses up one number even when the weights add up
    // to nothing.
    const double pick = uniform (t.random) * total;

    if (! (total > 0.0))
        return (int)FollowActionType::none;

    double sum = 0.0;

    for (auto& a : actions)
    {
        sum += a.weight;

        if (a.weight > 0.0 && pick < sum)
            return (int)a.type;
    }

    // Rounding can leave the pick at the very top: the last weighted action.
    for (auto it = actions.rbegin(); it != actions.rend(); ++it)
        if (it->weight > 0.0)
            return (int)it->type;

    return (int)FollowActionType::none;
}

// Returns the slot index the action leads to, or -1 when there is none, in which case
// fireFollowActions() lets the slot go on. Any and other draw from the track's random sequence,
// and round robin moves its stored slot, so calling this twice is not harmless.
int LauncherRuntime::targetOf (LauncherTrackState& t, FollowActionType type) noexcept
{
    const auto& filled = t.plan->filled;
    const auto& groups = t.plan->groups;
    const int n = (int)filled.size();
    // A position in `filled`, not a slot index. With filled slots 0, 2 and 5 and slot 2 playing,
    // the position is 1, next gives 5 and previous gives 0, so empty slots are stepped over.
    const int pos = (int)(std::find (filled.begin(), filled.end(), t.playing) - filled.begin());

    if (n == 0 || pos >= n)
        return -1;

    const int g = t.plan->slots[(size_t)t.playing].group;
    const int numGroups = (int)groups.size();

    // Moves within the positions [first, last) of `filled`.
    auto within = [&] (int first, int last, int kind) -> int
    {
        const int m = last - first;
        const int p = pos - first;

        switch (kind)
        {
            case 0: // previous
                // Adding m keeps the remainder from going negative: from position 0 of 3, previous
                // wraps to 2.
                return filled[(size_t)(first + (p - 1 + m) % m)];
            case 1: // next
                return filled[(size_t)(first + (p + 1) % m)];
            case 2: // first
                return filled[(size_t)first];
            case 3: // last
                return filled[(size_t)(last - 1)];
            case 4: // any
                return filled[(size_t)(first + randomIndex (t.random, m))];
            case 5: // other
            {
                if (m < 2)
                    return -1;

                // Draws from one fewer and steps over the playing slot. With m = 4 and p = 1,
                // draws 0, 1 and 2 give positions 0, 2 and 3.
                const int r = randomIndex (t.random, m - 1);
                return filled[(size_t)(first + (r >= p ? r + 1 : r))];
            }
            case 6: // round robin
            {
                // Goes on from the slot round robin chose last if it lies in this range, else from
                // the playing one. Other actions or manual launches in between thus do not disturb
                // the rotation.
                int from = p;

                for (int i = first; i < last; ++i)
                    if (filled[(size_t)i] == t.roundRobin)
                        from = i - first;

                t.roundRobin = filled[(size_t)(first + (from + 1) % m)];
                return t.roundRobin;
            }
            default:
                return -1;
        }
    };

    auto inGroup = [&] (int groupIndex, int kind)
    {
        // For a group other than the playing one, `p` in within() is meaningless, so only the
        // kinds that ignore it (first, last, any) may be passed here.
        const auto [first, last] = groups[(size_t)groupIndex];
        return within (first, last, kind);
    };

    const auto [groupFirst, groupLast] = groups[(size_t)g];
    const int v = (int)type;

    // The subtraction relies on the enumerators being in the same order as the cases of within(),
    // from previous to round robin. The ranges below depend on their order in the same way.
    if (v >= (int)FollowActionType::trackPrevious && v <= (int)FollowActionType::trackRoundRobin)
        return within (0, n, v - (int)FollowActionType::trackPrevious);

    if (v >= (int)FollowActionType::currentGroupPrevious && v <= (int)FollowActionType::currentGroupRoundRobin)
        return within (groupFirst, groupLast, v - (int)FollowActionType::currentGroupPrevious);

    // First, last or any slot of another group: kinds 2, 3 and 4 of `within`.
    if (v >= (int)FollowActionType::previousGroupFirst && v <= (int)FollowActionType::previousGroupAny)
        return inGroup ((g - 1 + numGroups) % numGroups, 2 + v - (int)FollowActionType::previousGroupFirst);

    if (v >= (int)FollowActionType::nextGroupFirst && v <= (int)FollowActionType::nextGroupAny)
        return inGroup ((g + 1) % numGroups, 2 + v - (int)FollowActionType::nextGroupFirst);

    if (v >= (int)FollowActionType::otherGroupFirst && v <= (int)FollowActionType::otherGroupAny)
    {
        if (numGroups < 2)
            return -1;

        const int r = randomIndex (t.random, numGroups - 1);
        return inGroup (r >= g ? r + 1 : r, 2 + v - (int)FollowActionType::otherGroupFirst);
    }

    return -1;
}

// Fires the follow actions due at or before `at`. It runs ahead of the queued launches in run(),
// so a launch due at the same sample still starts after a global stop.
void LauncherRuntime::fireFollowActions (juce::int64 at) noexcept
{
    bool stopEverything = false, stopTransport = false;

    // All tracks choose first, so a global stop chosen anywhere wins over
    // the moves of the other tracks at the same sample, whatever their order.
    for (auto& t : tracks)
    {
        t.chosenFollow = -1;

        if (t.playing < 0 || t.followSample > at)
            continue;

        t.chosenFollow = chooseFollow (t);
        stopEverything = stopEverything || isGlobalStop (t.chosenFollow);
        stopTransport = stopTransport || t.chosenFollow == (int)FollowActionType::globalStop;
    }

    for (auto& t : tracks)
    {
        // A global stop also ends slots whose own follow action is not due yet.
        if (stopEverything)
        {
            if (t.playing >= 0)
                stop (t, at);

            continue;
        }

        if (t.chosenFollow < 0)
            continue;

        // The beat the action was planned for, taken from the anchor rather than from `at`, so
        // that the next slot starts exactly in time.
        const double followBeat = t.anchorBeat + t.followAtLocal;
        const auto type = (FollowActionType)t.chosenFollow;
        int target = -1;

        if (type == FollowActionType::globalPlayAgain)
            target = t.playing;
        else if (type != FollowActionType::none)
            target = targetOf (t, type);

        if (target >= 0)
        {
            start (t, target, followBeat, at);
        }
        else
        {
            const auto& slot = t.plan->slots[(size_t)t.playing];
            // With no target the slot keeps looping without a relaunch and chooses again one
            // period later, for example at 16 beats after 8.
            t.followAtLocal += slot.followLoops * slot.loopBeats;
            t.followSample = sampleAt (t.anchorBeat + t.followAtLocal);
        }
    }

    // Only raises a flag; the rest of this block is still planned as playing.
    if (stopTransport && plan.launchRequests != nullptr)
        plan.launchRequests->transportStopRequested = true;
}

// Plans the stretch from `start` and returns the sample it is planned up to, which can lie before
// start + num. The caller must then render only that far and call again from there. The script
// must be sorted by sample, as the cursor only moves forward.
juce::int64 LauncherRuntime::run (juce::int64 start, int num, bool isPlaying, juce::int64 previousEnd,
                                  const std::vector<ScriptedLaunch>& script, size_t& scriptCursor) noexcept
{
    const auto end = start + num;

    auto applyScripted = [this] (const ScriptedLaunch& s, juce::int64 at)
    {
        LaunchRequest r;
        r.kind = s.kind;
        r.scene = s.slot;
        request (r, trackForIndex (s.track), s.slot, at);
    };

    takeRequests (start);

    // Carried over from a replaced edit: the start continues its timeline
    // and the queued launches keep their boundaries.
    const bool continuing = std::exchange (carried, false);

    if (continuing)
        for (auto& t : tracks)
            if (t.playing >= 0 && t.followAtLocal < 0.0)
            {
                const auto& slot = t.plan->slots[(size_t)t.playing];
                const double period = slot.followLoops * slot.loopBeats;
                // With a period of 4 beats and a start 9 beats after the anchor, 9 / 4 rounds up
                // to 3 and the action comes at 12. The lower limit of 1 keeps it at least one
                // period after the launch.
                t.followAtLocal = period * juce::jmax (1.0, std::ceil ((beatAt (start) - t.anchorBeat) / period));
                t.followSample = sampleAt (t.anchorBeat + t.followAtLocal);
            }

    if (! isPlaying)
    {
        // A stopped transport stops the slots; what is queued starts once it plays.
        for (; scriptCursor < script.size() && script[scriptCursor].sample < end; ++scriptCursor)
            applyScripted (script[scriptCursor], juce::jmax (start, script[scriptCursor].sample));

        for (auto& t : tracks)
        {
            // Cleared before stop(), which opens a span itself and would otherwise append it to
            // those of the last block.
            t.numSpans = 0;

            if (t.playing >= 0)
                stop (t, start);
            else
                openSpan (t, start);

            t.spans[0].to = end;
        }

        return end;
    }

    if (previousEnd != start && ! continuing)
    {
        // The transport moved: a playing slot goes on from where it was in
        // its own beats, and queued launches wait for the next boundary of
        // the new position.
        const double shift = previousEnd >= 0 ? beatAt (start) - beatAt (previousEnd) : 0.0;
        const double boundary =
            getLaunchBoundaryAtOrAfterSample (*plan.tempoMap, plan.launchQuantisation, start, plan.sampleRate);

        for (auto& t : tracks)
        {
            if (t.playing >= 0)
            {
                // The anchor moves with the transport: after a jump from beat 10 to beat 30, an
                // anchor at 8 becomes 28 and the slot is still 2 beats in. Without a previous end
                // the shift is 0.
                t.anchorBeat += shift;
                t.launchBeat += shift;
                t.followSample = std::isfinite (t.followAtLocal) ? sampleAt (t.anchorBeat + t.followAtLocal) : never;
            }

            if (t.queued != LauncherTrackState::Queued::nothing)
            {
                t.queuedBeat = boundary;
                t.queuedSample = sampleAt (boundary);
            }
        }
    }

    for (auto& t : tracks)
    {
        t.numSpans = 0;
        openSpan (t, start);
        // Set after openSpan(), which clears it, and used up by this one run. A launch at the very
        // first sample replaces the span and so drops the mark.
        t.spans[0].chase = std::exchange (t.chase, false) && t.playing >= 0;
    }

    auto cut = end;

    // Each pass handles the earliest event left in the block. The order at one sample matters:
    // scripted requests first, as they may queue something due now, then follow actions, then
    // queued launches, which therefore win over a follow action at the same sample.
    for (;;)
    {
        auto next = end;

        if (scriptCursor < script.size())
            next = juce::jmin (next, juce::jmax (start, script[scriptCursor].sample));

        bool full = false;

        for (auto& t : tracks)
        {
            if (t.queued != LauncherTrackState::Queued::nothing)
                next = juce::jmin (next, juce::jmax (start, t.queuedSample));

            if (t.playing >= 0)
                next = juce::jmin (next, juce::jmax (start, t.followSample));

            // The spans are a fixed array, and a pass adds at most one to a track, because further
            // changes at the same sample overwrite it.
            full = full || t.numSpans >= LauncherTrackState::maxSpans - 2;
        }

        if (next >= end)
            break;

        // Ends the block early instead of overrunning the array. The event at the cut is left
        // untouched for the next call. At `start` itself there is no need to cut, since the first
        // span is overwritten, and cutting there would return no progress.
        if (full && next > start)
        {
            cut = next;
            break;
        }

        for (; scriptCursor < script.size() && script[scriptCursor].sample <= next; ++scriptCursor)
            applyScripted (script[scriptCursor], next);

        fireFollowActions (next);

        for (auto& t : tracks)
        {
            if (t.queued == LauncherTrackState::Queued::nothing || t.queuedSample > next)
                continue;

            // A queued stop whose slot has ended in the meantime is simply dropped.
            const auto queued = t.queued;
            t.queued = LauncherTrackState::Queued::nothing;

            if (queued == LauncherTrackState::Queued::play)
                this->start (t, t.queuedSlot, t.queuedBeat, next);
            else if (t.playing >= 0)
                stop (t, next);
        }
    }

    const double endBeat = beatAt (cut);

    for (auto& t : tracks)
    {
        t.spans[(size_t)(t.numSpans - 1)].to = cut;

        if (t.playing >= 0)
        {
            const auto& slot = t.plan->slots[(size_t)t.playing];

            // Publishes the position in beats since the anchor: anchor 16 and end 18.5 give 2.5.
            // Rounding to samples can leave the end just before the anchor, hence the limit at 0.
            if (slot.handle != nullptr)
                slot.handle->setPlayed (t.launchBeat, juce::jmax (0.0, endBeat - t.anchorBeat), slot.loopBeats);
        }
    }

    return cut;
}

//==============================================================================
namespace
{
// The buffer holds offsets from the block's start, so `sample` must not lie before it.
void addNote (juce::MidiBuffer& midi, int status, int pitch, int velocity, juce::int64 sample,
              juce::int64 blockStart) noexcept
{
    const juce::uint8 bytes[3] = { (juce::uint8)status, (juce::uint8)pitch, (juce::uint8)velocity };
    midi.addEvent (bytes, 3, (int)(sample - blockStart));
}

// Sends the note-offs due up to and including `upTo`; -1 marks a pitch that is not sounding. One
// that fell due before this block is sent at its first sample.
void flushOffs (SlotVoices& voices, juce::MidiBuffer& midi, juce::int64 upTo, juce::int64 blockStart) noexcept
{
    for (int p = 0; p < 128; ++p)
        if (voices.offAt[(size_t)p] >= 0 && voices.offAt[(size_t)p] <= upTo)
        {
            addNote (midi, 0x80, p, 0, juce::jmax (blockStart, voices.offAt[(size_t)p]), blockStart);
            voices.offAt[(size_t)p] = -1;
        }
}

/** The loops of a span: [first, last] loop indices that may touch it. */
std::pair<juce::int64, juce::int64> loopsOf (const LaunchSpan& span, const PlaybackPlan& plan) noexcept
{
    const auto& map = *plan.tempoMap;
    const double loop = span.slot->loopBeats;
    const double from = map.timeToBeats (sampleToTime (span.from, plan.sampleRate)) - span.anchorBeat;
    const double to = map.timeToBeats (sampleToTime (span.to, plan.sampleRate)) - span.anchorBeat;
    // One loop wider on both sides, because beats and samples round differently; callers compare
    // exact samples and skip what does not touch. With 4-beat loops, a span from beat 9 to 11
    // gives loops 1 to 3.
    return { juce::jmax ((juce::int64)0, (juce::int64)std::floor (from / loop) - 1),
             juce::jmax ((juce::int64)0, (juce::int64)std::floor (to / loop) + 1) };
}
} // namespace

// Starts the notes that would already be sounding where the span begins. With 4-beat loops
// anchored at 16 and a span from beat 21, the current loop began at 20, so a note at 0.5 lasting 1
// beat gets its note-on at 21 and ends at 21.5. addSlotMidi() skips notes that begin before the
// span, so the two do not start the same note twice.
void chaseSlotNotes (const LaunchSpan& span, const PlaybackPlan& plan, juce::int64 blockStart, SlotVoices& voices,
                     juce::MidiBuffer& midi) noexcept
{
    const auto& slot = *span.slot;
    const auto& map = *plan.tempoMap;
    const double loop = slot.loopBeats;
    auto sampleAt = [&] (double beat) { return timeToSample (map.beatsToTime (beat), plan.sampleRate); };
    const double local = map.timeToBeats (sampleToTime (span.from, plan.sampleRate)) - span.anchorBeat;

    if (! (loop > 0.0) || local < 0.0)
        return;

    const double base = span.anchorBeat + std::floor (local / loop) * loop;
    const auto loopEnd = sampleAt (base + loop);

    for (auto& n : slot.notes)
    {
        const auto on = sampleAt (base + n.beat);
        const auto off = juce::jmax (on + 1, juce::jmin (sampleAt (base + n.beat + n.length), loopEnd));

        // Relies on the slot's notes being sorted by beat, as does the early exit in
        // addSlotMidi().
        if (on >= span.from)
            break;

        if (off > span.from && voices.offAt[(size_t)n.pitch] < 0)
        {
            addNote (midi, 0x90, n.pitch, n.velocity, span.from, blockStart);
            voices.offAt[(size_t)n.pitch] = off;
        }
    }
}

// Ends the held notes together at `offset` in the buffer, whatever end was planned for them.
void endSlotNotes (SlotVoices& voices, juce::MidiBuffer& midi, int offset) noexcept
{
    for (int p = 0; p < 128; ++p)
        if (voices.offAt[(size_t)p] >= 0)
        {
            const juce::uint8 bytes[3] = { 0x80, (juce::uint8)p, 0 };
            midi.addEvent (bytes, 3, offset);
            voices.offAt[(size_t)p] = -1;
        }

    voices.serial = 0;
}

// Writes the note-ons that fall inside the span, and the note-offs due in it. A note lasting
// beyond the span keeps its end sample in `voices`, to be sent by a later call.
void addSlotMidi (const LaunchSpan& span, const PlaybackPlan& plan, juce::int64 blockStart, SlotVoices& voices,
                  juce::MidiBuffer& midi) noexcept
{
    const auto& slot = *span.slot;
    const auto& map = *plan.tempoMap;
    const double loop = slot.loopBeats;
    auto sampleAt = [&] (double beat) { return timeToSample (map.beatsToTime (beat), plan.sampleRate); };
    const auto [firstLoop, lastLoop] = loopsOf (span, plan);

    // A slot without notes skips the loop but still reaches the flush below, which ends notes held
    // from before.
    for (auto k = firstLoop; k <= lastLoop && ! slot.notes.empty(); ++k)
    {
        const double base = span.anchorBeat + (double)k * loop;
        const auto loopStart = sampleAt (base);
        const auto loopEnd = sampleAt (base + loop);

        if (loopEnd <= span.from)
            continue;

        if (loopStart >= span.to)
            break;

        for (auto& n : slot.notes)
        {
            const auto on = sampleAt (base + n.beat);

            // A note placed at or after the end of the loop is not played.
            if (on < span.from || on >= loopEnd)
                continue;

            if (on >= span.to)
                break;

            // Ends come before the new note-on, those at the same sample included. Otherwise the
            // off of a repeated pitch would silence the note that has just begun.
            flushOffs (voices, midi, on, blockStart);

            // Only one end is kept per pitch, so an overlapping note of the same pitch is ended
            // before it is struck again.
            if (voices.offAt[(size_t)n.pitch] >= 0)
            {
                addNote (midi, 0x80, n.pitch, 0, on, blockStart);
                voices.offAt[(size_t)n.pitch] = -1;
            }

            addNote (midi, 0x90, n.pitch, n.velocity, on, blockStart);
            // A note is cut at the end of its loop and lasts at least a sample.
            voices.offAt[(size_t)n.pitch] =
                juce::jmax (on + 1, juce::jmin (sampleAt (base + n.beat + n.length), loopEnd));
        }
    }

    // An end exactly at span.to belongs to the next span, whose first sample that is.
    flushOffs (voices, midi, span.to - 1, blockStart);
}

// Mixes in the part of each loop pass that lies in the span, starting the clip from its beginning
// on each pass. With a block at 49920, a span from 50000 and a pass begun at 48000, it writes at
// offset 80 and reads 2000 samples into the clip.
void addSlotAudio (const LaunchSpan& span, const PlaybackPlan& plan, ClipAudioSource& source,
                   juce::AudioBuffer<float>& buffer, juce::AudioBuffer<float>& scratch, juce::int64 blockStart) noexcept
{
    const auto& map = *plan.tempoMap;
    const double loop = span.slot->loopBeats;
    auto sampleAt = [&] (double beat) { return timeToSample (map.beatsToTime (beat), plan.sampleRate); };
    const auto [firstLoop, lastLoop] = loopsOf (span, plan);

    for (auto k = firstLoop; k <= lastLoop; ++k)
    {
        const auto loopStart = sampleAt (span.anchorBeat + (double)k * loop);
        // Uses the same expression as the start of the following pass, so the two meet at one
        // sample without gap or overlap.
        const auto loopEnd = sampleAt (span.anchorBeat + (double)(k + 1) * loop);
        const auto from = juce::jmax (span.from, loopStart);
        const auto to = juce::jmin (span.to, loopEnd);

        if (from < to)
            addClipAudioSpan (span.slot->audio, source, buffer, scratch, (int)(from - blockStart), (int)(to - from),
                              from - loopStart);
    }
}

} // namespace vexadaw::engine
