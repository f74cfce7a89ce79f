// The key-map dialects and the controller profiles the project ships, read
// from the source tree where the program finds them: every entry has to
// mean something, or it silently does nothing for the user.
#include "control/BuiltInKeys.h"
#include "control/ControllerProfiles.h"
#include "control/KeyMap.h"

#include <gtest/gtest.h>

using namespace vexadaw;

namespace
{
const juce::File sourceRoot (VEXADAW_SOURCE_ROOT);

// The command runner does nothing, since the checks using this table look only at ids and keys.
KeyMap builtInTable()
{
    KeyMap map;
    registerBuiltInBindings (map, {}, [] (const juce::String&) {});
    return map;
}

// Returns the first binding with that id, or null. The pointer leads into the map, so it is good
// only while the map lives and its bindings stay in place.
const KeyBinding* find (const KeyMap& map, const juce::String& id)
{
    for (auto& b : map)
        if (b.id == id)
            return &b;
    return nullptr;
}
} // namespace

// Each dialect is laid over the built-in table one entry at a time, so a failure names the exact
// entry. A second pass then looks at the finished table.
TEST (ShippedKeymaps, EveryDialectFileExistsAndEachOfItsEntriesHoldsItsKey)
{
    for (const auto& dialect : keymapDialects())
    {
        const auto file = keymapDialectFile (sourceRoot, dialect.id);
        ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
        const auto overlay = readKeymapFile (file);
        auto* object = overlay.getDynamicObject();
        ASSERT_NE (object, nullptr) << dialect.id << ": not a JSON object";

        // A new table for each dialect keeps the re-bindings of one file from hiding a mistake in
        // the next.
        auto map = builtInTable();
        int members = 0;
        for (const auto& member : object->getProperties())
        {
            const auto id = member.name.toString();
            // Members whose name starts with an underscore are not treated as bindings, and the
            // second pass has to skip them in the same way or the lookup by id would fail.
            if (id.startsWith ("_"))
                continue;
            ++members;
            EXPECT_TRUE (rebindKey (map, id, member.value.toString()))
                << dialect.id << ": " << id << " -> \"" << member.value.toString() << "\" re-binds nothing";
        }
        // The id is wrapped in a juce::String so that the text is compared. This dialect may still
        // contain underscore members, because those were not counted.
        if (juce::String (dialect.id) == "fresh")
        {
            EXPECT_EQ (members, 0) << "fresh is the built-in table alone";
            continue;
        }
        EXPECT_GT (members, 0) << dialect.id;

        // A later entry of the same file that takes an earlier entry's key
        // would leave that command without one.
        for (const auto& member : object->getProperties())
        {
            const auto id = member.name.toString();
            if (id.startsWith ("_"))
                continue;
            // This has to wait until the whole file is applied: if the first entry takes a key and
            // the fifth takes the same one, the first looks fine until the fifth has run.
            const auto* b = find (map, id);
            ASSERT_NE (b, nullptr) << id;
            EXPECT_TRUE (b->hasKey()) << dialect.id << ": " << id << " lost its key to a later entry";
        }
    }
}

// Goes the whole way from file to command: built-in table, overlay, key press, and the id that the
// runner receives.
TEST (ShippedKeymaps, DialectKeysDispatchToTheirCommands)
{
    struct Case
    {
        const char* dialect;
        juce::KeyPress key;
        const char* runs;
    };
    const int ctrl = juce::ModifierKeys::ctrlModifier, alt = juce::ModifierKeys::altModifier;
    // Plain character keys carry their text character as the third argument, while the presses
    // with modifiers pass 0 there. The table mixes function keys, named keys, characters and
    // modifier combinations.
    const Case cases[] = {
        { "fl", juce::KeyPress (juce::KeyPress::F9Key), "view.mix" },
        { "fl", juce::KeyPress (juce::KeyPress::F7Key), "view.score" },
        { "live", juce::KeyPress (juce::KeyPress::tabKey), "view.flipLive" },
        { "live", juce::KeyPress ('m', juce::ModifierKeys (ctrl | alt), 0), "view.mix" },
        { "logic", juce::KeyPress ('c', {}, 'c'), "transport.loop" },
        { "logic", juce::KeyPress (juce::KeyPress::returnKey), "transport.home" },
        { "protools", juce::KeyPress ('r', juce::ModifierKeys (alt), 0), "block.repeat" },
        { "cubase", juce::KeyPress ('/', {}, '/'), "transport.loop" },
        { "cubase", juce::KeyPress ('g', {}, 'g'), "view.zoomOut" },
        { "cubase", juce::KeyPress (' ', {}, ' '), "transport.play" },
    };
    for (const auto& c : cases)
    {
        KeyMap map;
        juce::String ran;
        // The map and the recorded id start anew for each case, so an earlier command cannot pass
        // for this one. If nothing is dispatched, the id stays empty.
        registerBuiltInBindings (map, {}, [&ran] (const juce::String& id) { ran = id; });
        applyKeymapOverlay (map, readKeymapFile (keymapDialectFile (sourceRoot, c.dialect)));
        // The return value only tells that some binding took the key; the comparison after it
        // tells which command ran.
        EXPECT_TRUE (dispatchKeyBinding (map, c.key)) << c.dialect << " " << c.runs;
        EXPECT_EQ (ran, c.runs) << c.dialect;
    }
}

TEST (ShippedControllerProfiles, RecogniseTheirDevicesAndLeaveKnobsAndPadsToLearnAndScenes)
{
    const auto profiles = loadControllerProfiles (sourceRoot.getChildFile ("agent/controller_profiles.json"));
    // The count comes first because the loops below can only check profiles that were loaded; one
    // that dropped out would otherwise go unnoticed.
    ASSERT_EQ (profiles.size(), 4u) << "every shipped profile compiles";

    // Every action is one the window knows; an empty action passes the
    // message on.
    const juce::StringArray known{ "jam.toggle",
                                   "jam.vibe.next",
                                   "transport.play",
                                   "transport.stop",
                                   "transport.record",
                                   "transport.loop",
                                   "scene.next",
                                   "scene.prev",
                                   "fader.master",
                                   "knob.djfilter",
                                   "" };
    for (const auto& p : profiles)
        for (const auto& c : p.controls)
        {
            // Numbered track faders are not in the list. They pass through faderTrackNumber, which
            // has to give a number above 0.
            EXPECT_TRUE (known.contains (c.action) || faderTrackNumber (c.action) > 0) << p.id << ": " << c.action;
            // A control covers a range of numbers. Equal ends mean a single number, while a low
            // end above the high end would leave the range empty.
            EXPECT_LE (c.low, c.high) << p.id;
        }

    struct Case
    {
        const char* device;
        bool note;
        int number;
        const char* action;
    };
    // The note flag separates notes from controllers, whose numbers overlap. An empty result
    // stands both for a control left free on a known device and for a device that no profile
    // claims, while "consumed" is a distinct answer from either.
    const Case cases[] = {
        { "nanoKONTROL2 SLIDER/KNOB", false, 0, "fader.track.1" },
        { "nanoKONTROL2 SLIDER/KNOB", false, 41, "transport.play" },
        { "nanoKONTROL2 SLIDER/KNOB", false, 18, "" }, // a knob: free for MIDI learn
        { "nanoKONTROL2 SLIDER/KNOB", false, 100, "consumed" },
        { "APC MINI MIDI 1", false, 56, "fader.master" },
        { "APC MINI MIDI 1", true, 40, "" }, // a pad: launches a scene
        { "APC MINI MIDI 1", true, 65, "scene.next" },
        { "MIDI Mix MIDI 1", false, 62, "fader.master" },
        { "MIDI Mix MIDI 1", false, 16, "" },
        { "Launchpad Mini MK3", false, 105, "scene.next" },
        { "Launchpad Mini MK3", true, 51, "" },
        { "Some Keyboard", true, 60, "" }, // nobody claims it
    };
    for (const auto& c : cases)
        EXPECT_EQ (lookupControllerAction (profiles, c.device, c.note, 1, c.number), c.action)
            << c.device << " " << c.number;
}
