/*
 * Checks the launcher's data model without rendering audio: the beat arithmetic behind launch
 * boundaries, the names and listing text of follow actions, the scenes and slots of an edit, and
 * the requests that launch handles raise. The tests build a small edit and compare what the model
 * reports with values worked out by hand. A slot's clip carries its follow actions and a
 * FollowActionList edits them in place, so the slot's text shows a change at once. In the handle
 * test no playback takes the queued requests, which lets that test fill the queue.
 */
#include "EngineTestSupport.h"

using namespace vexadaw::engine;
using namespace vexadaw::engine::test;

namespace
{
using Q = LaunchQuantisation;

/** 4/4 for two bars, 3/4 from beat 8, 6/8 from beat 14; 120 bpm. */
std::unique_ptr<Edit> makeMetreEdit (Engine& engine)
{
    auto edit = Edit::createEmptyEdit (engine, Edit::EditRole::forEditing);
    auto& seq = edit->getTempoSequence();
    // The denominator stays 4, so bars from beat 8 last three beats and beat 14 is itself a bar
    // line (8, 11, 14). The 6/8 section can then begin without cutting a bar short.
    seq.insertTimeSig (8.0)->setNumerator (3);
    auto sixEight = seq.insertTimeSig (14.0);
    sixEight->setNumerator (6);
    // Engine beats follow the denominator: from beat 14 on a beat is an eighth, so a quarter note
    // spans two beats.
    sixEight->setDenominator (8);
    return edit;
}
} // namespace

TEST (LaunchQuantisation, BoundariesFollowTheBarsAndNoteValuesOfTheMetreInForce)
{
    auto engine = makeEngine();
    auto edit = makeMetreEdit (*engine);
    const auto map = edit->getTempoSequence().getTempoMap();

    // Bar lines: 0, 4 (4/4), 8, 11 (3/4), 14, 20, 26, 32, 38 (6/8: six engine beats).
    struct Case
    {
        Q q;
        double beat, expected;
    };
    // Multi-bar values count bars from the start of the edit, across metre changes: from beat 0.5
    // four bars run over 4, 8 and 11 to 14, and eight go on over 20, 26 and 32 to 38. Note values
    // count from the last bar line and are cut off by the next: dotted quarters fall on 1.5 and
    // 3.0, and from 3.1 the answer is 4.0, not 4.5. A beat already on a boundary comes back
    // unchanged.
    const Case cases[] = {
        { Q::bar, 0.0, 0.0 },           { Q::bar, 1.3, 4.0 },           { Q::bar, 4.0, 4.0 },
        { Q::bar, 7.99, 8.0 },          { Q::bar, 8.5, 11.0 },          { Q::bar, 12.0, 14.0 },
        { Q::bar, 14.1, 20.0 },         { Q::twoBars, 1.0, 8.0 },       { Q::twoBars, 9.0, 14.0 },
        { Q::fourBars, 0.5, 14.0 },     { Q::eightBars, 1.0, 38.0 },    { Q::quarter, 1.2, 2.0 },
        { Q::quarter, 14.5, 16.0 }, // a quarter is two eighths under 6/8
        { Q::half, 9.5, 10.0 },     // 3/4: halves at 8 and 10, then the bar line
        { Q::half, 10.5, 11.0 },    //      cuts the grid
        { Q::quarterDotted, 1.6, 3.0 }, { Q::quarterDotted, 3.1, 4.0 }, { Q::eighthTriplet, 0.4, 2.0 / 3.0 },
        { Q::sixteenth, 0.3, 0.5 },     { Q::none, 1.234, 1.234 },
    };

    // The tolerance is for grids such as the eighth triplet, whose steps of a third of a beat have
    // no exact double.
    for (auto& c : cases)
        EXPECT_NEAR (getNextLaunchBoundary (*map, c.q, c.beat), c.expected, 1.0e-9)
            << "type " << (int)c.q << " from beat " << c.beat;

    // Integers outside 0 to 19 fall back to bar on both sides, whereas 0 is a valid value that
    // means no quantisation.
    EXPECT_EQ (launchQuantisationFromInt (0), Q::none);
    EXPECT_EQ (launchQuantisationFromInt (4), Q::bar);
    EXPECT_EQ (launchQuantisationFromInt (19), Q::thirtySecondDotted);
    EXPECT_EQ (launchQuantisationFromInt (20), Q::bar);
    EXPECT_EQ (launchQuantisationFromInt (-1), Q::bar);
}

TEST (LaunchQuantisation, ARequestOnTheBarLineSampleStartsThereAndOneSampleLaterWaitsABar)
{
    auto engine = makeEngine();
    auto edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
    // 97 bpm: bar lines fall between samples, so the rounding of the boundary shows.
    edit->getTempoSequence().getTempo (0)->setBpm (97.0);
    const auto map = edit->getTempoSequence().getTempoMap();
    const double sr = 44100.0;
    // Four beats at 97 bpm last about 2.474227 s, or 109113.4 samples, so the whole sample used
    // here is not exactly beat 4. Converting it back to beats and taking the next boundary without
    // allowing for that could skip a whole bar.
    const auto barOne = timeToSample (4.0 * 60.0 / 97.0, sr);

    EXPECT_DOUBLE_EQ (getLaunchBoundaryAtOrAfterSample (*map, Q::bar, barOne, sr), 4.0);
    EXPECT_DOUBLE_EQ (getLaunchBoundaryAtOrAfterSample (*map, Q::bar, barOne - 1, sr), 4.0);
    // One sample past the bar line's own sample is already late, so the answer jumps a full bar to
    // beat 8.
    EXPECT_DOUBLE_EQ (getLaunchBoundaryAtOrAfterSample (*map, Q::bar, barOne + 1, sr), 8.0);
    EXPECT_DOUBLE_EQ (getLaunchBoundaryAtOrAfterSample (*map, Q::bar, 0, sr), 0.0);
}

TEST (FollowAction, TypesAreNamedInValueOrderAndUnknownValuesHaveNoName)
{
    EXPECT_EQ (getFollowActionTypeName (0), "none");
    EXPECT_EQ (getFollowActionTypeName (1), "globalStop");
    EXPECT_EQ (getFollowActionTypeName (3), "globalPlayAgain");
    EXPECT_EQ (getFollowActionTypeName (5), "trackNext");
    EXPECT_EQ (getFollowActionTypeName (10), "trackRoundRobin");
    EXPECT_EQ (getFollowActionTypeName (17), "currentGroupRoundRobin");
    EXPECT_EQ (getFollowActionTypeName (26), "otherGroupAny");
    EXPECT_EQ (getFollowActionTypeName (27), "");
    EXPECT_EQ (getFollowActionTypeName (-1), "");

    // The round trip through name and value also proves that no two types share a name, since a
    // shared one would come back as the wrong number for one of them.
    for (int i = 0; i < numFollowActionTypes; ++i)
    {
        FollowActionType type = FollowActionType::none;
        ASSERT_TRUE (getFollowActionTypeFromName (getFollowActionTypeName (i), type)) << i;
        EXPECT_EQ ((int)type, i);
    }

    // A failed lookup must leave the output argument alone. It starts as trackAny rather than
    // none, so a reset to the default would show.
    FollowActionType untouched = FollowActionType::trackAny;
    EXPECT_FALSE (getFollowActionTypeFromName ("next", untouched));
    EXPECT_EQ (untouched, FollowActionType::trackAny);
}

TEST (FollowAction, ListingTextJoinsEachTypeWithItsShortestWeight)
{
    auto engine = makeEngine();
    auto edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
    edit->ensureNumberOfAudioTracks (1);
    edit->getLauncher().ensureNumberOfScenes (1);
    auto slot = edit->getAudioTracks()[0]->getClipSlotList().getSlot (0);
    EXPECT_EQ (slot->getFollowActionText(), "-") << "an empty slot";

    auto clip = slot->insertMIDIClip ("loop", 0.0, 2.0);
    // The list works on the clip's own data: the slot's text below changes after edits made
    // through the list, with no step to write them back.
    FollowActionList list (*clip);

    struct Case
    {
        std::vector<FollowAction> actions;
        const char* text;
    };
    // Weights print with six significant digits. That hides the rounding error of 1.0 - 0.7, which
    // is slightly more than 0.3 as a double, and turns 1234567 into 1.23457e+06. A weight of zero
    // is accepted and listed.
    const Case cases[] = {
        { {}, "-" },
        { { { FollowActionType::trackNext, 1.0 }, { FollowActionType::globalStop, 0.5 } },
          "trackNext w1 | globalStop w0.5" },
        { { { FollowActionType::trackNext, 0.7 }, { FollowActionType::globalPlayAgain, 1.0 - 0.7 } },
          "trackNext w0.7 | globalPlayAgain w0.3" },
        { { { FollowActionType::otherGroupAny, 1.0 / 3.0 } }, "otherGroupAny w0.333333" },
        { { { FollowActionType::none, 1234567.0 }, { FollowActionType::trackAny, 0.0 } },
          "none w1.23457e+06 | trackAny w0" },
    };

    for (auto& c : cases)
    {
        // All cases share one clip, so the actions of the case before must go first. The last case
        // leaves its two actions in place for the count further down.
        list.clear();

        for (auto& a : c.actions)
            ASSERT_TRUE (list.addAction (a.type, a.weight));

        EXPECT_EQ (slot->getFollowActionText(), c.text);
    }

    // Negative and NaN weights are refused, and so is 27, the first value past the last type.
    EXPECT_FALSE (list.addAction (FollowActionType::trackNext, -0.1));
    EXPECT_FALSE (list.addAction (FollowActionType::trackNext, std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE (list.addAction ((FollowActionType)27, 1.0));
    EXPECT_EQ (list.getActions().size(), 2u) << "refused actions add nothing";

    // A new list follows after one loop. Refused durations must leave that value alone, so the
    // accepted 2.0 is the first change.
    EXPECT_DOUBLE_EQ (list.getDurationLoops(), 1.0);
    EXPECT_FALSE (list.setDurationLoops (0.0));
    EXPECT_FALSE (list.setDurationLoops (std::numeric_limits<double>::infinity()));
    EXPECT_TRUE (list.setDurationLoops (2.0));
    EXPECT_DOUBLE_EQ (list.getDurationLoops(), 2.0);
}

TEST (Launcher, EveryTrackHoldsOneSlotPerSceneAndSlotClipsStayOffTheTimeline)
{
    auto engine = makeEngine();
    auto edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
    edit->ensureNumberOfAudioTracks (2);
    auto& launcher = edit->getLauncher();
    EXPECT_EQ (launcher.getNumScenes(), 0);
    EXPECT_EQ (launcher.getLaunchQuantisation(), LaunchQuantisation::bar) << "a new edit launches on the bar";

    ASSERT_TRUE (launcher.ensureNumberOfScenes (3));
    // A request above the edit's limit is refused as a whole: the count stays at 3 and is not
    // raised to the limit.
    EXPECT_FALSE (launcher.ensureNumberOfScenes (engine->getEngineBehaviour().getEditLimits().maxClipsInTrack + 1));
    EXPECT_EQ (launcher.getNumScenes(), 3);

    for (auto* t : edit->getAudioTracks())
        EXPECT_EQ (t->getClipSlotList().size(), 3);

    auto added = edit->insertNewAudioTrack (edit->getAudioTracks()[1]);
    ASSERT_NE (added, nullptr);
    EXPECT_EQ (added->getClipSlotList().size(), 3) << "a new track gets the scenes' slots";

    auto slot = edit->getAudioTracks()[0]->getClipSlotList().getSlot (2);
    EXPECT_EQ (slot->getIndex(), 2);
    EXPECT_EQ (slot->getClip(), nullptr);
    EXPECT_EQ (slot->getLaunchHandle(), nullptr) << "an empty slot has nothing to launch";

    auto clip = slot->insertMIDIClip ("riff", 0.0, 2.0);
    ASSERT_NE (clip, nullptr);
    clip->getSequence().addNote (60, 0.0, 1.0, 100);
    EXPECT_EQ (slot->getClip().get(), clip.get());
    // The clip belongs to the slot alone; if it were also in the track's clip list, it would play
    // as part of the arrangement and lengthen the edit.
    EXPECT_TRUE (edit->getAudioTracks()[0]->getClips().isEmpty());
    EXPECT_DOUBLE_EQ (edit->getLength(), 0.0) << "slot clips are not on the timeline";

    // This clip would end before it starts. The insert is refused before the slot's present clip
    // is removed, which is why "riff" is still there afterwards.
    EXPECT_EQ (slot->insertMIDIClip ("bad", 2.0, 1.0), nullptr);
    EXPECT_EQ (slot->insertWaveClip ("bad", juce::File ("/tmp/x.wav"), 0.0, 1.0, -1.0), nullptr);
    EXPECT_EQ (slot->getClip().get(), clip.get()) << "a refused insert leaves the slot as it was";

    // The test creates no such file, so inserting a wave clip must not depend on being able to
    // read it.
    auto wave = slot->insertWaveClip ("drums", juce::File ("/tmp/drums.wav"), 0.0, 2.0);
    ASSERT_NE (wave, nullptr);
    EXPECT_EQ (dynamic_cast<WaveAudioClip*> (slot->getClip().get()), wave.get()) << "a new clip replaces the old";
    // Counting the children of the state shows that the old clip's data went too, and was not just
    // hidden behind the new clip.
    EXPECT_EQ (slot->state.getNumChildren(), 1);
}

TEST (Launcher, ScenesSlotsLoopsAndFollowActionsSurviveCopiesReloadsAndUndo)
{
    auto engine = makeEngine();
    auto edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
    edit->ensureNumberOfAudioTracks (2);
    auto& um = edit->getUndoManager();
    auto& launcher = edit->getLauncher();
    launcher.ensureNumberOfScenes (2);
    launcher.getScene (0).setName ("Verse");
    launcher.getScene (1).setName ("Chorus");
    launcher.setLaunchQuantisation (LaunchQuantisation::quarter);

    auto clip = edit->getAudioTracks()[1]->getClipSlotList().getSlot (1)->insertMIDIClip ("hook", 0.0, 4.0);
    clip->getSequence().addNote (64, 0.5, 0.25, 90);
    clip->setLoopRangeBeats (0.0, 8.0);
    FollowActionList follow (*clip);
    follow.addAction (FollowActionType::trackNext, 0.7);
    follow.addAction (FollowActionType::globalPlayAgain, 0.3);
    follow.setDurationLoops (2.0);

    // Runs the same checks on the original, the copy and the reloaded edit. A failing ASSERT in
    // here leaves the lambda, not the test, so the later edits are still checked, and the trace
    // text tells which one failed.
    auto check = [] (Edit& e, const char* what)
    {
        SCOPED_TRACE (what);
        auto& l = e.getLauncher();
        ASSERT_EQ (l.getNumScenes(), 2);
        EXPECT_EQ (l.getScene (0).getName(), "Verse");
        EXPECT_EQ (l.getScene (1).getName(), "Chorus");
        // Asking for a scene past the end gives an invalid scene object that can still be queried.
        EXPECT_FALSE (l.getScene (2).isValid());
        EXPECT_EQ (l.getLaunchQuantisation(), LaunchQuantisation::quarter);
        auto slot = e.getAudioTracks()[1]->getClipSlotList().getSlot (1);
        auto* midi = dynamic_cast<MidiClip*> (slot->getClip().get());
        ASSERT_NE (midi, nullptr);
        EXPECT_EQ (midi->getName(), "hook");
        EXPECT_DOUBLE_EQ (midi->getLoopLengthBeats(), 8.0);
        ASSERT_EQ (midi->getSequence().getNumNotes(), 1);
        EXPECT_EQ (midi->getSequence().getNotes()[0].pitch, 64);
        EXPECT_EQ (slot->getFollowActionText(), "trackNext w0.7 | globalPlayAgain w0.3");
        EXPECT_DOUBLE_EQ (FollowActionList (*midi).getDurationLoops(), 2.0);
        EXPECT_EQ (e.getAudioTracks()[0]->getClipSlotList().getSlot (0)->getClip(), nullptr);
    };

    check (*edit, "original");
    check (*Edit::createEditFromState (*engine, edit->getState(), Edit::EditRole::forRendering), "copy");

    // Going through XML text, unlike the copy above, also shows that numbers such as the weight
    // 0.7 survive being written out and parsed.
    const auto saved = edit->getState().toXmlString();
    auto reloaded = Edit::createEditFromState (*engine, juce::ValueTree::fromXml (saved), Edit::EditRole::forEditing);
    ASSERT_NE (reloaded, nullptr);
    check (*reloaded, "reloaded");

    // Undo takes a slot's clip away and redo brings it back.
    auto slot = edit->getAudioTracks()[0]->getClipSlotList().getSlot (0);
    // Starts a fresh transaction so that the single undo below takes back the insert and nothing
    // done earlier.
    um.beginNewTransaction();
    // This insert is given the undo manager, which makes it a step that undo and redo can act on.
    slot->insertMIDIClip ("undone", 0.0, 1.0, &um);
    ASSERT_NE (slot->getClip(), nullptr);
    EXPECT_TRUE (um.undo());
    EXPECT_EQ (slot->getClip(), nullptr);
    EXPECT_TRUE (um.redo());
    ASSERT_NE (slot->getClip(), nullptr);
    EXPECT_EQ (slot->getClip()->getName(), "undone");
}

TEST (Launcher, HandlesQueueLaunchesAndAskAStoppedTransportToStart)
{
    auto engine = makeEngine();
    auto edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
    edit->ensureNumberOfAudioTracks (1);
    auto& launcher = edit->getLauncher();
    launcher.ensureNumberOfScenes (2);
    int callbacks = 0;
    // Counts launch notifications. The count goes from 1 to 2 over the rest of the test, so
    // neither the stop nor the two refused scene launches notify.
    launcher.setLaunchRequestedCallback ([&callbacks] { ++callbacks; });

    auto slot = edit->getAudioTracks()[0]->getClipSlotList().getSlot (0);
    slot->insertMIDIClip ("a", 0.0, 2.0);
    auto handle = slot->getLaunchHandle();
    ASSERT_NE (handle, nullptr);
    EXPECT_EQ (slot->getLaunchHandle(), handle) << "one handle per slot";
    EXPECT_EQ (handle->getState(), LaunchHandle::State::stopped);
    EXPECT_FALSE (launcher.consumeTransportStartRequest());

    EXPECT_TRUE (handle->play());
    EXPECT_EQ (handle->getState(), LaunchHandle::State::queuedToPlay);
    EXPECT_TRUE (handle->isQueued());
    EXPECT_FALSE (handle->isPlaying());
    EXPECT_EQ (callbacks, 1);
    EXPECT_TRUE (launcher.consumeTransportStartRequest());
    EXPECT_FALSE (launcher.consumeTransportStartRequest()) << "reading clears the request";

    // Nothing has started yet, so the stop takes effect at once instead of waiting for a boundary.
    EXPECT_TRUE (handle->stop());
    EXPECT_EQ (handle->getState(), LaunchHandle::State::stopped) << "a stop cancels a queued launch";
    EXPECT_FALSE (launcher.consumeTransportStartRequest()) << "a stop starts nothing";

    EXPECT_FALSE (launcher.launchScene (2));
    EXPECT_FALSE (launcher.launchScene (-1));
    // Scene 1 has no clips, yet launching it succeeds, notifies and asks for the transport,
    // because a scene launch also stops what its tracks play.
    EXPECT_TRUE (launcher.getScene (1).launch());
    EXPECT_EQ (callbacks, 2);
    EXPECT_TRUE (launcher.consumeTransportStartRequest());

    // Nobody takes the requests here: a full queue refuses more, loses nothing queued.
    int accepted = 0;

    // The loop ends when play() reports a full queue; the bound of 5000 ends it if that never
    // happens.
    while (handle->play() && accepted < 5000)
        ++accepted;

    EXPECT_LT (accepted, LaunchRequestQueue::capacity);
}
