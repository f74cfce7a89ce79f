// The sound browser rail: its sources read from a project root, the labels
// of crate loops and grooves, filtering and folding, the mouse and the drag.

#include "BrowserTestSupport.h"
#include "LookTestEnvironment.h"
#include "browser/BrowserRail.h"
#include "builder/LibrarySections.h"
#include "look/Palette.h"

#include <gtest/gtest.h>

using namespace vexadaw;
using BrowserTest::mouseAt;

namespace
{

// Header rows have an empty id and are skipped, so a folded section gives an empty list even
// though its header is shown.
juce::StringArray entryIds (const BrowserRail& rail, const juce::String& section)
{
    juce::StringArray ids;
    for (const auto& row : rail.getRows())
        if (row.section == section && row.id.isNotEmpty())
            ids.add (row.id);
    return ids;
}

// Finds group headers such as DRUMS too, since those rows carry the group name as their section.
// The pointer goes into the rail's row list, so don't keep it over a filter change or a click that
// rebuilds the rows.
const BrowserRail::Item* header (const BrowserRail& rail, const juce::String& name)
{
    for (const auto& row : rail.getRows())
        if (row.id.isEmpty() && row.section == name)
            return &row;
    return nullptr;
}

// Only loop_a has a label, which leaves loop_b as the case of an entry without one.
RailSources smallSources()
{
    RailSources s;
    s.instruments = placeableVoiceIds();
    s.kits = { "808_core", "tape_kit" };
    s.plugins = { "Surge XT", "Dexed" };
    s.crate = { "loop_a", "loop_b" };
    s.grooves = { "mpc_swing" };
    s.crateLabels["loop_a"] = "98 - Am";
    return s;
}

} // namespace

TEST (RailLabels, CrateLoopsAndGrooves)
{
    struct Case
    {
        const char* json;
        const char* label;
    };
    // The tempo is rounded, so 97.6 gives 98; "A minor" shortens to "Am" and "C major" to "C". A
    // tempo of 0, a tempo given as text or an empty key adds nothing, and either part can stand
    // alone without the dash.
    const Case crates[] = {
        { R"({"bpm": 97.6, "key": "A minor"})", "98 - Am" },
        { R"({"key": "C major"})", "C" },
        { R"({"bpm": 120})", "120" },
        { R"({"bpm": 0, "key": ""})", "" },
        { R"({"bpm": "fast"})", "" },
        { R"([1, 2])", "" },
    };
    for (const auto& c : crates)
        EXPECT_EQ (crateLabel (juce::JSON::parse (c.json)), juce::String (c.label)) << c.json;

    // For extracted audio, the "import_" prefix and everything from the extension on are dropped,
    // and the rest is cut to 14 characters: "my_long_song_title" becomes "my_long_song_t".
    // Otherwise the label comes from the text in brackets, ending at a colon if there is one.
    const std::pair<const char*, const char*> grooves[] = {
        { "extracted-audio:import_my_long_song_title.wav", "from my_long_song_t" },
        { "extracted-audio:short.wav:0", "from short" },
        { "hand made (MPC 60: swing 62%)", "MPC 60" },
        { "from (Roger Linn LM-1 drum machine, 1980)", "Roger Linn LM-1" },
        { "no brackets at all", "" },
    };
    for (const auto& [prov, label] : grooves)
        EXPECT_EQ (grooveLabel (prov), juce::String (label)) << prov;
}

TEST (RailSourcesFromRoot, ReadsEveryListAndPrintsRailLines)
{
    BrowserTest::FixtureRoot fx;
    fx.folder ("kits/808_core");
    // A kit is any folder below kits, with or without files in it; the text file next to them is
    // not listed.
    fx.folder ("kits/no_json_kit");
    fx.write ("kits/not_a_folder.txt", "x");
    fx.write ("songs/crate/Zed.json", R"({"bpm": 97.6, "key": "A minor"})");
    fx.write ("songs/crate/alpha.json", "not json at all");
    // The content would parse as JSON, so only the extension can keep this file out of the crate.
    fx.write ("songs/crate/notes.txt", "{}");
    fx.write ("library/grooves.json",
              R"({"zulu": {"prov": "extracted-audio:import_my_long_song_title.wav"}, "Alpha": {"prov": "x"}})");

    // The capture covers just the one call that prints. It has to be collected before the checks,
    // or their failure messages would be captured as well.
    testing::internal::CaptureStdout();
    // The repeated plug-in is listed once, at its first position. The last argument turns on the
    // printed lines.
    const auto s = readRailSources (fx.root, { "Surge XT", "Dexed", "Surge XT" }, true);
    const auto printed = juce::String (testing::internal::GetCapturedStdout());

    EXPECT_EQ (s.crate, juce::StringArray ({ "alpha", "Zed" })) << "sorted ignoring case, .json only";
    EXPECT_EQ (s.crateLabels.count ("alpha"), 0u) << "a crate file that is no JSON is listed without a label";
    EXPECT_EQ (s.crateLabels.at ("Zed"), "98 - Am");
    EXPECT_EQ (s.grooves, juce::StringArray ({ "Alpha", "zulu" }));
    EXPECT_EQ (s.grooveLabels.at ("zulu"), "from my_long_song_t");
    EXPECT_EQ (s.plugins, juce::StringArray ({ "Surge XT", "Dexed" }));
    EXPECT_EQ (s.kits.size(), 2);
    EXPECT_TRUE (s.kits.contains ("808_core") && s.kits.contains ("no_json_kit"));
    EXPECT_TRUE (printed.contains ("[rail] crate Zed label \"98 - Am\"\n")) << printed;
    EXPECT_TRUE (printed.contains ("[rail] crate alpha label \"\"\n")) << printed;
    EXPECT_TRUE (printed.contains ("[rail] groove zulu label \"from my_long_song_t\"\n")) << printed;

    // The same file now holds valid JSON of the wrong kind, so the grooves found before must not
    // reappear.
    fx.write ("library/grooves.json", "[1, 2, 3]");
    EXPECT_TRUE (readRailSources (fx.root, {}, false).grooves.isEmpty()) << "grooves must be one JSON object";
    // A root that does not exist gives empty lists instead of an error.
    const auto empty = readRailSources (fx.root.getChildFile ("missing"), {}, false);
    EXPECT_TRUE (empty.kits.isEmpty() && empty.crate.isEmpty() && empty.grooves.isEmpty());
}

TEST (RailFilter, EmptyFilterOpensOnlyTheCrate)
{
    BrowserRail rail;
    rail.setBounds (0, 0, 200, 600);
    rail.setSources (smallSources());

    EXPECT_EQ (entryIds (rail, "INSTRUMENTS").size(), 0) << "every group shows only its header";
    EXPECT_EQ (entryIds (rail, "KITS").size(), 0);
    EXPECT_EQ (entryIds (rail, "CRATE"), juce::StringArray ({ "loop_a", "loop_b" }));
    ASSERT_NE (header (rail, "KITS"), nullptr);
    // The count on a header covers all entries of its section, also while they are folded away.
    EXPECT_EQ (header (rail, "KITS")->count, 2);
    ASSERT_NE (header (rail, "INSTRUMENTS"), nullptr);
    EXPECT_EQ (header (rail, "INSTRUMENTS")->count, placeableVoiceIds().size());
    EXPECT_EQ (header (rail, "FX"), nullptr) << "effects are never listed, so the FX group never shows";
    // The instruments are divided into groups, so a group header can be shown while no instrument
    // is.
    ASSERT_NE (header (rail, "DRUMS"), nullptr);
    EXPECT_TRUE (header (rail, "DRUMS")->isSubHeader);

    rail.setFilterText ("   ");
    EXPECT_EQ (entryIds (rail, "KITS").size(), 0) << "a filter of blanks counts as empty";
}

TEST (RailFilter, TypedFilterOpensAllAndMatchesIgnoringCase)
{
    BrowserRail rail;
    rail.setBounds (0, 0, 200, 600);
    rail.setSources (smallSources());
    // The filter works on ids and ignores case, so "KICK" finds kick_808.
    rail.setFilterText ("KICK");

    const auto kicks = entryIds (rail, "INSTRUMENTS");
    for (auto* id : { "blast_kick", "hardkick", "kick_808" })
        EXPECT_TRUE (kicks.contains (id)) << id;
    for (const auto& id : kicks)
        EXPECT_TRUE (id.containsIgnoreCase ("kick")) << id;
    EXPECT_EQ (header (rail, "KITS"), nullptr) << "a section without a match has no header";
    EXPECT_EQ (header (rail, "CRATE"), nullptr);
    ASSERT_NE (header (rail, "DRUMS"), nullptr);
    // With a filter the header counts only the matches. All kicks belong to DRUMS, so its count
    // equals the whole result.
    EXPECT_EQ (header (rail, "DRUMS")->count, kicks.size());
    EXPECT_EQ (header (rail, "DRUMS")->colour, librarySectionColour ("kick"));

    rail.setFilterText ("808");
    // No click has opened KITS; the typed text alone shows its entries.
    EXPECT_TRUE (entryIds (rail, "KITS").contains ("808_core")) << "a filter opens every section";

    rail.setFilterText ("surge");
    EXPECT_EQ (header (rail, "INSTRUMENTS"), nullptr) << "no instrument matches: no INSTRUMENTS header";
    EXPECT_EQ (entryIds (rail, "VST3"), juce::StringArray ("Surge XT"));

    // Sources contains every placeable voice, so this also confirms that effects, the limiter and
    // the test tone are not among the plug-in matches.
    for (const auto& row : rail.getRows())
        EXPECT_FALSE (row.id.startsWith ("fx_") || row.id == "master_limiter" || row.id == "test_sine");
}

TEST (RailMouse, HeadersFoldSelectionTogglesAndDoubleClickActivates)
{
    BrowserRail rail;
    rail.setBounds (0, 0, 200, 600);
    rail.setSources (smallSources());
    auto& content = rail.getContent();
    // Looks up the middle of a row: 4 px above the list, 21 px per row, 10 px into it, so row 2
    // gives 56. Call it again after folding, because rows below then move; an unknown row gives a
    // point outside the list.
    auto rowY = [&] (const juce::String& section, const juce::String& id)
    {
        const auto& rows = rail.getRows();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].section == section && rows[i].id == id)
                return 4.0f + 21.0f * (float)i + 10.0f;
        return -100.0f;
    };

    EXPECT_EQ (rail.rowAt (0), 0) << "the first 25 pixels hit row 0";
    EXPECT_EQ (rail.rowAt (24), 0);
    // Row 0 covers y = 4 to 24, and the 4 px above it count as row 0 too, so row 1 begins at 4 +
    // 21 = 25.
    EXPECT_EQ (rail.rowAt (25), 1);
    EXPECT_EQ (rail.rowAt (4 + 21 * (int)rail.getRows().size()), -1);

    // The empty id picks the header row, and a press on it unfolds the section.
    content.mouseDown (mouseAt (content, { 30.0f, rowY ("KITS", {}) }));
    EXPECT_TRUE (rail.getExpanded().contains ("KITS"));
    EXPECT_EQ (entryIds (rail, "KITS").size(), 2);

    int selects = 0;
    juce::String activated;
    rail.onSelect = [&] (const BrowserRail::Item&) { ++selects; };
    rail.onActivate = [&] (const juce::String& s, const juce::String& id) { activated = s + "/" + id; };

    // Selecting does not change the rows, so one position serves the next presses and the double
    // click.
    const auto kitY = rowY ("KITS", "tape_kit");
    content.mouseDown (mouseAt (content, { 30.0f, kitY }));
    EXPECT_EQ (rail.getRows()[(size_t)rail.getSelected()].id, "tape_kit");
    EXPECT_EQ (selects, 1);
    content.mouseDown (mouseAt (content, { 30.0f, kitY }));
    EXPECT_EQ (rail.getSelected(), -1) << "clicking the selected entry again clears it";
    EXPECT_EQ (selects, 1) << "without a selection callback";

    // Activation takes the row under the mouse, not the selection, which the press before has just
    // cleared.
    content.mouseDoubleClick (mouseAt (content, { 30.0f, kitY }, {}, 2));
    EXPECT_EQ (activated, "KITS/tape_kit");
    // Cleared so that the header check can't pass or fail on the value of the double click before.
    activated = {};
    content.mouseDoubleClick (mouseAt (content, { 30.0f, rowY ("KITS", {}) }, {}, 2));
    EXPECT_EQ (activated, "") << "a header is never activated";

    content.mouseDown (mouseAt (content, { 30.0f, rowY ("KITS", {}) }));
    EXPECT_FALSE (rail.getExpanded().contains ("KITS")) << "a second press folds it again";
}

TEST (RailDrag, StartsPastFivePixelsFromAnEntryOnly)
{
    BrowserRail rail;
    rail.setBounds (0, 0, 200, 600);
    rail.setSources (smallSources());
    // The filter makes the entry visible without any clicks on headers.
    rail.setFilterText ("kick_808");
    int entryY = -1;
    const auto& rows = rail.getRows();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].id == "kick_808")
            entryY = 4 + 21 * (int)i + 10;
    ASSERT_GT (entryY, 0);

    // The first argument is the y of the press, the second the distance moved. The text is
    // section, line break, id, the same form that dragOutFiles reads.
    EXPECT_EQ (rail.dragDescriptionFor (entryY, 6), "INSTRUMENTS\nkick_808");
    EXPECT_EQ (rail.dragDescriptionFor (entryY, 5), "") << "a drag shorter than 6 pixels never starts";
    // y = 10 lies in row 0, which is the INSTRUMENTS header.
    EXPECT_EQ (rail.dragDescriptionFor (10, 40), "") << "a drag from a header never starts";
    EXPECT_EQ (rail.dragDescriptionFor (4000, 40), "");
}

TEST (RailPicture, DragChipAndRailPaint)
{
    const auto chip = makeDragImage ("kick_808", librarySectionColour ("kick_808"));
    // The picture is drawn at twice its logical size, so 48 px are 24 logical ones, and the width
    // limits of 128 and 480 stand for 64 and 240.
    EXPECT_EQ (chip.getHeight(), 48);
    EXPECT_GE (chip.getWidth(), 128);
    EXPECT_LE (chip.getWidth(), 480);
    EXPECT_EQ (makeDragImage ("", juce::Colours::red).getWidth(), 128) << "at least 64 logical pixels";
    EXPECT_EQ (makeDragImage (juce::String::repeatedString ("W", 80), juce::Colours::red).getWidth(), 480);
    EXPECT_EQ (chip.getPixelAt (0, 0).getAlpha(), 0) << "rounded corners stay clear";
    // Alpha is compared with a threshold, as the chip need not be fully opaque.
    EXPECT_GT (chip.getPixelAt (24, 24).getAlpha(), 200) << "the dot";
    LookTest::writeGallery (chip, "browser_drag_chip");

    BrowserRail rail;
    rail.setBounds (0, 0, 200, 560);
    auto s = smallSources();
    s.grooveLabels["mpc_swing"] = "MPC 60";
    rail.setSources (s);
    auto& content = rail.getContent();
    // The y of 56 falls in row 2. The press on row 0 comes last, since folding a header can move
    // the rows below it.
    content.mouseDown (mouseAt (content, { 30.0f, 14.0f + 21.0f * 2 })); // DRUMS open
    content.mouseDown (mouseAt (content, { 30.0f, 14.0f }));             // INSTRUMENTS chevron
    LookTest::writeGallery (BrowserTest::paintToImage (rail, 2.0f), "browser_rail_closed");
    rail.setFilterText ("bass");
    LookTest::writeGallery (BrowserTest::paintToImage (rail, 2.0f), "browser_rail_filter_bass");
}
