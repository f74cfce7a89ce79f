/*
 * Pins down what diffSongs reports between two songs, as exact text and as notes added and
 * removed. The tables start from two equal base songs, let a lambda edit one or both, run the diff
 * and compare its labels, order included; an empty expectation means the edit must go unreported.
 * Song-level differences land in the summary, track differences in the entry at that track's
 * position. The number test fixes how values are rounded, and the last test covers notes and
 * tracks that were added, dropped or shifted.
 */
#include "session/SongDiff.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vexadaw;

namespace
{

// Fields not named here keep SongNote's defaults, so two calls with equal arguments build equal
// notes.
SongNote note (double start, int pitch, double len = 0.5, double vel = 0.8)
{
    SongNote n;
    n.start = start;
    n.pitch = pitch;
    n.len = len;
    n.vel = vel;
    return n;
}

// Labels drop the prefix of the id: fx_reverb shows up as reverb in the expectations below.
SongFx fx (const juce::String& id)
{
    SongFx f;
    f.id = id;
    return f;
}

// Points lie 4 apart and climb by 0.25: four points give positions 0, 4, 8, 12 and values 0, 0.25,
// 0.5, 0.75.
SongAuto lane (const juce::String& target, int points)
{
    SongAuto a;
    a.target = target;
    for (int i = 0; i < points; ++i)
        a.points.push_back ({ i * 4.0, 0.25 * i, 0.0 });
    return a;
}

// Tempo, swing and length stay at the defaults of Song, which the expected lines spell out as 120,
// 0.5 and 4. A change of those defaults breaks the tables even if the diff still works.
Song baseSong()
{
    Song song;
    SongTrack keys;
    keys.name = "Keys";
    keys.source.id = "piano";
    keys.notes = { note (0, 60), note (1, 64), note (2, 67) };
    keys.fx = { fx ("fx_reverb") };
    keys.automation = { lane ("gainDb", 4) };
    SongTrack drums;
    drums.name = "Drums";
    drums.source.kind = "sample";
    drums.source.id = "kit808";
    drums.notes = { note (0, 36, 0.25, 1.0) };
    song.tracks = { keys, drums };
    return song;
}

} // namespace

// Values are rounded to two decimals and lose trailing zeros. A tiny negative has to come out
// without a sign, so -0.001 gives "0" and not "-0".
TEST (SongDiffNumbers, TwoDecimalsWithoutTrailingZeros)
{
    struct Case
    {
        double value;
        const char* text;
    } cases[] = { { 120, "120" }, { 0.55, "0.55" }, { 0.5, "0.5" },        { -6.25, "-6.25" },
                  { 0.001, "0" }, { -0.001, "0" },  { 126.456, "126.46" }, { 100, "100" } };
    for (const auto& c : cases)
        EXPECT_EQ (diffNumberText (c.value), c.text) << c.value;
}

// Unchanged tracks still get an entry, which keeps diff.tracks indexable by track position.
TEST (SongDiff, IdenticalSongsGiveEmptyEntriesPerTrack)
{
    auto diff = diffSongs (baseSong(), baseSong());
    EXPECT_TRUE (diff.summary.isEmpty());
    ASSERT_EQ (diff.tracks.size(), 2u);
    for (const auto& t : diff.tracks)
    {
        EXPECT_TRUE (t.added.empty());
        EXPECT_TRUE (t.removed.empty());
        EXPECT_TRUE (t.changes.isEmpty());
        EXPECT_TRUE (t.automation.empty());
    }
}

TEST (SongDiff, SongLevelLines)
{
    struct Case
    {
        const char* what;
        // Receives the old song first and the new one second.
        std::function<void (Song&, Song&)> edit;
        std::vector<const char*> lines;
    } cases[] = {
        { "tempo within tolerance", [] (Song&, Song& b) { b.bpm = 120.005; }, {} },
        { "tempo", [] (Song&, Song& b) { b.bpm = 126; }, { "bpm 120->126" } },
        { "master gain",
          [] (Song& a, Song& b)
          {
              a.masterGainDb = -3;
              b.masterGainDb = -4.5;
          },
          { "master -3->-4.5 dB" } },
        { "swing and bars in table order",
          [] (Song&, Song& b)
          {
              // Bars are set before swing, yet the swing line is expected first: the order comes
              // from the diff.
              b.lengthBars = 8;
              b.swingAmount = 0.55;
          },
          { "swing 0.5->0.55", "bars 4->8" } },
        { "master chain", [] (Song&, Song& b) { b.master = { fx ("master_limiter") }; }, { "master chain changed" } },
        { "buses added",
          [] (Song&, Song& b)
          {
              SongBus bus;
              bus.id = "verb";
              bus.fx = { fx ("fx_reverb"), fx ("fx_eq") };
              SongBus dry;
              dry.id = "dry";
              b.buses = { bus, dry };
          },
          { "buses: verb:reverb+eq dry:" } },
        { "buses removed",
          [] (Song& a, Song&)
          {
              SongBus bus;
              bus.id = "verb";
              a.buses = { bus };
          },
          { "buses: (none)" } },
        { "bus gain below precision",
          [] (Song& a, Song& b)
          {
              SongBus bus;
              bus.id = "verb";
              a.buses = { bus };
              // a.buses already holds its own copy, so the gain changes in b alone, and 0.004 is
              // lost at two decimals.
              bus.gainDb = 0.004;
              b.buses = { bus };
          },
          {} },
        { "song automation",
          [] (Song&, Song& b) { b.automation = { lane ("masterGainDb", 3) }; },
          { "song auto: masterGainDb(3)" } },
        { "song automation cleared",
          [] (Song& a, Song&) { a.automation = { lane ("masterGainDb", 3) }; },
          { "song auto: (cleared)" } },
        { "key from none", [] (Song&, Song& b) { b.key = "A minor"; }, { "key (none)->A minor" } },
        { "key cleared gives nothing", [] (Song& a, Song&) { a.key = "A minor"; }, {} },
        { "sections exact",
          [] (Song& a, Song& b)
          {
              a.sections = { { "verse", 4.0 } };
              // Section positions are compared without rounding, so a shift of 0.0000001 counts,
              // while the tempo case above tolerates 0.005.
              b.sections = { { "verse", 4.0000001 } };
          },
          { "sections changed" } },
        { "tempo map",
          [] (Song&, Song& b) {
              b.tempoMap = { { 0.0, 120.0, 1.0 } };
          },
          { "tempo map changed" } },
        { "not compared",
          [] (Song&, Song& b)
          {
              b.swingGrid = "8th";
              b.scenes.add ("A");
              b.meterMap = { { 0.0, 3, 4 } };
          },
          {} },
    };

    for (const auto& c : cases)
    {
        // A fresh pair for each case keeps one edit from leaking into the next.
        auto from = baseSong(), to = baseSong();
        c.edit (from, to);
        auto diff = diffSongs (from, to);
        juce::StringArray expected;
        for (auto* l : c.lines)
            expected.add (l);
        EXPECT_EQ (diff.summary, expected) << c.what << ": " << diff.summary.joinIntoString (" / ");
    }
}

TEST (SongDiff, TrackLabels)
{
    struct Case
    {
        const char* what;
        std::function<void (SongTrack&, SongTrack&)> edit;
        std::vector<const char*> labels;
        // Number of lanes the track's entry lists; cases that leave it out expect none.
        size_t automationLanes = 0;
    } cases[] = {
        { "rename, gain, pan, mute, colour in order",
          [] (SongTrack&, SongTrack& b)
          {
              b.color = "#ff0000";
              b.muted = true;
              b.pan = -0.25;
              b.gainDb = -6;
              b.name = "Rhodes";
          },
          { "renamed->Rhodes", "gain 0->-6", "pan 0->-0.25", "muted", "recolored" } },
        { "unmuted", [] (SongTrack& a, SongTrack&) { a.muted = true; }, { "unmuted" } },
        { "fx removed", [] (SongTrack&, SongTrack& b) { b.fx.clear(); }, { "fx: (none)" } },
        { "fx appended", [] (SongTrack&, SongTrack& b) { b.fx.push_back (fx ("fx_delay")); }, { "fx: reverb+delay" } },
        { "fx param below 4 decimals",
          [] (SongTrack& a, SongTrack& b)
          {
              // Both values read 0.5000 at four decimals, so the effect counts as unchanged.
              a.fx[0].params["mix"] = 0.5f;
              b.fx[0].params["mix"] = 0.50001f;
          },
          {} },
        { "automation cleared", [] (SongTrack&, SongTrack& b) { b.automation.clear(); }, { "auto: (cleared)" }, 0 },
        { "automation point value",
          [] (SongTrack&, SongTrack& b) { b.automation[0].points[2].v = 0.9; },
          { "auto: gainDb(4)" },
          1 },
        { "sends",
          [] (SongTrack&, SongTrack& b) {
              // Send levels keep one decimal, so -6 prints as -6.0 here but as -6 in the gain
              // label.
              b.sends = { { "reverb", -6.0 }, { "delay", -12.0 } };
          },
          { "sends: reverb-6.0,delay-12.0" } },
        { "sends removed",
          [] (SongTrack& a, SongTrack&) {
              a.sends = { { "reverb", -6.0 } };
          },
          { "sends: (none)" } },
        { "audio clip count",
          [] (SongTrack&, SongTrack& b)
          {
              SongAudioClip clip;
              clip.file = "takes/a.wav";
              b.audioClips = { clip };
          },
          { "audio: 1 clip" } },
        { "audio clip fade curve ignored",
          [] (SongTrack& a, SongTrack& b)
          {
              SongAudioClip clip;
              clip.file = "takes/a.wav";
              a.audioClips = { clip };
              // Changed after a took its copy, so the two clips can differ just in fade curve and
              // crossfade, and neither is reported.
              clip.fadeCurve = "convex";
              clip.crossfade = false;
              b.audioClips = { clip };
          },
          {} },
        { "audio clips removed", [] (SongTrack& a, SongTrack&) { a.audioClips.resize (2); }, { "audio: 0 clips" } },
        { "source id",
          [] (SongTrack&, SongTrack& b)
          {
              // Id and preset both change, but one label covers them: a new id takes the place of
              // "source params".
              b.source.id = "rhodes";
              b.source.preset = "warm";
          },
          { "source->rhodes" } },
        { "source preset", [] (SongTrack&, SongTrack& b) { b.source.preset = "warm"; }, { "source params" } },
        { "not compared",
          [] (SongTrack&, SongTrack& b)
          {
              b.locked = true;
              b.grooveName = "mpc";
              b.slots.resize (2);
          },
          {} },
    };

    for (const auto& c : cases)
    {
        auto from = baseSong(), to = baseSong();
        // Edits touch the first track, and the check on the second one below catches a label put
        // at the wrong position.
        c.edit (from.tracks[0], to.tracks[0]);
        auto diff = diffSongs (from, to);
        juce::StringArray expected;
        for (auto* l : c.labels)
            expected.add (l);
        ASSERT_EQ (diff.tracks.size(), 2u);
        EXPECT_EQ (diff.tracks[0].changes, expected) << c.what << ": " << diff.tracks[0].changes.joinIntoString (" / ");
        // A cleared lane yields a label but no lane entry, while a changed point yields both.
        EXPECT_EQ (diff.tracks[0].automation.size(), c.automationLanes) << c.what;
        EXPECT_TRUE (diff.tracks[1].changes.isEmpty()) << c.what;
    }
}

TEST (SongDiff, NotesByKeyAndTracksByPosition)
{
    auto from = baseSong(), to = baseSong();
    to.tracks[0].notes[0].start = 0.0004;        // below the key's resolution
    to.tracks[0].notes[1].start = 1.001;         // moved
    to.tracks[0].notes.push_back (note (2, 67)); // doubles an existing note
    to.tracks[0].notes[2].chance = 0.5;          // invisible

    SongTrack bass;
    bass.name = "Bass";
    bass.source.id = "bass_warm";
    // Listed with the later note first, to show that the result is sorted.
    bass.notes = { note (3, 40), note (0, 40) };
    to.tracks.push_back (bass);

    auto diff = diffSongs (from, to);
    ASSERT_EQ (diff.tracks.size(), 3u);
    // Added are the note moved to 1.001 and the second copy at 2; removed is the note that was at
    // 1.
    ASSERT_EQ (diff.tracks[0].added.size(), 2u);
    ASSERT_EQ (diff.tracks[0].removed.size(), 1u);
    EXPECT_DOUBLE_EQ (diff.tracks[0].added[0].start, 1.001);
    EXPECT_DOUBLE_EQ (diff.tracks[0].added[1].start, 2.0) << "a doubled note is a note added";
    EXPECT_DOUBLE_EQ (diff.tracks[0].removed[0].start, 1.0);
    EXPECT_TRUE (diff.tracks[0].changes.isEmpty());
    // Counted both ways: one of two copies taken out is a note removed.
    EXPECT_EQ (diffSongs (to, from).tracks[0].removed.size(), 2u);

    EXPECT_EQ (diff.tracks[2].changes, juce::StringArray ("NEW TRACK: Bass (bass_warm)"));
    ASSERT_EQ (diff.tracks[2].added.size(), 2u);
    EXPECT_DOUBLE_EQ (diff.tracks[2].added[0].start, 0.0) << "ascending key order";

    // A take with a track fewer: the missing position has no label and
    // every note of the current track removed.
    auto fewer = baseSong();
    // Drops the drums, whose single note is the one expected as removed.
    fewer.tracks.pop_back();
    auto shrink = diffSongs (baseSong(), fewer);
    ASSERT_EQ (shrink.tracks.size(), 2u);
    EXPECT_TRUE (shrink.tracks[1].changes.isEmpty());
    EXPECT_EQ (shrink.tracks[1].removed.size(), 1u);
    EXPECT_TRUE (shrink.tracks[1].added.empty());

    // Inserting a track in the middle: later positions differ by name.
    auto inserted = baseSong();
    // Old order is Keys, Drums and new order is Keys, Bass, Drums. Position 1 pairs Drums with
    // Bass and reads as a rename, and position 2 has no partner and reads as a new track.
    inserted.tracks.insert (inserted.tracks.begin() + 1, bass);
    auto shifted = diffSongs (baseSong(), inserted);
    ASSERT_EQ (shifted.tracks.size(), 3u);
    EXPECT_EQ (shifted.tracks[1].changes[0], "renamed->Bass");
    EXPECT_TRUE (shifted.tracks[2].changes[0].startsWith ("NEW TRACK: Drums"));
}
