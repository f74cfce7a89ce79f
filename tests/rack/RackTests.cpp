// The effect rack on an edit built from a small song: which plug-in each
// module drives, what its knobs store, drags, bypass, the quarantine retry,
// and that every chain edit is preceded by exactly one undo snapshot.

#include "LookTestEnvironment.h"
#include "builder/EditBuilder.h"
#include "builder/SlotRecord.h"
#include "faces/FaceImage.h"
#include "plugins/faust_plugins/FaustFxPlugin.h"
#include "plugins/faust_plugins/PluginRegistration.h"
#include "plugins/guard/PluginGuard.h"
#include "rack/FxRackPanel.h"
#include "rack/RackRules.h"
#include "song/SongReader.h"
#include "song/SongWriter.h"

#include <gtest/gtest.h>

using namespace vexadaw;

namespace
{
/** Runs the message loop until the rack's posted edits have run: a message
    posted after them has run (the queue keeps its order). */
void deliver()
{
    // Held by shared pointer because the posted callback can run after this function has given up
    // waiting; a plain local would be gone by then.
    auto done = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([done] { *done = true; });
    // Thirty seconds is a ceiling only: the loop ends as soon as the marker message has run, and a
    // stalled queue becomes a failure instead of a hang.
    const auto end = juce::Time::getMillisecondCounter() + 30000u;
    while (! *done && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    // A failed ASSERT here returns from this helper only; the calling test is marked as failed but
    // carries on.
    ASSERT_TRUE (*done) << "the message loop stalled";
}

// A fresh slot: bypass off and no stored parameters, so any key found later was put there by the
// rack.
SongFx slot (const char* id, const char* kind = "faustfx")
{
    return SongFx{ id, kind, {}, false, {} };
}

/** One track whose chain opens with a VST3 that no known plug-in matches. */
class Rack : public ::testing::Test
{
protected:
    juce::TemporaryFile home{ "rackhome" };
    // The edit is built on the engine and is declared after it, so it is also destroyed first.
    std::unique_ptr<engine::Engine> engine;
    std::unique_ptr<engine::Edit> edit;
    Song song;
    FxRackPanel rack;
    juce::StringArray snapshots;
    int changed = 0, edited = 0;

    void SetUp() override
    {
        // The home folder is redirected before the engine exists, so that whatever is looked up
        // under HOME from here on lands in the temporary folder and not in the user's own.
        home.getFile().createDirectory();
        ::setenv ("HOME", home.getFile().getFullPathName().toRawUTF8(), 1);
        ::setenv ("XDG_CONFIG_HOME", "", 1);
        engine = std::make_unique<engine::Engine> ("rack-tests");
        // Has to come before the first build, which creates the chain's faust plug-ins.
        registerBuiltinPlugins (*engine);

        SongTrack track;
        track.name = "vox";
        // Slot 0 yields no plug-in, so list positions and slot numbers differ behind it. A lookup
        // by plain position would give slot 1 the equaliser instead of the delay.
        track.fx = { slot ("vst3:NoSuchPlugInAnywhere"), slot ("fx_delay"), slot ("eq", "eq"), slot ("comp", "comp"),
                     slot ("fx_chorus") };
        song.tracks = { track };
        rebuild();

        rack.song = &song;
        rack.setSize (1100, 190);
        // Reads the edit member at each call, so after rebuild() the same callback finds the
        // plug-ins of the new edit.
        rack.pluginForSlot = [this] (int s)
        { return pluginForEffectSlot (edit->getAudioTracks()[0]->getPluginList(), s); };
        // Stores the song as text at the moment of the call. Comparing it with the text taken
        // before an edit shows whether the callback came ahead of the change.
        rack.onChainAboutToChange = [this] { snapshots.add (songToText (song)); };
        rack.onChainChanged = [this] { ++changed; };
        rack.onParamEdited = [this] { ++edited; };
        // Comes last, once the song and the plug-in lookup are in place for the modules to use.
        rack.setTarget (0, 0);
    }

    // The rack is emptied before the edit goes, because its knobs refer to parameters of plug-ins
    // in that edit. The folder is removed last.
    void TearDown() override
    {
        rack.song = nullptr;
        rack.refreshRack();
        edit.reset();
        home.getFile().deleteRecursively();
    }

    // Replaces the whole edit, and with it every plug-in. Callers follow it with refreshRack() so
    // that the modules attach to the new ones.
    void rebuild() { edit = buildEdit (*engine, song, 0); }

    juce::StringArray ids() const
    {
        juce::StringArray list;
        for (auto& f : song.tracks[0].fx)
            list.add (f.id);
        return list;
    }
};
} // namespace

TEST (RackRules, KeysValuesTextsAndDrops)
{
    struct KeyCase
    {
        // An empty key means the song has no place for that parameter, as with the low-pass Q and
        // the compressor's knee.
        const char *kind, *id, *key;
    } keys[] = {
        { "eq", "Low-pass freq", "loFreq" },   { "eq", "Mid Q 2", "midQ2" }, { "eq", "Low-pass Q", "" },
        { "comp", "output gain", "outputDb" }, { "comp", "ratio", "ratio" }, { "comp", "knee", "" },
        { "faustfx", "mix", "mix" },
    };
    for (auto c : keys)
        EXPECT_EQ (rack::songKeyFor (c.kind, c.id), c.key) << c.kind << " " << c.id;

    struct ValueCase
    {
        const char *kind, *key;
        // The engine holds the threshold as a gain and the ratio as its inverse: 20 * log10 (0.5)
        // is -6.0206 dB and 1 / 0.25 is 4. Zero would give infinity in both, so the results stop
        // at -100 dB and 100. Attack and the equaliser frequency pass unchanged.
        double engine, song;
    } values[] = {
        { "comp", "threshold", 0.5, -6.0206 }, { "comp", "ratio", 0.25, 4.0 },   { "comp", "threshold", 0.0, -100.0 },
        { "comp", "ratio", 0.0, 100.0 },       { "comp", "attack", 12.0, 12.0 }, { "eq", "midFreq", 1200.0, 1200.0 },
    };
    for (auto c : values)
        EXPECT_NEAR (rack::songValueFor (c.kind, c.key, c.engine), c.song, 1e-4) << c.key << " " << c.engine;

    // With the large second argument a whole number loses its decimals and others are cut to two;
    // with 1.0 two decimals stay, so 1 reads "1.00".
    EXPECT_EQ (rack::knobValueText (1200.0, 19980.0), "1200");
    EXPECT_EQ (rack::knobValueText (1234.5678, 19980.0), "1234.57");
    EXPECT_EQ (rack::knobValueText (0.75, 1.0), "0.75");
    EXPECT_EQ (rack::knobValueText (1.0, 1.0), "1.00");

    // Module 2 of 5: the gaps beside it move nothing.
    struct DropCase
    {
        // Gap n lies before module n, counted while the dragged module is still in the chain.
        // Taking it out shifts later gaps down by one, so 2 into gap 5 ends at 4, while 2 into gap
        // 0 stays 0. Nothing dragged (-1) gives no target.
        int from, gap, to;
    } drops[] = { { 2, 2, -1 }, { 2, 3, -1 }, { 2, 5, 4 }, { 2, 0, 0 }, { 0, 5, 4 }, { 4, 0, 0 }, { -1, 2, -1 } };
    for (auto c : drops)
        EXPECT_EQ (rack::dropTarget (c.from, c.gap), c.to) << c.from << " -> gap " << c.gap;

    EXPECT_EQ (rack::displayNameFor ("vst3:fx_Verb", "faustfx"), "Verb") << "vst3: then fx_ come off";
    EXPECT_EQ (rack::displayNameFor ("", "eq"), "eq");
    EXPECT_EQ (rack::fxTintColour ("delay"), rack::fxTintColour ("reverb"));
}

TEST_F (Rack, EachModuleDrivesTheplugInOfItsOwnSlot)
{
    ASSERT_EQ (rack.getNumModules(), 5);
    auto* vst = rack.getModule (0);
    EXPECT_TRUE (vst->isVst3);
    // No plug-in was matched, so there are no parameters to show as knobs.
    EXPECT_TRUE (vst->knobs.empty());

    // The slot behind the missing VST3 gets its own delay, not the equaliser.
    auto* delay = rack.getModule (1);
    auto* faust = dynamic_cast<FaustFxPlugin*> (rack.pluginForSlot (1).get());
    ASSERT_NE (faust, nullptr);
    ASSERT_FALSE (delay->knobs.empty());
    auto& knob = *delay->knobs.front();
    EXPECT_EQ (knob.getParameter().getPlugin(), faust);
    // A point at 30 percent of the range is valid whatever the first parameter's limits are. The
    // synchronous notification makes the rack write the song before the next line reads it.
    knob.setValue (knob.getMinimum() + (knob.getMaximum() - knob.getMinimum()) * 0.3, juce::sendNotificationSync);
    const auto key = knob.getParameter().getParameterID();
    // Checked with count first, because operator[] on the next line would insert a zero for a
    // missing key and hide the failure.
    ASSERT_EQ (song.tracks[0].fx[1].params.count (key), 1u);
    EXPECT_FLOAT_EQ (song.tracks[0].fx[1].params[key], (float)knob.getValue());
    EXPECT_TRUE (song.tracks[0].fx[2].params.empty()) << "the equaliser's slot is untouched";
    EXPECT_EQ (edited, 1);

    juce::StringArray eqKeys;
    for (auto& k : rack.getModule (2)->knobs)
        eqKeys.add (rack::songKeyFor ("eq", k->getParameter().getParameterID()));
    // The order matters as well as the set: eq[2] further down relies on the third knob being
    // midFreq.
    EXPECT_EQ (eqKeys.joinIntoString (" "), "loFreq loGain midFreq midGain midQ midFreq2 midGain2 midQ2");

    auto& comp = rack.getModule (3)->knobs;
    ASSERT_EQ (comp.size(), 5u);
    comp[0]->setValue (0.4, juce::sendNotificationSync);
    // The second value must replace the first: 0.4 would be about -7.96 dB, well outside the
    // tolerance around -6.02.
    comp[0]->setValue (0.5, juce::sendNotificationSync);
    comp[1]->setValue (0.25, juce::sendNotificationSync);
    EXPECT_NEAR (song.tracks[0].fx[3].params["threshold"], -6.02f, 0.01f);
    EXPECT_NEAR (song.tracks[0].fx[3].params["ratio"], 4.0f, 1e-5f);
    // Both knobs at zero reach the limits of the conversion, so finite numbers are stored in the
    // song.
    comp[0]->setValue (0.0, juce::sendNotificationSync);
    comp[1]->setValue (0.0, juce::sendNotificationSync);
    EXPECT_EQ (song.tracks[0].fx[3].params["threshold"], -100.0f);
    EXPECT_EQ (song.tracks[0].fx[3].params["ratio"], 100.0f);

    // Stored keys come back through the next build.
    auto& eq = rack.getModule (2)->knobs;
    eq[2]->setValue (1200.0, juce::sendNotificationSync);
    EXPECT_EQ (song.tracks[0].fx[2].params["midFreq"], 1200.0f);
    // The new plug-ins get their values from the song alone, so 1200 on the fresh equaliser proves
    // that the stored key is read back under the engine's own name for it.
    rebuild();
    rack.refreshRack();
    EXPECT_FLOAT_EQ (rack.pluginForSlot (2)->getAutomatableParameterByID ("Mid freq 1")->getCurrentValue(), 1200.0f);
    // Knob moves report through onParamEdited and never ask for a rebuild.
    EXPECT_EQ (changed, 0);
    EXPECT_TRUE (snapshots.isEmpty()) << "knob edits take no undo snapshot";

    LookTest::writeGallery (faces::paintToImage (rack), "rack_track_chain");
}

TEST_F (Rack, BypassActsOnTheLivePlugInWithoutARebuild)
{
    // Keeps a reference to the plug-in for the whole test, so the comparison below can't be fooled
    // by a new object at the same address.
    auto plugin = rack.pluginForSlot (1);
    auto* module = rack.getModule (1);
    // Painted before the box is read, because bypassBox gets its place while the module paints.
    module->paint (*std::make_unique<juce::Graphics> (juce::Image (juce::Image::ARGB, 200, 200, true)));
    const auto box = module->bypassBox.getCentre().toInt();
    // Hands the press straight to the module, so the point is in the module's own coordinates.
    auto click = [&] (juce::Point<int> p)
    {
        const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), p.toFloat(), {}, 0.0f, 0.0f, 0.0f,
                                  0.0f, 0.0f, module, module, juce::Time::getCurrentTime(), p.toFloat(),
                                  juce::Time::getCurrentTime(), 1, false);
        module->mouseDown (e);
    };
    click (box);
    EXPECT_TRUE (song.tracks[0].fx[1].bypass);
    EXPECT_FALSE (plugin->isEnabled());
    EXPECT_EQ (rack.pluginForSlot (1), plugin) << "the same plug-in: no rebuild";
    click (box);
    EXPECT_FALSE (song.tracks[0].fx[1].bypass);
    EXPECT_TRUE (plugin->isEnabled());
    // One parameter edit for each of the two clicks, and no chain change for either.
    EXPECT_EQ (edited, 2);
    EXPECT_EQ (changed, 0);
}

TEST_F (Rack, ChainEditsTakeOneSnapshotBeforeTheChange)
{
    // The steps build on each other: each starts from the chain the one before left, so their
    // order can't be changed without new expected texts.
    struct Step
    {
        const char* name;
        std::function<void()> edit;
        const char* after;
    } steps[] = {
        { "add", [this] { rack.appendFx (slot ("fx_reverb")); },
          "vst3:NoSuchPlugInAnywhere fx_delay eq comp fx_chorus fx_reverb" },
        { "remove", [this] { rack.removeFx (0); }, "fx_delay eq comp fx_chorus fx_reverb" },
        { "move", [this] { rack.moveFx (0, 1); }, "eq fx_delay comp fx_chorus fx_reverb" },
        { "drop at the end", [this] { rack.dragFrom = 1, rack.dropIndex = 5, rack.finishModuleDrag(); },
          "eq comp fx_chorus fx_reverb fx_delay" },
        { "drop at the front", [this] { rack.dragFrom = 3, rack.dropIndex = 0, rack.finishModuleDrag(); },
          "fx_reverb eq comp fx_chorus fx_delay" },
    };
    for (auto& step : steps)
    {
        // Both values are taken before the edit, so one new entry equal to this text means a
        // single snapshot made ahead of the change.
        const auto before = songToText (song);
        const int taken = snapshots.size();
        step.edit();
        // The rack posts its chain edits to the message loop, so the song is only up to date after
        // this.
        deliver();
        EXPECT_EQ (ids().joinIntoString (" "), step.after) << step.name;
        // Stops the test here, as the next line reads the entry this edit should have added.
        ASSERT_EQ (snapshots.size(), taken + 1) << step.name;
        EXPECT_EQ (snapshots[taken], before) << step.name << ": undo brings back the chain before the edit";
        EXPECT_EQ (rack.getNumModules(), (int)song.tracks[0].fx.size());
    }
    EXPECT_EQ (changed, 5);

    // Drops into the gaps beside the dragged module and moves past the ends
    // change nothing and take no snapshot.
    const int taken = snapshots.size();
    for (int gap : { 2, 3 })
    {
        rack.dragFrom = 2;
        rack.dropIndex = gap;
        rack.finishModuleDrag();
    }
    rack.moveFx (0, -1);
    rack.moveFx (4, 1);
    rack.removeFx (9);
    // Needed although nothing should change: a wrongly posted edit would otherwise still be
    // waiting in the queue when the checks run.
    deliver();
    EXPECT_EQ (ids().joinIntoString (" "), "fx_reverb eq comp fx_chorus fx_delay");
    EXPECT_EQ (snapshots.size(), taken);
}

TEST_F (Rack, SelectionFollowsMovesAndClearsOnRemoval)
{
    int selectionCalls = 0;
    rack.onSelectionChanged = [&] { ++selectionCalls; };
    rack.selectedSlot = 1;
    // The selected delay goes from slot 1 to 2 and the number follows it. The same effect stays
    // selected, so the callback isn't called.
    rack.moveFx (1, 1);
    deliver();
    EXPECT_EQ (rack.selectedSlot, 2);
    EXPECT_EQ (selectionCalls, 0);
    // Removes the selected slot itself, which leaves -1 for no selection and is reported once.
    rack.removeFx (2);
    deliver();
    EXPECT_EQ (rack.selectedSlot, -1);
    EXPECT_EQ (selectionCalls, 1);

    // Switching to the master keeps the track chip and leaves room for the card.
    rack.setTarget (2, 0);
    rack.resized();
    // That is 810 of the 1100 pixels for the modules.
    EXPECT_EQ (rack.getViewport().getWidth(), 1100 - 16 - 274);
    juce::Image image (juce::Image::ARGB, 1100, 190, true);
    juce::Graphics g (image);
    // The hit list is refreshed by painting, so the chip can be looked for only after this.
    rack.paint (g);
    bool trackChip = false;
    for (auto& hit : rack.hits)
        trackChip |= hit.name == "track" && hit.index == 0;
    EXPECT_TRUE (trackChip);
}

TEST_F (Rack, AQuarantinedPlugInIsJudgedByTheNameTheFactoryMatches)
{
    // The slot names the plug-in by part of its name; the factory matches and
    // quarantines the full name, and the card and its retry follow that.
    song.tracks[0].fx[0] = slot ("vst3:Verb");
    // The second name is there to show that a retry releases one plug-in and leaves the rest of
    // the list alone.
    ASSERT_TRUE (writeQuarantine ({ juce::var ("Big Verb Pro"), juce::var ("Other") }));
    // Stands in for the factory: any text found inside the full name, in either case, gives the
    // full name, so "Verb" resolves to "Big Verb Pro". Other texts give an empty result.
    rack.resolveVst3 = [] (const juce::String& text)
    { return juce::String ("Big Verb Pro").containsIgnoreCase (text) ? "Big Verb Pro" : ""; };
    // The quarantine list and the resolver have to be in place first, since the module's state is
    // worked out on this refresh.
    rack.refreshRack();
    auto* module = rack.getModule (0);
    ASSERT_TRUE (module->quarantined);

    const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), { 60.0f, 60.0f }, {}, 0.0f, 0.0f, 0.0f,
                              0.0f, 0.0f, module, module, juce::Time::getCurrentTime(), { 60.0f, 60.0f },
                              juce::Time::getCurrentTime(), 1, false);
    module->mouseDown (e);
    deliver();
    EXPECT_FALSE (isQuarantined ("Big Verb Pro"));
    EXPECT_TRUE (isQuarantined ("Other"));
    EXPECT_EQ (changed, 1) << "the retry rebuilds";
    // A retry rebuilds without altering the chain, so there is nothing to undo.
    EXPECT_TRUE (snapshots.isEmpty());
    // Rewriting the list must not leave its temporary neighbour behind.
    EXPECT_FALSE (quarantineFile().getSiblingFile (quarantineFile().getFileName() + ".tmp").exists());
}
