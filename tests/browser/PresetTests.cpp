// The preset rail: search with synonyms, grouping, the statistics strip,
// the index file; and the answers of the preset and probe tools.

#include "BrowserTestSupport.h"
#include "LookTestEnvironment.h"
#include "browser/PresetBrowser.h"
#include "browser/PresetJobs.h"

#include <gtest/gtest.h>

using namespace vexadaw;

namespace
{

// Mixed on purpose: categories differ in case (leads, LEADS), one is empty, and some names carry a
// synonym of "dark" without the word itself. Tests below depend on the order too, as entry 4 is
// Big Hall.
std::vector<PresetBrowser::Entry> library()
{
    return {
        { "Surge XT", "Dark Pad Deep", "Pads" },  { "Surge XT", "Night Drive", "leads" },
        { "TAL-U-NO-LX", "Noir Strings", "" },    { "Odin2", "Warm Keys", "Keys" },
        { "Surge XT Effects", "Big Hall", "FX" }, { "Surge XT", "Acid Line", "Bass" },
        { "Surge XT", "Glass Bell", "LEADS" },    { "Odin2", "dark pad two", "Pads" },
        { "Surge XT", "Shadow Pluck", "Plucks" },
    };
}

// Keeps the order of getShown(), so comparing the result checks sorting as well as filtering.
juce::StringArray names (const PresetBrowser& b)
{
    juce::StringArray out;
    for (const auto& e : b.getShown())
        out.add (e.name);
    return out;
}

} // namespace

TEST (PresetSearch, SynonymsOnlyForAWholeQuery)
{
    EXPECT_EQ (expandSearchTerms ("  DARK "),
               juce::StringArray ({ "dark", "deep", "night", "noir", "shadow", "black" }));
    // Two words are no known key as a whole, so the text stays one term and "Night Drive" no
    // longer matches below.
    EXPECT_EQ (expandSearchTerms ("dark pad"), juce::StringArray ("dark pad"));
    EXPECT_EQ (expandSearchTerms ("retro").size(), 7);

    PresetBrowser b;
    b.setBounds (0, 0, 230, 500);
    b.setEntries (library());
    b.setSearchText ("dark");
    // "Night Drive" matches through "night" and comes first because the order is still by
    // category: leads, Pads, Plucks. "Noir Strings" has no category and sorts under its plug-in
    // name, TAL-U-NO-LX.
    EXPECT_EQ (names (b),
               juce::StringArray ({ "Night Drive", "Dark Pad Deep", "dark pad two", "Shadow Pluck", "Noir Strings" }));
    b.setSearchText ("dark pad");
    EXPECT_EQ (names (b), juce::StringArray ({ "Dark Pad Deep", "dark pad two" }));
    b.setSearchText ("surge");
    EXPECT_EQ (b.getMatchCount(), 6) << "the plug-in name is searched too";
    // The six matches are five Surge XT presets and one of Surge XT Effects, which is counted as a
    // brand of its own.
    EXPECT_EQ (b.getBrandCounts(), (std::array<int, 4>{ 0, 0, 1, 5 }));
    b.setSearchText ("keys");
    EXPECT_EQ (b.statsText(), "1 match");
    b.setSearchText ("zzz");
    EXPECT_EQ (b.statsText(), "0 matches");
}

TEST (PresetSearch, GroupsByCategoryIgnoringCase)
{
    PresetBrowser b;
    b.setBounds (0, 0, 230, 500);
    b.setEntries (library());
    // Sorted by category (the plug-in name when there is none), then name.
    EXPECT_EQ (names (b), juce::StringArray ({ "Acid Line", "Big Hall", "Warm Keys", "Glass Bell", "Night Drive",
                                               "Dark Pad Deep", "dark pad two", "Shadow Pluck", "Noir Strings" }));
    LookTest::writeGallery (BrowserTest::paintToImage (b, 2.0f), "browser_presets_all");
    b.setSearchText ("dark");
    LookTest::writeGallery (BrowserTest::paintToImage (b, 2.0f), "browser_presets_dark");
    b.setSearchText ("nothing here");
    LookTest::writeGallery (BrowserTest::paintToImage (b, 2.0f), "browser_presets_none");
}

TEST (PresetSearch, StripCountsAndTheIndexFile)
{
    EXPECT_EQ (withThousands (4366), "4,366");
    EXPECT_EQ (withThousands (999), "999");
    EXPECT_EQ (withThousands (1234567), "1,234,567");

    BrowserTest::FixtureRoot fx;
    juce::String list;
    // The index is built as text, with a comma before each entry but the first, to get a count
    // large enough for the separator.
    for (int i = 0; i < 4366; ++i)
        list << (i > 0 ? "," : "") << R"({"plugin": "Surge XT", "name": "p)" << i << R"(", "category": "c"})";
    const auto big = fx.write ("library.json", R"({"vst_presets": [)" + list + "]}");
    PresetBrowser b;
    b.setBounds (0, 0, 230, 500);
    b.loadLibrary (big);
    EXPECT_EQ (b.statsText(), "4,366 sounds");
    // setEntries replaces the loaded list, so the strip falls to 999, the largest count shown
    // without a comma.
    b.setEntries (std::vector<PresetBrowser::Entry> (999));
    EXPECT_EQ (b.statsText(), "999 sounds");

    // Each array element makes an entry, so the plain number 7 counts too and the size is 2.
    const auto partial = fx.write ("partial.json", R"({"vst_presets": [{"name": "only a name"}, 7]})");
    b.loadLibrary (partial);
    ASSERT_EQ (b.getEntries().size(), 2u);
    EXPECT_EQ (b.getEntries()[0].plugin, "") << "missing keys read as empty";
    // Valid JSON of the wrong shape, no JSON, and a preset list that is an object. The two entries
    // loaded before must be gone, so a failed load also has to clear the old list.
    for (auto* bad : { "[]", "no json", R"({"vst_presets": {}})" })
    {
        b.loadLibrary (fx.write ("bad.json", bad));
        EXPECT_EQ (b.statsText(), "0 sounds") << bad;
    }
    b.loadLibrary (fx.root.getChildFile ("missing.json"));
    EXPECT_TRUE (b.getEntries().empty());
}

TEST (PresetRows, ClickAuditionsDoubleClickAppliesDragCarriesPluginAndName)
{
    PresetBrowser b;
    b.setBounds (0, 0, 230, 500);
    b.setEntries (library());
    juce::StringArray calls;
    b.onAudition = [&] (const PresetBrowser::Entry& e) { calls.add ("audition " + e.name); };
    b.onApply = [&] (const PresetBrowser::Entry& e) { calls.add ("apply " + e.name); };
    auto& content = b.getContent();
    // Rows start at y = 4 and are 22 px high, so y = 31 is 5 px into row 1. Sorted by category,
    // that is Big Hall, after Acid Line.
    content.mouseDown (BrowserTest::mouseAt (content, { 50.0f, 4.0f + 22.0f + 5.0f }));
    // A double click arrives as a second press followed by the double-click call. The second press
    // auditions again, which is why the expected list has two auditions before the apply.
    content.mouseDown (BrowserTest::mouseAt (content, { 50.0f, 4.0f + 22.0f + 5.0f }, {}, 2));
    content.mouseDoubleClick (BrowserTest::mouseAt (content, { 50.0f, 4.0f + 22.0f + 5.0f }, {}, 2));
    EXPECT_EQ (calls, juce::StringArray ({ "audition Big Hall", "audition Big Hall", "apply Big Hall" }));
    EXPECT_EQ (PresetBrowser::dragText (library()[4]), "PRESETS\nSurge XT Effects|Big Hall");
    EXPECT_EQ (b.rowAt (3), 0);
    // Nine entries end at y = 4 + 22 * 9 = 202. Categories take no rows of their own, so this is
    // already below the last one.
    EXPECT_EQ (b.rowAt (4 + 22 * 9), -1);
}

TEST (PresetBrand, ColoursAndTools)
{
    struct Case
    {
        const char* plugin;
        juce::uint32 colour;
        const char* tool;
    };
    // The effects plug-in begins with "Surge XT" yet has its own colour and tool. The lower-case
    // "tal" name shows that the match is case-sensitive and that unknown plug-ins get the Surge XT
    // values.
    const Case cases[] = {
        { "TAL-U-NO-LX", 0xffe0b34c, "tal_presets.py" },          { "Odin2", 0xff5cc8ff, "odin_presets.py" },
        { "Surge XT Effects", 0xffb08aff, "surgefx_presets.py" }, { "Surge XT", 0xff7ddc8a, "surge_presets.py" },
        { "tal lowercase", 0xff7ddc8a, "surge_presets.py" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (presetBrandColour (c.plugin).getARGB(), c.colour) << c.plugin;
        EXPECT_EQ (presetToolFor (c.plugin), c.tool) << c.plugin;
    }
}

TEST (PresetAnswers, ProbeLastLineAndToolJson)
{
    BrowserTest::FixtureRoot fx;
    // The content is no audio; only the existence of the files matters to the lookup.
    const auto a = fx.write ("a.wav", "x"), b = fx.write ("b.wav", "x");
    const auto path = [] (const juce::File& f) { return f.getFullPathName(); };
    EXPECT_EQ (probeCandidate ("rendering...\n" + path (a) + "\n" + path (b) + "\n"), b) << "the last line wins";
    // Blanks around the path are trimmed, and the final line break does not count as an empty last
    // line.
    EXPECT_EQ (probeCandidate ("  " + path (a) + "  \n"), a);
    EXPECT_EQ (probeCandidate (""), juce::File());
    EXPECT_FALSE (probeCandidate ("no file here\nstill nothing").existsAsFile());

    EXPECT_FALSE (parsePresetAnswer ("loading...\nno json").isObject());
    EXPECT_FALSE (parsePresetAnswer ("{broken").isObject());
    // Tools may print log text first, so the JSON is looked for on a later line.
    const auto answer = parsePresetAnswer (R"(log line
{"preset": "surge:Pads/Dark", "params": {"cutoff": 0.25, "name": "x", "res": 1}})");
    ASSERT_TRUE (answer.isObject());

    SongTrack t;
    t.name = "pad";
    // A parameter of the previous sound, which must not survive the load.
    t.source.params["old"] = 1.0f;
    applyPresetAnswer (t, "Surge XT", answer);
    EXPECT_EQ (t.source.kind, "vst3");
    EXPECT_EQ (t.source.id, "Surge XT");
    EXPECT_EQ (t.source.preset, "surge:Pads/Dark");
    // The text value under "name" is skipped and the integer 1 becomes 1.0f.
    EXPECT_EQ (t.source.params, (SongParams{ { "cutoff", 0.25f }, { "res", 1.0f } })) << "numbers only, old ones gone";

    SongTrack fxTrack;
    fxTrack.source.id = "keep_me";
    // An answer wrapped in "use_as_fx" goes to the fx list, so the track keeps its instrument.
    applyPresetAnswer (fxTrack, "Surge XT Effects", parsePresetAnswer (R"({"use_as_fx": {"preset": "hall"}})"));
    ASSERT_EQ (fxTrack.fx.size(), 1u);
    EXPECT_EQ (fxTrack.fx[0].id, "vst3:Surge XT Effects");
    EXPECT_EQ (fxTrack.fx[0].preset, "hall");
    EXPECT_EQ (fxTrack.source.id, "keep_me") << "an effect preset leaves the instrument alone";
}

TEST (PresetAnswers, ResultFollowsItsTrackNotItsIndex)
{
    Song song;
    for (auto* name : { "drums", "pad", "bass" })
    {
        SongTrack t;
        t.name = name;
        song.tracks.push_back (t);
    }
    // The request remembers both the index and the name, so either can be checked against the song
    // when the answer arrives.
    const PendingPreset pending{ 1, "pad", "Surge XT", "Dark" };
    EXPECT_EQ (pendingPresetTrack (song, pending), 1);

    // Each case works on its own copy, so the changes do not add up.
    auto deleted = song;
    deleted.tracks.erase (deleted.tracks.begin() + 1);
    EXPECT_EQ (pendingPresetTrack (deleted, pending), -1) << "the bass now at index 1 must not get the pad's preset";

    auto moved = song;
    std::swap (moved.tracks[0], moved.tracks[1]);
    EXPECT_EQ (pendingPresetTrack (moved, pending), 0) << "a moved track is found by its name";

    auto twins = song;
    twins.tracks[0].name = "x";
    twins.tracks[2].name = "pad";
    // Index 0 is now called "x", so the name has to decide, but tracks 1 and 2 are both called
    // "pad".
    EXPECT_EQ (pendingPresetTrack (twins, PendingPreset{ 0, "pad", "Surge XT", "Dark" }), -1)
        << "two candidates: dropped rather than guessed";
}
