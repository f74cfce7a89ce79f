#pragma once

#include <core/Metre.h>
#include <juce_core/juce_core.h>

#include <map>
#include <vector>

namespace vexadaw
{

/** The song document: plain value records, copied member-wise.

    Positions: a beat is a quarter note counted from the song start. Bar
    positions (meterMap, tempoMap, lengthBars) count from 0 and pass through
    the meter map; chord bars count from 1. Section start bars are kept as
    read.

    A copy is a complete independent document except for the JSON values it
    holds (Song::extras, Song::provenance, Song::loop, SongTrack::extras,
    SongAudioClip::tuning): those are shared by reference between copies.

    None of these types is thread-safe; a song is owned and changed by one
    thread at a time (the message thread in the windowed program). */

/** Parameter values by parameter name, ordered by name. */
using SongParams = std::map<juce::String, float>;

struct SongNote
{
    double start = 0.0;  ///< beats (slot notes: from the slot start)
    double len = 0.25;   ///< beats
    int pitch = 60;      ///< MIDI note number
    double vel = 0.8;    ///< 0..1
    double chance = 1.0; ///< 0..1; slot notes always hold 1
};

/** The same notes in the same order, every field equal. */
bool equalNotes (const std::vector<SongNote>& a, const std::vector<SongNote>& b);

struct SongSource
{
    juce::String kind = "faust"; ///< "faust", "sample", "vst3", "audio", "spectral"
    juce::String id;             ///< voice id, kit name or plug-in name
    juce::String preset;
    SongParams params;
};

struct SongAudioClip
{
    juce::String file; ///< absolute, or relative to the project root
    double startBeat = 0.0;
    double lengthBeats = 0.0; ///< 0 when not set
    double offsetSec = 0.0;
    double gainDb = 0.0;
    double sourceBpm = 0.0; ///< above 0: matched to the song tempo
    juce::String stretch;   ///< "fast" selects the engine's fast mode
    double fadeInBeats = 0.0;
    double fadeOutBeats = 0.0;
    juce::String fadeCurve; ///< "convex", "concave" or empty
    bool crossfade = true;
    juce::var tuning; ///< free-form, kept as read
};

struct SongSlot
{
    bool filled = false; ///< a clip sits in the slot
    juce::String name;
    double lengthBeats = 16.0;
    std::vector<SongNote> notes;
    juce::String audioFile; ///< non-empty makes the slot an audio clip
    double offsetSec = 0.0;
    double sourceBpm = 0.0;
    juce::String stretch;
    juce::String follow;       ///< empty (loop), "next", "any", "stop"
    double followChance = 1.0; ///< 0..1
};

struct SongFx
{
    juce::String id;               ///< Faust effect id, "master_limiter", "fx_retune", "vst3:", "nam:", "clap:" ...
    juce::String kind = "faustfx"; ///< "faustfx" or a built-in processor ("eq", "comp")
    juce::String preset;
    bool bypass = false;
    SongParams params;
};

struct SongSend
{
    juce::String bus; ///< id of the target SongBus
    double gainDb = -6.0;
};

struct SongBus
{
    juce::String id; ///< its engine track is named "bus:" + id
    double gainDb = 0.0;
    std::vector<SongFx> fx;
};

struct SongAutoPoint
{
    double beat = 0.0;
    double v = 0.0;     ///< parameter value
    double curve = 0.0; ///< curvature of the segment starting here; 0 is straight
};

struct SongAuto
{
    juce::String target; ///< "gainDb", "pan", "fx[N].name", "source.name", "masterGainDb", "master[N].name"
    std::vector<SongAutoPoint> points; ///< ascending by beat
};

struct SongTempoPoint
{
    double bar = 0.0;
    double bpm = 120.0;
    double curve = 1.0;
};

struct SongMeterPoint
{
    double bar = 0.0; ///< at least 0
    int num = 4;      ///< 1..32
    int den = 4;      ///< 1, 2, 4, 8 or 16; from `bar` on a bar holds num * 4 / den beats
};

struct SongSection
{
    juce::String name;
    double startBar = 0.0;
};

struct SongChord
{
    double bar = 1.0; ///< counted from 1
    int root = 0;     ///< pitch class, C = 0
    int mask = 0;     ///< bit n set for pitch class n
    juce::String symbol;
};

struct SongCcMap
{
    int cc = -1;
    juce::String track;
    juce::String param;
};

struct SongModulator
{
    juce::String kind = "lfo"; ///< "lfo" or "follower", lower case
    juce::String target;       ///< "tracks.<name>.<param>"
    juce::String source;       ///< follower: the followed track's name
    juce::String sync;         ///< "1/N" makes the LFO rate follow the tempo
    double rateHz = 1.0;
    double depth = 0.5;
    double phase = 0.0;
    double shape = 0.0;
    double attackMs = 10.0;
    double releaseMs = 150.0;
    bool bipolar = true;
};

struct SongTrack
{
    juce::String name;
    /** The track's identity across versions of the song ("trackId" in the
        file): kept by a rename or a move, new for a duplicate. Given to the
        tracks that lack one when the song goes to the agent (giveTracksIds);
        empty before. */
    juce::String trackId;
    SongSource source;
    double gainDb = 0.0;
    double pan = 0.0; ///< -1 left .. 1 right
    bool muted = false;
    bool locked = false;
    juce::String color; ///< "#rrggbb", empty for the palette colour
    std::vector<SongFx> fx;
    std::vector<SongSend> sends;
    std::vector<SongAuto> automation;
    std::vector<SongNote> notes;
    std::vector<SongAudioClip> audioClips;
    std::vector<SongSlot> slots; ///< by scene index
    juce::String grooveName;
    double grooveAmount = 0.0;
    juce::var extras; ///< unknown track keys, as one object; void when none
};

struct Song
{
    int version = 1;
    double bpm = 120.0;
    double lengthBars = 4.0;
    double masterGainDb = 0.0;
    juce::String key;
    juce::String swingGrid = "16th"; ///< "8th" or anything else for sixteenths
    double swingAmount = 0.5;        ///< 0.5 is straight
    std::vector<SongTempoPoint> tempoMap;
    std::vector<SongChord> chords;         ///< a view of extras["chords"]; changes here are not saved
    std::vector<SongModulator> modulators; ///< a view of extras["modulators"]; changes here are not saved
    std::vector<SongMeterPoint> meterMap;  ///< ascending by bar
    std::vector<SongSection> sections;
    std::vector<SongCcMap> midiMap;
    std::vector<SongFx> master;
    std::vector<SongBus> buses;
    std::vector<SongAuto> automation;
    juce::var provenance; ///< kept as read
    juce::var loop;       ///< the "_loop" record of loop files, kept as read
    juce::var extras;     ///< unknown top-level keys, as one object; void when none
    juce::StringArray scenes;
    std::vector<SongTrack> tracks;

    /** The meter map as the rule every layer converts through (MetreMap):
        4/4 before the first point. Built on each call; keep it for a batch
        of conversions. */
    MetreMap metre() const;

    /** Quarter-note beat at a bar position (from 0), through the meter map. */
    double barToBeat (double bar) const;

    /** Bar position (from 0) of a quarter-note beat, through the meter map. */
    double barAtBeat (double beat) const;

    /** Quarter-note beats per bar of the meter in force at a bar position. */
    double beatsPerBarAt (double bar) const;

    /** The song's length in quarter-note beats. */
    double totalBeats() const;
};

/** The song without its tracks: every other field, copied as a plain copy
    copies it (JSON values shared). For copies that leave the tracks out,
    which a whole copy would copy note by note first. */
Song songWithoutTracks (const Song& song);

/** The track without its timeline notes, every other field copied as a
    plain copy copies it. */
SongTrack trackWithoutNotes (const SongTrack& track);

/** A new track identity: twelve random hexadecimal digits. Any thread. */
juce::String newTrackId();

/** Gives each track without an identity, or with one an earlier track of
    the list already has (a copied track), a new one. True when any changed. */
bool giveTracksIds (std::vector<SongTrack>& tracks);

} // namespace vexadaw
