#include "MidiFileRender.h"
#include "../model/Edit.h"
#include "../playback/LauncherPlayback.h"
#include "../playback/PlaybackPlan.h"

#include "core/CheckedFileOutputStream.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <algorithm>
#include <map>
#include <set>

namespace vexadaw::engine
{

namespace
{
constexpr int ticksPerQuarter = 960;
constexpr int maxMicrosecondsPerQuarter = 0xffffff;

struct TickConverter
{
    const TempoMap& map;
    double originQuarters;

    double ticksAtBeat (double beat) const
    {
        return std::round ((map.beatsToQuarterNotes (beat) - originQuarters) * ticksPerQuarter);
    }
};

juce::MidiMessageSequence conductorTrack (const TempoMap& map, double startBeat, double endBeat,
                                          const TickConverter& ticks)
{
    std::set<double> boundaries{ startBeat };

    for (double b : map.getPieceStartBeats())
        if (b > startBeat && b < endBeat)
            boundaries.insert (b);

    for (auto& s : map.getTimeSigs())
        if (s.beat > startBeat && s.beat < endBeat)
            boundaries.insert (s.beat);

    juce::MidiMessageSequence seq;

    for (auto& s : map.getTimeSigs())
    {
        if (s.beat > startBeat && s.beat < endBeat)
        {
            auto m = juce::MidiMessage::timeSignatureMetaEvent (s.numerator, s.denominator);
            m.setTimeStamp (ticks.ticksAtBeat (s.beat));
            seq.addEvent (m);
        }
    }

    const auto& first = map.getTimeSigAt (startBeat);
    auto firstSig = juce::MidiMessage::timeSignatureMetaEvent (first.numerator, first.denominator);
    firstSig.setTimeStamp (0.0);
    seq.addEvent (firstSig);

    const std::vector<double> points (boundaries.begin(), boundaries.end());

    for (size_t i = 0; i < points.size(); ++i)
    {
        const double b0 = points[i];
        double secondsPerQuarter;

        if (i + 1 < points.size())
        {
            const double b1 = points[i + 1];
            const double quarters = map.beatsToQuarterNotes (b1) - map.beatsToQuarterNotes (b0);
            secondsPerQuarter = (map.beatsToTime (b1) - map.beatsToTime (b0)) / quarters;
        }
        else
        {
            const double den = map.getTimeSigAt (b0).denominator;
            secondsPerQuarter = 60.0 / map.getBpmAt (b0) * den / 4.0;
        }

        // The file stores microseconds per quarter in 24 bits; a slower quarter
        // would wrap around to a random tempo, so it is held at the slowest one.
        const auto microseconds = juce::jlimit (1.0, (double)maxMicrosecondsPerQuarter, secondsPerQuarter * 1.0e6);
        auto m = juce::MidiMessage::tempoMetaEvent (juce::roundToInt (microseconds));
        m.setTimeStamp (i == 0 ? 0.0 : ticks.ticksAtBeat (b0));
        seq.addEvent (m);
    }

    seq.sort();
    return seq;
}

// What juce::MidiMessageSequence::updateMatchedPairs() makes of a sorted
// sequence (a note-on that meets another note-on of its key before a note-off
// gets a note-off inserted there), in one pass: the framework's own version
// searches forward from every note-on and inserts into the middle of the
// list, which takes minutes for a million notes.
juce::MidiMessageSequence withMatchedPairs (const juce::MidiMessageSequence& sorted)
{
    juce::MidiMessageSequence out;
    std::map<int, juce::MidiMessageSequence::MidiEventHolder*> sounding; // channel * 128 + note

    for (int i = 0; i < sorted.getNumEvents(); ++i)
    {
        const auto& m = sorted.getEventPointer (i)->message;

        if (! m.isNoteOnOrOff())
        {
            out.addEvent (m);
            continue;
        }

        const int key = m.getChannel() * 128 + m.getNoteNumber();
        auto found = sounding.find (key);

        if (m.isNoteOn() && found != sounding.end())
        {
            out.addEvent (juce::MidiMessage::noteOff (m.getChannel(), m.getNoteNumber()), m.getTimeStamp());
            found->second->noteOffObject = out.getEventPointer (out.getNumEvents() - 1);
            sounding.erase (found);
            found = sounding.end();
        }

        out.addEvent (m);
        auto* added = out.getEventPointer (out.getNumEvents() - 1);

        if (m.isNoteOn())
            sounding[key] = added;
        else if (found != sounding.end())
        {
            found->second->noteOffObject = added;
            sounding.erase (found);
        }
    }

    return out;
}

/** The samples [from, to) in which a track plays its timeline (the rest of
    the range it plays launched slots). */
using TimelineStretches = std::vector<std::pair<juce::int64, juce::int64>>;

/** The timeline notes of a track. With stretches, only notes starting in one
    of them sound, and each is cut at the end of its stretch, where a
    launched slot takes over the track. */
juce::MidiMessageSequence noteTrack (AudioTrack& track, const TempoMap& map, TimeRange range,
                                     const TickConverter& ticks, const TimelineStretches* stretches, double sampleRate)
{
    juce::MidiMessageSequence seq;
    const double rangeEndBeat = map.timeToBeats (range.getEnd());

    for (auto* clip : track.getClips())
    {
        auto* midiClip = dynamic_cast<MidiClip*> (clip);

        if (midiClip == nullptr)
            continue;

        const auto clipRange = clip->getEditTimeRange();
        const double clipStartBeat = map.timeToBeats (clipRange.getStart());
        const double clipEndBeat = map.timeToBeats (clipRange.getEnd());

        for (auto& note : midiClip->getSequence().getNotes())
        {
            const double onBeat = clipStartBeat + note.startBeat;
            const double onTime = map.beatsToTime (onBeat);

            if (note.startBeat < 0.0 || onTime >= clipRange.getEnd() || onTime < range.getStart() ||
                onTime >= range.getEnd())
                continue;

            double offBeat = juce::jmin (onBeat + note.lengthBeats, clipEndBeat, rangeEndBeat);

            if (stretches != nullptr)
            {
                const auto onSample = timeToSample (onTime, sampleRate);
                auto in =
                    std::find_if (stretches->begin(), stretches->end(),
                                  [onSample] (const auto& s) { return onSample >= s.first && onSample < s.second; });

                if (in == stretches->end())
                    continue;

                offBeat = juce::jmin (offBeat, map.timeToBeats (sampleToTime (in->second, sampleRate)));
            }

            const double onTick = ticks.ticksAtBeat (onBeat);
            const double offTick = juce::jmax (onTick + 1.0, ticks.ticksAtBeat (offBeat));

            seq.addEvent (juce::MidiMessage::noteOn (1, note.pitch, (juce::uint8)note.velocity), onTick);
            seq.addEvent (juce::MidiMessage::noteOff (1, note.pitch), offTick);
        }
    }

    seq.sort();
    return withMatchedPairs (seq);
}
/** The spans of the range in which each launcher track (by index into
    Edit::getAudioTracks()) plays its timeline or a slot: the launcher run
    over the range block by block, with the render's script, as the audio
    render runs it. */
std::map<int, std::vector<LaunchSpan>> launchSpans (const PlaybackPlan& plan, juce::int64 start, juce::int64 end,
                                                    std::vector<ScriptedLaunch> script)
{
    std::map<int, std::vector<LaunchSpan>> spans;
    LauncherRuntime runtime (plan);

    if (runtime.isEmpty())
        return spans;

    std::stable_sort (script.begin(), script.end(),
                      [] (const ScriptedLaunch& a, const ScriptedLaunch& b) { return a.sample < b.sample; });
    size_t cursor = 0;
    juce::int64 previousEnd = -1;

    for (auto at = start; at < end;)
    {
        const int n = (int)juce::jmin ((juce::int64)plan.blockSize, end - at);
        const auto next = runtime.run (at, n, true, previousEnd, script, cursor);

        for (auto& launcherTrack : plan.launcherTracks)
            if (auto* state = runtime.findTrack (launcherTrack.itemID))
                for (int i = 0; i < state->numSpans; ++i)
                    spans[launcherTrack.trackIndex].push_back (state->spans[(size_t)i]);

        previousEnd = next;
        at = next;
    }

    return spans;
}

/** The notes a track's launched slots play over its spans, cut where the
    timeline takes over again, where another launch starts and at the range's
    end (endSample). */
juce::MidiMessageSequence slotNotes (const std::vector<LaunchSpan>& spans, const PlaybackPlan& plan,
                                     juce::int64 endSample, const TickConverter& ticks)
{
    juce::MidiMessageSequence seq;
    SlotVoices voices;
    juce::MidiBuffer midi;

    auto take = [&] (juce::int64 blockStart)
    {
        for (const auto event : midi)
        {
            const auto time = sampleToTime (blockStart + event.samplePosition, plan.sampleRate);
            seq.addEvent (event.getMessage(), ticks.ticksAtBeat (plan.tempoMap->timeToBeats (time)));
        }

        midi.clear();
    };

    for (auto& span : spans)
    {
        if (span.slot == nullptr || voices.serial != span.serial)
        {
            if (voices.serial != 0)
                endSlotNotes (voices, midi, 0);

            take (span.from);
        }

        if (span.slot == nullptr)
            continue;

        voices.serial = span.serial;
        addSlotMidi (span, plan, span.from, voices, midi);
        take (span.from);
    }

    endSlotNotes (voices, midi, 0);
    take (endSample);
    return seq;
}

TimelineStretches timelineStretches (const std::vector<LaunchSpan>& spans)
{
    TimelineStretches stretches;

    for (auto& span : spans)
    {
        if (span.slot != nullptr)
            continue;

        if (! stretches.empty() && stretches.back().second == span.from)
            stretches.back().second = span.to;
        else
            stretches.emplace_back (span.from, span.to);
    }

    return stretches;
}
} // namespace

bool writeMidiFileForRender (const Renderer::Parameters& params, const juce::File& file, juce::String& error)
{
    auto& edit = *params.edit;
    const auto map = edit.getTempoSequence().getTempoMap();
    const double startBeat = map->timeToBeats (params.time.getStart());
    const double endBeat = map->timeToBeats (params.time.getEnd());
    const TickConverter ticks{ *map, map->beatsToQuarterNotes (startBeat) };

    juce::MidiFile midiFile;
    midiFile.setTicksPerQuarterNote (ticksPerQuarter);
    midiFile.addTrack (conductorTrack (*map, startBeat, endBeat, ticks));

    // Launched slots replace a track's timeline while they play: the launcher
    // runs over the range on a plan of these parameters, as in the audio
    // render. The edit's own request queue is left to live playback.
    auto plan = PlaybackPlan::compile (edit, params.getPlanOptions());
    plan->launchRequests = nullptr;
    const auto startSample = timeToSample (params.time.getStart(), params.sampleRate);
    const auto endSample = timeToSample (params.time.getEnd(), params.sampleRate);
    const auto spans = launchSpans (*plan, startSample, endSample, params.launchScript);

    const auto tracks = edit.getAudioTracks();
    bool anySolo = false;

    for (auto* t : tracks)
        anySolo = anySolo || t->isSolo();

    for (int i = 0; i < tracks.size(); ++i)
    {
        // The same tracks take part as in an audio render of these parameters.
        auto* track = tracks.getUnchecked (i);

        if (! params.tracksToDo[i] || track->isMuted() || (anySolo && ! track->isSolo()))
            continue;

        auto launched = spans.find (i);
        const bool playsSlots =
            launched != spans.end() && std::any_of (launched->second.begin(), launched->second.end(),
                                                    [] (const LaunchSpan& s) { return s.slot != nullptr; });
        const auto stretches = playsSlots ? timelineStretches (launched->second) : TimelineStretches();
        auto seq = noteTrack (*track, *map, params.time, ticks, playsSlots ? &stretches : nullptr, params.sampleRate);

        if (playsSlots)
        {
            auto slots = slotNotes (launched->second, *plan, endSample, ticks);

            for (int e = 0; e < slots.getNumEvents(); ++e)
                seq.addEvent (slots.getEventPointer (e)->message);

            seq.sort();
            seq = withMatchedPairs (seq);
        }

        if (seq.getNumEvents() == 0)
            continue;

        auto name = juce::MidiMessage::textMetaEvent (3, track->getName());
        name.setTimeStamp (0.0);
        seq.addEvent (name);
        seq.sort();
        midiFile.addTrack (seq);
    }

    CheckedFileOutputStream out (file);

    if (! midiFile.writeTo (out, 1) || out.close().failed())
    {
        error = out.getStatus().failed() ? out.getStatus().getErrorMessage() : "cannot write " + file.getFullPathName();
        return false;
    }

    return true;
}

} // namespace vexadaw::engine
