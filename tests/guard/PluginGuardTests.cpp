/*
 * Exercises a guard that keeps a record on disk while a plugin is being instantiated, so that a
 * record still present at the next start names the plugin that was loading when the run ended. The
 * tests leave or plant such a record, promote it, and check that the name has joined the
 * quarantine list and the record is gone. A begin without its matching end plays the part of the
 * crash. All shared state lies in files found through HOME and VEXADAW_ROOT, which the fixture
 * points at a temporary folder. The last test turns to the cached plugin list, which is kept under
 * the project root instead.
 */
#include <plugins/guard/PluginGuard.h>
#include <gtest/gtest.h>
#include <cstdlib>
#include <regex>

using namespace vexadaw;

namespace
{
// Every test gets its own HOME (so its own ~/.config/vexadaw) and project root.
class PluginGuard : public ::testing::Test
{
protected:
    // Only picks an unused path, which SetUp makes a folder. The old HOME is read as the fixture
    // is constructed, before SetUp replaces it.
    juce::File home = juce::File::createTempFile ("guardhome");
    juce::String oldHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});

    void SetUp() override
    {
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        // By convention this variable overrides ~/.config, so an inherited value could lead the
        // files away from the temporary home.
        unsetenv ("XDG_CONFIG_HOME");
        setenv ("VEXADAW_ROOT", home.getChildFile ("root").getFullPathName().toRawUTF8(), 1);
    }
    void TearDown() override
    {
        setenv ("HOME", oldHome.toRawUTF8(), 1);
        unsetenv ("VEXADAW_ROOT");
        home.deleteRecursively();
    }
    juce::File guardDir() const { return home.getChildFile (".config/vexadaw"); }
    // Reads the list back from disk as plain names. The local variable keeps the array alive
    // during the loop, and the dereference relies on readQuarantine returning an array even for a
    // missing or damaged file.
    juce::StringArray quarantined() const
    {
        juce::StringArray names;
        auto list = readQuarantine();
        for (auto& v : *list.getArray())
            names.add (v.toString());
        return names;
    }
};
} // namespace

TEST_F (PluginGuard, FilesLiveInTheUsersConfigFolder)
{
    EXPECT_EQ (flightFile(), guardDir().getChildFile ("plugin_flight.json"));
    EXPECT_EQ (quarantineFile(), guardDir().getChildFile ("plugin_quarantine.json"));
    // The fixture creates only the home folder itself, so asking for the two paths must have
    // created this one.
    EXPECT_TRUE (guardDir().isDirectory());
}

TEST_F (PluginGuard, FlightRecordExistsOnlyDuringAnInstantiation)
{
    EXPECT_EQ (currentPluginFlight(), "");
    beginPluginFlight ("Big Synth", "fx-instantiate");
    EXPECT_TRUE (flightFile().existsAsFile());
    EXPECT_EQ (currentPluginFlight(), "Big Synth (fx-instantiate)");

    auto record = juce::JSON::parse (flightFile().loadFileAsString());
    EXPECT_EQ (record["plugin"].toString(), "Big Synth");
    EXPECT_EQ (record["phase"].toString(), "fx-instantiate");
    auto stamp = record["t"].toString();
    EXPECT_TRUE (std::regex_match (stamp.toStdString(),
                                   std::regex (R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}[+-]\d{2}:\d{2})")))
        << stamp;
    // JUCE writes text files with CR LF line ends by default; the record must have plain line
    // feeds.
    EXPECT_FALSE (flightFile().loadFileAsString().contains ("\r"));

    endPluginFlight();
    EXPECT_FALSE (flightFile().existsAsFile());
    EXPECT_EQ (currentPluginFlight(), "");
}

TEST_F (PluginGuard, TimestampCarriesMillisecondsAndUtcOffset)
{
    // JUCE counts months from 0, so 0 is January. The final true means local time, which keeps the
    // date and time text the same in every zone while the offset varies.
    auto t = juce::Time (2026, 0, 5, 7, 8, 9, 45, true);
    auto text = flightTimestamp (t);
    EXPECT_TRUE (text.startsWith ("2026-01-05T07:08:09.045")) << text;
    // Offset in minutes, with the sign printed separately: -12600 s gives -210, which becomes
    // "-03:30". Formatting signed hours instead would lose the minus for an offset of -30 minutes.
    const int offset = t.getUTCOffsetSeconds() / 60;
    EXPECT_TRUE (text.endsWith (juce::String::formatted ("%c%02d:%02d", offset < 0 ? '-' : '+', std::abs (offset) / 60,
                                                         std::abs (offset) % 60)))
        << text;
}

TEST_F (PluginGuard, PromotionMovesALeftOverFlightIntoTheQuarantine)
{
    EXPECT_EQ (promoteFlightToQuarantine(), "");
    // Promoting nothing must not create an empty list file.
    EXPECT_FALSE (quarantineFile().existsAsFile());

    beginPluginFlight ("Crashy", "source-instantiate");
    EXPECT_EQ (promoteFlightToQuarantine(), "Crashy");
    EXPECT_FALSE (flightFile().existsAsFile());
    EXPECT_EQ (quarantined(), juce::StringArray ("Crashy"));
    EXPECT_TRUE (isQuarantined ("Crashy"));
    // Names are compared with regard to case.
    EXPECT_FALSE (isQuarantined ("crashy"));

    // Already listed: the record goes, the list stays, the name still comes back.
    beginPluginFlight ("Crashy", "fx-instantiate");
    EXPECT_EQ (promoteFlightToQuarantine(), "Crashy");
    EXPECT_EQ (quarantined(), juce::StringArray ("Crashy"));

    beginPluginFlight ("Other", "fx-instantiate");
    EXPECT_EQ (promoteFlightToQuarantine(), "Other");
    // New names are added at the end, after those already listed.
    EXPECT_EQ (quarantined(), juce::StringArray ({ "Crashy", "Other" }));
}

TEST_F (PluginGuard, FlightWithoutANameIsDroppedQuietly)
{
    // This record parses but names no plugin, so it is removed without starting a list.
    flightFile().replaceWithText ("{\"phase\": \"fx-instantiate\"}");
    EXPECT_EQ (promoteFlightToQuarantine(), "");
    EXPECT_FALSE (flightFile().existsAsFile());
    EXPECT_FALSE (quarantineFile().existsAsFile());
}

TEST_F (PluginGuard, UnreadableFilesAreKeptAsideNotLost)
{
    // A half-written flight record: kept for the user, nothing quarantined.
    flightFile().replaceWithText ("{\"plugin\": \"Cut Off");
    EXPECT_EQ (promoteFlightToQuarantine(), "");
    EXPECT_FALSE (flightFile().existsAsFile());
    EXPECT_EQ (guardDir().getChildFile ("plugin_flight.json.bad").loadFileAsString(), "{\"plugin\": \"Cut Off");

    // A damaged quarantine list reads as empty and is kept aside before the
    // new one-element list replaces it.
    quarantineFile().replaceWithText ("[\"Keep Me\", ");
    // The name can be seen in the damaged text, yet it does not count, because the list as a whole
    // fails to parse.
    EXPECT_FALSE (isQuarantined ("Keep Me"));
    beginPluginFlight ("Next", "fx-instantiate");
    EXPECT_EQ (promoteFlightToQuarantine(), "Next");
    EXPECT_EQ (quarantined(), juce::StringArray ("Next"));
    EXPECT_EQ (guardDir().getChildFile ("plugin_quarantine.json.bad").loadFileAsString(), "[\"Keep Me\", ");

    // An object instead of an array counts as an empty list too, and a second
    // damaged list is kept beside the first rather than over it.
    quarantineFile().replaceWithText ("{\"a\": 1}");
    EXPECT_EQ (readQuarantine().getArray()->size(), 0);
    beginPluginFlight ("Later", "fx-instantiate");
    EXPECT_EQ (promoteFlightToQuarantine(), "Later");
    EXPECT_EQ (quarantined(), juce::StringArray ("Later"));
    // The first damaged copy must still hold its own text, as ".bad" was taken and the second went
    // to ".bad2".
    EXPECT_EQ (guardDir().getChildFile ("plugin_quarantine.json.bad").loadFileAsString(), "[\"Keep Me\", ");
    EXPECT_EQ (guardDir().getChildFile ("plugin_quarantine.json.bad2").loadFileAsString(), "{\"a\": 1}");
}

TEST_F (PluginGuard, StartUpQuarantinesAPlantedFlightAndWritesTheProgramsLine)
{
    // One start of a program: who starts, which plugin the record names, the dash expected in that
    // program's line, and the whole list afterwards.
    struct Case
    {
        GuardProgram program;
        const char* plugin;
        const char* dash; // UTF-8
        juce::StringArray listAfter;
    };

    // The second start finds a name that is already listed: same line, same list.
    const Case cases[] = {
        { GuardProgram::vexadaw, "Crashy Verb", "-", juce::StringArray ("Crashy Verb") },
        { GuardProgram::k4, "Crashy Verb", "\xe2\x80\x94", juce::StringArray ("Crashy Verb") },
        { GuardProgram::k4, "Wobbler", "\xe2\x80\x94", juce::StringArray ({ "Crashy Verb", "Wobbler" }) },
    };

    // The rows share one folder and depend on their order: the list grows from one start to the
    // next, so "Wobbler" joins the "Crashy Verb" left by the rows before.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.plugin);
        // A record as a crashed run leaves it, written by another process.
        flightFile().replaceWithText (juce::String ("{\n  \"plugin\": \"") + c.plugin +
                                      "\",\n  \"phase\": \"source-instantiate\",\n  \"t\": "
                                      "\"2026-01-05T07:08:09.045+01:00\"\n}");

        ::testing::internal::CaptureStderr();
        const auto line = promoteFlightAtStartup (c.program);
        const std::string written = ::testing::internal::GetCapturedStderr();

        const std::string expected = std::string ("[guard] last session died inside plugin '") + c.plugin + "' " +
                                     c.dash + " quarantined (retry: delete " +
                                     quarantineFile().getFullPathName().toStdString() + ")\n";
        EXPECT_EQ (written, expected);
        // The returned line equals the written one, including the newline at its end.
        EXPECT_EQ (line.toStdString(), expected);
        EXPECT_FALSE (flightFile().existsAsFile());
        EXPECT_EQ (quarantined(), c.listAfter);
        EXPECT_TRUE (isQuarantined (c.plugin));
    }

    // Nothing left over: no line, nothing written.
    ::testing::internal::CaptureStderr();
    EXPECT_EQ (promoteFlightAtStartup (GuardProgram::vexadaw), "");
    EXPECT_EQ (::testing::internal::GetCapturedStderr(), "");
    // A start without a record leaves the list from the earlier starts as it was.
    EXPECT_EQ (quarantined(), juce::StringArray ({ "Crashy Verb", "Wobbler" }));
}

TEST_F (PluginGuard, PluginCacheLoadsOnlyWhenItParses)
{
    juce::KnownPluginList list;
    juce::PluginDescription d;
    d.name = "Fixture";
    d.pluginFormatName = "VST3";
    d.fileOrIdentifier = "/x/Fixture.vst3";
    d.uniqueId = 42;
    list.addType (d);

    auto cache = home.getChildFile ("root/app/plugins_cache.xml");
    EXPECT_FALSE (loadPluginCache (list)); // missing: unchanged
    EXPECT_EQ (list.getNumTypes(), 1);

    // Creates the missing parent folders as well, which the fixture has not made.
    cache.create();
    cache.replaceWithText ("<KNOWNPLUGINS><unclosed");
    EXPECT_FALSE (loadPluginCache (list));
    EXPECT_EQ (list.getNumTypes(), 1);

    // A separate list with a different name, file and id, so that merging it into the first would
    // leave two entries.
    juce::KnownPluginList written;
    d.name = "Other";
    d.fileOrIdentifier = "/x/Other.vst3";
    d.uniqueId = 7;
    written.addType (d);
    written.createXml()->writeTo (cache);
    EXPECT_TRUE (loadPluginCache (list));
    // Still one entry, and it is the new one: a successful load replaces the list's contents.
    ASSERT_EQ (list.getNumTypes(), 1);
    EXPECT_EQ (list.getTypes()[0].name, "Other");
}
