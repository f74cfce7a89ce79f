// The rack, the faces and the tune lab inside the main component: undo steps
// of chain edits and of the live retune, which plug-in a module and a face
// reach, faces closing with their plug-in, and the tune lab's failure report.
// Runs under Xvfb and a JACK dummy server of its own.
#include "WindowTestSupport.h"
#include "agent/cards/ContextTray.h"
#include "plugins/faust_plugins/FaustFxPlugin.h"
#include "rack/TuneLab.h"
#include "rack/TunePanel.h"
#include "window/MainComponent.h"

#include <gtest/gtest.h>

using namespace vexadaw;
using vexadaw::test::FixtureRoot;
using vexadaw::test::ScopedEnv;

namespace
{
// The tests address these tracks by index: 0 is keys, with three effects of which the first names
// a plug-in that cannot be found; 1 is vox, an audio track with an empty chain; 2 is pad, with a
// single chorus. Reordering tracks or effects changes what nearly every slot number below refers
// to.
const char* songText = R"({"bpm": 120, "lengthBars": 4, "tracks": [
    {"name": "keys", "source": {"kind": "faust", "id": "pad_warm"}, "notes": [{"start": 0, "len": 1, "pitch": 60}],
     "fx": [{"id": "vst3:NoSuchPlugInAnywhere"}, {"id": "fx_delay"}, {"id": "fx_chorus"}]},
    {"name": "vox", "source": {"kind": "audio"}, "audioClips": [{"file": "songs/vox.wav", "start": 0, "length": 4}]},
    {"name": "pad", "source": {"kind": "faust", "id": "pad_warm"}, "fx": [{"id": "fx_chorus"}]}]})";

// Each test declares this before its MainComponent, so the variable and the song file are in place
// when the component is built and outlive it.
struct Fixture : FixtureRoot
{
    ScopedEnv songVariable{ "VEXADAW_SONG", "rack" };
    // The initialiser writes the song to disk during construction. It relies on the base class
    // having set up the root already, which C++ guarantees because bases are built before members.
    juce::File file = [this]
    {
        auto f = song ("rack");
        f.replaceWithText (songText);
        return f;
    }();
};

// Runs the message loop instead of sleeping, so posted messages and timers are delivered while the
// test waits.
void pause (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// Checks the condition before the first pause, so one that already holds returns without
// dispatching anything. Otherwise messages run in slices of 10 ms between checks, until the
// timeout gives false.
bool waitFor (const std::function<bool()>& condition, int timeoutMs = 20000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        pause (10);
    }
    return true;
}

// Gives an empty string for a null pointer as well as for a plug-in of another class, so a wrong
// slot shows up as a failed comparison and not as a crash.
juce::String dspOf (const engine::Plugin::Ptr& p)
{
    auto* faust = dynamic_cast<FaustFxPlugin*> (p.get());
    return faust != nullptr ? faust->getDspId() : juce::String();
}
} // namespace

TEST (RackWindow, ModulesAndFacesReachTheirOwnSlotsPlugIns)
{
    Fixture fx;
    MainComponent mc;
    mc.setSize (1400, 900);
    mc.openRack (0, 0);
    auto& rack = mc.getRack();
    ASSERT_EQ (rack.getNumModules(), 3);
    // Slots count chain entries, not loaded plug-ins: 0 is the missing one, 1 the delay, 2 the
    // chorus. Counting only what loaded would make slot 1 the chorus.
    EXPECT_EQ (dspOf (rack.pluginForSlot (1)), "fx_delay") << "not shifted by the missing VST3";
    ASSERT_FALSE (rack.getModule (1)->knobs.empty());
    // Compares addresses, not ids: the knob must turn the very instance in the slot, not another
    // plug-in of the same kind.
    EXPECT_EQ (rack.getModule (1)->knobs[0]->getParameter().getPlugin(), rack.pluginForSlot (1).get());
    EXPECT_TRUE (mc.getStatus().startsWith ("rack: keys - knobs edit live AND persist"));
    // The add menu lists the built-in effect classes beside instruments/fx_*.dsp.
    fx.root.getChildFile ("instruments").createDirectory();
    // Written while the rack is already open, so a list gathered once at start-up would lack it.
    fx.root.getChildFile ("instruments/fx_mine.dsp").replaceWithText ("process = _, _;");
    const auto effects = rack.listFaustFx();
    EXPECT_TRUE (effects.contains ("fx_delay"));
    EXPECT_TRUE (effects.contains ("fx_mine"));
    EXPECT_FALSE (effects.contains ("acid303"));

    mc.openPluginFace (0, 0);
    EXPECT_EQ (mc.getStatus(), "no plugin there to open");
    EXPECT_EQ (mc.getNumFaceWindows(), 0);
    mc.openPluginFace (0, 2);
    ASSERT_EQ (mc.getNumFaceWindows(), 1);
    EXPECT_EQ (mc.getChatLog().strings.getLast(),
               "[ui] fx_chorus face open - design by hand; the agent sees your tweaks");

    // This chorus has the same id as the one on keys, but it is a separate plug-in on another
    // track and gets a face of its own.
    mc.openPluginFace (2, 0);
    ASSERT_EQ (mc.getNumFaceWindows(), 2);

    // A delta that replaces the pad's chain takes its chorus away: that face
    // closes, the other one stays.
    Song changed = mc.getSession().song();
    changed.tracks[2].fx = { SongFx{ "fx_delay", "faustfx", {}, false, {} } };
    ASSERT_TRUE (mc.getLiveEdit()->applyLiveDelta (changed, false));
    EXPECT_EQ (mc.getNumFaceWindows(), 1);

    // Slot -1 lies outside the chain yet has a face too. The count goes from 1 back to 2, which
    // gives the rebuild more than one face to close.
    mc.openPluginFace (0, -1);
    EXPECT_EQ (mc.getNumFaceWindows(), 2);
    mc.getLiveEdit()->rebuildEdit (changed);
    EXPECT_EQ (mc.getNumFaceWindows(), 0) << "a rebuilt edit takes every face with it";
}

TEST (RackWindow, TheWindowWithTheMasterRackAndTheTuneLab)
{
    Fixture fx;
    MainComponent mc;
    mc.setSize (1600, 1000);
    mc.openRack (2, 0);
    // Set by hand, so the picture shows one failed and one passed check without a report having to
    // be produced first.
    mc.getRack().masterReport = juce::JSON::parse (
        R"({"pass": false, "score": 0.62, "target": "house", "fix_first": "lufs", "checks": [
            {"name": "lufs", "ok": false, "got": -9.5, "want": "-14 +-1", "hint": "less gain into the limiter"},
            {"name": "true peak", "ok": true, "got": -1.2, "want": "<= -1.0"}]})");
    ASSERT_TRUE (mc.getRack().isVisible());
    EXPECT_GT (mc.getRack().getHeight(), 100);
    const juce::File gallery (VEXADAW_GALLERY);
    gallery.createDirectory();
    auto shot = [&] (const char* name)
    {
        juce::FileOutputStream out (gallery.getChildFile (name));
        // A JUCE file stream opens an existing file at its end. Without the rewind and the
        // truncation, a second run would append its picture to the old one.
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (mc.createComponentSnapshot (mc.getLocalBounds()), out);
    };
    shot ("rack_window_master.png");

    // The track is chosen before the lab opens, because the panel takes its track from here: index
    // 1 is vox.
    mc.hand.primaryTrack = 1;
    mc.openTuneLab();
    EXPECT_TRUE (mc.getTunePanel().isVisible());
    EXPECT_EQ (mc.getTunePanel().trackName, "vox");
    shot ("rack_window_tunelab.png");
}

TEST (RackWindow, EachChainEditIsOneUndoStep)
{
    Fixture fx;
    MainComponent mc;
    mc.setSize (1400, 900);
    mc.openRack (0, 0);
    auto& rack = mc.getRack();
    // Reads the session's song afresh at each call, so the same lambda serves before and after
    // edits and undos.
    auto ids = [&]
    {
        juce::StringArray list;
        for (auto& f : mc.getSession().song().tracks[0].fx)
            list.add (f.id);
        return list.joinIntoString (" ");
    };
    const auto original = ids();

    // Moves and removals arrive as posted messages.
    rack.appendFx (SongFx{ "fx_reverb", "faustfx", {}, false, {} });
    // The appended reverb is at index 3, and -1 moves it one place up, ahead of the chorus at 2.
    // The wait that follows lets the move land before the next edit uses slot numbers.
    rack.moveFx (3, -1);
    EXPECT_TRUE (waitFor ([&] { return ids() == "vst3:NoSuchPlugInAnywhere fx_delay fx_reverb fx_chorus"; })) << ids();
    rack.removeFx (0);
    EXPECT_TRUE (waitFor ([&] { return ids() == "fx_delay fx_reverb fx_chorus"; })) << ids();
    EXPECT_EQ (rack.getNumModules(), 3);
    // The undos run backwards through removal, move and append. The second one reveals the order
    // right after the append, which was not checked on the way in.
    mc.getSongs().undo();
    EXPECT_EQ (ids(), "vst3:NoSuchPlugInAnywhere fx_delay fx_reverb fx_chorus");
    mc.getSongs().undo();
    EXPECT_EQ (ids(), "vst3:NoSuchPlugInAnywhere fx_delay fx_chorus fx_reverb");
    mc.getSongs().undo();
    EXPECT_EQ (ids(), original);
}

TEST (RackWindow, LiveRetuneTwiceLeavesNoInsertAndTwoUndoSteps)
{
    Fixture fx;
    MainComponent mc;
    mc.setSize (1400, 900);
    mc.hand.primaryTrack = 1;
    mc.openTuneLab();
    auto& panel = mc.getTunePanel();
    EXPECT_EQ (panel.trackName, "vox");
    // Taken after the lab has opened, so that only the two clicks below count.
    const int undoBefore = mc.getSession().undoStack().size();

    panel.style = 2; // HARD
    auto click = [&] (float x, float y)
    {
        // The event goes straight to the panel in the panel's own coordinates, so neither the real
        // pointer nor the window's position matters.
        const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), { x, y }, {}, 0.0f, 0.0f, 0.0f,
                                  0.0f, 0.0f, &panel, &panel, juce::Time::getCurrentTime(), { x, y },
                                  juce::Time::getCurrentTime(), 1, false);
        panel.mouseDown (e);
    };
    // Measured from the right edge, so the spot follows the panel's width. It has to match where
    // the panel places its live button.
    const float liveX = (float)panel.getWidth() - 150.0f;
    click (liveX, 80.0f);
    // Refers into the song as it stands after the first click. After the second click the chain is
    // fetched anew, since an edit may replace what this points to.
    const auto& chain = mc.getSession().song().tracks[1].fx;
    ASSERT_EQ (chain.size(), 1u);
    EXPECT_EQ (chain[0].id, "fx_retune");
    EXPECT_EQ (chain[0].params.at ("retuneMs"), 4.0f);
    EXPECT_TRUE (panel.liveOn);
    EXPECT_TRUE (mc.getStatus().startsWith ("fx_retune LIVE on vox"));
    click (liveX, 80.0f);
    EXPECT_TRUE (mc.getSession().song().tracks[1].fx.empty());
    EXPECT_EQ (mc.getStatus(), "fx_retune off vox");
    // Switching off is an edit of its own and does not take back the first step, so the stack
    // grows by two.
    EXPECT_EQ (mc.getSession().undoStack().size(), undoBefore + 2);
}

TEST (RackWindow, AFailedTuneRunIsReportedAndChangesNothing)
{
    Fixture fx;
    fx.root.getChildFile ("tools").createDirectory();
    // A tool that prints its reason and exits with 4. The printed text is what the chat log must
    // repeat further down.
    fx.root.getChildFile ("tools/retune.py").replaceWithText ("import sys\nprint('no voice found')\nsys.exit(4)\n");
    juce::File (fx.root.getChildFile ("songs/vox.wav")).replaceWithText ("not really audio");
    MainComponent mc;
    mc.setSize (1400, 900);
    mc.hand.primaryTrack = 1;
    mc.openTuneLab();
    // A copy, so it still holds the old file name if the run were to change the clip.
    const auto before = mc.getSession().song().tracks[1].audioClips[0].file;

    mc.runTune ("natural", 0.85f, false, {}, false);
    // The flag and the status are checked before any message is dispatched, so both must be set by
    // the time runTune returns.
    EXPECT_TRUE (mc.getTunePanel().tuning);
    EXPECT_EQ (mc.getStatus(), "context-tune: vox - natural ...");
    ASSERT_TRUE (waitFor ([&] { return ! mc.getTuneLab().isRunning() && ! mc.getTunePanel().tuning; }));
    const auto& log = mc.getChatLog();
    // Guards the indexing from the end: the summary is expected second to last and the tool's own
    // words last.
    ASSERT_GE (log.size(), 2);
    EXPECT_EQ (log[log.size() - 2], "[error] tune lab: FAILED - see activity");
    EXPECT_TRUE (log[log.size() - 1].startsWith ("[ui] tune failed: ")) << log[log.size() - 1];
    EXPECT_TRUE (log[log.size() - 1].contains ("no voice found"));
    EXPECT_EQ (mc.getErrorStack().getEntries().back().title, "tune lab: FAILED - see activity");
    EXPECT_EQ (mc.getSession().song().tracks[1].audioClips[0].file, before);
}

// Tests defined below this function run as well, because each registers itself during static
// initialisation, before main starts.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    // Must live until the tests have finished, as they build components and run the message loop.
    juce::ScopedJuceInitialiser_GUI gui;
    return RUN_ALL_TESTS();
}

// The X of a module is the rack's one removal: one undo step, and an effect
// selected behind the removed slot stays selected (the context the agent
// reads keeps naming it), as the arrangement's own removal does.
TEST (RackWindow, TheXOfAModuleKeepsTheSelectedEffectSelected)
{
    Fixture fx;
    MainComponent mc;
    mc.setSize (1400, 900);
    mc.openRack (0, 0);
    auto& rack = mc.getRack();
    ASSERT_EQ (rack.getNumModules(), 3);
    // A click on a module as the mouse gives it: on its X, or on its body.
    auto click = [&] (int module, bool onX, juce::ModifierKeys mods)
    {
        auto* m = rack.getModule (module);
        // A module with no width or height would give an invalid image, hence the minimum of one
        // pixel.
        juce::Image image (juce::Image::ARGB, juce::jmax (1, m->getWidth()), juce::jmax (1, m->getHeight()), true);
        juce::Graphics g (image);
        // Painted anew for each click, because a removal changes which module stands at an index
        // and its boxes may not be laid out yet.
        m->paint (g); // lays out the header's boxes
        const auto p =
            onX ? m->removeBox.getCentre() : juce::Point<float> (m->getWidth() * 0.5f, m->getHeight() - 4.0f);
        m->mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods, 1.0f, 0.0f, 0.0f,
                                        0.0f, 0.0f, m, m, juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(),
                                        1, false));
    };
    auto fxIds = [&]
    {
        juce::StringArray list;
        for (auto& f : mc.getSession().song().tracks[0].fx)
            list.add (f.id);
        return list.joinIntoString (" ");
    };
    auto trayNames = [&] (const juce::String& id)
    {
        // One tray item containing the id is enough; the rest of its text does not matter.
        for (const auto& item : mc.getContextTray().getItems())
            if (item.contains (id))
                return true;
        return false;
    };

    click (2, false, juce::ModifierKeys::ctrlModifier); // Ctrl+click selects the chorus
    ASSERT_EQ (rack.selectedSlot, 2);
    ASSERT_TRUE (trayNames ("fx_chorus")) << mc.getContextTray().getItems().joinIntoString (" | ");

    // Counted after the selection, so the difference below belongs to the removal alone.
    const int undoBefore = mc.getSession().undoStack().size();
    click (0, true, {});
    ASSERT_TRUE (waitFor ([&] { return fxIds() == "fx_delay fx_chorus"; })) << fxIds();
    EXPECT_EQ (rack.getNumModules(), 2);
    // Selected slot 2 minus the one removed before it gives 1. The rack and the hand each hold
    // this number, and both must follow.
    EXPECT_EQ (rack.selectedSlot, 1) << "the chorus moved up and is still the selected one";
    EXPECT_EQ (mc.hand.rackSelectedSlot, 1);
    EXPECT_TRUE (trayNames ("fx_chorus")) << mc.getContextTray().getItems().joinIntoString (" | ");
    EXPECT_FALSE (trayNames ("fx_delay")) << "the agent's context names another effect";
    EXPECT_EQ (mc.getSession().undoStack().size(), undoBefore + 1);

    // The selected effect's own X clears the selection.
    click (1, true, {});
    ASSERT_TRUE (waitFor ([&] { return fxIds() == "fx_delay"; })) << fxIds();
    EXPECT_EQ (rack.selectedSlot, -1);
    EXPECT_EQ (mc.hand.rackSelectedSlot, -1);
    // Takes back only the second removal: the chorus returns, while the missing plug-in stays
    // removed.
    mc.getSongs().undo();
    EXPECT_EQ (fxIds(), "fx_delay fx_chorus");
}
