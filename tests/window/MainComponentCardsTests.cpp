// The inspector rails, the context tray, attachments and candidate chips in
// the main component, driven as the agent and the user drive them: receipt
// lines and candidates.json written into a fixture root and read by
// main-timer ticks called directly, drops on the tray, a selection, files
// attached and removed, and a screenshot of the agent stage with its rails.
// Runs under Xvfb and a JACK dummy server of its own.
#include "WindowTestSupport.h"
#include "agent/cards/ActionRail.h"
#include "agent/cards/AttachTray.h"
#include "agent/cards/CandidateChips.h"
#include "agent/cards/ContextTray.h"
#include "window/MainComponent.h"

#include <gtest/gtest.h>

using namespace vexadaw;
using vexadaw::test::FixtureRoot;
using vexadaw::test::ScopedEnv;

namespace
{
// Each test builds this fixture before its MainComponent, so the song file and both environment
// variables are in place when the window is constructed and outlive it. The tests then feed the
// window through files under the root or by calling its components' callbacks directly, run
// main-timer ticks by hand, and read the result from the rails, trays, status and chat log. No
// test waits on real time: input appended to a file shows up once enough ticks have run.
struct Fixture : FixtureRoot
{
    ScopedEnv songVariable{ "VEXADAW_SONG", "s" };
    ScopedEnv noSidecar{ "VEXADAW_NO_SIDECAR", "1" };
    // The initialiser runs after the FixtureRoot base is built, which song() relies on, and writes
    // the song as a side effect. The tracks' order matters: keys is index 0 and bass is index 1.
    juce::File file = [this]
    {
        auto f = song ("s");
        f.replaceWithText (R"({"bpm": 120, "lengthBars": 4, "buses": [{"id": "verb"}],
            "tracks": [{"name": "keys", "source": {"id": "rhodes", "params": {"cutoff": 900}},
                        "fx": [{"id": "fx_reverb", "params": {"mix": 0.4}}],
                        "notes": [{"start": 0, "len": 1, "pitch": 60}]},
                       {"name": "bass", "source": {"id": "sub_bass"}, "gainDb": -3, "pan": -0.5,
                        "notes": [{"start": 0, "len": 1, "pitch": 36}]}]})");
        return f;
    }();

    juce::File ipc() const { return root.getChildFile ("agent/ipc"); }

    void ticks (MainComponent& mc, int n = 4) const
    {
        for (int i = 0; i < n; ++i)
            mc.tick();
    }

    // Lines are appended, so earlier receipts stay in the file and the window has to take just the
    // new one on each call. Reading old lines again would push the card counts above what the
    // tests expect.
    void receipt (MainComponent& mc, const juce::String& line) const
    {
        ipc().createDirectory();
        ipc().getChildFile ("receipts.jsonl").appendText (line + "\n");
        ticks (mc);
    }
};

// Counting by prefix lets a test prove that a line was logged once, not merely that it is there.
int chatCount (MainComponent& mc, const juce::String& start)
{
    int n = 0;
    for (const auto& line : mc.getChatLog())
        n += line.startsWith (start) ? 1 : 0;
    return n;
}

// Depth-first search in child order: a child is tested before its own descendants, and the parent
// passed in is not tested itself. Returns nullptr when nothing matches.
template <typename Type>
Type* findChild (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* found = dynamic_cast<Type*> (child))
            return found;
        if (auto* deeper = findChild<Type> (*child))
            return deeper;
    }
    return nullptr;
}
} // namespace

TEST (MainComponentCards, ReceiptsBecomeCardsOnTheirRails)
{
    Fixture fx;
    MainComponent mc;
    mc.setSize (1680, 1020);
    // One receipt can feed both rails: track:keys:fx becomes a card on the track rail, automation
    // one on the master rail.
    fx.receipt (mc, R"({"song":"s","tool":"set_fx","summary":"more room","fields":["track:keys:fx","automation"]})");
    fx.receipt (mc, R"({"song":"s","tool":"set_fx","summary":"even more room","fields":["track:keys:fx"]})");
    // This receipt and the next name bass, so either would add a second track card if accepted.
    // The size of 1 below shows that a hand edit and another song's receipt are both left out.
    fx.receipt (mc, R"({"song":"s","origin":"hand","tool":"hand.move","fields":["track:bass:notes"]})");
    fx.receipt (mc, R"({"song":"other","tool":"set_gain","fields":["track:bass:gainDb"]})");

    const auto& track = mc.getTrackRail().getCards();
    ASSERT_EQ (track.size(), 1);
    EXPECT_EQ (track[0]->kind, ActionCard::fx);
    // The second set_fx on keys folds into the first card: the count goes from 1 to 2 and the
    // newer summary replaces the older.
    EXPECT_EQ (track[0]->count, 2);
    EXPECT_EQ (track[0]->detail, "even more room");
    // The fixture gives keys a single effect, fx_reverb.
    ASSERT_EQ (track[0]->chain.size(), 1u);
    const auto& master = mc.getMasterRail().getCards();
    ASSERT_EQ (master.size(), 1);
    EXPECT_EQ (master[0]->kind, ActionCard::motion);
    EXPECT_EQ (master[0]->target, "master");

    // A stream that ends settles the live cards.
    mc.refreshPendingCards (0);
    EXPECT_EQ (track[0]->state, ActionCard::streamEnded);
    EXPECT_EQ (master[0]->state, ActionCard::streamEnded);
}

TEST (MainComponentCards, AnAnalysisEventAddsAnEarsCardWithItsReadout)
{
    Fixture fx;
    MainComponent mc;
    mc.setSize (1680, 1020);
    const auto emit = [&] (const juce::String& line)
    {
        fx.ipc().createDirectory();
        fx.ipc().getChildFile ("events.jsonl").appendText (line + "\n");
        fx.ticks (mc);
    };
    // Numbers as numbers, then as text; a second report on the same mix
    // updates the card it made; a value that is not a number reads as 0.
    emit (R"({"kind":"analysis","song":"s","which":"proposal","peak":-2.1,"clipped":3,"lufs":-12.4})");
    const auto& master = mc.getMasterRail().getCards();
    ASSERT_EQ (master.size(), 1);
    // This pointer is read again after the second report, which works only because the card is
    // updated in place. A replaced card would leave it dangling.
    const auto* card = master[0];
    EXPECT_EQ (card->kind, ActionCard::ears);
    EXPECT_EQ (card->title, "analyze");
    EXPECT_EQ (card->detail, "proposal");
    EXPECT_EQ (card->which, "proposal");
    EXPECT_DOUBLE_EQ (card->peakDb, -2.1);
    EXPECT_EQ (card->clipped, 3);
    EXPECT_DOUBLE_EQ (card->lufs, -12.4);

    // The which value changes from proposal to mix, yet the rail keeps one card and its count
    // becomes 2, so reports are not split by which.
    emit (R"({"kind":"analysis","song":"s","which":"mix","peak":"-1.5","clipped":"0","lufs":"loud"})");
    ASSERT_EQ (master.size(), 1);
    EXPECT_EQ (card->count, 2);
    EXPECT_EQ (card->which, "mix");
    EXPECT_DOUBLE_EQ (card->peakDb, -1.5);
    EXPECT_EQ (card->clipped, 0);
    EXPECT_DOUBLE_EQ (card->lufs, 0.0);
    EXPECT_TRUE (mc.getTrackRail().getCards().isEmpty()) << "the readout is the master's";
}

TEST (MainComponentCards, TrayPinsDropsAndFollowsTheSelection)
{
    Fixture fx;
    MainComponent mc;
    mc.setSize (1680, 1020);
    auto& tray = mc.getContextTray();
    // A drop is three parts split by newlines: the CTX marker, the type and the name. The last two
    // become the pin track|bass, and dropping it twice leaves one pin and one chat line.
    tray.dropDescription ("CTX\ntrack\nbass");
    tray.dropDescription ("CTX\ntrack\nbass");
    EXPECT_EQ (mc.getContextPins(), juce::StringArray ("track|bass"));
    EXPECT_EQ (chatCount (mc, "[ui] pinned to context: bass"), 1);

    mc.selectTrack (0, false);
    fx.ticks (mc, 3);
    // Pins come first, then the selected track with its index. The unpinning below depends on this
    // order, as chip 0 has to be the pin.
    EXPECT_EQ (tray.getItems(), juce::StringArray ({ "pin:track|bass", "track#0|keys" }));
    const auto& cards = mc.getTrackRail().getCards();
    ASSERT_EQ (cards.size(), 1);
    EXPECT_EQ (cards[0]->detail, "selected rack");
    EXPECT_EQ (cards[0]->state, ActionCard::selection);

    // Unpinning by the chip's index; an index outside the pins is ignored.
    tray.onChipClicked (5);
    EXPECT_EQ (mc.getContextPins().size(), 1);
    tray.onChipClicked (0);
    EXPECT_TRUE (mc.getContextPins().isEmpty());
    EXPECT_EQ (tray.getItems(), juce::StringArray ("track#0|keys"));
}

TEST (MainComponentCards, CandidatesAskOnceAndAPickSendsThePrompt)
{
    Fixture fx;
    MainComponent mc;
    mc.setSize (1680, 1020);
    int sends = 0;
    // The hook takes the place of the real send, so the test can count prompts without an agent.
    mc.promptHooks.send = [&] { ++sends; };
    fx.ipc().createDirectory();
    const auto file = fx.ipc().getChildFile ("candidates.json");
    file.replaceWithText (R"({"song":"s","query":"the low one","options":[{"track":"bass","why":"low","score":0.8},
                                                                           {"track":"keys","score":0.2}]})");
    fx.ticks (mc);
    // Candidates for the open song are consumed: the file is gone once read, so the same question
    // is not asked again.
    EXPECT_FALSE (file.existsAsFile());
    auto* chips = findChild<CandidateChips> (mc.getChatPanel());
    ASSERT_NE (chips, nullptr);
    ASSERT_EQ (chips->options.size(), 2u);
    chips->onPick ("bass");
    // The expected text holds a dash as raw UTF-8 bytes, so it has to go through CharPointer_UTF8;
    // juce::String takes a plain char pointer as ASCII.
    EXPECT_EQ (mc.getPromptBox().getText(),
               juce::String (juce::CharPointer_UTF8 ("the 'bass' lane is the one I mean \xe2\x80\x94 continue.")));
    EXPECT_EQ (sends, 1);

    // Written again unchanged for another song: it stays for its song.
    file.replaceWithText (R"({"song":"x","query":"q","options":[{"track":"a"}]})");
    // Moves the file's time five seconds ahead, so it cannot match that of the first file, written
    // moments earlier.
    file.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (5));
    fx.ticks (mc);
    EXPECT_TRUE (file.existsAsFile());
}

TEST (MainComponentCards, AttachAndRemoveFiles)
{
    Fixture fx;
    MainComponent mc;
    mc.setSize (1680, 1020);
    // Two files share one name in different folders, with different text, to force a name clash on
    // attaching.
    const auto a = fx.base.getChildFile ("a/brief.txt"), b = fx.base.getChildFile ("b/brief.txt");
    a.create();
    a.replaceWithText ("first");
    b.create();
    b.replaceWithText ("other");
    // Three paths give two entries: b's file becomes brief_2.txt, while a's second mention
    // resolves to the existing brief.txt instead of a third copy.
    mc.attachFiles ({ a.getFullPathName(), b.getFullPathName(), a.getFullPathName() });
    EXPECT_TRUE (mc.getStatus().startsWith ("! THE INBOX: attached brief.txt, brief_2.txt, brief.txt - the agent"))
        << mc.getStatus();
    auto& tray = mc.getAttachTray();
    ASSERT_EQ (tray.getEntries().size(), 2u);
    EXPECT_TRUE (tray.isVisible());
    EXPECT_EQ (mc.attachFolder(), fx.root.getChildFile ("songs/.attach/s"));

    tray.onRemove (tray.getEntries()[1].file);
    EXPECT_EQ (mc.getStatus(), "! THE INBOX: removed brief_2.txt");
    EXPECT_EQ (tray.getEntries().size(), 1u);

    mc.attachFiles ({ fx.base.getChildFile ("missing.txt").getFullPathName() });
    EXPECT_EQ (mc.getStatus(), "attach failed - nothing readable");
}

TEST (MainComponentCards, StageScreenshotWithRails)
{
    Fixture fx;
    MainComponent mc;
    mc.setSize (1680, 1020);
    mc.view.agentMode = true;
    mc.view.veilAlpha = 1.0f;
    // The view fields are assigned directly, so the layout has to be run by hand before the rails
    // are checked.
    mc.resized();
    // Five fields split three to two: keys' fx and source and bass' gainDb go to the track rail,
    // buses and masterGainDb to the master rail.
    fx.receipt (mc, "{\"song\":\"s\",\"tool\":\"set_fx\",\"summary\":\"more room\",\"fields\":[\"track:keys:fx\","
                    "\"track:keys:source\",\"track:bass:gainDb\",\"buses\",\"masterGainDb\"]}");
    mc.getContextTray().dropDescription ("CTX\ntrack\nbass");
    fx.ticks (mc, 12);
    ASSERT_TRUE (mc.getTrackRail().isVisible());
    EXPECT_EQ (mc.getTrackRail().getCards().size(), 3);
    EXPECT_EQ (mc.getMasterRail().getCards().size(), 2);

    auto image = mc.createComponentSnapshot (mc.getLocalBounds(), true, 1.0f);
    const juce::File folder (VEXADAW_GALLERY);
    folder.createDirectory();
    auto out = folder.getChildFile ("cards_window_stage.png");
    // FileOutputStream writes at the end of an existing file, so a picture left by an earlier run
    // has to go first.
    out.deleteFile();
    juce::FileOutputStream stream (out);
    juce::PNGImageFormat().writeImageToStream (image, stream);
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    // Components need JUCE's message manager, so this object has to exist before the first test
    // and outlive the last.
    juce::ScopedJuceInitialiser_GUI gui;
    return RUN_ALL_TESTS();
}
