#pragma once

#include "song/Song.h"

namespace vexadaw
{

/** What a take changes in one track: the notes it adds and removes
    (by noteKey(), in ascending key order; counted, so a note the take
    doubles is added once more), the change labels, and a copy of
    the take track's automation lanes when they changed. */
struct TrackDiff
{
    std::vector<SongNote> added;
    std::vector<SongNote> removed;
    juce::StringArray changes;
    std::vector<SongAuto> automation;
};

/** The comparison of the current song with a take: one TrackDiff per row
    and the song-level change lines. Row i below the song's track count is
    the song's track i (with the take's version of it, or none when the take
    removed it); the rows after it are the take's tracks the song lacks.
    Owns copies of everything it shows. */
struct SongDiff
{
    std::vector<TrackDiff> tracks;
    juce::StringArray summary;
    /** The take's track each row shows (its index in the take), -1 for a
        song track the take lacks. Same length as `tracks`, or empty in a
        diff made without pairing: row i then shows take track i. */
    std::vector<int> takeTracks;

    /** takeTracks[row]; -1 beyond the rows. */
    int takeTrackOf (int row) const;
    /** The row that shows the take's track `index`, -1 for none. */
    int rowOfTakeTrack (int index) const;
};

/** Compares the current song (`from`) with a take (`to`), track by track
    at the same position (song track i with take track i). Never fails,
    deterministic, touches nothing outside its result. Any thread. */
SongDiff diffSongs (const Song& from, const Song& to);

/** The same, with the tracks paired as `pairs` says: pairs[i] is the index
    in `from` of take track i, -1 for a track the song lacks (each song
    track named at most once; what breaks that counts as unpaired). */
SongDiff diffSongs (const Song& from, const Song& to, const std::vector<int>& pairs);

/** A number with two decimals, trailing zeros and a trailing point removed
    (0.5, -6.25, 120; 0.001 gives 0). */
juce::String diffNumberText (double value);

/** Texts that change exactly when the part counts as changed; parameters,
    gains and points are compared at the precision these texts show. */
juce::String fxChainSignature (const std::vector<SongFx>& chain);
juce::String busesSignature (const std::vector<SongBus>& buses);
juce::String automationSignature (const std::vector<SongAuto>& lanes);
juce::String sendsSignature (const std::vector<SongSend>& sends);
juce::String audioClipsSignature (const std::vector<SongAudioClip>& clips);
juce::String sourceSignature (const SongSource& source);
juce::String sectionsSignature (const std::vector<SongSection>& sections);
juce::String tempoMapSignature (const std::vector<SongTempoPoint>& points);

/** The chain's ids without "fx_", joined by "+" (reverb+delay). */
juce::String fxChainSummary (const std::vector<SongFx>& chain);
/** target(points) per lane, joined by "," (gainDb(4),fx[0].mix(2)). */
juce::String automationSummary (const std::vector<SongAuto>& lanes);

} // namespace vexadaw
