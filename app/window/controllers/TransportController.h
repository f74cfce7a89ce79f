#pragma once

#include "window/TapTempo.h"
#include "session/LoopsAndTakes.h"
#include "song/Song.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vexadaw
{
class LiveEdit;
class SongSession;
namespace engine
{
class AudioTrack;
}

/** The metronome as the user set it (the CLK button and its options). */
struct ClickOptions
{
    bool on = false;
    bool recordingOnly = false;
    bool emphasiseBars = true;
    int countIn = 0; ///< engine::ClickSettings' count-in code: 0 none, 4 one beat, 3 two beats, 1 one bar, 2 two bars
    float gain = 0.6f;
};

/** What the transport remembers between calls. TransportController keeps it;
    the rest of the window reads it through getState(). */
struct TransportState
{
    double cueBeat = -1.0; ///< where the user last put the playhead while stopped: Play starts there (-1: none)
    double loopStart = -1.0, loopEnd = -1.0; ///< beats; -1, -1 when none
    ClickOptions click;
    bool playWhenOpened = false; ///< Play was pressed while an opened song's edit was still being built
    bool loopRecording = false;  ///< the running recording loops over the loop region
    int armedTrack = -1;         ///< the track the running recording goes to
    juce::String armedTrackName; ///< its name at arming (found again after a track move)
    bool armedAudio = false;
    int armedWaveInputs = 0;
    AudioHarvest lastHarvest; ///< what the last audio recording added
    int clipsBeforeRecording = 0;

    bool hasLoopRegion() const noexcept { return loopStart >= 0.0 && loopStart < loopEnd; }
};

/** The transport of the window: play, stop, seek, the loop, recording (and
    the takes it hands to the song), the metronome, tap tempo and the
    playhead the user set, without a component of its own.

    Every user action on the transport comes here: the Play, Rec and Loop
    buttons (bound in attach()), the space bar and the menus' command ids,
    a control surface's transport keys, the score's and the stage's playhead
    and the tests all call the same method. What the engine plays follows at
    once: the edit's transport position, its loop range and looping, its
    record state and the tracks armed on it, and the click settings the live
    edit keeps for every edit it builds. Stop returns to where the user last
    put the playhead while stopped (cueBeat), else bar 1 or the loop's start.
    Stop during a recording ends the take as Rec off does: the clips leave
    the edit, reach the song as takes of the track armed when it started (found
    again by name after a track moved), and the window rebuilds from the song.

    Positions are beats of the shown song (the take while it is auditioned,
    the session's song otherwise), which Window supplies. It reaches the rest
    of the window only through Window, which it declares. Message thread
    only. Every operation is a no-op before attach() or without an edit. The
    window, the session, the device manager, the live edit and the buttons
    must outlive it. */
class TransportController final
{
public:
    /** What the transport needs of the rest of the window. */
    class Window
    {
    public:
        virtual ~Window() = default;
        /** The song the edit plays: the take while it is auditioned or
            listened to live, else the session's song. */
        virtual const Song& shownSong() const = 0;
        /** True while an opened song's edit is still being built. */
        virtual bool isEditPending() const = 0;
        /** A stopped transport is about to start: an edit behind the song's
            hand edits is brought up to it (not while a take is auditioned). */
        virtual void catchUpEdit() = 0;
        /** The transport stopped: a loop card's audition ends. */
        virtual void transportStopped() = 0;
        /** Whether a start or stop goes out to the Link session (Link on and
            the change not coming from it). */
        virtual bool tellsLink() const = 0;
        /** The lane the user selected, which Rec arms (-1 none). */
        virtual int primaryTrack() const = 0;
        /** A recording reached the song as takes: the engine follows the
            song and the lanes and title show it. `editCurrent`: the edit
            holds the take already (audio takes). */
        virtual void recordingKept (bool editCurrent) = 0;
        /** Shows a loop region set away from the ruler on the ruler and the
            overview. */
        virtual void showLoopOnRuler (double start, double end) = 0;
        virtual void refreshContextTray() = 0;
        /** The playhead moved by a typed position: the display repaints. */
        virtual void repaintDisplay() = 0;
        /** The tap tempo reached a tempo: the tempo field takes it as typed. */
        virtual void tappedTempo (double bpm) = 0;
        virtual void setStatus (const juce::String&) = 0;
        virtual void logToChat (const juce::String&) = 0;
        /** An error the user must see (the error stack and the chat). */
        virtual void reportError (const juce::String&) = 0;
        /** Calls back on the message thread after a delay, unless the window
            has gone. */
        virtual void later (int delayMs, std::function<void()>) = 0;
    };

    /** The transport's own buttons: Play shows "Stop" while it plays; Rec
        and Loop toggle on a click and their state is the record arm and the
        loop switch. */
    struct Buttons
    {
        juce::Button& play;
        juce::Button& record;
        juce::Button& loop;
    };

    TransportController (Window&, SongSession&, juce::AudioDeviceManager&);

    /** Hands it the live edit and binds the buttons' clicks. */
    void attach (LiveEdit&, Buttons);

    const TransportState& getState() const noexcept { return state; }

    //==============================================================================
    // Positions, in beats of the shown song.

    /** Edit time of a beat of the shown song (0 without an edit). */
    double secondsAtBeat (double beat) const;
    /** The beat at the transport position (0 without an edit). */
    double transportBeat() const;
    /** Moves the playhead (nothing without an edit or for a beat that is not
        a number); while stopped, the next Play starts there. */
    void seekToBeat (double beat);
    /** Back to bar 1; the next Play starts from the top again. */
    void goHome();
    /** The transport display's text ("bar.beat | m:ss"). */
    juce::String display() const;
    /** A position typed into the display: bar.beat (5.3) or m:ss (1:30). */
    void typedPosition (const juce::String& text);

    //==============================================================================
    // Play and stop.

    /** Plays from where the user put the playhead (else 0, or the loop's
        start while the loop is on); stops when playing. While an opened
        song's edit is still being built, a press asks for play once it is
        there, and a second press takes that back. */
    void togglePlay();
    /** Starts a stopped transport: from the top as togglePlay does
        (fromTheTop), else where it stands; a stale edit is brought up to
        the song first. Nothing while it plays. */
    void start (bool fromTheTop);
    /** Link or an outside MIDI clock starts the transport: from bar 1,
        whatever the user cued, without bringing a stale edit up to the song
        and without telling Link back. Nothing while it plays. */
    void startFromBarOne();
    /** Stops (a recording is kept, Rec disarms); ends a loop card's
        audition, and a play asked for while an opened song's edit was being
        built. */
    void stop();
    /** Another song is being opened: it starts stopped at bar 1 and plays
        from the top. */
    void songOpening();
    /** An opened song's edit is about to be built: a Play asked for
        earlier is called off. */
    void newEditComing();
    /** The opened song's edit is in place: a Play asked for meanwhile starts. */
    void editOpened();

    //==============================================================================
    // The loop.

    /** The Loop button's click (its toggle state already changed): turned on
        with no region, it loops eight bars at the playhead. */
    void loopButtonClicked();
    /** The loop switch flipped as a click on the Loop button would. */
    void toggleLoop();
    /** A region dragged on the ruler (looping on while it is not empty). */
    void rulerLoopRegion (double start, double end);
    /** A region chosen on the canvas: looping on while it is valid. */
    void canvasLoopRegion (double start, double end);
    /** Loops over a region (the selection's). */
    void loopOver (double start, double end);
    /** No region, looping off (another song). */
    void clearLoop();
    /** Pushes the loop region into the edit (looping off when invalid). */
    void applyLoopRange();

    //==============================================================================
    // The metronome and tap tempo.

    /** The CLK button. */
    void setClickOn (bool on);
    /** Sets every metronome option at once and hands them to the live edit. */
    void setClickOptions (const ClickOptions&);
    /** Hands the metronome options to the live edit (kept for every edit it builds). */
    void applyClickSettings();
    /** A press of TAP at a time in milliseconds. */
    void tapTempo (double nowMs);

    //==============================================================================
    // Recording.

    /** The Rec button: on arms the selected lane and records it (MIDI, or
        the room for an audio track), off stops and hands the take to the
        song (into the track armed at the start). */
    void armRecord (bool on);
    /** Rec flipped as a click on the Rec button would. */
    void toggleRecord();
    /** Ends a recording: the take goes to the song, the arm is let go. */
    void finishRecording();
    /** A recording's takes go to this track alone (the others disarmed). */
    void armTrack (int index);
    /** A track moved from one slot to another: the arm moves with it. */
    void armedTrackMoved (int from, int landed, int count);
    /** The tracks changed (before -> the session's song): the arm follows
        its track, or Rec goes off when the track went. */
    void followArmedTrack (const Song& before);
    /** A track was renamed: the arm keeps finding it. */
    void armedTrackRenamed (int track, const juce::String& oldName, const juce::String& newName);

private:
    void cueWhereStopped();
    void armWaveAndRecord (int trackIndex, int attempt);
    int findArmedTrack() const;
    engine::AudioTrack* editTrack (int index) const;

    Window& window;
    SongSession& session;
    juce::AudioDeviceManager& deviceManager;
    LiveEdit* live = nullptr;
    juce::Button* playButton = nullptr;
    juce::Button* recButton = nullptr;
    juce::Button* loopButton = nullptr;
    TransportState state;
    TapTempo tap;

    JUCE_DECLARE_NON_COPYABLE (TransportController)
};

} // namespace vexadaw
