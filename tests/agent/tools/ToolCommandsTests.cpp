/*
 * Checks the code between the program and its command-line tools: building argument lists,
 * choosing free file names, joining imported tracks into a song, turning tool output into status
 * text, and planning a master export. No tool is started here; commands are compared as text and
 * tool output is fed in as literals. Where an answer depends on what is on disk, the test works in
 * a temporary folder and adds files between calls, so its statements must keep their order.
 */
#include "agent/tools/AnalysisResults.h"
#include "agent/tools/ImportProgress.h"
#include "agent/tools/LaneJoin.h"
#include "agent/tools/ToolCommands.h"
#include "core/ProjectRoot.h"

#include <gtest/gtest.h>

namespace vexadaw::tools
{
namespace
{

const juce::File root ("/proj");

// One comparison then covers the number, order and spelling of the arguments, and a space inside
// one, as in "My Set.als", is seen not to split it.
juce::String joined (const juce::StringArray& args)
{
    return args.joinIntoString ("|");
}

// The script name, not the source's extension, decides the shape of the command, so one .als path
// can serve for each importer.
TEST (ToolCommands, EveryImporterAndExporterGetsItsCommandLine)
{
    const juce::File source ("/home/u/My Set.als");
    const juce::File song ("/proj/songs/my_set.json");
    struct Case
    {
        juce::StringArray args;
        const char* expected;
    };
    const Case cases[] = {
        { importCommand ("py", root, "als_import.py", source, song),
          "py|/proj/tools/als_import.py|/home/u/My Set.als|/proj/songs/my_set.json" },
        { importCommand ("py", root, "flp_import.py", source, song),
          "py|/proj/tools/flp_import.py|/home/u/My Set.als|/proj/songs/my_set.json" },
        { importCommand ("py", root, "dawproject_import.py", source, song),
          "py|/proj/tools/dawproject_import.py|/home/u/My Set.als|/proj/songs/my_set.json" },
        // The REAPER bridge is told the direction, chosen or dropped alike.
        { importCommand ("py", root, "reaper_bridge.py", source, song),
          "py|/proj/tools/reaper_bridge.py|import|/home/u/My Set.als|/proj/songs/my_set.json" },
        // The stems importer takes a bare song name, and the ear choice.
        { importCommand ("py", root, "stems_import.py", source, song),
          "py|/proj/tools/stems_import.py|/home/u/My Set.als|my_set" },
        { importCommand ("py", root, "stems_import.py", source, song, true),
          "py|/proj/tools/stems_import.py|/home/u/My Set.als|my_set|--instruments|ear" },
        { midiImportCommand ("py", root, source, song),
          "py|/proj/tools/midi_bridge.py|import|/home/u/My Set.als|/proj/songs/my_set.json" },
        { rekordboxCommand ("py", root, juce::File ("/x/collection.xml")),
          "py|/proj/tools/rekordbox_import.py|/x/collection.xml" },
        { exportCommand ("py", root, "reaper_bridge.py", "export", juce::File ("/proj/songs/a.json"),
                         juce::File ("/proj/songs/a.rpp")),
          "py|/proj/tools/reaper_bridge.py|export|/proj/songs/a.json|/proj/songs/a.rpp" },
        { exportCommand ("py", root, "als_export.py", {}, juce::File ("/proj/songs/a.json"),
                         juce::File ("/proj/songs/a.als")),
          "py|/proj/tools/als_export.py|/proj/songs/a.json|/proj/songs/a.als" },
    };
    // The left side must stay a juce::String: it compares by content with the literal, while two
    // plain char pointers would compare by address.
    for (const auto& c : cases)
        EXPECT_EQ (joined (c.args), c.expected);

    // The label drops the script's extension but keeps the source's.
    EXPECT_EQ (importLabel ("als_import.py", source), "als_import: My Set.als");
    // This only asks that each extension leads to some Python script; the exact choice is pinned
    // for XML alone.
    for (const auto* ext : { "als", "flp", "rpp", "dawproject", "musicxml", "mxl", "xml" })
        EXPECT_TRUE (importScriptForExtension (ext).endsWith (".py")) << ext;
    // Upper case is accepted, and a bare xml counts as MusicXML even though the rekordbox command
    // takes an .xml file too.
    EXPECT_EQ (importScriptForExtension ("XML"), "musicxml_import.py");
    // MIDI has its own builder, midiImportCommand, so this lookup answers with an empty string.
    EXPECT_TRUE (importScriptForExtension ("mid").isEmpty());
}

TEST (ToolCommands, TheGenreGoesOnlyWhereTheLoopRecordNamesOne)
{
    // With no loop record set, the command must end at the song name, without a dangling --genre.
    Song song;
    EXPECT_EQ (joined (masterCheckCommand ("py", root, "s", song)), "py|/proj/tools/master_report.py|s");

    // The var assigned to song.loop shares ownership of this object by reference count, so the raw
    // pointer stays valid while the song holds it, and a later setProperty is seen through the
    // song.
    auto* loop = new juce::DynamicObject();
    // A genre of blanks counts as none.
    loop->setProperty ("genre", "  ");
    song.loop = juce::var (loop);
    EXPECT_EQ (joined (genreArguments (song)), "");

    loop->setProperty ("genre", "drum and bass");
    // The three words of the genre travel as one argument after --genre.
    EXPECT_EQ (joined (autoMasterCommand ("py", root, juce::File ("/tmp/x/c.json"), song)),
               "py|/proj/tools/auto_master.py|/tmp/x/c.json|--genre|drum and bass");
    // These two builders take no Song, so the genre set above cannot reach their commands.
    EXPECT_EQ (joined (chordVoteCommand ("py", root, "s")), "py|/proj/tools/chordvote.py|s|--all");
    EXPECT_EQ (joined (energyCommand ("py", root, "s")), "py|/proj/tools/energy_curve.py|s");
}

// Owns a scratch folder for one test. The destructor removes it with its contents, also when a
// failed ASSERT leaves the test early.
struct TempFolder
{
    // This only picks an unused path; the constructor body then makes it a folder.
    juce::File dir = juce::File::createTempFile ("tools-test");
    TempFolder() { dir.createDirectory(); }
    ~TempFolder() { dir.deleteRecursively(); }
};

TEST (ImportedSongs, NamesAreCleanedAndNeverWriteOverASong)
{
    TempFolder songs;
    // Letters are lowered, spaces and brackets dropped, underscore and hyphen kept. A name with
    // nothing left over becomes "imported".
    const struct
    {
        const char* name;
        const char* file;
    } names[] = {
        { "My Set (Final) V2", "mysetfinalv2.json" },
        { "ÄÖÜ ☃", "imported.json" },
        { "a_b-c", "a_b-c.json" },
    };
    for (const auto& n : names)
        EXPECT_EQ (importedSongFile (songs.dir, n.name).getFileName(), n.file);

    // The same file imported again, and again after _2 and _3 went.
    songs.dir.getChildFile ("track.json").create();
    // The plain name is taken, so numbering starts at 2.
    EXPECT_EQ (importedSongFile (songs.dir, "Track").getFileName(), "track_2.json");
    songs.dir.getChildFile ("track_2.json").create();
    songs.dir.getChildFile ("track_3.json").create();
    // With track, track_2 and track_3 present, the first free number is 4.
    EXPECT_EQ (importedSongFile (songs.dir, "Track").getFileName(), "track_4.json");

    // Every numbered name taken: no name at all, rather than a song written over.
    for (int n = 4; n <= 98; ++n)
        songs.dir.getChildFile ("track_" + juce::String (n) + ".json").create();
    // The folder now holds track and track_2 to track_98. track_99 is still free, so the empty
    // File shows that the search stops by 98; a caller has to check for it before writing.
    EXPECT_EQ (importedSongFile (songs.dir, "Track"), juce::File());
}

// Builds a track with one note on each beat from 0 and clips laid end to end, 4 beats each, so
// three clips end at beat 12. Zero of both gives the empty track that joining skips.
SongTrack track (const juce::String& name, int notes, int clips)
{
    SongTrack t;
    t.name = name;
    // The cast is required: braces do not allow an int variable to narrow to double.
    for (int i = 0; i < notes; ++i)
        t.notes.push_back ({ (double)i, 1.0, 60, 0.8, 1.0 });
    for (int i = 0; i < clips; ++i)
    {
        SongAudioClip c;
        c.file = "songs/media/a.wav";
        c.startBeat = 4.0 * i;
        c.lengthBeats = 4.0;
        t.audioClips.push_back (c);
    }
    return t;
}

TEST (LaneJoin, JoinsNonEmptyTracksUnderFreeNamesWarpedFromTheImportedTempo)
{
    Song current;
    // Two 4/4 bars are 8 beats, short of the 12 the imported clips reach, so the join has to
    // lengthen the song.
    current.lengthBars = 2.0;
    current.tracks = { track ("bass", 1, 0), track ("bass_2", 1, 0) };

    Song imported;
    imported.bpm = 93.5;
    // Names are checked against the song as it grows: bass and bass_2 are taken, giving bass_3,
    // and the second drums meets the first one just joined and becomes drums_2.
    imported.tracks = { track ("bass", 0, 3), track ("empty", 0, 0), track ("drums", 2, 0), track ("drums", 1, 0) };
    imported.tracks[0].audioClips[1].sourceBpm = 120.0; // its own tempo is kept

    const auto outcome = joinLanes (current, imported);
    EXPECT_EQ (outcome.joined, 3);
    // An ASSERT, because the indexes below would run past the end if a track were missing.
    ASSERT_EQ (current.tracks.size(), 5u);
    EXPECT_EQ (current.tracks[2].name, "bass_3");
    EXPECT_EQ (current.tracks[3].name, "drums");
    EXPECT_EQ (current.tracks[4].name, "drums_2");
    EXPECT_DOUBLE_EQ (current.tracks[2].audioClips[0].sourceBpm, 93.5);
    EXPECT_DOUBLE_EQ (current.tracks[2].audioClips[1].sourceBpm, 120.0);
    EXPECT_DOUBLE_EQ (current.tracks[2].audioClips[2].sourceBpm, 93.5);
    // Clips reach beat 12: three 4/4 bars.
    EXPECT_TRUE (outcome.grew);
    EXPECT_DOUBLE_EQ (current.lengthBars, 3.0);
}

// Bars are counted in 3/4: a clip ending at beat 4 needs 4 / 3 bars, rounded up to 2. That fits
// within 8 bars, which stay as they are, but not within 1.
TEST (LaneJoin, TheLengthFollowsTheCurrentSongsMetreAndNeverShrinks)
{
    Song current;
    current.lengthBars = 8.0;
    current.meterMap.push_back ({ 0.0, 3, 4 });
    Song imported;
    imported.tracks = { track ("keys", 0, 1) }; // ends at beat 4: bar 2 of 3/4
    EXPECT_FALSE (joinLanes (current, imported).grew);
    EXPECT_DOUBLE_EQ (current.lengthBars, 8.0);

    // Cut by hand to 3 beats, so the next join has to grow the song again.
    current.lengthBars = 1.0;
    Song more;
    more.tracks = { track ("pad", 0, 1) };
    EXPECT_TRUE (joinLanes (current, more).grew);
    EXPECT_DOUBLE_EQ (current.lengthBars, 2.0);

    Song nothing;
    nothing.tracks = { track ("silence", 0, 0) };
    EXPECT_EQ (joinLanes (current, nothing).joined, 0);
}

// The return value tells whether the file was used. The same p runs through the whole test, which
// is how a rejected file is seen to leave it alone.
TEST (ImportProgress, TheProgressFileWinsWhileItBelongsToTheJob)
{
    TempFolder ipc;
    const auto file = ipc.dir.getChildFile ("import_progress.json");
    const double start = 1000000.0;

    JobProgress p;
    // The file does not exist yet, which is an ordinary "no progress", not an error.
    EXPECT_FALSE (applyProgressFile (file, start, p));
    file.replaceWithText (R"({"ts": 999990.0, "stage": "stale", "pct": 0.9})");
    EXPECT_FALSE (applyProgressFile (file, start, p)) << "a file from an earlier job";
    EXPECT_EQ (p.stage, "STARTING");

    // A stamp 1.5 before the start is still accepted, while the one 10 before it was not, so there
    // is some slack. The stage is put in upper case, 1.7 is clamped to 1, and the detail passes
    // unchanged.
    file.replaceWithText (R"({"ts": 999998.5, "stage": "separating", "pct": 1.7, "detail": "vocals"})");
    ASSERT_TRUE (applyProgressFile (file, start, p));
    EXPECT_EQ (p.stage, "SEPARATING");
    EXPECT_FLOAT_EQ (p.progress, 1.0f);
    EXPECT_EQ (p.detail, "vocals");

    // Text that does not parse, as a file caught in mid-write might not, is refused like a missing
    // one.
    file.replaceWithText ("{not json");
    EXPECT_FALSE (applyProgressFile (file, start, p));
}

TEST (ImportProgress, TheOutputIsReadForTheLatestStage)
{
    struct Case
    {
        const char* output;
        const char* stage;
        float progress;
    };
    // Separation runs from 0.05 to 0.65, so 45% gives 0.05 + 0.45 * 0.6 = 0.32. One transcribing
    // line gives 0.69 and three give 0.83, 0.07 for each further line. A long stem name is left
    // out of the stage. The last stage in the text wins, even if progress falls: chords followed
    // by drum sketch gives 0.88, not 0.95.
    const Case cases[] = {
        { "loading model\nseparating stems\n 45%|#####     | 9/20", "SEPARATING STEMS", 0.32f },
        { "separating\n100%|##########|", "SEPARATING STEMS", 0.65f },
        { "separating\n", "SEPARATING STEMS", 0.05f },
        { "separating\ntranscribing bass\ntranscribing drums\nTranscribing keys", "TRANSCRIBING KEYS", 0.83f },
        { "transcribing a very long stem name", "TRANSCRIBING", 0.69f },
        { "transcribing x\ndrum sketch\nstructure\nchords", "CHORDS + POLISH", 0.95f },
        { "chords\ndrum sketch", "DRUM SKETCH", 0.88f },
    };
    for (const auto& c : cases)
    {
        // A fresh record for each row, so no stage carries over from the one before.
        JobProgress p;
        ASSERT_TRUE (applyOutputGuess (c.output, p)) << c.output;
        EXPECT_EQ (p.stage, c.stage) << c.output;
        EXPECT_NEAR (p.progress, c.progress, 1e-5) << c.output;
    }

    // Without a known stage the guess reports false and the starting stage stays.
    JobProgress p;
    EXPECT_FALSE (applyOutputGuess ("just a log line", p));
    EXPECT_FALSE (applyOutputGuess ({}, p));
    EXPECT_EQ (p.stage, "STARTING");
}

TEST (MasterExport, LiveMutesAndSolosAreBakedIntoTheCopy)
{
    Song song;
    for (auto name : { "a", "b", "c", "d" })
        song.tracks.push_back (track (name, 1, 0));
    // Track d is muted in the saved song, which is why each expected string ends in m.
    song.tracks[3].muted = true;

    struct Case
    {
        // Track indexes from 0, standing for the live state laid over the saved mutes.
        std::set<int> muted, soloed;
        const char* expected; ///< per track: m muted, - playing
        // changed means that some track's mute differs from the saved song; anySoloed counts only
        // solos that hit a track.
        bool changed, anySoloed;
    };
    // A solo mutes the tracks outside it, but a mute beats a solo: with 0 muted and 0 and 2
    // soloed, only track 2 plays, giving "mm-m".
    const Case cases[] = {
        { {}, {}, "---m", false, false },
        { { 1 }, {}, "-m-m", true, false },
        { {}, { 0 }, "-mmm", true, true },
        // A soloed track saved as muted stays muted.
        { {}, { 3 }, "mmmm", true, true },
        { { 0 }, { 0, 2 }, "mm-m", true, true },
        // A soloed bus (past the tracks) solos no track.
        { {}, { 4 }, "---m", false, false },
    };
    for (const auto& c : cases)
    {
        // One song serves all rows, so a plan that wrote into it would spoil the rows after it.
        const auto plan = planMasterExport (song, c.muted, c.soloed);
        juce::String got;
        for (const auto& t : plan.song.tracks)
            got << (t.muted ? "m" : "-");
        EXPECT_EQ (got, c.expected);
        EXPECT_EQ (plan.changed, c.changed) << c.expected;
        EXPECT_EQ (plan.anySoloed, c.anySoloed) << c.expected;
    }
    EXPECT_FALSE (song.tracks[1].muted) << "the song itself is untouched";
}

// A plain checkout has no .venv: the master is made with the system's python3,
// as every other tool is; only without the tool does k4 render a bare WAV.
TEST (MasterExport, TheMasterNeedsOnlyTheToolAndRunsWithTheToolsInterpreter)
{
    TempFolder proj;
    // Never created here: only its path goes into the command.
    const auto songFile = proj.dir.getChildFile ("songs/tune_export.json");
    auto c = masterExportCommand (proj.dir, "tune", "tune_export", songFile);
    EXPECT_FALSE (c.mastered);
    // The output is named after the song, "tune", not after the export copy that is rendered.
    EXPECT_EQ (c.output, proj.dir.getChildFile ("songs/tune.wav"));
    // No k4 anywhere: the one on the PATH, whose failure to start names it.
    EXPECT_EQ (joined (c.args), "k4|render|" + songFile.getFullPathName() + "|" + c.output.getFullPathName());
    // An empty file is enough, since the choice rests on the file being there. create() also makes
    // the missing parent folders.
    const auto built = proj.dir.getChildFile ("app/build/k4_artefacts/Release/k4");
    ASSERT_TRUE (built.create().wasOk());
    c = masterExportCommand (proj.dir, "tune", "tune_export", songFile);
    EXPECT_EQ (joined (c.args),
               built.getFullPathName() + "|render|" + songFile.getFullPathName() + "|" + c.output.getFullPathName());

    // Adding the script alone switches the plan to mastering, and the output becomes
    // tune_master.wav, apart from the plain render's tune.wav.
    proj.dir.getChildFile ("tools/export_master.py").create();
    c = masterExportCommand (proj.dir, "tune", "tune_export", songFile);
    EXPECT_TRUE (c.mastered) << "no .venv: the system's python3 masters";
    EXPECT_EQ (c.args[0], venvPython (proj.dir));
    EXPECT_EQ (c.output, proj.dir.getChildFile ("songs/tune_master.wav"));
    // The mastering tool is given the copy's name, where k4 was given its full path.
    EXPECT_EQ (c.args[2], "tune_export");
    // The disk is looked at on each call, so the command must be built again to pick up the new
    // interpreter.
    proj.dir.getChildFile (".venv/bin/python").create();
    c = masterExportCommand (proj.dir, "tune", "tune_export", songFile);
    EXPECT_EQ (c.args[0], proj.dir.getChildFile (".venv/bin/python").getFullPathName());
    EXPECT_TRUE (c.mastered);
}

TEST (ExportCopy, TakesAFreeNameBesideAUsersSong)
{
    TempFolder songs;
    // A user's own song may already bear the export copy's name; the copy then has to step aside
    // to _2.
    songs.dir.getChildFile ("tune_export.json").replaceWithText ("{\"mine\": true}");
    const auto copy = freeSongFile (songs.dir, "tune_export");
    EXPECT_EQ (copy.getFileName(), "tune_export_2.json");
}

TEST (AnalysisResults, ObjectsAreReadAfterTheToolsLogLines)
{
    const juce::String output = "rendering pass 1\nmeasuring\n{\"pass\": true, \"iterations\": 3, "
                                "\"before\": {\"lufs\": -19.2}, \"after\": {\"lufs\": -14.1}, \"target\": \"club\", "
                                "\"moves\": [\"eq -1 dB at 300 Hz\", \"limiter +2 dB\"]}\n";
    const auto answer = toolJsonObject (output);
    ASSERT_TRUE (answer.isObject());
    // An empty string means success; otherwise the text is the message to show.
    EXPECT_TRUE (toolFailure (answer, output).isEmpty());
    EXPECT_EQ (autoMasterStatus (answer), "auto-master: PASS in 3 passes  |  -19.2 -> -14.1 LUFS  |  club");
    EXPECT_EQ (autoMasterMoves (answer).joinIntoString ("/"), "[master] eq -1 dB at 300 Hz/[master] limiter +2 dB");
    EXPECT_EQ (autoMasterChatLine (answer), "[ui] auto-master PASS - chain applied; undo restores");

    // A brace in a log line does not hide the answer after it.
    const auto afterBraces = toolJsonObject ("measuring {lufs} of {stems}\n{\"pass\": true,\n \"score\": 1}\n");
    // This answer spans two lines, so reading just the last line of the output would not find it.
    EXPECT_TRUE ((bool)afterBraces["pass"]);
    EXPECT_TRUE (toolJsonObject ("{not json\n").isVoid());

    const auto failed = toolJsonObject ("{\"error\": \"render failed\"}");
    // The tool's own error field supplies the message, even with no output to go with it.
    EXPECT_EQ (toolFailure (failed, {}), "render failed");
    const juce::String traceback ("Traceback (most recent call last):\n  File x\nValueError: no");
    EXPECT_TRUE (toolJsonObject (traceback).isVoid());
    // With no answer at all, the whole output becomes the message, so the traceback is kept.
    EXPECT_EQ (toolFailure ({}, traceback), traceback);

    // A failed check shows fix_first after FIX and takes its loudness from metrics. The score
    // 0.456 is rounded to 0.46 in the chat line.
    const auto check = toolJsonObject (R"({"pass": false, "fix_first": "too loud", "metrics": {"lufs": -7.5},
                                           "target": "streaming", "score": 0.456})");
    EXPECT_EQ (masterCheckStatus (check), "master check: FIX too loud  |  -7.5 LUFS  |  streaming");
    EXPECT_EQ (masterCheckChatLine (check), "[ui] master check FIX score 0.46 (streaming)");
}

TEST (AnalysisResults, ChordsAndEnergyComeFromTheirPrefixedLines)
{
    // The broken last line does not discard the good one before it, and the result is the inner
    // chords array, not the object around it.
    const auto chords =
        votedChords ("voting...\nCHORDS_JSON {\"chords\": [{\"chord\": \"Am\", \"bar\": 2}]}\nCHORDS_JSON broken\n");
    ASSERT_TRUE (chords.isArray());
    EXPECT_EQ (chords[0]["chord"].toString(), "Am");
    EXPECT_TRUE (votedChords ("nothing").isVoid());

    // The curves of several ENERGY_JSON lines are strung together in order: two values and then
    // one make three.
    const auto curve = energyCurve ("x\nENERGY_JSON {\"curve\": [0.1, 0.5]}\nENERGY_JSON {\"curve\": [1]}\n");
    // The extra parentheses keep the macro from splitting its argument at the commas inside the
    // braces.
    EXPECT_EQ (curve, (std::vector<float>{ 0.1f, 0.5f, 1.0f }));
    // A bare array has no curve field, so the result is empty.
    EXPECT_TRUE (energyCurve ("ENERGY_JSON [1,2]").empty());
}

} // namespace
} // namespace vexadaw::tools
