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
                                    rc.bufferStartSample + m.samplePosition, currentCallback });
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

        juce::AudioBuffer<float> out (2, blockSize * 32);
        int at = 0;
        const auto run = [&] (int callbacks)
        {
            for (int i = 0; i < callbacks; ++i, at += blockSize)
                callback (context, out, at);
        };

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
