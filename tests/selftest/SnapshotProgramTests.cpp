// The real vexadaw --snapshot, started as a child process under the test's
// own Xvfb on a copy of fixture_root with a temporary HOME: which scene runs,
// what it prints, which PNGs it writes and how big they are, and that the
// song files are left as they were. The PNGs stay in the build tree
// (artefacts/snapshot) for a person to look at; they are never compared
// with stored pictures.
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <map>

namespace
{
// The build supplies these paths as macros. They should be full paths: juce::File expects one, and
// run() changes the working folder while the tests go on. The tests read or start what the paths
// name, except for artefacts, where keepPictures() deletes and writes folders.
const juce::File program (VEXADAW_PROGRAM);
const juce::File fixture (VEXADAW_SNAP_FIXTURE);
const juce::File artefacts (VEXADAW_SNAP_ARTEFACTS);
const juce::File historyTool (VEXADAW_SONG_HISTORY_TOOL);
const juce::File ghostTakes (VEXADAW_GHOST_TAKES);

/** The variables the runs set; each run clears all of them first. */
const char* const runVariables[] = {
    "VEXADAW_SNAPSHOT",        "VEXADAW_ROOT",           "VEXADAW_SONG",
    "VEXADAW_SNAP_SIZE",       "VEXADAW_SNAP_ONLY",      "VEXADAW_SNAP_TOWER",
    "VEXADAW_SNAP_FACES",      "VEXADAW_SCORE_PDF",      "VEXADAW_SNAP_MARQUEE",
    "VEXADAW_SNAP_NOTETOGGLE", "VEXADAW_A11Y_CENSUS",    "VEXADAW_SNAP_ERRORS",
    "VEXADAW_SNAP_BAY",        "VEXADAW_PERF_PAINT",     "VEXADAW_HOTPLUG_E2E",
    "VEXADAW_SNAP_MANY",       "VEXADAW_SNAP_DROPVEIL",  "VEXADAW_SNAP_TIMEMACHINE",
    "VEXADAW_SNAP_F4HISTORY",  "VEXADAW_SNAP_OVERFLOW",  "VEXADAW_SNAP_IMPORT",
    "VEXADAW_SNAP_SONGPICK2",  "VEXADAW_SNAP_AUDSTREAM", "VEXADAW_SNAP_DECKCYCLE",
    "VEXADAW_SNAP_AGENTMODE",  "VEXADAW_SNAP_SONGPICK",  "VEXADAW_SNAP_HELP",
};

// What one child run left behind. The defaults describe a program that never started: no lines,
// exit code -1, not finished. A test that asserts finished first therefore stops before it reads
// output that isn't there.
struct RunResult
{
    juce::StringArray lines;
    int exitCode = -1;
    bool finished = false;

    // Keeps whole lines in their printed order and matches case from the first character. A prefix
    // that ends in a space or bracket matters: "[a11y] " does not pick up "[a11y-unnamed] " lines.
    // No match gives an empty array, which the tests use to show that something was not printed.
    juce::StringArray withPrefix (const juce::String& prefix) const
    {
        juce::StringArray found;
        for (const auto& l : lines)
            if (l.startsWith (prefix))
                found.add (l);
        return found;
    }
};

/** A copied fixture root, a home and a working folder of their own. */
struct SnapshotRun
{
    // createTempFile only picks an unused name and creates nothing on disk. base must stay the
    // first member, because root, home and work are initialised from it in the order of
    // declaration.
    juce::File base = juce::File::createTempFile ("snapshot-run");
    juce::File root = base.getChildFile ("root");
    juce::File home = base.getChildFile ("home");
    juce::File work = base.getChildFile ("work");

    SnapshotRun()
    {
        // Each run works on its own copy, so whatever the program or makeHistory() writes never
        // reaches the fixture that the other tests start from.
        fixture.copyDirectoryTo (root);
        home.createDirectory();
        work.createDirectory();
    }
    // Everything under base goes with the object, so keepPictures() and all checks on files have
    // to happen while the run is still in scope.
    ~SnapshotRun() { base.deleteRecursively(); }

    // The file name has to match the VEXADAW_SONG value that run() sets, or the tests would
    // compare a song the program never opened.
    juce::File song() const { return root.getChildFile ("songs/snapdemo.json"); }

    /** Makes the root a tiny git repository with two versions of the song and
        the real statistics tool, so the history view has a story to show. */
    void makeHistory() const
    {
        // The ASSERT macros return without a value, so a helper that uses them has to be a void
        // function.
        ASSERT_TRUE (root.getChildFile ("tools").createDirectory());
        ASSERT_TRUE (historyTool.copyFileTo (root.getChildFile ("tools/song_history.py")));
        ASSERT_TRUE (git ({ "init", "-q" }));
        // Only songs is added, so the copied tool stays untracked. The later commit with -a takes
        // in changes to tracked files alone, which keeps both commits down to the song folder.
        ASSERT_TRUE (git ({ "add", "songs" }));
        ASSERT_TRUE (git ({ "commit", "-q", "-m", "snapdemo: first sketch" }));
        const auto text = song().loadFileAsString();
        // The fixture must hold this exact text, with one space after the colon. Without it the
        // file would stay the same, git would have nothing to commit and the next assertion would
        // fail. Afterwards the song on disk is the second version, with pitch 38.
        ASSERT_TRUE (song().replaceWithText (text.replaceFirstOccurrenceOf ("\"pitch\": 36", "\"pitch\": 38")));
        ASSERT_TRUE (git ({ "commit", "-q", "-a", "-m", "accept proposal on snapdemo: take two" }));
    }

    /** The three versions of a take the ghost stages stream in. */
    void prepareTakeVersions() const
    {
        for (int k = 1; k <= 3; ++k)
        {
            // Gives snapdemo.s1.json, snapdemo.s2.json and snapdemo.s3.json, which keep their
            // names when they are copied in next to the song.
            const auto name = "snapdemo.s" + juce::String (k) + ".json";
            ASSERT_TRUE (ghostTakes.getChildFile (name).copyFileTo (root.getChildFile ("songs/" + name)));
        }
    }

    /** A git query's trimmed output (empty when it fails). */
    juce::String gitText (const juce::StringArray& args) const
    {
        // The -C option makes git work in the copied root, whatever the test's own working folder
        // is. Queries make no commit, so the user name and mail that git() passes are not needed
        // here.
        juce::StringArray command{ "git", "-C", root.getFullPathName() };
        command.addArray (args);
        juce::ChildProcess process;
        if (! process.start (command))
            return {};
        const auto out = process.readAllProcessOutput();
        // The exit code counts only once the process has ended, hence the wait in front of it.
        // Trimming drops the newline git prints, so a commit id comes out at its bare length.
        return process.waitForProcessToFinish (30000) && process.getExitCode() == 0 ? out.trim() : juce::String();
    }

    // Runs one git command in the copied root and tells whether it ended with exit code 0. Its
    // output is thrown away; use gitText() where the answer matters.
    bool git (const juce::StringArray& args) const
    {
        // git refuses to commit without an identity, and run() points HOME at a temporary folder
        // for the whole test process, so the user's git settings can't be relied on. The -c
        // options have to stand before the subcommand, which is why args are added last.
        juce::StringArray command{
            "git", "-C", root.getFullPathName(), "-c", "user.name=snap", "-c", "user.email=snap@localhost"
        };
        command.addArray (args);
        juce::ChildProcess process;
        if (! process.start (command))
            return false;
        // The output is read though nobody uses it: a child that fills its pipe would block on
        // writing and never finish.
        process.readAllProcessOutput();
        return process.waitForProcessToFinish (30000) && process.getExitCode() == 0;
    }

    // Sets up the environment, starts the program in the work folder, collects its standard output
    // and then its exit code. Environment and working folder belong to the whole test process and
    // the child inherits them, so two runs must not overlap.
    RunResult run (const std::map<std::string, juce::String>& vars, const juce::StringArray& args,
                   int timeoutMs = 90000)
    {
        // Variables set for an earlier run stay in the test process, so they would switch on
        // scenes in this one. A variable newly used by a test has to be added to runVariables as
        // well, or it leaks into the runs after it.
        for (auto* v : runVariables)
            ::unsetenv (v);
        ::setenv ("VEXADAW_SNAPSHOT", "1", 1);
        ::setenv ("VEXADAW_ROOT", root.getFullPathName().toRawUTF8(), 1);
        ::setenv ("VEXADAW_SONG", "snapdemo", 1);
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        // Applied last, so a test can override one of the defaults above, such as the song name.
        for (const auto& [name, value] : vars)
            ::setenv (name.c_str(), value.toRawUTF8(), 1);

        // The snapshot folder is named relative to the working folder.
        const auto previous = juce::File::getCurrentWorkingDirectory();
        // This has to come before the start, because the child takes over the working folder at
        // that moment. Relative names such as "score.pdf" or "ui_snap" then end up under work.
        work.setAsCurrentWorkingDirectory();
        juce::ChildProcess process;
        juce::StringArray command{ program.getFullPathName() };
        command.addArray (args);
        RunResult result;
        // Asking for standard output alone keeps messages on the error stream out of the lines,
        // where they could upset the exact comparisons in the tests.
        if (process.start (command, juce::ChildProcess::wantStdOut))
        {
            // Reads until the child closes its output, then waits. In the other order a child with
            // much to print could stall on a full pipe.
            const auto output = process.readAllProcessOutput();
            result.finished = process.waitForProcessToFinish (timeoutMs);
            result.exitCode = (int)process.getExitCode();
            result.lines.addLines (output);
        }
        // Runs whether or not the start worked, so the test process never stays in a folder that
        // the destructor is about to delete.
        previous.setAsCurrentWorkingDirectory();
        return result;
    }

    /** Keeps the run's PNGs in the build tree for a reviewer. */
    void keepPictures (const juce::File& folder, const juce::String& runName) const
    {
        auto target = artefacts.getChildFile (runName);
        // Clears the pictures of an earlier test session, so a shot that is no longer taken
        // doesn't linger among the new ones.
        target.deleteRecursively();
        target.createDirectory();
        // Only PNGs directly in the folder are taken. A folder that was never made yields no files
        // and leaves the target empty.
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*.png"))
            f.copyFileTo (target.getChildFile (f.getFileName()));
    }
};

/** key=value items of a state line (the text before the first "=" item is skipped). */
juce::StringPairArray values (const juce::String& line)
{
    // A key that is missing reads as an empty string, and getIntValue() turns that into 0. Where 0
    // is the wanted value, compare the text with "0" instead, so that a missing item fails.
    juce::StringPairArray found;
    juce::StringArray tokens;
    tokens.addTokens (line, " ", {});
    // Splits at the first equals sign: "lanes=5" gives lanes and 5, and "a=b=c" gives a and b=c.
    // Tokens without one, such as "[overflow]" and "top", are skipped wherever they stand. A value
    // can't contain a space, and a repeated key keeps its last value.
    for (const auto& t : tokens)
        if (t.contains ("="))
            found.set (t.upToFirstOccurrenceOf ("=", false, false), t.fromFirstOccurrenceOf ("=", false, false));
    return found;
}

/** The files of the run's "[snapshot] <file> <size>" lines, in order. */
juce::StringArray shotFiles (const RunResult& result)
{
    juce::StringArray files;
    // "[snapshot] main.png 1680x1020" is cut after "] " and then at the next space, which leaves
    // main.png. The "wrote" lines share the tag but have another layout and would add a file
    // called "wrote".
    for (const auto& l : result.withPrefix ("[snapshot] "))
        if (! l.startsWith ("[snapshot] wrote "))
            files.add (l.fromFirstOccurrenceOf ("] ", false, false).upToFirstOccurrenceOf (" ", false, false));
    return files;
}

// A missing or unreadable file loads as a null image, which has width and height 0. The comparison
// with the expected size then fails without any separate check that the file exists.
juce::Rectangle<int> pictureSize (const juce::File& f)
{
    const auto image = juce::ImageFileFormat::loadFrom (f);
    return { image.getWidth(), image.getHeight() };
}
} // namespace

// One run with several extras switched on at once, since starting the program is the slow part to
// repeat. It checks the printed lines against the files on disk, then the faces, the PDF and the
// untouched song.
TEST (SnapshotProgram, TheDefaultSuiteTakesItsShotsInTableOrderAndChangesNoSong)
{
    SnapshotRun r;
    r.makeHistory();
    // Read after makeHistory(), which itself rewrites the song; an earlier copy would differ even
    // if the program changed nothing.
    const auto songBefore = r.song().loadFileAsString();
    const auto result = r.run ({ { "VEXADAW_SCORE_PDF", "score.pdf" },
                                 { "VEXADAW_SNAP_TOWER", "1" },
                                 { "VEXADAW_SNAP_NOTETOGGLE", "1" },
                                 { "VEXADAW_SNAP_FACES", "bass, bass:0,Bass" } },
                               { "--snapshot" });
    ASSERT_TRUE (result.finished) << "the suite quits by itself";
    // No folder follows --snapshot in this run, and the shots then go to ui_snap in the working
    // folder.
    const auto folder = r.work.getChildFile ("ui_snap");
    r.keepPictures (folder, "suite");

    // Each of the table's shots, in order, each from its real panel.
    const char* const order[] = { "main.png",  "agent_mode.png",  "morph_out.png", "live.png",        "mix.png",
                                  "score.png", "roll.png",        "roll_top.png",  "roll_bottom.png", "history.png",
                                  "rack.png",  "rack_master.png", "tune.png",      "sounds.png",      "bay.png" };
    juce::StringArray reported;
    for (const auto& l : result.lines)
        if (l.startsWith ("[snapshot] ") && ! l.startsWith ("[snapshot] wrote "))
            reported.add (l.fromFirstOccurrenceOf ("] ", false, false).upToFirstOccurrenceOf (" ", false, false));
    // Comparing the whole arrays catches a missing, an extra and a swapped shot alike. A new shot
    // in the suite needs its file name added at the right place in order.
    EXPECT_EQ (reported, juce::StringArray (order, juce::numElementsInArray (order)))
        << result.lines.joinIntoString ("\n");

    for (const auto& l : result.withPrefix ("[snapshot] "))
    {
        if (l.startsWith ("[snapshot] wrote "))
            continue;
        juce::StringArray parts;
        parts.addTokens (l, " ", {});
        // The three parts are the tag, the file name and the size. This assertion has to pass
        // before parts[1] and parts[2] mean anything, and it relies on file names without spaces.
        ASSERT_EQ (parts.size(), 3) << l;
        EXPECT_EQ (parts[2], "1680x1020") << l;
        // The line above checks the size the program claims; this one opens the PNG and checks the
        // size it really has.
        EXPECT_EQ (pictureSize (folder.getChildFile (parts[1])), juce::Rectangle<int> (1680, 1020)) << l;
    }
    EXPECT_TRUE (result.withPrefix ("[pending] ").isEmpty()) << result.lines.joinIntoString ("\n");

    ASSERT_EQ (result.withPrefix ("[menus] ").size(), 1);
    EXPECT_TRUE (result.withPrefix ("[menus] ")[0].contains ("=")) << result.withPrefix ("[menus] ")[0];
    EXPECT_TRUE (result.withPrefix ("NOTETOGGLE").isEmpty()) << "the toggle check needs a marquee";

    // Faces: the instrument and first effect of "bass"; "Bass" names no track.
    const auto faces = result.withPrefix ("[face] ");
    // Three names are asked for and two faces come back, so "Bass" is neither matched to "bass"
    // nor answered with a face line.
    ASSERT_EQ (faces.size(), 2) << result.lines.joinIntoString ("\n");
    EXPECT_TRUE (faces[0].startsWith ("[face] bass_warm | ")) << faces[0];
    EXPECT_TRUE (faces[1].startsWith ("[face] fx_comp | ")) << faces[1];
    EXPECT_TRUE (folder.getChildFile ("face_bass_warm.png").existsAsFile());
    // One such line for each of the two faces; the shots in the table are reported without
    // "wrote".
    EXPECT_EQ (result.withPrefix ("[snapshot] wrote ").size(), 2);

    // The score as PDF, checked by qpdf.
    const auto pdf = r.work.getChildFile ("score.pdf");
    ASSERT_TRUE (pdf.existsAsFile());
    juce::ChildProcess qpdf;
    ASSERT_TRUE (qpdf.start (juce::StringArray{ "qpdf", "--check", pdf.getFullPathName() }));
    qpdf.readAllProcessOutput();
    qpdf.waitForProcessToFinish (30000);
    // qpdf ends with a code other than 0 for warnings too, not just for errors, so the PDF has to
    // pass without either.
    EXPECT_EQ (qpdf.getExitCode(), 0u);

    // The views stage a take, follow actions and a verdict: none of it is saved.
    EXPECT_EQ (r.song().loadFileAsString(), songBefore);
    // The home folder is new and empty for this run, so a file found here could only come from the
    // program.
    EXPECT_FALSE (r.home.getChildFile (".config/vexadaw/view_state.json").exists());
}

TEST (SnapshotProgram, OnlyOneShotInAQuotedFolderAtAClampedSize)
{
    SnapshotRun r;
    auto folder = r.work.getChildFile ("my shots");
    folder.createDirectory();
    // Plain text, not a picture: if the program left it alone, loading it would give size 0 by 0
    // and the check at the end would fail.
    folder.getChildFile ("rack_master.png").replaceWithText ("an older shot");

    // The quotes are part of the argument, as no shell is involved to strip them, yet the shots
    // must land in the folder without quotes. The size is out of range both ways: width 100 is
    // raised to 640 and height 99999 is lowered to 4320.
    const auto result = r.run ({ { "VEXADAW_SNAP_ONLY", "rackmaster" }, { "VEXADAW_SNAP_SIZE", "100x99999" } },
                               { "--snapshot", "\"my shots\"" });
    ASSERT_TRUE (result.finished);
    r.keepPictures (folder, "only");
    const auto shots = result.withPrefix ("[snapshot] ");
    ASSERT_EQ (shots.size(), 1) << result.lines.joinIntoString ("\n");
    // The name that selects a shot is not its file name: "rackmaster" selects rack_master.png.
    EXPECT_EQ (shots[0], "[snapshot] rack_master.png 640x4320");
    EXPECT_EQ (pictureSize (folder.getChildFile ("rack_master.png")), juce::Rectangle<int> (640, 4320))
        << "the older file is replaced";
}

TEST (SnapshotProgram, AMarqueeSelectsNotesAndTheToggleTakesOneOutAndBack)
{
    SnapshotRun r;
    // "1920" has no height, so it isn't taken as a size and the shot comes out at 1680x1020, the
    // same as with no size given.
    const auto result = r.run ({ { "VEXADAW_SNAP_ONLY", "main" },
                                 { "VEXADAW_SNAP_SIZE", "1920" },
                                 { "VEXADAW_SNAP_MARQUEE", "1600,900,0,150" },
                                 { "VEXADAW_SNAP_NOTETOGGLE", "1" } },
                               { "--snapshot", "marquee" });
    ASSERT_TRUE (result.finished);
    r.keepPictures (r.work.getChildFile ("marquee"), "marquee");
    EXPECT_EQ (result.withPrefix ("[snapshot] "), juce::StringArray ("[snapshot] main.png 1680x1020"));

    const auto toggle = result.withPrefix ("NOTETOGGLE ");
    ASSERT_EQ (toggle.size(), 1) << result.lines.joinIntoString ("\n");
    // This local hides the helper function values() inside the test, so the items are split by
    // hand here.
    juce::StringPairArray values;
    juce::StringArray items;
    items.addTokens (toggle[0].fromFirstOccurrenceOf (" ", false, false), " ", {});
    for (const auto& item : items)
        values.set (item.upToFirstOccurrenceOf ("=", false, false), item.fromFirstOccurrenceOf ("=", false, false));
    const int before = values["before"].getIntValue();
    // If the marquee caught nothing, the line would be "NOTETOGGLE empty", before would read as 0
    // and the test would fail here. A good line could have before=12, after=11 and back=12.
    EXPECT_GT (before, 0) << toggle[0];
    EXPECT_EQ (values["after"].getIntValue(), before - 1) << toggle[0];
    EXPECT_EQ (values["back"].getIntValue(), before) << toggle[0];
}

TEST (SnapshotProgram, AnUnknownOnlyNameTakesNoShotAndAnEmptyMarqueeSaysSo)
{
    SnapshotRun r;
    // "Main" differs from the valid "main" only in its capital, which shows that shot names are
    // matched by case. The marquee still runs although no shot is taken.
    const auto result = r.run (
        { { "VEXADAW_SNAP_ONLY", "Main" }, { "VEXADAW_SNAP_MARQUEE", "5,5,6,6" }, { "VEXADAW_SNAP_NOTETOGGLE", "1" } },
        { "--snapshot", "out" });
    ASSERT_TRUE (result.finished);
    EXPECT_TRUE (result.withPrefix ("[snapshot] ").isEmpty()) << result.lines.joinIntoString ("\n");
    EXPECT_EQ (result.withPrefix ("NOTETOGGLE"), juce::StringArray ("NOTETOGGLE empty"));
    // The output folder is made even when nothing is written into it.
    EXPECT_TRUE (r.work.getChildFile ("out").isDirectory());
}

TEST (SnapshotProgram, SmallScenesRunAloneAndQuitByThemselves)
{
    struct Case
    {
        const char* name;
        std::map<std::string, juce::String> vars;
        // Compared as the complete line, despite its name: the run must print exactly this one
        // line among those picked out below.
        const char* expectedPrefix;
    } cases[] = {
        { "errors",
          { { "VEXADAW_SNAP_ERRORS", "1" }, { "VEXADAW_SNAP_BAY", "1" } },
          "[snapshot] errors.png 1680x1020" },
        { "hotplug", { { "VEXADAW_HOTPLUG_E2E", "2" }, { "VEXADAW_SNAP_ERRORS", "1" } }, "HOTPLUG_ARMED hold_ms=2000" },
        { "dropveil", { { "VEXADAW_SNAP_DROPVEIL", "1" } }, "[snapshot] dropveil.png 1680x1020" },
        { "bay", { { "VEXADAW_SNAP_BAY", "1" } }, "[snapshot] bay.png 1680x1020" },
    };
    for (const auto& c : cases)
    {
        // A fresh root and home for each case, so no scene sees what the one before it left
        // behind.
        SnapshotRun r;
        const auto result = r.run (c.vars, { "--snapshot" });
        ASSERT_TRUE (result.finished) << c.name;
        r.keepPictures (r.work.getChildFile ("ui_snap"), c.name);
        juce::StringArray own;
        // Gathers the lines of all scenes, not just the expected one, so a second scene that also
        // ran would show up as an extra entry.
        for (const auto& l : result.lines)
            if (l.startsWith ("[snapshot]") || l.startsWith ("HOTPLUG") || l.startsWith ("[pending]"))
                own.add (l);
        EXPECT_EQ (own, juce::StringArray (c.expectedPrefix)) << c.name << "\n" << result.lines.joinIntoString ("\n");
    }
}

TEST (SnapshotProgram, TheCensusCountsEveryUnnamedControlOnItsOwnLine)
{
    SnapshotRun r;
    const auto result = r.run ({ { "VEXADAW_A11Y_CENSUS", "1" } }, { "--snapshot" });
    ASSERT_TRUE (result.finished);
    const auto header = result.withPrefix ("[a11y] ");
    ASSERT_EQ (header.size(), 1) << result.lines.joinIntoString ("\n");
    juce::StringPairArray values;
    juce::StringArray items;
    items.addTokens (header[0].fromFirstOccurrenceOf (" ", false, false), " ", {});
    for (const auto& item : items)
        values.set (item.upToFirstOccurrenceOf ("=", false, false), item.fromFirstOccurrenceOf ("=", false, false));
    const int interactive = values["interactive"].getIntValue(), named = values["named"].getIntValue();
    EXPECT_GT (interactive, 10) << header[0];
    // The walk also passes components that are not controls, so it has to count more than the
    // interactive ones.
    EXPECT_GT (values["walked"].getIntValue(), interactive);
    // The totals must agree with each other and with the number of detail lines. With
    // interactive=40 and named=38, unnamed has to be 2 with two lines, and the check further down
    // would still fail because it wants every control named.
    EXPECT_EQ (values["unnamed"].getIntValue(), interactive - named);
    EXPECT_EQ (result.withPrefix ("[a11y-unnamed] ").size(), interactive - named);
    EXPECT_EQ (named, interactive) << "every control has a name\n" << result.lines.joinIntoString ("\n");
    EXPECT_TRUE (result.withPrefix ("[snapshot] ").isEmpty());
}

TEST (SnapshotProgram, PaintTimingPrintsOneLinePerViewWithTheClampedCount)
{
    SnapshotRun r;
    // A count of 2 is below the smallest allowed and is raised to 5, which is the n=5 in the
    // pattern below.
    const auto result = r.run ({ { "VEXADAW_PERF_PAINT", "2" } }, { "--snapshot" });
    ASSERT_TRUE (result.finished);
    const auto perf = result.withPrefix ("PERF paint view=");
    ASSERT_EQ (perf.size(), 4) << result.lines.joinIntoString ("\n");
    const char* const views[] = { "arrange", "mix", "live", "arrange+ghost" };
    for (int i = 0; i < 4; ++i)
    {
        // The " mean=" after the name keeps "arrange" from also accepting the "arrange+ghost"
        // line, so the order of the views is really checked.
        EXPECT_TRUE (perf[i].startsWith (juce::String ("PERF paint view=") + views[i] + " mean=")) << perf[i];
        EXPECT_TRUE (perf[i].matchesWildcard ("PERF paint view=* mean=*ms p50=*ms p95=*ms n=5", false)) << perf[i];
    }
}

//==============================================================================
// The suite's probes on the real panels, and its two streaming chains.

TEST (SnapshotProbes, HistoryTallLanesImportAndTheSongBoxOnTheRealPanels)
{
    SnapshotRun r;
    r.makeHistory();
    // makeHistory() leaves two commits, so HEAD~1 is the first sketch. The length check that
    // follows catches a failed query, which returns an empty string instead of a 40-digit id.
    const auto firstSketch = r.gitText ({ "rev-parse", "HEAD~1" });
    ASSERT_EQ (firstSketch.length(), 40);
    const auto songBefore = r.song().loadFileAsString();

    // "none" names no shot of the list: only the probes' own shots are taken.
    const auto result = r.run ({ { "VEXADAW_SNAP_ONLY", "none" },
                                 { "VEXADAW_SNAP_IMPORT", "1" },
                                 { "VEXADAW_SNAP_TIMEMACHINE", firstSketch },
                                 { "VEXADAW_SNAP_F4HISTORY", "1" },
                                 { "VEXADAW_SNAP_OVERFLOW", "1" },
                                 { "VEXADAW_SNAP_SONGPICK2", "1" } },
                               { "--snapshot" });
    ASSERT_TRUE (result.finished) << "the suite quits by itself";
    const auto folder = r.work.getChildFile ("ui_snap");
    r.keepPictures (folder, "probes");
    const auto all = result.lines.joinIntoString ("\n");

    EXPECT_EQ (shotFiles (result), juce::StringArray ({ "import.png", "timemachine.png", "f4_history.png",
                                                        "overflow_top.png", "overflow_mid.png" }))
        << all;
    for (const auto& file : shotFiles (result))
        EXPECT_EQ (pictureSize (folder.getChildFile (file)), juce::Rectangle<int> (1680, 1020)) << file;
    EXPECT_TRUE (result.withPrefix ("[pending] ").isEmpty()) << all;

    // The history panel over agent mode rides above the veil, clear of the engine room.
    const auto f4 = result.withPrefix ("[f4history] ");
    ASSERT_EQ (f4.size(), 1) << all;
    EXPECT_TRUE (f4[0].startsWith ("[f4history] agentMode=1 vis=1 z_ok=1 clearRoom=1 bounds=")) << f4[0];
    // The bounds are four numbers parted by spaces, and values() would keep only the first.
    // Everything after "bounds=" is split here instead, so it has to remain the last item on the
    // line.
    juce::StringArray bounds;
    bounds.addTokens (f4[0].fromFirstOccurrenceOf ("bounds=", false, false), " ", {});
    ASSERT_EQ (bounds.size(), 4) << f4[0];
    EXPECT_GT (bounds[2].getIntValue(), 100) << f4[0];
    EXPECT_GT (bounds[3].getIntValue(), 100) << f4[0];

    // Tall lanes beside the history panel: cut at the area's edges, never
    // drawn over the ruler or below the area, at the top and scrolled.
    const auto overflow = result.withPrefix ("[overflow] ");
    ASSERT_EQ (overflow.size(), 2) << all;
    EXPECT_TRUE (overflow[0].startsWith ("[overflow] top lanes=")) << overflow[0];
    EXPECT_TRUE (overflow[1].startsWith ("[overflow] mid lanes=")) << overflow[1];
    for (const auto& line : overflow)
    {
        auto v = values (line);
        EXPECT_GT (v["lanes"].getIntValue(), 1) << line;
        EXPECT_GE (v["banded"].getIntValue(), 1) << "a lane at the edge is cut: " << line;
        // Compared as text on purpose: through getIntValue() a missing item would read as 0 and
        // pass.
        EXPECT_EQ (v["bleed"], "0") << line;
        EXPECT_EQ (v["barbleed"], "0") << line;
        EXPECT_EQ (v["hist"], "1") << line;
        EXPECT_EQ (v["scale"], "2.20") << line;
    }

    // The second press opens the picker again: the box keeps no open latch.
    EXPECT_EQ (result.withPrefix ("SONGPICK "), juce::StringArray ("SONGPICK first=1 latch1=0 second=1 latch2=0"))
        << all;

    // The time machine's preview went back to now: no take is left behind
    // and the song is as it was.
    EXPECT_FALSE (r.root.getChildFile ("songs/_prop_snapdemo.json").exists());
    EXPECT_FALSE (r.root.getChildFile ("songs/_prop_snapdemo.preview").exists());
    // The previewed version has pitch 36 and the current song 38, so a preview written into the
    // song would show up here.
    EXPECT_EQ (r.song().loadFileAsString(), songBefore);
}

TEST (SnapshotProbes, TheStreamingChainsEndTheRunThemselves)
{
    // The last case switches on both chains and expects one audstream line and no deckcycle line:
    // the audition chain wins and the other never starts.
    struct Case
    {
        const char* name;
        std::map<std::string, juce::String> vars;
        const char* shot;
        int audstream, deckcycle; ///< expected line counts
    } cases[] = {
        { "audstream", { { "VEXADAW_SNAP_AUDSTREAM", "1" } }, "aud_stream.png", 1, 0 },
        { "deckcycle", { { "VEXADAW_SNAP_DECKCYCLE", "1" } }, "deck_cycle.png", 0, 2 },
        { "both: only the audition chain",
          { { "VEXADAW_SNAP_AUDSTREAM", "1" }, { "VEXADAW_SNAP_DECKCYCLE", "1" } },
          "aud_stream.png",
          1,
          0 },
    };
    for (const auto& c : cases)
    {
        SnapshotRun r;
        // The takes have to be in the songs folder before the program starts, because the chains
        // stream from them.
        r.prepareTakeVersions();
        const auto result = r.run (c.vars, { "--snapshot" });
        ASSERT_TRUE (result.finished) << c.name;
        // The folder is named after the shot, since the case name can hold a colon and spaces. Two
        // cases share aud_stream.png, so the pictures of the later one are those that stay.
        r.keepPictures (r.work.getChildFile ("ui_snap"), juce::String ("chain_") + c.shot);
        const auto all = result.lines.joinIntoString ("\n");

        // The chain's shot only: the shot list, the faces and the suite's quit never come.
        EXPECT_EQ (shotFiles (result), juce::StringArray (c.shot)) << c.name << "\n" << all;
        EXPECT_EQ (pictureSize (r.work.getChildFile ("ui_snap").getChildFile (c.shot)),
                   juce::Rectangle<int> (1680, 1020))
            << c.name;
        EXPECT_TRUE (result.withPrefix ("[pending] ").isEmpty()) << all;

        const auto aud = result.withPrefix ("[audstream] ");
        const auto deck = result.withPrefix ("[deckcycle] ");
        // A count of 0 proves that the other chain stayed quiet. The counts also guard the
        // indexing below, which reads aud[0], deck[0] and deck[1].
        ASSERT_EQ (aud.size(), c.audstream) << c.name << "\n" << all;
        ASSERT_EQ (deck.size(), c.deckcycle) << c.name << "\n" << all;
        if (c.audstream > 0)
        {
            // The new stream runs while the delivered take is heard, over
            // lanes that each still have their track.
            auto v = values (aud[0]);
            EXPECT_EQ (v["auditioning"], "1") << aud[0];
            EXPECT_EQ (v["streaming"], "1") << aud[0];
            EXPECT_GE (v["lanes"].getIntValue(), 4) << aud[0];
            // Both sides are text, and two missing items would be equal. The check above, which
            // wants at least 4 lanes, rules that out.
            EXPECT_EQ (v["modeled"], v["lanes"]) << "every lane has its track: " << aud[0];
        }
        if (c.deckcycle > 0)
        {
            EXPECT_TRUE (deck[0].startsWith ("[deckcycle] pending chipR=")) << deck[0];
            EXPECT_TRUE (deck[1].startsWith ("[deckcycle] compose2 chipR=")) << deck[1];
            // The waiting take shows KEEP and PASS right of the chip row.
            auto pending = values (deck[0]);
            EXPECT_NE (pending["acc"], "off") << deck[0];
            EXPECT_NE (pending["rej"], "off") << deck[0];
            EXPECT_EQ (pending["ok"], "1") << deck[0];
            EXPECT_EQ (values (deck[1])["ok"], "1") << deck[1];
            // The kept take is merged into the song.
            EXPECT_FALSE (r.root.getChildFile ("songs/_prop_snapdemo.json").exists());
        }
    }
}

// The tests bring their own main because JUCE has to be set up around them. Google Test goes first
// and takes its own options out of argv.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    // Has to live until RUN_ALL_TESTS() has returned, as its destructor shuts JUCE down while the
    // tests still use its classes.
    juce::ScopedJuceInitialiser_GUI gui;
    return RUN_ALL_TESTS();
}
