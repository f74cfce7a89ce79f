// Journeys through the real main component on a JACK dummy server: what a
// user does with the transport, the live take, the mixer, the lanes, the
// live grid and the keyboard focus, and what the window then shows or plays.
// Each acts through the component the user touches (a wheel on a lane, a
// press on a mixer strip, a click on the grid, Tab through the window's peer).
#include "WindowTestSupport.h"
#include "song/SongReader.h"
#include "window/MainComponent.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vexadaw;
using vexadaw::test::FixtureRoot;
using vexadaw::test::ScopedEnv;
using vexadaw::test::waitFor;

namespace
{
// Turns (start, pitch) pairs into the JSON array of a track's notes. Each note is one beat long,
// so { { 0, 60 }, { 4, 62 } } gives a C on beat 0 and a D on beat 4; an empty list gives "[]".
juce::String notes (std::initializer_list<std::pair<double, int>> list)
{
    juce::StringArray n;
    for (auto [start, pitch] : list)
        n.add ("{\"start\": " + juce::String (start) + ", \"len\": 1, \"pitch\": " + juce::String (pitch) + "}");
    return "[" + n.joinIntoString (", ") + "]";
}

// Pastes its arguments into the JSON without escaping, so the name must hold no quotes. `extra`
// lands inside the track's object straight after the notes, so it has to start with its own comma,
// as the "slots" text of the live grid journey does.
juce::String track (const juce::String& name, const juce::String& noteList, const juce::String& extra = {})
{
    return "{\"name\": \"" + name +
           "\", \"source\": {\"kind\": \"faust\", \"id\": \"pad_warm\"}, \"notes\": " + noteList + extra + "}";
}

// Joins finished track objects into a whole song. The beat positions in the journeys count four
// beats to a bar, so `bars` = 2 ends the song at beat 8.
juce::String songJson (int bars, const juce::StringArray& tracks)
{
    return "{\"bpm\": 120, \"lengthBars\": " + juce::String (bars) + ", \"tracks\": [" + tracks.joinIntoString (", ") +
           "]}";
}

/** The song "j" (120 bpm: half a second a beat) in a private root; no sidecar. */
struct Journey : FixtureRoot
{
    // The song file and both variables must be in place before the window reads them, so every
    // journey declares its Journey ahead of the MainComponent. Locals are destroyed in reverse, so
    // the component also goes first.
    ScopedEnv songVariable{ "VEXADAW_SONG", "j" };
    ScopedEnv noSidecar{ "VEXADAW_NO_SIDECAR", "1" };

    // Writes the text as it stands to the song file the variable above names.
    explicit Journey (const juce::String& text) { song ("j").replaceWithText (text); }

    juce::File ipc() const { return root.getChildFile ("agent/ipc"); }

    /** Appends agent event lines and runs one event poll (four ticks). */
    void emit (MainComponent& mc, const juce::String& kind, const juce::String& members) const
    {
        // Appending does not create missing parent folders, so the folder is made first; on later
        // calls it already exists and nothing changes.
        ipc().createDirectory();
        // `members` is raw JSON without braces, for example "\"text\": \"hi\"". Each event takes
        // one line and is added after the earlier ones, so the newline at the end is part of the
        // format.
        ipc()
            .getChildFile ("events.jsonl")
            .appendText ("{\"kind\": \"" + kind + "\", \"song\": \"j\", \"t\": 1, " + members + "}\n");
        // The ticks are called directly, so the event is handled before emit returns and the
        // caller can check the result at once.
        for (int i = 0; i < 4; ++i)
            mc.tick();
    }
};

engine::TransportControl& transportOf (MainComponent& mc)
{
    // Follows the edit pointer without a null check, so the journeys call this only after
    // hasDevice has passed.
    return mc.getLiveEdit()->getEdit()->getTransport();
}

bool hasDevice (MainComponent& mc)
{
    // The order matters: transportOf dereferences the edit, so the edit is tested before the
    // playback context is asked for.
    return mc.getDeviceManager().getCurrentAudioDevice() != nullptr && mc.getLiveEdit()->getEdit() != nullptr &&
           transportOf (mc).getCurrentPlaybackContext() != nullptr;
}

juce::MouseEvent mouseAt (juce::Component& c, juce::Point<int> p, juce::ModifierKeys mods = {}, int clicks = 1)
{
    // The press position and time equal the event's own, so the event reads as a click in place
    // and not as a drag. `p` is in the coordinates of `c`, which is both the event's component and
    // its originator.
    const auto when = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p.toFloat(), mods, 1.0f, 0.0f, 0.0f,
                             0.0f, 0.0f, &c, &c, when, p.toFloat(), when, clicks, false);
}

void wheel (juce::Component& c, juce::Point<int> p, float deltaY, juce::ModifierKeys mods = {})
{
    // The braces zero the other fields, which leaves no sideways movement, reversal or inertia.
    // The handler is called directly on `c`, so what lies on top of it plays no part.
    juce::MouseWheelDetails w{};
    w.deltaY = deltaY;
    c.mouseWheelMove (mouseAt (c, p, mods), w);
}

void click (juce::Button& b)
{
    EXPECT_TRUE (vexadaw::test::clickButton (b)) << "the click never reached " << b.getButtonText();
}

/** Moves the playing transport to a beat and runs one tick of the main timer. */
void playAt (MainComponent& mc, double beat)
{
    // The jump comes before the tick so that the tick sees the new position. At 120 bpm beat 9 is
    // 4.5 s. A playing transport moves on by itself afterwards, so checks leave some room around
    // the beat.
    transportOf (mc).setPosition (mc.getTransport().secondsAtBeat (beat));
    mc.tick();
}
} // namespace

//==============================================================================
TEST (JourneyPlayback, ZoomedInTheLanesFollowThePlayhead)
{
    Journey j (songJson (20, { track ("keys", notes ({ { 0, 60 } })) }));
    MainComponent mc;
    mc.setSize (1400, 900);
    VEXA_NEED_AUDIO_DEVICE (hasDevice (mc), "no audio device");

    // Ctrl + wheel over the ruler zooms the arrangement in.
    auto& ruler = mc.getRuler();
    // The wheel turns 40 pixels from the ruler's left edge, and the view has to stay within a beat
    // of the song's start. The song is 20 bars, 80 beats, so a span below 60 shows that part of it
    // is now out of sight.
    for (int i = 0; i < 8; ++i)
        wheel (ruler, { 40, ruler.getHeight() / 2 }, 1.0f, juce::ModifierKeys::ctrlModifier);
    const double span = mc.visibleBeats();
    ASSERT_LT (span, 60.0) << "zoomed in";
    ASSERT_NEAR (mc.hand.scroll, 0.0, 1.0);

    click (mc.getPlayButton());
    ASSERT_TRUE (transportOf (mc).isPlaying());
    // At 95% of the view the playhead is still visible but past the 85% mark checked below. With a
    // span of 40 and scroll 0 the beat is 38, and 0.85 * 40 = 34 falls short of it, so the check
    // fails unless the view has paged by at least 4 beats.
    const double beat = mc.hand.scroll + span * 0.95;
    playAt (mc, beat);
    EXPECT_LE (mc.hand.scroll, beat);
    EXPECT_GE (mc.hand.scroll + 0.85 * span, beat) << "the view pages to keep the playhead in sight";
    EXPECT_DOUBLE_EQ (ruler.viewStart, mc.hand.scroll) << "the ruler shows the paged view";
    EXPECT_DOUBLE_EQ (mc.getLanePanel().getLane (0)->viewStartBeat, mc.hand.scroll);
    mc.getTransport().stop();
}

TEST (JourneyPlayback, WithoutALoopPlayStopsTwoBeatsAfterTheSongsEnd)
{
    Journey j (songJson (2, { track ("keys", notes ({ { 0, 60 } })) })); // 8 beats
    MainComponent mc;
    mc.setSize (1400, 900);
    VEXA_NEED_AUDIO_DEVICE (hasDevice (mc), "no audio device");

    click (mc.getPlayButton());
    ASSERT_EQ (mc.getPlayButton().getButtonText(), "Stop");
    // The song ends at beat 8, so beat 9 is inside the two-beat tail and 10.2 is just beyond its
    // end at beat 10.
    playAt (mc, 9.0);
    EXPECT_TRUE (transportOf (mc).isPlaying()) << "a beat after the end it still plays";
    playAt (mc, 10.2);
    EXPECT_FALSE (transportOf (mc).isPlaying());
    EXPECT_EQ (mc.getPlayButton().getButtonText(), "Play");

    // With the loop on, play never ends there.
    mc.getTransport().rulerLoopRegion (0.0, 4.0);
    // Setting a loop region is expected to switch the loop on too; the rest of the test depends on
    // that.
    ASSERT_TRUE (mc.getLoopButton().getToggleState());
    click (mc.getPlayButton());
    ASSERT_TRUE (transportOf (mc).isPlaying());
    // It was a tick that stopped playback above, so ten of them give that check ample chance to
    // stop it again.
    for (int i = 0; i < 10; ++i)
        mc.tick();
    EXPECT_TRUE (transportOf (mc).isPlaying());
    mc.getTransport().stop();
}

//==============================================================================
TEST (JourneyListen, LiveListeningHearsEachStreamedVersionAtTheNextBar)
{
    Journey j (songJson (8, { track ("keys", notes ({ { 0, 60 } })) }));
    MainComponent mc;
    mc.setSize (1400, 900);
    VEXA_NEED_AUDIO_DEVICE (hasDevice (mc), "no audio device");
    auto* live = mc.getLiveEdit();
    // The file name must match the "ghost" member of the events below, which tells the window what
    // to read.
    const auto ghost = j.song ("_prop_j.ghost");

    // The new version is written before its event is sent, because emit already runs the ticks
    // that handle it. The note count tells the versions apart: the song has 1 note, the first
    // streamed version 2 and the next 3.
    ghost.replaceWithText (songJson (8, { track ("keys", notes ({ { 0, 60 }, { 4, 62 } })) }));
    j.emit (mc, "proposal_progress", "\"ghost\": \"_prop_j.ghost\"");
    ASSERT_EQ (mc.getListenButton().getButtonText(), "Listen live");
    click (mc.getListenButton());
    ASSERT_TRUE (mc.take.listeningLive);
    // The listening flag is set by the click itself, but playback may start later, so it is waited
    // for.
    ASSERT_TRUE (waitFor ([&] { return transportOf (mc).isPlaying(); }));
    EXPECT_EQ (live->getLastBuiltSong().tracks[0].notes.size(), 2u) << "the first streamed version plays";

    // The stream moves on while bar 2 plays: the change waits for bar 3.
    playAt (mc, 4.5);
    ghost.replaceWithText (songJson (8, { track ("keys", notes ({ { 0, 60 }, { 4, 62 }, { 8, 64 } })) }));
    // Playback has run on since beat 4.5, so it is put back to beat 5, well clear of the bar line
    // at 8. A slow machine could otherwise cross into bar 3 during the ticks of emit and swap the
    // version too early for the check.
    transportOf (mc).setPosition (mc.getTransport().secondsAtBeat (5.0));
    j.emit (mc, "proposal_progress", "\"ghost\": \"_prop_j.ghost\"");
    playAt (mc, 5.5);
    EXPECT_EQ (live->getLastBuiltSong().tracks[0].notes.size(), 2u) << "never in the middle of a bar";
    playAt (mc, 8.1);
    EXPECT_EQ (live->getLastBuiltSong().tracks[0].notes.size(), 3u) << "the new version plays from the bar line";
    EXPECT_TRUE (transportOf (mc).isPlaying());

    // A version with another track count is rebuilt and plays on from where it was.
    ghost.replaceWithText (songJson (
        8, { track ("keys", notes ({ { 0, 60 }, { 4, 62 }, { 8, 64 } })), track ("pads", notes ({ { 12, 48 } })) }));
    // Beat 9 lies in bar 3, so this change falls due at beat 12, which the jump to 12.3 has just
    // passed.
    transportOf (mc).setPosition (mc.getTransport().secondsAtBeat (9.0));
    j.emit (mc, "proposal_progress", "\"ghost\": \"_prop_j.ghost\"");
    playAt (mc, 12.3);
    EXPECT_EQ (live->getLastBuiltSong().tracks.size(), 2u);
    EXPECT_TRUE (transportOf (mc).isPlaying()) << "playback resumes after the rebuild";
    // A rebuild that restarted the song would report a beat near 0 here.
    EXPECT_GT (mc.getTransport().transportBeat(), 12.0) << "at the same position";
    mc.getTransport().stop();
}

//==============================================================================
namespace
{
// Lead is track 0 without effects and Pad is track 1 with two, so Pad's inserts row holds two
// chips. The master has no inserts and no gain of its own, and the tests below count on both.
const char* mixSong = R"({"bpm": 120, "lengthBars": 4, "buses": [{"id": "verb"}], "tracks": [
    {"name": "Lead", "source": {"kind": "faust", "id": "supersaw"}, "notes": []},
    {"name": "Pad", "source": {"kind": "faust", "id": "pad_warm"}, "notes": [],
     "fx": [{"id": "fx_delay"}, {"id": "fx_chorus"}]}]})";

/** Presses (and releases) the left button on the mixer, or double-clicks it. */
void pressMixer (MixerPanel& mixer, juce::Point<int> p, int clicks = 1)
{
    // The release carries no button modifier, since the button is already up by then.
    mixer.mouseDown (mouseAt (mixer, p, juce::ModifierKeys::leftButtonModifier, clicks));
    mixer.mouseUp (mouseAt (mixer, p, {}, clicks));
    // JUCE calls mouseDoubleClick after the mouseUp of the second click, so the same order is kept
    // here.
    if (clicks == 2)
        mixer.mouseDoubleClick (mouseAt (mixer, p, juce::ModifierKeys::leftButtonModifier, 2));
}
} // namespace

TEST (JourneyMixer, ADoubleClickOnAStripOpensItsInstrumentFace)
{
    Journey j (mixSong);
    MainComponent mc;
    mc.setSize (1680, 1020);
    mc.setEditorMode (1);
    auto& mixer = mc.getMixer();
    // The target comes from the mixer's own layout and current scroll, so the press follows the
    // strip if sizes change. The last argument is false for a track and true for the master.
    const auto rows = stripLayout (mixer.geometry().trackStrip (0, mixer.scrollX), false);
    // The double-click includes an ordinary press, which could grab the gain, so the value is kept
    // to compare afterwards.
    const double gain = mc.getSession().song().tracks[0].gainDb;

    pressMixer (mixer, rows[StripRows::readout].getCentre(), 2);
    EXPECT_EQ (mc.getNumFaceWindows(), 1) << mc.getStatus();
    EXPECT_TRUE (mc.getChatLog().strings.getLast().contains ("face open")) << mc.getChatLog().strings.getLast();
    EXPECT_EQ (mc.getSession().song().tracks[0].gainDb, gain);
}

TEST (JourneyMixer, AClickOnAnInsertChipOpensTheRackOnThatSlot)
{
    Journey j (mixSong);
    MainComponent mc;
    mc.setSize (1680, 1020);
    mc.setEditorMode (1);
    auto& mixer = mc.getMixer();
    const auto inserts = stripLayout (mixer.geometry().trackStrip (1, mixer.scrollX), false)[StripRows::inserts];
    const double gain = mc.getSession().song().tracks[1].gainDb;

    // The second of two chips sits right of the row's middle.
    pressMixer (mixer, { inserts.getX() + inserts.getWidth() * 3 / 4, inserts.getCentreY() });
    auto& rack = mc.getRack();
    EXPECT_TRUE (rack.isVisible());
    EXPECT_EQ (rack.targetKind, 0);
    EXPECT_EQ (rack.targetIndex, 1);
    // Slots count from 0, so the second chip is slot 1, and -1 further down means that none is
    // selected. Likewise target kind 0 is a track and 2 the master.
    EXPECT_EQ (rack.selectedSlot, 1);
    EXPECT_EQ (mc.getSession().song().tracks[1].gainDb, gain) << "the press does not move the fader";

    // The master's empty inserts row opens the master rack without a selection.
    const auto master = stripLayout (mixer.geometry().masterStrip(), true)[StripRows::inserts];
    pressMixer (mixer, master.getCentre());
    EXPECT_EQ (rack.targetKind, 2);
    EXPECT_EQ (rack.selectedSlot, -1);
    // The song sets no master gain, so anything but 0 would mean the press had moved the master's
    // fader.
    EXPECT_EQ (mc.getSession().song().masterGainDb, 0.0);
}

TEST (JourneyMixer, MuteAndSoloFromTheEngineRoomShowOnTheLanesAndStrips)
{
    Journey j (mixSong);
    MainComponent mc;
    mc.setSize (1680, 1020);
    auto& port = mc.getFactoryPort();
    ASSERT_TRUE (port.onToggleMute != nullptr);
    // Mute goes to one track and solo to the other, so a mix-up of index or flag shows in the
    // three checks below. Both start off in the song, so one toggle turns each on.
    port.onToggleMute (1);
    port.onToggleSolo (0);
    auto* pad = mc.getLanePanel().getLane (1);
    auto* lead = mc.getLanePanel().getLane (0);
    EXPECT_TRUE (pad->muteButton.getToggleState());
    EXPECT_TRUE (lead->soloButton.getToggleState());
    EXPECT_FALSE (lead->muteButton.getToggleState());

    // From the score's staff buttons, and back off.
    mc.setScoreMute (1, false);
    // Unlike the port's toggles, these calls take the wanted state, so false clears it whatever it
    // was.
    mc.setScoreSolo (0, false);
    EXPECT_FALSE (pad->muteButton.getToggleState());
    EXPECT_FALSE (lead->soloButton.getToggleState());
}

//==============================================================================
namespace
{
juce::String manyTracks (int count)
{
    juce::StringArray t;
    // Track i has its single note on beat i. The song is 16 bars, 64 beats, so up to 64 tracks
    // keep their notes inside it.
    for (int i = 0; i < count; ++i)
        t.add (track ("t" + juce::String (i), notes ({ { (double)i, 60 } })));
    return songJson (16, t);
}
} // namespace

TEST (JourneyLanes, TheWheelScrollsLanesShiftScrollsTimeCtrlZooms)
{
    Journey j (manyTracks (24));
    MainComponent mc;
    mc.setSize (1400, 700);
    mc.resized();
    auto& scrollV = mc.getGroups().laneScrollV;
    ASSERT_TRUE (scrollV.isVisible()) << "24 lanes do not fit";
    mc.zoomArrange (0.0, 6.0, true);
    // Shift + wheel below needs time hidden beyond the view to scroll into, so the arrangement has
    // to be zoomed in first.
    ASSERT_GT (mc.hand.zoom, 0.0);
    auto* lane = mc.getLanePanel().getLane (0);
    // The same wheel acts differently over a lane's header and its body, so there is one point for
    // each, in the lane's own coordinates.
    const juce::Point<int> body{ TrackLane::headerWidth + 100, lane->getHeight() / 2 };
    const juce::Point<int> header{ 40, lane->getHeight() / 2 };
    const double scroll = mc.hand.scroll, zoom = mc.hand.zoom;
    const float scale = mc.view.laneScale;

    // The plain wheel scrolls the lanes down, not the timeline.
    wheel (*lane, body, -1.0f);
    // The lanes may scroll a little after the wheel event, so this only gives them time; the check
    // after it decides.
    waitFor ([&] { return scrollV.getCurrentRangeStart() > 0.0; }, 2000);
    EXPECT_GT (scrollV.getCurrentRangeStart(), 0.0);
    EXPECT_EQ (mc.hand.scroll, scroll);
    EXPECT_EQ (mc.hand.zoom, zoom);

    // Shift + wheel scrolls time, ctrl + wheel zooms it.
    wheel (*lane, body, -1.0f, juce::ModifierKeys::shiftModifier);
    EXPECT_GT (mc.hand.scroll, scroll);
    EXPECT_EQ (mc.hand.zoom, zoom);
    wheel (*lane, body, 1.0f, juce::ModifierKeys::ctrlModifier);
    EXPECT_GT (mc.hand.zoom, zoom);
    EXPECT_EQ (mc.view.laneScale, scale);

    // Ctrl + wheel over a header, and ctrl + shift + wheel anywhere, size the lanes.
    wheel (*lane, header, 1.0f, juce::ModifierKeys::ctrlModifier);
    EXPECT_GT (mc.view.laneScale, scale);
    // The scale is now above its starting value, so the shrink below is measured from here and
    // need not go back to where it began.
    const float taller = mc.view.laneScale;
    wheel (*lane, body, -1.0f,
           juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier));
    EXPECT_LT (mc.view.laneScale, taller);
}

//==============================================================================
TEST (JourneyLiveGrid, ASceneLaunchPlaysTheTransportAndStopEndsIt)
{
    // The clip in slot A is passed as the track's extra members. The arrangement itself ends at
    // beat 8, which the jump further down relies on.
    Journey j (songJson (2, { track ("keys", notes ({ { 0, 60 } }),
                                     ", \"slots\": [{\"name\": \"A\", \"lengthBeats\": 4, \"notes\": " +
                                         notes ({ { 0, 64 } }) + "}]") }));
    MainComponent mc;
    mc.setSize (1400, 900);
    VEXA_NEED_AUDIO_DEVICE (hasDevice (mc), "no audio device");
    mc.setEditorMode (2);
    auto& grid = mc.getLiveGrid();
    ASSERT_TRUE (grid.isVisible());

    // A click on the first scene's header launches it.
    grid.mouseUp (mouseAt (grid, { LiveGrid::firstCellX + 20, 12 }));
    EXPECT_TRUE (transportOf (mc).isPlaying());
    EXPECT_EQ (mc.getPlayButton().getButtonText(), "Stop") << "the transport shows it plays";
    EXPECT_TRUE (grid.anySlotActive());
    // Beat 12 is past beat 10, where this two-bar song would stop without a loop, so only the
    // launched clip can keep the transport running.
    playAt (mc, 12.0);
    EXPECT_TRUE (transportOf (mc).isPlaying()) << "launched clips play on past the song's end";

    // The corner's "stop" silences the clips and stops the transport.
    grid.mouseUp (mouseAt (grid, { 20, 12 }));
    EXPECT_FALSE (transportOf (mc).isPlaying());
    EXPECT_EQ (mc.getPlayButton().getButtonText(), "Play");
    // If the button still took the transport for playing after the grid's stop, this press would
    // stop it instead of starting it.
    click (mc.getPlayButton());
    EXPECT_TRUE (transportOf (mc).isPlaying()) << "the next Play press plays";
    mc.getTransport().stop();
}

//==============================================================================
TEST (JourneyRest, AtRestNoPanelTimerRunsAndEachWakesWhenWhatItShowsMoves)
{
    // The one note lasts 16 beats, the whole four bars, so the meters have sound to show at any
    // point of the song.
    Journey j (
        R"({"bpm": 120, "lengthBars": 4, "tracks": [{"name": "lead", "source": {"kind": "faust", "id": "supersaw"},
        "notes": [{"start": 0, "len": 16, "pitch": 60, "vel": 1.0}]}]})");
    MainComponent mc;
    mc.setSize (1400, 900);
    // A JUCE component counts as showing only with a window on the desktop, and what the panels do
    // here depends on being shown or hidden.
    mc.addToDesktop (0);
    mc.setVisible (true);
    VEXA_NEED_AUDIO_DEVICE (hasDevice (mc), "no audio device");
    auto& chat = mc.getChatPanel();
    auto& mixer = mc.getMixer();
    struct Panel
    {
        const char* name;
        // Each panel is a juce::Timer itself and is bound here through that base, so one loop can
        // question them all. The references stay valid while `mc` lives.
        juce::Timer& timer;
        int view; ///< the view switch segment that shows it, -1 none
    };
    // Rows with -1 are checked at rest only in the loops below; the chat and the mixer are woken
    // by their own steps further down.
    const Panel panels[] = { { "chat", chat, -1 },
                             { "mixer", mixer, -1 },
                             { "live grid", mc.getLiveGrid(), 4 },
                             { "pads", mc.getLiveState().pads, -1 },
                             { "score page", mc.getScorePage(), 2 },
                             { "effect rack", mc.getRack(), -1 } };
    // Timers and posted callbacks run only while the message loop does, so it is given 300 ms to
    // finish what start-up left behind.
    const auto settle = [&] { juce::MessageManager::getInstance()->runDispatchLoopUntil (300); };
    settle();
    for (const auto& p : panels)
        EXPECT_FALSE (p.timer.isTimerRunning()) << p.name << " ticks at rest";

    // A panel's view shows it: its timer runs; back in the arrange view it stops.
    for (const auto& p : panels)
        if (p.view >= 0)
        {
            mc.pickView (p.view);
            EXPECT_TRUE (waitFor ([&] { return p.timer.isTimerRunning(); }, 5000)) << p.name << " shown";
            mc.pickView (1);
            EXPECT_TRUE (waitFor ([&] { return ! p.timer.isTimerRunning(); }, 5000)) << p.name << " hidden";
        }

    // The producer at work: the composing header and strip animate; once it
    // is done the strip fades out and the panel's timer stops.
    mc.getAgentLink().setBusy (true);
    // The flag follows the busy state at once, while the fade needs the running message loop and
    // is waited for.
    ASSERT_TRUE (chat.composing);
    EXPECT_TRUE (waitFor ([&] { return chat.stateFade > 0.5f; }, 5000)) << "the composing strip fades in";
    j.emit (mc, "activity_stream", "\"text\": \"laying down the keys\"");
    ASSERT_FALSE (chat.getMessages().empty());
    EXPECT_EQ (chat.getMessages().back().text, "laying down the keys") << "a streamed line appears";
    mc.getAgentLink().setBusy (false);
    // The fade has to land on exactly 0 and the timer has to stop as well; a fade that only came
    // close would time out here.
    EXPECT_TRUE (waitFor ([&] { return chat.stateFade == 0.0f && ! chat.isTimerRunning(); }, 5000))
        << "the strip fades out and the chat sleeps";

    // The mixer's meters move while a song plays and settle after it stops.
    mc.pickView (3);
    click (mc.getPlayButton());
    ASSERT_TRUE (transportOf (mc).isPlaying());
    auto& lcd = mc.getTransportLCD();
    const auto lcdBefore = lcd.text();
    EXPECT_TRUE (waitFor ([&] { return lcd.text() != lcdBefore; }, 5000)) << "the LCD moves while playing";
    // peakHold is indexed only after it is known to hold something, as it may still be empty when
    // the first poll runs.
    EXPECT_TRUE (waitFor (
        [&] { return mixer.isTimerRunning() && ! mixer.peakHold.empty() && mixer.peakHold[0] > -60.0f; }, 5000))
        << "the meters move while the song plays";
    mc.getTransport().stop();
    // The wait is longer than the others because the held peaks must first sink to -90 or lower,
    // which the next check confirms.
    EXPECT_TRUE (waitFor ([&] { return ! mixer.isTimerRunning(); }, 20000)) << "a silent desk stops its meters";
    EXPECT_LE (mixer.peakHold[0], -90.0f);
    mc.removeFromDesktop();
}

//==============================================================================
TEST (JourneyFocus, TabShowsTheRingAndAMousePressHidesIt)
{
    Journey j (songJson (2, { track ("keys", notes ({ { 0, 60 } })) }));
    MainComponent mc;
    mc.setSize (1400, 900);
    mc.addToDesktop (0);
    mc.setVisible (true);
    auto* peer = mc.getPeer();
    // Tab and the mouse press both go in through the peer, which exists only once the component is
    // on the desktop.
    ASSERT_NE (peer, nullptr);
    auto& play = mc.getPlayButton();
    // The X server gives a window the input focus only once it is mapped, which a loaded machine can take a
    // while to do; until then a grab is refused. Ask again until the button holds the focus.
    ASSERT_TRUE (waitFor (
        [&]
        {
            play.grabKeyboardFocus();
            return play.hasKeyboardFocus (false);
        },
        10000))
        << "the window takes the keyboard focus";

    // Tab moves the focus on; the ring follows it.
    peer->handleKeyPress (juce::KeyPress (juce::KeyPress::tabKey));
    // Gives the focused control's bounds in the window's coordinates, grown by 5 pixels a side: a
    // 40 x 20 control at (100, 10) gives (95, 5, 50, 30). It is worked out anew on each poll, as
    // the focus may still be moving, and is empty when nothing has the focus.
    auto ringArea = [&]
    {
        auto* f = juce::Component::getCurrentlyFocusedComponent();
        return f != nullptr ? mc.getLocalArea (f, f->getLocalBounds()).expanded (5) : juce::Rectangle<int>();
    };
    ASSERT_TRUE (waitFor (
        [&]
        {
            // All three must hold in the same poll, otherwise a ring still round the Play button
            // could pass for the new one.
            return juce::Component::getCurrentlyFocusedComponent() != &play && mc.getFocusRing().isShown() &&
                   mc.getFocusRing().getArea() == ringArea();
        },
        5000))
        << "the ring is on the control Tab moved to";
    // Taking the 5 pixels off again leaves the control's own bounds. The picture adds 4 pixels a
    // side, so its row 2 lies 2 pixels above the control, within the ring's margin.
    const auto target = ringArea().reduced (5);
    auto shot = mc.createComponentSnapshot (target.expanded (4));
    bool accentRing = false;
    for (int x = 0; x < shot.getWidth() && ! accentRing; ++x)
    {
        const auto c = shot.getPixelAt (x, 2);
        // Accepts a clearly blue pixel: (70, 140, 220) passes, since 220 is above 150 and above 70
        // + 40. A grey such as (200, 200, 200) fails because its red is as strong as its blue.
        accentRing = c.getBlue() > 150 && c.getBlue() > c.getRed() + 40;
    }
    EXPECT_TRUE (accentRing) << "the ring is drawn round the focused control";

    // A press anywhere hides it.
    const auto where = mc.getLocalBounds().getCentre().toFloat();
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, where,
                            juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, juce::Time::currentTimeMillis());
    // With no button among the modifiers this is the release, so the mouse is not left held down.
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, where, {}, 1.0f, 0.0f,
                            juce::Time::currentTimeMillis());
    EXPECT_TRUE (waitFor ([&] { return ! mc.getFocusRing().isShown(); }, 5000));
    mc.removeFromDesktop();
}

//==============================================================================
TEST (JourneyProgram, ThePlayBenchVariableWorksInTheWindowedProgram)
{
    FixtureRoot fx;
    fx.writeSong ("bench");
    // A child process inherits the environment it is started in, so the variables are set before
    // the program starts.
    ScopedEnv song{ "VEXADAW_SONG", "bench" };
    ScopedEnv bench{ "VEXADAW_SNAP_PLAYBENCH", "5" };
    ScopedEnv noSidecar{ "VEXADAW_NO_SIDECAR", "1" };
    juce::ChildProcess program;
    // The path goes in as a single array element, so spaces in it do not split it into arguments.
    ASSERT_TRUE (program.start (juce::StringArray{ VEXADAW_PROGRAM }));
    // Start-up, 2.5 s to the bench, 5 s of play and the quit 400 ms after.
    const bool ended = program.waitForProcessToFinish (60000);
    // The steps add up to about 8 s plus start-up, so a minute leaves room for a slow machine. A
    // program that hangs is killed so that it does not outlive the test.
    if (! ended)
        program.kill();
    EXPECT_TRUE (ended) << "the bench plays, stops and quits the program";
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    // Sets up JUCE's message manager before any test makes a component and keeps it until all
    // tests have run, which is why the tests have a main of their own.
    juce::ScopedJuceInitialiser_GUI gui;
    return RUN_ALL_TESTS();
}
