/*
 * Drives one snapshot run: picks a hook from the environment, waits its start delay, stages views
 * of the snapshot component, prints result lines and writes shots into the folder.
 * runSnapshotScenes schedules runHook, which plays a short scene itself, hands it to runRigScene
 * or runs the default suite. The suite applies its probes in a fixed order, and either of two
 * timed chains can take the place of its shot list. Delayed steps are timer callbacks on the
 * message thread; they carry SnapContext by value and ask it for the component again.
 */
#include "SnapshotRun.h"

#include "MainComponent.h"
#include "StartupOptions.h"
#include "VexaDawApp.h"
#include "selftest/PaintTiming.h"
#include "selftest/RigScenes.h"
#include "selftest/ShotList.h"
#include "selftest/ShotWriter.h"
#include "selftest/SnapHooks.h"
#include "selftest/StagedContent.h"
#include "selftest/WindowProbes.h"
#include "selftest/WindowRigs.h"
#include "selftest/WindowSelfTests.h"

#include <functional>
#include <vector>

#include <cstdio>

namespace vexadaw
{
namespace
{
/** What every step of a scene carries; the component is looked up anew in
    each step, never kept. */
struct SnapContext
{
    // Not owned. The context is copied into timer callbacks, so the application object has to
    // outlive the last of them.
    VexaDawApp* app = nullptr;
    juce::File folder;

    MainComponent* component() const { return app != nullptr ? app->getSnapshotComponent() : nullptr; }
};

void say (const juce::String& line)
{
    std::printf ("%s\n", line.toRawUTF8());
    std::fflush (stdout);
}

void quitNow()
{
    // Asks through systemRequestedQuit, so the application's own quit handling runs instead of the
    // message loop being stopped directly.
    if (auto* app = juce::JUCEApplication::getInstance())
        app->systemRequestedQuit();
}

void quitAfter (int ms)
{
    juce::Timer::callAfterDelay (ms, quitNow);
}

bool present (const char* name)
{
    // Only presence counts; the value is not looked at.
    return environmentValue (name).has_value();
}

/** Puts the component into the view and writes the shot; a view whose panel
    has not landed is reported instead. */
void captureView (const SnapContext& ctx, const juce::String& viewName, const juce::String& fileName)
{
    auto* mc = ctx.component();
    if (mc == nullptr)
        return;
    // The view is set first, since the pending reason is asked for the view just entered. A
    // pending view prints its line and writes no file, so a run can be checked for shots that are
    // absent on purpose.
    mc->snapScene (viewName);
    if (const auto reason = mc->snapPendingReason (viewName); reason.isNotEmpty())
    {
        say ("[pending] " + fileName + " view=" + viewName + " (" + reason + ")");
        return;
    }
    if (auto line = selftest::writeShot (*mc, ctx.folder, fileName))
        say (*line);
}

//==============================================================================
// The default suite's probes, each only when its variable is present. A probe
// puts back what it opened, so that the shots after it show the plain views.

/** A stems import part-way through, as its badge over the status line shows it. */
void importCard (const SnapContext& ctx, MainComponent& mc)
{
    JobBadgeState card;
    card.busy = true;
    card.label = "stems_import: groove_demo.wav";
    card.stage = "SEPARATING STEMS";
    card.progress = 0.47;
    // Started 83 seconds ago, so that the badge has an elapsed time of 1:23 to show.
    card.startMs = juce::Time::getMillisecondCounter() - 83000u;
    mc.snap.importCard = card;
    mc.setStatus ({});
    mc.repaint();
    captureView (ctx, "arrange", "import.png");
    // Cleared once the shot is written, or the card would sit over the status line in the shots
    // that follow.
    mc.snap.importCard.reset();
    mc.repaint();
}

/** Tall lanes under the history panel, at the top and scrolled part-way. */
void overflow (const SnapContext& ctx, MainComponent& mc)
{
    // Both values are read before anything is opened, because the end of the probe restores from
    // them: the history panel closes only if it was closed before, and the lanes get their former
    // scale back.
    const bool historyWasOpen = mc.isHistoryShown();
    const float scale = mc.view.laneScale;
    mc.snapScene ("arrange");
    selftest::openHistoryOverAll (mc.getTestWindow());
    mc.view.laneScale = 2.2f;
    mc.resized();
    say ("[overflow] top " + selftest::probeLanesLine (mc.getTestWindow()));
    captureView (ctx, "arrange", "overflow_top.png");
    // A false result means the lanes did not scroll; the middle shot is then left out instead of
    // repeating the top one.
    if (selftest::scrollLanes (mc.getTestWindow(), 0.45))
    {
        say ("[overflow] mid " + selftest::probeLanesLine (mc.getTestWindow()));
        captureView (ctx, "arrange", "overflow_mid.png");
    }
    selftest::scrollLanes (mc.getTestWindow(), 0.0);
    mc.view.laneScale = scale;
    if (! historyWasOpen)
        mc.setHistoryShown (false);
    mc.resized();
}

/** One step of a timed chain: what runs, and how long after the step before. */
struct TimedStep
{
    int delayMs = 0;
    std::function<void()> run;
};

/** Runs the steps one after another on the message thread, each after its
    delay; the first runs at once when its delay is 0. */
void playTimedSteps (std::vector<TimedStep> steps, size_t next = 0)
{
    // Ends the recursion; an empty list does nothing.
    if (next >= steps.size())
        return;

    // Read before the closure below takes `steps` over by move; afterwards the vector here is
    // empty.
    const int delayMs = steps[next].delayMs;
    // The closure owns the whole list and passes it on by move after each step, so nothing outside
    // has to keep the chain alive. It is mutable because it moves its own capture out, which also
    // means that it can run only once.
    auto runNext = [steps = std::move (steps), next]() mutable
    {
        steps[next].run();
        playTimedSteps (std::move (steps), next + 1);
    };

    // With no delay the step runs inside the caller, before playTimedSteps returns.
    if (delayMs <= 0)
        runNext();
    else
        juce::Timer::callAfterDelay (delayMs, std::move (runNext));
}

/** A ghost stage of the take's replay, when the component is still there. */
std::function<void()> ghostStage (const SnapContext& ctx, int n)
{
    // The component is looked up when the step runs, not when the chain is built; if it has gone
    // by then the stage is skipped and the chain carries on.
    return [ctx, n]
    {
        if (auto* c = ctx.component())
            selftest::ghostE2eStage (c->getTestWindow(), n);
    };
}

/** The take streams in, is delivered, the window settles as after a KEEP and
    auditions the take, and a new stream starts while it is heard. */
void audStreamChain (const SnapContext& ctx)
{
    // Each delay counts from the step before, so the steps fall at 0, 500, 1000, 1300 and 1800 ms.
    // The last one quits even when the component is gone, which keeps the run from hanging.
    playTimedSteps ({ { 0, ghostStage (ctx, 1) },
                      { 500, ghostStage (ctx, 4) },
                      { 500,
                        [ctx]
                        {
                            if (auto* c = ctx.component())
                                selftest::settleAndAudition (c->getTestWindow());
                        } },
                      { 300, ghostStage (ctx, 1) },
                      { 500, [ctx]
                        {
                            if (auto* c = ctx.component())
                            {
                                say ("[audstream] " + selftest::probeAudStreamLine (c->getTestWindow()));
                                captureView (ctx, "arrange", "aud_stream.png");
                            }
                            quitNow();
                        } } });
}

/** A take is delivered and kept, and the next one starts: the deck's row
    while the first waits and once the second has its analysis. */
void deckCycleChain (const SnapContext& ctx)
{
    // The steps fall at 0, 500, 1000, 1600 and 2100 ms.
    playTimedSteps ({ { 0, ghostStage (ctx, 1) },
                      { 500, ghostStage (ctx, 4) },
                      { 500,
                        [ctx]
                        {
                            if (auto* c = ctx.component())
                                say ("[deckcycle] pending " + c->getProposalDeck().lineForSnapshot());
                            // The returned function is called on the spot, so stage 5 follows the
                            // pending line within the same step. Printed after it, the line would
                            // no longer show the deck as it waits.
                            ghostStage (ctx, 5)();
                        } },
                      { 600, ghostStage (ctx, 1) },
                      { 500, [ctx]
                        {
                            if (auto* c = ctx.component())
                            {
                                // Comes before the line and the shot, so that both show the deck
                                // with the fixed listening in place.
                                selftest::fixedListening (c->getTestWindow());
                                say ("[deckcycle] compose2 " + c->getProposalDeck().lineForSnapshot());
                                captureView (ctx, "arrange", "deck_cycle.png");
                            }
                            quitNow();
                        } } });
}

// Toggles the first selected note off and on again and prints the three counts. A note that goes
// out and comes back reads like before=5 after=4 back=5.
void noteToggleCheck (MainComponent& mc)
{
    const int before = mc.selectedNoteCount();
    const auto& notes = mc.getBlockSelection().notes;
    if (notes.empty())
    {
        say ("NOTETOGGLE empty");
        return;
    }
    // Copied out before the first toggle, which changes the selection they are read from; the
    // second toggle needs the same pair again.
    const int lane = notes.begin()->first;
    const int note = (int)*notes.begin()->second.begin();
    mc.toggleNoteSelected (lane, note);
    const int after = mc.selectedNoteCount();
    mc.toggleNoteSelected (lane, note);
    const int back = mc.selectedNoteCount();
    say ("NOTETOGGLE before=" + juce::String (before) + " after=" + juce::String (after) +
         " back=" + juce::String (back) + " lane=" + juce::String (lane) + " note=" + juce::String (note));
}

// Applies the probes that come before the streaming chains. Zoom, marquee, rail filter, track
// order and track colour stay as set, so the shots taken later in the run show them too; import,
// help, time machine and the history probes close what they opened. A value that does not parse
// leaves its probe out.
void runProbes (const SnapContext& ctx, MainComponent& mc)
{
    if (auto v = environmentValue ("VEXADAW_SNAP_ZOOM"))
        if (auto n = selftest::numberList (*v, 2))
        {
            // The first number is the scroll, the second the zoom. They are written straight into
            // the state, so the timeline view has to be synced by hand.
            mc.hand.scroll = (*n)[0];
            mc.hand.zoom = (*n)[1];
            mc.syncTimelineView();
        }

    if (auto v = environmentValue ("VEXADAW_SNAP_MARQUEE"))
        if (auto area = selftest::marqueeFromValue (*v))
        {
            // The corners set here are what a drag would leave behind. Marking the marquee active
            // after the selection keeps the rectangle on screen along with the notes it caught.
            mc.edits.marqueeAnchor = area->getTopLeft();
            mc.edits.marqueePoint = area->getBottomRight();
            mc.lassoSelect (*area);
            mc.edits.marqueeActive = true;
            mc.repaint();
            // Sits inside the marquee probe because it needs selected notes; without a marquee it
            // does not run.
            if (present ("VEXADAW_SNAP_NOTETOGGLE"))
                noteToggleCheck (mc);
        }

    if (auto v = environmentValue ("VEXADAW_SNAP_REORDER"))
        if (auto n = selftest::numberList (*v, 2))
        {
            mc.moveTrack ((int)(*n)[0], (int)(*n)[1], false);
            captureView (ctx, "arrange", "reorder.png");
        }

    if (present ("VEXADAW_SNAP_HELP"))
    {
        mc.view.helpShown = true;
        mc.repaint();
        captureView (ctx, "arrange", "help.png");
        mc.view.helpShown = false;
        mc.repaint();
    }

    if (auto v = environmentValue ("VEXADAW_SNAP_RAIL"))
        mc.getBrowserRail().setFilterText (*v);

    if (auto v = environmentValue ("VEXADAW_SNAP_COLOR"))
    {
        juce::StringArray items;
        items.addTokens (*v, ",", {});
        auto& tracks = mc.getSession().song().tracks;
        // Exactly two tokens are needed: "2,X" gives the third track the colour string X, while a
        // colour with a comma of its own makes three tokens and is ignored. Text that is not a
        // number reads as index 0.
        if (items.size() == 2 && juce::isPositiveAndBelow (items[0].getIntValue(), (int)tracks.size()))
        {
            tracks[(size_t)items[0].getIntValue()].color = items[1].trim();
            mc.rebuildLanes();
        }
    }

    if (present ("VEXADAW_SNAP_IMPORT"))
        importCard (ctx, mc);

    if (present ("VEXADAW_SNAP_LAB"))
    {
        mc.view.labOn = true;
        mc.setLoopCards ({ "lab_a", "lab_b", "lab_c", "lab_d" }, {});
        // Written straight into the state, so the cards' toggles are refreshed by hand before the
        // shot.
        mc.hand.auditionedLoop = 1;
        mc.refreshLoopCardToggles();
        captureView (ctx, "arrange", "lab.png");
    }

    if (auto v = environmentValue ("VEXADAW_SNAP_TIMEMACHINE"))
    {
        mc.previewVersion (v->trim(), {});
        captureView (ctx, "arrange", "timemachine.png");
        // Back to the working state, so that the later shots show the song.
        mc.backToNow();
    }

    if (present ("VEXADAW_SNAP_F4HISTORY"))
    {
        mc.snapScene ("agent");
        selftest::openHistoryOverAll (mc.getTestWindow());
        say ("[f4history] " + selftest::probeAgentLine (mc.getTestWindow()));
        captureView (ctx, "agent", "f4_history.png");
        mc.setHistoryShown (false);
    }

    if (present ("VEXADAW_SNAP_OVERFLOW"))
        overflow (ctx, mc);
}

/** The "many" probe: the groups open, folded and tall, then put back. */
void manyGroups (const SnapContext& ctx, MainComponent& mc)
{
    captureView (ctx, "arrange", "many_open.png");
    say ("[many] open " + mc.snapGroupsLine());
    // A reference into the live view state: the inserts and erases below fold and unfold the
    // groups themselves, by name.
    auto& folds = mc.getViewState().folds;
    for (const auto& g : mc.getGroups().laneGroups)
        folds.insert (g.name);
    // The bars are rebuilt from the folds first, then the layout runs, then the ghost panes follow
    // the new lane places. The hook may be unset, hence the test.
    mc.refreshGroupBars();
    mc.resized();
    if (mc.hooks.updateGhostPanes)
        mc.hooks.updateGhostPanes();
    captureView (ctx, "arrange", "many_folded.png");
    say ("[many] folded " + mc.snapGroupsLine());
    mc.view.laneScale = 1.8f;
    mc.resized();
    captureView (ctx, "arrange", "many_tall.png");
    say ("[many] tall " + mc.snapGroupsLine());
    mc.view.laneScale = 1.0f;
    mc.resized();
    for (const auto& g : mc.getGroups().laneGroups)
        folds.erase (g.name);
    mc.refreshGroupBars();
    mc.resized();
    if (mc.hooks.updateGhostPanes)
        mc.hooks.updateGhostPanes();
}

// Applies the probes that run only when no streaming chain took over. The automation edit, the
// staged playback and the long prompt stay in place for the shots that follow, while the song
// picker is closed again.
void laterProbes (const SnapContext& ctx, MainComponent& mc)
{
    if (present ("VEXADAW_SNAP_MANY"))
        manyGroups (ctx, mc);

    if (auto v = environmentValue ("VEXADAW_SNAP_AUTOEDIT"))
        if (auto n = selftest::numberList (*v, 5))
        {
            // Track, automation lane and point index, followed by the new beat and value.
            const int t = (int)(*n)[0], a = (int)(*n)[1], p = (int)(*n)[2];
            auto& tracks = mc.getSession().song().tracks;
            // Each test guards the index used by the next one, so the order matters. With an index
            // out of range the song stays as it is, but the shot is still taken.
            if (juce::isPositiveAndBelow (t, (int)tracks.size()) &&
                juce::isPositiveAndBelow (a, (int)tracks[(size_t)t].automation.size()) &&
                juce::isPositiveAndBelow (p, (int)tracks[(size_t)t].automation[(size_t)a].points.size()))
            {
                auto& point = tracks[(size_t)t].automation[(size_t)a].points[(size_t)p];
                point.beat = (*n)[3];
                point.v = (*n)[4];
                mc.rebuildLanes();
            }
            captureView (ctx, "arrange", "autoedit.png");
        }

    if (present ("VEXADAW_SNAP_ALIVE"))
    {
        const auto& song = mc.getSession().song();
        // 35 % into the song but never before beat 4: 100 beats give 35, and 8 beats give 2.8,
        // which is raised to 4.
        const double playhead = juce::jmax (4.0, 0.35 * selftest::songLengthBeats (song));
        int n = 0;
        for (auto& lane : mc.getLanePanel().getLanes())
        {
            // Staged meters, with nothing playing: the lanes get -4, -9, -14, -19 and -24, then
            // start over at -4, each peak 2.5 above its level.
            lane->meterLevel = -4.0f - 5.0f * (float)(n % 5);
            lane->meterPeak = lane->meterLevel + 2.5f;
            lane->repaint();
            ++n;
        }
        mc.getLanePanel().setPlayhead (playhead);
        mc.getPlayButton().setButtonText ("Stop");
        mc.repaint();
    }

    if (present ("VEXADAW_SNAP_SONGPICK"))
    {
        mc.openSongPicker();
        // The filter is set only while the picker is open and its own variable is present;
        // otherwise the shot shows the full list.
        if (auto q = environmentValue ("VEXADAW_SNAP_SONGPICK_Q"))
            if (auto* picker = mc.getSongPicker())
                picker->setFilter (*q);
        captureView (ctx, "arrange", "songpick.png");
        mc.closeSongPicker();
    }

    if (present ("VEXADAW_SNAP_PROMPTGROW"))
    {
        mc.getPromptBox().setText (
            "Make the drop hit harder with a wider stereo image, then darken the pads across the whole bridge "
            "section and keep the sung vocal glued tight to the new groove please.",
            true);
        captureView (ctx, "arrange", "promptgrow.png");
    }

    if (present ("VEXADAW_SNAP_SONGPICK2"))
        say (selftest::songBoxDoublePress (mc.getTestWindow()));
}

// Runs the default suite in one go: early probes, then either a streaming chain or the later
// probes, the shot list and the plug-in faces. If both chains are asked for, the audition chain
// wins.
void runSuite (const SnapContext& ctx)
{
    auto* mc = ctx.component();
    if (mc == nullptr)
    {
        quitNow();
        return;
    }

    runProbes (ctx, *mc);

    // The streaming chains end the run themselves.
    if (present ("VEXADAW_SNAP_AUDSTREAM"))
    {
        // Only starts the chain; its remaining steps come by timer. Returning here matters, as
        // going on would reach the quit below before they had run.
        audStreamChain (ctx);
        return;
    }
    if (present ("VEXADAW_SNAP_DECKCYCLE"))
    {
        deckCycleChain (ctx);
        return;
    }

    laterProbes (ctx, *mc);

    const bool tower = present ("VEXADAW_SNAP_TOWER");
    const auto pdf = environmentValue ("VEXADAW_SCORE_PDF");
    for (const auto& shot : selftest::shotsToTake (environmentValue ("VEXADAW_SNAP_ONLY").value_or (juce::String())))
    {
        captureView (ctx, shot.view, shot.file);
        if (shot.name == "score" && pdf)
        {
            // A relative path is taken from the working directory, an absolute one is used as it
            // stands.
            const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (*pdf);
            if (! mc->snapExportScore (file))
                say ("[error] score PDF not written: " + file.getFullPathName());
        }
        // The extra tower shots follow the roll shot directly, so they are taken only when the
        // roll is among the chosen shots.
        if (shot.name == "roll" && tower)
            for (const auto& extra : selftest::towerShots())
                captureView (ctx, extra.view, extra.file);
    }

    mc->snapshotPluginFaces (ctx.folder);
    quitNow();
}

//==============================================================================
// The hooks with a scene of one step or a short chain.

void measurePaint (const SnapContext& ctx, const juce::String& label, int count)
{
    if (auto* mc = ctx.component())
        say (selftest::perfLine (label, selftest::paintStats (selftest::timePaints (*mc, count))));
}

// Times `count` paints per view. The plain run measures arrange, mix and live before it starts a
// ghost stage, so those three figures are free of its cost; agent mode plays stages 1 and 2 and
// measures once. The last figure is taken 700 ms later in both.
void runPaintTiming (const SnapContext& ctx, int count)
{
    auto* mc = ctx.component();
    if (mc == nullptr)
    {
        say ("[pending] PERF paint view=" +
             juce::String (present ("VEXADAW_SNAP_AGENTMODE") ? "agent+stream" : "arrange+ghost") +
             " (the ghost stages have not landed)");
        quitNow();
        return;
    }

    if (present ("VEXADAW_SNAP_AGENTMODE"))
    {
        selftest::ghostE2eStage (mc->getTestWindow(), 1);
        selftest::ghostE2eStage (mc->getTestWindow(), 2);
    }
    else
    {
        for (const char* v : { "arrange", "mix", "live" })
        {
            mc->snapScene (v);
            measurePaint (ctx, v, count);
        }
        mc->snapScene ("arrange");
        selftest::ghostE2eStage (mc->getTestWindow(), 1);
    }
    const juce::String label = present ("VEXADAW_SNAP_AGENTMODE") ? "agent+stream" : "arrange+ghost";
    juce::Timer::callAfterDelay (700,
                                 [ctx, label, count]
                                 {
                                     measurePaint (ctx, label, count);
                                     quitNow();
                                 });
}

/** The focus ring as the user brings it up: the window is shown, Play
    takes the keyboard focus and a Tab press goes through the window's peer;
    the shot is taken once the ring is on the control Tab moved to. The X
    server hands a window the focus only once it is mapped, so the grab is
    asked for again every 50 ms, for at most ten seconds in all. */
void tabToTheRing (const SnapContext& ctx)
{
    auto* mc = ctx.component();
    if (mc == nullptr)
        return quitNow();
    mc->snapScene ("arrange");
    // Gives the component a native window of its own. Before this it has no peer, and the Tab
    // press needs one to go through.
    mc->addToDesktop (0);
    mc->setVisible (true);
    mc->getPlayButton().setWantsKeyboardFocus (true);

    // A local struct, because its static function can name itself in the timer callback, which a
    // plain lambda cannot. Stage 0 is waiting for the keyboard focus, stage 1 is waiting for the
    // ring.
    struct Steps
    {
        static void step (SnapContext c, int stage, int triesLeft)
        {
            auto* m = c.component();
            if (m == nullptr)
                return quitNow();
            auto* peer = m->getPeer();
            auto& play = m->getPlayButton();
            if (stage == 0 && peer != nullptr)
            {
                play.grabKeyboardFocus();
                // Tab is sent only once Play really holds the focus, and only once: with stage 1
                // set, later rounds just look for the ring, so the focus does not wander on.
                if (play.hasKeyboardFocus (false))
                {
                    peer->handleKeyPress (juce::KeyPress (juce::KeyPress::tabKey));
                    stage = 1;
                }
            }
            else if (stage == 1 && m->getFocusRing().isShown())
            {
                // The shot comes first, while the window is still up and the ring is shown.
                captureView (c, "arrange", "focusring.png");
                m->removeFromDesktop();
                return quitAfter (200);
            }
            // Both stages draw on the same 200 tries of 50 ms. The stage reached tells which of
            // the two waits ran out.
            if (triesLeft <= 0)
            {
                say (juce::String ("[pending] focusring.png (") +
                     (stage == 0 ? "the window never took the keyboard focus" : "Tab showed no focus ring") + ")");
                m->removeFromDesktop();
                return quitAfter (200);
            }
            juce::Timer::callAfterDelay (50, [c, stage, triesLeft] { step (c, stage, triesLeft - 1); });
        }
    };
    Steps::step (ctx, 0, 200);
}

RigSceneHost rigHost (const SnapContext& ctx)
{
    // Adapts the context to what a rig scene asks for. Each function holds its own copy of the
    // context, and a component that is gone comes through as null.
    return { [ctx]() -> selftest::WindowUnderTest*
             {
                 auto* c = ctx.component();
                 return c != nullptr ? &c->getTestWindow() : nullptr;
             },
             [ctx] (const juce::String& view, const juce::String& file) { captureView (ctx, view, file); }, quitNow };
}

// Plays the chosen scene. The short ones stage, shoot or print, and quit 200 to 400 ms later; the
// longer ones see to their own end.
void runHook (const SnapContext& ctx, const selftest::HookChoice& choice)
{
    auto* mc = ctx.component();
    if (mc == nullptr)
    {
        quitNow();
        return;
    }
    using selftest::Hook;
    switch (choice.hook)
    {
        case Hook::census:
            say ("[a11y] " + mc->a11yCensusDump());
            quitAfter (200);
            return;
        case Hook::errors:
            mc->snapPushErrors();
            captureView (ctx, "arrange", "errors.png");
            quitAfter (200);
            return;
        case Hook::dropVeil:
        {
            // As if the four files were dragged over the window.
            auto& veil = mc->getDropVeil();
            // Bounds are set by hand to cover the whole window, as no real drag is there to place
            // the veil.
            veil.setBounds (mc->getLocalBounds());
            veil.setFiles ({ "/x/groove.mp3", "/x/riff.mid", "/x/session.als", "/x/notes.docx" });
            captureView (ctx, "arrange", "dropveil.png");
            quitAfter (200);
            return;
        }
        case Hook::focusRing:
            tabToTheRing (ctx);
            return;
        case Hook::bay:
            mc->openConnectorBay();
            captureView (ctx, "arrange", "bay.png");
            quitAfter (200);
            return;
        case Hook::ghostResize:
            // Starts small so that the stage is laid out at 1200 x 700. The window grows to 1680 x
            // 1020 after 1800 ms, and the shot follows 1200 ms later, three seconds in all; the
            // second timer is set even if the component has gone, so the run still quits.
            mc->setSize (1200, 700);
            selftest::ghostE2eStage (mc->getTestWindow(), 1);
            juce::Timer::callAfterDelay (1800,
                                         [ctx]
                                         {
                                             if (auto* c = ctx.component())
                                                 c->setSize (1680, 1020);
                                             juce::Timer::callAfterDelay (1200,
                                                                          [ctx]
                                                                          {
                                                                              captureView (ctx, "arrange",
                                                                                           "ghost_resize.png");
                                                                              quitNow();
                                                                          });
                                         });
            return;
        case Hook::perfPaint:
            runPaintTiming (ctx, choice.number);
            return;
        case Hook::suite:
            runSuite (ctx);
            return;
        case Hook::handsTest:
            // The value is trimmed and taken as a path from the working directory.
            selftest::runHandsSelfTest (mc->getTestWindow(),
                                        juce::File::getCurrentWorkingDirectory().getChildFile (choice.value.trim()));
            quitAfter (400);
            return;
        case Hook::keyTest:
            selftest::runKeyboardSelfTest (mc->getTestWindow(),
                                           juce::File::getCurrentWorkingDirectory().getChildFile (choice.value.trim()));
            quitAfter (400);
            return;
        // Listed to complete the switch: runSnapshotScenes handles this hook itself and never
        // passes it on.
        case Hook::hotplugHold:
        case Hook::voice:
        case Hook::jamStrip:
        case Hook::jamLive:
        case Hook::playBench:
        case Hook::punchPlay:
        case Hook::recAudio:
        case Hook::link:
        case Hook::clock:
        case Hook::chronicle:
        case Hook::blind:
        case Hook::ghost:
            if (runRigScene (rigHost (ctx), choice))
                return;
            // Reached when runRigScene returns false. The line names the variable that asked for
            // the scene, and the run still quits.
            say ("[pending] scene " + choice.variable + " (not in this build)");
            quitAfter (200);
            return;
    }
}
} // namespace

void runSnapshotScenes (VexaDawApp& app, const juce::File& folder)
{
    const SnapContext ctx{ &app, folder };
    const auto choice = selftest::chooseHook (selftest::processEnvironment);

    // Handled before the start delay, so the hold begins at once and lasts `number` milliseconds.
    // The armed line goes out first, which lets a watching script know when to plug in.
    if (choice.hook == selftest::Hook::hotplugHold)
    {
        // The MIDI poll prints the plug-in and first-note lines meanwhile.
        say ("HOTPLUG_ARMED hold_ms=" + juce::String (choice.number));
        quitAfter (choice.number);
        return;
    }
    // Context and choice are copied into the callback, since both locals are gone when it fires.
    juce::Timer::callAfterDelay (choice.delayMs, [ctx, choice] { runHook (ctx, choice); });
}

} // namespace vexadaw
