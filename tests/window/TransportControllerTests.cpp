// The transport controller without a window: a real session, a live edit
// built from a small song, plain buttons, and a window that only counts what
// it was asked. Each action is checked on what the engine's transport does
// (its position, loop range, record arm), and a recording is played through
// a playback context on a hand-driven device, so the take it keeps is the
// one the engine recorded.

#include "builder/BuilderTestSupport.h"
#include "engine/FakeDevice.h"
#include "engine/playback/EditPlaybackContext.h"
#include "live/LiveEdit.h"
#include "session/SongSession.h"
#include "song/SongWriter.h"
#include "window/controllers/TransportController.h"

#include <gtest/gtest.h>

using namespace vexadaw;

namespace
{
/** The rest of the window, as far as the transport reaches it. */
struct CountingTransportWindow final : TransportController::Window
{
    explicit CountingTransportWindow (SongSession& s)
        : session (s)
    {
    }
    const Song& shownSong() const override { return session.song(); }
    bool isEditPending() const override { return editPending; }
    void catchUpEdit() override { ++catchUps; }
    void transportStopped() override { ++stops; }
    bool tellsLink() const override { return false; }
    int primaryTrack() const override { return selectedTrack; }
    void recordingKept (bool) override { ++recordingsKept; }
    void showLoopOnRuler (double start, double end) override { ruler = { start, end }; }
    void refreshContextTray() override {}
    void repaintDisplay() override {}
    void tappedTempo (double bpm) override { tapped = bpm; }
    void setStatus (const juce::String& text) override { status = text; }
    void logToChat (const juce::String& line) override { chat.add (line); }
    void reportError (const juce::String& text) override { errors.add (text); }
    void later (int, std::function<void()>) override {}

    SongSession& session;
    bool editPending = false;
    int selectedTrack = -1, catchUps = 0, stops = 0, recordingsKept = 0;
    std::pair<double, double> ruler{ -1.0, -1.0 };
    double tapped = 0.0;
    juce::String status;
    juce::StringArray chat, errors;
};

class Transport : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
    buildertest::TempRoot root;
    std::unique_ptr<engine::Engine> engine = buildertest::makeEngine();
    LiveEdit live{ *engine };
    SongSession session{ root.root };
    CountingTransportWindow window{ session };
    juce::AudioDeviceManager devices; // never opened: a test drives the device by hand
    TransportController transport{ window, session, devices };
    juce::TextButton play{ "Play" }, rec{ "Rec" }, loop{ "Loop" };

    void SetUp() override
    {
        Song song;
        song.bpm = 120.0; // a beat is half a second
        song.tracks = { buildertest::faustTrack ("lead", "bass_warm"), buildertest::faustTrack ("bass", "bass_warm") };
        song.lengthBars = 32;
        song.tracks[0].notes = { { 96.0, 1.0, 60, 0.8, 1.0 } };
        const auto file = root.file ("songs/play.json", songToText (song));
        ASSERT_TRUE (session.loadSong (file));
        live.rebuildEdit (session.song());
        ASSERT_NE (live.getEdit(), nullptr);
        transport.attach (live, { play, rec, loop });
    }

    engine::TransportControl& engineTransport() { return live.getEdit()->getTransport(); }
    double position() { return engineTransport().getPosition(); }
};
} // namespace

TEST_F (Transport, StopReturnsToThePlayheadTheUserSet)
{
    // Put at beat 8 while stopped: Play starts there.
    transport.seekToBeat (8.0);
    EXPECT_DOUBLE_EQ (transport.getState().cueBeat, 8.0);
    play.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    ASSERT_TRUE (engineTransport().isPlaying());
    EXPECT_NEAR (position(), 4.0, 1.0e-6);
    EXPECT_EQ (play.getButtonText(), "Stop");
    EXPECT_EQ (window.catchUps, 1) << "a stale edit catches up before the start";

    // A seek while playing moves what plays, not where Play starts.
    transport.seekToBeat (20.0);
    EXPECT_NEAR (position(), 10.0, 1.0e-6);
    EXPECT_DOUBLE_EQ (transport.getState().cueBeat, 8.0);

    transport.togglePlay(); // the space bar and the menu's play
    EXPECT_FALSE (engineTransport().isPlaying());
    EXPECT_EQ (play.getButtonText(), "Play");
    EXPECT_EQ (window.stops, 1);
    transport.togglePlay();
    EXPECT_NEAR (position(), 4.0, 1.0e-6) << "the next Play starts where the user put the playhead";
    transport.stop();

    // Home forgets it: bar 1, and with the loop on, the loop's start.
    transport.goHome();
    EXPECT_DOUBLE_EQ (transport.getState().cueBeat, -1.0);
    transport.start (true);
    EXPECT_NEAR (position(), 0.0, 1.0e-6);
    transport.stop();
    transport.rulerLoopRegion (4.0, 12.0);
    transport.start (true);
    EXPECT_NEAR (position(), 2.0, 1.0e-6);
    transport.stop();

    // Nothing moves for a beat that is not a number.
    transport.seekToBeat (std::nan (""));
    EXPECT_NEAR (position(), 2.0, 1.0e-6);
}

// Link's start and an outside MIDI clock's START take one path: bar 1,
// whatever the user cued, the Play button showing it, and no catch-up or
// Link request of the window's own Play.
TEST_F (Transport, AnOutsideStartPlaysFromBarOneWhateverTheUserCued)
{
    transport.seekToBeat (8.0);
    transport.startFromBarOne();
    ASSERT_TRUE (engineTransport().isPlaying());
    EXPECT_NEAR (position(), 0.0, 1.0e-6);
    EXPECT_EQ (play.getButtonText(), "Stop");
    EXPECT_EQ (window.catchUps, 0);
    EXPECT_DOUBLE_EQ (transport.getState().cueBeat, 8.0) << "the user's cue stays for the next Play";

    // While it plays, a second start changes nothing.
    transport.seekToBeat (20.0);
    transport.startFromBarOne();
    EXPECT_NEAR (position(), 10.0, 1.0e-6);
    transport.stop();
    EXPECT_EQ (play.getButtonText(), "Play");
}

TEST_F (Transport, PlayAskedForWhileTheEditIsBuiltStartsWhenItIsThere)
{
    window.editPending = true;
    transport.togglePlay();
    EXPECT_FALSE (engineTransport().isPlaying());
    EXPECT_EQ (play.getButtonText(), "Stop");
    EXPECT_TRUE (window.status.startsWith ("loading play - it plays")) << window.status;
    window.editPending = false;
    transport.editOpened();
    EXPECT_TRUE (engineTransport().isPlaying());
    transport.stop();

    // A second press takes it back; so does another song coming.
    window.editPending = true;
    transport.togglePlay();
    transport.togglePlay();
    EXPECT_EQ (play.getButtonText(), "Play");
    transport.togglePlay();
    transport.newEditComing();
    window.editPending = false;
    transport.editOpened();
    EXPECT_FALSE (engineTransport().isPlaying());
}

TEST_F (Transport, TheLoopSwitchAndItsRegionReachTheEngine)
{
    struct Case
    {
        const char* what;
        std::function<void()> act;
        bool looping;
        double startSeconds, endSeconds;
        const char* status;
    };
    const Case cases[] = {
        // Loop on with no region: eight bars from the bar of the playhead (beat 37 -> bars 10-17).
        { "the Loop button at beat 37",
          [&]
          {
              transport.seekToBeat (37.0);
              loop.triggerClick();
          },
          true, 18.0, 34.0, "looping bars 10-17 (drag the ruler to change)" },
        { "the menu's loop off", [&] { transport.toggleLoop(); }, false, 18.0, 34.0, "loop off" },
        { "a ruler drag", [&] { transport.rulerLoopRegion (4.0, 8.0); }, true, 2.0, 4.0, "" },
        { "an empty ruler drag", [&] { transport.rulerLoopRegion (8.0, 8.0); }, false, 2.0, 4.0, "" },
        { "a canvas region", [&] { transport.canvasLoopRegion (0.0, 16.0); }, true, 0.0, 8.0, "loop bars 1-4" },
        { "a canvas region turned round", [&] { transport.canvasLoopRegion (8.0, 4.0); }, false, 0.0, 8.0,
          "loop cleared" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        window.status = {};
        c.act();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        EXPECT_EQ (engineTransport().isLooping(), c.looping);
        EXPECT_EQ (loop.getToggleState(), c.looping);
        EXPECT_NEAR (engineTransport().getLoopRange().getStart(), c.startSeconds, 1.0e-6);
        EXPECT_NEAR (engineTransport().getLoopRange().getEnd(), c.endSeconds, 1.0e-6);
        EXPECT_EQ (window.status, c.status);
    }
    EXPECT_EQ (window.ruler, std::make_pair (8.0, 4.0));

    // Another song: no region, looping off, the ruler cleared.
    transport.loopOver (4.0, 8.0);
    EXPECT_TRUE (engineTransport().isLooping());
    transport.clearLoop();
    transport.applyLoopRange();
    EXPECT_FALSE (engineTransport().isLooping());
    EXPECT_FALSE (transport.getState().hasLoopRegion());
    EXPECT_EQ (window.ruler, std::make_pair (-1.0, -1.0));
}

TEST_F (Transport, RecordArmsOneTrackAndStopKeepsTheTakeInTheSong)
{
    // Rec with no lane selected arms nothing.
    rec.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    EXPECT_FALSE (rec.getToggleState());
    EXPECT_EQ (window.status, "select an instrument lane first (click its header)");
    EXPECT_FALSE (engineTransport().isRecording());

    // The bass lane: only its engine track is armed, and the engine records.
    window.selectedTrack = 1;
    auto tracks = live.getEdit()->getAudioTracks();
    engine::TransportControl::setRecordArm (*tracks[0], true, engine::RecordSource::midi); // monitoring
    engine::EditPlaybackContext context (engineTransport(), devices);
    engine::test::FakeDevice device (44100.0, 512);
    context.audioDeviceAboutToStart (&device);
    transport.toggleRecord(); // a control surface's record key: a click on Rec
    ASSERT_TRUE (rec.getToggleState());
    EXPECT_EQ (transport.getState().armedTrack, 1);
    EXPECT_FALSE (engine::TransportControl::isRecordArmed (*tracks[0])) << "a take goes to one track alone";
    EXPECT_TRUE (engine::TransportControl::isRecordArmed (*tracks[1]));
    EXPECT_TRUE (engineTransport().isRecording());
    EXPECT_EQ (play.getButtonText(), "Stop");

    // A note played into the device's callbacks for a second.
    juce::AudioBuffer<float> out (3, 512);
    const float* ins[2] = {};
    float* outs[3] = { out.getWritePointer (0), out.getWritePointer (1), out.getWritePointer (2) };
    for (int block = 0; block < 86; ++block)
    {
        if (block == 20)
            context.injectMidi (juce::MidiMessage::noteOn (1, 50, (juce::uint8)100));
        if (block == 60)
            context.injectMidi (juce::MidiMessage::noteOff (1, 50));
        context.audioDeviceIOCallbackWithContext (ins, 0, outs, 3, 512, {});
    }

    // Stop ends the take as Rec off does: kept in the song, Rec off, the arm let go.
    transport.stop();
    EXPECT_FALSE (rec.getToggleState());
    EXPECT_FALSE (engineTransport().isRecording());
    EXPECT_FALSE (engineTransport().isPlaying());
    EXPECT_FALSE (engine::TransportControl::isRecordArmed (*tracks[1]));
    EXPECT_EQ (transport.getState().armedTrack, -1);
    EXPECT_EQ (window.recordingsKept, 1);
    const auto& notes = session.song().tracks[1].notes;
    ASSERT_EQ (notes.size(), 1u) << "the played note is the bass's";
    EXPECT_EQ (notes[0].pitch, 50);
    EXPECT_EQ (session.song().tracks[0].notes.size(), 1u) << "the lead monitored but did not record";
    context.audioDeviceStopped();
}

TEST_F (Transport, ClickAndTapReachTheEngineAndTheTempoField)
{
    ClickOptions click;
    click.on = true;
    click.gain = 0.1f; // below the quietest the engine takes
    click.countIn = 1; // one bar
    transport.setClickOptions (click);
    auto settings = engineTransport().getClickSettings();
    EXPECT_TRUE (settings.enabled);
    EXPECT_FLOAT_EQ (settings.gain, 0.2f);
    EXPECT_EQ (settings.countInMode, 1);

    live.rebuildEdit (session.song());
    EXPECT_TRUE (engineTransport().getClickSettings().enabled) << "a rebuilt edit keeps them";
    transport.setClickOn (false);
    EXPECT_FALSE (engineTransport().getClickSettings().enabled);
    EXPECT_EQ (window.status, "metronome off");

    // Three taps half a second apart: 120 bpm for the tempo field.
    for (double t : { 1000.0, 1500.0, 2000.0 })
        transport.tapTempo (t);
    EXPECT_DOUBLE_EQ (window.tapped, 120.0);
}
