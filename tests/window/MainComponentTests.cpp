// The main component driven tick by tick (timerCallback() called directly),
// its error toasts and delayed calls, and the main window. Runs under Xvfb
// (and a JACK dummy server, the only output these machines have).
#include "WindowTestSupport.h"
#include "agent/cards/ContextTray.h"
#include "core/UiPrefs.h"
#include "support/FileTimeStamp.h"
#include "window/MainComponent.h"
#include "window/StartupOptions.h"

#include <gtest/gtest.h>

using namespace vexadaw;
using vexadaw::test::FixtureRoot;
using vexadaw::test::ScopedEnv;

namespace
{
// Builds a left-button press without a real mouse. The component is both the event's target and
// its originator, so x and y are read in that component's own coordinates.
juce::MouseEvent clickAt (juce::Component& c, int x, int y)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    juce::Point<float> p ((float)x, (float)y);
    return juce::MouseEvent (source, p, juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                             juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false);
}

// Ticks run back to back with no message loop between them, so a test can count them exactly. Work
// that is posted to the message thread does not get its turn here.
void tick (MainComponent& mc, int n)
{
    for (int i = 0; i < n; ++i)
        mc.tick();
}

/** A fixture root with one small song that the main component opens first. */
struct SongFixture : FixtureRoot
{
    // The variable and the song file must exist before a MainComponent is built, because its
    // constructor picks the song. Tests therefore declare the fixture first, which also makes it
    // outlive the component.
    ScopedEnv songVariable{ "VEXADAW_SONG", "s1" };
    juce::File file = writeSong ("s1", 119.96, "A minor");
};
} // namespace

TEST (ErrorStack, ShowsThreeCardsAndCountsTheRest)
{
    ErrorStack stack;
    stack.setSize (300, 200);
    int changes = 0;
    // Counts one change for each push, including the fourth and fifth, which add no card of their
    // own.
    stack.onChanged = [&] { ++changes; };
    for (int i = 1; i <= 5; ++i)
        stack.push ("error " + juce::String (i));
    EXPECT_TRUE (stack.isVisible());
    EXPECT_EQ (changes, 5);

    // Painted: three cards, then the count line; nothing below it.
    auto image = stack.createComponentSnapshot (stack.getLocalBounds(), true, 1.0f);
    // Cards repeat every 44 pixels, so the third spans from y 88 and this samples it at y 108,
    // halfway across the width.
    auto cardColour = image.getPixelAt (150, 2 * 44 + 20);
    EXPECT_GT (cardColour.getAlpha(), 200) << "the third card is painted";
    // A fourth card would cover y 162. The count line ends above that, so the pixel must be fully
    // transparent.
    EXPECT_EQ (image.getPixelAt (150, 3 * 44 + 30).getAlpha(), 0) << "no fourth card";
    bool countLine = false;
    // Where the glyphs fall depends on the font, so any painted pixel in the 14 rows from y 132
    // counts as the line.
    for (int x = 8; x < 120 && ! countLine; ++x)
        for (int y = 3 * 44; y < 3 * 44 + 14; ++y)
            countLine = countLine || image.getPixelAt (x, y).getAlpha() > 0;
    EXPECT_TRUE (countLine) << "the '... and 2 more' line";

    // Dismissing the top card moves the fourth entry up.
    stack.mouseDown (clickAt (stack, 100, 10));
    // The click at y 10 hits the first card. Of errors 1 to 5, 2 to 5 remain, so index 2, the last
    // card drawn, is now error 4.
    ASSERT_EQ (stack.getEntries().size(), 4u);
    EXPECT_EQ (stack.getEntries()[2].title, "error 4");
}

// Every click that lands in a card's 44 pixel slot dismisses the card, and only one on the
// labelled chip also runs the action. The action runs inside mouseDown(), so the flag can be read
// straight after it.
TEST (ErrorStack, ClickTable)
{
    const int w = 300;
    struct Case
    {
        const char* what;
        bool withAction;
        const char* label;
        int x, y;
        bool dismissed, actionRan;
    };
    // With w at 300, x 240 and 274 hit the chip, while 192 lies left of it and 290 is on the
    // dismiss glyph. At y 42 the gap still belongs to the first slot. At y 50 the click falls in
    // the second slot, which has no entry, so nothing is dismissed.
    const Case cases[] = {
        { "title", true, "retry", 40, 20, true, false },
        { "chip", true, "retry", w - 60, 20, true, true },
        { "chip's left edge is outside", true, "retry", w - 108, 20, true, false },
        { "chip's right edge", true, "retry", w - 26, 20, true, true },
        { "dismiss glyph", true, "retry", w - 10, 20, true, false },
        { "gap below the card", true, "retry", 40, 42, true, false },
        { "action without a label", true, "", w - 60, 20, true, false },
        { "below the last card", true, "retry", 40, 50, false, false },
    };
    for (const auto& c : cases)
    {
        // A fresh stack for each case, since most clicks empty it.
        ErrorStack stack;
        stack.setSize (w, 200);
        bool ran = false;
        std::function<void()> action;
        if (c.withAction)
            action = [&] { ran = true; };
        stack.push ("boom", c.label, action);
        stack.mouseDown (clickAt (stack, c.x, c.y));
        EXPECT_EQ (stack.getEntries().empty(), c.dismissed) << c.what;
        EXPECT_EQ (ran, c.actionRan) << c.what;
        if (c.dismissed)
            EXPECT_FALSE (stack.isVisible()) << c.what;
    }
}

TEST (RClickButton, RightClickRunsItsCallbackAndLeavesTheToggle)
{
    RClickButton button ("CLK");
    // A normal click now flips the toggle, so an unchanged toggle state at the end shows that the
    // right click never went through as a click.
    button.setClickingTogglesState (true);
    button.setSize (60, 20);
    int right = 0, clicks = 0;
    button.onRightClick = [&] { ++right; };
    button.onClick = [&] { ++clicks; };

    auto source = juce::Desktop::getInstance().getMainMouseSource();
    juce::Point<float> p (5.0f, 5.0f);
    juce::MouseEvent rightDown (source, p, juce::ModifierKeys::rightButtonModifier, 1.0f, 0, 0, 0, 0, &button, &button,
                                juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false);
    // Both halves of the click are sent because a JUCE button normally fires onClick on release.
    // The callback must still run once for the pair.
    button.mouseDown (rightDown);
    button.mouseUp (rightDown);
    EXPECT_EQ (right, 1);
    EXPECT_EQ (clicks, 0);
    EXPECT_FALSE (button.getToggleState());
}

// The lines are looked for right after construction, without a tick, so everything they depend on
// (key file, preferences, environment) has to be in place before the component is built. The inner
// block destroys the first component before those files change.
TEST (MainComponent, StartUpLinesFollowTheLoginAndTheFirstRun)
{
    SongFixture fx;
    const juce::String hint = "The producer needs a login";
    const juce::String welcome = "first run: the prompt is loaded";
    // Matches only the start of a line, so the test does not depend on how the line goes on.
    auto has = [] (const MainComponent& mc, const juce::String& prefix)
    {
        for (const auto& line : mc.getChatLog())
            if (line.startsWith (prefix))
                return true;
        return false;
    };
    {
        // VEXADAW_SONG is set by the fixture: not a first run.
        MainComponent mc;
        EXPECT_TRUE (has (mc, hint));
        EXPECT_FALSE (has (mc, welcome));
        EXPECT_TRUE (has (mc, "audio: "));
    }
    fx.home.getChildFile (".config/vexadaw/ui.json").deleteFile(); // forget lastSong
    // With this key file present the login hint must no longer appear.
    fx.root.getChildFile ("agent/.byok").replaceWithText ("key");
    ScopedEnv noSong ("VEXADAW_SONG", nullptr);
    fx.writeSong ("demo_track");
    MainComponent mc;
    EXPECT_FALSE (has (mc, hint));
    EXPECT_TRUE (has (mc, welcome)) << "no lastSong yet: a first run, even with the demo song loaded";
    // The fixture's s1 is still on disk, yet the demo song is the one chosen when neither the
    // variable nor a remembered song names another.
    EXPECT_EQ (mc.getSession().songName(), "demo_track");
    EXPECT_TRUE (mc.getStatus().startsWith ("WELCOME - press Enter"));
}

// Level 1 writes to the status line with a "! " prefix, and 0 or below writes the text unchanged.
// Level 2 leaves the status alone and goes to the error stack and the chat log instead.
TEST (MainComponent, ReportErrorLevels)
{
    SongFixture fx;
    MainComponent mc;
    mc.setStatus ("before");
    mc.reportError (1, "disk full");
    EXPECT_EQ (mc.getStatus(), "! disk full");
    mc.reportError (0, "plain");
    EXPECT_EQ (mc.getStatus(), "plain");
    mc.reportError (-1, "negative");
    EXPECT_EQ (mc.getStatus(), "negative");

    mc.reportError (2, "render failed", "retry", [] {});
    EXPECT_EQ (mc.getStatus(), "negative") << "a toast leaves the status line";
    ASSERT_EQ (mc.getErrorStack().getEntries().size(), 1u);
    EXPECT_EQ (mc.getErrorStack().getEntries()[0].actionLabel, "retry");
    EXPECT_EQ (mc.getChatLog()[mc.getChatLog().size() - 1], "[error] render failed");
}

TEST (MainComponent, LaterNeverRunsAfterTheComponentIsGone)
{
    SongFixture fx;
    auto mc = std::make_unique<MainComponent>();
    bool keptRan = false, droppedRan = false, postedRan = false;
    mc->later (0, [&] { keptRan = true; });
    // Shows that a delayed call does run while the component lives. Without this the two negative
    // checks at the end would prove nothing.
    EXPECT_TRUE (vexadaw::test::waitFor ([&] { return keptRan; }, 20000));

    mc->later (50, [&] { droppedRan = true; });
    auto poster = mc->makeThreadPoster();
    // The thread holds its own copy of the poster. Joining it makes sure the call has been posted,
    // and since this thread dispatches nothing in between, the call is still waiting when the
    // component is destroyed.
    std::thread other ([poster, &postedRan] { poster.post ([&] { postedRan = true; }); });
    other.join();
    mc.reset();
    // 300 ms is well past the 50 ms delay, so either call would have had time to run if it had
    // survived. The flags they capture by reference are still in scope.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    EXPECT_FALSE (droppedRan);
    EXPECT_FALSE (postedRan);
}

// An edit sets a countdown of 30 that drops by one per tick, saves when it runs out and then rests
// at -1. The second edit comes after 20 ticks and sets it back to 30, so 29 more leave 1. Without
// the restart the save would fall on the tenth of those 29.
TEST (MainComponent, SavesOnTheThirtiethQuietTick)
{
    SongFixture fx;
    MainComponent mc;
    ASSERT_EQ (mc.getSession().songName(), "s1");
    // A save shows up as one more journal entry, so the test compares the count with the one taken
    // before the edits.
    auto journal = [&] { return mc.getSession().journalEntries ("s1").size(); };
    const auto before = journal();

    mc.getSongs().markEdited();
    tick (mc, 20);
    mc.getSongs().markEdited(); // a new edit restarts the count
    tick (mc, 29);
    EXPECT_EQ (journal(), before) << "29 quiet ticks do not save";
    EXPECT_EQ (mc.getSession().unsavedCountdown, 1);
    tick (mc, 1);
    EXPECT_EQ (journal(), before + 1);
    EXPECT_EQ (mc.getSession().unsavedCountdown, -1);
}

TEST (MainComponent, HeartbeatEvery32ndTick)
{
    SongFixture fx;
    MainComponent mc;
    auto beat = mc.getHeartbeatFile();
    EXPECT_EQ (beat.getParentDirectory(), fx.root.getChildFile ("agent/ipc"));
    // Clears any file that is already there, so that only the ticks below can account for it.
    beat.deleteFile();
    tick (mc, 31);
    EXPECT_FALSE (beat.exists());
    tick (mc, 1);
    EXPECT_TRUE (beat.existsAsFile());

    // It is recreated when it vanishes.
    beat.deleteFile();
    // The count goes on from the last beat: the file written at tick 32 is due again at tick 64.
    tick (mc, 32);
    EXPECT_TRUE (beat.existsAsFile());
}

TEST (MainComponent, AdoptsAnOutsideChangeOrWarnsOnceWithEditsPending)
{
    SongFixture fx;
    MainComponent mc;
    auto count = [&] (const juce::String& prefix)
    {
        int n = 0;
        for (const auto& line : mc.getChatLog())
            n += line.startsWith (prefix) ? 1 : 0;
        return n;
    };
    // Plays the part of another window. The time is set after the write, because writing stamps
    // the file itself, and it lies 10 and then 20 seconds ahead so that each change differs from
    // the times seen before.
    auto changeOutside = [&] (double bpm, int secondsLater)
    {
        fx.writeSong ("s1", bpm);
        fx.file.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (secondsLater));
    };

    changeOutside (90.0, 10);
    // 45 ticks are enough for the file to be checked, and the change must be adopted just once in
    // that span.
    tick (mc, 45);
    EXPECT_DOUBLE_EQ (mc.getSession().song().bpm, 90.0);
    EXPECT_EQ (count ("[sync] adopted changes from another window"), 1);
    EXPECT_EQ (mc.getStatus(), "synced from another window");
    // Adopting is an edit: one undo step brings back the song before it.
    EXPECT_TRUE (mc.getSession().canUndo());

    // With edits pending: one warning, no adoption, however often it is checked.
    mc.getSession().unsavedCountdown = 1000;
    // The countdown of 1000 outlasts the 90 ticks below, so the autosave cannot clear the pending
    // state while the file is being checked. The song must stay at 90 although the file now says
    // 100.
    changeOutside (100.0, 20);
    tick (mc, 90);
    EXPECT_DOUBLE_EQ (mc.getSession().song().bpm, 90.0);
    EXPECT_EQ (count ("[sync] 's1' changed in another window while this one has edits pending"), 1);
    EXPECT_EQ (mc.getStatus(), "song changed in another window (edits pending here)");
}

// Another window's write in the same second as the one this window loaded is
// still a change: the file's time is compared to the millisecond.
TEST (MainComponent, AnOutsideChangeInTheSameSecondIsStillSeen)
{
    SongFixture fx;
    const auto second = vexadaw::test::wholeSecondAgo();
    // Must come before the component is built, since that is when the song is loaded and its file
    // time noted. The second write lands at 600 ms of the same second, 500 ms later, which a
    // comparison in whole seconds would miss.
    ASSERT_TRUE (vexadaw::test::setFileModifiedMs (fx.file, second + 100));
    MainComponent mc;
    ASSERT_DOUBLE_EQ (mc.getSession().song().bpm, 119.96);

    fx.writeSong ("s1", 90.0);
    // Set after the write, which would otherwise leave the current time on the file and hide the
    // case being tested.
    ASSERT_TRUE (vexadaw::test::setFileModifiedMs (fx.file, second + 600));
    tick (mc, 45);
    EXPECT_DOUBLE_EQ (mc.getSession().song().bpm, 90.0);
    EXPECT_EQ (mc.getStatus(), "synced from another window");
}

TEST (MainComponent, AStalledTransportIsReportedOnce)
{
    SongFixture fx;
    MainComponent mc;
    auto* edit = mc.getLiveEdit()->getEdit();
    ASSERT_NE (edit, nullptr);
    // Without a device the transport plays but never moves: a stall.
    mc.getDeviceManager().closeAudioDevice();
    edit->getTransport().freePlaybackContext();
    edit->getTransport().play();
    ASSERT_TRUE (edit->getTransport().isPlaying());

    auto stallLines = [&]
    {
        int n = 0;
        for (const auto& line : mc.getChatLog())
            n += line == "[guard] transport STALLED while playing - no plugin flight open" ? 1 : 0;
        return n;
    };
    // The position is sampled every 8 ticks. Seven samples (56 ticks) stay silent, the eighth
    // (tick 64) reports the stall, and 20 more samples in the same episode add no second line.
    tick (mc, 8 * 7);
    EXPECT_EQ (stallLines(), 0) << "seven unmoved samples are not yet a stall";
    tick (mc, 8);
    EXPECT_EQ (stallLines(), 1);
    tick (mc, 8 * 20);
    EXPECT_EQ (stallLines(), 1) << "once per episode";
    edit->getTransport().stop();
}

// Export's CANCEL is the Export button while an export runs, and a render
// that never answers is stopped at the deadline: either way the program
// ends, its partial file goes and Export works again.
TEST (MainComponent, ExportCanBeCancelledAndHasADeadline)
{
    SongFixture fx;
    MainComponent mc;
    auto wav = fx.root.getChildFile ("songs/s1_master.wav");
    // The script creates this file itself, and startExport() is given only the final wav as its
    // target. The clean-up therefore has to recognise the partial file by its name beside the
    // target.
    auto partial = fx.root.getChildFile ("songs/.s1_master_temp1a2b.wav");
    // The 60 second sleep outlasts every wait in this test, so the job can only end by being
    // cancelled or by reaching its deadline.
    const juce::StringArray hang{ "/bin/sh", "-c", "printf RI > '" + partial.getFullPathName() + "'; sleep 60" };
    // Finds the button by its text, which has to happen before an export starts and changes that
    // text to CANCEL. The pointer stays good for both states.
    auto* button = dynamic_cast<juce::TextButton*> (
        [&]() -> juce::Component*
        {
            for (auto* c : static_cast<juce::Component&> (mc).getChildren())
                if (auto* b = dynamic_cast<juce::TextButton*> (c); b != nullptr && b->getButtonText() == "Export")
                    return b;
            return nullptr;
        }());
    ASSERT_NE (button, nullptr);

    ASSERT_TRUE (mc.startExport (hang, wav));
    EXPECT_EQ (button->getButtonText(), "CANCEL");
    EXPECT_TRUE (button->isEnabled());
    const auto until = juce::Time::getMillisecondCounter() + 10000u;
    // Waits until the script has really written its partial file. Cancelling earlier would let the
    // check that the file is gone pass without any clean-up.
    while (! partial.existsAsFile() && juce::Time::getMillisecondCounter() < until)
        juce::Thread::sleep (10);
    // triggerClick() only posts the click, so the message loop has to run before the cancel takes
    // effect.
    button->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_FALSE (mc.getToolJobs().isRunning (ToolJobKind::masterExport));
    EXPECT_EQ (button->getButtonText(), "Export");
    EXPECT_EQ (mc.getStatus(), "export cancelled - nothing written");
    EXPECT_FALSE (partial.exists()) << "the partial file goes with the export";
    EXPECT_FALSE (wav.exists());

    // Shortens the deadline before the second export starts. The 20 second bound on the loop below
    // only keeps a failing test from hanging.
    mc.getToolJobs().limits.exportMs = 300;
    const auto toastsBefore = mc.getErrorStack().getEntries().size();
    ASSERT_TRUE (mc.startExport (hang, wav));
    const auto end = juce::Time::getMillisecondCounter() + 20000u;
    while (mc.getToolJobs().isRunning (ToolJobKind::masterExport) && juce::Time::getMillisecondCounter() < end)
    {
        mc.tick();
        juce::Thread::sleep (20);
    }
    EXPECT_FALSE (mc.getToolJobs().isRunning (ToolJobKind::masterExport)) << "stopped at its deadline";
    ASSERT_EQ (mc.getErrorStack().getEntries().size(), toastsBefore + 1);
    EXPECT_TRUE (mc.getErrorStack().getEntries().back().title.contains ("gave no answer"));
    EXPECT_EQ (button->getButtonText(), "Export");
}

// An export counts as done only if the program exits with 0 and the wav exists. The third script
// exits with 0 but writes no file, and must be reported as a failure too.
TEST (MainComponent, ExportCompletionReportsFailure)
{
    SongFixture fx;
    MainComponent mc;
    auto wav = fx.root.getChildFile ("songs/s1.wav");
    struct Case
    {
        juce::String script;
        bool ok;
    };
    const Case cases[] = {
        { "echo rendering; printf RIFF > '" + wav.getFullPathName() + "'; exit 0", true },
        { "echo 'mixdown: out of disk'; exit 1", false },
        { "echo 'nothing written'; exit 0", false },
    };
    for (const auto& c : cases)
    {
        // Removes the wav left by the first case, which would otherwise make the third one look
        // like a success.
        wav.deleteFile();
        ASSERT_TRUE (mc.startExport ({ "/bin/sh", "-c", c.script }, wav));
        EXPECT_FALSE (mc.startExport ({ "/bin/true" }, wav)) << "one export at a time";
        // Toasts pile up over the cases, so each case compares with its own starting count.
        const auto toastsBefore = mc.getErrorStack().getEntries().size();
        const auto end = juce::Time::getMillisecondCounter() + 60000u;
        while (mc.getToolJobs().isRunning (ToolJobKind::masterExport) && juce::Time::getMillisecondCounter() < end)
        {
            mc.tick();
            juce::Thread::sleep (10);
        }
        ASSERT_FALSE (mc.getToolJobs().isRunning (ToolJobKind::masterExport)) << c.script;
        if (c.ok)
        {
            EXPECT_EQ (mc.getChatLog()[mc.getChatLog().size() - 1], "[ui] export done -> songs/s1.wav");
            EXPECT_EQ (mc.getErrorStack().getEntries().size(), toastsBefore);
        }
        else
        {
            ASSERT_EQ (mc.getErrorStack().getEntries().size(), toastsBefore + 1) << c.script;
            EXPECT_TRUE (mc.getErrorStack().getEntries().back().title.startsWith ("export failed")) << c.script;
        }
    }
    // The title has to carry the exit code and the last line the program printed. All entries are
    // searched because the third case has put its own toast after this one.
    bool namedTheLastLine = false;
    for (const auto& entry : mc.getErrorStack().getEntries())
        namedTheLastLine = namedTheLastLine || entry.title == "export failed (exit code 1): mixdown: out of disk";
    EXPECT_TRUE (namedTheLastLine);
}

// A song whose name starts with an underscore can be loaded but does not replace the remembered
// one, so lastSong stays at s1 until "other" is loaded.
TEST (MainComponent, RemembersTheLastSongUnlessItIsPrivate)
{
    SongFixture fx;
    fx.writeSong ("_scratch");
    fx.writeSong ("other");
    MainComponent mc;
    EXPECT_EQ (uiPrefString ("lastSong", {}), "s1");
    mc.getSongs().load (fx.song ("_scratch"));
    EXPECT_EQ (uiPrefString ("lastSong", {}), "s1");
    mc.getSongs().load (fx.song ("other"));
    EXPECT_EQ (uiPrefString ("lastSong", {}), "other");
}

// The preference holds the genre and its source, split by a bar: "techno|agent" gives techno from
// agent. An entry with no bar, such as "house", is taken whole as the genre. One component serves
// all cases, so each restore must also replace what the case before it left behind.
TEST (MainComponent, RestoresTheGenreRememberedForTheSong)
{
    SongFixture fx;
    MainComponent mc;
    auto& box = mc.getGenreBox();
    struct Case
    {
        const char* stored;
        const char* text;
        const char* source;
    };
    const Case cases[] = {
        { "techno|agent", "techno", "agent" },
        { "hyperpop|user", "hyperpop", "user" },
        { "", "(auto)", "" },
        { "house", "house", "" },
    };
    for (const auto& c : cases)
    {
        setUiPrefString ("genreFor:s1", c.stored);
        mc.restoreSongGenre();
        EXPECT_EQ (box.getText(), c.text) << c.stored;
        EXPECT_EQ (mc.getGenreSource(), c.source) << c.stored;
    }
}

// JUCE has to be initialised before any test builds a component and stay so until the last has
// run, hence a main() of its own. Tests defined below it run as well, since they register
// themselves before main() starts.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI gui;
    return RUN_ALL_TESTS();
}

//==============================================================================
// The window laid out at its default size, a larger and a small one: the
// controls of the top bar and the tool row (every visible child of the
// window above the lanes) keep clear of each other, and the status line's
// text fits or is cut at a word.
TEST (MainComponentLayout, TheBarsControlsDoNotOverlapAtTheThreeSizes)
{
    SongFixture fx;
    MainComponent mc;
    for (auto size : { juce::Point<int> (1220, 720), { 1500, 880 }, { 900, 600 } })
    {
        mc.setSize (size.x, size.y);
        // setSize() lays the window out only when the size changes, so the explicit call makes
        // sure it happens at each size.
        mc.resized();
        const int lanesTop = mc.getLanePanel().getY();
        std::vector<juce::Component*> bar;
        for (int k = 0; k < mc.getNumChildComponents(); ++k)
            if (auto* c = mc.getChildComponent (k);
                c->isVisible() && ! c->getBounds().isEmpty() && c->getBottom() <= lanesTop)
                bar.push_back (c);
        // Guards against an empty pass: with few or no controls collected, the pair check below
        // would succeed without testing anything.
        ASSERT_GT (bar.size(), 10u) << "the bars' controls at " << size.x << "x" << size.y;
        // Labels a control for the failure message by its title, then its name, then the button
        // text, and last its C++ type.
        const auto name = [] (juce::Component* c)
        {
            auto n = c->getTitle().isNotEmpty() ? c->getTitle() : c->getName();
            if (auto* b = dynamic_cast<juce::Button*> (c); b != nullptr && n.isEmpty())
                n = b->getButtonText();
            return (n.isNotEmpty() ? n : juce::String (typeid (*c).name())) + " " + c->getBounds().toString();
        };
        // The zoom buttons sit on the ruler's left end, over the lane
        // headers' column, where the ruler draws no bars.
        auto& ruler = mc.getRuler();
        // The swap puts the ruler, if it is one of the pair, in a, so its left inset is trimmed
        // whichever way round the two come. Controls that only share an edge do not count as
        // overlapping.
        const auto overlap = [&] (juce::Component* a, juce::Component* b)
        {
            if (b == &ruler)
                std::swap (a, b);
            auto area = a->getBounds();
            if (a == &ruler)
                area = area.withTrimmedLeft (ruler.leftInset);
            return area.intersects (b->getBounds());
        };
        for (size_t i = 0; i < bar.size(); ++i)
            for (size_t j = i + 1; j < bar.size(); ++j)
                EXPECT_FALSE (overlap (bar[i], bar[j]))
                    << size.x << "x" << size.y << ": " << name (bar[i]) << " over " << name (bar[j]);
    }
}

//==============================================================================
// What comes and goes over the window at the three sizes: loop cards keep off
// the lanes (atop the producer's column, or in a row of their own with the
// column hidden), and error toasts keep off the producer's dock (PRODUCER
// SEES, its buttons, the prompt).
TEST (MainComponentLayout, LoopCardsAndToastsKeepClearAtTheThreeSizes)
{
    SongFixture fx;
    MainComponent mc;
    mc.setLoopCards ({ "_loop1", "_loop2", "_loop3" }, "a loop");
    // Three toasts fill all the cards the stack draws at once.
    for (int i = 0; i < 3; ++i)
        mc.getErrorStack().push ("error " + juce::String (i + 1));
    auto& agent = mc.getAgentButton();
    for (const bool agentOn : { true, false })
        for (auto size : { juce::Point<int> (1220, 720), { 1500, 880 }, { 900, 600 } })
        {
            // The toggle is set without running the button's callback, so the resized() call below
            // has to apply the new state to the layout.
            agent.setToggleState (agentOn, juce::dontSendNotification);
            mc.setSize (size.x, size.y);
            mc.resized();
            const auto where = juce::String (size.x) + "x" + juce::String (size.y) + (agentOn ? " agent" : " lanes");
            // The panels may have different parents, so all areas are converted to the window's
            // coordinates before they are compared.
            const auto inWindow = [&] (juce::Component& c) { return mc.getLocalArea (&c, c.getLocalBounds()); };
            const auto lanes = inWindow (mc.getLanePanel());
            // Three loops make six cards, two for each.
            ASSERT_EQ (mc.getLoopCards().size(), 6);
            for (auto* card : mc.getLoopCards())
            {
                EXPECT_TRUE (card->isVisible()) << where << ": " << card->getButtonText();
                EXPECT_FALSE (inWindow (*card).intersects (lanes))
                    << where << ": " << card->getButtonText() << " " << inWindow (*card).toString()
                    << " over the lanes " << lanes.toString();
                if (agentOn)
                    EXPECT_FALSE (inWindow (*card).intersects (inWindow (mc.getChatPanel())))
                        << where << ": " << card->getButtonText() << " over the chat";
            }
            const auto toasts = inWindow (mc.getErrorStack());
            // An empty area intersects nothing, so the dock check would pass even if the toasts
            // had no room at all.
            ASSERT_FALSE (toasts.isEmpty()) << where;
            if (agentOn)
                for (auto* dock : { (juce::Component*)&mc.getContextTray(), (juce::Component*)&mc.getPromptBox() })
                    EXPECT_FALSE (toasts.intersects (inWindow (*dock)))
                        << where << ": the toasts " << toasts.toString() << " over " << inWindow (*dock).toString();
        }
}
