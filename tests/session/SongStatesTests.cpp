/*
 * Edits a song held by a session and checks that its undo history restores it exactly, while
 * tracks an edit left alone are shared between kept states. Edits go straight into the reference
 * that song() returns, so snapshotUndo() has to be called before each one to keep the state being
 * left. Exactness is judged by comparing the text songToText() writes before and after. The last
 * test pins down the strict JSON comparison sameJson().
 */
#include "session/SongSession.h"
#include "session/SongStates.h"
#include "song/SongReader.h"
#include "song/SongWriter.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vexadaw;

namespace
{

// Every part a track can hold, JSON values of its own included.
const char* richSong = R"({
  "bpm": 100, "lengthBars": 8, "key": "A minor", "chords": [ { "bar": 1, "symbol": "Am" } ],
  "futureKey": { "nested": [1, 2.5, "x"] },
  "master": [ { "id": "master_limiter" } ],
  "buses": [ { "id": "verb", "fx": [ { "id": "fx_reverb" } ] } ],
  "tracks": [
    { "name": "drums", "source": { "kind": "sample", "id": "kit808" },
      "notes": [ { "start": 0, "len": 0.25, "pitch": 36, "vel": 0.9 } ],
      "trackFuture": { "a": 1 } },
    { "name": "bass", "source": { "kind": "faust", "id": "bass_warm", "params": { "cutoff": 0.3 } },
      "fx": [ { "id": "fx_comp", "params": { "ratio": 4 } } ], "sends": [ { "bus": "verb", "gainDb": -12 } ],
      "automation": [ { "target": "gainDb", "points": [ { "beat": 0, "v": -3 }, { "beat": 4, "v": 0 } ] } ],
      "notes": [ { "start": 0, "len": 1, "pitch": 40, "vel": 0.8 }, { "start": 2, "len": 1, "pitch": 43, "vel": 0.7 } ] },
    { "name": "vox", "source": { "kind": "audio" },
      "audioClips": [ { "file": "vox.wav", "startBeat": 4, "lengthBeats": 8, "tuning": { "cents": [0, 5] } } ] },
    { "name": "keys", "source": { "kind": "faust", "id": "rhodes" },
      "slots": [ { "name": "riff", "lengthBeats": 4, "notes": [ { "start": 0, "len": 1, "pitch": 60, "vel": 0.5 } ] } ] }
  ]
})";

// A failed parse is reported but does not stop the test, because EXPECT_TRUE is not fatal and this
// helper returns a value. The caller then goes on with whatever the parser left in the song.
Song parsed (const char* text)
{
    Song song;
    EXPECT_TRUE (parseSongText (text, song));
    return song;
}

// One step of the history test: apply changes the live song in place, and what names the step in
// failure messages.
struct Edit
{
    const char* what;
    std::function<void (Song&)> apply;
};

} // namespace

TEST (SongStates, UndoAndRedoWalkBackAndForthThroughEveryKindOfEditExactly)
{
    juce::TemporaryFile tempRoot;
    const auto root = tempRoot.getFile();
    // createDirectory() also makes the missing parent, so the folder of rich.json exists before
    // undo saves to it.
    root.getChildFile ("songs").createDirectory();
    SongSession session (root);
    session.setSong (parsed (richSong), root.getChildFile ("songs/rich.json"));

    // Some edits change the song's JSON values in place (the chord lane):
    // a kept state must not follow them.
    const std::vector<Edit> edits = {
        { "a note added",
          [] (Song& s) {
              s.tracks[1].notes.push_back ({ 3.0, 0.5, 45, 0.6, 1.0 });
          } },
        { "a note moved a hair", [] (Song& s) { s.tracks[1].notes[0].start = std::nextafter (0.0, 1.0); } },
        { "the song's extras changed in place",
          [] (Song& s) { s.extras.getDynamicObject()->setProperty ("futureKey", "replaced"); } },
        { "a track's extras changed in place",
          [] (Song& s) { s.tracks[0].extras.getDynamicObject()->setProperty ("a", 2); } },
        { "a clip's tuning changed in place",
          [] (Song& s) { s.tracks[2].audioClips[0].tuning.getDynamicObject()->setProperty ("cents", 7); } },
        { "a velocity (the roll's velocity lane)", [] (Song& s) { s.tracks[1].notes[1].vel = 0.55; } },
        { "a note lengthened", [] (Song& s) { s.tracks[1].notes[1].len = 1.5; } },
        { "a note's chance", [] (Song& s) { s.tracks[1].notes[0].chance = 0.5; } },
        { "a track's pan and mute",
          [] (Song& s)
          {
              s.tracks[1].pan = -0.25;
              s.tracks[1].muted = true;
          } },
        { "an effect parameter", [] (Song& s) { s.tracks[1].fx[0].params["ratio"] = 8.0f; } },
        { "a slot note", [] (Song& s) { s.tracks[3].slots[0].notes[0].pitch = 62; } },
        { "a track inserted first", [] (Song& s) { s.tracks.insert (s.tracks.begin(), s.tracks[1]); } },
        { "the copy renamed", [] (Song& s) { s.tracks[0].name = "bass 2"; } },
        { "a track removed", [] (Song& s) { s.tracks.erase (s.tracks.begin() + 2); } },
        { "tempo and master",
          [] (Song& s)
          {
              s.bpm = 97.5;
              s.masterGainDb = -2.0;
          } },
        { "tracks reordered", [] (Song& s) { std::swap (s.tracks[0], s.tracks.back()); } },
    };

    // texts[0] is the untouched song, texts[i] the song just before edits[i] and texts[i + 1] the
    // song just after it. The undo and redo loops rely on this offset.
    std::vector<juce::String> texts{ songToText (session.song()) };
    // The edits build on each other, so their order matters. The insert puts a copy of bass at
    // index 0, the rename then hits that copy, and erasing index 2 removes the original bass,
    // which leaves bass 2, drums, vox, keys.
    for (const auto& edit : edits)
    {
        // The kept state needs its own JSON objects: copying a juce::var copies only a reference
        // to its object, so setProperty() in the edit would otherwise show up in the history too.
        session.snapshotUndo();
        edit.apply (session.song());
        texts.push_back (songToText (session.song()));
        // An edit that leaves no trace in the text would let its undo check pass without proving
        // anything.
        ASSERT_NE (texts.back(), texts[texts.size() - 2]) << edit.what << " changed nothing";
    }
    ASSERT_EQ (session.undoStack().size(), (int)edits.size());

    // The test reads i before lowering it, so the body runs from the last index down to 0 without
    // the unsigned counter wrapping inside it.
    for (size_t i = edits.size(); i-- > 0;)
    {
        session.undo();
        EXPECT_EQ (songToText (session.song()), texts[i]) << "undo of " << edits[i].what;
    }
    EXPECT_EQ (session.songFile().loadFileAsString(), texts.front()) << "undo saves what it restored";
    for (size_t i = 0; i < edits.size(); ++i)
    {
        session.redo();
        EXPECT_EQ (songToText (session.song()), texts[i + 1]) << "redo of " << edits[i].what;
    }

    // Half way back, a new edit: redo is gone, undo still walks back exactly.
    for (int i = 0; i < 6; ++i)
        session.undo();
    // Six undos from the end of 16 edits lead to texts[10], just before the slot note edit.
    session.snapshotUndo();
    session.song().tracks[0].gainDb = -7.0;
    // Checked before the next undo, which would itself create a step to redo.
    EXPECT_FALSE (session.canRedo());
    session.undo();
    EXPECT_EQ (songToText (session.song()), texts[edits.size() - 6]);
    while (session.canUndo())
        session.undo();
    EXPECT_EQ (songToText (session.song()), texts.front());
}

TEST (SongStates, AStepKeepsOnlyTheTracksTheEditChanged)
{
    Song song;
    for (int t = 0; t < 8; ++t)
    {
        SongTrack track;
        // The names must differ, since tracks are matched by name once their indices shift.
        track.name = "t" + juce::String (t);
        for (int n = 0; n < 100; ++n)
            track.notes.push_back ({ n * 0.5, 0.25, 40 + t, 0.8, 1.0 });
        song.tracks.push_back (track);
    }
    SongSession session (juce::File{});
    session.setSong (song, juce::File{});

    // State 0 is the song as built, state 1 has the extra note in t3, and state 2 has the empty
    // track in front. The third snapshot has no edit after it and only captures the result of the
    // second.
    session.snapshotUndo();
    session.song().tracks[3].notes.push_back ({ 60.0, 1.0, 70, 0.5, 1.0 });
    session.snapshotUndo();
    session.song().tracks.insert (session.song().tracks.begin(), SongTrack{});
    session.snapshotUndo();

    const auto& stack = session.undoStack();
    // Fatal on failure, because the checks below index states up to 2.
    ASSERT_EQ (stack.size(), 3);
    // Checks both directions: t3 must have its own copy in state 1, and the other seven must still
    // be shared with state 0.
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ (stack.state (1).sharesTrack (stack.state (0), t, t), t != 3) << "track " << t;
    // A track inserted before the others shifts them; they are found by name.
    EXPECT_EQ (stack.state (2).numTracks(), 9);
    // The first index belongs to the state being asked and the second to the one passed in, so t0
    // is at 1 in state 2 and at 0 in state 1.
    for (int t = 0; t < 8; ++t)
        EXPECT_TRUE (stack.state (2).sharesTrack (stack.state (1), t + 1, t)) << "track " << t;
}

// Property order counts because juce objects keep it and write it out, so two orders give
// different text. Number types count likewise, as 1 and 1.0 are written differently.
TEST (SongStates, SameJsonComparesByContentAndKind)
{
    const auto json = [] (const char* t) { return juce::JSON::parse (t); };
    struct Case
    {
        juce::var a, b;
        bool same;
    };
    const std::vector<Case> cases = {
        { json (R"({"a": [1, 2], "b": "x"})"), json (R"({"a": [1, 2], "b": "x"})"), true },
        { json (R"({"a": 1, "b": 2})"), json (R"({"b": 2, "a": 1})"), false }, // written in another order
        { json (R"([1])"), json (R"([1.0])"), false },                         // int against double
        { juce::var (1e-20), juce::var (2e-20), false },                       // the framework calls these equal
        { juce::var ("1"), juce::var (1), false },
        { juce::var(), juce::var (juce::var::undefined()), false },
        { juce::var(), juce::var(), true },
    };
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ (sameJson (cases[i].a, cases[i].b), cases[i].same) << "case " << i;
}
