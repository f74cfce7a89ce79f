/*
 * Reads and writes UI preferences in a JSON file under HOME, with a fresh home folder for each
 * test so that the user's own settings stay out of it. Tests put text into the file directly or go
 * through the setters, then compare the exact text or the values read back. HOME belongs to the
 * whole process, so tests that change it must not run at the same time in one process.
 */
#include <core/UiPrefs.h>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace vexadaw;

namespace
{
// Points HOME at a fresh folder for the life of a test.
struct TempHome
{
    juce::File home = juce::File::createTempFile ("uiprefs-home");
    // Filled before the constructor body changes HOME, so it still holds the old value for the
    // destructor to put back.
    juce::String previous = juce::SystemStats::getEnvironmentVariable ("HOME", {});

    TempHome()
    {
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }
    ~TempHome()
    {
        setenv ("HOME", previous.toRawUTF8(), 1);
        home.deleteRecursively();
    }

    juce::File prefs() const { return home.getChildFile (".config/vexadaw/ui.json"); }
    juce::File bad() const { return home.getChildFile (".config/vexadaw/ui.json.bad"); }
    // Creates the settings folder first, because a fresh home has none and the file could not be
    // written.
    void write (const juce::String& text) const
    {
        prefs().getParentDirectory().createDirectory();
        prefs().replaceWithText (text);
    }
};
} // namespace

TEST (UiPrefs, FileLivesUnderHome)
{
    TempHome home;
    EXPECT_EQ (uiPrefsFile(), home.prefs());
}

TEST (UiPrefs, WritingIntoAMissingFileCreatesFolderAndOneLine)
{
    TempHome home;
    EXPECT_TRUE (uiPrefBool ("click", true));
    // The stored value equals the default used in the read above, yet it must still be written.
    setUiPrefBool ("click", true);
    EXPECT_EQ (home.prefs().loadFileAsString(), "{\"click\": true}");
    EXPECT_FALSE (home.bad().exists());
}

TEST (UiPrefs, WritingKeepsOtherKeysAndTheirOrder)
{
    TempHome home;
    home.write ("{\n  \"jamGenre\": \"techno\",\n  \"uiScale\": 1,\n  \"other\": [1, {\"x\": null}]\n}");
    setUiPrefNumber ("uiScale", 1.25);
    setUiPrefString ("lastSong", "night drive");
    // A key that exists keeps its place and a new one goes to the end, so lastSong comes last
    // although it was set before jamGenre. The spread-out layout becomes a single line.
    setUiPrefString ("jamGenre", "house");
    EXPECT_EQ (home.prefs().loadFileAsString(),
               R"({"jamGenre": "house", "uiScale": 1.25, "other": [1, {"x": null}], "lastSong": "night drive"})");

    // Replacing a value of another type.
    setUiPrefBool ("uiScale", false);
    EXPECT_FALSE (uiPrefBool ("uiScale", true));
    // A stored false counts as the number 0 and does not fall back to the default of 3.
    EXPECT_EQ (uiPrefNumber ("uiScale", 3.0), 0.0);
}

TEST (UiPrefs, ReadingConvertsStoredValues)
{
    TempHome home;
    home.write (
        R"({"n": 0.6, "s": "1", "t": true, "z": null, "big": 1e999, "arr": [1], "obj": {}, "text": "hi", "i": 3})");

    // The columns hold what each typed read returns when the defaults are true, 5.0 and "default".
    // A stored null converts to false, 0 and no text, while a missing key gives the defaults. The
    // number 5 is not in the file, so it can only come from the default.
    struct Case
    {
        const char* key;
        bool asBool;
        double asNumber;
        const char* asText;
    } cases[] = {
        { "n", true, 0.6, "0.6" },       { "s", true, 1.0, "1" },
        { "t", true, 1.0, "1" },         { "z", false, 0.0, "" },
        { "big", true, 5.0, "0.0" },     // an infinity falls back to the default number
        { "arr", true, 5.0, "default" }, // arrays and objects give the defaults
        { "obj", true, 5.0, "default" }, { "text", false, 0.0, "hi" },
        { "i", true, 3.0, "3" },         { "missing", true, 5.0, "default" },
    };
    for (auto& c : cases)
    {
        EXPECT_EQ (uiPrefBool (c.key, true), c.asBool) << c.key;
        EXPECT_EQ (uiPrefNumber (c.key, 5.0), c.asNumber) << c.key;
        EXPECT_EQ (uiPrefString (c.key, "default"), juce::String (c.asText)) << c.key;
    }
}

TEST (UiPrefs, UnreadableFilesGiveDefaultsAndAreMovedAsideBeforeAWrite)
{
    struct Case
    {
        juce::String content;
        bool movedAside;
    } cases[] = {
        { "{\"click\": true,", true },                      // truncated
        { "[1, 2]", true },                                 // not an object
        { "\"text\"", true },                               // top level neither object nor array
        { juce::String::repeatedString ("[", 5000), true }, // too deep to parse safely
        { "  \n ", false },                                 // blank: nothing to keep
    };
    // Each case gets its own home, so a file moved aside in one cannot satisfy the check of the
    // next.
    for (auto& c : cases)
    {
        TempHome home;
        home.write (c.content);
        EXPECT_EQ (uiPrefString ("click", "d"), "d");
        EXPECT_EQ (uiPrefNumber ("uiScale", 1.5), 1.5);

        // The write starts from an empty object when the old content cannot be used, so the new
        // file holds this one key.
        setUiPrefString ("lastSong", "a");
        EXPECT_EQ (home.prefs().loadFileAsString(), "{\"lastSong\": \"a\"}") << c.content;
        EXPECT_EQ (home.bad().exists(), c.movedAside) << c.content;
        if (c.movedAside)
        {
            // The content is moved as it was, so a user can still recover settings from it by
            // hand.
            EXPECT_EQ (home.bad().loadFileAsString(), c.content);
        }
    }
}

TEST (UiPrefs, NumbersAreWrittenInTheFileNumberForm)
{
    TempHome home;
    // A whole number keeps its ".0", a third is cut to fifteen digits, and NaN, which JSON cannot
    // express, is stored as 0.0.
    setUiPrefNumber ("a", 1.0);
    setUiPrefNumber ("b", 1.0 / 3.0);
    setUiPrefNumber ("c", std::nan (""));
    setUiPrefString ("", "ignored");
    EXPECT_EQ (home.prefs().loadFileAsString(), R"({"a": 1.0, "b": 0.333333333333333, "c": 0.0})");
    EXPECT_EQ (uiPrefString ("", "d"), "d");
}
