// Keys, palette, menus, MIDI and Link on a real main component: what its
// callers (the key handler, the menu bar, the MIDI threads, the Link object)
// see. Runs under Xvfb and a JACK dummy server.
#include "WindowTestSupport.h"
#include "XTestInput.h"
#include "agent/tools/ConnectorBay.h"
#include "core/UiPrefs.h"
#include "song/SongReader.h"
#include "song/SongWriter.h"
#include "window/KeyboardHome.h"
#include "window/MainComponent.h"

#include <gtest/gtest.h>

#include <type_traits>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vexadaw;
using vexadaw::test::FixtureRoot;
using vexadaw::test::ScopedEnv;

namespace
{
// Runs JUCE's message loop on the calling thread for ms milliseconds. Work posted to the message
// thread, such as what the MIDI router hands over, takes effect only while this runs, so the tests
// call it between an event and the checks on its result. It is a fixed wait, not a condition: it
// returns after ms even if nothing has arrived.
void pump (int ms = 80)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

/** A song with three tracks and four scenes, opened first. */
struct ThreeTracks : FixtureRoot
{
    // Built after the FixtureRoot base and before the constructor body. It is what makes a
    // component built later open s3, so a test declares the fixture before its MainComponent; the
    // component is then also destroyed before the fixture.
    ScopedEnv songVariable{ "VEXADAW_SONG", "s3" };
    ThreeTracks()
    {
        // The tests below address these by index: tracks 0 drums, 1 bass, 2 keys, and scenes 0 to
        // 3. Changing the order or the number breaks the arm strings, the pad notes and the scene
        // limits they check.
        song ("s3").replaceWithText (R"({"bpm": 120, "lengthBars": 4, "tracks": [)"
                                     R"({"name": "drums", "notes": [{"start": 0, "len": 1, "pitch": 36}]},)"
                                     R"({"name": "bass", "notes": [{"start": 0, "len": 1, "pitch": 40}]},)"
                                     R"({"name": "keys", "notes": [{"start": 0, "len": 1, "pitch": 60}]}],)"
                                     R"( "scenes": ["intro", "verse", "hook", "outro"]})");
    }
};

// Compares the whole path, with submenu levels joined by " > ", and returns nullptr when no entry
// has it. The pointer leads into the caller's list: with a temporary list it is good only to the
// end of the same expression, which is why such calls read ->enabled or ->ticked at once.
const MenuEntry* find (const std::vector<MenuEntry>& list, const juce::String& path)
{
    for (auto& e : list)
        if (e.path == path)
            return &e;
    return nullptr;
}
} // namespace

TEST (MainComponentKeys, EveryBindingRunsFromThePaletteWithNothingLoaded)
{
    FixtureRoot fx; // no song at all: no edit, no selection
    MainComponent mc;
    // The precondition of the whole test: with an edit present the actions would take their
    // ordinary paths and the empty state would go untested.
    ASSERT_EQ (mc.getLiveEdit()->getEdit(), nullptr);
    // Copied: a command may rebuild the table.
    std::vector<std::function<void()>> actions;
    for (const auto& b : mc.getKeymap())
        actions.push_back (b.action);
    // A lower bound on the table, so that an empty or truncated keymap cannot pass by running
    // nothing.
    ASSERT_GT (actions.size(), 40u);
    for (auto& a : actions)
        a();
    // Work the actions have posted runs here, while the component still exists.
    pump();
    // There is no state to compare: the test passes when every action and its posted work has
    // returned without a crash or an exception.
    SUCCEED();
}

TEST (MainComponentKeys, NoBindingOrMenuCommandIsLeftWithoutAHandler)
{
    FixtureRoot fx; // no song at all: no edit, no selection, no take
    MainComponent mc;
    mc.setSize (1400, 900);
    std::vector<std::pair<juce::String, std::function<void()>>> bindings;
    for (const auto& b : mc.getKeymap())
        bindings.emplace_back (b.id, b.action);
    for (auto& [id, action] : bindings)
    {
        // Cleared before each action, so that a message left by one binding is not blamed on the
        // next.
        mc.setStatus ({});
        action();
        EXPECT_FALSE (mc.getStatus().contains ("not available yet")) << id.toStdString();
    }
    pump();
}

TEST (MainComponentMenus, CommandsOnlyTheMenusNameDoWhatTheySayWithNothingLoaded)
{
    FixtureRoot fx;
    MainComponent mc;
    mc.setSize (1400, 900);
    // One row: the command to run, and a check made straight after it, before the next row changes
    // the state or the status.
    struct Case
    {
        const char* id;
        std::function<bool()> done;
    };
    // The rows share one component and depend on their order. An id that stands twice is a toggle:
    // the first row expects it on, the second off again. "view.soundsRail" follows
    // "view.filesRail" because it must also switch the files button off. Rows whose check is plain
    // true only ask that the command is known and has a handler.
    const Case cases[] = {
        { "view.agentMode", [&] { return mc.isAgentMode() && mc.getAgentButton().getToggleState(); } },
        { "view.agentMode", [&] { return ! mc.isAgentMode(); } },
        { "view.filesRail", [&] { return mc.filesButton.getToggleState(); } },
        { "view.soundsRail", [&] { return mc.soundsButton.getToggleState() && ! mc.filesButton.getToggleState(); } },
        { "view.foldAll", [] { return true; } },
        { "view.unfoldAll", [] { return true; } },
        { "take.keep", [&] { return mc.getStatus() == "no take pending"; } },
        { "take.pass", [&] { return mc.getStatus() == "no take pending"; } },
        { "agent.lab", [&] { return mc.getStatus().startsWith ("LOOP LAB armed"); } },
        { "agent.lab", [&] { return mc.getStatus().startsWith ("loop lab off"); } },
        { "agent.fable", [&] { return mc.getModelBox().getText().containsIgnoreCase ("fable"); } },
        { "agent.fable", [&] { return ! mc.getModelBox().getText().containsIgnoreCase ("fable"); } },
        { "track.tuneLab", [&] { return mc.getStatus().startsWith ("select a track first"); } },
        { "agent.crate", [] { return true; } },
        { "agent.restart", [] { return true; } },
        { "ask.inline", [] { return true; } },
    };
    for (const auto& c : cases)
    {
        // The status is compared by its text below, so it must hold only what this command wrote.
        mc.setStatus ({});
        EXPECT_TRUE (mc.runCommand (c.id)) << c.id;
        EXPECT_FALSE (mc.getStatus().contains ("not available yet")) << c.id;
        EXPECT_TRUE (c.done()) << c.id << ": " << mc.getStatus();
    }
    pump();
}

TEST (MainComponentKeys, UserRebindsReachTheWindowAndADialectKeepsThem)
{
    ThreeTracks fx;
    auto userFile = fx.home.getChildFile (".config/vexadaw/keymap.json");
    // create() makes the missing parent folders too. The file has to be complete before the
    // MainComponent below is built, since the test expects the rebind to be loaded by then.
    userFile.create();
    userFile.replaceWithText (R"({"transport.play": "p"})");
    MainComponent mc;
    auto* edit = mc.getLiveEdit()->getEdit();
    ASSERT_NE (edit, nullptr);
    EXPECT_TRUE (mc.getChatLog().contains ("[ui] keymap: 1 user bindings loaded"));

    EXPECT_TRUE (mc.keyPressed (juce::KeyPress ('p', {}, 'p')));
    EXPECT_TRUE (edit->getTransport().isPlaying());
    // A rebind moves the command and adds no second key: space is now bound to nothing, and the
    // false return says the press was not used.
    EXPECT_FALSE (mc.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    mc.keyPressed (juce::KeyPress ('p', {}, 'p'));
    EXPECT_FALSE (edit->getTransport().isPlaying());

    // From here on the edit is asked for afresh instead of through the pointer taken above, so the
    // checks do not depend on the same edit surviving the switch.
    mc.setKeymapDialect ("fresh");
    EXPECT_EQ (mc.currentKeymapDialect(), "fresh");
    EXPECT_TRUE (mc.getStatus().startsWith ("keymap dialect -> fresh"));
    mc.keyPressed (juce::KeyPress ('p', {}, 'p'));
    EXPECT_TRUE (mc.getLiveEdit()->getEdit()->getTransport().isPlaying()) << "fresh keeps the user's own rebinds";
    mc.getLiveEdit()->getEdit()->getTransport().stop();

    // "?" opens the help card, any key closes it.
    EXPECT_TRUE (mc.keyPressed (juce::KeyPress ('/', juce::ModifierKeys::shiftModifier, '?')));
    EXPECT_TRUE (mc.view.helpShown);
    // The closing key press counts as handled. It is "?" itself, so the card must close and not be
    // opened again by its own binding.
    EXPECT_TRUE (mc.keyPressed (juce::KeyPress ('?', {}, '?')));
    EXPECT_FALSE (mc.view.helpShown);
}

TEST (MainComponentKeys, PaletteRunsTheFirstEntryOrSaysNothingMatches)
{
    ThreeTracks fx;
    MainComponent mc;
    // Only the change is checked, so the test does not depend on whether the loop is on at the
    // start.
    const bool loopBefore = mc.getLoopButton().getToggleState();
    EXPECT_TRUE (mc.runSlashCommand ("/loop"));
    EXPECT_NE (mc.getLoopButton().getToggleState(), loopBefore);
    EXPECT_TRUE (mc.getChatLog().contains ("[palette] loop playback"));

    // A lone slash word that matches no command still returns true: it is used up, and the status
    // offers some commands that exist.
    EXPECT_TRUE (mc.runSlashCommand ("/zzz"));
    EXPECT_EQ (mc.getStatus(), "no command matches '/zzz' - try /fable, /loop, /grid, /arrange");
    // False means the text was not taken as a palette command. That goes for a slash word followed
    // by more words as well as for text without a slash.
    EXPECT_FALSE (mc.runSlashCommand ("/fable make it darker"));
    EXPECT_FALSE (mc.runSlashCommand ("a plain prompt"));
}

TEST (MainComponentMenus, BuiltFromTheComponentsState)
{
    ThreeTracks fx;
    MainComponent mc;
    // A menu is a snapshot of the state at the call, so it is fetched and listed again after each
    // change. The first argument is the position in the menu bar: 0 File, 1 Edit, 2 View, 5 the
    // one with the keymap dialects and MIDI bindings.
    auto edit = listMenu (mc.getMenuForIndex (1, {}));
    ASSERT_NE (find (edit, "Delete Selected Track"), nullptr);
    EXPECT_FALSE (find (edit, "Delete Selected Track")->enabled);

    mc.selectTrackFromCanvas (1, false);
    edit = listMenu (mc.getMenuForIndex (1, {}));
    // With a selection the entry's text carries the track's name, so its path changes as well as
    // its enabled state; the plain path used above no longer finds it.
    ASSERT_NE (find (edit, "Delete Selected Track (bass)"), nullptr);
    EXPECT_TRUE (find (edit, "FX Rack on Selection")->enabled);

    // The flag is set by hand to stand for a finished recording, so no audio has to be recorded.
    // It is cleared again below, before the steps that have nothing to do with takes.
    mc.take.takePending = true;
    EXPECT_FALSE (find (listMenu (mc.getMenuForIndex (1, {})), "Open Piano Roll on Selection")->enabled);
    EXPECT_TRUE (find (listMenu (mc.getMenuForIndex (3, {})), "Keep Take")->enabled);
    mc.take.takePending = false;

    mc.setUiScale (1.25);
    auto viewMenu = listMenu (mc.getMenuForIndex (2, {}));
    EXPECT_TRUE (find (viewMenu, "UI Scale - whole program (ctrl+shift+= / -) > 125%")->ticked);
    EXPECT_FALSE (find (viewMenu, "UI Scale - whole program (ctrl+shift+= / -) > 100%")->ticked);
    mc.setUiScale (1.0);

    mc.setKeymapDialect ("cubase");
    auto settings = listMenu (mc.getMenuForIndex (5, {}));
    EXPECT_TRUE (find (settings, "Keymap dialect  (cubase) > Cubase")->ticked);
    // Exact counts: a new menu, or a new top-level entry in the File menu, needs these numbers
    // changed with it.
    EXPECT_EQ (mc.getMenuBarNames().size(), 6);
    EXPECT_EQ (countTopLevelEntries (mc.getMenuForIndex (0, {})), 11);
}

// A click on a menu title opens its menu at once, also when the framework
// was waiting for an answer of the X server as the click came in (it asks
// where the pointer is ten times a second while a global mouse listener is
// on): that answer reads the click into Xlib's queue, where the event loop,
// woken only by its socket, left it until the next X event arrived. On an
// idle window that was seconds later: the menu opened nothing.
TEST (MainComponentMenus, AClickOnATitleOpensItsMenuAlsoWhenReadDuringAQuestionToTheServer)
{
    ThreeTracks fx;
    MainComponent mc;
    mc.setSize (1220, 720);
    // The clicks below are made through the X server, so the component must be a real window with
    // a peer and must be showing before the pointer moves.
    mc.addToDesktop (0);
    mc.setVisible (true);
    mc.grabKeyboardFocus();
    auto& bar = mc.getMenuBar();
    ASSERT_TRUE (vexadaw::test::waitFor ([&] { return bar.isShowing() && mc.getPeer() != nullptr; }));
    pump (300);
    // An open popup menu counts as a modal component, so above zero means that a menu is open and
    // zero that all are closed.
    const auto modal = [] { return juce::ModalComponentManager::getInstance()->getNumModalComponents(); };
    for (int i = 0; i < bar.getNumChildComponents(); ++i)
    {
        // The bar's child components and the names share one index: child i is the title of menu
        // i.
        const auto title = mc.getMenuBarNames()[i];
        ASSERT_TRUE (vexadaw::test::xtestMove (bar.getChildComponent (i)->getScreenBounds().getCentre()));
        pump (50);
        ASSERT_TRUE (vexadaw::test::xtestClick());
        // The question the pointer poll asks: the click is read with its
        // answer. Left there, it waited for the window's next X event of
        // its own (a repaint, often a second later) or the next move of the
        // mouse.
        juce::Desktop::getMousePosition();
        const auto clicked = juce::Time::getMillisecondCounter();
        // Two limits tell two failures apart. Ten seconds without a menu means it never opened. A
        // menu that opens after one second passes this line but fails the 400 ms check below,
        // because something else had to wake the event loop.
        ASSERT_TRUE (vexadaw::test::waitFor ([&] { return modal() > 0; }, 10000)) << title << " opened no menu";
        EXPECT_LT (juce::Time::getMillisecondCounter() - clicked, 400u)
            << title << " opened its menu only when another X event came";
        juce::PopupMenu::dismissAllActiveMenus();
        // The next round must start with no menu open, otherwise the one left from this round
        // would satisfy its modal() > 0 at once.
        ASSERT_TRUE (vexadaw::test::waitFor ([&] { return modal() == 0; }, 5000)) << title;
        pump (50);
    }
    mc.removeFromDesktop();
}

// Edit > Delete Selected Track says what went and how to get it back, and
// one Ctrl+Z brings back all of it: its notes, its level, pan, effects and
// mute, the solo of a track after it, and the engine playing the song again.
TEST (MainComponentMenus, DeleteSelectedTrackIsOneCtrlZAway)
{
    FixtureRoot fx;
    ScopedEnv songVariable ("VEXADAW_SONG", "del");
    const auto file = fx.song ("del");
    // Bass sits in the middle on purpose. It carries everything the undo must restore (level, pan,
    // mute, an effect, two notes), and keys after it changes its index when bass goes.
    file.replaceWithText (R"({"bpm": 120, "lengthBars": 4, "tracks": [)"
                          R"({"name": "drums", "notes": [{"start": 0, "len": 1, "pitch": 36}]},)"
                          R"({"name": "bass", "gainDb": -6, "pan": 0.4, "muted": true, "fx": [{"id": "fx_comp"}],)"
                          R"( "notes": [{"start": 0, "len": 1, "pitch": 40}, {"start": 2, "len": 1, "pitch": 43}]},)"
                          R"({"name": "keys", "notes": [{"start": 0, "len": 1, "pitch": 60}]}]})");
    MainComponent mc;
    auto* live = mc.getLiveEdit();
    ASSERT_NE (live->getEdit(), nullptr);
    mc.toggleCanvasSolo (2);
    // The whole song as text, taken after the solo was set, so one comparison after the undo
    // covers every field the writer puts out.
    const auto before = songToText (mc.getSession().song());
    // Counts the plugins on the engine's own track rather than in the song. The track must exist
    // at the time of the call, so it is used before the deletion and after the undo, not between.
    const auto pluginsOf = [&] (int track) { return live->getEdit()->getAudioTracks()[track]->getPluginList().size(); };
    const int bassPlugins = pluginsOf (1);

    mc.selectTrackFromCanvas (1, false);
    // Kept in a variable because MenuItemIterator walks the menu it is given without copying it; a
    // temporary would be gone before the loop began.
    const auto editMenu = mc.getMenuForIndex (1, {});
    std::function<void()> deleteItem;
    for (juce::PopupMenu::MenuItemIterator it (editMenu); it.next();)
        if (it.getItem().text == "Delete Selected Track (bass)")
            deleteItem = it.getItem().action;
    ASSERT_TRUE (deleteItem);
    deleteItem();
    // The checks on the engine come after this call, which ends a rebuild the deletion may have
    // left under way. The undo below needs the same.
    live->finishRebuild();
    EXPECT_EQ (mc.getStatus(), "deleted track bass - Ctrl+Z brings it back");
    ASSERT_EQ (live->getEdit()->getNumAudioTracks(), 2);
    // Solo is kept by track index. With bass gone from place 1, keys moves from 2 to 1 and the set
    // must go from {2} to {1}; after the undo it must be {2} again.
    EXPECT_EQ (live->getSoloSet(), (std::set<int>{ 1 })) << "keys stays soloed";
    Song saved;
    // Read back from the disk: the deletion is in the song file without anyone having asked for a
    // save.
    ASSERT_TRUE (parseSong (file, saved));
    EXPECT_EQ (saved.tracks.size(), 2u);

    ASSERT_TRUE (mc.keyPressed (juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 0)));
    live->finishRebuild();
    // The session's song and the song the engine was last built from are separate copies. Both are
    // compared, since an undo could restore the first and leave the engine playing two tracks.
    EXPECT_EQ (songToText (mc.getSession().song()), before);
    EXPECT_EQ (songToText (live->getLastBuiltSong()), before) << "the engine plays the song as it was";
    ASSERT_EQ (live->getEdit()->getNumAudioTracks(), 3);
    EXPECT_EQ (pluginsOf (1), bassPlugins) << "bass's effects are back on the engine";
    EXPECT_EQ (live->getMuteSet(), (std::set<int>{ 1 })) << "bass comes back muted";
    EXPECT_EQ (live->getSoloSet(), (std::set<int>{ 2 })) << "the solo stays on keys";
    // The sets above are what the live edit remembers; these two lines ask the engine's tracks
    // themselves.
    EXPECT_TRUE (live->getEdit()->getAudioTracks()[1]->isMuted());
    EXPECT_FALSE (live->getEdit()->getAudioTracks()[2]->isMuted());
    EXPECT_TRUE (mc.getLanePanel().getLane (1)->muteButton.getToggleState());
}

// File > Open Song with many songs: one item, the searchable song picker.
TEST (MainComponentMenus, OpenSongWithManySongsOpensTheSongPicker)
{
    ThreeTracks fx;
    // These 400 files and the fixture's own s3 make the 401 that the menu text and the picker must
    // show.
    for (int i = 0; i < 400; ++i)
        fx.song ("song " + juce::String (i)).replaceWithText (R"({"tracks": [{"name": "a"}]})");
    MainComponent mc;
    mc.setSize (1400, 900);
    const auto fileMenu = mc.getMenuForIndex (0, {});
    // Points into fileMenu, which therefore has to stay alive until the action has run.
    const juce::PopupMenu::Item* item = nullptr;
    for (juce::PopupMenu::MenuItemIterator it (fileMenu); it.next();)
        if (it.getItem().text.startsWith ("Open Song"))
            item = &it.getItem();
    ASSERT_NE (item, nullptr);
    EXPECT_EQ (item->text, "Open Song... (401 songs)");
    EXPECT_EQ (item->subMenu, nullptr);
    ASSERT_TRUE (item->action);
    item->action();
    auto* picker = mc.getSongPicker();
    ASSERT_NE (picker, nullptr);
    EXPECT_TRUE (picker->isVisible());
    EXPECT_EQ (picker->getShownNames().size(), 401);
    // The names end at "song 399", so no longer name contains this text, and shorter ones such as
    // "song 39" lack its last digit. Exactly one row is left for openSelected() to take.
    picker->setFilter ("song 399");
    EXPECT_EQ (picker->getShownNames(), juce::StringArray ("song 399"));
    picker->openSelected();
    EXPECT_EQ (mc.getSession().songName(), "song 399");
}

TEST (MainComponentMenus, ViewTicksFollowTheCentreViewWhicheverWayItChanged)
{
    ThreeTracks fx;
    MainComponent mc;
    mc.pickView (1);
    // Builds the View menu anew at each call, because ticks are fixed when a menu is built. The
    // item must exist, as the result of find() is used unchecked.
    const auto ticked = [&] (const juce::String& item)
    { return find (listMenu (mc.getMenuForIndex (2, {})), item)->ticked; };

    // The mix view from its key (the command), then back to the arrangement.
    mc.runCommand ("view.mix");
    EXPECT_TRUE (ticked ("Mixer"));
    EXPECT_FALSE (ticked ("Arrange"));
    EXPECT_EQ (mc.currentView(), 3);
    mc.runCommand ("view.live");
    EXPECT_TRUE (ticked ("Live (session grid)"));
    EXPECT_FALSE (ticked ("Mixer"));
    EXPECT_EQ (mc.currentView(), 4);
    mc.runCommand ("view.arrange");
    EXPECT_TRUE (ticked ("Arrange"));
    EXPECT_EQ (mc.currentView(), 1);
}

TEST (MainComponentMenus, StopCurrentRunReportsAFailedCancelWrite)
{
    ThreeTracks fx;
    // The folder and the variable must both be there before the component is built; the stop
    // command then writes its request into this folder as the file "cancel".
    auto ipc = fx.base.getChildFile ("ipc");
    ipc.createDirectory();
    ScopedEnv ipcVariable ("VEXADAW_IPC", ipc.getFullPathName().toRawUTF8());
    MainComponent mc;

    ASSERT_TRUE (mc.runCommand ("agent.stop"));
    EXPECT_EQ (ipc.getChildFile ("cancel").loadFileAsString(), "1");
    EXPECT_TRUE (mc.getChatLog().contains ("[ui] stop requested..."));

    // A folder where the file must go: the write fails and says so.
    ipc.getChildFile ("cancel").deleteFile();
    // A folder at that path makes the write fail for root as well, whom permission bits would not
    // stop.
    ipc.getChildFile ("cancel").createDirectory();
    // The earlier stop has already left its line in the log, so searching for the text would prove
    // nothing; an unchanged line count shows that none was added.
    const int linesBefore = mc.getChatLog().size();
    mc.runCommand ("agent.stop");
    EXPECT_TRUE (mc.getStatus().startsWith ("! could not ask the agent to stop")) << mc.getStatus();
    EXPECT_EQ (mc.getChatLog().size(), linesBefore) << "no \"stop requested\" when nothing was written";
}

TEST (MainComponentMidi, ProfilesLearnAndPads)
{
    ThreeTracks fx;
    // Written before the component is built. "match" is found in the device name whatever the
    // case, so "studio" claims "My Studio". The first control covers a range, CC 0 to CC 7, and
    // the second CC 9 alone.
    fx.root.getChildFile ("agent/controller_profiles.json")
        .replaceWithText (R"({"profiles": [{"id": "s", "match": "studio", "controls": [)"
                          R"({"type": "cc", "num": 0, "num_hi": 7, "action": "fader.master"},)"
                          R"({"type": "cc", "num": 9, "action": "transport.loop"}]}]})");
    MainComponent mc;
    auto& router = mc.getMidiRouter();
    auto master = mc.getLiveEdit()->findParameter ("master", "volume");
    ASSERT_NE (master, nullptr);

    // CC 3 lies within 0 to 7, so it moves the master fader. Its value 20 of 127 becomes about
    // 0.157 on the normalised scale.
    router.handle ("My Studio", juce::MidiMessage::controllerEvent (1, 3, 20), 0.0);
    pump();
    EXPECT_NEAR (master->getCurrentNormalisedValue(), 20.0 / 127.0, 1.0e-3);
    // CC 20 belongs to no control of the profile. A value of 100 would move the volume to about
    // 0.79 if it got through.
    router.handle ("My Studio", juce::MidiMessage::controllerEvent (1, 20, 100), 0.0);
    pump();
    EXPECT_NEAR (master->getCurrentNormalisedValue(), 20.0 / 127.0, 1.0e-3) << "CC 20 is consumed";

    const bool loop = mc.getLoopButton().getToggleState();
    // The press threshold lies between 63 and 64. The first value must leave the loop as it was,
    // the second must switch it.
    router.handle ("My Studio", juce::MidiMessage::controllerEvent (1, 9, 63), 0.0);
    pump();
    EXPECT_EQ (mc.getLoopButton().getToggleState(), loop) << "63 is not a press";
    router.handle ("My Studio", juce::MidiMessage::controllerEvent (1, 9, 64), 0.0);
    pump();
    EXPECT_NE (mc.getLoopButton().getToggleState(), loop);

    // Learn on lane 2 for pan, from an unclaimed device.
    mc.requestMidiLearn (2, true);
    // "keys" here is the device, which no profile matches, so its messages are free for learning
    // and for the pads. The "keys" in the status and the binding is the track at index 2.
    router.handle ("keys", juce::MidiMessage::controllerEvent (1, 74, 64), 0.0);
    pump();
    EXPECT_EQ (mc.getStatus(), "learned: CC74 -> keys.pan");
    // The binding is kept twice: in the song, by track name, and in the live edit, where it acts
    // on incoming messages.
    ASSERT_EQ (mc.getSession().song().midiMap.size(), 1u);
    EXPECT_EQ (mc.getSession().song().midiMap[0].track, "keys");
    EXPECT_EQ (mc.getLiveEdit()->getMidiBindings().size(), 1u);
    auto menu = listMenu (mc.getMenuForIndex (5, {}));
    EXPECT_NE (find (menu, "MIDI Bindings (1) > CC 74  ->  keys.pan   (click to forget)"), nullptr);

    // Pads: 36 launches scene 0 (the transport starts), 35 nothing, 51
    // stops every slot (and the transport).
    auto& grid = mc.getLiveGrid();
    auto& transport = mc.getLiveEdit()->getEdit()->getTransport();
    router.handle ("keys", juce::MidiMessage::noteOn (1, 36, (juce::uint8)100), 0.0);
    pump();
    EXPECT_EQ (grid.currentScene, 0);
    EXPECT_TRUE (transport.isPlaying());
    EXPECT_EQ (mc.getStatus(), "midi pad -> scene intro");
    // Note 36 is the lowest pad. The one below it must leave the scene at 0, not turn into scene
    // -1.
    router.handle ("keys", juce::MidiMessage::noteOn (1, 35, (juce::uint8)100), 0.0);
    pump();
    EXPECT_EQ (grid.currentScene, 0);
    router.handle ("keys", juce::MidiMessage::noteOn (1, 51, (juce::uint8)100), 0.0);
    pump();
    EXPECT_FALSE (transport.isPlaying());

    // The next scene stops at the last; the previous from none is the first.
    grid.currentScene = 3;
    mc.applyControlAction ("scene.next", 1.0);
    EXPECT_EQ (grid.currentScene, 3);
    // The step from 2 to 3 shows that the command works at all, so that staying on 3 above is a
    // limit and not a command that does nothing.
    grid.currentScene = 2;
    mc.applyControlAction ("scene.next", 1.0);
    EXPECT_EQ (grid.currentScene, 3);
    grid.currentScene = -1;
    mc.applyControlAction ("scene.prev", 1.0);
    EXPECT_EQ (grid.currentScene, 0);
}

TEST (MainComponentMidi, AHotPluggedDeviceIsReportedOnce)
{
    ThreeTracks fx;
    MainComponent mc;
    // The enumerate function below captures this array by reference, so adding or removing an
    // entry here plugs a device in or out without any hardware.
    juce::Array<juce::MidiDeviceInfo> devices{ juce::MidiDeviceInfo ("Keys", "id-keys") };
    auto& hotplug = mc.getMidiHotplug();
    hotplug.enumerate = [&] { return devices; };
    mc.checkMidiHotplug(); // now only these are known (the constructor saw none)
    devices.add (juce::MidiDeviceInfo ("Pad One", "id-pad"));
    // The device stays listed for all 180 ticks, so a poll that compared with an outdated list
    // would report it again and the count below would exceed one.
    for (int i = 0; i < 3; ++i)
        for (int t = 0; t < 60; ++t)
            mc.tick();
    int reports = 0;
    for (auto& line : mc.getChatLog())
        reports += line.contains ("Pad One plugged in - live") ? 1 : 0;
    EXPECT_EQ (reports, 1);
    EXPECT_EQ (mc.getStatus(), "MIDI in: Pad One (hot)");
    devices.remove (1);
    mc.checkMidiHotplug();
    EXPECT_EQ (mc.getStatus(), "midi device unplugged");
}

TEST (MainComponentMidi, APluggedInInputSoundsOnTheSelectedLaneAlone)
{
    ThreeTracks fx;
    MainComponent mc;
    // One digit per audio track in track order, 1 for armed: "010" means bass alone. Comparing the
    // whole string also catches a track that was left armed.
    auto armed = [&]
    {
        juce::String s;
        for (auto* t : mc.getLiveEdit()->getEdit()->getAudioTracks())
            s << (engine::TransportControl::isRecordArmed (*t) ? "1" : "0");
        return s;
    };
    juce::Array<juce::MidiDeviceInfo> devices;
    auto& hotplug = mc.getMidiHotplug();
    hotplug.enumerate = [&] { return devices; };
    // Takes the empty list as the known state, so each device added later counts as newly plugged
    // in.
    mc.checkMidiHotplug();

    // Lane table: the selected lane, the first without one, the last when
    // the selection lies past the tracks.
    struct Case
    {
        int selected;
        const char* arms;
        const char* onTrack;
    };
    // The rows run on one component, so each also checks that the lane of the row before is
    // disarmed: "010" becomes "100" and then "001".
    const Case cases[] = { { 1, "010", "bass" }, { -1, "100", "drums" }, { 7, "001", "keys" } };
    int n = 0;
    for (const auto& c : cases)
    {
        mc.hand.primaryTrack = c.selected;
        // A new name each round, since a device already known is not reported again and the chat
        // log still holds the lines of earlier rounds.
        const auto name = "Keys " + juce::String (++n);
        devices.add (juce::MidiDeviceInfo (name, "id-" + name));
        mc.checkMidiHotplug();
        EXPECT_EQ (armed(), c.arms) << c.selected;
        EXPECT_TRUE (mc.getChatLog().joinIntoString ("\n").contains (name + " plugged in - live on " + c.onTrack))
            << c.selected;
    }

    // A take recorded on another lane goes to that lane alone: the lane left
    // monitoring the keyboard is not armed with it.
    ASSERT_EQ (armed(), "001");
    mc.selectTrackFromCanvas (0, false);
    // The button is set without notification, so its handler does not run and armRecord() below is
    // the only call that arms.
    mc.getRecButton().setToggleState (true, juce::dontSendNotification);
    mc.getTransport().armRecord (true);
    EXPECT_EQ (armed(), "100");
    mc.getRecButton().setToggleState (false, juce::dontSendNotification);
    mc.getTransport().armRecord (false);
}

TEST (MainComponentMidi, ClockOutChoicesAreKeptForTheNextStart)
{
    ThreeTracks fx;
    // Takes the messages and drops them, so the test needs no MIDI hardware.
    struct Port : engine::MidiOutputPort
    {
        void send (const juce::MidiMessage&) override {}
    };
    // Makes a new set of outputs at each call, with the same two devices. Nothing is carried over
    // in the object itself, so a choice that comes back at the next start must have been stored.
    auto outputs = []
    {
        auto o = std::make_unique<engine::MidiOutputDevices> (
            []
            {
                return juce::Array<juce::MidiDeviceInfo>{ juce::MidiDeviceInfo ("Synth", "id-synth"),
                                                          juce::MidiDeviceInfo ("Drum", "id-drum") };
            },
            [] (const juce::MidiDeviceInfo&) { return std::make_unique<Port>(); });
        // Keeps the clock thread from running: the test is about the choice of devices, not about
        // the pulses.
        o->setClockThreadRunning (false);
        return o;
    };
    auto clockOn = [] (MainComponent& mc)
    {
        juce::StringArray on;
        for (const auto& d : mc.getMidiOutputs().getDevices())
            if (d.enabled && d.sendingClock)
                on.add (d.info.name);
        return on;
    };
    {
        // Each block is one run of the program: the component is destroyed at its end, before the
        // next one starts and reads what was kept.
        MainComponent mc;
        mc.useMidiOutputs (outputs());
        EXPECT_TRUE (clockOn (mc).isEmpty());
        mc.toggleMidiClockOutput ("Synth");
        EXPECT_EQ (clockOn (mc), juce::StringArray ("Synth"));
    }
    {
        MainComponent mc; // the next start
        mc.useMidiOutputs (outputs());
        EXPECT_EQ (clockOn (mc), juce::StringArray ("Synth"));
        // Synth goes off and Drum on, so the last start tells apart a store that only adds devices
        // from one that also removes them.
        mc.toggleMidiClockOutput ("Synth");
        mc.toggleMidiClockOutput ("Drum");
    }
    MainComponent mc;
    mc.useMidiOutputs (outputs());
    EXPECT_EQ (clockOn (mc), juce::StringArray ("Drum")) << "switching off is kept too";
}

TEST (MainComponentMidi, ClockInSetsTheTempoAndDrivesTheTransport)
{
    ThreeTracks fx;
    ScopedEnv follow ("VEXADAW_CLOCK_FOLLOW", "1");
    MainComponent mc;
    auto& router = mc.getMidiRouter();
    // MIDI clock has 24 pulses to a quarter note, so 73 pulses span 72 intervals, or three beats.
    // At 124 BPM one interval is 60000 / (124 * 24), about 20.16 ms. The times are passed in, so
    // the loop need not wait for them.
    for (int i = 0; i < 73; ++i)
        router.handle ("gear", juce::MidiMessage::midiClock(), 1000.0 + i * 60000.0 / (124.0 * 24.0));
    pump();
    EXPECT_EQ (mc.getStatus(), "CLOCK IN -> 124.0 (external gear is the conductor)");
    EXPECT_DOUBLE_EQ (mc.getSession().song().bpm, 124.0);

    router.handle ("gear", juce::MidiMessage::midiStart(), 0.0);
    pump();
    EXPECT_TRUE (mc.getLiveEdit()->getEdit()->getTransport().isPlaying());
    EXPECT_EQ (mc.getStatus(), "CLOCK IN: START");
    router.handle ("gear", juce::MidiMessage::midiStop(), 0.0);
    pump();
    EXPECT_FALSE (mc.getLiveEdit()->getEdit()->getTransport().isPlaying());
}

TEST (MainComponentLink, TempoRangeStartStopAndPosition)
{
    ThreeTracks fx;
    MainComponent mc;
    auto& bridge = mc.getLinkBridge();
    bridge.linkRequestedTempoChange (220.0);
    EXPECT_DOUBLE_EQ (mc.getSession().song().bpm, 220.0);
    // The limit itself is accepted above; a request just past it must leave the song at 220.0.
    bridge.linkRequestedTempoChange (220.1);
    EXPECT_DOUBLE_EQ (mc.getSession().song().bpm, 220.0);
    EXPECT_EQ (mc.getStatus(), "LINK tempo -> 220.0");

    mc.runCommand ("link.toggle");
    ASSERT_TRUE (mc.isLinkOn());
    auto& transport = mc.getLiveEdit()->getEdit()->getTransport();
    bridge.linkRequestedStartStopChange (true);
    EXPECT_TRUE (transport.isPlaying());
    EXPECT_FALSE (transport.getAbletonLink().getSession().isPlaying()) << "a start from Link is not sent back";
    bridge.linkRequestedStartStopChange (false);
    EXPECT_FALSE (transport.isPlaying());

    // Moved away from the start first, so that ending at 0 is a real change. Whether -8 is read as
    // a jump (3 - 8 = -5) or as a beat, it lies before the song, and the position must stop at
    // beat 0.
    mc.getTransport().seekToBeat (3.0);
    bridge.linkRequestedPositionChange (-8.0);
    pump();
    EXPECT_NEAR (transport.getCurrentBeat(), 0.0, 1.0e-9);
    mc.runCommand ("link.toggle");
    EXPECT_FALSE (transport.getAbletonLink().isEnabled());
}

TEST (MainComponentMenus, RescanRunsTheConsoleScanAsAChildAndReloadsTheCache)
{
    ThreeTracks fx;
    // The fixture root holds the console program where the menu looks for it.
    auto k4 = fx.root.getChildFile ("app/build/k4_artefacts/Release/k4");
    k4.getParentDirectory().createDirectory();
    ASSERT_TRUE (juce::File (VEXADAW_K4_PROGRAM).createSymbolicLink (k4, true));
    // The test effect built in the test tree, installed in the fixture's ~/.vst3
    // (the bundle's library sits in <bundle>/Contents/x86_64-linux).
    const auto built = juce::File (VEXA_TEST_FX_BINARY_DIR).getParentDirectory().getParentDirectory();
    // The bundle keeps its own folder name, which a VST3 scan relies on to recognise it.
    ASSERT_TRUE (built.copyDirectoryTo (fx.home.getChildFile (".vst3").getChildFile (built.getFileName())));
    MainComponent mc;

    ASSERT_TRUE (mc.runCommand ("plugins.rescan"));
    EXPECT_EQ (mc.getStatus(), "plugin scan running...");
    // A second request while the child runs must start nothing and only say so.
    mc.runCommand ("plugins.rescan");
    EXPECT_EQ (mc.getStatus(), "plugin scan already running");
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    // Both messages of a running scan begin with "plugin scan", so the loop goes on until the
    // outcome replaces them. Pumping is what lets the component notice that the child has ended;
    // the deadline keeps a stuck scan from hanging the test.
    while (mc.getStatus().startsWith ("plugin scan") && juce::Time::getMillisecondCounter() < deadline)
        pump (100);
    EXPECT_EQ (mc.getStatus(), "plugin list reloaded");
    EXPECT_TRUE (fx.root.getChildFile ("app/plugins_cache.xml").existsAsFile());
    EXPECT_EQ (mc.getEngine()->getKnownPluginList().getNumTypes(), 1);
    // The sound rail lists what the scan found.
    const auto found = mc.getEngine()->getKnownPluginList().getTypes()[0].name;
    mc.getBrowserRail().setFilterText (found);
    bool listed = false;
    for (const auto& row : mc.getBrowserRail().getRows())
        listed = listed || (row.section == "VST3" && row.id == found);
    EXPECT_TRUE (listed) << "the rail was filled again after the reload";

    // A scan that writes no cache reports it and keeps the list.
    auto fake = fx.root.getChildFile ("fake_k4.sh");
    // Plain "\n" line ends matter here: with JUCE's default "\r\n" the kernel would look for an
    // interpreter whose name ends in a carriage return. The script leaves without touching the
    // cache.
    fake.replaceWithText ("#!/bin/sh\nexit 3\n", false, false, "\n");
    fake.setExecutePermission (true);
    // Leaves an unreadable cache in place, so a reload that trusted the file's mere presence would
    // lose the list. The count of 1 below shows that the old list was kept.
    fx.root.getChildFile ("app/plugins_cache.xml").replaceWithText ("not a plug-in list");
    k4.deleteFile();
    ASSERT_TRUE (fake.createSymbolicLink (k4, true));
    ASSERT_TRUE (mc.runCommand ("plugins.rescan"));
    const auto second = juce::Time::getMillisecondCounter() + 60000;
    while (mc.getStatus().startsWith ("plugin scan") && juce::Time::getMillisecondCounter() < second)
        pump (100);
    EXPECT_TRUE (mc.getStatus().startsWith ("! plugin scan wrote no readable plug-in list")) << mc.getStatus();
    EXPECT_EQ (mc.getEngine()->getKnownPluginList().getNumTypes(), 1);

    // With the link gone there is no program to start. The failure is known at once, so the status
    // is read without pumping.
    k4.deleteFile();
    mc.runCommand ("plugins.rescan");
    EXPECT_TRUE (mc.getStatus().startsWith ("! plugin scan could not start")) << mc.getStatus();
}

/** The main component's direct child of this type (and text, for buttons). */
template <typename Type>
Type* childOf (MainComponent& mc, const juce::String& text = {})
{
    // Looks at direct children only, in child order, and returns the first that fits, or nullptr.
    for (int i = 0; i < mc.getNumChildComponents(); ++i)
        if (auto* t = dynamic_cast<Type*> (mc.getChildComponent (i)))
        {
            // Decided at compile time, since getButtonText() exists only on buttons. For other
            // types the text is ignored; a button type asked for without a text matches only a
            // button that has none.
            if constexpr (std::is_base_of_v<juce::Button, Type>)
                if (t->getButtonText() != text)
                    continue;
            return t;
        }
    return nullptr;
}

// The tool row: the view switch fills its first slot and "Connect" sits
// between "Export" and "Key", at the smallest window, a laptop's and a large
// one, each inside the window and clear of its neighbours.
TEST (MainComponentHeader, ViewSwitchAndConnectTakeTheirSlotsAtEverySize)
{
    ThreeTracks fx;
    MainComponent mc;
    auto* views = childOf<ViewSwitch> (mc);
    auto* connect = childOf<juce::TextButton> (mc, "Connect");
    auto* exportButton = childOf<juce::TextButton> (mc, "Export");
    auto* key = childOf<juce::TextButton> (mc, "Key");
    ASSERT_TRUE (views != nullptr && connect != nullptr && exportButton != nullptr && key != nullptr);
    EXPECT_EQ (views->getNumChildComponents(), 0);
    EXPECT_TRUE (connect->getTooltip().startsWith ("connectors: import a world"));

    for (auto [w, h] : { std::pair (640, 400), std::pair (1280, 800), std::pair (1680, 1020), std::pair (1920, 1080) })
    {
        mc.setSize (w, h);
        const auto& l = mc.getLayout();
        const auto where = juce::String (w) + "x" + juce::String (h);
        EXPECT_EQ (views->getBounds(), l.viewSwitch) << where;
        // The switch is at most 360 wide; in a narrower row it takes the whole row.
        EXPECT_EQ (views->getWidth(), std::min (360, l.secondRow.getWidth())) << where;
        EXPECT_EQ (views->getHeight(), l.secondRow.getHeight() - 2) << where;
        EXPECT_TRUE (views->isVisible()) << where;
        EXPECT_EQ (connect->getBounds(), l.connect) << where;
        EXPECT_TRUE (connect->isVisible()) << where;
        EXPECT_TRUE (mc.getLocalBounds().contains (views->getBounds())) << where;
        EXPECT_TRUE (mc.getLocalBounds().contains (connect->getBounds())) << where;
        EXPECT_EQ (connect->getY(), exportButton->getY()) << where;
        // Together with the equal y above, these strict comparisons put Connect between its two
        // neighbours without touching either.
        EXPECT_GT (connect->getX(), exportButton->getRight()) << where;
        EXPECT_LT (connect->getRight(), key->getX()) << where;
    }

    // "Connect" opens the bay over the whole window.
    connect->onClick();
    EXPECT_TRUE (mc.getConnectorBay().isVisible());
    EXPECT_EQ (mc.getConnectorBay().getBounds(), mc.getLocalBounds());
    mc.closeConnectorBay();
}

// The switch shows the view in the centre: ARRANGE while the producer dock
// is merely open beside the lanes, AGENT only in agent mode; a pick switches.
TEST (MainComponentHeader, ViewSwitchFollowsAndPicksTheCentreView)
{
    ThreeTracks fx;
    MainComponent mc;
    mc.setSize (1680, 1020);
    auto* views = childOf<ViewSwitch> (mc);
    ASSERT_NE (views, nullptr);
    mc.runCommand ("view.agentDock");
    ASSERT_FALSE (mc.view.agentMode);
    EXPECT_EQ (views->currentView(), 1);

    struct Step
    {
        int pick;
        int shown;
    };
    // Each step checks the switch and the component, since either could lag behind the other. The
    // last one goes from view 0 back to 3, and agent mode must be off by then.
    for (auto step : { Step{ 3, 3 }, Step{ 4, 4 }, Step{ 2, 2 }, Step{ 1, 1 }, Step{ 0, 0 }, Step{ 3, 3 } })
    {
        views->onPick (step.pick);
        EXPECT_EQ (views->currentView(), step.shown) << "pick " << step.pick;
        EXPECT_EQ (mc.currentView(), step.shown);
    }
    EXPECT_FALSE (mc.view.agentMode);
}

namespace
{
/** Makes a folder refuse new files for the life of the object: its write
    permission is taken away, and for root, who writes anyway, it is marked
    immutable. isUnwritable() is false when neither works here. */
struct UnwritableFolder
{
    // Whether it worked is not concluded from the calls but tried out, by creating a file.
    // Permission bits do not hold root back, hence the second means for that user; on a file
    // system without the immutable flag a test run as root finds isUnwritable() false and skips
    // itself.
    explicit UnwritableFolder (const juce::File& f)
        : folder (f)
    {
        ::chmod (folder.getFullPathName().toRawUTF8(), 0555);
        if (::geteuid() == 0)
            immutable = setImmutable (true);
        const auto probe = folder.getChildFile ("probe");
        unwritable = ! probe.create().wasOk();
        // Removes the probe in case the folder did accept it.
        probe.deleteFile();
    }
    // The flag has to go before the permissions, because Linux refuses chmod on an immutable
    // folder. The object must also end before the fixture's folder is removed, so the tests hold
    // it in an inner block.
    ~UnwritableFolder()
    {
        if (immutable)
            setImmutable (false);
        ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
    }
    // Returns true only when the new flags were written. The flags are read first and one bit is
    // changed, so any others on the folder are kept.
    bool setImmutable (bool on)
    {
        const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        // The && skips the write when the read failed; otherwise flags that were never read would
        // be overwritten.
        done = done && ::ioctl (fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close (fd);
        return done;
    }
    bool isUnwritable() const { return unwritable; }

    juce::File folder;
    // immutable records that the flag was really set, so the destructor takes away only what the
    // constructor added.
    bool immutable = false, unwritable = false;
};
} // namespace

TEST (MainComponentKeys, CtrlSThatCannotWriteTheSongSaysWhyOnceAndNeverSaved)
{
    ThreeTracks fx;
    MainComponent mc;
    mc.setSize (1400, 900);
    mc.addToDesktop (0);
    mc.setVisible (true);
    mc.grabKeyboardFocus();
    pump();
    // The keys are sent through the window's peer, the way a real key press comes in, and not by
    // calling keyPressed() on the component.
    auto* peer = mc.getPeer();
    ASSERT_NE (peer, nullptr);
    const juce::KeyPress ctrlS ('s', juce::ModifierKeys::ctrlModifier, 's');

    // Ctrl+S on a song that saves: the status says so and nothing is wrong.
    ASSERT_TRUE (peer->handleKeyPress (ctrlS));
    EXPECT_EQ (mc.getStatus(), "saved s3");
    EXPECT_TRUE (mc.getErrorStack().getEntries().empty());

    // Changed in memory only. The name on disk stays "drums", so a later look at the file shows
    // whether a save went through.
    mc.getSession().song().tracks[0].name = "kick";
    const auto before = fx.song ("s3").loadFileAsString();
    {
        UnwritableFolder songs (fx.root.getChildFile ("songs"));
        if (! songs.isUnwritable())
            GTEST_SKIP() << "no way to make a folder unwritable here";

        mc.setStatus ({});
        ASSERT_TRUE (peer->handleKeyPress (ctrlS));
        // The autosave's retries run on the main timer for a while.
        for (int i = 0; i < 120; ++i)
            mc.tick();
        pump (200);
        EXPECT_FALSE (mc.getStatus().contains ("saved s3")) << mc.getStatus();
        // Two texts because there are two ways to block the folder: missing write permission gives
        // the first, the immutable flag set for root gives the second.
        EXPECT_TRUE (mc.getStatus() == "! failed to save s3.json: Permission denied" ||
                     mc.getStatus() == "! failed to save s3.json: Operation not permitted")
            << mc.getStatus();
        const auto& toasts = mc.getErrorStack().getEntries();
        ASSERT_EQ (toasts.size(), 1u) << "one failure, one toast, whatever the autosave retried";
        EXPECT_EQ (toasts[0].title, "failed to save s3.json");
        EXPECT_EQ (fx.song ("s3").loadFileAsString(), before) << "the song on disk stays whole";
    }

    // Writable again: the next Ctrl+S saves and says so.
    ASSERT_TRUE (peer->handleKeyPress (ctrlS));
    // Nothing was edited in between: the name changed before the failure is still in memory, and
    // this save is the one that brings it to disk.
    EXPECT_EQ (mc.getStatus(), "saved s3");
    EXPECT_TRUE (fx.song ("s3").loadFileAsString().contains ("kick"));
}

TEST (MainComponentKeys, AFailedAutosaveKeepsTheUnsavedMarkAndSaysSoOnce)
{
    ThreeTracks fx;
    MainComponent mc;
    mc.setSize (1400, 900);
    // The bytes are UTF-8 and are marked as such, since a juce::String built from a plain char
    // pointer expects ASCII.
    const juce::String mark (juce::CharPointer_UTF8 ("\xe2\x97\x8f "));
    // Counts over the whole chat log, so calling it again at the end also shows that the
    // successful save added no further failure line.
    const auto failures = [&]
    {
        int n = 0;
        for (const auto& line : mc.getChatLog())
            n += line.contains ("failed to save") ? 1 : 0;
        return n;
    };
    {
        UnwritableFolder songs (fx.root.getChildFile ("songs"));
        if (! songs.isUnwritable())
            GTEST_SKIP() << "no way to make a folder unwritable here";

        mc.getSession().song().tracks[0].name = "kick";
        // The name was set directly on the song, which tells nobody; this call is what marks it
        // unsaved, so that the autosave has something to write.
        mc.getSongs().markEdited();
        EXPECT_TRUE (mc.getSongs().titleText().startsWith (mark));
        // The autosave runs out and its retries go on for a few seconds.
        for (int i = 0; i < 150; ++i)
            mc.tick();
        EXPECT_TRUE (mc.getSongs().titleText().startsWith (mark))
            << "the edit is not on disk: " << mc.getSongs().titleText();
        EXPECT_EQ (failures(), 1) << mc.getChatLog().joinIntoString ("\n");
        EXPECT_FALSE (fx.song ("s3").loadFileAsString().contains ("kick"));
    }

    // Writable again: the next retry saves, and the mark goes.
    for (int i = 0; i < 40; ++i)
        mc.tick();
    // No key was pressed and no new edit made after the folder was freed, so this save can only
    // have come from the retries still running in tick().
    EXPECT_TRUE (fx.song ("s3").loadFileAsString().contains ("kick"));
    EXPECT_FALSE (mc.getSongs().titleText().startsWith (mark)) << mc.getSongs().titleText();
    EXPECT_EQ (failures(), 1);
}

// The window takes the keys back from a control that can no longer take
// them (gone, hidden itself or by a parent, shrunk to nothing by a layout, or
// the framed window around the window, which passes no key on), never from a
// live control of its own or from another window's.
TEST (MainComponentKeys, TheWindowTakesTheKeysBackFromAControlThatCanNoLongerTakeThem)
{
    // Plain components on the stack. frame is declared first and therefore destroyed last, after
    // all that was put inside it.
    juce::Component frame, owner, live, shrunk, hidden, hiddenBox, inHiddenBox, elsewhere;
    frame.setBounds (0, 0, 400, 300);
    frame.addAndMakeVisible (owner);
    owner.setBounds (frame.getLocalBounds());
    for (auto* c : { &live, &shrunk, &hidden, &hiddenBox })
    {
        owner.addAndMakeVisible (c);
        c->setBounds (10, 10, 100, 40);
    }
    hiddenBox.addAndMakeVisible (inHiddenBox);
    inHiddenBox.setBounds (0, 0, 50, 20);
    // Done after the loop that gives every control a size: this one stays visible but has no area
    // left.
    shrunk.setBounds (10, 10, 0, 0);
    hidden.setVisible (false);
    hiddenBox.setVisible (false);
    // JUCE counts a component as showing only when it and all its parents are visible and the
    // outermost one has a window. Without this step even the live control would not be showing.
    frame.addToDesktop (0);
    frame.setVisible (true);

    // frame and elsewhere both lie outside owner, yet the answers differ: frame contains owner and
    // so counts as lost, while elsewhere has nothing to do with it and keeps the keys. inHiddenBox
    // is itself visible; only its parent is hidden.
    const struct
    {
        const char* what;
        const juce::Component* focused;
        bool lost;
    } rows[] = { { "nothing holds the keys", nullptr, true },
                 { "a live control of the window", &live, false },
                 { "the window itself", &owner, false },
                 { "a control shrunk to nothing", &shrunk, true },
                 { "a hidden control", &hidden, true },
                 { "a control inside a hidden panel", &inHiddenBox, true },
                 { "the framed window around the window", &frame, true },
                 { "another window's control", &elsewhere, false } };
    for (const auto& row : rows)
        EXPECT_EQ (KeyboardHome::isLost (row.focused, owner), row.lost) << row.what;
    frame.removeFromDesktop();
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    // Lives around the whole run, because components, timers and the message loop all need JUCE
    // set up. The tests written below main() run too: GoogleTest registers each one before main()
    // starts.
    juce::ScopedJuceInitialiser_GUI gui;
    return RUN_ALL_TESTS();
}

// Agent > Mock Agent is remembered across restarts; VEXADAW_MOCK, when set,
// still decides.
TEST (MainComponentMenus, MockAgentIsRememberedAcrossRestarts)
{
    ThreeTracks fx;
    ScopedEnv noSidecar ("VEXADAW_NO_SIDECAR", "1");
    // Given no value, so that in the first three runs the remembered choice alone decides.
    ScopedEnv noMock ("VEXADAW_MOCK", nullptr);
    {
        MainComponent mc;
        ASSERT_FALSE (mc.getAgentLink().sidecar.isMock());
        ASSERT_TRUE (mc.runCommand ("agent.mock"));
        ASSERT_TRUE (mc.getAgentLink().sidecar.isMock());
    }
    {
        MainComponent mc;
        EXPECT_TRUE (mc.getAgentLink().sidecar.isMock()) << "the restart forgot Mock Agent";
        // Switches it off again. The next run must find it off, which shows that both directions
        // are remembered.
        mc.runCommand ("agent.mock");
    }
    {
        MainComponent mc;
        EXPECT_FALSE (mc.getAgentLink().sidecar.isMock());
        // Leaves the remembered choice on for the last part. There "0" in the environment must win
        // over it; with the choice off, the check would pass without testing anything.
        mc.runCommand ("agent.mock");
    }
    ScopedEnv mockOff ("VEXADAW_MOCK", "0");
    MainComponent mc;
    EXPECT_FALSE (mc.getAgentLink().sidecar.isMock()) << "the environment wins";
}
