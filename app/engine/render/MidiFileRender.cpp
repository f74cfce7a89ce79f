#include "MidiFileRender.h"
#include "../model/Edit.h"

#include "core/CheckedFileOutputStream.h"

#include <juce_audio_basics/juce_audio_basics.h>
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

juce::MidiMessageSequence noteTrack (AudioTrack& track, const TempoMap& map, TimeRange range,
                                     const TickConverter& ticks)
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

            const double offBeat = juce::jmin (onBeat + note.lengthBeats, clipEndBeat, rangeEndBeat);
            const double onTick = ticks.ticksAtBeat (onBeat);
            const double offTick = juce::jmax (onTick + 1.0, ticks.ticksAtBeat (offBeat));

            seq.addEvent (juce::MidiMessage::noteOn (1, note.pitch, (juce::uint8)note.velocity), onTick);
            seq.addEvent (juce::MidiMessage::noteOff (1, note.pitch), offTick);
        }
    }

    seq.sort();
    return withMatchedPairs (seq);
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

        auto seq = noteTrack (*track, *map, params.time, ticks);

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
