#include "PlaybackPlan.h"
#include "../Engine.h"
#include "../model/Edit.h"
#include "../plugins/AuxPlugins.h"
#include "../plugins/VolumeAndPanPlugin.h"

#include <algorithm>
#include <set>

namespace vexadaw::engine
{

namespace
{
struct Candidate
{
    int trackIndex;
    AudioTrack* track;
    std::vector<int> sends, returns;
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
    const size_t n = candidates.size();
    std::vector<std::vector<size_t>> successors (n);
    std::vector<int> inDegree (n, 0);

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

        for (size_t i = 0; i < n && pick == n; ++i)
            if (! done[i])
                pick = i;

        done[pick] = true;
        order.push_back (pick);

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

            const double onTime = map.beatsToTime (clipStartBeat + note.startBeat);
            const auto onSample = timeToSample (onTime, sampleRate);

            if (onTime >= range.getEnd() || onSample >= clipEndSample)
                continue;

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
} // namespace

PlaybackPlan::Ptr PlaybackPlan::compile (Edit& edit, const PlanOptions& options)
{
    Ptr plan (new PlaybackPlan());
    plan->sampleRate = DeviceManager::isValidSampleRate (options.sampleRate) ? options.sampleRate : 44100.0;
    plan->blockSize = DeviceManager::isValidBlockSize (options.blockSize) ? options.blockSize : 512;
    plan->isRendering = options.isRendering;
    plan->measurePluginTime = options.measurePluginTime;
    plan->tempoMap = edit.getTempoSequence().getTempoMap();

    const auto allTracks = edit.getAllTracks();
    bool anySolo = false;

    for (auto* t : allTracks)
        anySolo = anySolo || t->isSolo();

    std::vector<Candidate> candidates;

    for (int i = 0; i < allTracks.size(); ++i)
    {
        auto* t = allTracks.getUnchecked (i);

        if ((! options.allTracks && ! options.tracks[i]) || t->isMuted() || (anySolo && ! t->isSolo()))
            continue;

        Candidate c{ i, t, {}, {} };

        for (auto* p : t->getPluginList().getPlugins())
        {
            if (auto* send = dynamic_cast<AuxSendPlugin*> (p); send != nullptr && send->getBusNumber() > 0)
                c.sends.push_back (send->getBusNumber());
            else if (auto* ret = dynamic_cast<AuxReturnPlugin*> (p); ret != nullptr && ret->getBusNumber() > 0)
                c.returns.push_back (ret->getBusNumber());
        }

        candidates.push_back (std::move (c));
    }

    std::set<int> buses;
    int midiCapacity = 0;

    for (auto index : processingOrder (candidates))
    {
        auto& c = candidates[index];
        TrackPlan tp;
        tp.trackIndex = c.trackIndex;

        double latencySeconds = 0.0;

        for (auto* p : c.track->getPluginList().getPlugins())
        {
            tp.plugins.add (p);
            latencySeconds += juce::jmax (0.0, p->getLatencySeconds());
        }

        for (auto* m : c.track->getModifierList().getModifiers())
            if (m->listensToTrackAudio())
                tp.followers.add (m);

        tp.latencySamples = (int)timeToSample (latencySeconds, plan->sampleRate);
        tp.midi = compileMidi (*c.track, *plan->tempoMap, plan->sampleRate);
        midiCapacity = juce::jmax (midiCapacity, maxEventsInTwoBlocks (tp.midi, plan->blockSize));
        plan->maxLatencySamples = juce::jmax (plan->maxLatencySamples, tp.latencySamples);

        for (int b : c.returns)
            buses.insert (b);

        plan->tracks.push_back (std::move (tp));
    }

    for (auto& tp : plan->tracks)
    {
        tp.compensationSamples = plan->maxLatencySamples - tp.latencySamples;

        if (tp.compensationSamples > 0)
        {
            tp.delayLine.setSize (2, tp.compensationSamples + plan->blockSize);
            tp.delayLine.clear();
        }
    }

    for (auto* p : edit.getMasterPluginList().getPlugins())
        plan->masterPlugins.add (p);

    if (auto master = edit.getMasterVolumePlugin())
        plan->masterPlugins.add (master.get());

    plan->busNumbers.assign (buses.begin(), buses.end());

    auto makeBuffer = [&plan] (juce::AudioBuffer<float>& b)
    {
        b.setSize (2, plan->blockSize);
        b.clear();
    };

    makeBuffer (plan->trackBuffer);
    makeBuffer (plan->masterBuffer);
    plan->busBuffers.resize (plan->busNumbers.size());

    for (auto& b : plan->busBuffers)
        makeBuffer (b);

    // Room for the densest stretch of notes plus the note-offs of a jump.
    plan->midiBuffer.ensureSize ((size_t)(midiCapacity + 16 * 128 + 64) * 16);
    return plan;
}

} // namespace vexadaw::engine
