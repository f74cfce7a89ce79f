/*
 * Checks the three-way merge of a song the user kept editing with a take made from the same
 * starting point. Each test copies a base song twice, edits one copy as the user ("mine") and the
 * other as the take ("theirs"), merges, and then looks at the resulting song and at the list of
 * take changes that were not applied. The small helpers build songs and turn tracks and notes into
 * strings, so that a whole track list or note set is compared at once. Later tests cover matching
 * by identity, one-sided edits and members carried through from the song text.
 */
#include "session/TakeMerge.h"

#include "song/SongReader.h"
#include "song/SongTime.h"
#include "song/SongWriter.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vexadaw;

namespace
{
// Length is fixed at half a beat, so notes in these tests differ by start and pitch alone.
SongNote note (double start, int pitch)
{
    SongNote n;
    n.start = start;
    n.pitch = pitch;
    n.len = 0.5;
    return n;
}

// The trackId stays empty. Songs built from these tracks are therefore matched by name, place and
// source until a test hands out identities.
SongTrack makeTrack (const juce::String& name, const juce::String& source, std::vector<SongNote> notes, double gainDb)
{
    SongTrack t;
    t.name = name;
    t.source.id = source;
    t.notes = std::move (notes);
    t.gainDb = gainDb;
    return t;
}

/** 100 bpm; keys (two notes, 0 dB, a reverb with mix and size), bass (one
    note, -2 dB) and drums. */
Song baseSong()
{
    Song song;
    song.bpm = 100;
    song.lengthBars = 8;
    auto keys = makeTrack ("keys", "piano", { note (0, 60), note (1, 64) }, 0.0);
    SongFx reverb;
    reverb.id = "fx_reverb";
    reverb.params = { { "mix", 0.25f }, { "size", 0.5f } };
    keys.fx = { reverb };
    // The order matters to the cases below: begin() + 1 is the bass, pop_back() drops the drums,
    // and begin() + 2 inserts between the two.
    song.tracks = { keys, makeTrack ("bass", "sub", { note (0, 36) }, -2.0),
                    makeTrack ("drums", "kit", { note (0, 36), note (1, 38) }, 0.0) };
    return song;
}

// Returns the first track of that name, or null. The pointer goes into song.tracks, so adding or
// erasing tracks makes it invalid; most cases look the track up again for each edit.
SongTrack* find (Song& song, const juce::String& name)
{
    for (auto& t : song.tracks)
        if (t.name == name)
            return &t;
    return nullptr;
}

/** The track names, joined by ",". */
juce::String names (const Song& song)
{
    // The list keeps the song's order, so comparing the joined string checks the tracks' places as
    // well as their names.
    juce::StringArray list;
    for (const auto& t : song.tracks)
        list.add (t.name);
    return list.joinIntoString (",");
}

/** The notes' keys, sorted and joined by " ". */
juce::String keys (const SongTrack* track)
{
    // Sorting makes the result independent of the order in which the merge stored the notes. A
    // null track gives the same empty string as a track without notes.
    juce::StringArray list;
    if (track != nullptr)
        for (const auto& n : track->notes)
            list.add (noteKey (n));
    list.sort (false);
    return list.joinIntoString (" ");
}

juce::String keysOf (std::vector<SongNote> notes)
{
    // The expected notes go through keys() as well, so the tests do not depend on how noteKey()
    // spells a note.
    SongTrack t;
    t.notes = std::move (notes);
    return keys (&t);
}
} // namespace

TEST (TakeMerge, KeepsBothSidesAndTheUsersVersionWhereTheyMeet)
{
    // One merge scenario. The two edits run on separate copies of the same base, and notApplied
    // holds the expected report lines in order, empty when nothing of the take was turned down.
    struct Case
    {
        const char* what;
        std::function<void (Song&)> mine, theirs;
        std::function<void (Song&)> check; ///< on the merged song
        std::vector<const char*> notApplied;
    };
    const Case cases[] = {
        { "disjoint edits are both kept",
          [] (Song& s) { s.bpm = 123; },
          [] (Song& s) { find (s, "keys")->notes.push_back (note (2, 67)); },
          [] (Song& s)
          {
              EXPECT_EQ (s.bpm, 123);
              EXPECT_EQ (keys (find (s, "keys")), keysOf ({ note (0, 60), note (1, 64), note (2, 67) }));
          },
          {} },
        { "the same field changed on both sides: the user's stands, the take's is reported",
          [] (Song& s) { s.bpm = 123; },
          [] (Song& s)
          {
              // Both sides moved the tempo away from 100, so this one is a conflict. The master
              // gain was changed by the take alone and must still get through: a conflict holds
              // back one field, not the take.
              s.bpm = 110;
              s.masterGainDb = -3;
          },
          [] (Song& s)
          {
              EXPECT_EQ (s.bpm, 123);
              EXPECT_EQ (s.masterGainDb, -3);
          },
          { "bpm 110" } },
        { "the same change on both sides is no conflict",
          [] (Song& s) { s.bpm = 110; },
          [] (Song& s) { s.bpm = 110; },
          [] (Song& s) { EXPECT_EQ (s.bpm, 110); },
          {} },
        { "a fader the user moved stays where the take left the rest of the mix",
          [] (Song& s) { find (s, "bass")->gainDb = -18; },
          [] (Song& s)
          {
              // Conflicts are settled per field of a track. The user changed the bass gain from -2
              // to -18, so -6 is reported, while the pan of that same track and the gain of
              // another are taken over.
              find (s, "bass")->gainDb = -6;
              find (s, "bass")->pan = 0.5;
              find (s, "keys")->gainDb = -4;
          },
          [] (Song& s)
          {
              EXPECT_EQ (find (s, "bass")->gainDb, -18);
              EXPECT_EQ (find (s, "bass")->pan, 0.5);
              EXPECT_EQ (find (s, "keys")->gainDb, -4);
          },
          { "bass: gainDb -6" } },
        { "a track added by the take comes in after its neighbour in the take",
          [] (Song& s) { s.tracks.push_back (makeTrack ("vox", "voice", {}, 0.0)); },
          [] (Song& s)
          { s.tracks.insert (s.tracks.begin() + 2, makeTrack ("pads", "pad_warm", { note (0, 48) }, -5.0)); },
          [] (Song& s)
          {
              // In the take, pads sits right after the bass, at index 2. It keeps that neighbour
              // here, while the vox the user added stays last.
              EXPECT_EQ (names (s), "keys,bass,pads,drums,vox");
              EXPECT_EQ (find (s, "pads")->gainDb, -5);
          },
          {} },
        { "a track the user deleted stays deleted; the take's changes to it are reported",
          [] (Song& s) { s.tracks.erase (s.tracks.begin() + 1); },
          [] (Song& s)
          {
              // One edit goes to the track the user deleted and one to a track that still exists.
              // The first must end up in the report, the second in the song.
              find (s, "bass")->notes.push_back (note (4, 38));
              find (s, "drums")->notes.push_back (note (2, 36));
          },
          [] (Song& s)
          {
              // The drums start with two notes and gain one from the take, which makes three; the
              // bass must not come back for the sake of its new note.
              EXPECT_EQ (names (s), "keys,drums");
              EXPECT_EQ (find (s, "drums")->notes.size(), 3u);
          },
          { "bass: changes to a track you removed" } },
        { "a track the user deleted that the take left alone is simply gone",
          [] (Song& s) { s.tracks.erase (s.tracks.begin() + 1); },
          [] (Song& s) { s.bpm = 90; },
          [] (Song& s)
          {
              EXPECT_EQ (names (s), "keys,drums");
              EXPECT_EQ (s.bpm, 90);
          },
          {} },
        { "the take removes a track the user changed: it stays",
          [] (Song& s) { find (s, "drums")->muted = true; },
          [] (Song& s) { s.tracks.pop_back(); },
          [] (Song& s)
          {
              // An ASSERT, since the next line dereferences the result, which is null if the merge
              // dropped the track.
              ASSERT_NE (find (s, "drums"), nullptr);
              EXPECT_TRUE (find (s, "drums")->muted);
          },
          { "removal of track 'drums'" } },
        { "the take removes a track the user left alone",
          [] (Song& s) { s.bpm = 123; },
          [] (Song& s) { s.tracks.pop_back(); },
          [] (Song& s) { EXPECT_EQ (names (s), "keys,bass"); },
          {} },
        { "notes added and removed on both sides all apply",
          [] (Song& s)
          {
              auto& n = find (s, "keys")->notes;
              // The base has (0, 60) and (1, 64). The user drops the first and the take drops the
              // second, so neither may survive the merge.
              n.erase (n.begin());
              n.push_back (note (3, 72));
          },
          [] (Song& s)
          {
              auto& n = find (s, "keys")->notes;
              n.erase (n.begin() + 1);
              n.push_back (note (2, 67));
              // The user added this same note. It must appear once in the result, so two notes are
              // expected and not three.
              n.push_back (note (3, 72));
          },
          [] (Song& s)
          {
              EXPECT_EQ (keys (find (s, "keys")), keysOf ({ note (2, 67), note (3, 72) }));
              const auto& n = find (s, "keys")->notes;
              // keys() sorts its strings and would hide a wrong order, so the order by start time
              // needs a check of its own.
              EXPECT_TRUE (std::is_sorted (n.begin(), n.end(),
                                           [] (const SongNote& a, const SongNote& b) { return a.start < b.start; }));
          },
          {} },
        { "parameters of one effect merge one by one",
          [] (Song& s) { find (s, "keys")->fx[0].params["mix"] = 0.75f; },
          [] (Song& s)
          {
              // Size is changed by the take alone and is applied. Mix was changed on both sides,
              // so the user's 0.75 stands and the 0.1 is reported with the effect's id in its
              // path.
              find (s, "keys")->fx[0].params["size"] = 0.9f;
              find (s, "keys")->fx[0].params["mix"] = 0.1f;
          },
          [] (Song& s)
          {
              EXPECT_EQ (find (s, "keys")->fx[0].params["mix"], 0.75f);
              EXPECT_EQ (find (s, "keys")->fx[0].params["size"], 0.9f);
          },
          { "keys: fx[fx_reverb].params.mix 0.1" } },
        { "a track the take renamed in place keeps the user's fader",
          [] (Song& s) { find (s, "bass")->gainDb = -18; },
          [] (Song& s)
          {
              // The rename comes first, so the next line has to look the track up by its new name.
              // Place and source are unchanged, and with no identities in this base they are what
              // still ties the track to the bass.
              find (s, "bass")->name = "sub bass";
              find (s, "sub bass")->notes.push_back (note (2, 36));
          },
          [] (Song& s)
          {
              EXPECT_EQ (names (s), "keys,sub bass,drums");
              EXPECT_EQ (find (s, "sub bass")->gainDb, -18);
              EXPECT_EQ (find (s, "sub bass")->notes.size(), 2u);
          },
          {} },
        { "a track both sides added under one name is one track",
          [] (Song& s) { s.tracks.push_back (makeTrack ("pads", "pad_warm", { note (0, 48) }, -6.0)); },
          [] (Song& s) { s.tracks.push_back (makeTrack ("pads", "pad_warm", { note (1, 50) }, -3.0)); },
          [] (Song& s)
          {
              // The base has no pads, so there is no older value to compare with. Gains of -6 and
              // -3 conflict and the user's wins, while the notes at 0 and 1 are different notes
              // and both stay.
              EXPECT_EQ (names (s), "keys,bass,drums,pads");
              EXPECT_EQ (find (s, "pads")->gainDb, -6);
              EXPECT_EQ (find (s, "pads")->notes.size(), 2u);
          },
          { "pads: gainDb -3" } },
        { "the mute, the pan and the swing",
          [] (Song& s)
          {
              find (s, "keys")->muted = true;
              s.swingAmount = 0.6;
          },
          [] (Song& s)
          {
              // Mute and pan belong to the same track but were changed on different sides, so both
              // apply. The swing was changed on both sides and is the one entry in the report.
              find (s, "keys")->pan = -0.5;
              s.swingAmount = 0.55;
          },
          [] (Song& s)
          {
              EXPECT_TRUE (find (s, "keys")->muted);
              EXPECT_EQ (find (s, "keys")->pan, -0.5);
              EXPECT_EQ (s.swingAmount, 0.6);
          },
          { "swing.amount 0.55" } },
    };

    for (const auto& c : cases)
    {
        // A fresh base for each case, since the edits change their song in place and must not leak
        // into the next one.
        const auto base = baseSong();
        auto mine = base, theirs = base;
        c.mine (mine);
        c.theirs (theirs);
        auto merged = mergeTake (base, mine, theirs);
        SCOPED_TRACE (c.what);
        c.check (merged.song);
        // Joining the lines compares their number, order and wording in one go, so an unexpected
        // extra report fails too.
        juce::StringArray expected;
        for (auto* line : c.notApplied)
            expected.add (line);
        EXPECT_EQ (merged.notApplied.joinIntoString (" / "), expected.joinIntoString (" / "));
    }
}

// Tracks are the same track by their identity, whatever the user did to
// their name and place while the take was made; a take that carries no
// identities is matched by name and place.
TEST (TakeMerge, TracksAreMatchedByTheirIdentity)
{
    auto base = baseSong();
    // Identities are given before the copies are made, so both sides carry the same id for the
    // same track.
    giveTracksIds (base.tracks);
    const auto bassId = base.tracks[1].trackId;

    {
        SCOPED_TRACE ("renamed and moved by the user: the take's notes land on it");
        auto mine = base, theirs = base;
        // Taken as a copy because the erase below destroys the element. The copy keeps its
        // trackId, the one thing that still links it to the take's track, which is called "bass"
        // and sits at index 1.
        auto bass = mine.tracks[1];
        bass.name = "sub";
        mine.tracks.erase (mine.tracks.begin() + 1);
        mine.tracks.insert (mine.tracks.begin(), bass);
        find (theirs, "bass")->notes.push_back (note (2, 40));
        auto merged = mergeTake (base, mine, theirs);
        EXPECT_EQ (names (merged.song), "sub,keys,drums");
        EXPECT_EQ (keys (find (merged.song, "sub")), keysOf ({ note (0, 36), note (2, 40) }));
        EXPECT_EQ (merged.song.tracks[0].trackId, bassId);
        EXPECT_TRUE (merged.notApplied.isEmpty()) << merged.notApplied.joinIntoString (" / ");
    }
    {
        SCOPED_TRACE ("deleted, and another track added under its name: two tracks, nothing resurrected");
        auto mine = base, theirs = base;
        mine.tracks.erase (mine.tracks.begin() + 1);
        auto fresh = makeTrack ("bass", "sub", { note (3, 31) }, 0.0);
        // Same name and source as the deleted track but a new identity, so the take's note at 2
        // must not land here.
        fresh.trackId = newTrackId();
        mine.tracks.push_back (fresh);
        find (theirs, "bass")->notes.push_back (note (2, 40));
        auto merged = mergeTake (base, mine, theirs);
        EXPECT_EQ (names (merged.song), "keys,drums,bass");
        EXPECT_EQ (keys (&merged.song.tracks[2]), keysOf ({ note (3, 31) })) << "the new bass only";
        EXPECT_EQ (merged.song.tracks[2].trackId, fresh.trackId);
        // The report is about the deleted bass, although the song again has a track of that name.
        EXPECT_EQ (merged.notApplied.joinIntoString (" / "), "bass: changes to a track you removed");
    }
    {
        SCOPED_TRACE ("a take without identities: by name, then by place and source");
        auto mine = base, theirs = base;
        // The user renames keys and the take renames drums. Keys and bass are found under their
        // base names; "kit" matches no name in the base and is found by index 2 and its source
        // "kit".
        mine.tracks[0].name = "piano";
        theirs.tracks[2].name = "kit";
        find (theirs, "bass")->notes.push_back (note (2, 40));
        find (theirs, "kit")->notes.push_back (note (3, 42));
        theirs.tracks.push_back (makeTrack ("pads", "pad_warm", {}, -1.0));
        // Cleared last, since theirs was copied from a base that already had identities.
        for (auto& t : theirs.tracks)
            t.trackId.clear();
        auto merged = mergeTake (base, mine, theirs);
        EXPECT_EQ (names (merged.song), "piano,bass,kit,pads");
        EXPECT_EQ (merged.song.tracks[1].notes.size(), 2u);
        EXPECT_EQ (merged.song.tracks[2].notes.size(), 3u);
        // The first three tracks get back the ids the take had lost. Pads is new in the take, so
        // there is no id to restore.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (merged.song.tracks[(size_t)i].trackId, base.tracks[(size_t)i].trackId)
                << "the user's identities";
        EXPECT_TRUE (merged.song.tracks[3].trackId.isEmpty()) << "given one when the song is saved";
        EXPECT_TRUE (merged.notApplied.isEmpty()) << merged.notApplied.joinIntoString (" / ");
    }
}

TEST (TakeMerge, OneSideUnchangedGivesTheOtherSideExactly)
{
    // The edits touch a song field, a track's notes, the track list and the key, so several parts
    // of the merge have to pass a one-sided change through.
    auto base = baseSong();
    auto changed = base;
    changed.bpm = 87;
    changed.tracks[1].notes.push_back (note (3, 40));
    changed.tracks.push_back (makeTrack ("pads", "pad_warm", {}, -1.0));
    changed.key = "A minor";

    // Comparing the written text covers everything the writer puts out, not just the fields edited
    // above.
    EXPECT_EQ (songToText (mergeTake (base, base, changed).song), songToText (changed)) << "only the take changed";
    EXPECT_EQ (songToText (mergeTake (base, changed, base).song), songToText (changed)) << "only the user changed";
    EXPECT_TRUE (mergeTake (base, changed, base).notApplied.isEmpty());
}

TEST (TakeMerge, MembersTheModelDoesNotKnowMergeToo)
{
    Song base;
    // Parsed from text because "mood" has no field of its own: it is kept in extras and can then
    // be followed through the merge.
    ASSERT_TRUE (parseSongText (R"({"bpm": 100, "chords": [{"bar": 1, "chord": "Am"}], "mood": "dark",
                                    "tracks": [{"name": "keys", "color": "#112233", "notes": []}]})",
                                base));
    auto mine = base, theirs = base;
    mine.bpm = 123;
    Song chordsChanged;
    // Differs from the base in the chord alone, "C" for "Am". The user changes only the tempo, so
    // both edits must appear and nothing is reported.
    ASSERT_TRUE (parseSongText (R"({"bpm": 100, "chords": [{"bar": 1, "chord": "C"}], "mood": "dark",
                                    "tracks": [{"name": "keys", "color": "#112233", "notes": []}]})",
                                chordsChanged));
    theirs = chordsChanged;

    const auto merged = mergeTake (base, mine, theirs);
    EXPECT_EQ (merged.song.bpm, 123);
    ASSERT_EQ (merged.song.chords.size(), 1u);
    EXPECT_EQ (merged.song.chords[0].symbol, "C");
    EXPECT_EQ (merged.song.extras["mood"].toString(), "dark");
    EXPECT_TRUE (merged.notApplied.isEmpty());
}
