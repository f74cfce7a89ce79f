// Journeys through the real main component for what the window connects to
// its panels: the prompt history a song's conversation brings, the toolbar's
// undo and redo, the loop region on the ruler, the master card's fix request,
// the docked roll's audition, and the snapshot program's keyboard-focus shot.
// What is checked is what the user gets: the prompt box's text, the buttons'
// state, the ruler, the request the agent reads, the pictures written.
#include "WindowTestSupport.h"
#include "core/JsonText.h"
#include "editors/roll/PianoRollEditor.h"
#include "window/MainComponent.h"

#include <gtest/gtest.h>

using namespace vexadaw;
using vexadaw::test::findButton;
using vexadaw::test::FixtureRoot;
using vexadaw::test::ScopedEnv;
using vexadaw::test::waitFor;

namespace host_journeys
{
/** Two songs, "a" (a keys track with two notes) and "b"; no sidecar runs,
    so requests stay in request.json for the test to read. */
struct Hosts : FixtureRoot
{
    ScopedEnv songVariable{ "VEXADAW_SONG", "a" };
    ScopedEnv noSidecar{ "VEXADAW_NO_SIDECAR", "1" };

    Hosts()
    {
        for (const char* name : { "a", "b" })
            song (name).replaceWithText (
                R"({"bpm": 120, "lengthBars": 4, "tracks": [{"name": "keys", "source": {"kind": "faust", "id": "pad_warm"},
                    "notes": [{"start": 0, "len": 1, "pitch": 60}, {"start": 2, "len": 1, "pitch": 64}]}]})");
    }

    /** The request the agent would read next, taken as the agent takes it. */
    juce::var takeRequest() const
    {
        const auto file = root.getChildFile ("agent/ipc/request.json");
        juce::var v;
        if (! file.existsAsFile() || parseJsonText (file.loadFileAsString(), v).failed())
            return {};
        file.deleteFile();
        return v;
    }
};

juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods = {})
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, at, now, 1, false);
}

bool press (juce::Component& c, int key, juce::ModifierKeys mods = {})
{
    return c.keyPressed (juce::KeyPress (key, mods, 0));
}
/** The longest runs of accent-blue pixels (the focus ring's colour) in one
    row and in one column of the image's top `rows` rows. */
std::pair<int, int> longestAccentRuns (const juce::Image& image, int rows)
{
    auto accent = [&] (int x, int y)
    {
        const auto c = image.getPixelAt (x, y);
        return c.getBlue() > 150 && c.getBlue() > c.getRed() + 40;
    };
    const int height = juce::jmin (rows, image.getHeight());
    int across = 0, down = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0, run = 0; x < image.getWidth(); ++x)
            across = juce::jmax (across, run = accent (x, y) ? run + 1 : 0);
    for (int x = 0; x < image.getWidth(); ++x)
        for (int y = 0, run = 0; y < height; ++y)
            down = juce::jmax (down, run = accent (x, y) ? run + 1 : 0);
    return { across, down };
}
} // namespace host_journeys

using namespace host_journeys;

TEST (JourneySnapshot, TheFocusRingShotShowsTheRingTabBringsUp)
{
    FixtureRoot fx;
    fx.writeSong ("ring");
    const auto shots = fx.base.getChildFile ("shots");
    ScopedEnv song{ "VEXADAW_SONG", "ring" };
    ScopedEnv snapshot{ "VEXADAW_SNAPSHOT", "1" };
    ScopedEnv ring{ "VEXADAW_SNAP_FOCUSRING", "1" };
    ScopedEnv size{ "VEXADAW_SNAP_SIZE", "1400x860" };
    ScopedEnv noSidecar{ "VEXADAW_NO_SIDECAR", "1" };
    juce::ChildProcess program;
    ASSERT_TRUE (program.start (juce::StringArray{ VEXADAW_PROGRAM, "--snapshot", shots.getFullPathName() }));
    const auto output = program.readAllProcessOutput();
    ASSERT_TRUE (program.waitForProcessToFinish (60000)) << output;

    const auto image = juce::ImageFileFormat::loadFrom (shots.getChildFile ("focusring.png"));
    ASSERT_TRUE (image.isValid()) << output;
    // The toolbar's controls are at least 30 px tall and wide: a ring round
    // one is an accent line at least that long both ways.
    const auto [across, down] = longestAccentRuns (image, 100);
    EXPECT_GE (across, 30) << "no ring in the shot";
    EXPECT_GE (down, 30) << "no ring in the shot";
}

TEST (JourneyHosts, ASongsConversationFillsThePromptHistory)
{
    Hosts fx;
    const auto chats = fx.root.getChildFile ("songs/.chat");
    ASSERT_TRUE (chats.createDirectory());
    chats.getChildFile ("a.jsonl").replaceWithText ("{\"role\": \"user\", \"text\": \"add a hat\"}\n"
                                                    "{\"role\": \"agent\", \"text\": \"added a hat\"}\n"
                                                    "{\"role\": \"user\", \"text\": \"make it darker\"}\n");
    chats.getChildFile ("b.jsonl").replaceWithText ("{\"role\": \"user\", \"text\": \"slow it down\"}\n");
    MainComponent mc;
    mc.setSize (1400, 900);
    auto& box = mc.getPromptBox();

    // Up in the empty prompt box walks back through the song's own asks.
    ASSERT_TRUE (press (box, juce::KeyPress::upKey));
    EXPECT_EQ (box.getText(), "make it darker");
    ASSERT_TRUE (press (box, juce::KeyPress::upKey));
    EXPECT_EQ (box.getText(), "add a hat");

    // Another song: its asks replace the old ones.
    box.clear();
    mc.getSongs().pick ("b");
    ASSERT_EQ (mc.getSession().songName(), "b");
    ASSERT_TRUE (press (box, juce::KeyPress::upKey));
    EXPECT_EQ (box.getText(), "slow it down");
}

TEST (JourneyHosts, UndoAndRedoAreEnabledWhileTheyHaveSteps)
{
    Hosts fx;
    MainComponent mc;
    mc.setSize (1400, 900);
    auto* undo = findButton (mc, "Undo");
    auto* redo = findButton (mc, "Redo");
    ASSERT_NE (undo, nullptr);
    ASSERT_NE (redo, nullptr);
    EXPECT_FALSE (undo->isEnabled()) << "a song just opened has nothing to undo";
    EXPECT_FALSE (redo->isEnabled());

    // Delete the keys notes in the docked roll.
    mc.editTrackInRoll (0, false);
    auto& roll = mc.getPianoRoll();
    ASSERT_TRUE (press (roll, 'a', juce::ModifierKeys::ctrlModifier));
    ASSERT_TRUE (press (roll, juce::KeyPress::deleteKey));
    ASSERT_TRUE (mc.getSession().song().tracks[0].notes.empty());
    EXPECT_TRUE (undo->isEnabled());
    EXPECT_FALSE (redo->isEnabled());

    ASSERT_TRUE (vexadaw::test::clickButton (*undo));
    EXPECT_EQ (mc.getSession().song().tracks[0].notes.size(), 2u);
    EXPECT_FALSE (undo->isEnabled()) << "one edit made, one undone: nothing is left to undo";
    EXPECT_TRUE (redo->isEnabled());
    ASSERT_TRUE (vexadaw::test::clickButton (*redo));
    EXPECT_TRUE (mc.getSession().song().tracks[0].notes.empty());
    EXPECT_TRUE (undo->isEnabled());
    EXPECT_FALSE (redo->isEnabled());
}

TEST (JourneyHosts, TheLoopButtonsOwnRegionShowsOnTheRuler)
{
    Hosts fx;
    MainComponent mc;
    mc.setSize (1400, 900);
    auto& ruler = mc.getRuler();
    ASSERT_TRUE (ruler.isVisible());
    const auto before = ruler.createComponentSnapshot (ruler.getLocalBounds(), true, 1.0f);

    // Loop on with no region: the bars round the playhead loop, and the ruler shows them.
    ASSERT_TRUE (vexadaw::test::clickButton (mc.getLoopButton()));
    ASSERT_TRUE (mc.getLoopButton().getToggleState());
    ASSERT_LT (mc.getTransport().getState().loopStart, mc.getTransport().getState().loopEnd);
    EXPECT_EQ (ruler.loopStart, mc.getTransport().getState().loopStart);
    EXPECT_EQ (ruler.loopEnd, mc.getTransport().getState().loopEnd);
    const auto after = ruler.createComponentSnapshot (ruler.getLocalBounds(), true, 1.0f);
    int changed = 0;
    const int y = ruler.getHeight() / 2;
    for (int x = 0; x < after.getWidth(); ++x)
        changed += before.getPixelAt (x, y) != after.getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (changed, 20) << "no loop shading on the ruler";
}

TEST (JourneyHosts, AskAgentToFixSendsTheMasterCardsPrompt)
{
    Hosts fx;
    MainComponent mc;
    mc.setSize (1600, 1000);
    mc.openRack (2, 0);
    auto& rack = mc.getRack();
    ASSERT_TRUE (rack.isVisible());
    rack.masterReport = juce::JSON::parse (
        R"({"pass": false, "score": 0.62, "target": "house", "fix_first": "lufs", "checks": [
            {"name": "lufs", "ok": false, "got": -9.5, "want": "-14 +-1", "hint": "less gain into the limiter"}]})");
    rack.createComponentSnapshot (rack.getLocalBounds()); // the paint lays out the card's buttons
    const auto fix = std::find_if (rack.hits.begin(), rack.hits.end(), [] (const auto& h) { return h.name == "fix"; });
    ASSERT_NE (fix, rack.hits.end()) << "no ASK AGENT TO FIX button";
    rack.mouseDown (mouseAt (rack, fix->area.getCentre(), juce::ModifierKeys::leftButtonModifier));

    const auto request = fx.takeRequest();
    EXPECT_EQ (request["type"].toString(), "prompt");
    EXPECT_TRUE (request["text"].toString().startsWith ("MASTER CHECK failed on lufs (got -9.50, want -14 +-1)"))
        << request["text"].toString();
}

TEST (JourneyHosts, LeavingTheRollStopsTheKeyItSounds)
{
    Hosts fx;
    MainComponent mc;
    mc.setSize (1400, 900);
    mc.editTrackInRoll (0, false);
    auto& roll = mc.getPianoRoll();
    ASSERT_TRUE (roll.isVisible());
    roll.createComponentSnapshot (roll.getLocalBounds()); // the first paint fits the rows

    // A press on the key strip sounds the key; "< Back" is clicked before its release.
    const auto row = roll.rowOfPitch (60);
    ASSERT_GE (row, 0);
    const auto y = (float)(roll.rowTop (row) + roll.rowHeight() * 0.5);
    roll.mouseDown (mouseAt (roll, { 30.0f, y }, juce::ModifierKeys::leftButtonModifier));
    ASSERT_EQ (roll.auditionPitch, 60);
    auto* back = findButton (mc, "< keys"); // the button names the track the roll edits
    ASSERT_NE (back, nullptr);
    ASSERT_TRUE (vexadaw::test::clickButton (*back));
    EXPECT_FALSE (roll.isVisible());
    EXPECT_EQ (roll.auditionPitch, -1) << "the roll's key goes on sounding";
}
