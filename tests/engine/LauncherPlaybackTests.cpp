/*
 * Checks what launched slots sound like and when, mostly by comparing exact sample positions.
 * Three routes lead through the same launcher: offline renders driven by a list of scripted
 * launches, block-by-block live playback driven by launch handles, and a launcher run alone
 * without audio to follow slot numbers. Every slot note has its own pitch, so measuring the pitch
 * of a stretch of output tells which slot was playing. At 120 bpm in 4/4 a bar lasts 2 seconds or
 * 88200 samples, which is where most of the expected numbers come from.
 */
#include "EngineTestSupport.h"
#include "LivePlayback.h"

#include <cmath>

using namespace vexadaw::engine;
using namespace vexadaw::engine::test;

namespace
{
// The render helper sets no sample rate, so positions computed with this value match its output as
// long as the renderer's default is the same.
constexpr double sr = 44100.0;
using Kind = LaunchRequest::Kind;

/** Tracks with a square-wave tone generator each; slots hold one-note MIDI
    clips whose pitch tells which slot sounds. 120 bpm, 4/4. */
struct LauncherFixture : ::testing::Test
{
    LauncherFixture()
    {
        edit->ensureNumberOfAudioTracks (3);

        for (auto* t : edit->getAudioTracks())
        {
            auto plugin = edit->createNewPlugin (ToneGeneratorPlugin::xmlTypeName);
            auto* tone = dynamic_cast<ToneGeneratorPlugin*> (plugin.get());
            tone->levelParam->setParameter (0.25f, juce::dontSendNotification);
            // A square wave is at full height from its first sample, where a sine starts near
            // zero, so the onset checks can ask for the exact sample.
            tone->oscTypeParam->setParameter ((float)ToneGeneratorPlugin::square, juce::dontSendNotification);
            t->getPluginList().insertPlugin (plugin, 0);
        }

        edit->getLauncher().ensureNumberOfScenes (4);
    }

    AudioTrack& track (int i) { return *edit->getAudioTracks()[i]; }

    /** A slot looping `loopBeats` with one note of that length at its start. */
    MidiClip::Ptr fill (int t, int slot, int pitch, double loopBeats = 4.0,
                        std::initializer_list<FollowAction> follow = {})
    {
        // The clip's end is given in seconds and its loop in beats, hence the conversion. It uses
        // the tempo map as it is now, so tests that change the tempo do so before filling slots.
        auto clip = track (t).getClipSlotList().getSlot (slot)->insertMIDIClip (
            "p" + juce::String (pitch), 0.0, edit->getTempoSequence().beatsToTime (loopBeats));
        // The note is as long as the loop, so a playing slot has no gaps and any silence in the
        // output means that no slot is sounding.
        clip->getSequence().addNote (pitch, 0.0, loopBeats, 100);
        clip->setLoopRangeBeats (0.0, loopBeats);
        FollowActionList list (*clip);

        for (auto& a : follow)
            list.addAction (a.type, a.weight);

        return clip;
    }

    juce::AudioBuffer<float> render (double seconds, std::vector<ScriptedLaunch> script, int blockSize = 512,
                                     int threads = 1, juce::BigInteger tracks = {})
    {
        Renderer::Parameters p (*edit);
        p.time = { 0.0, seconds };
        // An empty track set stands for all tracks; otherwise bit i selects track i.
        p.tracksToDo = tracks.isZero() ? Renderer::allTracks (*edit) : tracks;
        p.blockSizeSamples = blockSize;
        p.numThreads = threads;
        p.launchScript = std::move (script);
        juce::AudioBuffer<float> out;
        // A failed render is recorded as a test failure but the buffer is returned all the same,
        // so later checks in the test may fail along with it.
        EXPECT_TRUE (Renderer::renderToBuffer (p, out));
        return out;
    }

    // The engine is declared before the edit because the edit is built from it, and members are
    // destroyed in reverse order, so the edit goes first. Both exist before the constructor body
    // above runs.
    std::unique_ptr<Engine> engine = makeEngine();
    std::unique_ptr<Edit> edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
};

juce::int64 at (double seconds)
{
    return timeToSample (seconds, sr);
}

ScriptedLaunch play (double seconds, int track, int slot)
{
    return { at (seconds), Kind::play, track, slot };
}

/** The MIDI pitch sounding over [from, from + length) seconds; 0 for silence. */
int pitchIn (const juce::AudioBuffer<float>& b, double from, double length = 0.2)
{
    const int start = (int)at (from), num = (int)at (length);

    // Silence is sorted out first because a frequency measured on it would mean nothing.
    if (rms (b, 0, start, num) < 1.0e-3)
        return 0;

    const double hz = zeroCrossingHz (b, 0, start, num, sr);
    // Converts frequency to the nearest MIDI note: 440 Hz gives 69, and 261.6 Hz lies nine
    // semitones lower and gives 60. Sound without a measurable frequency yields -1, which matches
    // no pitch and so fails the comparison.
    return hz > 0.0 ? (int)std::lround (69.0 + 12.0 * std::log2 (hz / 440.0)) : -1;
}

bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // Lengths must match before the byte comparison, which would otherwise read past the shorter
    // buffer.
    if (a.getNumSamples() != b.getNumSamples())
        return false;

    // Compares bytes and not values, so even a difference in the last bit of one sample counts.
    // Both buffers need at least two channels.
    for (int ch = 0; ch < 2; ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t)a.getNumSamples()) != 0)
            return false;

    return true;
}
} // namespace

//==============================================================================
TEST_F (LauncherFixture, ALaunchMidBarStartsOnTheNextBarLineToTheSampleAlsoAfterAMetreAndTempoChange)
{
    // 4/4 at 120 bpm for two bars (4 s), then 3/4 at 90 bpm: bar lines at beats 8, 11, 14 are 4 s, 6 s and 8 s.
    auto& seq = edit->getTempoSequence();
    seq.insertTimeSig (8.0)->setNumerator (3);
    // At 90 bpm a beat lasts two thirds of a second, so a 3/4 bar is again 2 seconds long.
    seq.insertTempo (8.0, 90.0);
    fill (0, 0, 60);

    struct Case
    {
        double requestSeconds, expectedSeconds;
    };
    const Case cases[] = {
        { 0.7, 2.0 },  // mid-bar in 4/4: the next bar line is beat 4
        { 2.0, 2.0 },  // on the bar line: at once
        { 4.5, 6.0 },  // in the first 3/4 bar: beat 11
        { 6.01, 8.0 }, // just past it: beat 14
    };

    for (auto& c : cases)
        for (int blockSize : { 64, 4096 })
        {
            // Bar lines do not line up with blocks: 88200 samples are 1378.125 blocks of 64 and
            // about 21.5 blocks of 4096. The exact onset therefore shows that a slot can start in
            // the middle of a block.
            auto out = render (c.expectedSeconds + 0.2, { play (c.requestSeconds, 0, 0) }, blockSize);
            EXPECT_EQ (onsetSample (out, 0), at (c.expectedSeconds))
                << "request at " << c.requestSeconds << " s, block " << blockSize;
        }
}

TEST_F (LauncherFixture, ANextFollowActionMovesToTheNextFilledSlotAfterOneLoopAndWraps)
{
    const FollowAction next{ FollowActionType::trackNext, 1.0 };
    fill (0, 0, 48, 4.0, { next });
    fill (0, 1, 60, 4.0, { next });
    fill (0, 3, 72, 4.0, { next }); // slot 2 is empty and skipped

    const auto out = render (8.5, { play (0.0, 0, 0) });

    // One loop is one bar: 2 seconds.
    EXPECT_EQ (pitchIn (out, 0.5), 48);
    EXPECT_EQ (pitchIn (out, 2.5), 60);
    EXPECT_EQ (pitchIn (out, 4.5), 72);
    EXPECT_EQ (pitchIn (out, 6.5), 48) << "after the last filled slot the first";

    // The change lands on the loop's end: the old pitch up to it, the new one from it.
    EXPECT_EQ (pitchIn (out, 1.8), 48);
    // This window begins exactly at the loop's end and the one before stops there, so a change
    // that came early or late would disturb one of the two.
    EXPECT_EQ (pitchIn (out, 2.0), 60);
}

TEST_F (LauncherFixture, WeightedFollowActionsGiveTheSameSequenceOnEveryRunAndFollowTheWeights)
{
    // At 240 bpm a beat lasts a quarter of a second, which fits 100 one-beat loops into a
    // 25-second render.
    edit->getTempoSequence().getTempo (0)->setBpm (240.0);
    // With two filled slots trackNext always changes the slot and globalPlayAgain never does, so
    // each change of pitch stands for one choice of trackNext.
    const std::initializer_list<FollowAction> follow{ { FollowActionType::trackNext, 0.7 },
                                                      { FollowActionType::globalPlayAgain, 0.3 } };
    fill (0, 0, 48, 1.0, follow);
    fill (0, 1, 72, 1.0, follow);
    edit->getLauncher().setLaunchQuantisation (LaunchQuantisation::none);

    // 100 loops of a quarter second each.
    auto sequenceOf = [this] (int blockSize)
    {
        const auto out = render (25.0, { play (0.0, 0, 0) }, blockSize);
        std::vector<int> pitches;

        // Each window starts 0.05 s into its loop and ends 0.05 s before the next, clear of any
        // change.
        for (int i = 0; i < 100; ++i)
            pitches.push_back (pitchIn (out, i * 0.25 + 0.05, 0.15));

        return pitches;
    };

    const auto first = sequenceOf (512);
    EXPECT_EQ (sequenceOf (512), first) << "the same on a second run";
    EXPECT_EQ (sequenceOf (4096), first) << "and with another block size";

    int moves = 0;

    for (size_t i = 1; i < first.size(); ++i)
    {
        ASSERT_TRUE (first[i] == 48 || first[i] == 72) << "loop " << i << " plays pitch " << first[i];
        moves += first[i] != first[i - 1] ? 1 : 0;
    }

    // 99 choices with weight 0.7 for a move: the expected count is 69.3 with a spread of 4.6.
    EXPECT_GE (moves, 56);
    EXPECT_LE (moves, 83);
}

TEST_F (LauncherFixture, ASceneLaunchPlaysItsRowAndStopsTheOtherSlotsOfTheTracks)
{
    fill (0, 0, 48);
    fill (0, 1, 60);
    fill (1, 0, 72); // track 1 has nothing in scene 1

    // A scene launch names no track, hence the -1, and carries the scene's number where other
    // requests carry the slot. The launch at 1 s takes effect on the bar line at 2 s.
    const std::vector<ScriptedLaunch> script{ { 0, Kind::launchScene, -1, 0 }, { at (1.0), Kind::launchScene, -1, 1 } };
    juce::BigInteger first, second;
    first.setBit (0);
    second.setBit (1);

    // The tracks are rendered one at a time with the same script, so that each can be measured
    // without the other sounding over it.
    const auto one = render (4.0, script, 512, 1, first);
    EXPECT_EQ (pitchIn (one, 0.5), 48);
    EXPECT_EQ (pitchIn (one, 2.5), 60) << "from the bar line the track plays its scene-1 slot";

    const auto two = render (4.0, script, 512, 1, second);
    EXPECT_EQ (pitchIn (two, 0.5), 72);
    // These 4000 samples end at 87790, just before the bar line at 88200, and show that the slot
    // played right up to its stop.
    EXPECT_GT (rms (two, 0, (int)at (1.9), 4000), 0.1);
    EXPECT_EQ (rms (two, 0, (int)at (2.0), (int)at (2.0)), 0.0) << "silent from the bar line: its slot was stopped";
}

TEST_F (LauncherFixture, APlayingSlotReplacesTheTimelineUntilItStops)
{
    auto timeline = track (0).insertMIDIClip ("timeline", 0.0, 10.0);

    // Back-to-back notes of one bar each. One starts at beat 12, which is 6 s, so the timeline has
    // a fresh note to play at the moment the slot stops.
    for (double beat = 0.0; beat < 20.0; beat += 4.0)
        timeline->getSequence().addNote (48, beat, 4.0, 100);

    fill (0, 0, 72);
    // The launch at 1 s waits for 2 s and the stop at 5 s waits for 6 s.
    const auto out = render (8.0, { play (1.0, 0, 0), { at (5.0), Kind::stop, 0, 0 } });

    EXPECT_EQ (pitchIn (out, 0.5), 48) << "the timeline before the launch";
    EXPECT_EQ (pitchIn (out, 2.0), 72) << "the slot from the bar line on, and nothing of the timeline";
    EXPECT_EQ (pitchIn (out, 5.5), 72) << "still playing until the stop's bar line";
    EXPECT_EQ (pitchIn (out, 6.0), 48) << "the timeline again from the stop";
}

TEST_F (LauncherFixture, RendersOfALaunchedSequenceAreIdenticalForAnyThreadsAndBlockSize)
{
    const std::initializer_list<FollowAction> follow{ { FollowActionType::trackAny, 0.5 },
                                                      { FollowActionType::currentGroupNext, 0.3 },
                                                      { FollowActionType::none, 0.2 } };
    // Loops of 1.5 to 4 beats make the tracks reach their follow actions at different times, often
    // inside a block, and the random choices must still fall the same way whichever thread runs a
    // track first.
    fill (0, 0, 48, 2.0, follow);
    fill (0, 1, 52, 3.0, follow);
    fill (1, 0, 60, 1.5, follow);
    fill (1, 2, 64, 2.0, follow);
    fill (2, 1, 72, 4.0, { { FollowActionType::globalPlayAgain, 1.0 } });
    addTone (track (2), { { 79, 0.0, 2.0 }, { 81, 6.0, 8.0 } }, 8.0);
    edit->getLauncher().setLaunchQuantisation (LaunchQuantisation::quarter);

    // Entries are in time order. With quarter quantisation a boundary comes every half second: 0.3
    // s becomes 0.5 s and 4.6 s becomes 5.0 s, while the stopAll at 7.0 s is already on one.
    const std::vector<ScriptedLaunch> script{
        { at (0.3), Kind::launchScene, -1, 0 }, play (1.1, 2, 1),
        { at (3.3), Kind::launchScene, -1, 1 }, { at (4.6), Kind::stop, 2, 1 },
        { at (5.2), Kind::launchScene, -1, 0 }, { at (7.0), Kind::stopAll, -1, -1 }
    };

    const auto reference = render (8.0, script, 512, 1);
    // Guards the comparisons below, which silent renders would pass without proving anything.
    EXPECT_GT (rms (reference, 0), 0.05);

    // A block of 777 samples shares no grid with the others, and eight threads are more than the
    // edit has tracks.
    for (auto [threads, blockSize] :
         { std::pair{ 8, 64 }, std::pair{ 8, 512 }, std::pair{ 1, 4096 }, std::pair{ 8, 4096 }, std::pair{ 3, 777 } })
        EXPECT_TRUE (identical (render (8.0, script, blockSize, threads), reference))
            << threads << " threads, block " << blockSize;
}

//==============================================================================
TEST_F (LauncherFixture, HandlesReportQueuedPlayingAndStoppedAndAStopAtTheBarLineLeavesNoNoteSounding)
{
    fill (0, 0, 60, 8.0); // one note held through a two-bar loop
    auto handle = track (0).getClipSlotList().getSlot (0)->getLaunchHandle();
    ASSERT_NE (handle, nullptr);

    LivePlayback live (*edit);
    live.run (10); // 5120 samples in
    ASSERT_TRUE (handle->play());
    EXPECT_TRUE (edit->getLauncher().consumeTransportStartRequest());
    // One block is enough for playback to take the request. The bar line is still far off, so the
    // slot stays queued.
    live.run (1);
    EXPECT_EQ (handle->getState(), LaunchHandle::State::queuedToPlay);

    // 191 blocks have now run, which puts the position at sample 97792.
    live.run (180); // past the bar line at 88200
    EXPECT_EQ (handle->getState(), LaunchHandle::State::playing);
    EXPECT_EQ (onsetSample (live.recorded, 0), 88200);
    const auto played = handle->getPlayedRange();
    EXPECT_DOUBLE_EQ (played.getStart(), 4.0);
    // Two beats pass per second at 120 bpm: 9592 samples after the launch are 0.2175 s, or about
    // 0.435 beats.
    EXPECT_NEAR (played.getLength(), (double)(live.position - 88200) / sr * 2.0, 1.0e-6);
    EXPECT_GT (handle->getProgress(), 0.0);

    // Unlike the stop of a launch that is still queued, the stop of a playing slot waits for the
    // next boundary.
    ASSERT_TRUE (handle->stop()); // mid-bar, the note still held
    live.run (1);
    EXPECT_EQ (handle->getState(), LaunchHandle::State::queuedToStop);
    live.run (200); // past the next bar line at 176400
    EXPECT_EQ (handle->getState(), LaunchHandle::State::stopped);
    EXPECT_GT (rms (live.recorded, 0, 176400 - 4000, 4000), 0.1);
    // Exactly zero is expected: a note left on past the bar line, or one started by the loop at
    // that point, would show here.
    EXPECT_EQ (rms (live.recorded, 0, 176400, live.recorded.getNumSamples() - 176400), 0.0)
        << "the held note ends at the bar line";
    EXPECT_FALSE (edit->getLauncher().consumeTransportStartRequest()) << "a stop starts nothing";
}

TEST_F (LauncherFixture, StoppingTheTransportStopsTheSlotsAndALaunchWhileStoppedStartsAtTheFirstBoundary)
{
    fill (0, 0, 60);
    auto handle = track (0).getClipSlotList().getSlot (0)->getLaunchHandle();
    LivePlayback live (*edit);
    // Requested before the first block, so it starts at sample 0, which is a bar line.
    handle->play();
    live.run (50);
    EXPECT_EQ (handle->getState(), LaunchHandle::State::playing);

    // With false the blocks run while the transport stands still: the recording grows by four
    // blocks but the edit position stays at 25600.
    live.run (4, false);
    EXPECT_EQ (handle->getState(), LaunchHandle::State::stopped);
    EXPECT_EQ (rms (live.recorded, 0, 50 * 512, 4 * 512), 0.0) << "no note left sounding";

    handle->play();
    // A stopped transport reaches no boundary, so the new launch can only wait.
    live.run (2, false);
    EXPECT_EQ (handle->getState(), LaunchHandle::State::queuedToPlay);
    const auto resumeAt = live.position; // 25600: the next bar line is 88200
    live.run (200);
    // Recording and edit position have drifted apart by the six stopped blocks, so this is where
    // playback resumes in the recording: 56 blocks, or sample 28672.
    const int from = 54 * 512 + 1024;
    EXPECT_EQ (onsetSample (live.recorded, 0), 0);
    // From the resume at 25600 to the bar line at 88200 there are 62600 samples. All but the last
    // 16 are checked for silence, and sound is expected right after them.
    EXPECT_EQ (rms (live.recorded, 0, from, (int)(88200 - resumeAt) - 16), 0.0);
    EXPECT_GT (rms (live.recorded, 0, from + (int)(88200 - resumeAt), 4000), 0.1);
}

TEST_F (LauncherFixture, APlanSwapWhileASlotPlaysKeepsItPlayingUntouched)
{
    fill (0, 0, 60, 8.0, { { FollowActionType::trackNext, 1.0 } });
    fill (0, 1, 67, 4.0, { { FollowActionType::trackNext, 1.0 } });
    auto handle = track (0).getClipSlotList().getSlot (0)->getLaunchHandle();

    juce::AudioBuffer<float> reference;
    {
        // The undisturbed run has a scope of its own, so its playback is gone before the second
        // one is set up on the same edit. 700 blocks are about 8.1 s, which takes in the move to
        // slot 1 at 4 s and the way back at 6 s.
        LivePlayback live (*edit);
        handle->play();
        live.run (700);
        reference = live.recorded;
    }

    LivePlayback live (*edit);
    handle->play();
    // The swap comes after 51200 samples, in the middle of slot 0's held note and well before its
    // follow action. 100 and 600 blocks add up to the length of the reference.
    live.run (100);
    ASSERT_EQ (handle->getState(), LaunchHandle::State::playing);
    track (2).setName ("renamed"); // any change compiles a new plan
    addTone (track (1), {}, 1.0);
    // The edits above reach playback here, so this call has to follow them.
    live.swapIn();
    live.run (600);

    EXPECT_TRUE (identical (live.recorded, reference)) << "the slot, its notes and its follow action go on";
}

//==============================================================================
namespace
{
/** Runs a plan's launcher alone (no audio) from edit sample 0. */
struct LauncherRun
{
    LauncherRun (Edit& edit, std::vector<ScriptedLaunch> s)
        : script (std::move (s))
    {
        PlanOptions options;
        // The plan is compiled from the edit as it stands, so clips and follow actions must be set
        // up before a LauncherRun is made.
        plan = PlaybackPlan::compile (edit, options);
        runtime = std::make_unique<LauncherRuntime> (*plan);
    }

    /** Runs to the edit sample `until`; returns the track's playing slot. */
    int runTo (juce::int64 until, juce::int64 trackID)
    {
        while (position < until)
        {
            // The last block is shortened so that the run stops exactly at the requested sample.
            const int n = (int)juce::jmin ((juce::int64)512, until - position);
            // The position moves on by what the call returns and not by the block size, and the
            // same value is passed next time as the end of the previous block, which marks the
            // blocks as continuous.
            const auto end = runtime->run (position, n, true, previousEnd, script, cursor);
            previousEnd = position = end;
        }

        // The result is -1 when the track plays no slot. The track must be part of the plan, as
        // the lookup is not checked.
        return runtime->findTrack (trackID)->playing;
    }

    PlaybackPlan::Ptr plan;
    std::unique_ptr<LauncherRuntime> runtime;
    std::vector<ScriptedLaunch> script;
    size_t cursor = 0;
    // No block has run yet, so the previous end is a value that no position can equal.
    juce::int64 position = 0, previousEnd = -1;
};
} // namespace

TEST_F (LauncherFixture, EveryFollowActionTypeMovesWhereItsNameSays)
{
    // Slots 0 1 _ 3 4 5: groups {0, 1} and {3, 4, 5}. Slot 3 plays one loop (one beat) and follows.
    edit->getLauncher().ensureNumberOfScenes (6);

    // These slots have no follow actions. Once slot 3 has moved to one of them, it stays there and
    // can be read at leisure.
    for (int slot : { 0, 1, 4, 5 })
        fill (0, slot, 40 + slot, 1.0);

    auto followed = fill (0, 3, 43, 1.0);
    using T = FollowActionType;

    struct Case
    {
        T type;
        std::vector<int> allowed;
    };
    // Slot 2 is empty: it splits the groups and is skipped, so trackPrevious goes from 3 to 1.
    // Moves inside a group wrap, so currentGroupPrevious goes from 3 to 5. With just two groups
    // the previous, the next and the other group are all {0, 1}. The random types list every slot
    // they may pick.
    const Case cases[] = {
        { T::none, { 3 } },
        { T::globalStop, { -1 } },
        { T::globalReturnToArrangement, { -1 } },
        { T::globalPlayAgain, { 3 } },
        { T::trackPrevious, { 1 } },
        { T::trackNext, { 4 } },
        { T::trackFirst, { 0 } },
        { T::trackLast, { 5 } },
        { T::trackAny, { 0, 1, 3, 4, 5 } },
        { T::trackOther, { 0, 1, 4, 5 } },
        { T::trackRoundRobin, { 4 } },
        { T::currentGroupPrevious, { 5 } },
        { T::currentGroupNext, { 4 } },
        { T::currentGroupFirst, { 3 } },
        { T::currentGroupLast, { 5 } },
        { T::currentGroupAny, { 3, 4, 5 } },
        { T::currentGroupOther, { 4, 5 } },
        { T::currentGroupRoundRobin, { 4 } },
        { T::previousGroupFirst, { 0 } },
        { T::previousGroupLast, { 1 } },
        { T::previousGroupAny, { 0, 1 } },
        { T::nextGroupFirst, { 0 } },
        { T::nextGroupLast, { 1 } },
        { T::nextGroupAny, { 0, 1 } },
        { T::otherGroupFirst, { 0 } },
        { T::otherGroupLast, { 1 } },
        { T::otherGroupAny, { 0, 1 } },
    };
    // Fails when a type is added without a row in this table.
    ASSERT_EQ ((int)std::size (cases), numFollowActionTypes);

    const auto trackID = track (0).getItemID();
    auto& launcher = edit->getLauncher();

    for (auto& c : cases)
    {
        FollowActionList list (*followed);
        list.clear();
        list.addAction (c.type, 1.0);
        // Clears a stop request left over from the case before, since the check at the end of the
        // loop must see this case's own.
        launcher.consumeTransportStopRequest();

        // A new run per case, because the follow action is read when the plan is compiled.
        LauncherRun run (*edit, { play (0.0, 0, 3) });
        // A one-beat loop ends at 0.5 s, so 0.4 s is before the follow action and 0.6 s is after
        // it. The move happens there although launches wait for the bar.
        ASSERT_EQ (run.runTo (at (0.4), trackID), 3);
        // Copied now, because the slot number alone cannot tell playing on from starting the same
        // slot again; a changed serial can.
        const auto serial = run.runtime->findTrack (trackID)->serial;
        const int after = run.runTo (at (0.6), trackID);

        EXPECT_NE (std::find (c.allowed.begin(), c.allowed.end(), after), c.allowed.end())
            << getFollowActionTypeName ((int)c.type) << " went to " << after;

        if (c.type == T::none)
            EXPECT_EQ (run.runtime->findTrack (trackID)->serial, serial) << "none plays on without a restart";

        // Slot 3 is the first of its own group, so currentGroupFirst launches it anew just as
        // globalPlayAgain does.
        if (c.type == T::globalPlayAgain || c.type == T::currentGroupFirst)
            EXPECT_NE (run.runtime->findTrack (trackID)->serial, serial) << "the clip starts again";

        // Of all the types globalStop alone asks the transport to stop; globalReturnToArrangement
        // silences the slot but leaves the transport running.
        EXPECT_EQ (launcher.consumeTransportStopRequest(), c.type == T::globalStop)
            << getFollowActionTypeName ((int)c.type);
    }
}

TEST_F (LauncherFixture, RoundRobinWalksTheSlotsInTurnFromAHubClip)
{
    fill (0, 0, 48, 1.0, { { FollowActionType::trackRoundRobin, 1.0 } });
    // Slots 1 and 2 lead straight back to slot 0, so the rotation must remember its place while
    // they play. Counting from the current slot each time would give 0, 1, 0, 1 and never reach
    // slot 2.
    fill (0, 1, 52, 1.0, { { FollowActionType::trackFirst, 1.0 } });
    fill (0, 2, 55, 1.0, { { FollowActionType::trackFirst, 1.0 } });

    LauncherRun run (*edit, { play (0.0, 0, 0) });
    std::vector<int> order;

    // Reads the slot in the middle of each half-second loop, away from the changes.
    for (int loop = 0; loop < 7; ++loop)
        order.push_back (run.runTo (at (0.25 + 0.5 * loop), track (0).getItemID()));

    // The rotation covers every filled slot, the hub too: after slot 2 it comes round to slot 0 itself.
    EXPECT_EQ (order, (std::vector<int>{ 0, 1, 0, 2, 0, 0, 1 }));
}

TEST_F (LauncherFixture, AWaveSlotPlaysItsFileFromTheStartOfEveryLoop)
{
    // A one-second ramp from 0 to 0.5.
    auto dir = makeTempFolder ("launcher-wave");
    auto file = dir.getChildFile ("ramp.wav");
    {
        juce::AudioBuffer<float> ramp (1, 44100);

        for (int i = 0; i < ramp.getNumSamples(); ++i)
            ramp.setSample (0, i, 0.5f * (float)i / 44100.0f);

        juce::WavAudioFormat wav;
        // The writer takes over the stream. Both go at the end of this block, which completes the
        // file before the clip below uses it.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (file.createOutputStream().release(), sr, 1, 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (ramp, 0, ramp.getNumSamples());
    }

    auto clip = track (0).getClipSlotList().getSlot (0)->insertWaveClip ("ramp", file, 0.0, 1.0);
    ASSERT_NE (clip, nullptr);
    // The loop covers half of the file, so the ramp is cut at 0.25 and has to jump back to 0 every
    // 22050 samples.
    clip->setLoopRangeBeats (0.0, 1.0); // half a second at 120 bpm

    const auto out = render (3.2, { play (0.3, 0, 0) });
    const int start = (int)at (2.0);
    const float* d = out.getReadPointer (0);

    EXPECT_EQ (rms (out, 0, 0, start), 0.0) << "silent before the bar line";
    // This sample is the divisor of the ratios below, so it must not be zero.
    EXPECT_GT (d[start + 11025], 0.0f);

    for (int loop = 0; loop < 2; ++loop)
    {
        const int first = start + loop * 22050;
        EXPECT_NEAR (d[first], 0.0f, 1.0e-6f) << "loop " << loop << " starts at the file's start";
        // Ratios cancel whatever gain the track applies. A quarter second into each loop the
        // values must agree, and the last sample of a loop is 22049 / 11025, nearly 2, times as
        // high.
        EXPECT_NEAR (d[first + 11025] / d[start + 11025], 1.0f, 1.0e-4f);
        EXPECT_NEAR (d[first + 22049] / d[start + 11025], 2.0f, 1.0e-3f) << "the ramp runs through the loop";
    }

    dir.deleteRecursively();
}

TEST_F (LauncherFixture, SlotNotesCutOffByAMuteEndWhenTheTrackPlaysAgain)
{
    fill (0, 0, 60, 8.0); // one note held through a two-bar loop
    fill (0, 1, 67, 8.0);
    auto first = track (0).getClipSlotList().getSlot (0)->getLaunchHandle();
    LivePlayback live (*edit);
    first->play();
    live.run (20);
    ASSERT_GT (rms (live.recorded, 0, 19 * 512, 512), 0.1);

    track (0).setMute (true); // the track stops running with the note on
    live.swapIn();
    live.run (20);
    // The track is not running, yet the stop must still be carried out at the bar line at 88200,
    // and the held note must be ended as well.
    first->stop(); // stops at beat 4 while muted
    live.run (200);
    EXPECT_EQ (first->getState(), LaunchHandle::State::stopped);

    track (0).setMute (false);
    live.swapIn();
    live.run (20);
    // Without a note-off for the held note the generator would sound again as soon as the track
    // runs.
    EXPECT_EQ (live.block.getMagnitude (0, 0, 512), 0.0f) << "the note held when the mute came has ended";
}

TEST_F (LauncherFixture, AMidiRenderHoldsTheNotesTheAudioRenderPlaysOfLaunchedSlots)
{
    // Track 0 has a timeline note (pitch 40) over the whole render; a launch
    // at 0.7 s starts slot 0 (a bar, 2 s) on the bar line at 2 s, which
    // follows into slot 1 (half a bar) after one loop, and back. Track 1 only plays a slot,
    // launched at 5 s and stopped at 7.1 s (on the bar line at 8 s).
    const FollowAction next{ FollowActionType::trackNext, 1.0 };
    auto timeline = track (0).insertMIDIClip ("timeline", 0.0, 10.0);
    timeline->getSequence().addNote (40, 0.0, 20.0, 100);
    fill (0, 0, 48, 4.0, { next });
    fill (0, 1, 60, 2.0, { next }); // half a bar: a loop of two beats
    fill (1, 2, 72);

    // The launch at 5 s starts on the bar line at 6 s. One script drives both renders, so their
    // results can be compared.
    const std::vector<ScriptedLaunch> script{ play (0.7, 0, 0), play (5.0, 1, 2), { at (7.1), Kind::stop, 1, 2 } };
    const auto audio = render (10.0, script);

    Renderer::Parameters p (*edit);
    p.time = { 0.0, 10.0 };
    p.tracksToDo = Renderer::allTracks (*edit);
    p.launchScript = script;
    p.createMidiFile = true;
    juce::TemporaryFile temp (".mid");
    p.destFile = temp.getFile();
    ASSERT_TRUE (Renderer::renderToFile (p));

    juce::MidiFile midi;
    juce::FileInputStream in (p.destFile);
    ASSERT_TRUE (midi.readFrom (in));
    // Ticks become seconds here so that the notes can be compared with times in the audio.
    midi.convertTimestampTicksToSeconds();
    // The notes of edit tracks 0 and 1 are read below from MIDI tracks 1 and 2.
    ASSERT_EQ (midi.getNumTracks(), 3);

    // (on, off, pitch) in seconds, per track.
    auto notesOf = [&midi] (int t)
    {
        std::vector<std::tuple<double, double, int>> notes;
        auto seq = *midi.getTrack (t);
        // Links each note-on to its note-off in this copy of the track; a note without one is
        // listed with an end of -1 and fails the comparison.
        seq.updateMatchedPairs();

        for (auto* e : seq)
            if (e->message.isNoteOn())
                notes.emplace_back (e->message.getTimeStamp(),
                                    e->noteOffObject != nullptr ? e->noteOffObject->message.getTimeStamp() : -1.0,
                                    e->message.getNoteNumber());
        return notes;
    };

    using Notes = std::vector<std::tuple<double, double, int>>;
    // The ten-second timeline note is cut at 2 s, when the slot takes over. Slot 0 then lasts 2 s
    // and slot 1 lasts 1 s in turn, and the last note ends with the render.
    EXPECT_EQ (notesOf (1), (Notes{ { 0.0, 2.0, 40 },
                                    { 2.0, 4.0, 48 },
                                    { 4.0, 5.0, 60 },
                                    { 5.0, 7.0, 48 },
                                    { 7.0, 8.0, 60 },
                                    { 8.0, 10.0, 48 } }));
    EXPECT_EQ (notesOf (2), (Notes{ { 6.0, 8.0, 72 } }));

    // The audio render plays what the file holds.
    for (auto& [on, off, pitch] : notesOf (1))
        EXPECT_EQ (pitchIn (audio, on + 0.05, 0.15), pitch) << on;
}
