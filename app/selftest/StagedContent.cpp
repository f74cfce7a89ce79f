/*
 * Makes content for staged views: a varied copy of a song, launcher follow actions and a parsed
 * sample verdict. madeUpTake works on its own copy and asks songLengthBeats where the song ends,
 * so the song passed in stays as it is, while stageFollowActions writes into the song it is given.
 * The functions keep no state between calls.
 */
#include "StagedContent.h"

#include "core/JsonText.h"

namespace vexadaw::selftest
{

double songLengthBeats (const Song& song)
{
    return song.meterMap.empty() ? song.lengthBars * 4.0 : song.barToBeat (song.lengthBars);
}

Song madeUpTake (const Song& song)
{
    Song take = song;
    const double end = songLengthBeats (song);
    int tracksTouched = 0;
    bool automationAdded = false;
    for (auto& track : take.tracks)
    {
        if (track.notes.empty() || tracksTouched == 2)
            continue;
        ++tracksTouched;
        // The loop reads from this copy because push_back may move the track's notes in memory.
        const auto originals = track.notes;
        for (size_t i = 0; i < originals.size() && i < 6; ++i)
        {
            auto copy = originals[i];
            // In a song of 32 beats, a note of length 1 at 31 gives min (31.25, 31) = 31, the same
            // start as the original. A note longer than the song would give a negative start, so 0
            // is the floor.
            copy.start = juce::jmax (0.0, juce::jmin (copy.start + 0.25, end - copy.len));
            track.notes.push_back (copy);
        }
        if (! automationAdded)
        {
            SongAuto lane;
            lane.target = "fx[0].cutoff";
            lane.points = { { 0.0, 400.0, 0.0 }, { 8.0, 2600.0, 0.6 }, { 16.0, 900.0, -0.4 }, { 24.0, 4200.0, 0.0 } };
            track.automation.push_back (lane);
            automationAdded = true;
        }
    }
    return take;
}

void stageFollowActions (Song& song)
{
    if (song.tracks.empty() || song.tracks[0].slots.empty())
        return;
    auto& first = song.tracks[0].slots;
    first[0].follow = "next";
    if (first.size() >= 2)
    {
        first[1].follow = "any";
        first[1].followChance = 0.5;
    }
    if (song.tracks.size() >= 3 && ! song.tracks[2].slots.empty())
        song.tracks[2].slots[0].follow = "stop";
}

juce::var sampleMasterVerdict()
{
    static const char* const text = R"json({
  "pass": false, "score": 0.72, "target": "kg:house_mix", "fix_first": "true_peak",
  "checks": [
    {"name": "clipped", "ok": true, "got": 0, "want": "== 0"},
    {"name": "true_peak", "ok": false, "got": -0.4, "want": "<= -1.0",
     "hint": "inter-sample overs: lower fx_brickwall ceiling (-1.2..-1.5) and verify it is LAST."},
    {"name": "lufs", "ok": true, "got": -10.8, "want": "[-14, -8]"},
    {"name": "band_order", "ok": true, "got": "(bands)", "want": "low>lowmid>mid"},
    {"name": "masterGainDb_zero", "ok": true, "got": 0, "want": "== 0"}
  ],
  "metrics": {"lufs": -10.8}
})json";
    juce::var parsed;
    parseJsonText (text, parsed);
    return parsed;
}

} // namespace vexadaw::selftest
