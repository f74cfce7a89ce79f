#include "DeviceTestSupport.h"

#include <algorithm>
#include <vector>

// A transport taking the device over from another while it plays (a rebuilt
// edit replacing the old one), at the level of the engine: two hand-made
// edits, the device driven callback by callback on the test thread.

using namespace vexadaw::engine;
using namespace vexadaw::engine::test;

namespace
{
constexpr double rate = 44100.0;
constexpr int blockSize = 512;

/** Keeps every note-on and note-off it is handed, with the callback it came in. */
class NoteLogPlugin : public Plugin
{
public:
    static constexpr const char* xmlTypeName = "noteLog";

    struct Event
    {
        bool on = false;
        int note = 0, velocity = 0, offset = 0;
        int callback = 0;
        juce::int64 sample = 0; ///< edit sample of the event
    };

    explicit NoteLogPlugin (const PluginCreationInfo& info)
        : Plugin (info)
    {
        events.reserve (256);
    }

    ~NoteLogPlugin() override { notifyListenersOfDeletion(); }

    juce::String getPluginType() const override { return xmlTypeName; }
    juce::String getName() const override { return "Note log"; }
    bool takesMidiInput() override { return true; }
    void initialise (const PluginInitialisationInfo&) override {}

    void applyToBuffer (const PluginRenderContext& rc) override
    {
        if (rc.bufferForMidiMessages == nullptr)
            return;

        for (const auto m : *rc.bufferForMidiMessages)
        {
            const auto message = m.getMessage();

            if (message.isNoteOnOrOff() && events.size() < events.capacity())
                events.push_back ({ message.isNoteOn(), message.getNoteNumber(), message.getVelocity(),
                                    rc.bufferStartSample + m.samplePosition, currentCallback,
                                    timeToSample (rc.editTime.getStart(), rate) + m.samplePosition });
        }
    }

    int count (bool on, int note) const
    {
        int n = 0;

        for (auto& e : events)
            n += (e.on == on && e.note == note) ? 1 : 0;

        return n;
    }

    std::vector<Event> events;
    static inline int currentCallback = 0;
};

struct LoggedEdit
{
    explicit LoggedEdit (Engine& engine)
        : edit (Edit::createEmptyEdit (engine, Edit::EditRole::forEditing))
    {
        edit->ensureNumberOfAudioTracks (2);
        auto plugin = edit->createNewPlugin (NoteLogPlugin::xmlTypeName);
        log = dynamic_cast<NoteLogPlugin*> (plugin.get());
        edit->getAudioTracks()[0]->getPluginList().insertPlugin (plugin, 0);
    }

    TransportControl& transport() { return edit->getTransport(); }
    AudioTrack& track (int i) { return *edit->getAudioTracks()[i]; }

    std::unique_ptr<Edit> edit;
    juce::ReferenceCountedObjectPtr<NoteLogPlugin> log;
};

struct HandoverFixture : ::testing::Test
{
    HandoverFixture()
    {
        auto behaviour = std::make_unique<FolderBehaviour>();
        behaviour->folder = folder;
        engine = makeEngine (std::move (behaviour));
        engine->getPluginManager().registerBuiltInType<NoteLogPlugin>();
        NoteLogPlugin::currentCallback = 0;
    }

    /** One device callback of blockSize samples into `out` at `at`. */
    void callback (EditPlaybackContext& context, juce::AudioBuffer<float>& out, int at)
    {
        float* outs[2] = { out.getWritePointer (0, at), out.getWritePointer (1, at) };
        context.audioDeviceIOCallbackWithContext (nullptr, 0, outs, 2, blockSize, {});
        ++NoteLogPlugin::currentCallback;
    }

    /** A device playing `context` into `out` (`blocks` long), so many
        callbacks at a time from where it stopped. */
    struct Playing
    {
        HandoverFixture& fixture;
        EditPlaybackContext& context;
        juce::AudioBuffer<float> out;
        int at = 0;

        void operator() (int callbacks)
        {
            for (int i = 0; i < callbacks; ++i, at += blockSize)
                fixture.callback (context, out, at);
        }
    };

    Playing playing (EditPlaybackContext& context, int blocks)
    {
        return { *this, context, juce::AudioBuffer<float> (2, blockSize * blocks) };
    }

    ~HandoverFixture() override { folder.deleteRecursively(); }

    juce::File folder = makeTempFolder ("handover");
    std::unique_ptr<Engine> engine;
    juce::AudioDeviceManager deviceManager; // never opened: the tests play the device
    FakeDevice device{ rate, blockSize };
};
} // namespace

TEST_F (HandoverFixture, AKeyHeldOnTheInputGoesOnInTheNewTransportAndEndsOnceWhenReleased)
{
    const int fadeCallbacks = (int)std::ceil (EditPlaybackContext::handoverFadeSeconds * rate / blockSize);

    struct Case
    {
        const char* what;
        int releaseAt;    ///< callbacks after the switch callback (0: in it)
        bool oldHearsOff; ///< the old transport still plays then, under the fade
    };

    const std::vector<Case> cases = {
        { "released in the callback that switches", 0, true },
        { "released during the crossfade", 1, true },
        { "released after the crossfade", fadeCallbacks + 2, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        NoteLogPlugin::currentCallback = 0;
        LoggedEdit before (*engine), after (*engine);
        TransportControl::setRecordArm (before.track (0), true, RecordSource::midi);

        auto& context = before.transport().ensureContextAllocated (deviceManager);
        context.audioDeviceAboutToStart (&device);
        before.transport().play();

        auto run = playing (context, 32);

        context.injectMidi (juce::MidiMessage::noteOn (1, 60, (juce::uint8)90));
        run (4);

        // The key is down: the old transport took it and the new one arms
        // the track that continues the armed one.
        ASSERT_TRUE (after.transport().takeOverPlaybackFrom (before.transport()));
        EXPECT_TRUE (TransportControl::isRecordArmed (after.track (0)));
        EXPECT_FALSE (TransportControl::isRecordArmed (after.track (1)));
        const int switchCallback = NoteLogPlugin::currentCallback;

        for (int i = 0; i <= c.releaseAt; ++i)
        {
            if (i == c.releaseAt)
                context.injectMidi (juce::MidiMessage::noteOff (1, 60), 100);

            run (1);

            if (i < c.releaseAt)
                EXPECT_EQ (after.transport().getSoundingNotes (after.track (0)),
                           (std::vector<std::pair<int, int>>{ { 1, 60 } }))
                    << "the held key sounds in the new edit";
        }

        run (fadeCallbacks + 2);
        context.finishHandover();
        EXPECT_FALSE (context.isHandingOver());

        // The new edit: one note-on, at the switch with the velocity played,
        // and one note-off at the release.
        ASSERT_EQ (after.log->count (true, 60), 1);
        ASSERT_EQ (after.log->count (false, 60), 1);
        const auto on =
            *std::find_if (after.log->events.begin(), after.log->events.end(), [] (auto& e) { return e.on; });
        EXPECT_EQ (on.callback, switchCallback);
        EXPECT_EQ (on.offset, 0);
        EXPECT_EQ (on.velocity, 90);
        EXPECT_TRUE (after.transport().getSoundingNotes (after.track (0)).empty()) << "nothing stuck";

        // The old edit: started once, and ended by the release when it still
        // played then (it is silent after the fade either way).
        EXPECT_EQ (before.log->count (true, 60), 1);
        EXPECT_EQ (before.log->count (false, 60), c.oldHearsOff ? 1 : 0);

        after.transport().freePlaybackContext();
    }
}

TEST_F (HandoverFixture, TheLoopPassCountGoesOnInTheNewTransport)
{
    LoggedEdit before (*engine), after (*engine);
    auto& context = before.transport().ensureContextAllocated (deviceManager);
    context.audioDeviceAboutToStart (&device);
    // A loop of 1000 samples: about one wrap every other callback.
    before.transport().setLoopRange ({ 0.0, 1000.0 / rate });
    before.transport().setLooping (true);
    before.transport().play();

    juce::AudioBuffer<float> out (2, blockSize * 40);
    int at = 0;

    for (int i = 0; i < 12; ++i, at += blockSize)
        callback (context, out, at);

    const int passesBefore = before.transport().getLoopPassCount();
    ASSERT_GE (passesBefore, 5);

    ASSERT_TRUE (after.transport().takeOverPlaybackFrom (before.transport()));
    EXPECT_GE (after.transport().getLoopPassCount(), 0);

    for (int i = 0; i < 12; ++i, at += blockSize)
        callback (context, out, at);

    // Twelve more callbacks wrap five or six more times.
    EXPECT_GE (after.transport().getLoopPassCount(), passesBefore + 5);
    EXPECT_LE (after.transport().getLoopPassCount(), passesBefore + 7);

    // A fresh start counts from 0 again.
    after.transport().stop();
    after.transport().setPosition (0.0);
    after.transport().play();
    callback (context, out, at);
    EXPECT_EQ (after.transport().getLoopPassCount(), 0);
    after.transport().freePlaybackContext();
}

TEST_F (HandoverFixture, ATrackThatMovedKeepsItsArmMonitoringAndRecordingAcrossTheHandover)
{
    LoggedEdit before (*engine), after (*engine);
    // Track 0 of the old edit is track 1 of the new one, and the other way round.
    TransportControl::setRecordArm (before.track (0), true, RecordSource::midi);
    TransportControl::setRecordArm (before.track (1), true, RecordSource::audio);
    before.track (1).state.setProperty (TransportControl::monitorInputProperty, false, nullptr);

    auto& context = before.transport().ensureContextAllocated (deviceManager);
    context.audioDeviceAboutToStart (&device);
    before.transport().record (false);

    juce::AudioBuffer<float> out (2, blockSize * 40);
    int at = 0;
    context.injectMidi (juce::MidiMessage::noteOn (1, 64, (juce::uint8)100));

    for (int i = 0; i < 4; ++i, at += blockSize)
        callback (context, out, at);

    context.injectMidi (juce::MidiMessage::noteOff (1, 64));

    for (int i = 0; i < 4; ++i, at += blockSize)
        callback (context, out, at);

    ASSERT_TRUE (after.transport().takeOverPlaybackFrom (before.transport(), { 1, 0 }));

    EXPECT_TRUE (TransportControl::isRecordArmed (after.track (1)));
    EXPECT_EQ (after.track (1).state.getProperty (TransportRecorder::recordSourceProperty).toString(), "midi");
    EXPECT_FALSE (after.track (1).state.hasProperty (TransportControl::monitorInputProperty));
    EXPECT_TRUE (TransportControl::isRecordArmed (after.track (0)));
    EXPECT_EQ (after.track (0).state.getProperty (TransportRecorder::recordSourceProperty).toString(), "audio");
    EXPECT_FALSE ((bool)after.track (0).state.getProperty (TransportControl::monitorInputProperty, true));

    context.injectMidi (juce::MidiMessage::noteOn (1, 67, (juce::uint8)100));

    for (int i = 0; i < 4; ++i, at += blockSize)
        callback (context, out, at);

    context.injectMidi (juce::MidiMessage::noteOff (1, 67));

    for (int i = 0; i < 4; ++i, at += blockSize)
        callback (context, out, at);

    after.transport().stop();
    context.audioDeviceStopped();

    // Both MIDI takes are on the track that moved, the one from before the
    // handover and the one after it.
    std::vector<int> pitches;

    for (auto* clip : after.transport().getLastRecordedClips())
        if (auto* midi = dynamic_cast<MidiClip*> (clip))
        {
            EXPECT_EQ (clip->getTrack(), &after.track (1));

            for (auto& n : midi->getSequence().getNotes())
                pitches.push_back (n.pitch);
        }

    EXPECT_EQ (pitches, (std::vector<int>{ 64, 67 }));
    after.transport().freePlaybackContext();
}

TEST_F (HandoverFixture, ALoopingRecordingGoesOnNumberingItsPassesAfterTheHandover)
{
    LoggedEdit before (*engine), after (*engine);
    TransportControl::setRecordArm (before.track (0), true, RecordSource::midi);
    auto& context = before.transport().ensureContextAllocated (deviceManager);
    context.audioDeviceAboutToStart (&device);
    // A loop of four callbacks; a short note in each pass.
    before.transport().setLoopRange ({ 0.0, 4 * blockSize / rate });
    before.transport().setLooping (true);
    before.transport().record (false);

    juce::AudioBuffer<float> out (2, blockSize * 40);
    int at = 0;
    const auto playPasses = [&] (int passes)
    {
        for (int p = 0; p < passes; ++p)
            for (int i = 0; i < 4; ++i, at += blockSize)
            {
                if (i == 1)
                    context.injectMidi (juce::MidiMessage::noteOn (1, 60 + p, (juce::uint8)100));

                if (i == 2)
                    context.injectMidi (juce::MidiMessage::noteOff (1, 60 + p));

                callback (context, out, at);
            }
    };

    playPasses (3);
    ASSERT_EQ (before.transport().getLoopPassCount(), 3);
    ASSERT_TRUE (after.transport().takeOverPlaybackFrom (before.transport()));
    playPasses (2);
    EXPECT_EQ (after.transport().getLoopPassCount(), 5);
    after.transport().stop();
    context.audioDeviceStopped();

    // Every pass is a take of its own, numbered as it was played, before
    // the handover and after it.
    std::vector<int> passes;

    for (auto* clip : after.transport().getLastRecordedClips())
        passes.push_back ((int)clip->state.getProperty (TransportRecorder::recordedPassProperty, -1));

    std::sort (passes.begin(), passes.end());
    EXPECT_EQ (passes, (std::vector<int>{ 0, 1, 2, 3, 4 }));
    after.transport().freePlaybackContext();
}

//==============================================================================
namespace
{
/** Two tracks with a note log each and launcher slots, 4/4, launches on the
    bar. Slot clips loop four beats. */
struct SlotEdit
{
    SlotEdit (Engine& engine, double bpm)
        : edit (Edit::createEmptyEdit (engine, Edit::EditRole::forEditing))
    {
        edit->ensureNumberOfAudioTracks (2);
        edit->getTempoSequence().getTempo (0)->setBpm (bpm);

        for (auto* track : edit->getAudioTracks())
        {
            auto plugin = edit->createNewPlugin (NoteLogPlugin::xmlTypeName);
            logs.add (dynamic_cast<NoteLogPlugin*> (plugin.get()));
            track->getPluginList().insertPlugin (plugin, 0);
        }

        edit->getLauncher().ensureNumberOfScenes (2);
    }

    struct Note
    {
        int pitch;
        double beat, length;
    };

    /** Fills a slot; followNext: after one loop the track's next slot plays. */
    LaunchHandle::Ptr fill (int track, int slot, std::vector<Note> notes, bool followNext = false)
    {
        auto clip = slotAt (track, slot)->insertMIDIClip ("clip", 0.0, edit->getTempoSequence().beatsToTime (4.0));

        for (auto& n : notes)
            clip->getSequence().addNote (n.pitch, n.beat, n.length, 100);

        clip->setLoopRangeBeats (0.0, 4.0);

        if (followNext)
            FollowActionList (*clip).addAction (FollowActionType::trackNext, 1.0);

        return slotAt (track, slot)->getLaunchHandle();
    }

    ClipSlot::Ptr slotAt (int track, int slot)
    {
        return edit->getAudioTracks()[track]->getClipSlotList().getSlot (slot);
    }
    LaunchHandle::Ptr handle (int track, int slot) { return slotAt (track, slot)->getLaunchHandle(); }
    TransportControl& transport() { return edit->getTransport(); }

    /** The edit sample of a beat. */
    juce::int64 sampleOfBeat (double beat) { return timeToSample (edit->getTempoSequence().beatsToTime (beat), rate); }

    /** (pitch, edit sample) of the note-ons a track's log holds from callback `from` on. */
    std::vector<std::pair<int, juce::int64>> onsFrom (int track, int from) const
    {
        std::vector<std::pair<int, juce::int64>> ons;

        for (auto& e : logs[track]->events)
            if (e.on && e.callback >= from)
                ons.emplace_back (e.note, e.sample);

        return ons;
    }

    std::unique_ptr<Edit> edit;
    juce::ReferenceCountedArray<NoteLogPlugin> logs;
};

using Ons = std::vector<std::pair<int, juce::int64>>;
} // namespace

TEST_F (HandoverFixture, APlayingSlotGoesOnInTheNewTransportAtTheSameBeatWithoutStartingAgain)
{
    // Slot 0 of track 0 plays from beat 0: a long note and one on beat 3.
    // The device switches at beat 2.3, inside the long note.
    struct Case
    {
        const char* what;
        double bpmAfter;
        std::vector<int> origins; ///< empty: every track where it was
        int trackAfter;           ///< where the slot's track is in the new edit
    };

    const Case cases[] = {
        { "a rebuild that changed nothing the slot uses", 120.0, {}, 0 },
        { "the tempo changed from 120 to 100 bpm", 100.0, {}, 0 },
        { "the slot's track moved to the second place", 120.0, { 1, 0 }, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        NoteLogPlugin::currentCallback = 0;
        SlotEdit before (*engine, 120.0), after (*engine, c.bpmAfter);
        const std::vector<SlotEdit::Note> notes = { { 60, 0.0, 3.0 }, { 62, 3.0, 1.0 } };
        before.fill (0, 0, notes);
        after.fill (c.trackAfter, 0, notes);

        auto& context = before.transport().ensureContextAllocated (deviceManager);
        context.audioDeviceAboutToStart (&device);
        before.transport().play();
        ASSERT_TRUE (before.handle (0, 0)->play());

        auto run = playing (context, 400);

        run (99);
        ASSERT_EQ (before.handle (0, 0)->getState(), LaunchHandle::State::playing);
        ASSERT_TRUE (after.transport().takeOverPlaybackFrom (before.transport(), c.origins));
        const int switchCallback = NoteLogPlugin::currentCallback;
        run (1);

        // The new edit's handle plays the slot launched on beat 0.
        auto handle = after.handle (c.trackAfter, 0);
        EXPECT_EQ (handle->getState(), LaunchHandle::State::playing);
        EXPECT_NEAR (handle->getPlayedRange().getStart(), 0.0, 1e-9);
        const auto switchSample = after.transport().getPositionSample() - blockSize;

        while (after.transport().getCurrentBeat() < 5.5)
            run (1);

        // The long note starts again in the new instrument at the switch,
        // then the notes come at their beats of the new tempo, the loop
        // starting again on beat 4: no second start of the slot.
        EXPECT_EQ (after.onsFrom (c.trackAfter, 0),
                   (Ons{ { 60, switchSample }, { 62, after.sampleOfBeat (3.0) }, { 60, after.sampleOfBeat (4.0) } }));
        EXPECT_TRUE (after.onsFrom (1 - c.trackAfter, 0).empty());
        EXPECT_EQ (after.logs[c.trackAfter]->events.front().callback, switchCallback);
        EXPECT_EQ (before.onsFrom (0, 0), (Ons{ { 60, 0 } })) << "the old edit fades out without a new note";

        after.transport().stop();
        run (2);
        EXPECT_TRUE (after.transport().getSoundingNotes (*after.edit->getAudioTracks()[c.trackAfter]).empty());
        EXPECT_EQ (handle->getState(), LaunchHandle::State::stopped);
        after.transport().freePlaybackContext();
    }
}

TEST_F (HandoverFixture, QueuedLaunchesAndFollowActionsActAtTheirBarLineInTheNewTransport)
{
    // The device switches at beat 2.3; the next bar line is beat 4.
    enum class Pending
    {
        launchTakenByTheOldEdit,
        launchAskedJustBeforeTheSwitch,
        followActionAfterOneLoop,
        stopQueued
    };

    struct Case
    {
        const char* what;
        Pending pending;
        Ons expected; ///< note-ons of track 0 in the new edit after the switch: (pitch, beat)
    };

    const Case cases[] = {
        { "a launch the old edit had queued", Pending::launchTakenByTheOldEdit, { { 72, 4 } } },
        { "a launch asked of the old edit just before the switch",
          Pending::launchAskedJustBeforeTheSwitch,
          { { 72, 4 } } },
        { "a follow action due after the slot's first loop",
          Pending::followActionAfterOneLoop,
          { { 60, -1 }, { 72, 4 } } },
        { "a stop the old edit had queued", Pending::stopQueued, { { 60, -1 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        NoteLogPlugin::currentCallback = 0;
        SlotEdit before (*engine, 120.0), after (*engine, 120.0);
        const bool follow = c.pending == Pending::followActionAfterOneLoop;

        for (auto* e : { &before, &after })
        {
            e->fill (0, 0, { { 60, 0.0, 4.0 } }, follow);
            e->fill (0, 1, { { 72, 0.0, 4.0 } });
        }

        auto& context = before.transport().ensureContextAllocated (deviceManager);
        context.audioDeviceAboutToStart (&device);
        before.transport().play();
        const bool playsFirst =
            c.pending != Pending::launchTakenByTheOldEdit && c.pending != Pending::launchAskedJustBeforeTheSwitch;

        if (playsFirst)
            ASSERT_TRUE (before.handle (0, 0)->play());

        auto run = playing (context, 400);

        run (10);

        if (c.pending == Pending::launchTakenByTheOldEdit)
            ASSERT_TRUE (before.handle (0, 1)->play());
        else if (c.pending == Pending::stopQueued)
            ASSERT_TRUE (before.handle (0, 0)->stop());

        run (89);

        if (c.pending == Pending::launchAskedJustBeforeTheSwitch)
            ASSERT_TRUE (before.handle (0, 1)->play());

        ASSERT_TRUE (after.transport().takeOverPlaybackFrom (before.transport()));
        const int switchCallback = NoteLogPlugin::currentCallback;
        run (1);
        const auto switchSample = after.transport().getPositionSample() - blockSize;

        // The new edit's handles report what waits for the bar line.
        if (playsFirst)
            EXPECT_EQ (after.handle (0, 0)->getState(), c.pending == Pending::stopQueued
                                                            ? LaunchHandle::State::queuedToStop
                                                            : LaunchHandle::State::playing);
        else
            EXPECT_EQ (after.handle (0, 1)->getState(), LaunchHandle::State::queuedToPlay);

        while (after.transport().getCurrentBeat() < 6.0)
            run (1);

        Ons expected;

        for (auto [pitch, beat] : c.expected)
            expected.emplace_back (pitch, beat < 0 ? switchSample : after.sampleOfBeat ((double)beat));

        EXPECT_EQ (after.onsFrom (0, switchCallback), expected);

        const bool endsPlaying = c.pending != Pending::stopQueued;
        EXPECT_EQ (after.handle (0, 1)->getState(),
                   endsPlaying ? LaunchHandle::State::playing : LaunchHandle::State::stopped);

        if (endsPlaying)
            EXPECT_NEAR (after.handle (0, 1)->getPlayedRange().getStart(), 4.0, 1e-9);
        else
            EXPECT_TRUE (after.transport().getSoundingNotes (*after.edit->getAudioTracks()[0]).empty())
                << "the stopped slot's note ended";

        after.transport().freePlaybackContext();
    }
}

TEST_F (HandoverFixture, ASlotEmptyInTheNewEditStopsThereWithoutAStuckNote)
{
    NoteLogPlugin::currentCallback = 0;
    SlotEdit before (*engine, 120.0), after (*engine, 120.0);
    before.fill (0, 0, { { 60, 0.0, 4.0 } });
    before.fill (1, 0, { { 48, 0.0, 4.0 } });
    after.fill (1, 0, { { 48, 0.0, 4.0 } }); // track 0's clip is gone

    auto& context = before.transport().ensureContextAllocated (deviceManager);
    context.audioDeviceAboutToStart (&device);
    before.transport().play();
    ASSERT_TRUE (before.edit->getLauncher().launchScene (0));

    auto run = playing (context, 400);
    auto& out = run.out;
    auto& at = run.at;

    run (99);
    ASSERT_TRUE (after.transport().takeOverPlaybackFrom (before.transport()));
    run (1);

    while (after.transport().getCurrentBeat() < 6.0)
        run (1);

    // Track 0 has nothing to play in the new edit; track 1 plays on.
    EXPECT_TRUE (after.onsFrom (0, 0).empty());
    EXPECT_TRUE (after.transport().getSoundingNotes (*after.edit->getAudioTracks()[0]).empty());
    EXPECT_EQ (after.onsFrom (1, 0).size(), 2u) << "held at the switch, then again on beat 4";
    EXPECT_EQ (after.handle (1, 0)->getState(), LaunchHandle::State::playing);

    // The old edit, the only one that sounded the note, is no longer played.
    EXPECT_FALSE (context.isHandingOver());
    after.transport().freePlaybackContext();
}

TEST_F (HandoverFixture, AKeyHeldAcrossTheHandoverWhileRecordingIsOneNoteFromPressToRelease)
{
    // The new edit at the same tempo, and at another: the note keeps its
    // beats either way.
    for (const double bpmAfter : { 120.0, 90.0 })
    {
        SCOPED_TRACE (bpmAfter);
        LoggedEdit before (*engine), after (*engine);
        after.edit->getTempoSequence().getTempo (0)->setBpm (bpmAfter);
        TransportControl::setRecordArm (before.track (0), true, RecordSource::midi);
        auto& context = before.transport().ensureContextAllocated (deviceManager);
        context.audioDeviceAboutToStart (&device);
        before.transport().record (false);

        juce::AudioBuffer<float> out (2, blockSize * 40);
        int at = 0;
        const auto play = [&] (int callbacks)
        {
            for (int i = 0; i < callbacks; ++i, at += blockSize)
                callback (context, out, at);
        };

        play (2);
        context.injectMidi (juce::MidiMessage::noteOn (1, 60, (juce::uint8)100));
        const auto pressedBeat = before.edit->getTempoSequence().getTempoMap()->timeToBeats (at / rate);
        play (4);
        ASSERT_TRUE (after.transport().takeOverPlaybackFrom (before.transport()));
        const auto switchedAt = after.transport().getPositionSample();
        play (3);
        context.injectMidi (juce::MidiMessage::noteOff (1, 60));
        const auto newMap = after.edit->getTempoSequence().getTempoMap();
        const auto releasedBeat = newMap->timeToBeats ((double)(switchedAt + 3 * blockSize) / rate);
        play (3);
        after.transport().stop();
        context.audioDeviceStopped();

        std::vector<MidiNote> notes;
        double clipStartBeat = 0.0;

        for (auto* clip : after.transport().getLastRecordedClips())
            if (auto* midi = dynamic_cast<MidiClip*> (clip))
            {
                clipStartBeat = newMap->timeToBeats (clip->getEditTimeRange().getStart());
                for (const auto& n : midi->getSequence().getNotes())
                    notes.push_back (n);
            }

        // Within a sample: the new timeline counts whole samples.
        const double oneSample = 2.0 / rate;
        ASSERT_EQ (notes.size(), 1u) << "neither cut at the switch nor started again after it";
        EXPECT_NEAR (clipStartBeat + notes[0].startBeat, pressedBeat, oneSample);
        EXPECT_NEAR (clipStartBeat + notes[0].startBeat + notes[0].lengthBeats, releasedBeat, oneSample);
        after.transport().freePlaybackContext();
    }
}
