// The k4 commands around plug-ins, run as the program: the VST3 scan with its
// marker, blacklist and cache, the parameter listing, programs and state
// capture of a hosted plug-in, and the virtual MIDI source.

#include "support/ProgramRun.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

using vexadaw::testing::ProgramResult;
using vexadaw::testing::runProgram;

namespace
{
// Runs the k4 program with chosen arguments and environment, and checks its exit code, its two
// output streams and the files it leaves. The fixture makes a fresh home for each test, copies the
// built effect bundle into it and points the program at a project root inside it. Scan files live
// in that root's app folder and carry state from one run to the next: the marker of one scan feeds
// the blacklist used by the following one, and the tests of a hosted plug-in scan before they load
// a song. Songs are JSON files named relative to the home folder.
juce::File builtBundle()
{
    // The library sits in <bundle>/Contents/x86_64-linux.
    return juce::File (VEXA_TEST_FX_BINARY_DIR).getParentDirectory().getParentDirectory();
}

/** A temporary HOME with the test effect installed in its ~/.vst3, and a
    project root beside it. */
class PluginTools : public ::testing::Test
{
protected:
    // This only picks an unused path; SetUp turns it into a directory. TearDown runs before the
    // member is destroyed, so the directory is already gone by then.
    juce::TemporaryFile home{ "k4plug" };
    juce::File folder, root, bundle;

    void SetUp() override
    {
        folder = home.getFile();
        folder.createDirectory();
        root = folder.getChildFile ("root");
        root.createDirectory();
        bundle = folder.getChildFile (".vst3").getChildFile (builtBundle().getFileName());
        bundle.getParentDirectory().createDirectory();
        // A fatal failure in SetUp keeps the test body from running, so no test starts without the
        // plug-in installed.
        ASSERT_TRUE (builtBundle().copyDirectoryTo (bundle));
    }
    void TearDown() override { folder.deleteRecursively(); }

    ProgramResult k4 (const std::vector<std::string>& args, std::map<std::string, std::string> env = {})
    {
        // emplace leaves an existing key alone, so an entry passed by the test wins over these
        // defaults: a crash switch given as "1" is still "1" after the empty default below. The
        // map is taken by value, so nothing carries over to the next call.
        env.emplace ("HOME", folder.getFullPathName().toStdString());
        env.emplace ("XDG_CONFIG_HOME", "");
        env.emplace ("VEXA_TEST_FX_CRASH", "");
        env.emplace ("VEXADAW_FX_DEBUG", "");
        env.emplace ("VEXADAW_ROOT", root.getFullPathName().toStdString());
        // The home folder is handed over as well, and relative names in the arguments, such as
        // song.json, are found there.
        return runProgram (VEXADAW_K4_PROGRAM, args, env, folder.getFullPathName().toStdString(), 120.0);
    }

    // Builds a path only. The app folder may not exist yet, and some tests remove it or put a file
    // in its place.
    juce::File app (const char* name) const { return root.getChildFile ("app").getChildFile (name); }

    std::string bundlePath() const { return bundle.getFullPathName().toStdString(); }

    // Replaces an existing file of that name and returns its path. The result of the write is not
    // checked here.
    juce::File write (const juce::String& name, const juce::String& text)
    {
        auto f = folder.getChildFile (name);
        f.replaceWithText (text);
        return f;
    }
};

// The match is exact and case-sensitive. Expected parts that end in a line break therefore also
// pin the end of the line, so a path cannot match the start of a longer one.
bool contains (const std::string& text, const std::string& part)
{
    return text.find (part) != std::string::npos;
}
} // namespace

TEST_F (PluginTools, ScanFindsThePlugInAndWritesTheCache)
{
    auto r = k4 ({ "scan-plugins" });
    // Stops here on failure, since the checks below need the cache of a finished scan.
    ASSERT_EQ (r.exitCode, 0) << r.err;
    // The scanner reports a VST3 file by its path.
    EXPECT_EQ (r.out, "[scan] " + bundlePath() + "\n[k4] plugins found: 1 -> " +
                          app ("plugins_cache.xml").getFullPathName().toStdString() + "\n  VexaTestFx (VST3)\n");
    auto xml = juce::parseXML (app ("plugins_cache.xml"));
    // parseXML gives null for a missing or malformed file, and the pointer is used right below.
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "KNOWNPLUGINS");
    ASSERT_NE (xml->getChildByName ("PLUGIN"), nullptr);
    EXPECT_EQ (xml->getChildByName ("PLUGIN")->getStringAttribute ("name"), "VexaTestFx");
    // The marker must be gone after a scan that ended well; one left behind would make the next
    // scan blacklist a file that did not crash.
    EXPECT_FALSE (app ("plugins_scan_current.txt").exists());
    EXPECT_FALSE (app ("plugins_blacklist.txt").exists());
}

TEST_F (PluginTools, AMarkerLeftByADeadScanBlacklistsThatFileExactly)
{
    // Each case sets up the files an earlier scan could have left, then states whether the bundle
    // is skipped and what the blacklist holds afterwards.
    struct Case
    {
        const char* label;
        std::string marker;    // left behind by the "previous" scan
        std::string blacklist; // before the run (empty: no file)
        // True when the scan must pass over the bundle, whether the blacklist named it beforehand
        // or the marker has just added it.
        bool skipped;
        // Compared in full, line endings included. A missing file loads as an empty string, so ""
        // also covers the case where no blacklist is written.
        std::string blacklistAfter;
    } cases[] = {
        { "marker with CR LF", bundlePath() + "\r\n", "", true, bundlePath() + "\r\n" },
        { "white-space marker", " \r\n\t", "", false, "" },
        { "blacklist line in another case", "", juce::String (bundlePath()).toUpperCase().toStdString() + "\n", false,
          juce::String (bundlePath()).toUpperCase().toStdString() + "\n" },
        { "blacklist with LF and blank lines", "", "\n   \n" + bundlePath() + "\n", true,
          "\n   \n" + bundlePath() + "\n" },
    };
    for (const auto& c : cases)
    {
        // Clears the marker, blacklist and cache of the previous case, so that each case sees only
        // its own files.
        root.getChildFile ("app").deleteRecursively();
        root.getChildFile ("app").createDirectory();
        // The null line ending writes the text as it stands. The default would turn line feeds
        // into CR LF and spoil the cases that depend on the exact bytes.
        if (! c.marker.empty())
            app ("plugins_scan_current.txt").replaceWithText (c.marker, false, false, nullptr);
        if (! c.blacklist.empty())
            app ("plugins_blacklist.txt").replaceWithText (c.blacklist, false, false, nullptr);

        auto r = k4 ({ "scan-plugins" });
        EXPECT_EQ (r.exitCode, 0) << c.label << "\n" << r.err;
        const bool crashedLine =
            contains (r.out, "[k4] previous scan crashed on: " + bundlePath() + " -> blacklisted\n");
        // A slash tells a real path from white space. Only the first case has one in its marker,
        // so only there must the crash be reported; a blank marker is dropped without a word.
        EXPECT_EQ (crashedLine, c.marker.find ("/") != std::string::npos) << c.label << "\n" << r.out;
        EXPECT_EQ (contains (r.out, "[scan] SKIP (blacklisted): " + bundlePath() + "\n"), c.skipped) << c.label << "\n"
                                                                                                     << r.out;
        // The skip line has other text between "[scan] " and the path, so it cannot satisfy this
        // match. Exactly one of the two lines is expected in each case.
        EXPECT_EQ (contains (r.out, "[scan] " + bundlePath() + "\n"), ! c.skipped) << c.label << "\n" << r.out;
        EXPECT_FALSE (app ("plugins_scan_current.txt").exists()) << c.label;
        // An entry that is already there must survive untouched: the upper-case line neither
        // blocks the scan nor gets rewritten, and the blank lines stay.
        EXPECT_EQ (app ("plugins_blacklist.txt").loadFileAsString().toStdString(), c.blacklistAfter) << c.label;
    }
}

TEST_F (PluginTools, APlugInThatKillsTheScanIsBlacklistedByTheNextOne)
{
    auto crashed = k4 ({ "scan-plugins" }, { { "VEXA_TEST_FX_CRASH", "1" } });
    // The exit code is left open because it depends on how the process died; only success is ruled
    // out.
    EXPECT_NE (crashed.exitCode, 0);
    // The marker has no line ending, unlike the blacklist entry made from it by the next scan,
    // which ends in CR LF.
    EXPECT_EQ (app ("plugins_scan_current.txt").loadFileAsString().toStdString(), bundlePath())
        << "the marker names exactly the file being scanned";

    // Even with the plug-in still crashing, the next scan skips it and ends.
    auto next = k4 ({ "scan-plugins" }, { { "VEXA_TEST_FX_CRASH", "1" } });
    // The crash switch is still on, so a clean exit shows that the plug-in was not loaded again.
    ASSERT_EQ (next.exitCode, 0) << next.err;
    EXPECT_TRUE (contains (next.out, "[k4] previous scan crashed on: " + bundlePath() + " -> blacklisted\n"))
        << next.out;
    EXPECT_TRUE (contains (next.out, "[scan] SKIP (blacklisted): " + bundlePath() + "\n")) << next.out;
    EXPECT_TRUE (contains (next.out, "[k4] plugins found: 0 -> ")) << next.out;
    EXPECT_EQ (app ("plugins_blacklist.txt").loadFileAsString().toStdString(), bundlePath() + "\r\n");
    EXPECT_FALSE (app ("plugins_scan_current.txt").exists());
}

TEST_F (PluginTools, ScanFilesThatCannotBeWrittenFailLoudly)
{
    // "app" is a file: nothing can be written below it.
    root.getChildFile ("app").replaceWithText ("in the way");
    auto r = k4 ({ "scan-plugins" });
    // Scan files that cannot be written give 1, here and in the two set-ups below.
    EXPECT_EQ (r.exitCode, 1);
    EXPECT_TRUE (contains (r.err, "[k4] ERROR: cannot write")) << r.err;

    // The cache's place is taken by a folder: the scan stops with an error.
    root.getChildFile ("app").deleteFile();
    // This also makes the app folder again, as createDirectory creates missing parents.
    app ("plugins_cache.xml").createDirectory();
    r = k4 ({ "scan-plugins" });
    EXPECT_EQ (r.exitCode, 1);
    EXPECT_TRUE (contains (r.err, "cannot write " + app ("plugins_cache.xml").getFullPathName().toStdString()))
        << r.err;
    // Takes the obstacle away, so that the third run can fail only because of the link. The app
    // folder itself stays for the files made next.
    app ("plugins_cache.xml").deleteRecursively();

    // A link in the blacklist's place, left by a crashed scan's marker: the
    // line is refused, not written through, and the scan says why.
    const auto outside = root.getChildFile ("outside.txt");
    // The explicit "\n" keeps the line feed as it is, so the comparison after the run can expect
    // the very same text.
    ASSERT_TRUE (outside.replaceWithText ("not the program's\n", false, false, "\n"));
    // The file it is called on is the target, and the argument is the link that gets created.
    ASSERT_TRUE (outside.createSymbolicLink (app ("plugins_blacklist.txt"), true));
    // The marker is what makes the scan want to add a blacklist line; without it there would be no
    // reason to write to the link.
    app ("plugins_scan_current.txt").replaceWithText (bundlePath(), false, false, nullptr);
    r = k4 ({ "scan-plugins" });
    EXPECT_EQ (r.exitCode, 1);
    EXPECT_TRUE (contains (r.err, "it is a link")) << r.err;
    // Both ends are checked: the target keeps its text, and the link has not been replaced by a
    // regular file.
    EXPECT_EQ (outside.loadFileAsString(), "not the program's\n");
    EXPECT_TRUE (app ("plugins_blacklist.txt").isSymbolicLink());
}

namespace
{
// Keys has a built-in effect ahead of the hosted one, so the hosted plug-in has to be found past
// the first entry. Dry has no effects. Of the two tracks named Twin only the second hosts the
// plug-in, which shows whether a lookup by name stops at the first.
const char* hostedSong = R"({"bpm": 120, "lengthBars": 1, "tracks": [)"
                         R"({"name": "Keys", "source": {"kind": "faust", "id": "supersaw"},)"
                         R"( "fx": [{"id": "fx_comp"}, {"id": "vst3:VexaTestFx"}],)"
                         R"( "notes": [{"start": 0, "len": 1, "pitch": 60}]},)"
                         R"({"name": "Dry", "source": {"kind": "faust", "id": "kick_808"},)"
                         R"( "notes": [{"start": 0, "len": 1, "pitch": 36}]},)"
                         R"({"name": "Twin", "source": {"kind": "faust", "id": "kick_808"}, "notes": []},)"
                         R"({"name": "Twin", "source": {"kind": "faust", "id": "kick_808"},)"
                         R"( "fx": [{"id": "vst3:VexaTestFx"}], "notes": []}],)"
                         R"( "master": [{"id": "master_limiter"}]})";
} // namespace

TEST_F (PluginTools, ProgramsAndStateOfTheTracksHostedPlugIn)
{
    // The home and root are new for each test, so no cache from another test can be relied on.
    ASSERT_EQ (k4 ({ "scan-plugins" }).exitCode, 0);
    write ("song.json", hostedSong);

    auto r = k4 ({ "list-programs", "song.json", "Keys" });
    ASSERT_EQ (r.exitCode, 0) << r.err;
    EXPECT_TRUE (contains (r.out, "[k4] 'VexaTestFx' programs: 3\n"
                                  "PROGRAMS_JSON [\"Init\", \"Warm Room\", \"Bright\"]\n"))
        << r.out;

    // Tracks that must be refused by both commands. The lower-case "keys" shows that track names
    // are matched with their case.
    struct Case
    {
        const char* track;
        const char* err;
    } refusals[] = {
        { "keys", "[k4] no track 'keys'\n" },
        { "Dry", "[k4] no external plugin on track 'Dry'\n" },
        { "Twin", "[k4] no external plugin on track 'Twin'\n" }, // only the first of two namesakes
    };
    for (const auto& c : refusals)
    {
        r = k4 ({ "list-programs", "song.json", c.track });
        EXPECT_EQ (r.exitCode, 1) << c.track;
        EXPECT_TRUE (contains (r.err, c.err)) << c.track << ": " << r.err;
        r = k4 ({ "capture-state", "song.json", c.track, "state.bin" });
        EXPECT_EQ (r.exitCode, 1) << c.track;
        // A refusal must come before the output file is created, not leave an empty one behind.
        EXPECT_FALSE (folder.getChildFile ("state.bin").exists());
    }

    write ("bad.json", "{");
    // A song that cannot be parsed gives 2, apart from the 1 used when the song loads but the
    // track does not fit.
    EXPECT_EQ (k4 ({ "list-programs", "bad.json", "Keys" }).exitCode, 2);
    EXPECT_EQ (k4 ({ "capture-state", "bad.json", "Keys", "state.bin" }).exitCode, 2);

    // Captured twice: the same bytes, as many as the line says, folders made.
    juce::MemoryBlock first, second;
    const auto target = folder.getChildFile ("presets/deep/keys.state");
    // The first pass has to create presets/deep, and the second has to replace a file that is
    // already there.
    for (auto* block : { &first, &second })
    {
        r = k4 ({ "capture-state", "song.json", "Keys", "presets/deep/keys.state" });
        ASSERT_EQ (r.exitCode, 0) << r.err;
        ASSERT_TRUE (target.loadFileAsData (*block));
        EXPECT_TRUE (contains (r.out, "[k4] captured " + std::to_string (block->getSize()) +
                                          " bytes of 'VexaTestFx' state -> " + target.getFullPathName().toStdString() +
                                          "\n"))
            << r.out;
    }
    // Two empty captures would also be equal, so the size is checked before the comparison.
    EXPECT_GT (first.getSize(), 0u);
    EXPECT_EQ (first, second);

    // An output that cannot be written is an error and leaves nothing half-done.
    r = k4 ({ "capture-state", "song.json", "Keys", "song.json/state.bin" });
    // The path runs through song.json, which is a regular file, so no folder can be made there.
    // The song must come out unchanged.
    EXPECT_EQ (r.exitCode, 1);
    EXPECT_TRUE (contains (r.err, "[k4] ERROR: cannot write")) << r.err;
    EXPECT_FALSE (contains (r.out, "captured"));
    EXPECT_EQ (folder.getChildFile ("song.json").loadFileAsString(), hostedSong);
    folder.getChildFile ("empty").createDirectory();
    // Here the target itself is a directory, which must be neither replaced nor removed.
    r = k4 ({ "capture-state", "song.json", "Keys", "empty" });
    EXPECT_EQ (r.exitCode, 1);
    EXPECT_TRUE (folder.getChildFile ("empty").isDirectory());
}

TEST_F (PluginTools, ParameterListingHasItsKeysInOrderAndTheMasterLast)
{
    ASSERT_EQ (k4 ({ "scan-plugins" }).exitCode, 0);
    write ("song.json", hostedSong);

    auto r = k4 ({ "list-params", "song.json" });
    ASSERT_EQ (r.exitCode, 0) << r.err;
    // The trim keeps the closing line break from counting as a further, empty line.
    const auto lines = juce::StringArray::fromLines (juce::String (r.out).trimEnd());
    ASSERT_EQ (lines.size(), 2) << r.out;
    EXPECT_TRUE (lines[0].startsWith ("[k4] song: "));
    ASSERT_TRUE (lines[1].startsWith ("PARAMS_JSON ["));

    const auto rows = juce::JSON::parse (lines[1].fromFirstOccurrenceOf ("PARAMS_JSON ", false, false));
    ASSERT_TRUE (rows.isArray());
    ASSERT_GT (rows.size(), 0);
    // Order matters: parsed properties keep the order of the text, and the arrays are compared
    // element by element.
    const juce::StringArray keys{ "track", "plugin", "param", "name", "value", "min", "max" };
    bool masterSeen = false;
    juce::StringArray hostedTracks;
    for (int i = 0; i < rows.size(); ++i)
    {
        auto* row = rows[i].getDynamicObject();
        ASSERT_NE (row, nullptr);
        juce::StringArray rowKeys;
        for (auto& p : row->getProperties())
            rowKeys.add (p.name.toString());
        EXPECT_EQ (rowKeys, keys) << i;
        const bool master = row->getProperty ("track").toString() == "master";
        // Once a master row has been seen, any later row of another track fails.
        EXPECT_FALSE (masterSeen && ! master) << "master rows come last: " << i;
        masterSeen = masterSeen || master;
        EXPECT_LE ((double)row->getProperty ("min"), (double)row->getProperty ("max"));
        if (row->getProperty ("plugin").toString() == "VexaTestFx" &&
            row->getProperty ("name").toString() == "Output Gain")
        {
            // One entry is added per matching row, so the comparison after the loop checks three
            // things at once: each hosted instance lists the parameter once, rows follow track
            // order, and the second Twin is covered although lookups by name do not reach it.
            hostedTracks.add (row->getProperty ("track").toString());
            EXPECT_DOUBLE_EQ ((double)row->getProperty ("value"), 0.5);
        }
    }
    EXPECT_TRUE (masterSeen);
    EXPECT_EQ (hostedTracks, juce::StringArray ({ "Keys", "Twin" })) << lines[1];

    // The debug switch adds a line per plug-in on standard error only.
    auto debug = k4 ({ "list-params", "song.json" }, { { "VEXADAW_FX_DEBUG", "1" } });
    EXPECT_EQ (debug.exitCode, 0);
    // Standard output must stay identical with the switch on, so that whoever parses the JSON line
    // is not disturbed.
    EXPECT_EQ (debug.out, r.out);
    const auto errLines = juce::StringArray::fromLines (juce::String (debug.err).trimEnd());
    int dumps = 0;
    for (auto& line : errLines)
        dumps += line.startsWith ("[fxdbg] dump ") ? 1 : 0;
    // Four is the number of effects in the song: two on Keys, one on the second Twin and one on
    // the master. It is a lower bound, so further dumps are allowed.
    EXPECT_GE (dumps, 4) << debug.err;
    EXPECT_TRUE (contains (debug.err, "[fxdbg] dump Keys/VexaTestFx @")) << debug.err;

    // Unlike a lone brace this is valid JSON, but an array is no song, and it is refused with the
    // same code.
    write ("bad.json", "[]");
    EXPECT_EQ (k4 ({ "list-params", "bad.json" }).exitCode, 2);
}

TEST_F (PluginTools, LauncherListingNamesTheFilledSlotsWithTheirFollowActions)
{
    // Covers an empty slot between two filled ones, a track with no slots at all, and a clip with
    // neither a name nor a follow action.
    write ("song.json",
           R"({"bpm": 120, "lengthBars": 2, "scenes": ["A", "B", "C"], "tracks": [)"
           R"({"name": "Drums", "source": {"kind": "faust", "id": "kick_808"}, "notes": [], "slots": [)"
           R"({"name": "Intro", "lengthBeats": 4, "follow": "next", "notes": [{"start": 0, "len": 1, "pitch": 36}]},)"
           R"( null,)"
           R"( {"name": "Fill", "lengthBeats": 4, "follow": "stop", "followChance": 0.5, "notes": []}]},)"
           R"({"name": "Pad", "source": {"kind": "faust", "id": "supersaw"}, "notes": []},)"
           R"({"name": "Bass", "source": {"kind": "faust", "id": "supersaw"}, "notes": [], "slots": [)"
           R"(null, {"lengthBeats": 8, "notes": [{"start": 0, "len": 2, "pitch": 40}]}]}]})");

    auto r = k4 ({ "list-launcher", "song.json" });
    ASSERT_EQ (r.exitCode, 0) << r.err;
    auto lines = juce::StringArray::fromLines (juce::String (r.out).trimEnd());
    ASSERT_GT (lines.size(), 0);
    EXPECT_TRUE (lines[0].startsWith ("[k4] song: ")) << r.out;
    // The song summary is only checked by its start, so it is removed before the exact comparison.
    lines.remove (0);
    // Empty slots and the Pad track yield no line, which leaves three clips. A followChance of 0.5
    // gives the action weight 0.5 and the rest, 1 - 0.5, to playing again; without the field the
    // action gets 1. The unnamed clip appears under its track's name, and a missing follow shows
    // as "-".
    EXPECT_EQ (lines,
               juce::StringArray ({ "[launcher] track='Drums' clip='Intro' follow=trackNext w1",
                                    "[launcher] track='Drums' clip='Fill' follow=globalStop w0.5 | "
                                    "globalPlayAgain w0.5",
                                    "[launcher] track='Bass' clip='Bass' follow=-", "[launcher] total clips 3" }))
        << r.out;
}

TEST_F (PluginTools, MidiSourceReportsWhenNoVirtualDeviceCanBeMade)
{
    auto r = k4 ({ "midi-src", "vexa test src", "1", "40" });
    // Without the ALSA sequencer device no virtual source can be created, so the only thing left
    // to check is the reported failure, and the test ends there.
    if (! juce::File ("/dev/snd/seq").exists())
    {
        EXPECT_EQ (r.exitCode, 1);
        EXPECT_EQ (r.out, "midi-src: createNewDevice failed\n");
        return;
    }
    ASSERT_EQ (r.exitCode, 0) << r.err;
    const auto lines = juce::StringArray::fromLines (juce::String (r.out).trimEnd());
    ASSERT_EQ (lines.size(), 2);
    EXPECT_TRUE (lines[0].startsWith ("MIDISRC_UP t_ms=")) << lines[0];
    EXPECT_TRUE (lines[0].endsWith (" name=\"vexa test src\"")) << lines[0];
    const int sent = lines[1].fromFirstOccurrenceOf ("MIDISRC_SENT n=", false, false).getIntValue();
    // The count may vary between runs, so it is checked as a range, with both ends allowed.
    EXPECT_GE (sent, 5);
    EXPECT_LE (sent, 26);

    // Text in place of a number is not an error: the command still exits with 0, having sent
    // nothing.
    r = k4 ({ "midi-src", "vexa test src", "soon" });
    EXPECT_EQ (r.exitCode, 0);
    EXPECT_TRUE (contains (r.out, "MIDISRC_SENT n=0\n")) << r.out;
}
