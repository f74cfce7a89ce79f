/*
 * Checks the decisions made at start-up from the command line, variables, stored preferences and
 * files on disk. The pure text functions are run through tables of input and expected result, and
 * each failure message names its row. The song, genre and preference tests work on a FixtureRoot
 * and build up state step by step, so the order of their writes and reads matters.
 */
#include "WindowTestSupport.h"
#include "core/UiPrefs.h"
#include "window/StartupOptions.h"

#include <gtest/gtest.h>

using namespace vexadaw;
using vexadaw::test::FixtureRoot;

TEST (StartupOptions, CommandLineChoosesTheSnapshotFolder)
{
    const juce::File cwd ("/work/here");
    struct Case
    {
        const char* commandLine;
        const char* folder; // null: a normal run
    };
    // The flag is matched with its case, so "--Snapshot" is a normal run. A bare flag gives
    // ui_snap under cwd, quotes keep a name with a space whole, and the next word is taken as the
    // folder even if it starts with dashes. An absolute path ignores cwd.
    const Case cases[] = {
        { "", nullptr },
        { "--verbose other", nullptr },
        { "--Snapshot shots", nullptr },
        { "--snapshot", "/work/here/ui_snap" },
        { "--snapshot shots", "/work/here/shots" },
        { "--snapshot \"my shots\"", "/work/here/my shots" },
        { "--snapshot --other", "/work/here/--other" },
        { "-x --snapshot /abs/folder", "/abs/folder" },
    };
    for (const auto& c : cases)
    {
        auto folder = snapshotFolderFromCommandLine (c.commandLine, cwd);
        if (c.folder == nullptr)
            EXPECT_FALSE (folder.has_value()) << c.commandLine;
        else
        {
            // ASSERT leaves the test here, so the line below never dereferences an empty optional.
            ASSERT_TRUE (folder.has_value()) << c.commandLine;
            EXPECT_EQ (folder->getFullPathName(), juce::String (c.folder)) << c.commandLine;
        }
    }
}

TEST (StartupOptions, SnapshotSizeIsClampedPerSide)
{
    struct Case
    {
        const char* value;
        int w, h;
    };
    // Without an "x" the whole value is dropped for 1680 x 1020. With one, each side is clamped by
    // itself, width to 640..7680 and height to 400..4320: "5000x100" keeps its 5000 and only the
    // height rises to 400. An empty or negative side ends at the minimum.
    const Case cases[] = {
        { "", 1680, 1020 },    { "1920", 1680, 1020 },        { "5000x100", 5000, 400 },
        { "x", 640, 400 },     { "99999x99999", 7680, 4320 }, { "800x600", 800, 600 },
        { "-5x-5", 640, 400 },
    };
    for (const auto& c : cases)
    {
        auto size = snapshotSize (c.value);
        EXPECT_EQ (size.getWidth(), c.w) << c.value;
        EXPECT_EQ (size.getHeight(), c.h) << c.value;
    }
}

TEST (StartupOptions, WindowTitleFollowsNameTempoKeyAndUnsavedMark)
{
    // The bytes go through CharPointer_UTF8 because juce::String's plain char constructor expects
    // ASCII.
    const juce::String dot (juce::CharPointer_UTF8 ("\xe2\x97\x8f "));
    const juce::String dash (juce::CharPointer_UTF8 (" \xe2\x80\x94 "));
    struct Case
    {
        const char* name;
        double bpm;
        const char* key;
        bool unsaved;
        juce::String expected;
    };
    // The tempo is rounded to one decimal and a trailing zero is dropped: 119.96 shows as 120,
    // 119.94 as 119.9. An empty name is replaced by the program's name, and a tempo of 0 leaves
    // its part out, so the key directly follows the song name.
    const Case cases[] = {
        { "song_a", 128.0, "F# minor", true, dot + "song_a" + dash + "128bpm F# minor" + dash + "VEXA DAW" },
        { "", 97.5, "", false, "VEXA DAW" + dash + "97.5bpm" + dash + "VEXA DAW" },
        { "s", 119.96, "", false, "s" + dash + "120bpm" + dash + "VEXA DAW" },
        { "s", 119.94, "", false, "s" + dash + "119.9bpm" + dash + "VEXA DAW" },
        { "s", 0.0, "C", false, "s C" + dash + "VEXA DAW" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (windowTitleText (c.name, c.bpm, c.key, c.unsaved), c.expected) << c.name << " " << c.bpm;
}

TEST (StartupOptions, FirstSongOrder)
{
    FixtureRoot fx;
    const auto root = fx.root;
    // Compares names only, so a chosen file need not exist to match.
    auto name = [&] (const juce::File& f) { return f.getFileNameWithoutExtension(); };

    // Nothing exists: the last resort, which does not exist either.
    EXPECT_EQ (name (chooseFirstSong (root, {}, false, std::nullopt)), "v1_test");

    fx.writeSong ("demo_track");
    fx.writeSong ("mine");
    EXPECT_EQ (name (chooseFirstSong (root, {}, false, std::nullopt)), "demo_track");
    EXPECT_EQ (name (chooseFirstSong (root, "mine", false, std::nullopt)), "mine");
    // A remembered song whose file is gone is passed over.
    EXPECT_EQ (name (chooseFirstSong (root, "deleted", false, std::nullopt)), "demo_track");
    EXPECT_EQ (name (chooseFirstSong (root, "mine", true, std::nullopt)), "demo_track")
        << "snapshot runs skip lastSong";
    // A song named by the variable wins over the remembered one when its file exists.
    EXPECT_EQ (name (chooseFirstSong (root, "mine", false, juce::String ("demo_track"))), "demo_track");

    // VEXADAW_SONG naming a missing song falls back to v1_test, even over lastSong.
    EXPECT_EQ (name (chooseFirstSong (root, "mine", false, juce::String ("nope"))), "v1_test");
    fx.writeSong ("v1_test");
    EXPECT_TRUE (chooseFirstSong (root, "mine", false, juce::String ("nope")).existsAsFile());
}

TEST (StartupOptions, GenresComeFromGenresJsonOrTheBuiltInList)
{
    FixtureRoot fx;
    auto file = fx.root.getChildFile ("agent/genres.json");
    struct Case
    {
        const char* text; // null: no file
        juce::StringArray expected;
    };
    // Text that is no JSON, JSON that is no array and an empty array all give the built-in list.
    // Array items are turned into text, so the number 3 becomes "3".
    const Case cases[] = {
        { nullptr, builtInGenres() }, { "not json", builtInGenres() }, { "{\"a\": 1}", builtInGenres() },
        { "[]", builtInGenres() },    { "[\"x\", 3]", { "x", "3" } },
    };
    for (const auto& c : cases)
    {
        // Deleted for every row, so the null row really has no file.
        file.deleteFile();
        if (c.text != nullptr)
            file.replaceWithText (c.text);
        EXPECT_EQ (genreNames (fx.root), c.expected) << (c.text ? c.text : "(none)");
    }
    // The table compares the fallback with builtInGenres() itself and would not notice a changed
    // list, so its size and both ends are pinned here.
    EXPECT_EQ (builtInGenres().size(), 24);
    EXPECT_EQ (builtInGenres()[0], "house");
    EXPECT_EQ (builtInGenres()[23], "ambient");
}

TEST (StartupOptions, BufferVariableAppliesAbove63Only)
{
    EXPECT_EQ (bufferSizeFromVariable ("64"), std::optional<int> (64));
    EXPECT_EQ (bufferSizeFromVariable ("1024 frames"), std::optional<int> (1024));
    // A value below 64 gives no size at all; it is not raised to 64.
    for (const char* ignored : { "63", "0", "abc", "", "-128" })
        EXPECT_FALSE (bufferSizeFromVariable (ignored).has_value()) << ignored;
}

TEST (StartupOptions, PreferencesAreClampedAtStartUp)
{
    FixtureRoot fx;
    setUiPrefNumber ("uiScale", 2.0);
    setUiPrefNumber ("clickCountIn", 7.0);
    setUiPrefNumber ("clickGain", 0.1);
    setUiPrefNumber ("jamGain", 2.0);
    auto p = readStartupPreferences (false, false);
    EXPECT_DOUBLE_EQ (p.uiScale, 1.75);
    EXPECT_TRUE (p.applyUiScale);
    EXPECT_EQ (p.clickCountIn, 4);
    EXPECT_DOUBLE_EQ (p.clickGain, 0.2);
    EXPECT_DOUBLE_EQ (p.jamGain, 1.5);
    // This test never writes jamGenre or clickBars, so these are their defaults.
    EXPECT_EQ (p.jamGenre, "house");
    EXPECT_TRUE (p.clickBars);

    // A scale this close to 1 is not applied, and a negative count-in is raised to 0.
    setUiPrefNumber ("uiScale", 1.004);
    setUiPrefNumber ("clickCountIn", -2.0);
    p = readStartupPreferences (false, false);
    EXPECT_FALSE (p.applyUiScale);
    EXPECT_EQ (p.clickCountIn, 0);

    setUiPrefNumber ("uiScale", 1.5);
    EXPECT_FALSE (readStartupPreferences (true, false).applyUiScale) << "snapshot runs keep the scale";

    // Either the second argument or the stored preference turns clockFollow on. The preference is
    // written last because it would make the first expectation fail.
    EXPECT_FALSE (readStartupPreferences (false, false).clockFollow);
    EXPECT_TRUE (readStartupPreferences (false, true).clockFollow);
    setUiPrefString ("clockFollow", "1");
    EXPECT_TRUE (readStartupPreferences (false, false).clockFollow);
}
