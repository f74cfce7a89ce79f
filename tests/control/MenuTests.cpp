// The six menus as built from a state: texts, ticks and enablement.
#include "control/MenuBuilders.h"

#include <gtest/gtest.h>

using namespace vexadaw;

namespace
{
struct TempRoot
{
    // createTempFile only picks an unused name. The folder itself comes into being in the
    // constructor, as the parent of the two created below it.
    juce::File root = juce::File::createTempFile ("menu-root");
    TempRoot()
    {
        root.getChildFile ("songs").createDirectory();
        root.getChildFile ("agent/ipc").createDirectory();
    }
    ~TempRoot() { root.deleteRecursively(); }
};

// Index counts the menus in menuBarNames order, from 0 for File to 5 for Settings. The result is a
// flat snapshot with submenu levels joined by " > ", so it must be built again after each change
// to the state.
std::vector<MenuEntry> entries (int index, const MenuState& s, const MenuCommand& c = {})
{
    return listMenu (buildMenu (index, s, c));
}

// The pointer leads into the given list and is valid only as long as that list. Calling it on a
// temporary works within a single expression, as the one-line checks below do.
const MenuEntry* find (const std::vector<MenuEntry>& list, const juce::String& path)
{
    for (auto& e : list)
        if (e.path == path)
            return &e;
    return nullptr;
}

// Gives the ticked entries below a prefix with the prefix cut off: "Audio Buffer Size > 1024
// samples  (battery-safe)" comes out as "1024 samples  (battery-safe)". Comparing the whole list
// also catches a second tick that should not be there.
juce::StringArray ticked (const std::vector<MenuEntry>& list, const juce::String& prefix)
{
    juce::StringArray out;
    for (auto& e : list)
        if (e.ticked && e.path.startsWith (prefix))
            out.add (e.path.fromFirstOccurrenceOf (prefix, false, false));
    return out;
}
} // namespace

TEST (Menus, NoTrackSelectedDisablesTheTrackItems)
{
    TempRoot t;
    MenuState s;
    s.root = t.root;
    auto edit = entries (1, s);
    // Stops the test here if the text is missing, because the loop below dereferences what find
    // returns.
    ASSERT_NE (find (edit, "Delete Selected Track"), nullptr) << "no name suffix without a track";
    for (auto path : { "Delete Selected Track", "Open Piano Roll on Selection", "FX Rack on Selection",
                       "Tune Lab (Context-Tune)", "Undo", "Redo" })
        EXPECT_FALSE (find (edit, path)->enabled) << path;
    // The master rack needs no selected track, so it stays enabled.
    EXPECT_TRUE (find (edit, "Master Rack + Verdict")->enabled);
    EXPECT_FALSE (find (entries (2, s), "Piano Roll (selected track)")->enabled);

    s.selectedTrack = 1;
    s.selectedTrackName = "bass";
    // The track name becomes part of the item text, so the old path no longer finds this item.
    edit = entries (1, s);
    ASSERT_NE (find (edit, "Delete Selected Track (bass)"), nullptr);
    EXPECT_TRUE (find (edit, "Delete Selected Track (bass)")->enabled);
    EXPECT_TRUE (find (edit, "Open Piano Roll on Selection")->enabled);
}

TEST (Menus, APendingTakeLocksTheRollAndOpensTheVerdicts)
{
    TempRoot t;
    MenuState s;
    s.root = t.root;
    s.selectedTrack = 0;
    s.selectedTrackName = "keys";

    // With no take pending the two verdict items say so in their text; once one is pending the
    // suffix goes, and the lookups change with it.
    auto agent = entries (3, s);
    ASSERT_NE (find (agent, "Keep Take (none pending)"), nullptr);
    EXPECT_FALSE (find (agent, "Keep Take (none pending)")->enabled);
    EXPECT_FALSE (find (agent, "Pass on Take (none pending)")->enabled);
    EXPECT_FALSE (find (agent, "Stop Current Run")->enabled);

    s.takePending = true;
    agent = entries (3, s);
    EXPECT_TRUE (find (agent, "Keep Take")->enabled);
    EXPECT_TRUE (find (agent, "Pass on Take")->enabled);
    EXPECT_FALSE (find (agent, "Audition Take A/B")->ticked);
    // A track is selected throughout, so the pending take alone is what locks both ways into the
    // piano roll.
    EXPECT_FALSE (find (entries (1, s), "Open Piano Roll on Selection")->enabled);
    EXPECT_FALSE (find (entries (2, s), "Piano Roll (selected track)")->enabled);

    s.auditioningTake = true;
    EXPECT_TRUE (find (entries (3, s), "Audition Take A/B")->ticked);
}

TEST (Menus, DialectScaleAndBufferTicks)
{
    TempRoot t;
    MenuState s;
    s.root = t.root;
    // The submenu title names the dialect only when it is not the canonical one: "fresh" leaves
    // the plain title, "logic" adds two spaces and "(logic)".
    struct Case
    {
        const char* dialect;
        const char* title;
        const char* tick;
    } cases[] = { { "", "Keymap dialect", "Fresh (canonical)" },
                  { "fresh", "Keymap dialect", "Fresh (canonical)" },
                  { "logic", "Keymap dialect  (logic)", "Logic Pro" } };
    for (auto& c : cases)
    {
        s.keymapDialect = c.dialect;
        auto settings = entries (5, s);
        ASSERT_NE (find (settings, c.title), nullptr) << c.dialect;
        EXPECT_EQ (ticked (settings, juce::String (c.title) + " > "), juce::StringArray ({ c.tick })) << c.dialect;
    }

    const juce::String scaleMenu ("UI Scale - whole program (ctrl+shift+= / -) > ");
    for (auto [scale, tick] :
         std::vector<std::pair<double, const char*>>{ { 1.0, "100%" }, { 1.25, "125%" }, { 1.3, "" } })
    {
        // A scale is ticked by its own step, so 1.25 marks 125%.
        s.uiScale = scale;
        auto view = entries (2, s);
        EXPECT_EQ (ticked (view, scaleMenu).joinIntoString (","), tick) << scale;
    }

    s.bufferSize = 1024;
    EXPECT_EQ (ticked (entries (5, s), "Audio Buffer Size > "), juce::StringArray ({ "1024 samples  (battery-safe)" }));
    // 441 is not one of the sizes offered, so nothing is ticked; the nearest size is not marked in
    // its place.
    s.bufferSize = 441;
    EXPECT_TRUE (ticked (entries (5, s), "Audio Buffer Size > ").isEmpty());
}

TEST (Menus, DynamicListsAndTheirEmptyStates)
{
    TempRoot t;
    // Song files whose names start with an underscore must not show up in the menu, so two of the
    // four are there to be left out.
    for (auto name : { "alpha", "_prop_alpha", "beta", "_scratch" })
        t.root.getChildFile ("songs").getChildFile (juce::String (name) + ".json").replaceWithText ("{}");
    MenuState s;
    s.root = t.root;
    s.songName = "beta";

    auto file = entries (0, s);
    EXPECT_NE (find (file, "Open Song > alpha"), nullptr);
    EXPECT_TRUE (find (file, "Open Song > beta")->ticked);
    for (auto& e : file)
        EXPECT_FALSE (e.path.contains ("> _")) << e.path;

    // Past the menu's limit one item opens the song picker instead.
    for (int i = 0; i < maxSongsInOpenMenu; ++i)
        t.root.getChildFile ("songs/song " + juce::String (i) + ".json").replaceWithText ("{}");
    // The label counts the songs just written plus alpha and beta. The two underscore files are
    // not counted.
    file = entries (0, s);
    const auto* picker = find (file, "Open Song... (" + juce::String (maxSongsInOpenMenu + 2) + " songs)");
    ASSERT_NE (picker, nullptr);
    EXPECT_TRUE (picker->enabled);
    // The picker replaces the submenu, so not one song may still be listed under "Open Song >".
    for (auto& e : file)
        EXPECT_FALSE (e.path.startsWith ("Open Song >")) << e.path;

    // Each empty list shows one disabled line that says why it is empty. The crash log item is
    // disabled because its file does not exist yet.
    auto settings = entries (5, s);
    EXPECT_FALSE (find (settings, "MIDI Bindings (0) > (none learned - shift+click a mixer strip)")->enabled);
    EXPECT_FALSE (find (settings, "MIDI Clock Out (sync gear) > (no MIDI outputs on this box)")->enabled);
    EXPECT_FALSE (find (settings, "MIDI Inputs > (no MIDI inputs found)")->enabled);
    EXPECT_FALSE (find (settings, "Reveal App Crash Log")->enabled);

    // The title carries the number of bindings, so the path changes from (0) to (1). The entry
    // reads as controller 74 driving pan on the track "keys".
    s.midiBindings = { { 74, "keys", "pan" } };
    s.midiOutputs = { { "Synth", "id-synth", true } };
    s.linkOn = true;
    s.hasEdit = true;
    s.linkPeers = 2;
    // The menu looks for the file while it is being built, so creating it is enough to enable the
    // item on the next build.
    t.root.getChildFile ("agent/ipc/app_crash.log").replaceWithText ("x");
    settings = entries (5, s);
    EXPECT_NE (find (settings, "MIDI Bindings (1) > CC 74  ->  keys.pan   (click to forget)"), nullptr);
    EXPECT_NE (find (settings, "MIDI Bindings (1) > Forget ALL bindings"), nullptr);
    EXPECT_TRUE (find (settings, "MIDI Clock Out (sync gear) > Synth")->ticked);
    ASSERT_NE (find (settings, "Ableton Link (session sync)  -  2 peer(s)"), nullptr);
    EXPECT_TRUE (find (settings, "Ableton Link (session sync)  -  2 peer(s)")->ticked);
    EXPECT_TRUE (find (settings, "Reveal App Crash Log")->enabled);
}

TEST (Menus, PersonasFromTheFileAndItemsRunTheirCommands)
{
    TempRoot t;
    // The first persona is shown by its label. The second has none, so its key stands in, followed
    // by its description.
    t.root.getChildFile ("agent/personas.json")
        .replaceWithText (
            R"({"default": {"label": "Producer"}, "strict": {"desc": "Never touches drums or anything that the user did not name"}})");
    MenuState s;
    s.root = t.root;
    auto agent = entries (3, s);
    // The state names no persona, and the default one gets the tick.
    EXPECT_TRUE (find (agent, "Persona (behavioral contract) > Producer")->ticked);
    EXPECT_NE (
        find (agent, "Persona (behavioral contract) > strict  -  Never touches drums or anything that the user "),
        nullptr);

    // A file that does not parse leaves the list without personas, and the rest of the menu is
    // still built.
    t.root.getChildFile ("agent/personas.json").replaceWithText ("{broken");
    for (auto& e : entries (3, s))
        EXPECT_FALSE (e.path.startsWith ("Persona (behavioral contract) > ")) << e.path;

    juce::String ran;
    juce::var argument;
    // Each item carries a command id and an argument. This callback records the last pair it was
    // given.
    auto menu = buildMenu (2, s, [&] (const juce::String& id, const juce::var& arg) { ran = id, argument = arg; });
    // The true makes the iterator go down into submenus, where the scale steps are. Calling the
    // action directly runs the command without showing a menu.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().text == "125%")
            it.getItem().action();
    EXPECT_EQ (ran, "view.uiScale");
    EXPECT_DOUBLE_EQ ((double)argument, 1.25);
}

TEST (Menus, TheSixTitlesAndAnEmptyMenuForAnyOtherIndex)
{
    // This order is what the indices passed to buildMenu stand for, so moving a title means
    // changing both together.
    EXPECT_EQ (menuBarNames(), juce::StringArray ({ "File", "Edit", "View", "Agent", "Connectors", "Settings" }));
    MenuState s;
    EXPECT_EQ (countTopLevelEntries (buildMenu (6, s, {})), 0);
    EXPECT_EQ (countTopLevelEntries (buildMenu (-1, s, {})), 0);
}
