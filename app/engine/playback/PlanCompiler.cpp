/*
 * Turns an edit into a playback plan whose timeline notes, audio clips and plug-in latencies are
 * already worked out in samples. Compiling picks the tracks, orders them so that bus senders and
 * followers come before what they feed, and gives each track a stage, events, clips and a list of
 * plug-in steps. Bus numbers become indices into one sorted list, which the steps and the latency
 * arrays share. The latency pass must come last: it walks the tracks in final stage order and
 * relies on the routes and bus indices already set.
 */
#include "PlaybackPlan.h"
#include "TransportControl.h"
#include "TransportRecorder.h"
#include "../Engine.h"
#include "../model/Edit.h"
#include "../plugins/AuxPlugins.h"
#include "../plugins/LevelMeterPlugin.h"
#include "../plugins/VolumeAndPanPlugin.h"
#include "../model/WaveAudioClip.h"

#include <algorithm>
#include <limits>
#include <set>

namespace vexadaw::engine
{

namespace
{
// A track chosen for the plan, before ordering. The bus lists hold only numbers above zero and may
// repeat one, since a track can have several sends to the same bus.
struct Candidate
{
    int trackIndex;
    AudioTrack* track;
    std::vector<int> sends, returns;
    bool silenced = false;
};

bool sharesBus (const std::vector<int>& sends, const std::vector<int>& returns)
{
    for (int s : sends)
        if (std::find (returns.begin(), returns.end(), s) != returns.end())
            return true;

    return false;
}

// Senders before the returns they feed and followers' tracks before the
// tracks they modulate; otherwise track order. A loop
// through buses is broken by taking the first remaining track in track order.
std::vector<size_t> processingOrder (const std::vector<Candidate>& candidates)
{
    // Repeatedly takes the lowest-numbered track with no unprocessed predecessor. The scan
    // restarts at the first track after every pick, so unrelated tracks keep track order.
    const size_t n = candidates.size();
    std::vector<std::vector<size_t>> successors (n);
    std::vector<int> inDegree (n, 0);

    // A pair gets one edge even when both a bus and a modulation link join it, so the single
    // decrement below matches the single increment here. A track that returns its own bus gets no
    // edge to itself, which would otherwise look like a loop.
    for (size_t a = 0; a < n; ++a)
        for (size_t b = 0; b < n; ++b)
            if (a != b && (sharesBus (candidates[a].sends, candidates[b].returns) ||
                           feedsModulationOf (*candidates[a].track, *candidates[b].track)))
            {
                successors[a].push_back (b);
                ++inDegree[b];
            }

    std::vector<size_t> order;
    std::vector<bool> done (n, false);

    while (order.size() < n)
    {
        size_t pick = n;

        for (size_t i = 0; i < n && pick == n; ++i)
            if (! done[i] && inDegree[i] == 0)
                pick = i;

        // Reached only when every remaining track waits for another. With A feeding B and B
        // feeding A, both in-degrees are 1, so A is taken first and B follows once A's edge is
        // released.
        for (size_t i = 0; i < n && pick == n; ++i)
            if (! done[i])
                pick = i;

        done[pick] = true;
        order.push_back (pick);

        // After a broken loop this may also lower the count of a track already placed; the done
        // flag keeps it from being placed twice.
        for (auto s : successors[pick])
            --inDegree[s];
    }

    return order;
}

void addEvent (std::vector<PlannedMidiEvent>& events, juce::int64 sample, juce::uint8 status, int d1, int d2)
{
    PlannedMidiEvent e;
    e.sample = sample;
    e.bytes[0] = status;
    e.bytes[1] = (juce::uint8)d1;
    e.bytes[2] = (juce::uint8)d2;
    events.push_back (e);
}

// Converts the MIDI clips of a track to note-on and note-off events on channel 1, sorted by
// sample. Clips of other types are skipped.
std::vector<PlannedMidiEvent> compileMidi (AudioTrack& track, const TempoMap& map, double sampleRate)
{
    std::vector<PlannedMidiEvent> events;

    for (auto* clip : track.getClips())
    {
        auto* midiClip = dynamic_cast<MidiClip*> (clip);

        if (midiClip == nullptr)
            continue;

        const auto range = clip->getEditTimeRange();
        const double clipStartBeat = map.timeToBeats (range.getStart());
        const auto clipEndSample = timeToSample (range.getEnd(), sampleRate);

        for (auto& note : midiClip->getSequence().getNotes())
        {
            if (note.startBeat < 0.0)
                continue;

            // The note's beat is added to the clip's start beat before converting to time, so
            // tempo changes inside the clip shift the note correctly.
            const double onTime = map.beatsToTime (clipStartBeat + note.startBeat);
            const auto onSample = timeToSample (onTime, sampleRate);

            // The sample is tested as well as the time, because two different times can convert to
            // the same sample. Past this check onSample is below clipEndSample, so the one-sample
            // minimum length cannot push the note-off beyond the clip end.
            if (onTime >= range.getEnd() || onSample >= clipEndSample)
                continue;

            // A note-off is cut at the clip end: with the note-on at sample 1000, the clip end at
            // 1500 and a natural end at 2000, it lands at 1500.
            const double offTime = map.beatsToTime (clipStartBeat + note.startBeat + note.lengthBeats);
            // A note lasts at least one sample, so its note-off never sorts before its note-on.
            const auto offSample =
                juce::jmax (onSample + 1, juce::jmin (timeToSample (offTime, sampleRate), clipEndSample));

            addEvent (events, onSample, 0x90, note.pitch, note.velocity);
            addEvent (events, offSample, 0x80, note.pitch, 0);
        }
    }

    // At one sample, note-offs go first so a repeated note retriggers.
    std::stable_sort (events.begin(), events.end(),
                      [] (const PlannedMidiEvent& a, const PlannedMidiEvent& b)
                      {
                          if (a.sample != b.sample)
                              return a.sample < b.sample;

                          return (a.bytes[0] & 0xf0) == 0x80 && (b.bytes[0] & 0xf0) != 0x80;
                      });

    return events;
}

// Largest number of events in any stretch of two blocks, found with a sliding window; the events
// must be sorted by sample. With blocks of 512 and events at 0, 500, 1023 and 1024, the last one
// drops the first from the window, so the result is 3.
int maxEventsInTwoBlocks (const std::vector<PlannedMidiEvent>& events, int blockSize)
{
    int best = 0;
    size_t first = 0;

    for (size_t i = 0; i < events.size(); ++i)
    {
        while (events[i].sample - events[first].sample >= 2 * (juce::int64)blockSize)
            ++first;

        best = juce::jmax (best, (int)(i - first + 1));
    }

    return best;
}

// Rebuilds notes with start and end from the sorted events and reports the longest distance
// between the two in samples. A note-on without a later event to close it yields no note.
std::vector<PlannedNote> notesOf (const std::vector<PlannedMidiEvent>& events, juce::int64& longest)
{
    // Pairs each note-on with the next note-off of its key, as the player does.
    std::vector<PlannedNote> notes;
    // One entry per channel and pitch, holding the sample where the key went down, or -1 while it
    // is up.
    std::vector<juce::int64> openSince ((size_t)16 * 128, -1);
    std::vector<juce::uint8> openVelocity ((size_t)16 * 128, 0);
    longest = 0;

    for (auto& e : events)
    {
        const int channel = e.bytes[0] & 0x0f;
        const int pitch = e.bytes[1] & 0x7f;
        const auto key = (size_t)(channel * 128 + pitch);
        auto& open = openSince[key];
        const int kind = e.bytes[0] & 0xf0;

        if (kind == 0x90 && e.bytes[2] > 0)
        {
            // A second note-on ends the note already held on that key. For notes at 0 to 100 and
            // 50 to 150 on one pitch, the result is 0 to 50 and 50 to 100; the note-off at 150
            // finds the key up and is ignored.
            if (open >= 0)
            {
                notes.push_back ({ open, e.sample, channel, pitch, openVelocity[key] });
                longest = juce::jmax (longest, e.sample - open);
            }

            open = e.sample;
            openVelocity[key] = e.bytes[2];
        }
        else if ((kind == 0x80 || kind == 0x90) && open >= 0)
        {
            notes.push_back ({ open, e.sample, channel, pitch, openVelocity[key] });
            longest = juce::jmax (longest, e.sample - open);
            open = -1;
        }
    }

    // Notes were added in the order they ended, so a long note can follow shorter ones that began
    // after it; this restores start order.
    std::stable_sort (notes.begin(), notes.end(),
                      [] (const PlannedNote& a, const PlannedNote& b) { return a.onSample < b.onSample; });
    return notes;
}

// Lower limit, in beats, for a slot's loop length. It keeps a clip of zero or tiny length from
// causing a division by zero or a huge number of loop passes per block in slotEventsPerBlock.
constexpr double shortestSlotLoop = 1.0 / 16.0;

/** A launcher track's slots; false when none of them holds a clip. */
bool compileLauncherTrack (AudioTrack& track, const TempoMap& map, double sampleRate, LauncherTrackPlan& result)
{
    auto& slots = track.getClipSlotList().getClipSlots();
    result.itemID = track.getItemID();

    for (int i = 0; i < slots.size(); ++i)
    {
        auto slot = slots.getUnchecked (i);
        PlannedSlot ps;
        ps.itemID = slot->getItemID();

        if (auto clip = slot->getClip())
        {
            ps.handle = slot->getLaunchHandle();
            const auto range = clip->getEditTimeRange();
            const double wholeBeats = map.timeToBeats (range.getLength());
            FollowActionList follow (*clip);
            ps.followActions = follow.getActions();
            ps.followLoops = follow.getDurationLoops();

            if (auto* midi = dynamic_cast<MidiClip*> (clip.get()))
            {
                const bool looped = midi->getLoopLengthBeats() > 0.0;
                const double loopStart = looped ? midi->getLoopStartBeats() : 0.0;
                ps.loopBeats = juce::jmax (shortestSlotLoop, looped ? midi->getLoopLengthBeats() : wholeBeats);

                // Only notes that start inside the loop are kept, with the loop start moved to
                // beat 0. For a loop of 4 beats from beat 4, a note at 5 becomes 1 and a note at 8
                // is left out. Lengths are kept whole, even past the loop end.
                for (auto& n : midi->getSequence().getNotes())
                    if (n.startBeat >= loopStart && n.startBeat < loopStart + ps.loopBeats)
                        ps.notes.push_back (
                            PlannedSlotNote{ n.startBeat - loopStart, n.lengthBeats, n.pitch, n.velocity });
            }
            else if (auto* wave = dynamic_cast<WaveAudioClip*> (clip.get()))
            {
                ps.loopBeats = juce::jmax (shortestSlotLoop,
                                           wave->getLoopLengthBeats() > 0.0 ? wave->getLoopLengthBeats() : wholeBeats);
                ps.audio = PlannedAudioClip::compile (*wave, map, sampleRate);
                // Moves the audio to start at sample 0, since a slot plays wherever it is
                // launched. The end must be shifted first, while startSample still holds the old
                // position: 48000 to 96000 becomes 0 to 48000.
                ps.audio.endSample -= ps.audio.startSample;
                ps.audio.startSample = 0;
                ps.hasAudio = ps.audio.endSample > 0;
            }

            result.filled.push_back (i);

            // Groups are runs of adjacent filled slots, stored as half-open ranges into filled,
            // not as slot indices. With slots 0, 1 and 3 filled, filled is {0, 1, 3} and the
            // groups are {0, 2} and {2, 3}: slot 3 opens a new one because the last filled slot
            // was 1, not 2.
            if (result.groups.empty() || result.filled[(size_t)result.groups.back().second - 1] != i - 1)
                result.groups.push_back ({ (int)result.filled.size() - 1, (int)result.filled.size() });
            else
                result.groups.back().second = (int)result.filled.size();

            ps.group = (int)result.groups.size() - 1;
        }

        // Empty slots are added too, so that a position in slots equals the slot index used by
        // launches.
        result.slots.push_back (std::move (ps));
    }

    return ! result.filled.empty();
}

/** MIDI events a launcher track may add to one block. */
int slotEventsPerBlock (const LauncherTrackPlan& lt, const TempoMap& map, double sampleRate, int blockSize)
{
    // Takes the fastest tempo of the whole edit, as a slot may be launched anywhere in it.
    double fastest = 0.0;

    for (auto& t : map.getTempos())
        fastest = juce::jmax (fastest, t.bpm);

    const double beatsPerBlock = blockSize / sampleRate * fastest / 60.0;
    double most = 0.0;

    // Counts the loop passes a block can touch, with two spare. At 120 bpm and 48000 Hz a block of
    // 480 samples spans 0.02 beats; ten notes in a 4-beat loop give 10 * (1 + 2) = 30, hence 2 *
    // 30 + 256 = 316 events for note-ons, note-offs and the margin. Slots are not summed, the
    // busiest one decides.
    for (auto& slot : lt.slots)
        most = juce::jmax (most, (double)slot.notes.size() * (std::ceil (beatsPerBlock / slot.loopBeats) + 2.0));

    return (int)juce::jmin (1.0e6, 2.0 * most + 256.0);
}

bool isMixerPlugin (Plugin& p)
{
    return dynamic_cast<VolumeAndPanPlugin*> (&p) != nullptr || dynamic_cast<LevelMeterPlugin*> (&p) != nullptr ||
           dynamic_cast<AuxSendPlugin*> (&p) != nullptr || dynamic_cast<AuxReturnPlugin*> (&p) != nullptr;
}

/** A level meter passes its audio through unchanged: a render works on a
    copy of the edit whose meters no one reads, so it leaves them out. */
bool onlyMeters (Plugin& p)
{
    return dynamic_cast<LevelMeterPlugin*> (&p) != nullptr;
}

// Plug-in latency in samples, between 0 and ten seconds' worth. Seconds are limited before the
// conversion so that a huge value cannot overflow it.
int latencyOf (Plugin& p, double sampleRate)
{
    const double seconds = p.getLatencySeconds();

    // A plug-in reporting nonsense must not make the player allocate without bound.
    if (! std::isfinite (seconds) || seconds <= 0.0)
        return 0;

    return (int)juce::jmin ((juce::int64) (sampleRate * 10.0), timeToSample (juce::jmin (seconds, 10.0), sampleRate));
}
} // namespace

PlaybackPlan::Ptr PlaybackPlan::compile (Edit& edit, const PlanOptions& options)
{
    Ptr plan (new PlaybackPlan());
    // An unusable rate or block size falls back to a default here, before anything is converted.
    // Code below must read these plan fields and not the options.
    plan->sampleRate = RenderSettings::isValidSampleRate (options.sampleRate) ? options.sampleRate : 44100.0;
    plan->blockSize = RenderSettings::isValidBlockSize (options.blockSize) ? options.blockSize : 512;
    plan->isRendering = options.isRendering;
    plan->measurePluginTime = options.measurePluginTime;
    plan->clockAtCompile = PlaybackPlan::readPluginClock();
    plan->ticksAtCompile = juce::Time::getHighResolutionTicks();
    plan->tempoMap = edit.getTempoSequence().getTempoMap();

    const auto allTracks = edit.getAudioTracks();
    bool anySolo = false;

    // Looks at all tracks, including those the options leave out, so a soloed track outside the
    // selection still silences the selected ones.
    for (auto* t : allTracks)
        anySolo = anySolo || t->isSolo();

    std::vector<Candidate> candidates;
    plan->launchQuantisation = edit.getLauncher().getLaunchQuantisation();
    plan->launchRequests = edit.getLauncher().getRequestQueue();

    if (! options.isRendering)
        plan->guideNotes = edit.getGuideNoteQueue();

    for (int i = 0; i < allTracks.size(); ++i)
    {
        auto* t = allTracks.getUnchecked (i);

        if (! options.allTracks && ! options.tracks[i])
            continue;

        // Runs before the silence check, so a muted track keeps its launcher plan, even in a
        // render that then leaves the track itself out.
        if (LauncherTrackPlan lt; compileLauncherTrack (*t, *plan->tempoMap, plan->sampleRate, lt))
        {
            lt.trackIndex = i;
            plan->launcherTracks.push_back (std::move (lt));
        }

        // A render leaves a silent track out. Live, it goes on running
        // silenced, so its notes end and its tails decay as if it played, and
        // muting or unmuting it fades instead of cutting.
        const bool silenced = t->isMuted() || (anySolo && ! t->isSolo());

        if (silenced && options.isRendering)
            continue;

        Candidate c{ i, t, {}, {}, silenced };

        for (auto* p : t->getPluginList().getPlugins())
        {
            if (auto* send = dynamic_cast<AuxSendPlugin*> (p); send != nullptr && send->getBusNumber() > 0)
                c.sends.push_back (send->getBusNumber());
            else if (auto* ret = dynamic_cast<AuxReturnPlugin*> (p); ret != nullptr && ret->getBusNumber() > 0)
                c.returns.push_back (ret->getBusNumber());
        }

        candidates.push_back (std::move (c));
    }

    const auto order = processingOrder (candidates);
    std::set<int> buses;

    for (auto& c : candidates)
        for (int b : c.returns)
            buses.insert (b);

    // A return in the master chain reads its bus after every track ran.
    for (auto* p : edit.getMasterPluginList().getPlugins())
        if (auto* ret = dynamic_cast<AuxReturnPlugin*> (p); ret != nullptr && ret->getBusNumber() > 0)
            buses.insert (ret->getBusNumber());

    // The set yields the numbers sorted and without duplicates, which the binary search in
    // busIndexOf needs. A bus that nothing returns is not listed, so it looks up as -1 and its
    // sends stay unrouted.
    plan->busNumbers.assign (buses.begin(), buses.end());
    auto busIndexOf = [&plan] (int busNumber)
    {
        auto it = std::lower_bound (plan->busNumbers.begin(), plan->busNumbers.end(), busNumber);
        return it != plan->busNumbers.end() && *it == busNumber ? (int)(it - plan->busNumbers.begin()) : -1;
    };

    // A send feeds its bus only when its track comes before every return of it.
    std::vector<int> firstReturnPosition (plan->busNumbers.size(), std::numeric_limits<int>::max());

    // Position of the first track that returns each bus. A bus returned only in the master chain
    // keeps the maximum, so a send from any track position is accepted.
    for (int pos = 0; pos < (int)order.size(); ++pos)
        for (int b : candidates[order[(size_t)pos]].returns)
            firstReturnPosition[(size_t)busIndexOf (b)] = juce::jmin (firstReturnPosition[(size_t)busIndexOf (b)], pos);

    std::vector<int> busStage (plan->busNumbers.size(), 0); // the stage after its last sender
    std::vector<int> stageAt (order.size(), 0);             // by position in order
    std::vector<TrackPlan> ordered;
    int midiCapacity = 0;

    for (int pos = 0; pos < (int)order.size(); ++pos)
    {
        auto& c = candidates[order[(size_t)pos]];
        TrackPlan tp;
        tp.trackIndex = c.trackIndex;
        tp.itemID = c.track->getItemID();
        tp.silenced = c.silenced;
        // Any record source other than "audio", including an unset one, makes an armed track
        // monitor MIDI.
        const bool armedForAudio =
            c.track->state.getProperty (TransportRecorder::recordSourceProperty).toString() == "audio";
        tp.monitorsMidi = ! options.isRendering && TransportControl::isRecordArmed (*c.track) && ! armedForAudio;
        // An armed audio track plays its input unless its "monitorInput"
        // property is off (a loopback or a room with open speakers).
        tp.monitorsAudio = ! options.isRendering && TransportControl::isRecordArmed (*c.track) && armedForAudio &&
                           (bool)c.track->state.getProperty (TransportControl::monitorInputProperty, true);

        // The bus stages read here are final: routed senders all sit before the first return in
        // this order. A sender in stage 0 sets its bus to 1, so the returning track runs in stage
        // 1 or later.
        for (int b : c.returns)
            tp.stage = juce::jmax (tp.stage, busStage[(size_t)busIndexOf (b)]);

        // A follower is fed on its track's thread and read on the modulated
        // track's: two stages keep that ordered and the values repeatable.
        for (int earlier = 0; earlier < pos; ++earlier)
        {
            auto& other = candidates[order[(size_t)earlier]];

            // Tests both directions because a loop may have put the modulated track first; the
            // pair must still not share a stage.
            if (feedsModulationOf (*other.track, *c.track) || feedsModulationOf (*c.track, *other.track))
                tp.stage = juce::jmax (tp.stage, stageAt[(size_t)earlier] + 1);
        }

        for (auto* p : c.track->getPluginList().getPlugins())
        {
            if (options.isRendering && onlyMeters (*p))
                continue;

            tp.plugins.add (p);
            Step step;
            step.plugin = p;
            step.isMixer = isMixerPlugin (*p);

            if (auto* send = dynamic_cast<AuxSendPlugin*> (p); send != nullptr && send->getBusNumber() > 0)
            {
                const int bus = busIndexOf (send->getBusNumber());

                // Fails for the later track of a bus loop and for a track that returns the bus it
                // sends to. Such a step keeps its default route but its plug-in stays in the
                // chain.
                if (bus >= 0 && pos < firstReturnPosition[(size_t)bus])
                {
                    step.route = Step::Route::send;
                    step.busIndex = bus;
                    busStage[(size_t)bus] = juce::jmax (busStage[(size_t)bus], tp.stage + 1);
                }
            }
            else if (auto* ret = dynamic_cast<AuxReturnPlugin*> (p); ret != nullptr && ret->getBusNumber() > 0)
            {
                step.route = Step::Route::returnBus;
                step.busIndex = busIndexOf (ret->getBusNumber());
            }

            tp.steps.push_back (step);
        }

        for (auto* m : c.track->getModifierList().getModifiers())
            if (m->listensToTrackAudio())
                tp.followers.add (m);

        tp.midi = compileMidi (*c.track, *plan->tempoMap, plan->sampleRate);
        tp.notes = notesOf (tp.midi, tp.longestNote);

        for (auto* clip : c.track->getClips())
            if (auto* wave = dynamic_cast<WaveAudioClip*> (clip))
                if (auto planned = PlannedAudioClip::compile (*wave, *plan->tempoMap, plan->sampleRate);
                    planned.endSample > planned.startSample)
                    tp.audioClips.push_back (std::move (planned));
        int slotEvents = 0;

        for (auto& lt : plan->launcherTracks)
            if (lt.itemID == tp.itemID)
                slotEvents = slotEventsPerBlock (lt, *plan->tempoMap, plan->sampleRate, plan->blockSize);

        // The largest need of any one track, not a sum over tracks.
        midiCapacity = juce::jmax (midiCapacity, maxEventsInTwoBlocks (tp.midi, plan->blockSize) + slotEvents);
        stageAt[(size_t)pos] = tp.stage;
        ordered.push_back (std::move (tp));
    }

    // Brings the tracks of a stage together, which the ranges below depend on; being stable, it
    // keeps the processing order inside a stage.
    std::stable_sort (ordered.begin(), ordered.end(),
                      [] (const TrackPlan& a, const TrackPlan& b) { return a.stage < b.stage; });
    plan->tracks = std::move (ordered);

    // Builds half-open track ranges, one per stage: stages 0, 0, 1 give {0, 2} and {2, 3}. The
    // empty test comes first so that i - 1 is not read for track 0.
    for (int i = 0; i < (int)plan->tracks.size(); ++i)
    {
        if (plan->stages.empty() || plan->tracks[(size_t)i].stage != plan->tracks[(size_t)i - 1].stage)
            plan->stages.push_back ({ i, i + 1 });
        else
            plan->stages.back().second = i + 1;
    }

    for (auto* p : edit.getMasterPluginList().getPlugins())
        if (! (options.isRendering && onlyMeters (*p)))
            plan->masterPlugins.add (p);

    if (auto master = edit.getMasterVolumePlugin())
        plan->masterPlugins.add (master.get());

    if (auto meter = edit.getMasterLevelMeterPlugin(); meter != nullptr && ! options.isRendering)
        plan->masterPlugins.add (meter.get());

    // Only returns are routed in the master chain; a send placed there keeps the default route.
    for (auto* p : plan->masterPlugins)
    {
        Step step;
        step.plugin = p;
        step.isMixer = isMixerPlugin (*p);

        if (auto* ret = dynamic_cast<AuxReturnPlugin*> (p); ret != nullptr && ret->getBusNumber() > 0)
        {
            step.route = Step::Route::returnBus;
            step.busIndex = busIndexOf (ret->getBusNumber());
        }

        plan->masterSteps.push_back (step);
    }

    // Room for the densest stretch of notes plus the note-offs of a jump or a swap.
    // Room for the note-offs a swap or a stop may add, the guide notes and,
    // live, a full queue of input MIDI.
    plan->midiCapacity = (midiCapacity + 16 * 128 + 64 + (options.isRendering ? 0 : 1024)) * 16;
    plan->measureLatencies();
    return plan;
}

// Works out the delays that line up signals of different latency: at each bus, at each return and
// at the master sum. Needs the tracks in stage order and the steps already routed.
void PlaybackPlan::measureLatencies()
{
    std::vector<int> busLatency (busNumbers.size(), 0);
    maxLatencySamples = 0;

    // Senders run in earlier stages than the returns of their bus, so one
    // pass in plan order knows every bus's latency before it is read.
    for (auto& t : tracks)
    {
        int latency = 0;

        for (auto& step : t.steps)
        {
            step.latency = latencyOf (*step.plugin, sampleRate);
            step.inputDelay = step.routeDelay = 0;

            if (step.route == Step::Route::returnBus)
            {
                // The earlier of the two signals waits for the later. If the track is at 30
                // samples and the bus at 100, the track input is delayed by 70 and the bus by 0;
                // at 150 against 100, the bus is delayed by 50 and the track by 0.
                const int target = juce::jmax (latency, busLatency[(size_t)step.busIndex]);
                step.inputDelay = target - latency;
                step.routeDelay = target - busLatency[(size_t)step.busIndex];
                latency = target;
            }

            step.latencyAtInput = latency;

            if (step.route == Step::Route::send)
                busLatency[(size_t)step.busIndex] = juce::jmax (busLatency[(size_t)step.busIndex], latency);

            latency += step.latency;
        }

        t.latencySamples = latency;
        maxLatencySamples = juce::jmax (maxLatencySamples, latency);
    }

    // A second pass is needed because the overall maximum and a bus's latency are known only once
    // all its senders were seen. With sends at 100 and 40 samples into one bus, the second is
    // delayed by 60. For a send, routeDelay holds back what goes to the bus; for a return, what
    // comes from it.
    for (auto& t : tracks)
    {
        t.compensationSamples = maxLatencySamples - t.latencySamples;

        for (auto& step : t.steps)
            if (step.route == Step::Route::send)
                step.routeDelay = busLatency[(size_t)step.busIndex] - step.latencyAtInput;
    }

    masterLatencySamples = 0;

    for (auto& step : masterSteps)
    {
        step.latency = latencyOf (*step.plugin, sampleRate);
        step.latencyAtInput = masterLatencySamples;

        // The master sum is already delayed to the most latent track, so only
        // the bus waits: by the tracks' delay and the chain's so far, less
        // the latency its latest sender already put on it.
        if (step.route == Step::Route::returnBus)
            step.routeDelay =
                juce::jmax (0, maxLatencySamples + step.latencyAtInput - busLatency[(size_t)step.busIndex]);

        masterLatencySamples += step.latency;
    }
}

} // namespace vexadaw::engine
