// The song's versions in the real window: a KEEP made with the project's
// stand-in sidecar and the saves around it are listed by the history panel,
// the stand-in's merge changes the song file by its note alone, and a save
// never writes over another window's save of the same song. Runs in the
// take tests' program (its own Xvfb and JACK dummy server).
#include "WindowTestSupport.h"
#include "song/SongReader.h"
#include "song/SongWriter.h"
#include "window/MainComponent.h"

#include <gtest/gtest.h>

using namespace vexadaw;
using vexadaw::test::FixtureRoot;
using vexadaw::test::ScopedEnv;
using vexadaw::test::waitFor;

namespace
{

/** The song "s" with one track of one note. */
struct SongFixture : FixtureRoot
{
    ScopedEnv songVariable{ "VEXADAW_SONG", "s" };
    ScopedEnv noSidecar{ "VEXADAW_NO_SIDECAR", "1" };
    juce::File file = [this]
    {
        auto f = song ("s");
        f.replaceWithText (R"({"bpm": 120, "lengthBars": 4, "tracks": [{"name": "keys", "notes": [)"
                           R"({"start": 0, "len": 1, "pitch": 60, "vel": 0.8}]}]})");
        return f;
    }();

    /** The project's own stand-in sidecar and statistics tool in the root. */
    void useProjectTools() const
    {
        for (auto* relative : { "agent/sidecar.py", "tools/song_history.py" })
        {
            auto target = root.getChildFile (relative);
            target.getParentDirectory().createDirectory();
            EXPECT_TRUE (juce::File (VEXADAW_SOURCE_ROOT).getChildFile (relative).copyFileTo (target));
        }
    }
};

juce::StringArray linesOf (const juce::File& file)
{
    juce::StringArray lines;
    lines.addTokens (file.loadFileAsString(), "\n", {});
    return lines;
}

bool chatHas (MainComponent& mc, const juce::String& start)
{
    for (const auto& line : mc.getChatLog())
        if (line.startsWith (start))
            return true;
    return false;
}

void tick (MainComponent& mc, int n)
{
    for (int i = 0; i < n; ++i)
        mc.tick();
}

double bpmIn (const juce::File& file)
{
    Song song;
    return parseSong (file, song) ? song.bpm : -1.0;
}

} // namespace

TEST (MainComponentHistory, AKeepAndTheSavesAroundItAreListedWithTheKeepsPrompt)
{
    SongFixture fx;
    ScopedEnv sidecarOn{ "VEXADAW_NO_SIDECAR", nullptr };
    fx.useProjectTools();
    MainComponent mc;
    mc.setSize (1400, 900);
    mc.runCommand ("file.save"); // the song in the program's own layout
    const auto before = linesOf (fx.file);

    auto& agent = mc.getAgentLink();
    agent.setMock (true);
    PromptInput prompt;
    prompt.text = "add a hook";
    agent.sendPrompt (prompt);
    auto tickUntil = [&] (const std::function<bool()>& condition)
    {
        return waitFor (
            [&]
            {
                mc.tick();
                return condition();
            },
            90000);
    };
    ASSERT_TRUE (tickUntil ([&] { return mc.hasPendingTake(); })) << mc.getChatLog().joinIntoString ("\n");
    ASSERT_TRUE (tickUntil ([&] { return ! agent.isBusy(); }));
    mc.getTakeDesk().keepButton.onClick();
    ASSERT_TRUE (tickUntil ([&] { return ! mc.hasPendingTake(); })) << mc.getChatLog().joinIntoString ("\n");

    // The merge changed the song file by the note's lines alone (and the
    // comma that now follows the note before it).
    const auto after = linesOf (fx.file);
    int prefix = 0, suffix = 0;
    while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix])
        ++prefix;
    while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
           before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    EXPECT_EQ (before.size() - prefix - suffix, 0) << fx.file.loadFileAsString();
    EXPECT_EQ (after.size() - prefix - suffix, 6) << fx.file.loadFileAsString();

    // A hand edit saved by the autosave, then by a hand save.
    mc.getSession().song().bpm = 123.0;
    mc.getSongs().markEdited();
    tick (mc, 30);
    ASSERT_EQ (mc.getSession().unsavedCountdown, -1);
    mc.runCommand ("file.save");

    mc.runCommand ("view.history");
    ASSERT_TRUE (mc.isHistoryShown());
    auto& panel = mc.getHistoryPanel();
    auto subjects = [&]
    {
        juce::StringArray s;
        for (const auto& rev : panel.getRevs())
            s.add (panel.describeRev (rev));
        return s;
    };
    // No commit in this project: the journal alone is the history.
    EXPECT_EQ (subjects(), juce::StringArray ({ "saved", "saved", "KEEP: add a hook", "saved" }));
    ASSERT_EQ (panel.getRevs().size(), 4u);
    const auto& keep = panel.getRevs()[2];
    EXPECT_EQ (keep.kind, 0);
    EXPECT_TRUE (keep.sha.startsWith ("journal:"));
    int entryRows = 0;
    for (const auto& row : panel.getRows())
        entryRows += row.kind == 2 ? 1 : 0;
    EXPECT_EQ (entryRows, 4);

    // The statistics tool answers with the same versions and what each changed.
    ASSERT_TRUE (waitFor ([&] { return ! panel.getRevs().empty() && panel.getRevs()[0].hasStats; }, 60000));
    EXPECT_EQ (subjects(), juce::StringArray ({ "saved", "saved", "KEEP: add a hook", "saved" }));
    EXPECT_EQ (panel.getRevs()[2].added, 1) << "the kept take's note";
    EXPECT_EQ (panel.getRevs()[2].touched, juce::StringArray ("keys"));

    // A version picked from the list is staged as a take: the one before the KEEP.
    panel.onPick (panel.getRevs()[3].sha, panel.getRevs()[3].path);
    ASSERT_TRUE (mc.hasPendingTake());
    ASSERT_TRUE (panel.getRevs()[3].sha.startsWith ("journal:"));
    EXPECT_EQ (mc.getStatus().upToFirstOccurrenceOf (" on canvas", false, false),
               "TIME MACHINE: " + versionLabel (panel.getRevs()[3].sha))
        << "the save's time, not its raw id";
    EXPECT_TRUE (mc.getStatus().startsWith ("TIME MACHINE: saved "));
    agent.shutdown();
}

// Two windows on one song: the second saves while the first has an edit
// waiting; the first window's save must not write over it.
TEST (MainComponentHistory, ASaveNeverWritesOverAnotherWindowsSaveOfTheSameSong)
{
    struct Case
    {
        const char* how;
        std::function<void (MainComponent&)> save;
    };
    const Case cases[] = {
        { "the autosave", [] (MainComponent& mc) { tick (mc, 30); } },
        { "a hand save", [] (MainComponent& mc) { mc.runCommand ("file.save"); } },
    };
    for (const auto& c : cases)
    {
        SongFixture fx;
        MainComponent first, second;
        ASSERT_DOUBLE_EQ (first.getSession().song().bpm, 120.0) << c.how;

        // The first window's edit waits for its autosave ...
        first.getSession().song().bpm = 140.0;
        first.getSongs().markEdited();
        tick (first, 10);
        // ... when the second window saves its own.
        second.getSession().song().bpm = 90.0;
        second.runCommand ("file.save");
        const auto theirs = fx.file.loadFileAsString();
        ASSERT_DOUBLE_EQ (bpmIn (fx.file), 90.0) << c.how;

        c.save (first);
        EXPECT_EQ (fx.file.loadFileAsString(), theirs) << c.how << ": the other window's save stays";
        const auto copies =
            fx.root.getChildFile ("songs").findChildFiles (juce::File::findFiles, false, "s (conflict *).json");
        ASSERT_EQ (copies.size(), 1) << c.how;
        EXPECT_DOUBLE_EQ (bpmIn (copies[0]), 140.0) << c.how << ": this window's edit is on disk beside it";
        EXPECT_TRUE (chatHas (first, "[sync] 's' was written by another window or program since this one read it - "
                                     "theirs stays in s.json, yours is saved as '" +
                                         copies[0].getFileName() + "'"))
            << c.how << "\n"
            << first.getChatLog().joinIntoString ("\n");
        EXPECT_TRUE (first.getStatus().startsWith ("save refused: s changed elsewhere")) << c.how;
        EXPECT_EQ (first.getSession().unsavedCountdown, -1) << c.how;

        // The file sync then shows the other window's version here too, and
        // later edits here are saved into the song again.
        tick (first, 45);
        EXPECT_DOUBLE_EQ (first.getSession().song().bpm, 90.0) << c.how;
        EXPECT_TRUE (chatHas (first, "[sync] adopted changes from another window")) << c.how;
        first.getSession().song().bpm = 100.0;
        first.runCommand ("file.save");
        EXPECT_DOUBLE_EQ (bpmIn (fx.file), 100.0) << c.how;
        tick (second, 45);
        EXPECT_DOUBLE_EQ (second.getSession().song().bpm, 100.0) << c.how;
        EXPECT_EQ (
            fx.root.getChildFile ("songs").findChildFiles (juce::File::findFiles, false, "s (conflict *).json").size(),
            1)
            << c.how;
    }
}

// History lights its button in every view but the roll, and shows there:
// over the live grid as over the lanes.
TEST (MainComponentHistory, HistoryShowsInTheLiveView)
{
    SongFixture fx;
    MainComponent mc;
    mc.setSize (1400, 900);
    mc.pickView (4);
    ASSERT_EQ (mc.currentView(), 4) << "the live grid";
    juce::Button* history = nullptr;
    for (auto* c : static_cast<juce::Component&> (mc).getChildren())
        if (auto* b = dynamic_cast<juce::Button*> (c); b != nullptr && b->getButtonText() == "History")
            history = b;
    ASSERT_NE (history, nullptr);
    history->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    ASSERT_TRUE (history->getToggleState());
    auto& panel = mc.getHistoryPanel();
    EXPECT_TRUE (panel.isVisible()) << "the button is lit and nothing shows";
    EXPECT_GT (panel.getHeight(), 150);
}
