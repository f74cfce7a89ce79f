// The hands and keyboard self-tests on a real main component in this process
// (under the test's own Xvfb): what a run leaves behind. After the script
// the program must hold the user's song again with no save pending, so a
// later autosave and the end of the program write the user's own song, and
// the key map and model choice files are as they were.
#include "WindowTestSupport.h"
#include "agent/link/ModelChoice.h"
#include "control/KeyMap.h"
#include "selftest/WindowSelfTests.h"
#include "window/MainComponent.h"

#include <gtest/gtest.h>

using namespace vexadaw;
using vexadaw::test::FixtureRoot;
using vexadaw::test::ScopedEnv;

namespace
{
struct SelfTestFixture : FixtureRoot
{
    ScopedEnv snapshot{ "VEXADAW_SNAPSHOT", "1" };
    ScopedEnv songVariable{ "VEXADAW_SONG", "mine" };
    juce::File folder = base.getChildFile ("verdicts");
    juce::File keymap;

    SelfTestFixture()
    {
        song ("mine").replaceWithText (
            R"({"bpm": 120, "key": "C major", "lengthBars": 4, "tracks": [)"
            R"({"name": "keys", "source": {"kind": "faust", "id": "rhodes"}, "notes": [)"
            R"({"start": 0, "len": 1, "pitch": 60, "vel": 0.8}, {"start": 2, "len": 1, "pitch": 64, "vel": 0.8}]},)"
            R"({"name": "bass", "source": {"kind": "faust", "id": "bass_warm"}, "notes": [)"
            R"({"start": 0, "len": 2, "pitch": 36, "vel": 0.8}]}]})");
        folder.createDirectory();
        keymap = userKeymapFile();
        keymap.getParentDirectory().createDirectory();
        keymap.replaceWithText ("{\"grid.flip\": \"x\"}");
    }

    juce::StringArray journal (const juce::String& name) const
    {
        juce::StringArray found;
        for (const auto& f :
             root.getChildFile ("songs/.journal").findChildFiles (juce::File::findFiles, false, name + "-*.json"))
            found.add (f.getFileName());
        return found;
    }
};

/** Runs the main timer until the autosave countdown is spent. */
void forceAutosave (MainComponent& mc)
{
    mc.getSongs().markEdited();
    for (int i = 0; i <= SongController::autosaveTicks + 2; ++i)
        mc.tick();
}

/** The song file as the program itself writes it, so that a later save of
    the same song gives the same bytes. */
juce::String savedBytes (MainComponent& mc)
{
    mc.getSongs().save();
    return mc.getSession().songFile().loadFileAsString();
}
} // namespace

TEST (SelfTestWindow, TheKeyboardTestLeavesTheUsersSongLoadedEvenThroughAnAutosaveAndQuit)
{
    SelfTestFixture f;
    juce::String before;
    {
        MainComponent mc;
        mc.setSize (1680, 1020);
        ASSERT_EQ (mc.getSession().songName(), "mine");
        before = savedBytes (mc);
        const auto tracksBefore = mc.getSession().song().tracks.size();

        selftest::runKeyboardSelfTest (mc.getTestWindow(), f.folder);

        EXPECT_EQ (f.folder.getChildFile ("verdict.json").loadFileAsString(), "{\"pass\": 60, \"fail\": 0}");
        EXPECT_EQ (mc.getSession().songFile(), f.song ("mine"));
        EXPECT_EQ (mc.getSession().songName(), "mine");
        EXPECT_EQ (mc.getSession().unsavedCountdown, -1);
        EXPECT_EQ (mc.getSession().song().tracks.size(), tracksBefore) << "the user's song is in memory again";
        forceAutosave (mc);
    } // the program ends
    EXPECT_EQ (f.song ("mine").loadFileAsString(), before);
    EXPECT_TRUE (f.journal ("_keytest_scratch").isEmpty());
}

TEST (SelfTestWindow, TheKeyboardTestWithoutLanesSkipsOnlyTheLaneDropAndPutsTheAgentViewBack)
{
    SelfTestFixture f;
    MainComponent mc;
    mc.setSize (1680, 1020);
    // The dock closed and agent mode off: the test's own trip into agent
    // mode (which opens the dock) must leave both as they were.
    mc.runCommand ("view.agentDock");
    ASSERT_FALSE (mc.getAgentButton().getToggleState());
    ASSERT_FALSE (mc.isAgentMode());
    // A lane panel that shows no song has no lanes to drop on.
    mc.getLanePanel().actions.currentSong = [] { return nullptr; };

    testing::internal::CaptureStdout();
    selftest::runKeyboardSelfTest (mc.getTestWindow(), f.folder);
    juce::StringArray lines;
    lines.addLines (testing::internal::GetCapturedStdout());

    juce::StringArray checks;
    for (const auto& line : lines)
        if (line.startsWith ("[keys] PASS ") || line.startsWith ("[keys] FAIL "))
            checks.add (line.fromFirstOccurrenceOf ("] ", false, false).fromFirstOccurrenceOf (" ", false, false));
    EXPECT_EQ (checks.size(), 59) << lines.joinIntoString ("\n");
    EXPECT_FALSE (checks.contains ("drop a sound ON a lane = the track's source swaps (drop protocol)"));
    EXPECT_TRUE (checks.contains ("drop on the empty canvas = a NEW track minted (drop protocol)"));
    EXPECT_TRUE (lines.contains ("[keys] PASS F4: the model selector rides ABOVE the veil (z-law)"))
        << "the test enters agent mode through the window's own switch";
    const auto verdict = juce::JSON::parse (f.folder.getChildFile ("verdict.json").loadFileAsString());
    EXPECT_EQ ((int)verdict["pass"] + (int)verdict["fail"], 59);

    EXPECT_FALSE (mc.isAgentMode());
    EXPECT_FALSE (mc.getAgentButton().getToggleState()) << "the dock is closed again, as it was";
}

TEST (SelfTestWindow, TheHandsTestWorksOnAScratchSongAndPutsTheKeyMapAndModelBack)
{
    SelfTestFixture f;
    const auto keymapBefore = f.keymap.loadFileAsString();
    const bool modelFileBefore = modelChoiceFile().existsAsFile();
    juce::String before;
    {
        MainComponent mc;
        mc.setSize (1680, 1020);
        before = savedBytes (mc);
        const auto modelBefore = mc.getAgentLink().models.getCurrentId();

        // No inputs: the drops fail, every later step still runs.
        selftest::runHandsSelfTest (mc.getTestWindow(), f.folder);

        const auto verdict = f.folder.getChildFile ("verdict.json").loadFileAsString();
        EXPECT_TRUE (verdict.startsWith ("{\"pass\": ") && verdict.endsWith ("}")) << verdict;
        EXPECT_EQ (mc.getSession().songName(), "mine");
        EXPECT_EQ (mc.getSession().unsavedCountdown, -1);
        EXPECT_EQ (mc.getAgentLink().models.getCurrentId(), modelBefore);
        EXPECT_EQ (mc.currentKeymapDialect(), "");
        const KeyBinding* grid = nullptr;
        for (const auto& b : mc.getKeymap())
            if (b.id == "grid.flip")
                grid = &b;
        ASSERT_NE (grid, nullptr);
        EXPECT_EQ (grid->character, 'x') << "the user's own binding is still in force";
        forceAutosave (mc);
    }
    EXPECT_EQ (f.song ("mine").loadFileAsString(), before);
    EXPECT_EQ (f.keymap.loadFileAsString(), keymapBefore);
    EXPECT_EQ (modelChoiceFile().existsAsFile(), modelFileBefore);
    EXPECT_TRUE (f.journal ("_handstest_scratch").isEmpty());
}

TEST (SelfTestWindow, TheAgentSegmentEntersAgentModeAlsoWhenTheDockIsAlreadyOpen)
{
    SelfTestFixture f;
    MainComponent mc;
    mc.setSize (1680, 1020);
    mc.runCommand ("view.agentDock"); // the dock opens, agent mode stays off
    ASSERT_FALSE (mc.view.agentMode);
    mc.pickView (0);
    EXPECT_TRUE (mc.view.agentMode);
    EXPECT_EQ (mc.currentView(), 0);
    mc.pickView (1);
    EXPECT_FALSE (mc.view.agentMode);
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI gui;
    return RUN_ALL_TESTS();
}
