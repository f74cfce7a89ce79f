#pragma once

#include "song/Song.h"

namespace vexadaw
{

/** What a take changes in one track position: the notes it adds and removes
    (by noteKey(), in ascending key order), the change labels, and a copy of
    the take track's automation lanes when they changed. */
struct TrackDiff
{
    std::vector<SongNote> added;
    std::vector<SongNote> removed;
    juce::StringArray changes;
    std::vector<SongAuto> automation;
};

/** The comparison of the current song with a take: one TrackDiff per track
    position (tracks are matched by position, never by name) and the
    song-level change lines. Owns copies of everything it shows. */
struct SongDiff
{
    std::vector<TrackDiff> tracks;
    juce::StringArray summary;
};

/** Compares the current song (`from`) with a take (`to`). Never fails,
    deterministic, touches nothing outside its result. Any thread. */
SongDiff diffSongs (const Song& from, const Song& to);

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
