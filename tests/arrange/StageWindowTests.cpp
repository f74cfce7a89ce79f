// The agent-first stage inside the main component: the engine room fed by
// the timer, the veil's fade, the glass over a take, and the time machine
// reading a git repository made here (commits on three days) with a stand-in
// statistics tool. Runs under Xvfb and a JACK dummy server; screenshots go to
// the build tree's gallery.
#include "LookTestEnvironment.h"
#include "WindowTestSupport.h"

#include "window/MainComponent.h"

#include <gtest/gtest.h>

using namespace vexadaw;
using vexadaw::test::FixtureRoot;
using vexadaw::test::ScopedEnv;
using vexadaw::test::waitFor;

namespace
{
juce::String songText (int notes, double bpm)
{
    juce::String list;
    for (int i = 0; i < notes; ++i)
        list << (i > 0 ? ", " : "") << "{\"start\": " << i << ", \"pitch\": " << (48 + i) << "}";
    return "{\"bpm\": " + juce::String (bpm) +
           ", \"lengthBars\": 4, \"key\": \"D minor\", \"sections\": [{\"name\": \"intro\", \"startBar\": 0}, "
           "{\"name\": \"drop\", \"startBar\": 2}], \"buses\": [{\"id\": \"verb\"}], \"tracks\": ["
           "{\"name\": \"lead\", \"notes\": [" +
           list +
           "], \"sends\": [{\"bus\": \"verb\", \"gainDb\": -6}], \"fx\": [{\"id\": \"fx_reverb\"}]}, "
           "{\"name\": \"bass\", \"notes\": [{\"start\": 0, \"pitch\": 36}]}]}";
}

/** A project root that is a git repository: the song "demo" committed on
    three days (two accepts and a hand commit), and a stand-in
    tools/song_history.py that prints one statistics record per commit. */
struct HistoryRoot : FixtureRoot
{
    ScopedEnv songVariable{ "VEXADAW_SONG", "demo" };
    ScopedEnv zone{ "TZ", "UTC" };
    juce::StringArray shas;

    HistoryRoot()
    {
        tzset();
        git ({ "init", "-q" });
        git ({ "config", "user.email", "test@example.invalid" });
        git ({ "config", "user.name", "test" });
        commit (2, 110, "accept proposal on demo: first groove", "2026-03-14T10:00:00Z");
        commit (4, 120, "hand edit of demo", "2026-03-15T10:00:00Z");
        commit (6, 124, "accept proposal on demo: more lead", "2026-03-16T09:00:00Z");
        for (const auto& line : juce::StringArray::fromLines (git ({ "log", "--format=%h" })))
            if (line.trim().isNotEmpty())
                shas.add (line.trim());

        juce::String records;
        for (int i = 0; i < shas.size(); ++i)
            records << "print('{\"sha\": \"" << shas[i] << "\", \"epoch\": " << (1773651600 - i * 86400)
                    << ", \"kind\": " << (i == 1 ? 2 : 0) << ", \"subject\": \"' + sys.argv[1] + ' v" << i
                    << "\", \"mass\": " << (10 + i) << ", \"added\": " << (2 + i)
                    << ", \"touched\": [\"lead\"], \"beats\": 16, "
                    << "\"strips\": [{\"n\": \"lead\", \"g\": [\"0f8a\"], \"a\": [[0, 60, 1]]}]}')\n";
        records << "print('not json')\n";
        root.getChildFile ("tools").createDirectory();
        root.getChildFile ("tools/song_history.py").replaceWithText ("import sys\n" + records);
    }

    juce::String git (const juce::StringArray& args) const
    {
        juce::ChildProcess p;
        juce::StringArray command{ "git", "-C", root.getFullPathName() };
        command.addArray (args);
        if (! p.start (command))
            return {};
        auto out = p.readAllProcessOutput();
        p.waitForProcessToFinish (10000);
        return out;
    }

    void commit (int notes, double bpm, const juce::String& subject, const juce::String& when)
    {
        song ("demo").replaceWithText (songText (notes, bpm));
        git ({ "add", "songs/demo.json" });
        setenv ("GIT_COMMITTER_DATE", when.toRawUTF8(), 1);
        setenv ("GIT_AUTHOR_DATE", when.toRawUTF8(), 1);
        git ({ "commit", "-q", "-m", subject });
        unsetenv ("GIT_COMMITTER_DATE");
        unsetenv ("GIT_AUTHOR_DATE");
    }
};

void tick (MainComponent& mc, int n)
{
    for (int k = 0; k < n; ++k)
        mc.tick();
}

void shoot (MainComponent& mc, const juce::String& name)
{
    LookTest::writeGallery (mc.createComponentSnapshot (mc.getLocalBounds()), name);
}
} // namespace

TEST (StageWindow, TheAgentViewFadesInWithTheVeilAndTheEngineRoom)
{
    HistoryRoot fixture;
    MainComponent mc;
    mc.setSize (1600, 950);
    mc.pickView (1);
    mc.pickView (0);
    EXPECT_FLOAT_EQ (mc.getAgentFade(), 0.0f);

    // Every other tick the fade moves 55 % of the way and snaps within 0.03.
    std::vector<float> fades;
    for (int k = 0; k < 12; ++k)
    {
        mc.tick();
        fades.push_back (mc.getAgentFade());
    }
    const auto& veil = mc.getStageVeil();
    EXPECT_FLOAT_EQ (fades.back(), 1.0f);
    EXPECT_FLOAT_EQ (veil.alpha, 1.0f);
    EXPECT_TRUE (veil.isVisible());
    EXPECT_TRUE (veil.isOpaque());
    EXPECT_TRUE (mc.getFactoryPort().isVisible());
    EXPECT_FALSE (veil.focusRect.isEmpty());
    for (size_t k = 1; k < fades.size(); ++k)
        EXPECT_GE (fades[k], fades[k - 1]);
    EXPECT_NEAR (fades[1], 0.55f, 1e-5);

    // The veil's card knows the song; the engine room shows its tracks.
    EXPECT_EQ (veil.trackCount, 2);
    EXPECT_EQ (veil.lengthBars, 4);
    EXPECT_EQ (veil.sectionNames, juce::StringArray ({ "intro", "drop" }));
    auto& port = mc.getFactoryPort();
    port.renderIfStale();
    EXPECT_EQ (port.getRowRects().size(), 2u);
    EXPECT_GT (port.outputSocketInWindow().y, 0.0f);
    shoot (mc, "stage_agent_view");

    // The dive leaves the agent view; the veil fades out and hides.
    port.onDive();
    tick (mc, 14);
    EXPECT_FLOAT_EQ (mc.getAgentFade(), 0.0f);
    EXPECT_FALSE (veil.isVisible());
}

TEST (StageWindow, TheEngineRoomRefusesTrackEditsOnTheShownTakeAndOutOfRangeTracks)
{
    HistoryRoot fixture;
    MainComponent mc;
    mc.setSize (1600, 950);
    auto& port = mc.getFactoryPort();
    const auto& song = mc.getSession().song();

    // Tracks the song does not have: nothing happens, nothing breaks.
    port.onToggleMute (7);
    port.onToggleSolo (-1);
    port.onTrackGain (2, -6.0);
    port.onSelectTrack (5, false);
    EXPECT_FALSE (song.tracks[0].muted);

    port.onToggleMute (1);
    EXPECT_TRUE (song.tracks[1].muted);
    port.onTrackGain (0, -4.5);
    EXPECT_DOUBLE_EQ (song.tracks[0].gainDb, -4.5);

    // A take with a third track, shown on the canvas: its rows are not the
    // song's tracks, so edits are refused with the lanes' guard text.
    fixture.song ("_prop_demo")
        .replaceWithText (songText (8, 128).replace (
            "{\"name\": \"bass\"",
            "{\"name\": \"pad\", \"notes\": [{\"start\": 1, \"pitch\": 60}]}, {\"name\": \"bass\""));
    mc.openProposal ("_prop_demo");
    ASSERT_TRUE (mc.take.takePending);
    mc.toggleListen();
    ASSERT_TRUE (mc.take.auditioningTake);
    tick (mc, 2);
    EXPECT_EQ (port.getMode(), FactoryPort::hearing);
    port.onToggleMute (2);
    port.onTrackGain (0, 3.0);
    EXPECT_EQ (mc.getStatus(), "this is the TAKE preview - KEEP to apply it, then edit");
    EXPECT_DOUBLE_EQ (song.tracks[0].gainDb, -4.5);
    EXPECT_EQ (song.tracks.size(), 2u);
}

TEST (StageWindow, PickingAHistoryRowStagesTheVersionAndTheGlassAndEngineRoomFollow)
{
    HistoryRoot fixture;
    ASSERT_EQ (fixture.shas.size(), 3) << "git is needed for this test";
    MainComponent mc;
    mc.setSize (1600, 950);
    mc.pickView (1);

    mc.runCommand ("view.history");
    auto& panel = mc.getHistoryPanel();
    ASSERT_TRUE (mc.isHistoryShown());
    ASSERT_EQ (panel.getRevs().size(), 3u);
    int headers = 0;
    for (const auto& row : panel.getRows())
        headers += row.kind == 1 ? 1 : 0;
    EXPECT_EQ (headers, 3);
    EXPECT_EQ (panel.getRevs()[0].kind, 0);
    EXPECT_EQ (panel.getRevs()[1].kind, 2);

    // The statistics tool's records replace the log entries.
    // (python starts slowly on a loaded machine, so the wait is long)
    ASSERT_TRUE (waitFor ([&] { return ! panel.getRevs().empty() && panel.getRevs()[0].hasStats; }, 60000));
    EXPECT_EQ (panel.getRevs()[0].subject, "demo v0");
    EXPECT_TRUE (panel.showLanes());
    EXPECT_EQ (panel.getRevs()[0].strips.size(), 1u);
    shoot (mc, "history_this_song_window");

    // Pick the oldest version: it becomes the take under review, auditioned.
    panel.onPick (fixture.shas[2], {});
    ASSERT_TRUE (mc.take.takePending);
    EXPECT_TRUE (mc.take.auditioningTake);
    EXPECT_EQ (mc.getTimeMachine().previewRev(), fixture.shas[2]);
    EXPECT_EQ (panel.getPreviewRev(), fixture.shas[2]);
    EXPECT_EQ (mc.lanesState.takeSong.tracks[0].notes.size(), 2u);
    EXPECT_DOUBLE_EQ (mc.lanesState.takeSong.bpm, 110.0);
    tick (mc, 3);
    EXPECT_EQ (mc.getGhostGlass().getMode(), 3);
    EXPECT_FALSE (mc.getGhostGlass().getPanes().empty());
    EXPECT_EQ (mc.getFactoryPort().getMode(), FactoryPort::hearing);
    shoot (mc, "history_staged_window");

    // Another row replaces the staged version; back to NOW ends it.
    panel.onPick (fixture.shas[1], {});
    EXPECT_EQ (mc.getTimeMachine().previewRev(), fixture.shas[1]);
    EXPECT_EQ (mc.lanesState.takeSong.tracks[0].notes.size(), 4u);
    panel.onPick ({}, {});
    EXPECT_FALSE (mc.take.takePending);
    EXPECT_TRUE (mc.getTimeMachine().previewRev().isEmpty());
    EXPECT_TRUE (panel.getPreviewRev().isEmpty());
    EXPECT_FALSE (fixture.song ("_prop_demo").existsAsFile());
    tick (mc, 2);
    EXPECT_EQ (mc.getGhostGlass().getMode(), 0);

    // A real proposal is not replaced by a version.
    fixture.song ("_prop_demo").replaceWithText (songText (8, 128));
    mc.openProposal ("_prop_demo");
    panel.onPick (fixture.shas[2], {});
    EXPECT_EQ (mc.getStatus(), "resolve the pending take first (KEEP/PASS), then time-travel");
    EXPECT_EQ (mc.lanesState.takeSong.tracks[0].notes.size(), 8u);

    // ALL SONGS: every commit, compact rows.
    panel.onScope (true);
    EXPECT_TRUE (panel.isAllSongs());
    EXPECT_EQ (panel.getRevs().size(), 3u);
    shoot (mc, "history_all_songs_window");
    panel.onClose();
    EXPECT_FALSE (mc.isHistoryShown());
}

TEST (StageWindow, StatisticsOfASongLeftMeanwhileAreNotShownUnderTheNextOne)
{
    HistoryRoot fixture;
    fixture.commit (3, 100, "accept proposal on other: start", "2026-03-16T11:00:00Z");
    fixture.git ({ "mv", "songs/demo.json", "songs/other.json" });
    fixture.git ({ "commit", "-q", "-m", "other" });
    fixture.song ("demo").replaceWithText (songText (2, 110));
    MainComponent mc;
    mc.setSize (1600, 950);
    mc.setHistoryShown (true);
    auto& panel = mc.getHistoryPanel();
    ASSERT_FALSE (panel.getRevs().empty());
    // The tool started for "demo"; the user moves on before its answer.
    ASSERT_TRUE (mc.getSongs().load (fixture.song ("other")));
    // The tool runs twice here (python starts slowly on a loaded machine).
    ASSERT_TRUE (waitFor ([&] { return ! panel.getRevs().empty() && panel.getRevs()[0].hasStats; }, 60000));
    for (const auto& r : panel.getRevs())
        EXPECT_TRUE (r.subject.startsWith ("other ")) << r.subject;
}

TEST (StageWindow, APendingTakeInTheAgentViewShowsBothEngineRoomSides)
{
    HistoryRoot fixture;
    MainComponent mc;
    mc.setSize (1600, 950);
    mc.pickView (1);
    mc.pickView (0);
    fixture.song ("_prop_demo").replaceWithText (songText (8, 124));
    mc.openProposal ("_prop_demo");
    tick (mc, 12);
    auto& port = mc.getFactoryPort();
    EXPECT_EQ (port.getMode(), FactoryPort::takePending);
    // The lanes hide under the stage, and so does their glass.
    EXPECT_FALSE (mc.getLanePanel().isVisible());
    EXPECT_TRUE (mc.getGhostGlass().getPanes().empty());
    shoot (mc, "stage_take_pending_front");
    LookTest::writeGallery (port.createComponentSnapshot (port.getLocalBounds()), "engine_room_front");

    const auto flip = port.layout().flip.getCentre();
    const auto when = juce::Time::getCurrentTime();
    const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), flip,
                              juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &port, &port, when,
                              flip, when, 1, false);
    port.mouseDown (e);
    port.mouseUp (e);
    tick (mc, 12);
    EXPECT_TRUE (port.isFlipped());
    EXPECT_FLOAT_EQ (port.getFlipProgress(), 1.0f);
    port.renderIfStale();
    EXPECT_EQ (port.getCachedSide(), 1);
    LookTest::writeGallery (port.createComponentSnapshot (port.getLocalBounds()), "engine_room_back");
    shoot (mc, "stage_take_pending_back");
}
