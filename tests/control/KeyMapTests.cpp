// The key map: the built-in table, re-binding from files, dispatch with its
// conditions, the dialect choice, the global keys and the command palette.
#include "control/BuiltInKeys.h"
#include "control/CommandPalette.h"
#include "control/GlobalKeys.h"
#include "control/KeyMap.h"

#include <gtest/gtest.h>

using namespace vexadaw;

namespace
{
/** The built-in table with switchable conditions; every command run is
    recorded by id. */
struct Keys
{
    // The conditions read these flags at the moment of a key press, so a test can flip them after
    // build(). By default the prompt is free and the roll hidden, with nothing selected.
    bool promptFree = true, rollHidden = true, selected = false, notes = false, live = false, paste = false;
    juce::StringArray ran;
    KeyMap map;

    Keys() { build(); }

    // Fills the map from empty, so calling it again does not double the bindings. The lambdas
    // capture this, so they are tied to the object that built them.
    void build()
    {
        map.clear();
        KeyConditions when;
        when.promptFree = [this] { return promptFree; };
        when.rollHidden = [this] { return rollHidden; };
        when.somethingSelected = [this] { return selected; };
        when.notesSelected = [this] { return notes; };
        when.liveGridShowing = [this] { return live; };
        when.pasteAvailable = [this] { return paste; };
        registerBuiltInBindings (map, when, [this] (const juce::String& id) { ran.add (id); });
    }

    juce::String press (const juce::KeyPress& k)
    {
        ran.clear();
        return dispatchKeyBinding (map, k) ? ran.joinIntoString (",") : juce::String ("<none>");
    }

    // Throws on an unknown id, so a misspelt one fails the test with the id in the message.
    const KeyBinding& binding (const juce::String& id) const
    {
        for (auto& b : map)
            if (b.id == id)
                return b;
        throw std::runtime_error ("no binding " + id.toStdString());
    }

    juce::var overlay (const char* json) { return juce::JSON::parse (json); }
};

juce::KeyPress character (juce::juce_wchar c, int mods = 0)
{
    return juce::KeyPress ((int)c, juce::ModifierKeys (mods), c);
}

const int ctrl = juce::ModifierKeys::ctrlModifier, shift = juce::ModifierKeys::shiftModifier;

// Creates just the outer folder. The .config/vexadaw path below it does not exist yet, so the
// tests also cover writing where the parent folders are missing.
struct TempHome
{
    juce::File folder = juce::File::createTempFile ("keymap-home");
    TempHome() { folder.createDirectory(); }
    ~TempHome() { folder.deleteRecursively(); }
    juce::File file() const { return folder.getChildFile (".config/vexadaw/keymap.json"); }
};
} // namespace

// A case names a key, the flags to change from their defaults and the ids expected to run. Several
// cases come in pairs that differ in one flag, which shows that this flag decides.
TEST (KeyMap, DefaultKeysRunTheirCommandsUnderTheirConditions)
{
    Keys k;
    struct Case
    {
        const char* what;
        juce::KeyPress key;
        std::function<void (Keys&)> setUp;
        const char* expected;
    } cases[] = {
        { "space plays", juce::KeyPress (juce::KeyPress::spaceKey), {}, "transport.play" },
        { "l loops with the prompt free", character ('l'), {}, "transport.loop" },
        { "L with shift still loops", character ('L', shift), {}, "transport.loop" },
        { "l typed in the prompt", character ('l'), [] (Keys& s) { s.promptFree = false; }, "<none>" },
        { "ctrl+L needs notes", juce::KeyPress ('l', juce::ModifierKeys (ctrl), 'l'), {}, "<none>" },
        { "ctrl+L with notes", juce::KeyPress ('l', juce::ModifierKeys (ctrl), 'l'), [] (Keys& s) { s.notes = true; },
          "transport.loopSelection" },
        { "+ typed with shift zooms", character ('+', shift), {}, "view.zoomIn" },
        { "5 without the live grid", character ('5'), {}, "<none>" },
        { "5 with the live grid", character ('5'), [] (Keys& s) { s.live = true; }, "live.scene5" },
        { "delete without a selection", juce::KeyPress (juce::KeyPress::deleteKey), {}, "<none>" },
        { "delete with a selection", juce::KeyPress (juce::KeyPress::deleteKey), [] (Keys& s) { s.selected = true; },
          "block.delete" },
        { "delete while the roll shows", juce::KeyPress (juce::KeyPress::deleteKey),
          [] (Keys& s)
          {
              // The selection is there, so the visible roll alone keeps the delete key from the
              // blocks.
              s.selected = true;
              s.rollHidden = false;
          },
          "<none>" },
        { "shift+up transposes an octave", juce::KeyPress (juce::KeyPress::upKey, juce::ModifierKeys (shift), 0),
          [] (Keys& s) { s.selected = true; }, "block.transposeUpOct" },
        { "ctrl+V pastes with the prompt free", juce::KeyPress ('v', juce::ModifierKeys (ctrl), 0),
          [] (Keys& s)
          {
              s.paste = true;
              s.selected = true;
          },
          "block.paste" },
        { "ctrl+C in the prompt copies text, not blocks", juce::KeyPress ('c', juce::ModifierKeys (ctrl), 0),
          [] (Keys& s)
          {
              // Something is selected, so the busy prompt is the reason left for the refusal.
              s.selected = true;
              s.promptFree = false;
          },
          "<none>" },
        { "ctrl+shift+= scales with the prompt focused", juce::KeyPress ('=', juce::ModifierKeys (ctrl | shift), 0),
          [] (Keys& s) { s.promptFree = false; }, "view.uiScaleUp" },
        { "F8 shows the score", juce::KeyPress (juce::KeyPress::F8Key), {}, "view.score" },
        { "a letter without a binding", character ('q'), {}, "<none>" },
    };

    for (auto& c : cases)
    {
        // A fresh table per case keeps flags from leaking into the next one. Calling an empty
        // setUp would throw, hence the test before it.
        Keys fresh;
        if (c.setUp)
            c.setUp (fresh);
        EXPECT_EQ (fresh.press (c.key), c.expected) << c.what;
    }
}

// applyKeymapOverlay returns how many bindings it changed. A moved command gives up its old key,
// so space runs nothing once play sits on p, and its label becomes the text from the overlay.
TEST (KeyMap, UserRebindsMoveKeysAndKeepLabels)
{
    Keys k;
    EXPECT_EQ (applyKeymapOverlay (k.map, k.overlay (R"({"transport.play": "p"})")), 1);
    EXPECT_EQ (k.press (character ('p')), "transport.play");
    EXPECT_EQ (k.press (juce::KeyPress (juce::KeyPress::spaceKey)), "<none>");
    EXPECT_EQ (k.binding ("transport.play").keyLabel, "p");

    // "l" is taken from transport.loop, which keeps its label but has no key.
    EXPECT_EQ (applyKeymapOverlay (k.map, k.overlay (R"({"grid.flip": "l"})")), 1);
    EXPECT_EQ (k.press (character ('l')), "grid.flip");
    EXPECT_FALSE (k.binding ("transport.loop").hasKey());
    EXPECT_EQ (k.binding ("transport.loop").keyLabel, "L");
    EXPECT_EQ (k.press (character ('g')), "<none>");
}

// A digit from an overlay becomes a key code with character 0, while live.scene5 is bound to the
// character '5'. Both answer to the same press, and the first binding in the table whose condition
// holds gets it.
TEST (KeyMap, ADigitIsAKeyDescriptionAndScenesStillComeFirst)
{
    Keys k;
    k.live = true;
    ASSERT_EQ (applyKeymapOverlay (k.map, k.overlay (R"({"view.score": "5"})")), 1);
    EXPECT_EQ (k.binding ("view.score").character, 0);
    EXPECT_EQ (k.binding ("view.score").keyPress.getKeyCode(), '5');
    // live.scene5 keeps its character binding and comes first in the table.
    EXPECT_EQ (k.press (character ('5')), "live.scene5");
    // With the live grid hidden, the scene's condition fails and the press passes on to
    // view.score.
    k.live = false;
    EXPECT_EQ (k.press (character ('5')), "view.score");
}

// Entries such as _note and ids missing from the table are not counted, and neither is an array in
// place of an object. The last case holds two valid bindings and counts 2.
TEST (KeyMap, NotesUnknownIdsAndKeylessTextsAreNotCounted)
{
    Keys k;
    struct Case
    {
        const char* json;
        int count;
    } cases[] = {
        { R"({"_dialect": "logic", "_note": "x"})", 0 },
        { R"({"no.such.command": "p"})", 0 },
        { R"({"transport.play": ""})", 0 },
        { R"(["transport.play", "p"])", 0 },
        { R"({"view.mix": "ctrl+shift+M", "edit.undo": "alt+U"})", 2 },
    };
    for (auto& c : cases)
    {
        Keys fresh;
        EXPECT_EQ (applyKeymapOverlay (fresh.map, fresh.overlay (c.json)), c.count) << c.json;
    }
    EXPECT_TRUE (rebindKey (k.map, "view.mix", "ctrl+shift+M"));
    EXPECT_EQ (k.press (juce::KeyPress ('M', juce::ModifierKeys (ctrl | shift), 0)), "view.mix");
}

// Writing a dialect replaces the _dialect entry and leaves the user's bindings: after fl becomes
// fresh, transport.play is still on p. A file that does not exist reads as no dialect, and the
// first write creates it with its folders.
TEST (KeyMap, ChoosingADialectKeepsTheUsersOwnBindings)
{
    TempHome home;
    auto file = home.file();
    EXPECT_EQ (readKeymapDialect (file), "");

    ASSERT_TRUE (writeKeymapDialect (file, "logic").wasOk());
    EXPECT_EQ (readKeymapDialect (file), "logic");

    file.replaceWithText (R"({"transport.play": "p", "_dialect": "fl"})");
    ASSERT_TRUE (writeKeymapDialect (file, "fresh").wasOk());
    EXPECT_EQ (readKeymapDialect (file), "fresh");

    Keys k;
    EXPECT_EQ (applyKeymapOverlay (k.map, readKeymapFile (file)), 1);
    EXPECT_EQ (k.press (character ('p')), "transport.play");
}

TEST (KeyMap, AnUnparsableUserFileSurvivesADialectChoice)
{
    TempHome home;
    auto file = home.file();
    file.create();
    // The quote after grid.flip is missing, so the text does not parse as a whole and not even the
    // valid first pair is applied.
    const juce::String typo = R"({"transport.play": "p", "grid.flip: "l"})";
    file.replaceWithText (typo);

    Keys k;
    EXPECT_EQ (applyKeymapOverlay (k.map, readKeymapFile (file)), 0);

    // Simply overwriting a broken file would lose what the user typed, so the old text is set
    // aside as keymap.json.bad and a new file takes its place. The folder then holds these two
    // files.
    ASSERT_TRUE (writeKeymapDialect (file, "live").wasOk());
    auto kept = file.getSiblingFile ("keymap.json.bad");
    ASSERT_TRUE (kept.existsAsFile());
    EXPECT_EQ (kept.loadFileAsString(), typo);
    EXPECT_EQ (readKeymapDialect (file), "live");
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, "*"), 2)
        << "no temporary file is left behind";
}

// The order of the two calls decides. transport.play goes from space to ctrl+shift+P and then to
// p, which frees ctrl+shift+P, while grid.flip, not named in the second overlay, stays on the
// dialect's k.
TEST (KeyMap, DialectFileOverlayThenUserOverlayWins)
{
    TempHome home;
    auto dialect = keymapDialectFile (home.folder, "fl");
    dialect.create();
    dialect.replaceWithText (R"({"_about": "x", "transport.play": "ctrl+shift+P", "grid.flip": "k"})");
    Keys k;
    EXPECT_EQ (applyKeymapOverlay (k.map, readKeymapFile (dialect)), 2);
    EXPECT_EQ (applyKeymapOverlay (k.map, juce::JSON::parse (R"({"transport.play": "p"})")), 1);
    EXPECT_EQ (k.press (character ('p')), "transport.play");
    EXPECT_EQ (k.press (juce::KeyPress ('P', juce::ModifierKeys (ctrl | shift), 0)), "<none>");
    EXPECT_EQ (k.press (character ('k')), "grid.flip");
}

// Ids 2, 3 and 4 give 4, 1 and 0.5 beats. The others tried here, with 0 and 9 among them, give a
// quarter beat.
TEST (KeyMap, NudgeStepNeverFallsBelowAQuarterBeat)
{
    struct Case
    {
        int snapId;
        double beats;
    } cases[] = { { 1, 0.25 }, { 2, 4.0 }, { 3, 1.0 }, { 4, 0.5 }, { 5, 0.25 }, { 6, 0.25 }, { 0, 0.25 }, { 9, 0.25 } };
    for (auto c : cases)
        EXPECT_DOUBLE_EQ (nudgeStepBeats (c.snapId), c.beats) << c.snapId;
}

// Ctrl is what counts: without it z and s are left alone, while alt added to ctrl+z still means
// undo. Shift turns undo into redo.
TEST (GlobalKeys, CatchesUndoRedoAndSaveWithCtrlOnly)
{
    using C = GlobalKeys::Command;
    struct Case
    {
        juce::KeyPress key;
        C expected;
    } cases[] = {
        { juce::KeyPress ('z', juce::ModifierKeys (ctrl), 0), C::undo },
        { juce::KeyPress ('Z', juce::ModifierKeys (ctrl | shift), 0), C::redo },
        { juce::KeyPress ('y', juce::ModifierKeys (ctrl), 0), C::redo },
        { juce::KeyPress ('s', juce::ModifierKeys (ctrl), 0), C::save },
        { juce::KeyPress ('z', juce::ModifierKeys (ctrl | juce::ModifierKeys::altModifier), 0), C::undo },
        { character ('z'), C::none },
        { character ('s', shift), C::none },
        { juce::KeyPress ('x', juce::ModifierKeys (ctrl), 0), C::none },
    };
    for (auto& c : cases)
        EXPECT_EQ (GlobalKeys::classify (c.key), c.expected) << c.key.getTextDescription();

    GlobalKeys keys;
    C seen = C::none;
    keys.onCommand = [&] (C c) { seen = c; };
    // Returning true tells JUCE that the key is used up; false, as for the plain s below, lets it
    // travel on.
    EXPECT_TRUE (keys.keyPressed (juce::KeyPress ('s', juce::ModifierKeys (ctrl), 0), nullptr));
    EXPECT_EQ (seen, C::save);
    EXPECT_FALSE (keys.keyPressed (character ('s'), nullptr));
}

//==============================================================================
namespace
{
juce::StringArray descriptions (const std::vector<const KeyBinding*>& found)
{
    juce::StringArray out;
    for (auto* b : found)
        out.add (b->description);
    return out;
}
} // namespace

// With no word to match, table order decides, and the limit of 6 cuts the list.
TEST (CommandPalette, ASlashAloneListsTheFirstSixDescribedCommands)
{
    Keys k;
    EXPECT_EQ (descriptions (paletteMatches (k.map, "/", 6)),
               juce::StringArray ({ "play / stop", "loop playback", "loop the selection", "jump to bar 1",
                                    "fable: every ask rides Claude Fable 5 (flip the model selector)",
                                    "voice mode: talk, words land in the prompt live; Send is yours" }));
}

// A match at the start of a description ranks above one inside it. Ids are searched too, so a word
// found in no description can still list commands.
TEST (CommandPalette, RanksDescriptionStartsFirstAndFindsIds)
{
    Keys k;
    // "loop" begins two descriptions (score 3) and is only inside others.
    auto loop = descriptions (paletteMatches (k.map, "/loop", 6));
    ASSERT_GE (loop.size(), 2);
    EXPECT_EQ (loop[0], "loop playback");
    EXPECT_EQ (loop[1], "loop the selection");

    EXPECT_EQ (descriptions (paletteMatches (k.map, "/zoom", 6)), juce::StringArray ({ "zoom timeline / roll" }));

    // No description holds "transport": every transport command by id, in table order.
    EXPECT_EQ (descriptions (paletteMatches (k.map, "/transport", 6)),
               juce::StringArray ({ "play / stop", "loop playback", "loop the selection", "jump to bar 1" }));

    // Two spaces make an empty word, which everything contains.
    EXPECT_EQ (descriptions (paletteMatches (k.map, "/ ui  scale", 6)),
               juce::StringArray ({ "UI scale (whole program)" }));

    EXPECT_TRUE (paletteMatches (k.map, "/nothing like this", 6).empty());
    EXPECT_EQ (paletteMatches (k.map, "//", 3).size(), 3u);
}

TEST (CommandPalette, ReachesEveryViewByItsName)
{
    Keys k;
    // The view keys share one help card row, but each view is a command of
    // its own in the palette, ranked first for its name.
    const struct
    {
        const char *typed, *id;
    } cases[] = {
        { "/arrange", "view.arrange" }, { "/mix", "view.mix" }, { "/live", "view.live" }, { "/score", "view.score" }
    };
    for (const auto& c : cases)
    {
        const auto found = paletteMatches (k.map, c.typed, 6);
        ASSERT_FALSE (found.empty()) << c.typed;
        EXPECT_EQ (found[0]->id, c.id) << c.typed;
    }
}

// The palette shows the label as it stands after rebinding, so play appears with p. The second
// search has no leading slash and finds its command all the same.
TEST (CommandPalette, ShowsRebindLabelsAndKeylessCommands)
{
    Keys k;
    applyKeymapOverlay (k.map, juce::JSON::parse (R"({"transport.play": "p"})"));
    auto found = paletteMatches (k.map, "/play", 6);
    ASSERT_FALSE (found.empty());
    EXPECT_EQ (found[0]->keyLabel, "p");
    auto fable = paletteMatches (k.map, "fable", 6);
    ASSERT_EQ (fable.size(), 1u);
    EXPECT_EQ (fable[0]->id, "agent.fable");
}

TEST (CommandPalette, DropDownGeometryAndRowPicking)
{
    // Three rows of 24 plus 4 above and 4 below make a height of 80, and a gap of 4 to the field
    // at y 500 puts the top at 416. A field 100 wide still gets a drop of 240.
    EXPECT_EQ (PaletteDrop::boundsAbove ({ 10, 500, 600, 30 }, 3), juce::Rectangle<int> (10, 416, 600, 80));
    EXPECT_EQ (PaletteDrop::boundsAbove ({ 10, 500, 100, 30 }, 1).getWidth(), 240);

    PaletteDrop drop;
    drop.rows = { { "a", "" }, { "b", "" } };
    int picked = -1;
    drop.onPick = [&] (int row) { picked = row; };
    struct Case
    {
        // Row 0 reaches to y 27, row 1 covers 28 to 51, and 52 = 4 + 2 * 24 is past the last row,
        // giving -1. y 2 lies in the upper margin and still counts as row 0.
        int y, row;
    } cases[] = { { 2, 0 }, { 27, 0 }, { 28, 1 }, { 51, 1 }, { 52, -1 } };
    for (auto c : cases)
        EXPECT_EQ (drop.rowAt (c.y), c.row) << c.y;
}

// Draws the drop into an image without opening a window, saves the picture to the gallery folder
// and compares one pixel from each of the first two rows.
TEST (CommandPalette, PaintsTheRowEnterRunsHighlighted)
{
    Keys k;
    PaletteDrop drop;
    for (auto* b : paletteMatches (k.map, "/loop", 6))
        drop.rows.push_back ({ b->description, b->keyLabel });
    ASSERT_GE (drop.rows.size(), 2u);
    drop.setBounds (PaletteDrop::boundsAbove ({ 0, 400, 420, 30 }, (int)drop.rows.size()).withPosition (0, 0));
    auto image = drop.createComponentSnapshot (drop.getLocalBounds(), true, 1.0f);

    auto folder = juce::File (VEXADAW_GALLERY).getChildFile ("control");
    folder.createDirectory();
    juce::FileOutputStream out (folder.getChildFile ("palette_loop.png"));
    // FileOutputStream opens an existing file at its end, so position and length are reset;
    // otherwise the new picture would be appended to the one from an earlier run.
    out.setPosition (0);
    out.truncate();
    juce::PNGImageFormat().writeImageToStream (image, out);

    // Row 0 carries the accent highlight; row 1 at the same x does not.
    auto highlighted = image.getPixelAt (drop.getWidth() / 2, 4 + 2);
    // The rows start at y 4 and 28, so the samples at 6 and 30 sit two pixels below the top of
    // their row.
    auto plain = image.getPixelAt (drop.getWidth() / 2, 4 + 24 + 2);
    EXPECT_GT (highlighted.getBlue(), plain.getBlue()) << "the first row is tinted with the accent";
}
