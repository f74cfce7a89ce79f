/*
 * Runs the transport without an audio device. Control calls such as play, stop, seek and loop are
 * made directly, drive() then plays the part of the audio callback, and the tests read the
 * returned samples, the position and the play state. Order matters: a control call is heard in the
 * blocks driven after it, and the listener test passes events on by calling
 * dispatchPendingEvents() after driving. The fixture supplies an edit with one track at 44100 Hz,
 * so expected times are exact sample counts, often written in beats of 22050 samples.
 */
#include "TransportTestSupport.h"

using namespace vexadaw::engine;
using namespace vexadaw::engine::test;

namespace
{
constexpr int beat = 22050; // samples per beat at 120 bpm, 44100 Hz

struct TransportFixture : ::testing::Test
{
    void SetUp() override
    {
        edit->ensureNumberOfAudioTracks (1);
        track = edit->getAudioTracks()[0];
    }

    // The rate must stay 44100 for `beat` to be right. Tests may drive other block sizes than the
    // 512 given here; the looping test goes up to 4096.
    TransportControl& prepared()
    {
        auto& transport = edit->getTransport();
        transport.prepareToPlay (44100.0, 512);
        return transport;
    }

    // The edit is built on *engine, so the engine is declared first: it is then constructed before
    // the edit and destroyed after it.
    std::unique_ptr<Engine> engine = makeEngine();
    std::unique_ptr<Edit> edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
    AudioTrack* track = nullptr;
};
} // namespace

TEST_F (TransportFixture, StopSilencesEveryNoteAndPlayResumesWherePlaybackStopped)
{
    // The first two notes are held from beat 0 to 16 and so still sound when playback stops at
    // beat 2. The short ones at beats 2.5 and 3.5 start after the resume.
    addTone (*track, { { 57, 0.0, 16.0 }, { 64, 0.0, 16.0 }, { 69, 2.5, 0.5 }, { 72, 3.5, 0.5 } }, 10.0,
             ToneGeneratorPlugin::square, 0.3f);
    auto& transport = prepared();

    transport.play();
    auto first = drive (transport, 44100, 512);
    EXPECT_GT (rms (first, 0, 44000), 0.05);
    EXPECT_EQ (transport.getPositionSample(), 44100);

    transport.stop();
    auto stopped = drive (transport, 8192, 512);
    EXPECT_FALSE (transport.isPlaying());
    EXPECT_EQ (stopped.getMagnitude (0, 0, 8192), 0.0f) << "a held note kept sounding after stop";
    EXPECT_EQ (transport.getPositionSample(), 44100);

    // Resuming plays exactly what an offline render plays from that time.
    transport.play();
    // Resuming at beat 2 gives onsets half a beat and one and a half beats in, samples 11025 and
    // 33075. The held notes began at beat 0 and are not struck again, otherwise there would be an
    // onset at 0.
    auto resumed = drive (transport, 2 * beat, 512);
    EXPECT_EQ (transport.getPositionSample(), 44100 + 2 * beat);
    auto expected = renderEdit (*edit, { 1.0, 1.0 + 2.0 * beat / 44100.0 });

    ASSERT_EQ (onsets (resumed, 0), (std::vector<int>{ beat / 2, beat + beat / 2 }));
    // A step of 7 shares no factor with the block size 512, so the samples compared fall at
    // changing places within the blocks.
    for (int i = 0; i < resumed.getNumSamples(); i += 7)
        ASSERT_NEAR (resumed.getSample (0, i), expected.getSample (0, i), 1.0e-5f) << i;
}

TEST_F (TransportFixture, ALaunchedSlotStartsAStoppedTransportAndAGlobalStopFollowActionStopsIt)
{
    // The track itself gets no notes, so whatever sounds below comes from the launched slot.
    addTone (*track, {}, 10.0, ToneGeneratorPlugin::square, 0.3f);
    edit->getLauncher().ensureNumberOfScenes (1);
    // One bar of A4, then the follow action stops everything.
    auto clip =
        track->getClipSlotList().getSlot (0)->insertMIDIClip ("a", 0.0, edit->getTempoSequence().beatsToTime (4.0));
    clip->getSequence().addNote (69, 0.0, 4.0, 100);
    clip->setLoopRangeBeats (0.0, 4.0);
    FollowActionList (*clip).addAction (FollowActionType::globalStop, 1.0);

    auto& transport = prepared();
    drive (transport, 4096, 512); // the plan is adopted while standing
    ASSERT_FALSE (transport.isPlaying());

    auto handle = track->getClipSlotList().getSlot (0)->getLaunchHandle();
    ASSERT_TRUE (handle->play());
    EXPECT_TRUE (transport.isPlaying()) << "a launch starts a stopped transport";

    auto bar = drive (transport, 4 * beat, 512);
    EXPECT_GT (rms (bar, 0, 0, beat), 0.05) << "the slot plays from the bar line it was launched on";
    EXPECT_GT (rms (bar, 0, 3 * beat), 0.05);
    auto after = drive (transport, 4096, 512);
    // The follow action takes effect while blocks are processed, so pending events are dispatched
    // before the play state is asked for.
    transport.dispatchPendingEvents();
    EXPECT_FALSE (transport.isPlaying()) << "the globalStop follow action stops the transport";
    EXPECT_EQ (after.getMagnitude (0, 0, after.getNumSamples()), 0.0f);
}

TEST_F (TransportFixture, LoopingWrapsAtTheLoopEndToTheSampleWhateverTheBlockSize)
{
    addTone (*track, { { 60, 0.0, 0.25 }, { 62, 1.0, 0.25 }, { 64, 2.5, 0.25 } }, 10.0, ToneGeneratorPlugin::square);

    // With these sizes the loop end lies inside a block: sample 66150 is 150 samples into a block
    // of 300, for example. The wrap therefore has to split a block.
    for (const int blockSize : { 512, 300, 1 << 12 })
    {
        SCOPED_TRACE (blockSize);
        auto& transport = prepared();
        // The same transport serves all three block sizes and the previous pass left it at beat 2,
        // so it goes back to 0 first.
        transport.setPosition (0.0);
        ASSERT_TRUE (transport.setLoopRange ({ 0.5, 1.5 })); // beats 1 to 3
        transport.setLooping (true);
        transport.play();
        auto out = drive (transport, 8 * beat, blockSize);
        transport.stop();
        // Lets the audio side process the stop before the next pass prepares and starts the
        // transport again.
        drive (transport, 512, 512);

        const int b = beat;
        // Playback runs from beat 0 to 3, then repeats beats 1 to 3. The notes at beats 1 and 2.5
        // return at output beats 3 and 4.5, 5 and 6.5, then 7. Wraps at 3, 5 and 7 make three
        // passes, and the eighth beat ends at edit beat 2.
        EXPECT_EQ (onsets (out, 0), (std::vector<int>{ 0, b, b * 5 / 2, 3 * b, b * 9 / 2, 5 * b, b * 13 / 2, 7 * b }));
        EXPECT_EQ (transport.getLoopPassCount(), 3);
        EXPECT_EQ (transport.getPositionSample(), 2 * b);
    }

    auto& transport = edit->getTransport();
    EXPECT_FALSE (transport.setLoopRange ({ -1.0, 2.0 }));
    EXPECT_FALSE (transport.setLoopRange ({ 0.0, std::numeric_limits<double>::infinity() }));
    // Both refused ranges must leave the last accepted one in place.
    EXPECT_EQ (transport.getLoopRange(), TimeRange (0.5, 1.5));
}

TEST_F (TransportFixture, PositionAndBeatsFollowTheTempoSequence)
{
    auto& tempo = edit->getTempoSequence();
    // Beat 4 comes at 2 s, and from there a beat lasts a second: 4.25 s is beat 4 + 2.25 = 6.25.
    tempo.insertTempo (4.0, 60.0);
    tempo.getTimeSig (0)->setNumerator (6);
    tempo.getTimeSig (0)->setDenominator (8);
    auto& transport = prepared();

    struct Case
    {
        double seconds, beat;
    };

    for (auto c : { Case{ 0.0, 0.0 }, Case{ 1.0, 2.0 }, Case{ 2.0, 4.0 }, Case{ 3.0, 5.0 }, Case{ 4.25, 6.25 } })
    {
        transport.setPosition (c.seconds);
        EXPECT_DOUBLE_EQ (transport.getPosition(), c.seconds);
        EXPECT_NEAR (transport.getCurrentBeat(), c.beat, 1.0e-9) << c.seconds;
        EXPECT_NEAR (transport.getCurrentQuarterNote(), c.beat / 2.0, 1.0e-9) << "an eighth is half a quarter";
    }

    // The loop above left the position at 4.25 s, so reading 0 here shows that the negative time
    // was taken as the start.
    transport.setPosition (std::nan (""));
    transport.setPosition (-3.0);
    EXPECT_EQ (transport.getPosition(), 0.0);

    // Played, not set: two seconds at 120 bpm then 60 bpm.
    transport.play();
    drive (transport, 3 * 44100, 441);
    EXPECT_NEAR (transport.getCurrentBeat(), 5.0, 1.0e-9);
}

TEST_F (TransportFixture, ListenersHearPlayStateAndPlayheadFromTheAudioSide)
{
    struct Recorder : TransportControl::Listener
    {
        void playStateChanged (bool playing, bool recording) override { states.push_back ({ playing, recording }); }
        void playheadMoved (double s) override { seconds.push_back (s); }
        void meterTick() override { ++ticks; }
        std::vector<std::pair<bool, bool>> states;
        std::vector<double> seconds;
        int ticks = 0;
    } heard;

    auto& transport = prepared();
    transport.addListener (&heard);
    transport.play();
    transport.dispatchPendingEvents();
    EXPECT_TRUE (heard.states.empty()) << "nothing plays until the audio side has run";

    drive (transport, 4410, 441);
    transport.dispatchPendingEvents();
    transport.stop();
    drive (transport, 441, 441);
    transport.dispatchPendingEvents();

    EXPECT_EQ (heard.states, (std::vector<std::pair<bool, bool>>{ { true, false }, { false, false } }));
    ASSERT_FALSE (heard.seconds.empty());
    // Ten blocks of 441 samples end at 0.1 s, and the block driven after stop() must not move the
    // playhead on.
    EXPECT_DOUBLE_EQ (heard.seconds.back(), 0.1);
    // One tick for each of the three dispatchPendingEvents() calls above.
    EXPECT_EQ (heard.ticks, 3);
    transport.removeListener (&heard);
}

TEST_F (TransportFixture, AtRestItsTimerSlowsAndASeekOrPlayBringsItBack)
{
    // Its ticks show in the listeners' meterTick: 30 a second while the
    // transport moves, a few at rest, at once 30 again for a seek.
    struct Ticks : TransportControl::Listener
    {
        void meterTick() override { ++count; }
        int count = 0;
    } ticks;
    const juce::ScopedJuceInitialiser_GUI messageLoop; // the timer starts on a message thread
    auto& transport = prepared();
    transport.addListener (&ticks);
    // Clears the count, lets the message loop run for `ms` milliseconds and returns the ticks
    // heard in that time. The limits of 8 and 15 used below leave slack around the nominal rates,
    // as timers are not exact.
    auto ticksIn = [&] (int ms)
    {
        ticks.count = 0;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
        return ticks.count;
    };

    ticksIn (1500); // a second without movement
    EXPECT_LE (ticksIn (1000), 8) << "at rest the timer runs a few times a second";

    transport.setPosition (2.0);
    EXPECT_GE (ticksIn (1000), 15) << "a seek hurries the timer";
    ticksIn (1500);
    ASSERT_LE (ticksIn (1000), 8);

    transport.play();
    EXPECT_GE (ticksIn (1000), 15) << "play hurries the timer";
    transport.stop();
    transport.removeListener (&ticks);
}

TEST_F (TransportFixture, RecordArmLivesInTheTrackNodeAndUndoes)
{
    auto& undo = edit->getUndoManager();
    // A new transaction makes the undo below take back the arming alone, not the creation of the
    // track.
    undo.beginNewTransaction();
    TransportControl::setRecordArm (*track, true, RecordSource::midi, &undo);
    EXPECT_TRUE (TransportControl::isRecordArmed (*track));

    auto copy = Edit::createEditFromState (*engine, edit->getState(), Edit::EditRole::forEditing);
    EXPECT_TRUE (TransportControl::isRecordArmed (*copy->getAudioTracks()[0]));

    undo.undo();
    EXPECT_FALSE (TransportControl::isRecordArmed (*track));
}
