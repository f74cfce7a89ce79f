// k4 as its callers use it: the built program in a child process, with its own
// HOME, project root and environment, judged by exit code and output.

#include "plugins/faust/BuiltinDsp.h"
#include "support/ProgramRun.h"

#include <juce_core/juce_core.h>
#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

#include <algorithm>

using vexadaw::testing::ProgramResult;
using vexadaw::testing::runProgram;

namespace
{
// Fixture that gives each test a folder of its own, used as the child's home and working
// directory, with an empty "root" inside as project root. Tests can therefore name files
// relatively and look for results in the same folder, and nothing is shared between tests.
class K4 : public ::testing::Test
{
protected:
    // TemporaryFile is used here just to pick an unused path. SetUp makes a directory at that
    // path, and TearDown has to remove it recursively because a plain file delete does not remove
    // a folder with contents.
    juce::TemporaryFile home{ "k4home" };
    juce::File folder;

    void SetUp() override
    {
        folder = home.getFile();
        folder.createDirectory();
        folder.getChildFile ("root").createDirectory();
    }
    void TearDown() override { folder.deleteRecursively(); }

    // Runs the program once and returns its exit code and captured output. The map is taken by
    // value so that the defaults can be added to it without touching the caller's copy.
    ProgramResult k4 (const std::vector<std::string>& args, std::map<std::string, std::string> env = {})
    {
        // emplace leaves an existing key alone, so a test that passes its own HOME or VEXADAW_ROOT
        // wins over the default set here.
        env.emplace ("HOME", folder.getFullPathName().toStdString());
        env.emplace ("XDG_CONFIG_HOME", "");
        env.emplace ("VEXADAW_ROOT", folder.getChildFile ("root").getFullPathName().toStdString());
        return runProgram (VEXADAW_K4_PROGRAM, args, env, folder.getFullPathName().toStdString(), 60.0);
    }

    // Puts a text file into the test's folder, replacing an earlier one of that name, and returns
    // its File so that the test can read it again after a run.
    juce::File write (const juce::String& name, const juce::String& text)
    {
        auto f = folder.getChildFile (name);
        f.replaceWithText (text);
        return f;
    }
};

// The whole standard output of a run that falls through to the boot test. It is compared for
// equality, so one extra log line on standard output fails the tests that use it.
const std::string bootLine = "[k4] Tracktion Engine booted OK.\n";
} // namespace

// An unknown word, or a known command with too few arguments, is no error: both run the boot test
// and exit 0. Once there are enough arguments the command itself runs, and a missing song gives
// exit 2.
TEST_F (K4, CommandWordsArgumentCountsAndTheBootTest)
{
    // One command line and its expected result. The folder holds no song files, so the rows that
    // get as far as opening one must report it as missing.
    struct Case
    {
        std::vector<std::string> args;
        int exitCode;
        std::string out;     // whole standard output ("*" when not checked)
        std::string errPart; // part of standard error
    } cases[] = {
        { {}, 0, bootLine, "" },
        { { "render", "song.json" }, 0, bootLine, "" }, // too few arguments
        { { "resave", "a.json" }, 0, bootLine, "" },
        { { "Instruments" }, 0, bootLine, "" }, // words compare case-sensitively
        { { "instruments " }, 0, bootLine, "" },
        { { "no-such-command", "x", "y" }, 0, bootLine, "" },
        { { "serve" }, 0, "[k4] serve ready (cancellable)\n", "" }, // standard input is empty
        { { "faces", "song.json", "out" }, 2, "", "[k4] ERROR: no such file " },
        { { "render", "a.json" }, 0, bootLine, "" },
        { { "score-probe" }, 0, bootLine, "" },
        { { "list-launcher", "song.json" }, 2, "", "[k4] ERROR: no such file " },
        { { "list-params", "song.json" }, 2, "", "[k4] ERROR: no such file " },
    };
    for (const auto& c : cases)
    {
        auto r = k4 (c.args);
        // The first row has no arguments, so args[0] may not be read for it.
        const auto label = c.args.empty() ? std::string ("(none)") : c.args[0];
        EXPECT_EQ (r.exitCode, c.exitCode) << label << "\n" << r.err;
        if (c.out != "*")
        {
            EXPECT_EQ (r.out, c.out) << label;
        }
        // An empty errPart is found at position 0, so a row that leaves it empty puts no condition
        // on standard error.
        EXPECT_NE (r.err.find (c.errPart), std::string::npos) << label << ": " << r.err;
    }
}

TEST_F (K4, InstrumentsListsEveryBuiltInIdInOrder)
{
    auto r = k4 ({ "instruments" });
    EXPECT_EQ (r.exitCode, 0);
    // trimEnd drops the final newline. Without it fromLines would add an empty last entry, and 130
    // printed ids would count as 131 lines.
    auto lines = juce::StringArray::fromLines (juce::String (r.out).trimEnd());
    // A fatal check, because the loop below uses the line number as an index into faustIds() with
    // no bound of its own. Adding or removing a built-in id means changing this count, and the
    // index of the last line with it.
    ASSERT_EQ (lines.size(), 130);
    EXPECT_EQ (lines[0], "accordion");
    EXPECT_EQ (lines[129], "zurna");
    // The expected list comes from the table linked into this test, so a difference in order is
    // caught as well as a missing id.
    for (int i = 0; i < lines.size(); ++i)
        EXPECT_EQ (lines[i].toStdString(), vexadaw::faustIds()[(size_t)i]);
}

// k4 starts once per command, and mapping shared libraries was most of its
// start-up: what it loads on first use (libfaust with LLVM, SoundTouch,
// libsamplerate) or takes from archives (the C++ runtime, codecs, Rubber
// Band, libcrypto) must not come back as a start-up dependency.
TEST_F (K4, StartsWithoutTheLibrariesItLoadsOnFirstUseOrLinksFromArchives)
{
    // The dynamic loader lists what it maps for the program and stops there.
    auto r = k4 ({ "instruments" }, { { "LD_TRACE_LOADED_OBJECTS", "1" } });
    ASSERT_EQ (r.exitCode, 0) << r.err;
    // Proves that the loader's listing was really produced. Had the variable been ignored, the
    // output would be instrument ids, and the searches below would pass without testing anything.
    ASSERT_NE (r.out.find ("libc.so.6"), std::string::npos) << r.out;

    // These are matched as substrings, so a versioned name such as libstdc++.so.6 is found too.
    // libz carries its ".so" so that a library like libzstd.so does not count as a match.
    for (const char* library :
         { "libstdc++", "libfaust", "libLLVM", "libSoundTouch", "libsamplerate", "librubberband", "libcrypto",
           "libfreetype", "libpng", "libjpeg", "libFLAC", "libvorbis", "libogg", "libz.so" })
        EXPECT_EQ (r.out.find (library), std::string::npos) << library << " is mapped at start-up:\n" << r.out;
}

TEST_F (K4, ResaveWritesTheSongFileFormOrFailsLoudly)
{
    // The gain has 16 decimals here and is expected back with 15, the last one rounded: ...0123456
    // becomes ...012346.
    auto input = write ("in.json", "{\"tracks\": [{\"name\": \"bass\", \"gainDb\": -3.1234567890123456}]}");
    auto output = folder.getChildFile ("out.json");

    auto r = k4 ({ "resave", "in.json", "out.json" });
    EXPECT_EQ (r.exitCode, 0) << r.err;
    // The argument was relative, but the success line prints the full path.
    EXPECT_EQ (r.out, "[k4] resave ok -> " + output.getFullPathName().toStdString() + "\n");
    const auto text = output.loadFileAsString();
    // The comma shows that another field follows gainDb in the saved file, although it was the
    // last one in the input object.
    EXPECT_TRUE (text.contains ("\"gainDb\": -3.123456789012346,\r\n")) << text;
    // With the CRLF pairs taken out no newline may remain, which proves that the file has no bare
    // LF line ends.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));

    // An unparsable or missing input: exit 1, one line on standard error,
    // nothing on standard output, the output left as it was.
    write ("bad.json", "{\"tracks\": [");
    // This file is the output argument of the failing runs, so its old text shows whether a
    // failure touched it.
    auto keep = write ("kept.json", "old contents");
    for (const char* bad : { "bad.json", "missing.json" })
    {
        r = k4 ({ "resave", bad, "kept.json" });
        EXPECT_EQ (r.exitCode, 1) << bad;
        EXPECT_EQ (r.out, "") << bad;
        EXPECT_EQ (std::count (r.err.begin(), r.err.end(), '\n'), 1) << bad << ": " << r.err;
        // The first letter selects the message: "bad.json" exists but does not parse,
        // "missing.json" was never written.
        EXPECT_NE (r.err.find (std::string ("[k4] ERROR: ") + (bad[0] == 'b' ? "cannot parse " : "no such file ") +
                               folder.getChildFile (bad).getFullPathName().toStdString()),
                   std::string::npos)
            << r.err;
        EXPECT_EQ (keep.loadFileAsString(), "old contents") << bad;
    }

    // An output that cannot be written is an error, not a success.
    r = k4 ({ "resave", "in.json", "missing-folder/out.json" });
    // The parent folder does not exist, and resave is expected to fail rather than create it.
    EXPECT_EQ (r.exitCode, 1);
    EXPECT_EQ (r.out, "");
    EXPECT_NE (r.err.find ("[k4] ERROR: cannot write"), std::string::npos) << r.err;
}

TEST_F (K4, ReportsAndQuarantinesThePlugInThePreviousRunDiedIn)
{
    // The guard keeps its state below HOME, which is the test's folder, so a planted file stands
    // in for a crashed session without touching the real user's settings.
    auto guard = folder.getChildFile (".config/vexadaw");
    guard.createDirectory();
    guard.getChildFile ("plugin_flight.json")
        .replaceWithText (
            R"({"plugin": "Crashy Reverb", "phase": "instantiate", "t": "2026-01-01T00:00:00.000+00:00"})");

    auto r = k4 ({});
    EXPECT_EQ (r.exitCode, 0);
    EXPECT_EQ (r.out, bootLine);
    const auto expected =
        "[guard] last session died inside plugin 'Crashy Reverb' \xe2\x80\x94 quarantined (retry: delete " +
        guard.getChildFile ("plugin_quarantine.json").getFullPathName().toStdString() + ")\n";
    // Compared as a whole, so the report must be the sole output on standard error, while standard
    // output keeps the plain boot line.
    EXPECT_EQ (r.err, expected);
    // The run uses up the flight record and moves the plug-in's name to the quarantine file. If
    // the record stayed, the same crash would be reported again at the next start.
    EXPECT_FALSE (guard.getChildFile ("plugin_flight.json").exists());
    EXPECT_TRUE (guard.getChildFile ("plugin_quarantine.json").loadFileAsString().contains ("Crashy Reverb"));

    // The next run has nothing to report.
    r = k4 ({ "instruments" });
    EXPECT_EQ (r.err, "");
}

TEST_F (K4, ScoreProbePrintsOneJsonLineOrFailsQuietly)
{
    write ("groove.json", R"({"key": "Eb minor", "tracks": [)"
                          R"({"name": "Bass", "source": {"kind": "faust", "id": "sub_808"},)"
                          R"( "notes": [{"start": 0, "len": 1, "pitch": 38}, {"start": 1, "len": 0.5, "pitch": 39}]},)"
                          R"({"name": "Kick", "source": {"kind": "faust", "id": "kick_808"},)"
                          R"( "notes": [{"start": 0, "len": 0.25, "pitch": 36}]}]})");
    auto r = k4 ({ "score-probe", "groove.json" });
    EXPECT_EQ (r.exitCode, 0) << r.err;
    // rfind with position 0 can match only at the start, so this is a "starts with" test: nothing
    // may be printed before SCORE_JSON.
    ASSERT_EQ (r.out.rfind ("SCORE_JSON {\"staves\": [{\"name\": \"Bass\", \"clef\": \"bass\"", 0), 0u) << r.out;
    // E flat minor has six flats, hence -6 on the circle of fifths, where flats count as negative.
    EXPECT_NE (r.out.find ("\"key\": \"Eb minor\", \"fifths\": -6, \"minor\": true"), std::string::npos) << r.out;
    EXPECT_NE (r.out.find ("\"violations\": []}\n"), std::string::npos) << r.out;
    // Together with the newline matched just above, this means that the JSON is one line and that
    // nothing follows it.
    EXPECT_EQ (std::count (r.out.begin(), r.out.end(), '\n'), 1);

    write ("broken.json", "{\"tracks\": [");
    // Both failures leave standard output empty, so a caller that reads JSON from it never gets a
    // partial line.
    for (const auto& args : { std::vector<std::string>{ "score-probe", "broken.json" },
                              std::vector<std::string>{ "score-probe", "missing.json" } })
    {
        r = k4 (args);
        EXPECT_EQ (r.exitCode, 1);
        EXPECT_EQ (r.out, "");
    }
}

namespace
{
// Three tracks with 2 + 1 + 1 notes and one bus, shared by the render, stem, failure and delta
// tests. The muted track and the name "../x" are there for the stem test. The delta test edits
// this text by exact substring, and a replacement that finds nothing changes nothing, so keep its
// search strings in step with any edit here.
const char* smallSong = R"({"bpm": 120, "lengthBars": 2, "tracks": [)"
                        R"({"name": "Kick", "source": {"kind": "faust", "id": "kick_808"},)"
                        R"( "notes": [{"start": 0, "len": 0.5, "pitch": 36}, {"start": 2, "len": 0.5, "pitch": 36}]},)"
                        R"({"name": "Sub", "source": {"kind": "faust", "id": "sub_clean"}, "muted": true,)"
                        R"( "notes": [{"start": 0, "len": 2, "pitch": 36}]},)"
                        R"({"name": "../x", "source": {"kind": "faust", "id": "snare"}, "sends": [{"bus": "verb"}],)"
                        R"( "notes": [{"start": 1, "len": 0.25, "pitch": 38}]}],)"
                        R"( "buses": [{"id": "verb", "fx": [{"id": "fx_comp"}]}]})";

// Returns the text from the first occurrence of prefix up to the end of that line, without the
// newline, or an empty string if there is none. The search is not tied to line starts, so the
// prefix must be one that first occurs at the start of a line.
std::string lineStarting (const std::string& text, const std::string& prefix)
{
    auto at = text.find (prefix);
    if (at == std::string::npos)
        return {};
    // If no newline follows, find gives npos and the count becomes huge; substr cuts it off at the
    // end of the text, so an unfinished last line is returned whole.
    return text.substr (at, text.find ('\n', at) - at);
}
} // namespace

TEST_F (K4, RenderPrintsItsDigestAndIsTheSameOnEveryRunAndThreadCount)
{
    write ("song.json", smallSong);
    auto first = k4 ({ "render", "song.json", "mix.wav" });
    ASSERT_EQ (first.exitCode, 0) << first.err;
    // The note count includes the muted track: 2 + 1 + 1 = 4. Two four-beat bars at 120 bpm take 4
    // s, so the printed length of 6 s reaches 2 s past them. Swing is not set in the song, so 0.5
    // is a default.
    EXPECT_EQ (lineStarting (first.out, "[k4] song:"),
               "[k4] song: bpm=120 bars=2 tracks=3 notes=4 swing=0.5 master_fx=0 len=6s");
    EXPECT_NE (first.out.find ("[k4] renderToFile ok=1 bytes="), std::string::npos) << first.out;
    const auto digest = lineStarting (first.out, "[k4] render_sha256=");
    // SHA-256 is 32 bytes, printed as 64 hex digits. The check is fatal because lineStarting
    // returns an empty string for a missing line, and two missing lines would compare as equal
    // further down.
    ASSERT_EQ (digest.size(), std::string ("[k4] render_sha256=").size() + 64 + std::string (" file=mix.wav").size());
    EXPECT_EQ (digest, "[k4] render_sha256=" +
                           juce::SHA256 (folder.getChildFile ("mix.wav")).toHexString().toStdString() + " file=mix.wav")
        << "the printed digest is that of the file";

    // The output name stays the same on purpose: the compared line ends in the file name, so
    // another name would make it differ even for identical audio.
    auto again = k4 ({ "render", "song.json", "mix.wav" }, { { "VEXADAW_AUDIO_THREADS", "1" } });
    EXPECT_EQ (lineStarting (again.out, "[k4] render_sha256="), digest);
    again = k4 ({ "render", "song.json", "mix.wav" }, { { "VEXADAW_AUDIO_THREADS", "8" } });
    EXPECT_EQ (lineStarting (again.out, "[k4] render_sha256="), digest);

    // A render over an earlier output replaces it and leaves no other file of it behind.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
        if (const auto name = entry.getFile().getFileName(); name.contains ("mix"))
            EXPECT_EQ (name, "mix.wav");

    // The Broadcast WAV date is the fixed render epoch in UTC.
    juce::MemoryBlock bytes;
    folder.getChildFile ("mix.wav").loadFileAsData (bytes);
    // Built with an explicit size because WAV data contains zero bytes, at which a plain C string
    // would end.
    const std::string raw (static_cast<const char*> (bytes.getData()), bytes.getSize());
    // The date is part of the hashed file, so writing the current day would change the digest from
    // one day to the next.
    EXPECT_NE (raw.find ("1970-01-01"), std::string::npos);

    // The same command takes a .mid output name and still prints a line with the file's name.
    auto midi = k4 ({ "render", "song.json", "notes.mid" });
    EXPECT_TRUE (folder.getChildFile ("notes.mid").existsAsFile());
    EXPECT_NE (midi.out.find ("file=notes.mid"), std::string::npos) << midi.out;
}

TEST_F (K4, StemsAreNumberedWithBusesLastAndStayInTheirFolder)
{
    write ("song.json", smallSong);
    auto r = k4 ({ "render-stems", "song.json", "stems" });
    EXPECT_EQ (r.exitCode, 0) << r.err;
    const auto stems = folder.getChildFile ("stems");
    // Tracks come first in song order, and the bus takes the next number, 03. The slash in "../x"
    // becomes an underscore, which keeps that stem inside the folder.
    for (auto* name : { "00_Kick.wav", "01_Sub.wav", "02_.._x.wav", "03_bus:verb.wav" })
        EXPECT_TRUE (stems.getChildFile (name).existsAsFile()) << name << "\n" << r.out;
    // This is where the raw name "../x" would lead when resolved from the stems folder.
    EXPECT_FALSE (folder.getChildFile ("x.wav").exists());
    // One line for the run and two for each of the four stems, nine in all.
    EXPECT_EQ (std::count (r.out.begin(), r.out.end(), '\n'), 1 + 4 * 2) << r.out;

    // The muted track has a stem but is left out of the mix.
    juce::File mutedStem = stems.getChildFile ("01_Sub.wav");
    // The size shows that data was written for the muted track; it does not look at how loud that
    // data is.
    EXPECT_GT (mutedStem.getSize(), 1000);
}

TEST_F (K4, BadSongsAndBadOutputsFailWithAClearLine)
{
    write ("song.json", smallSong);
    // Exit 2 means that the song could not be used, exit 1 that the output could not be made, and
    // 0 that the render went through, if need be with warnings. The "no such file /" rows expect a
    // full path after the message, and a folder given as the song counts as missing too.
    struct Case
    {
        const char* label;
        std::string text; // written to bad.json (empty: no file)
        std::vector<std::string> args;
        // A negative value marks a row where either 0 or 1 will do: it asks for an orderly exit,
        // not for a particular verdict on the song.
        int exitCode;
        const char* errPart;
    } cases[] = {
        { "not json", "bpm = 120", { "render", "bad.json", "o.wav" }, 2, "[k4] ERROR: cannot parse" },
        { "missing", "", { "render", "missing.json", "o.wav" }, 2, "[k4] ERROR: no such file /" },
        { "a folder", "", { "render", "root", "o.wav" }, 2, "[k4] ERROR: no such file /" },
        { "deep", std::string (2000, '['), { "render", "bad.json", "o.wav" }, 2, "cannot parse" },
        { "no tracks", R"({"tracks": []})", { "render", "bad.json", "o.wav" }, 2, "[k4] ERROR: song has no tracks: /" },
        { "no tracks key", R"({"bpm": 120})", { "list-params", "bad.json" }, 2, "song has no tracks" },
        { "output is the song", "", { "render", "song.json", "song.json" }, 1, "is the song file itself" },
        { "unwritable output", "", { "render", "song.json", "song.json/o.wav" }, 1, "render failed" },
        { "unknown voice",
          R"({"tracks": [{"name": "X", "source": {"kind": "faust", "id": "no_such_voice"},)"
          R"( "notes": [{"start": 0, "len": 1, "pitch": 60}]}]})",
          { "render", "bad.json", "o.wav" },
          0,
          "[k4] BUILD WARNINGS:\nX: unknown voice id: no_such_voice\n" },
        { "wrong types and huge numbers",
          R"({"bpm": "fast", "lengthBars": 1e308, "tracks": [{"name": 5, "notes": [{"start": -1e300, "len": 1e300}]}]})",
          { "render", "bad.json", "o.wav" },
          -2,
          "" },
        { "stems of a bad song", "bpm = 120", { "render-stems", "bad.json", "out" }, 2, "cannot parse" },
    };
    for (const auto& c : cases)
    {
        // Without this, a row that has no text would find the bad.json of the row before it.
        folder.getChildFile ("bad.json").deleteFile();
        if (! c.text.empty())
            write ("bad.json", c.text);
        // Calls runProgram directly instead of k4() to give these inputs a limit of 120.0 rather
        // than 60.0.
        auto r = runProgram (VEXADAW_K4_PROGRAM, c.args,
                             { { "HOME", folder.getFullPathName().toStdString() },
                               { "VEXADAW_ROOT", folder.getChildFile ("root").getFullPathName().toStdString() } },
                             folder.getFullPathName().toStdString(), 120.0);
        // Checked on its own so that a hang is told apart from a wrong exit code.
        EXPECT_FALSE (r.timedOut) << c.label;
        if (c.exitCode >= 0)
            EXPECT_EQ (r.exitCode, c.exitCode) << c.label << "\n" << r.err;
        else
            EXPECT_TRUE (r.exitCode == 0 || r.exitCode == 1) << c.label << " crashed or hung: " << r.exitCode;
        EXPECT_NE (r.err.find (c.errPart), std::string::npos) << c.label << ": " << r.err;
    }
    // Two rows aim their output at song.json, one as the file itself and one as if it were a
    // folder; it must still exist afterwards.
    EXPECT_TRUE (folder.getChildFile ("song.json").existsAsFile());
}

TEST_F (K4, TheDemoSongRendersTheSameWithOneOrEightThreads)
{
    // An absolute path into the source tree, because the child runs in the test's folder, where a
    // relative one would not be found.
    const std::string song = VEXADAW_SOURCE_ROOT "/songs/demo_track.json";
    auto one = k4 ({ "render", song, "one.wav" }, { { "VEXADAW_AUDIO_THREADS", "1" } });
    auto eight = k4 ({ "render", song, "eight.wav" }, { { "VEXADAW_AUDIO_THREADS", "8" } });
    ASSERT_EQ (one.exitCode, 0) << one.err;
    ASSERT_EQ (eight.exitCode, 0) << eight.err;
    EXPECT_EQ (one.err, ""); // no build warnings
    // Cuts out the hex digits alone, since the two runs write different file names on that line.
    // "render_sha256=" is 14 characters long, and the 64 after it are the digest.
    const auto digest = [] (const std::string& out)
    {
        const auto at = out.find ("render_sha256=");
        return at == std::string::npos ? std::string() : out.substr (at + 14, 64);
    };
    EXPECT_EQ (digest (one.out), digest (eight.out));
    // Needed because the lambda returns an empty string when the line is missing, and two of those
    // would pass the comparison above.
    EXPECT_FALSE (digest (one.out).empty());
    EXPECT_GT (folder.getChildFile ("one.wav").getSize(), 1000000);
}

TEST_F (K4, DeltaNullRendersTheDeltaAndTheRebuildOrSaysWhyNot)
{
    write ("a.json", smallSong);
    // B: the kick louder, the sub playing, a note of the snare moved.
    juce::String changed (smallSong);
    // The gain and mute edits make up the "mix" part of the expected class, and the snare note,
    // moved from 1 to 1.5 and from pitch 38 to 40, the "notes" part.
    changed = changed
                  .replace (R"({"name": "Kick", "source": {"kind": "faust", "id": "kick_808"},)",
                            R"({"name": "Kick", "source": {"kind": "faust", "id": "kick_808"}, "gainDb": -3,)")
                  .replace (R"("muted": true,)", "")
                  .replace (R"({"start": 1, "len": 0.25, "pitch": 38})", R"({"start": 1.5, "len": 0.25, "pitch": 40})");
    write ("b.json", changed);
    // A second bus makes the number of buses differ from song A, which a delta cannot bridge, so
    // this pair must be refused.
    write ("twobus.json", juce::String (smallSong).replace (R"("buses": [{"id": "verb", "fx": [{"id": "fx_comp"}]}])",
                                                            R"("buses": [{"id": "verb"}, {"id": "echo"}])"));
    write ("broken.json", "{ not json");

    // Exit 0 means that the delta was applied and both files rendered, 2 that it was refused, and
    // 3 that one of the two songs could not be loaded, whichever side it is on.
    struct Case
    {
        const char* label;
        const char* a;
        const char* b;
        int exitCode;
        std::string deltaLine; // part of standard output, empty when not checked
        bool rendered;
    } cases[] = {
        { "same song", "a.json", "a.json", 0, "[k4] delta applied class=noop ms=", true },
        { "mix, notes", "a.json", "b.json", 0, "[k4] delta applied class=mix+notes ms=", true },
        { "bus count", "a.json", "twobus.json", 2, "[k4] DELTA REFUSED", false },
        { "B unparsable", "a.json", "broken.json", 3, "", false },
        { "A unparsable", "broken.json", "a.json", 3, "", false },
        { "A missing", "missing.json", "a.json", 3, "", false },
    };

    for (const auto& c : cases)
    {
        // outA receives song A after the delta to B, outB the song B built from scratch; equal
        // files show that the delta leads to the same result as a rebuild.
        auto outA = folder.getChildFile ("outA.wav"), outB = folder.getChildFile ("outB.wav");
        // Removed before each row, so that a file found afterwards comes from this run and not
        // from the row before.
        outA.deleteFile();
        outB.replaceWithText ("stale"); // a refusal must leave it alone

        auto r = k4 ({ "delta-null", c.a, c.b, "outA.wav", "outB.wav" });
        EXPECT_EQ (r.exitCode, c.exitCode) << c.label << "\n" << r.out << r.err;

        if (! c.deltaLine.empty())
        {
            EXPECT_NE (r.out.find (c.deltaLine), std::string::npos) << c.label << "\n" << r.out;
        }

        if (c.rendered)
        {
            // Checked before the comparison, because two empty files would also be equal.
            EXPECT_GT (outA.getSize(), 1000) << c.label;
            juce::MemoryBlock delta, rebuilt;
            outA.loadFileAsData (delta);
            outB.loadFileAsData (rebuilt);
            EXPECT_TRUE (delta == rebuilt) << c.label << ": the delta does not render as the rebuild";
            EXPECT_EQ (std::count (r.out.begin(), r.out.end(), '\n'), 5) << r.out;
        }
        else
        {
            EXPECT_FALSE (outA.exists()) << c.label;
            EXPECT_EQ (outB.loadFileAsString(), "stale") << c.label;
        }
    }

    // Repeats one row of the table to check its message, which the table does not: the error must
    // name song B, the one that failed, by its full path.
    auto unparsable = k4 ({ "delta-null", "a.json", "broken.json", "outA.wav", "outB.wav" });
    EXPECT_NE (unparsable.err.find ("[k4] ERROR: cannot parse " +
                                    folder.getChildFile ("broken.json").getFullPathName().toStdString()),
               std::string::npos)
        << unparsable.err;
}
