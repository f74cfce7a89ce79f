/*
 * Builds the main menus from a snapshot of the program's state and flattens finished menus into
 * lists. An item that does something carries a command id and an argument, and choosing it passes
 * both to one shared callback, so the builders change nothing themselves. Ticks, greyed items and
 * counts come from the snapshot and from files looked up during the build, so a menu shows the
 * state of that moment and has to be built again to show a later one.
 */
#include "MenuBuilders.h"

#include "KeyMap.h"
#include "core/JsonText.h"
#include "core/OutsideFiles.h"
#include "session/SongSummary.h"

namespace vexadaw
{

void addMenuItem (juce::PopupMenu& menu, const juce::String& text, std::function<void()> action, bool enabled,
                  bool ticked, const juce::String& shortcutText)
{
    juce::PopupMenu::Item item (text);
    item.isEnabled = enabled;
    item.isTicked = ticked;
    // This text is only displayed beside the item; it does not bind the key.
    item.shortcutKeyDescription = shortcutText;
    item.action = std::move (action);
    menu.addItem (std::move (item));
}

juce::StringArray menuBarNames()
{
    // The positions are the indices buildMenu() switches on: 0 is File, 5 is Settings. Change both
    // together.
    return { "File", "Edit", "View", "Agent", "Connectors", "Settings" };
}

juce::Array<juce::File> openableSongs (const juce::File& songsFolder)
{
    // The search does not go into subfolders. The sort below gives the menu a steady order, which
    // a directory search does not promise.
    auto files = songsFolder.findChildFiles (juce::File::findFiles, false, "*.json");
    files.sort();
    juce::Array<juce::File> result;
    for (const auto& f : files)
        if (! f.getFileName().startsWith ("_") && ! isSongSidecarFile (f))
            result.add (f);
    return result;
}

namespace
{
using Command = MenuCommand;

// Captures copies, because the item is chosen after the builder has returned and its references
// may be gone. An empty command makes the item do nothing.
std::function<void()> run (const Command& command, const juce::String& id, const juce::var& argument = {})
{
    return [command, id, argument]
    {
        if (command)
            command (id, argument);
    };
}

bool validTrack (const MenuState& s)
{
    return s.selectedTrack >= 0;
}

juce::PopupMenu fileMenu (const MenuState& s, const Command& c)
{
    juce::PopupMenu m;
    addMenuItem (m, "New Song", run (c, "file.new"));

    // Many songs would make a menu of columns over the whole screen: the
    // song picker lists them with its search instead.
    const auto songs = openableSongs (s.root.getChildFile ("songs"));
    // Exactly maxSongsInOpenMenu songs still get the submenu; one more switches to the picker.
    if (songs.size() > maxSongsInOpenMenu)
        addMenuItem (m, "Open Song... (" + juce::String (songs.size()) + " songs)", run (c, "file.openPicker"));
    else
    {
        juce::PopupMenu open;
        // The full path is what the command receives; the name without extension is what the user
        // sees and what is compared with the open song for the tick.
        for (const auto& f : songs)
            addMenuItem (open, f.getFileNameWithoutExtension(), run (c, "file.open", f.getFullPathName()), true,
                         f.getFileNameWithoutExtension() == s.songName);
        m.addSubMenu ("Open Song", open);
    }

    addMenuItem (m, "Save Now", run (c, "file.save"), true, false, "ctrl+S");
    m.addSeparator();
    // Greyed while an export runs, so a second one cannot be started from here.
    addMenuItem (m, "Export Master WAV", run (c, "file.exportMaster"), ! s.exportRunning);
    addMenuItem (m, "Export MIDI (.mid)", run (c, "file.exportMidi"));
    m.addSeparator();
    addMenuItem (m, "Reveal Songs Folder", run (c, "file.reveal", s.root.getChildFile ("songs").getFullPathName()));
    addMenuItem (m, "Reveal Project Root", run (c, "file.reveal", s.root.getFullPathName()));
    m.addSeparator();
    addMenuItem (m, "Quit", run (c, "file.quit"));
    return m;
}

juce::PopupMenu editMenu (const MenuState& s, const Command& c)
{
    juce::PopupMenu m;
    const bool track = validTrack (s);
    addMenuItem (m, "Undo", run (c, "edit.undo"), s.canUndo, false, "ctrl+Z");
    addMenuItem (m, "Redo", run (c, "edit.redo"), s.canRedo, false, "ctrl+shift+Z");
    m.addSeparator();
    addMenuItem (m, "Add Track...", run (c, "track.add"));
    // The track's name is added only when there is a selection, so the greyed item reads plainly
    // without empty brackets.
    addMenuItem (m, "Delete Selected Track" + (track ? " (" + s.selectedTrackName + ")" : juce::String()),
                 run (c, "track.delete", s.selectedTrack), track);
    // A pending take blocks the piano roll here, and in the View menu by the same condition.
    addMenuItem (m, "Open Piano Roll on Selection", run (c, "track.roll", s.selectedTrack), track && ! s.takePending);
    // Keeps the argument at 0 or more; with no selection the item is greyed anyway.
    addMenuItem (m, "FX Rack on Selection", run (c, "track.rack", std::max (0, s.selectedTrack)), track);
    addMenuItem (m, "Master Rack + Verdict", run (c, "master.rack"));
    addMenuItem (m, "Tune Lab (Context-Tune)", run (c, "track.tuneLab", s.selectedTrack), track);
    addMenuItem (m, "Time Machine (song history)", run (c, "view.history"));
    m.addSeparator();
    addMenuItem (m, "Duplicate Loop-Region Bars (selected track)", run (c, "loop.duplicateBars", s.selectedTrack),
                 s.loopRegionValid);
    addMenuItem (m, "Clear Notes in Loop Region (selected track)", run (c, "loop.clearNotes", s.selectedTrack),
                 s.loopRegionValid);
    m.addSeparator();

    juce::PopupMenu snap;
    const char* snapNames[] = { "off (SLIP)", "bar", "1/4", "1/8", "1/16", "1/32" };
    // The ids start at 1 while the names start at 0: id 4 shows snapNames[3], "1/8". The order of
    // the names must follow the ids that snapItemId uses.
    for (int id = 1; id <= 6; ++id)
        addMenuItem (snap, snapNames[id - 1], run (c, "grid.snap", id), true, s.snapItemId == id);
    m.addSubMenu ("Snap Grid", snap);
    addMenuItem (m, "Flip GRID <-> SLIP", run (c, "grid.flip"), true, false, "G");
    addMenuItem (m, "Loop Playback", run (c, "transport.loop"), true, s.loopOn, "L");
    return m;
}

juce::PopupMenu viewMenu (const MenuState& s, const Command& c)
{
    juce::PopupMenu m;
    const int v = s.centreView;
    // The piano roll can be visible while the centre view is 0, so Arrange is ticked only when the
    // roll is not.
    addMenuItem (m, "Arrange", run (c, "view.arrange"), true, v == 0 && ! s.rollVisible, "F5");
    addMenuItem (m, "Score (notation editor)", run (c, "view.scoreShow"), true, s.scoreVisible, "F8");
    addMenuItem (m, "Mixer", run (c, "view.mix"), true, v == 1, "F6");
    addMenuItem (m, "Live (session grid)", run (c, "view.live"), true, v == 2, "F7");
    addMenuItem (m, "Piano Roll (selected track)", run (c, "track.roll", s.selectedTrack),
                 validTrack (s) && ! s.takePending, s.rollVisible);
    m.addSeparator();
    addMenuItem (m, "Files Rail", run (c, "view.filesRail"), true, s.filesRailOn);
    addMenuItem (m, "Sounds Rail (sound library)", run (c, "view.soundsRail"), true, s.soundsRailOn);
    addMenuItem (m, "Agent Dock", run (c, "view.agentDock"), true, s.agentDockOn);
    addMenuItem (m, "Agent Mode (chat-first)", run (c, "view.agentMode"), true, s.agentMode, "F4");
    addMenuItem (m, "Jam: the AI band plays the room (live)", run (c, "jam.toggle"), true, s.jamRunning);
    m.addSeparator();
    addMenuItem (m, "Every Gesture (the help card)", run (c, "view.helpShow"), true, false, "?");
    m.addSeparator();
    addMenuItem (m, "Zoom In", run (c, "view.zoomIn"), true, false, "+");
    addMenuItem (m, "Zoom Out", run (c, "view.zoomOut"), true, false, "-");
    addMenuItem (m, "Fit Whole Song", run (c, "view.fit"));
    addMenuItem (m, "Fold All Families", run (c, "view.foldAll"), s.hasFamilies);
    // Needs a folded family as well, since otherwise there is nothing to unfold.
    addMenuItem (m, "Unfold All Families", run (c, "view.unfoldAll"), s.hasFamilies && s.anyFolded);
    // A scale within 0.01 of 1.0 counts as already reset, so a small rounding difference does not
    // enable the item.
    addMenuItem (m, "Reset Row Density (ctrl+wheel on headers)", run (c, "view.resetDensity"),
                 std::abs (s.laneScale - 1.0) > 0.01);

    juce::PopupMenu scale;
    // The choices lie at least 0.10 apart and the tolerance is 0.011, so at most one is ticked:
    // 1.105 ticks 110%, and 1.18 ticks none.
    for (int percent : { 80, 90, 100, 110, 125, 150 })
        addMenuItem (scale, juce::String (percent) + "%", run (c, "view.uiScale", percent / 100.0), true,
                     std::abs (s.uiScale - percent / 100.0) < 0.011);
    m.addSubMenu ("UI Scale - whole program (ctrl+shift+= / -)", scale);
    m.addSeparator();
    addMenuItem (m, "Gesture Map", run (c, "view.helpToggle"), true, s.helpShown, "?");
    return m;
}

// A missing file gives an empty submenu without a message, while one that exists but cannot be
// read is also reported.
juce::PopupMenu personaMenu (const MenuState& s, const Command& c)
{
    juce::PopupMenu m;
    juce::var root;
    const auto file = s.root.getChildFile ("agent").getChildFile ("personas.json");
    if (! file.existsAsFile())
        return m;
    if (auto read = readJsonFile (file, maxSettingsFileBytes, root); read.failed())
    {
        reportOnce ("[ui] " + read.getErrorMessage() + " (no personas)");
        return m;
    }
    auto* object = root.getDynamicObject();
    if (object == nullptr)
        return m;

    for (const auto& p : object->getProperties())
    {
        const auto key = p.name.toString();
        auto* entry = p.value.getDynamicObject();
        // An entry without a label, or one that is not an object, is still listed under its key.
        const auto label =
            entry != nullptr && entry->hasProperty ("label") ? jsonToText (entry->getProperty ("label"), key) : key;
        const auto desc = entry != nullptr ? jsonToText (entry->getProperty ("desc"), {}) : juce::String();
        auto text = label;
        // Only the first 46 characters of the description are used, to keep the menu narrow.
        if (desc.isNotEmpty())
            text << "  -  " << desc.substring (0, 46);
        // Sends the key together with the label as a two-element array. The tick compares keys, so
        // changing a label in the file does not lose it.
        addMenuItem (m, text, run (c, "agent.persona", juce::var (juce::StringArray{ key, label })), true,
                     key == s.persona);
    }
    return m;
}

juce::PopupMenu agentMenu (const MenuState& s, const Command& c)
{
    juce::PopupMenu m;
    // One suffix explains why both Keep and Pass are greyed; it is empty while a take is pending.
    const auto none = s.takePending ? juce::String() : juce::String (" (none pending)");
    addMenuItem (m, "Stop Current Run", run (c, "agent.stop"), s.agentBusy);
    addMenuItem (m, "Keep Take" + none, run (c, "take.keep"), s.takePending);
    addMenuItem (m, "Pass on Take" + none, run (c, "take.pass"), s.takePending);
    addMenuItem (m, "Audition Take A/B", run (c, "take.audition"), s.takePending, s.auditioningTake);
    m.addSeparator();
    m.addSubMenu ("Persona (behavioral contract)", personaMenu (s, c));
    addMenuItem (m, "Loop Lab Mode (prompts make loop variations)", run (c, "agent.lab"), true, s.labOn);
    addMenuItem (m, "Open Crate (keeper loops)", run (c, "agent.crate"));
    m.addSeparator();
    addMenuItem (m, "API Key (BYOK)...", run (c, "agent.key"));
    addMenuItem (m, "Restart Agent Sidecar", run (c, "agent.restart"));
    addMenuItem (m, "Mock Agent (zero-token loop testing)", run (c, "agent.mock"), true, s.mockAgent);
    m.addSeparator();
    const auto crashLog = s.root.getChildFile ("agent/ipc/sidecar_crash.log");
    // Enabled only if the log exists at the time the menu is built.
    addMenuItem (m, "Reveal Agent Crash Log", run (c, "file.reveal", crashLog.getFullPathName()),
                 crashLog.existsAsFile());
    return m;
}

juce::PopupMenu connectorsMenu (const MenuState& s, const Command& c)
{
    // A connector this build cannot run is greyed, with the reason its tool gives.
    auto connector =
        [&] (juce::PopupMenu& m, const juce::String& text, const juce::String& script, std::function<void()> action)
    {
        // Looked up by script file name, so the name given here must equal the key in
        // toolUnavailable, extension included.
        const auto off = s.toolUnavailable.find (script);
        if (off == s.toolUnavailable.end())
        {
            addMenuItem (m, text, std::move (action));
            return;
        }
        // Keeps what follows the first ": ", so "tool.py: needs a library" gives "needs a
        // library". A text without ": " gives an empty reason, and the item then ends at "not in
        // this build".
        const auto why = off->second.fromFirstOccurrenceOf (": ", false, false);
        // The trailing dots promise a dialog, so they are cut from the greyed item: "Ableton Live
        // (.als)..." starts as "Ableton Live (.als)".
        addMenuItem (m, text.trimCharactersAtEnd (".") + " - not in this build" + (why.isNotEmpty() ? ": " + why : ""),
                     nullptr, false);
    };
    juce::PopupMenu m;
    m.addSectionHeader ("IMPORT A WORLD");
    connector (m, "Ableton Live (.als)...", "als_import.py", run (c, "import.choose", "Import Ableton Live set"));
    connector (m, "FL Studio (.flp)...", "flp_import.py", run (c, "import.choose", "Import FL Studio project"));
    addMenuItem (m, "DAWproject - Bitwig/Cubase/Studio One (.dawproject)...",
                 run (c, "import.choose", "Import DAWproject"));
    addMenuItem (m, "REAPER (.rpp)...", run (c, "import.choose", "Import REAPER project"));
    addMenuItem (m, "Standard MIDI File (.mid)...", run (c, "import.midi"));
    connector (m, "Song Audio -> Stems Session (mp3/wav)...", "stems_import.py",
               run (c, "import.choose", "Import any song as editable stems"));
    connector (m, "Rekordbox Collection (collection.xml)...", "rekordbox_import.py", run (c, "import.rekordbox"));
    m.addSectionHeader ("EXPORT THIS SONG");
    // The argument is an array of script, file extension and an extra word, in that order. The
    // extra word is empty here and "export" for REAPER; the empty string keeps the array at three
    // elements.
    connector (m, "Ableton Live (.als)", "als_export.py",
               run (c, "export.tool", juce::var (juce::StringArray{ "als_export.py", ".als", "" })));
    addMenuItem (m, "DAWproject (.dawproject)",
                 run (c, "export.tool", juce::var (juce::StringArray{ "dawproject_export.py", ".dawproject", "" })));
    addMenuItem (m, "REAPER (.rpp)",
                 run (c, "export.tool", juce::var (juce::StringArray{ "reaper_bridge.py", ".rpp", "export" })));
    addMenuItem (m, "Standard MIDI File (.mid)", run (c, "file.exportMidi"));
    return m;
}

juce::PopupMenu settingsMenu (const MenuState& s, const Command& c)
{
    juce::PopupMenu m;
    addMenuItem (m, "Audio & MIDI Settings...", run (c, "settings.audio"));

    juce::PopupMenu threads;
    // When the environment variable sets the count, the choices are greyed and unticked, and the
    // submenu's title says why.
    const bool free = ! s.audioThreadsFromEnvironment;
    // Sends 0 for automatic; a stored count of 0 or less ticks this item.
    addMenuItem (threads, "Automatic (" + juce::String (s.automaticThreads) + ")", run (c, "settings.audioThreads", 0),
                 free, free && s.audioThreads <= 0);
    // Steps by one up to 4 and then doubles, never above the processor count: 12 processors give
    // 1, 2, 3, 4, 8.
    for (int n = 1; n <= s.cpus; n = n < 4 ? n + 1 : n * 2)
        addMenuItem (threads, juce::String (n), run (c, "settings.audioThreads", n), free, free && s.audioThreads == n);
    m.addSubMenu (s.audioThreadsFromEnvironment ? juce::String ("Audio threads  (set by VEXADAW_AUDIO_THREADS)")
                                                : juce::String ("Audio threads"),
                  threads);

    juce::PopupMenu dialects;
    const auto current = s.keymapDialect;
    for (size_t i = 0; i < keymapDialects().size(); ++i)
    {
        const auto& d = keymapDialects()[i];
        const juce::String id (d.id);
        // An empty dialect name means the built-in table, so it ticks the first entry; "fresh"
        // must therefore stay first in keymapDialects().
        addMenuItem (dialects, d.label, run (c, "keymap.dialect", id), true,
                     id == current || (i == 0 && current.isEmpty()));
    }
    m.addSubMenu ("Keymap dialect" +
                      (current.isNotEmpty() && current != "fresh" ? "  (" + current + ")" : juce::String()),
                  dialects);

    juce::PopupMenu bindings;
    if (s.midiBindings.empty())
    {
        // A greyed line stands in for an empty list, so the submenu still opens and tells how to
        // learn a binding.
        addMenuItem (bindings, "(none learned - shift+click a mixer strip)", {}, false);
    }
    else
    {
        for (size_t i = 0; i < s.midiBindings.size(); ++i)
        {
            const auto& b = s.midiBindings[i];
            // The argument is a position in midiBindings, so it fits only the list this menu was
            // built from. Once a binding is removed, the ones after it move up and the menu must
            // be rebuilt.
            addMenuItem (bindings,
                         "CC " + juce::String (b.cc) + "  ->  " + b.track + "." + b.parameter + "   (click to forget)",
                         run (c, "midi.forget", (int)i));
        }
        bindings.addSeparator();
        addMenuItem (bindings, "Forget ALL bindings", run (c, "midi.forgetAll"));
    }
    m.addSubMenu ("MIDI Bindings (" + juce::String ((int)s.midiBindings.size()) + ")", bindings);

    juce::PopupMenu clock;
    if (s.midiOutputs.empty())
        addMenuItem (clock, "(no MIDI outputs on this box)", {}, false);
    // Outputs are identified by name, unlike the inputs below, which show the name but send the
    // identifier.
    for (const auto& out : s.midiOutputs)
        addMenuItem (clock, out.name, run (c, "midi.clockOut", out.name), true, out.on);
    m.addSubMenu ("MIDI Clock Out (sync gear)", clock);

    auto linkText = juce::String ("Ableton Link (session sync)");
    // The peer count appears only with Link on and a song open.
    if (s.linkOn && s.hasEdit)
        linkText << "  -  " << s.linkPeers << " peer(s)";
    addMenuItem (m, linkText, run (c, "link.toggle"), true, s.linkOn);

    juce::PopupMenu buffers;
    // The tick needs an exact match, so a device running at 480 samples ticks none of them. From
    // 1024 up the note is added.
    for (int n : { 128, 256, 512, 1024, 2048 })
        addMenuItem (buffers, juce::String (n) + " samples" + (n >= 1024 ? "  (battery-safe)" : ""),
                     run (c, "audio.buffer", n), true, n == s.bufferSize);
    m.addSubMenu ("Audio Buffer Size", buffers);

    juce::PopupMenu inputs;
    if (s.midiInputs.empty())
        addMenuItem (inputs, "(no MIDI inputs found)", {}, false);
    for (const auto& in : s.midiInputs)
        addMenuItem (inputs, in.name, run (c, "midi.input", in.identifier), true, in.on);
    m.addSubMenu ("MIDI Inputs", inputs);

    m.addSeparator();
    addMenuItem (m, "Rescan VST3 Plugins", run (c, "plugins.rescan"));
    addMenuItem (m, "Rebuild Engine From Song", run (c, "engine.rebuild"));
    m.addSeparator();
    const auto crashLog = s.root.getChildFile ("agent/ipc/app_crash.log");
    addMenuItem (m, "Reveal App Crash Log", run (c, "file.reveal", crashLog.getFullPathName()),
                 crashLog.existsAsFile());
    addMenuItem (m, "About VEXA DAW", run (c, "app.about"));
    return m;
}
} // namespace

// An index outside 0 to 5 gives an empty menu.
juce::PopupMenu buildMenu (int index, const MenuState& s, const MenuCommand& c)
{
    switch (index)
    {
        case 0:
            return fileMenu (s, c);
        case 1:
            return editMenu (s, c);
        case 2:
            return viewMenu (s, c);
        case 3:
            return agentMenu (s, c);
        case 4:
            return connectorsMenu (s, c);
        case 5:
            return settingsMenu (s, c);
        default:
            return {};
    }
}

// Walks the menu depth first: an entry comes before those of its submenu, and its path becomes
// their prefix, as in "Audio Buffer Size > 256 samples". Separators and section headers are listed
// too, marked by their flags.
std::vector<MenuEntry> listMenu (const juce::PopupMenu& menu, const juce::String& prefix)
{
    std::vector<MenuEntry> entries;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        MenuEntry e;
        e.path = prefix + item.text;
        e.shortcut = item.shortcutKeyDescription;
        e.enabled = item.isEnabled;
        e.ticked = item.isTicked;
        e.separator = item.isSeparator;
        e.header = item.isSectionHeader;
        entries.push_back (e);
        // The iterator stays on one level by default, so submenus are entered here; letting it
        // recurse as well would list their items twice.
        if (item.subMenu != nullptr)
            for (auto& sub : listMenu (*item.subMenu, e.path + " > "))
                entries.push_back (sub);
    }
    return entries;
}

// Separators and section headers count as entries, and a submenu counts once whatever it holds.
int countTopLevelEntries (const juce::PopupMenu& menu)
{
    int n = 0;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        ++n;
    return n;
}

} // namespace vexadaw
