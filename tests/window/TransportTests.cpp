// The hand side of the main component on a real device: play, loop, song or
// take, click, recording (MIDI injected into the playback context, audio from
// the JACK dummy's inputs), renames, the rack, the song picker and the
// position display. Runs under Xvfb and a JACK dummy server of its own.
#include "WindowTestSupport.h"
#include "core/UiPrefs.h"
#include "session/SongSession.h"
#include "song/SongReader.h"
#include "window/MainComponent.h"

#include <gtest/gtest.h>

#include <map>

using namespace vexadaw;
using vexadaw::test::clickButton;
using vexadaw::test::FixtureRoot;
using vexadaw::test::ScopedEnv;
using vexadaw::test::waitFor;

namespace
{
/** 120 bpm (half a second a beat), 20 bars of 4/4: a Faust keys track, a
    Faust lead, an audio track; a controller bound to the keys' volume. */
const char* songText = R"({"bpm": 120, "lengthBars": 20, "tracks": [
    {"name": "keys", "source": {"kind": "faust", "id": "pad_warm"}, "notes": [{"start": 0, "len": 1, "pitch": 60}]},
    {"name": "lead", "source": {"kind": "faust", "id": "pad_warm"}, "notes": []},
    {"name": "room", "source": {"kind": "audio"}}],
  "midiMap": [{"cc": 21, "track": "keys", "param": "Volume"}]})";

// The base is built first, so song() and the temporary root exist when the members below are
// initialised. The tests declare the fixture before their MainComponent: the variable and the song
// file must be in place when the window is constructed, and they are torn down after it.
struct Fixture : FixtureRoot
{
    ScopedEnv songVariable{ "VEXADAW_SONG", "hand" };
    juce::File file = [this]
    {
        // Written while the fixture is constructed. A test that needs another song replaces this
        // file's text before it creates the MainComponent.
        auto f = song ("hand");
        f.replaceWithText (songText);
        return f;
    }();
};

/** Runs the message loop until the condition holds or the time is up. */
void pause (int ms)
{
    // Dispatches messages for the given time instead of sleeping, so timers and posted messages go
    // on running during the wait.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// Needs an open edit, since getEdit() is dereferenced without a check. It looks the edit up on
// every call, so a call made after a rebuild reaches the current transport, while a reference kept
// from before belongs to the old edit.
engine::TransportControl& transportOf (MainComponent& mc)
{
    return mc.getLiveEdit()->getEdit()->getTransport();
}

bool hasDevice (MainComponent& mc)
{
    // The order matters: transportOf() dereferences the edit, so the null check on the edit has to
    // come before it in the && chain.
    return mc.getDeviceManager().getCurrentAudioDevice() != nullptr && mc.getLiveEdit()->getEdit() != nullptr &&
           transportOf (mc).getCurrentPlaybackContext() != nullptr;
}

/** Waits until the device has played this much more audio (however long a
    loaded machine takes for it), then ticks the main timer once so that the
    meters show what that audio held: what a check of silence needs before
    it can say that nothing sounded. */
bool letTheDevicePlay (MainComponent& mc, double seconds)
{
    // Neither the context nor the device is checked here, so callers establish hasDevice() first.
    auto* context = transportOf (mc).getCurrentPlaybackContext();
    const auto rate = mc.getDeviceManager().getCurrentAudioDevice()->getCurrentSampleRate();
    // The target is counted in samples, not wall time: half a second at 48000 Hz adds 24000
    // samples to what the context has already processed.
    const auto until = context->getNumSamplesProcessed() + (juce::int64) (seconds * rate);
    // On a timeout the meters are not refreshed, so the caller must treat false as a failure and
    // not read the levels.
    if (! waitFor ([&] { return context->getNumSamplesProcessed() >= until; }))
        return false;
    mc.tick();
    return true;
}

// Plays the pitches one after another, never overlapping: 120 ms held and 60 ms of gap, so four
// notes take about 0.72 s. It returns after the last gap, which gives the device time to take the
// final note-off before the caller stops a recording.
void playNotes (MainComponent& mc, std::initializer_list<int> pitches)
{
    auto* context = transportOf (mc).getCurrentPlaybackContext();
    for (int pitch : pitches)
    {
        context->injectMidi (juce::MidiMessage::noteOn (1, pitch, (juce::uint8)100));
        pause (120);
        context->injectMidi (juce::MidiMessage::noteOff (1, pitch));
        pause (60);
    }
}
} // namespace

TEST (HandTransport, PlaysFromZeroOrTheLoopStartAndTheLoopWraps)
{
    Fixture fx;
    MainComponent mc;
    // The waits below depend on a position that advances with the device's audio, so the test
    // needs a device and not just an edit.
    VEXA_NEED_AUDIO_DEVICE (hasDevice (mc), "no audio device");
    auto& transport = transportOf (mc);

    // Set on the engine directly and not through seekToBeat(), so the controller has no cue to
    // return to. Play therefore starts at 0 and not at 6 s (beat 12).
    transport.setPosition (6.0);
    mc.getTransport().togglePlay();
    EXPECT_EQ (mc.getPlayButton().getButtonText(), "Stop");
    ASSERT_TRUE (waitFor ([&] { return transport.getPosition() > 0.05; }));
    // A start from the old place would read 6 s or more. The limit of 3 s leaves a slow machine
    // room to overshoot the 0.05 s waited for above.
    EXPECT_LT (transport.getPosition(), 3.0) << "play starts at 0, not where the transport stood";
    mc.getTransport().togglePlay();
    EXPECT_FALSE (transport.isPlaying());
    EXPECT_EQ (mc.getPlayButton().getButtonText(), "Play");

    // Loop beats 8..10: 4 s to 5 s.
    mc.getTransport().rulerLoopRegion (8.0, 10.0);
    EXPECT_TRUE (mc.getLoopButton().getToggleState());
    EXPECT_TRUE (transport.isLooping());
    mc.getTransport().togglePlay();
    // Past 4.01 s the playhead is inside the region, so the start was the loop's start and not 0,
    // where the earlier run began.
    ASSERT_TRUE (waitFor ([&] { return transport.getPosition() > 4.01; }));
    // One pass lasts a second; the long limit is for a loaded machine.
    ASSERT_TRUE (waitFor ([&] { return transport.getLoopPassCount() >= 1; }, 15000)) << "the loop wraps";
    const double p = transport.getPosition();
    // The position is read while playing, so the bounds are the loop's 4 s and 5 s with a small
    // margin: 10 ms below and 50 ms above.
    EXPECT_GE (p, 3.99);
    EXPECT_LE (p, 5.05);
    mc.getTransport().stop();

    // An empty region turns looping off.
    mc.getTransport().rulerLoopRegion (8.0, 8.0);
    EXPECT_FALSE (mc.getLoopButton().getToggleState());
    EXPECT_FALSE (transport.isLooping());
}

TEST (HandTransport, TheOutMeterRisesWhilePlayingAndRestsAfterStop)
{
    Fixture fx;
    // Four bars of one held note, so the output has something to show.
    fx.file.replaceWithText (R"({"bpm": 120, "lengthBars": 4, "tracks": [
        {"name": "keys", "source": {"kind": "faust", "id": "supersaw"},
         "notes": [{"start": 0, "len": 16, "pitch": 60, "vel": 1.0}]}]})");
    MainComponent mc;
    VEXA_NEED_AUDIO_DEVICE (hasDevice (mc), "no audio device");

    EXPECT_TRUE (mc.hand.meterAttached);
    // These tests take a level of -99 dB or less as silence and one above -60 dB as sound. The
    // reading before Play shows that the later rise comes from the note.
    EXPECT_LE (mc.hand.masterLevels.masterDb, -99.0f);
    mc.getTransport().togglePlay();
    ASSERT_TRUE (waitFor ([&] { return mc.hand.masterLevels.masterDb > -60.0f; }, 30000))
        << "the note reaches the output meter through the timer";
    // The louder side is enough, so the check does not depend on how the instrument spreads its
    // sound between left and right.
    EXPECT_GT (juce::jmax (mc.hand.masterLevels.leftPeakDb, mc.hand.masterLevels.rightPeakDb), -60.0f);
    mc.getTransport().stop();
    // Polled because the level does not have to drop at the moment of the stop; the instrument's
    // release may still be sounding.
    EXPECT_TRUE (waitFor ([&] { return mc.hand.masterLevels.masterDb <= -99.0f; }, 30000))
        << "after stop the meter falls back to silence";
}

TEST (HandTransport, LoopButtonAtThePlayheadLoopsEightBars)
{
    Fixture fx;
    MainComponent mc;
    // No audio device is needed here: the loop region and its engine range can be checked on a
    // stopped transport.
    ASSERT_NE (mc.getLiveEdit()->getEdit(), nullptr);
    transportOf (mc).setPosition (18.5); // beat 37
    // The state is set silently and the handler called by hand, so the handler finds the button
    // already on and runs exactly once.
    mc.getLoopButton().setToggleState (true, juce::dontSendNotification);
    mc.getTransport().loopButtonClicked();
    // Beat 37 lies in the bar that starts at beat 36 (37 / 4 rounds down to 9, and 9 * 4 = 36).
    // Eight bars of four beats add 32, which gives 68. The status counts bars from 1, hence 10-17,
    // and beat 36 is 18 s at 120 bpm.
    EXPECT_DOUBLE_EQ (mc.getTransport().getState().loopStart, 36.0);
    EXPECT_DOUBLE_EQ (mc.getTransport().getState().loopEnd, 68.0);
    EXPECT_EQ (mc.getStatus(), "looping bars 10-17 (drag the ruler to change)");
    EXPECT_TRUE (transportOf (mc).isLooping());
    EXPECT_NEAR (transportOf (mc).getLoopRange().getStart(), 18.0, 1e-6);
}

TEST (HandTransport, AuditionSwitchesTheEditByDeltaAndBack)
{
    Fixture fx;
    MainComponent mc;
    auto* live = mc.getLiveEdit();
    // Kept to compare addresses later: the same pointer after a switch shows that the edit was
    // changed in place.
    auto* edit = live->getEdit();
    ASSERT_NE (edit, nullptr);

    // The pending take is set up by hand as a copy of the song with one extra note on the lead.
    // The song's own lead is empty, so a count of 1 or 0 tells which of the two the edit holds.
    mc.lanesState.takeSong = mc.getSession().song();
    mc.lanesState.takeSong.tracks[1].notes.push_back ({ 2.0, 1.0, 67, 0.9, 1.0 });
    // Set after the take song is filled, since toggleListen() switches to that song when a take is
    // pending.
    mc.take.takePending = true;

    mc.toggleListen();
    EXPECT_EQ (mc.getListenButton().getButtonText(), "Audition: TAKE");
    EXPECT_EQ (live->getEdit(), edit) << "a delta, not a rebuild";
    EXPECT_EQ (live->getLastBuiltSong().tracks[1].notes.size(), 1u);
    EXPECT_EQ (mc.getChatLog().strings.getLast(), "[ui] transport + canvas -> PROPOSAL (preview, read-only)");

    mc.toggleListen();
    EXPECT_EQ (mc.getListenButton().getButtonText(), "Audition: off");
    // Switching back must also leave the edit object in place, with only the take's note removed.
    EXPECT_EQ (live->getEdit(), edit);
    EXPECT_TRUE (live->getLastBuiltSong().tracks[1].notes.empty());

    // A streamed take with none pending: "Listen live" starts playback.
    mc.take.takePending = false;
    // With no take pending, this flag gives the same button its other role: the captions read
    // "Listen" instead of "Audition", and the toggle starts and stops the transport, which the
    // audition checks above do not ask of it.
    mc.take.liveTakeStreaming = true;
    mc.toggleListen();
    EXPECT_EQ (mc.getListenButton().getButtonText(), "Listen: LIVE");
    EXPECT_TRUE (transportOf (mc).isPlaying());
    mc.toggleListen();
    EXPECT_EQ (mc.getListenButton().getButtonText(), "Listen live");
    EXPECT_FALSE (transportOf (mc).isPlaying());
}

TEST (HandTransport, ClickSettingsReachEveryEdit)
{
    Fixture fx;
    MainComponent mc;
    ASSERT_NE (mc.getLiveEdit()->getEdit(), nullptr);
    ClickOptions click;
    click.on = true;
    click.gain = 0.1f;
    click.countIn = 4; // one beat
    mc.getTransport().setClickOptions (click);
    auto settings = transportOf (mc).getClickSettings();
    EXPECT_TRUE (settings.enabled);
    // The requested gain of 0.1 lies below the engine's minimum and arrives as 0.2.
    EXPECT_FLOAT_EQ (settings.gain, 0.2f);
    EXPECT_EQ (settings.countInMode, 4);

    // A rebuilt edit gets them too.
    mc.getLiveEdit()->rebuildEdit (mc.getSession().song());
    // Read again through transportOf(): settings is a copy, and the rebuild may have put another
    // edit with another transport in place.
    settings = transportOf (mc).getClickSettings();
    EXPECT_TRUE (settings.enabled);
    EXPECT_EQ (settings.countInMode, 4);

    // The CLK button as the user clicks it: the engine follows, and the next
    // start of the program remembers it.
    ASSERT_TRUE (clickButton (mc.getClickButton()));
    // The options set above had already switched the click on in the engine, so this line alone
    // does not show the effect of the press. The stored preference on the next line does.
    EXPECT_TRUE (transportOf (mc).getClickSettings().enabled);
    // The second argument is the opposite of the expected value, here and in the check after the
    // second press, so a fallback value cannot pass for a stored one.
    EXPECT_TRUE (uiPrefBool ("click", false));
    ASSERT_TRUE (clickButton (mc.getClickButton()));
    EXPECT_FALSE (transportOf (mc).getClickSettings().enabled);
    EXPECT_EQ (mc.getStatus(), "metronome off");
    EXPECT_FALSE (uiPrefBool ("click", true));
}

TEST (HandRecording, ACountInIsNoStall)
{
    Fixture fx;
    MainComponent mc;
    VEXA_NEED_AUDIO_DEVICE (hasDevice (mc), "no audio device");
    // With the window's own clock stopped, the ticks that count are the ones the test makes
    // itself.
    mc.getTickClock().stop();
    // Starts from the current options and changes the count-in alone. Two bars are 8 beats, at
    // half a second each.
    auto click = mc.getTransport().getState().click;
    click.countIn = 2; // two bars: four seconds
    mc.getTransport().setClickOptions (click);
    mc.selectTrackFromCanvas (1, false);
    mc.getRecButton().setToggleState (true, juce::dontSendNotification);
    mc.getTransport().armRecord (true);
    ASSERT_TRUE (waitFor ([&] { return transportOf (mc).isCountingIn(); }, 30000));
    // Eighty ticks in a tight loop with no waiting between them, so they fit into the four seconds
    // during which the transport counts in.
    for (int i = 0; i < 8 * 10; ++i)
        mc.tick();
    // Guards the check that follows: if the count-in were already over, a log without a stall line
    // would say nothing about ticks during a count-in.
    ASSERT_TRUE (transportOf (mc).isCountingIn()) << "the ticks ran within the count-in";
    for (const auto& line : mc.getChatLog())
        EXPECT_FALSE (line.contains ("STALLED")) << line;
    // Ends the take before the window is destroyed.
    mc.getRecButton().setToggleState (false, juce::dontSendNotification);
    mc.getTransport().armRecord (false);
}

TEST (HandRecording, ArmingWithoutALaneTurnsRecOff)
{
    Fixture fx;
    MainComponent mc;
    // The button is put on first, as a click would leave it, so the check below shows that
    // armRecord() itself switches it off again when it refuses.
    mc.getRecButton().setToggleState (true, juce::dontSendNotification);
    mc.getTransport().armRecord (true);
    EXPECT_FALSE (mc.getRecButton().getToggleState());
    EXPECT_EQ (mc.getStatus(), "select an instrument lane first (click its header)");
}

TEST (HandRecording, MidiLandsOnTheTrackArmedAtTheStart)
{
    Fixture fx;
    MainComponent mc;
    VEXA_NEED_AUDIO_DEVICE (hasDevice (mc), "no audio device");
    // A reference to the session's song, so the notes that the recording adds later can be seen
    // through it.
    auto& song = mc.getSession().song();

    mc.selectTrackFromCanvas (1, false);
    // The pair stands for a click on Rec: the button's new state first, then the action that the
    // click would trigger.
    mc.getRecButton().setToggleState (true, juce::dontSendNotification);
    mc.getTransport().armRecord (true);
    ASSERT_TRUE (transportOf (mc).isRecording());
    // Makes sure the transport is rolling before the first note is injected.
    ASSERT_TRUE (waitFor ([&] { return transportOf (mc).getPosition() > 0.1; }));
    playNotes (mc, { 60, 62, 64, 65 });

    // The selection moves before Rec goes off: the notes still go to "lead".
    mc.selectTrackFromCanvas (0, false);
    // By now keys is selected, so a take that followed the selection would end up in tracks[0].
    mc.getRecButton().setToggleState (false, juce::dontSendNotification);
    mc.getTransport().armRecord (false);

    // Four notes went in and lead was empty before. The count of 1 for keys is the note it already
    // had in the fixture's song.
    EXPECT_EQ (song.tracks[1].notes.size(), 4u);
    EXPECT_EQ (song.tracks[0].notes.size(), 1u);
    // An absent property reads as an empty string, so the comparison holds for clips that carry no
    // recordedPass mark.
    for (const auto& clip : mc.getLiveEdit()->getEdit()->getAudioTracks()[1]->getClips())
        EXPECT_EQ (clip->state.getProperty ("recordedPass").toString(), juce::String())
            << "recorded clips leave the edit (the song's notes play instead)";
    // The edit was brought up to date with the song, so the new notes are in what Play will use.
    EXPECT_EQ (mc.getLiveEdit()->getLastBuiltSong().tracks[1].notes.size(), 4u);

    // Saved: the file holds them.
    Song saved;
    // Parsed from disk straight after Rec goes off, with no wait for the autosave, so the save has
    // to be part of ending the take.
    ASSERT_TRUE (parseSong (fx.file, saved));
    EXPECT_EQ (saved.tracks[1].notes.size(), 4u);
}

// Stop ends a recording as Rec off does: by the Play/Stop button and by
// Space, the take is kept, Rec is off, and the next Play only plays.
TEST (HandRecording, StopDisarmsRecSoTheNextPlayOnlyPlays)
{
    Fixture fx;
    MainComponent mc;
    VEXA_NEED_AUDIO_DEVICE (hasDevice (mc), "no audio device");
    auto& song = mc.getSession().song();
    mc.selectTrackFromCanvas (1, false);

    // Both ways of stopping go through the same checks. The ASSERT in the first lambda leaves that
    // lambda alone when it fails; the loop body then goes on to its own checks.
    const std::function<void()> stops[] = { [&] { ASSERT_TRUE (clickButton (mc.getPlayButton())); },
                                            [&] { mc.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)); } };
    // Carries the count from one round to the next, because the second take is recorded onto the
    // same track as the first.
    size_t notes = 0;
    for (const auto& stop : stops)
    {
        ASSERT_TRUE (clickButton (mc.getRecButton()));
        ASSERT_TRUE (mc.getRecButton().getToggleState());
        // Checked without a wait: with no count-in set, recording starts as soon as Rec is
        // clicked.
        ASSERT_TRUE (transportOf (mc).isRecording());
        ASSERT_TRUE (waitFor ([&] { return transportOf (mc).getPosition() > 0.1; }));
        playNotes (mc, { 60 });
        stop();
        EXPECT_FALSE (mc.getRecButton().getToggleState()) << "Stop disarms Rec";
        EXPECT_FALSE (transportOf (mc).isPlaying());
        EXPECT_FALSE (transportOf (mc).isRecording());
        EXPECT_EQ (mc.getTransport().getState().armedTrack, -1);
        // Compared with the count before this round and not with a fixed number, since the track
        // already holds the first take in the second round.
        EXPECT_GT (song.tracks[1].notes.size(), notes) << "the take is kept";
        notes = song.tracks[1].notes.size();

        // The next Space plays and records nothing.
        mc.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey));
        ASSERT_TRUE (waitFor ([&] { return transportOf (mc).isPlaying(); }));
        EXPECT_FALSE (transportOf (mc).isRecording());
        // A note sent while the transport plays with Rec off. If the track had stayed armed, the
        // count checked below would have grown.
        playNotes (mc, { 64 });
        mc.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey));
        EXPECT_FALSE (transportOf (mc).isPlaying());
        EXPECT_EQ (song.tracks[1].notes.size(), notes) << "playing after the stop recorded nothing";
    }
}

TEST (HandRecording, LoopRecordingKeepsThePassesApart)
{
    Fixture fx;
    MainComponent mc;
    VEXA_NEED_AUDIO_DEVICE (hasDevice (mc), "no audio device");
    auto& transport = transportOf (mc);
    auto& song = mc.getSession().song();

    // Beats 4 to 6 are 2 s to 3 s at 120 bpm. The region has to be set before arming, because
    // arming is what decides that this is a loop recording.
    mc.getTransport().rulerLoopRegion (4.0, 6.0); // one second
    mc.selectTrackFromCanvas (1, false);
    mc.getRecButton().setToggleState (true, juce::dontSendNotification);
    mc.getTransport().armRecord (true);
    ASSERT_TRUE (mc.getTransport().getState().loopRecording);
    // Waits until the playhead is just inside the region. One note with its gap takes about 0.18
    // s, so it fits into the one-second pass.
    ASSERT_TRUE (waitFor ([&] { return transport.getPosition() > 2.05; }));
    playNotes (mc, { 60 });
    // The second note must not be sent before the loop has wrapped, or both notes would fall into
    // the same pass.
    ASSERT_TRUE (waitFor ([&] { return transport.getLoopPassCount() >= 1; }, 15000));
    ASSERT_TRUE (waitFor ([&] { return transport.getPosition() > 2.05; }));
    playNotes (mc, { 72 });
    mc.getRecButton().setToggleState (false, juce::dontSendNotification);
    mc.getTransport().armRecord (false);

    // Fatal on failure, because back() on an empty vector is undefined.
    ASSERT_FALSE (song.tracks[1].notes.empty());
    EXPECT_EQ (song.tracks[1].notes.back().pitch, 72) << "the last pass becomes the notes";
    for (const auto& n : song.tracks[1].notes)
        EXPECT_NE (n.pitch, 60) << "the first pass is banked, not merged";
    // The earlier passes are kept under "takes" in the track's extra properties. If the key is
    // missing, the default is a void value and the isArray() check fails instead of a crash.
    auto takes = song.tracks[1].extras.getProperty ("takes", {});
    ASSERT_TRUE (takes.isArray());
    EXPECT_GE (takes.size(), 1);
}

TEST (HandRecording, AnAudioTakeLandsInTheSongWithItsClip)
{
    Fixture fx;
    MainComponent mc;
    VEXA_NEED_AUDIO_DEVICE (hasDevice (mc), "no audio device");
    // A device that only plays is not enough here: the argument true asks for the names of inputs.
    VEXA_NEED_AUDIO_DEVICE (! mc.getDeviceManager().getCurrentDeviceTypeObject()->getDeviceNames (true).isEmpty(),
                            "the device type has no inputs");

    // Track 2 is the audio track, so arming it records the device's input and not MIDI.
    mc.selectTrackFromCanvas (2, false);
    mc.getRecButton().setToggleState (true, juce::dontSendNotification);
    mc.getTransport().armRecord (true);
    // Arming reopens the device with its inputs: slow on a busy machine.
    ASSERT_TRUE (waitFor ([&] { return transportOf (mc).isRecording(); }, 20000));
    EXPECT_EQ (mc.getTransport().getState().armedWaveInputs, 1);
    // Records a little over half a second. The check on the file's length asks for 0.3 s, which
    // leaves room for the start and end of the take.
    ASSERT_TRUE (waitFor ([&] { return transportOf (mc).getPosition() > 0.6; }));
    mc.getRecButton().setToggleState (false, juce::dontSendNotification);
    mc.getTransport().armRecord (false);

    const auto& track = mc.getSession().song().tracks[2];
    ASSERT_EQ (track.audioClips.size(), 1u);
    // The folder belongs to this test's own root and starts without takes, so one recording must
    // leave exactly one file.
    auto takes = fx.root.getChildFile ("songs/takes").findChildFiles (juce::File::findFiles, false, "*.wav");
    ASSERT_EQ (takes.size(), 1);
    // The clip's path may have a folder in front of the name, hence contains() and not equality.
    EXPECT_TRUE (track.audioClips[0].file.contains (takes[0].getFileName()));
    EXPECT_GT (MainComponent::audioFileSeconds (takes[0]), 0.3);
}

TEST (HandCommands, RenameKeepsLearnedControlsAndLaneHeight)
{
    Fixture fx;
    MainComponent mc;
    auto* live = mc.getLiveEdit();
    ASSERT_EQ (live->getMidiBindings().size(), 1u);
    // A parameter that is not null means the song's controller mapping found the volume of the
    // track called "keys".
    ASSERT_NE (live->getMidiBindings()[0].parameter, nullptr);
    // Lane heights are stored under the track's name, so a rename has to move the entry to the new
    // key.
    mc.view.laneHeights["keys"] = 120;

    EXPECT_TRUE (mc.renameTrack (0, "a very long name for the keys"));
    const auto& song = mc.getSession().song();
    // The name is cut to its first 24 characters. The expectations that follow use the stored
    // name, not the typed one.
    EXPECT_EQ (song.tracks[0].name, "a very long name for the");
    // The mapping refers to its track by name as well; left with the old name it would no longer
    // find the track.
    EXPECT_EQ (song.midiMap[0].track, song.tracks[0].name);
    ASSERT_EQ (live->getMidiBindings().size(), 1u);
    EXPECT_NE (live->getMidiBindings()[0].parameter, nullptr) << "the controller still moves the fader";
    // Asked with count() because operator[] would create the missing entry.
    EXPECT_EQ (mc.view.laneHeights.count ("keys"), 0u);
    EXPECT_EQ (mc.view.laneHeights[song.tracks[0].name], 120);
    EXPECT_EQ (mc.getChatLog().strings.getLast(), "[ui] track renamed: a very long name for the");

    mc.getSongs().undo();
    EXPECT_EQ (mc.getSession().song().tracks[0].name, "keys");
}

TEST (HandCommands, RackChangesUndoAndSlotsKeepTheirPlugins)
{
    Fixture fx;
    MainComponent mc;
    auto& song = mc.getSession().song();

    // Master chain: a reverb, a VST3 that is not installed, a saturator.
    mc.openRackForChannel (-1);
    // Changing a chain in place takes three steps in this order: announce it while the song still
    // has the old chain, so that undo can return to it, then change the chain, then call
    // rackChainChanged() to bring the edit up to date.
    mc.rackChainAboutToChange();
    song.master.clear();
    for (auto id : { "fx_reverb", "vst3:NoSuchPluginAnywhere", "fx_saturate" })
    {
        SongFx f;
        f.id = id;
        song.master.push_back (f);
    }
    mc.rackChainChanged();
    EXPECT_EQ (mc.getChatLog().strings.getLast(), "[ui] master chain -> 3 fx");

    // Slots are numbered by the song's chain, not by the plug-ins that loaded. With the middle one
    // missing, the saturator is still slot 2, although it is the second plug-in present.
    auto reverb = mc.rackPluginForSlot (0);
    auto saturator = mc.rackPluginForSlot (2);
    ASSERT_NE (reverb, nullptr);
    ASSERT_NE (saturator, nullptr);
    EXPECT_NE (reverb, saturator);
    EXPECT_EQ (mc.rackPluginForSlot (1), nullptr) << "the missing slot has no plug-in, not its neighbour's";
    // One past the end of the chain gives null as well.
    EXPECT_EQ (mc.rackPluginForSlot (3), nullptr);

    // Removing slot 0 keeps the selected saturator selected.
    mc.hand.rackSelectedSlot = 2;
    mc.removeRackSlot (0);
    ASSERT_EQ (song.master.size(), 2u);
    // The selection is an index, so it has to move down from 2 to 1 to stay on the same effect
    // when a slot before it goes.
    EXPECT_EQ (mc.hand.rackSelectedSlot, 1);
    EXPECT_EQ (song.master[(size_t)mc.hand.rackSelectedSlot].id, "fx_saturate");

    // Undo brings back the chain as it was before the change.
    mc.getSongs().undo();
    // Removing the slot was an undo step of its own, so the first undo restores three effects and
    // the second goes back to before the chain was filled.
    ASSERT_EQ (mc.getSession().song().master.size(), 3u);
    EXPECT_EQ (mc.getSession().song().master[0].id, "fx_reverb");
    mc.getSongs().undo();
    EXPECT_EQ (mc.getSession().song().master.size(), 0u) << "the first change undone: the song's own chain";

    // Channel -3 opens bus 1.
    mc.openRackForChannel (-3);
    // Negative channel numbers stand for channels that are not tracks: -1 opened the master above,
    // and -3 gives bus index 1. The masterSelected flag is set for a bus too.
    EXPECT_EQ (mc.hand.rackTarget, (RackTarget{ RackTarget::bus, 1 }));
    EXPECT_TRUE (mc.hand.masterSelected);
}

TEST (HandCommands, TempoFieldNewSongAndBuses)
{
    Fixture fx;
    MainComponent mc;
    auto& field = mc.getTempoField();
    EXPECT_EQ (field.getText(), "120 BPM");
    // One value above the accepted range, one below it and one that is no number. After each the
    // field must show the old tempo again and the song must be unchanged.
    for (auto rejected : { "300", "12", "fast" })
    {
        // Sent synchronously, so the field's handler has finished before the checks run.
        field.setText (rejected, juce::sendNotificationSync);
        EXPECT_EQ (field.getText(), "120 BPM") << rejected;
        EXPECT_EQ (mc.getSession().song().bpm, 120.0);
    }
    field.setText ("+5", juce::sendNotificationSync);
    // A leading plus is relative to the current tempo: 120 + 5 = 125.
    EXPECT_EQ (mc.getSession().song().bpm, 125.0);
    EXPECT_EQ (field.getText(), "125 BPM");
    EXPECT_NEAR (mc.getLiveEdit()->getEdit()->getTempoSequence().getTempo (0)->getBpm(), 125.0, 1e-9);

    for (double t : { 1000.0, 1500.0, 2000.0 })
        mc.getTransport().tapTempo (t);
    // Taps 500 ms apart give 60000 / 500 = 120. The song stood at 125, so the value shows that the
    // tap was applied.
    EXPECT_EQ (mc.getSession().song().bpm, 120.0);
    EXPECT_EQ (mc.getStatus(), "tap -> 120.0 bpm");

    mc.addReturnBus ("verb");
    mc.addReturnBus ("verb");
    // The id is already taken by the first bus, so the second gets a number appended.
    EXPECT_EQ (mc.getSession().song().buses.back().id, "verb2");
    // Three tracks and two buses; a bus takes an audio track in the edit.
    EXPECT_EQ (mc.getLiveEdit()->getEdit()->getNumAudioTracks(), 5) << "the buses reached the edit";

    // An added track starts empty (no stray note) and reaches the edit.
    mc.addTrack (*trackForMenuItem ("faust", "pad_warm"));
    mc.addTrack (*trackForMenuItem ("audio", {}));
    const auto& added = mc.getSession().song().tracks;
    ASSERT_EQ (added.size(), 5u);
    EXPECT_TRUE (added[3].notes.empty());
    EXPECT_TRUE (added[4].notes.empty());
    EXPECT_EQ (mc.getLiveEdit()->getLastBuiltSong().tracks.size(), 5u);
    EXPECT_EQ (mc.getChatLog().strings.getLast(), "[ui] track added: audio");

    // Puts untitled_1 on disk, so the new song has to choose the next free number instead of
    // writing over it.
    fx.writeSong ("untitled_1");
    mc.getSongs().newSong();
    EXPECT_EQ (mc.getSession().songName(), "untitled_2");
    EXPECT_EQ (mc.getSession().song().tracks.size(), 4u);
}

TEST (HandTimeline, PositionDisplaySeeksAndPaints)
{
    Fixture fx;
    MainComponent mc;
    ASSERT_NE (mc.getLiveEdit()->getEdit(), nullptr);
    auto& lcd = mc.getTransportLCD();
    // A fixed size, because the pixel checks further down use coordinates inside it.
    lcd.setBounds (0, 0, 220, 36);

    transportOf (mc).setPosition (4.5 + 0.125); // beat 9.25: bar 3, beat 2, second sixteenth
    // Bars, beats and sixteenths count from 1. Beat 9.25 is two whole bars, one beat and a quarter
    // of a beat, hence 3.2.2, and 4.625 s is shown with one decimal.
    EXPECT_EQ (mc.getTransport().display(), "3.2.2  |  0:04.6");

    // A made-up single click, handed to the component directly; the editor must be open when the
    // call returns.
    lcd.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0, 0, 0, 0, &lcd,
                                     &lcd, juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 1, false));
    ASSERT_TRUE (lcd.isEditing());
    lcd.getEditor()->setText ("5.3");
    lcd.getEditor()->onReturnKey();
    EXPECT_FALSE (lcd.isEditing());
    // Bar 5, beat 3 is 4 * 4 + 2 = 18 beats from the start, so 9 s at 120 bpm.
    EXPECT_NEAR (transportOf (mc).getPosition(), 9.0, 1e-6);
    EXPECT_EQ (mc.getStatus(), "-> 5.3");
    mc.getTransport().typedPosition ("1:30");
    // A colon makes the text minutes and seconds. The song is 20 bars or 40 s long, so a typed
    // position is not held back at the song's end.
    EXPECT_NEAR (transportOf (mc).getPosition(), 90.0, 1e-6);
    mc.getTransport().typedPosition ("nonsense");
    EXPECT_NEAR (transportOf (mc).getPosition(), 90.0, 1e-6) << "an unreadable position moves nothing";
    EXPECT_TRUE (mc.getStatus().startsWith ("cannot read the position"));

    transportOf (mc).setPosition (125.4);
    auto image = lcd.createComponentSnapshot (lcd.getLocalBounds());
    auto gallery = juce::File (VEXADAW_GALLERY);
    gallery.createDirectory();
    juce::PNGImageFormat png;
    // The pictures are for looking at. If the file cannot be opened, the picture is skipped and
    // the checks on the image still run.
    if (auto out = gallery.getChildFile ("transport_lcd.png").createOutputStream())
        png.writeImageToStream (image, *out);
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0) << "rounded corner";
    // Searches the area of the digits for one strongly blue pixel, which avoids depending on the
    // exact shape of the glyphs.
    bool accentText = false;
    for (int x = 10; x < 200 && ! accentText; ++x)
        for (int y = 8; y < 28; ++y)
            accentText = accentText || image.getPixelAt (x, y).getBlue() > 200;
    EXPECT_TRUE (accentText);

    auto& chip = mc.getSaveChip();
    chip.setBounds (0, 0, 48, 20);
    // Puts the session into the unsaved state that the chip displays and that the click below
    // clears.
    mc.getSongs().markEdited();
    auto dirty = chip.createComponentSnapshot (chip.getLocalBounds());
    if (auto out = gallery.getChildFile ("save_chip_dirty.png").createOutputStream())
        png.writeImageToStream (dirty, *out);
    EXPECT_GT (dirty.getPixelAt (7, 10).getRed(), 200) << "orange dot while edits wait";
    chip.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0, 0, 0, 0,
                                      &chip, &chip, juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 1,
                                      false));
    EXPECT_EQ (mc.getStatus(), "saved " + mc.getSession().songName());
    // -1 means that no autosave is waiting.
    EXPECT_EQ (mc.getSession().unsavedCountdown, -1);
    EXPECT_TRUE (chip.isFlashing());
}

TEST (HandTimeline, SongPickerOpensClosesAndLoads)
{
    Fixture fx;
    // Written before the window exists; its different tempo shows in the tempo field that the song
    // really was loaded.
    fx.writeSong ("other", 97.0);
    MainComponent mc;
    mc.openSongPicker();
    ASSERT_NE (mc.getSongPicker(), nullptr);
    EXPECT_TRUE (mc.getSongPicker()->getShownNames().contains ("other"));
    mc.openSongPicker();
    EXPECT_EQ (mc.getSongPicker(), nullptr) << "a second click closes it";

    mc.openSongPicker();
    mc.getSongPicker()->setFilter ("oth");
    ASSERT_EQ (mc.getSongPicker()->getShownNames(), juce::StringArray ("other"));
    // Calls the picker's callback as choosing a row would. The window lets go of the picker during
    // the call, so the pointer has to be fetched again and is null.
    mc.getSongPicker()->onOpen ("other");
    EXPECT_EQ (mc.getSongPicker(), nullptr);
    EXPECT_EQ (mc.getSession().songName(), "other");
    EXPECT_EQ (mc.getTempoField().getText(), "97 BPM");

    // Edits waiting for the autosave are saved before another song opens.
    mc.getSession().song().bpm = 101.0;
    // The song was changed directly, so the session must be told; this is what starts the autosave
    // countdown.
    mc.getSongs().markEdited();
    mc.getSongs().pick ("hand");
    EXPECT_EQ (mc.getSession().songName(), "hand");
    Song left;
    // Read from disk: the tempo of 101 must have been written although the countdown had not run
    // out.
    ASSERT_TRUE (parseSong (fx.song ("other"), left));
    EXPECT_EQ (left.bpm, 101.0);
    EXPECT_EQ (mc.getSession().unsavedCountdown, -1) << "the countdown does not carry over to the new song";
    mc.getSongs().pick ("other");

    // A path that leaves the songs folder, a song that does not exist, and the song that is
    // already open. After each one, "other" is still the current song.
    for (auto bad : { "../hand", "missing", "other" })
    {
        mc.getSongs().pick (bad);
        EXPECT_EQ (mc.getSession().songName(), "other") << bad;
    }
    pause (20); // the closed pickers are deleted by posted messages
}

TEST (HandTimeline, ViewsAndLaneHeights)
{
    Fixture fx;
    MainComponent mc;
    mc.setSize (1400, 900);
    mc.pickView (3);
    EXPECT_EQ (mc.currentView(), 3);
    mc.pickView (4);
    EXPECT_EQ (mc.currentView(), 4);
    EXPECT_FALSE (mc.hand.mixOn) << "Live switches Mix off";
    mc.pickView (1);
    EXPECT_EQ (mc.currentView(), 1);
    mc.pickView (0);
    EXPECT_EQ (mc.currentView(), 0);

    for (int i = 0; i < 3; ++i)
        mc.stepLaneHeight (1);
    // Three steps up at a factor of 1.12 each: 1.12 * 1.12 * 1.12 = 1.404928. A step of 0 goes
    // back to exactly 1.
    EXPECT_NEAR (mc.view.laneScale, 1.404928f, 1e-5f);
    // The scale also has to be in the state that getViewState() hands out.
    EXPECT_NEAR (mc.getViewState().laneScale, 1.404928f, 1e-5f);
    mc.stepLaneHeight (0);
    EXPECT_EQ (mc.view.laneScale, 1.0f);

    mc.showViewSpan (0.0, 0.005);
    EXPECT_EQ (mc.hand.zoom, 0.0) << "a tiny span is ignored";
}

// TEST registers its case during static initialisation, so the tests defined below this function
// run as well.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    // Must live until the tests have finished, since they use components and the message loop.
    juce::ScopedJuceInitialiser_GUI gui;
    return RUN_ALL_TESTS();
}

TEST (HandPreview, AGuideNoteSoundsWhileStoppedUntilThePreviewStops)
{
    Fixture fx;
    // An empty lead and a keys track whose only note comes late.
    fx.file.replaceWithText (R"({"bpm": 120, "lengthBars": 4, "tracks": [
        {"name": "keys", "source": {"kind": "faust", "id": "supersaw"},
         "notes": [{"start": 12, "len": 1, "pitch": 60}]},
        {"name": "lead", "source": {"kind": "faust", "id": "supersaw"}, "notes": []}]})");
    MainComponent mc;
    VEXA_NEED_AUDIO_DEVICE (hasDevice (mc), "no audio device");
    auto& transport = transportOf (mc);
    ASSERT_FALSE (transport.isPlaying());
    // A baseline: the instruments have to be heard as silent first, or the later checks could not
    // tell a guide note from leftover sound.
    ASSERT_TRUE (letTheDevicePlay (mc, 0.3));
    ASSERT_LE (mc.hand.masterLevels.masterDb, -99.0f);

    // Out of range: nothing plays.
    mc.getEditors().playGuideNote (7, 60, 100);
    ASSERT_TRUE (letTheDevicePlay (mc, 0.4));
    EXPECT_LE (mc.hand.masterLevels.masterDb, -99.0f);

    // The lead plays the pitch through its instrument, transport stopped.
    mc.getEditors().playGuideNote (1, 60, 110);
    EXPECT_TRUE (waitFor ([&] { return mc.hand.masterLevels.masterDb > -60.0f; }, 30000))
        << "the guide note reaches the output while the transport stands";
    // The note must have reached the output without starting the transport.
    EXPECT_FALSE (transport.isPlaying());

    mc.getEditors().stopGuideNotes();
    EXPECT_TRUE (waitFor ([&] { return mc.hand.masterLevels.masterDb <= -99.0f; }, 10000))
        << "stopping the preview ends the note (after the instrument's release)";
}

TEST (HandTransport, TheTransportButtonsAreTheFiveIconButtonsAndPlayPulsesOnlyWhilePlaying)
{
    Fixture fx;
    MainComponent mc;
    std::map<int, juce::String> kinds;
    for (int i = 0; i < mc.getNumChildComponents(); ++i)
        if (auto* icon = dynamic_cast<IconButton*> (mc.getChildComponent (i)))
            kinds[icon->getKind()] = icon->getButtonText();
    // Looks at direct children of the window. A missing button, another kind or a changed caption
    // makes the maps differ.
    const std::map<int, juce::String> expected{ { IconButton::play, "Play" },
                                                { IconButton::record, "Rec" },
                                                { IconButton::loop, "Loop" },
                                                { IconButton::undo, "Undo" },
                                                { IconButton::redo, "Redo" } };
    EXPECT_EQ (kinds, expected);

    // The cast to a reference throws if the Play button is of another class.
    auto& play = dynamic_cast<IconButton&> (mc.getPlayButton());
    // phase is a callable that the window has to supply; calling it while empty would throw, so
    // this check is fatal.
    ASSERT_TRUE (play.phase);
    EXPECT_EQ (play.phase(), -1.0f) << "stopped: no pulse";
    mc.getTransport().togglePlay();
    ASSERT_TRUE (waitFor ([&] { return transportOf (mc).isPlaying(); }, 30000));
    // Play starts at the song's start, where the beat is 0 (no pulse yet).
    EXPECT_TRUE (waitFor ([&] { return play.phase() >= 0.0f; }, 30000)) << "past beat 0 the icon pulses";
    // While it pulses, the phase stays in the range from 0 up to but not including 1; -1 stands
    // for no pulse.
    EXPECT_LT (play.phase(), 1.0f);
    mc.getTransport().stop();
    EXPECT_EQ (play.phase(), -1.0f);
}

namespace
{
/** Types into a label as the user does: a double-click opens its editor, the
    text replaces what it shows, Return commits. */
bool typeInto (juce::Label& label, const juce::String& text)
{
    label.showEditor();
    auto* editor = label.getCurrentTextEditor();
    // No editor means there is nothing to type into; the caller's ASSERT turns this into a
    // failure.
    if (editor == nullptr)
        return false;
    // Selecting everything makes the inserted text replace the old one instead of being added to
    // it.
    editor->selectAll();
    editor->insertTextAtCaret (text);
    editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    // The editor hands Return on through a posted message.
    return waitFor ([&] { return label.getCurrentTextEditor() == nullptr; });
}

/** A song that starts at 100 bpm, restated by its bar-1 tempo point, and
    speeds up to 104 at bar 9. */
const char* const tempoMapSong = R"({"bpm": 100, "lengthBars": 16,
  "tempoMap": [{"bar": 0, "bpm": 100}, {"bar": 8, "bpm": 104}],
  "tracks": [{"name": "keys", "source": {"kind": "faust", "id": "pad_warm"}, "notes": []}]})";

// Gives the text of the ruler's first tempo point. Without points it returns an empty string, so a
// comparison fails cleanly instead of reading front() of an empty vector.
juce::String startChip (MainComponent& mc)
{
    const auto& points = mc.getRuler().tempoPoints;
    return points.empty() ? juce::String() : Ruler::tempoLabel (points.front().bpm);
}
} // namespace

TEST (HandTempo, ATypedTempoIsTheOneTheRulerTheTitleTheEngineAndTheFileShow)
{
    Fixture fx;
    fx.file.replaceWithText (tempoMapSong);
    MainComponent mc;
    mc.setSize (1400, 900);
    auto* edit = mc.getLiveEdit()->getEdit();
    ASSERT_NE (edit, nullptr);
    EXPECT_EQ (startChip (mc), "~100");

    ASSERT_TRUE (typeInto (mc.getTempoField(), "120"));
    EXPECT_EQ (mc.getTempoField().getText(), "120 BPM");
    EXPECT_EQ (startChip (mc), "~120") << "the ruler's chip at bar 1 is the song's tempo";
    EXPECT_TRUE (mc.getSongs().titleText().contains ("120bpm")) << mc.getSongs().titleText();
    const auto& tempo = mc.getLiveEdit()->getEdit()->getTempoSequence();
    // Four beats take 2 s at 120 bpm; at the old tempo of 100 they would take 2.4 s.
    EXPECT_NEAR (tempo.beatsToTime (4.0), 2.0, 1e-9) << "the first bar plays at 120";
    // The second point has bar index 8, which begins at beat 32, so beat 33 lies just after the
    // change.
    EXPECT_NEAR (tempo.getBpmAt (33.0), 104.0, 1e-9) << "the later tempo point is left alone";

    // What is saved and played again from the file agrees.
    mc.getSongs().save();
    Song saved;
    ASSERT_TRUE (parseSong (fx.file, saved));
    EXPECT_EQ (saved.bpm, 120.0);
    ASSERT_EQ (saved.tempoMap.size(), 2u);
    // The tempo is held twice in the file, as the song's bpm and as the point at bar 0. Both must
    // change together, or the old tempo would come back on loading.
    EXPECT_EQ (saved.tempoMap[0].bpm, 120.0);
    EXPECT_EQ (saved.tempoMap[1].bpm, 104.0);
    ASSERT_TRUE (mc.getSongs().load (fx.file));
    EXPECT_EQ (startChip (mc), "~120");
    EXPECT_NEAR (mc.getLiveEdit()->getEdit()->getTempoSequence().beatsToTime (4.0), 2.0, 1e-9);

    // The other way round: the chip at bar 1 edited on the ruler sets the song's tempo.
    auto& ruler = mc.getRuler();
    ruler.beginTempoEdit (0);
    ASSERT_NE (ruler.tempoEditor, nullptr);
    ruler.tempoEditor->setText ("90", false);
    ruler.tempoEditor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    // The editor is closed by a posted message, so its disappearance has to be waited for before
    // the results are read.
    ASSERT_TRUE (waitFor ([&] { return ruler.tempoEditor == nullptr; }));
    EXPECT_EQ (mc.getSession().song().bpm, 90.0);
    EXPECT_EQ (mc.getTempoField().getText(), "90 BPM");
    EXPECT_TRUE (mc.getSongs().titleText().contains ("90bpm")) << mc.getSongs().titleText();
    EXPECT_TRUE (waitFor (
        [&] {
            // At 90 bpm four beats take 4 * 60 / 90, about 2.667 s. The edit is looked up on each
            // poll because it may be replaced during the wait.
            return std::abs (mc.getLiveEdit()->getEdit()->getTempoSequence().beatsToTime (4.0) - 4.0 * 60.0 / 90.0) <
                   1e-9;
        }))
        << "the first bar plays at 90";
}

TEST (HandSongs, ASongDroppedFromOutsideOpensAsACopyAndItsOriginalIsNeverWritten)
{
    Fixture fx;
    // The project's own song "hand" and a different "hand.json" in ~/Downloads.
    const auto downloads = fx.home.getChildFile ("Downloads");
    ASSERT_TRUE (downloads.createDirectory().wasOk());
    const auto original = downloads.getChildFile ("hand.json");
    ASSERT_TRUE (original.replaceWithText (tempoMapSong));
    // Content and time are noted before the window opens. The time also reveals a rewrite that
    // leaves the same text.
    const auto originalBytes = original.loadFileAsString();
    const auto originalTime = original.getLastModificationTime();
    const auto projectBytes = fx.file.loadFileAsString();

    MainComponent mc;
    mc.setSize (1400, 900);
    auto& lanes = mc.getLanePanel();
    // The drop position is given in the window's coordinates, so the panel's area is converted and
    // its centre used.
    const auto laneArea = mc.getLocalArea (&lanes, lanes.getLocalBounds());
    mc.filesDropped ({ original.getFullPathName() }, laneArea.getCentreX(), laneArea.getCentreY());

    // "hand" is taken by the project's own song, so the copy gets the next free name.
    const auto copy = fx.song ("hand-2");
    EXPECT_EQ (mc.getSession().songFile(), copy);
    EXPECT_EQ (mc.getSession().songName(), "hand-2");
    EXPECT_EQ (mc.getStatus(), "THE THRESHOLD: imported hand.json as songs/hand-2.json (edits go to the copy; the "
                               "original stays as it was)");
    // The dropped song has 100 bpm and the project's has 120, so this tells which of the two was
    // opened.
    EXPECT_EQ (mc.getSession().song().bpm, 100.0);

    // An edit by hand, then the autosave.
    ASSERT_TRUE (typeInto (mc.getTempoField(), "131"));
    EXPECT_GT (mc.getSession().unsavedCountdown, 0);
    // The countdown drops back to -1 once the autosave has written the song.
    ASSERT_TRUE (waitFor ([&] { return mc.getSession().unsavedCountdown == -1; })) << "the autosave ran";
    Song saved;
    ASSERT_TRUE (parseSong (copy, saved));
    EXPECT_EQ (saved.bpm, 131.0) << "the copy holds the edit";
    EXPECT_EQ (original.loadFileAsString(), originalBytes) << "the original is never written";
    EXPECT_EQ (original.getLastModificationTime(), originalTime);
    EXPECT_EQ (fx.file.loadFileAsString(), projectBytes) << "nor the project's song of the same name";

    // File > Open with a path from elsewhere imports as well; one in songs/ opens in place.
    ASSERT_TRUE (mc.runCommand ("file.open", original.getFullPathName()));
    // The same file opened again makes a new copy and does not reuse hand-2, which by now holds an
    // edit.
    EXPECT_EQ (mc.getSession().songFile(), fx.song ("hand-3"));
    ASSERT_TRUE (mc.runCommand ("file.open", fx.file.getFullPathName()));
    EXPECT_EQ (mc.getSession().songFile(), fx.file);
    EXPECT_EQ (original.loadFileAsString(), originalBytes);
    // Opening the song that already lies in songs/ must not have produced another copy.
    EXPECT_FALSE (fx.song ("hand-4").exists());
}
