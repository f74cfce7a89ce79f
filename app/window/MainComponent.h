#pragma once

#include "ErrorStack.h"
#include "arrange/LanePanel.h"
#include "arrange/Ruler.h"
#include "OwnedChildren.h"
#include "SongCommands.h"
#include "SongPicker.h"
#include "TapTempo.h"
#include "TimerGuards.h"
#include "editors/score/ScorePage.h"
#include "MasterMeterLevels.h"
#include "TransportLCD.h"
#include "ViewState.h"
#include "editors/roll/PianoRollEditor.h"
#include "agent/chat/ChatPanel.h"
#include "agent/chat/Conversations.h"
#include "control/CommandPalette.h"
#include "control/GlobalKeys.h"
#include "control/LinkBridge.h"
#include "control/MenuBuilders.h"
#include "control/MidiHotplug.h"
#include "control/MidiInputRouter.h"
#include "engine/devices/MidiOutputDevices.h"
#include "live/LiveEdit.h"
#include "look/VexaLookAndFeel.h"
#include "session/SongSession.h"
#include "window/layout/WindowLayout.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <set>

namespace vexadaw
{

/** The root component of vexadaw's window (or of a window-less snapshot
    run): owns the engine, the live edit, the song session, the audio device,
    every panel and the long-lived child processes, and runs the 30 Hz main
    timer.

    The song, engine and agent logic lives in headless controllers
    (LiveEdit, SongSession, ...) that this component owns and forwards to.
    Its bodies are split by concern: MainComponent.cpp (construction and
    teardown), _Audio (device set-up, output repair), _Song (loading,
    reloading, saving, title, view state), _Timer (the main tick),
    _Layout (resized), _Painting (paint), _Lanes (the lanes, the ruler
    and switching between views), _Transport (play, loop, click,
    recording, meters), _Commands (song, track and mixer commands),
    _Timeline (seeking, the view, editor previews, views, the song picker).

    Panels that are not built yet are empty components; each panel talks
    back only through the callbacks this component sets in it.

    Every operation is a no-op without an edit or without a device (the
    default in tests and snapshots). Message thread only, except where a
    method says otherwise. */
class MainComponent : public juce::Component, public juce::Timer, private LiveEdit::Listener
{
public:
    MainComponent();
    ~MainComponent() override;

    //==============================================================================
    // Delayed calls, reports, the status line and the chat log.

    /** Runs `callback` on the message thread after `delayMs`, unless this
        component is deleted first. Message thread only: another thread posts
        through a ThreadPoster obtained here beforehand. */
    void later (int delayMs, std::function<void()> callback);

    /** Posts work to the message thread from any thread; the work is dropped
        when the component is gone by then. Make it on the message thread
        (makeThreadPoster()), copy it freely, call post() anywhere. */
    class ThreadPoster
    {
    public:
        void post (std::function<void()> work) const;

    private:
        friend class MainComponent;
        explicit ThreadPoster (MainComponent* c)
            : target (c)
        {
        }
        juce::Component::SafePointer<MainComponent> target;
    };
    ThreadPoster makeThreadPoster();

    /** Level 1: "! " + message in the status line; below 1: the message
        alone; 2 and above: an error toast (with the action chip when both
        label and action are given) and "[error] " + message in the chat. */
    void reportError (int level, const juce::String& message, const juce::String& actionLabel = {},
                      std::function<void()> action = {});

    void setStatus (const juce::String& text);
    juce::String getStatus() const { return statusLabel.getText(); }

    /** A line for the chat: routed by its prefix into the chat panel
        (chat::routeChatLine), kept in the log and handed to onChatLine. */
    void logToChat (const juce::String& line);
    std::function<void (const juce::String&)> onChatLine;
    const juce::StringArray& getChatLog() const noexcept { return chatLog; }

    ErrorStack& getErrorStack() noexcept { return errorStack; }

    //==============================================================================
    // The chat panel and the song's conversations (MainComponent_Chat.cpp).

    ChatPanel& getChatPanel() noexcept { return panels.chat; }
    ConversationController& getConversations() noexcept { return conversations; }
    /** Replays the current song's current conversation into the chat. */
    void loadConversation();
    /** Makes id the current conversation of the song (refused while a take
        is pending). */
    void switchConversation (const juce::String& id);
    /** The Chats menu, under the given button. */
    void showConvsMenu (juce::Component* button);
    /** The chat header's idle text: "KG online", led by the number of skills
        and " skills - " when skills/registry.json lists any. */
    static juce::String chatIdleCaption (const juce::File& root);

    //==============================================================================
    // Songs.

    /** Opens a song file as the current song (the session recovers an
        unparsable file from the journal); remembers it as "lastSong" unless
        VEXADAW_SNAPSHOT is set or the name starts with "_"; rebuilds the
        edit. False when nothing could be read. */
    bool loadSong (const juce::File&);

    /** Re-reads the current song file after an outside change or an accepted
        take (a file that does not parse goes through loadSong for the
        journal's recovery). */
    void reloadSong();

    /** Selects the genre remembered for the current song ("genreFor:"). */
    void restoreSongGenre();

    /** Saves now (the autosave countdown ends at -1 on success). */
    void saveSong();

    /** A hand edit happened: save after 30 quiet ticks. */
    void markEdited() { session.unsavedCountdown = autosaveTicks; }

    void refreshWindowTitle();
    juce::String getWindowTitleText() const;

    SongSession& getSession() noexcept { return session; }
    LiveEdit* getLiveEdit() noexcept { return live.get(); }
    const juce::String& getGenreSource() const noexcept { return genreSource; }
    juce::ComboBox& getGenreBox() noexcept { return genreBox; }

    //==============================================================================
    // Preferences and view state.

    void loadViewState();
    void saveViewState();
    void setUiScale (double scale);
    ViewState& getViewState() noexcept { return viewState; }

    //==============================================================================
    // Audio.

    juce::AudioDeviceManager& getDeviceManager() noexcept { return deviceManager; }
    /** Opens an output when none is open (see healAudioOutput in
        TimerGuards.h) and says so in the chat. */
    void healAudioOutput();

    //==============================================================================
    // The main timer (30 ticks a second). Tests call timerCallback() directly.

    void timerCallback() override;

    static constexpr int autosaveTicks = 30;

    /** The flags of a take under review and of outside jobs that the tick
        reads. */
    struct TakeState
    {
        bool takePending = false;
        bool auditioningTake = false;
        bool liveTakeStreaming = false;
        bool listeningLive = false;
        bool liveTakeUpdated = false;
        double lastLiveBeat = 0.0;
    };
    TakeState take;

    /** The export child process: the export command starts it here; the
        tick finishes it (exit 0 and a fresh output file, else an error
        toast with its last output line). */
    struct ExportJob
    {
        std::unique_ptr<ChildProcess> process;
        PipeDrain drain;
        juce::File output;   ///< the WAV it must write
        juce::File songCopy; ///< songs/<song>_export.json, deleted on completion
        juce::Time startedAt;
    };
    /** Starts an export program (an argument list) that must write `output`;
        false with a level-2 report when it cannot start or one runs. */
    bool startExport (const juce::StringArray& args, const juce::File& output, const juce::File& songCopy = {});
    bool isExportRunning() const noexcept { return exportJob.process != nullptr; }

    /** The heartbeat file for the sidecar (ui_alive in the IPC folder). */
    juce::File getHeartbeatFile() const { return paths.ipc.getChildFile ("ui_alive"); }
    juce::File getIpcFolder() const { return paths.ipc; }

    OwnedChildren& getChildren() noexcept { return children; }

    //==============================================================================
    // The arrangement's lanes, the ruler and view switching (MainComponent_Lanes.cpp).

    /** Throws the lanes away and builds them again from the song model
        (the take while it is auditioned), then the ruler and the layout. */
    void rebuildLanes();
    /** Copies the song's sections, tempo and metre maps and chords into the
        ruler, with the song's length. */
    void syncRuler();
    /** The beats the canvases show: the longer of take and song while a take
        is pending, shown or streaming, else the song's. */
    double viewLengthBeats() const;
    /** Hands the pending take's added and removed notes to the score page,
        or clears them there when there is no take. */
    void scoreGhosts();
    /** Removes the first hit of a track within a sixteenth from the beat, or
        adds one (pitch from the track's notes or name). */
    void toggleDrumHit (int trackIndex, double beat);
    /** 0 arrange, 1 mixer, 2 live grid; closes the piano roll (its edits
        saved and the edit rebuilt first) and the score page. */
    void setEditorMode (int mode);
    void showRoll (bool show);
    void showScore (bool show);
    /** Binds each lane's meter to its engine track (song tracks, then buses). */
    void attachLaneMeters();
    /** px > 0 stores clamp(px, 22, 320) for the lane's track, px <= 0 removes it. */
    void setLaneHeight (TrackLane* lane, int px);
    void loadLaneHeights();
    void saveLaneHeights();
    /** The view of the lanes and the ruler: first visible beat and zoom. */
    void setTimelineView (double viewStartBeat, double pixelsPerBeat);

    LanePanel& getLanePanel() noexcept { return panels.lanes; }
    Ruler& getRuler() noexcept { return panels.ruler; }

    /** What the lanes show besides the current song: the take under review
        and its comparison, the settle animation, the snap box's item, and
        slots of the editors that land elsewhere (no-ops until they do). The
        view, the selection and the stale flag are the hand side's (`hand`). */
    struct LanesState
    {
        Song takeSong;
        SongDiff takeDiff;
        SettleWave settle;
        int snapItemId = 5;

        std::function<void (const Song*, const std::map<int, std::set<juce::String>>&,
                            const std::map<int, std::vector<SongNote>>&)>
            setScorePreview;
        std::function<void (const Song&)> scoreSongChanged;
    };
    LanesState lanesState;

    // Transport, metronome and recording (MainComponent_Transport.cpp).

    /** Plays from 0, or from the loop start while the loop is on and valid;
        stops when playing. A stale edit is brought up to the song first. */
    void togglePlay();
    /** Stops (recordings kept); ends a loop-card audition. */
    void stopTransport();
    /** Switches the transport and canvas between the song and the take. */
    void toggleListen();
    /** Pushes the loop region into the transport (looping off when invalid). */
    void applyLoopRange();
    /** Clamps scroll and zoom and hands them to every view. */
    void syncTimelineView();
    /** Pushes the metronome settings into the edit. */
    void applyClickSettings();
    /** The metronome options popup (right-click on "CLK"). */
    void clickOptionsMenu();
    /** The "Rec" toggle: arm and record the selected lane, or stop and hand
        the recording to the song (into the track armed at the start). */
    void armRecord (bool on);
    /** Arms a track for audio and starts recording (retried while the
        inputs are not there yet). */
    void armWaveAndRecord (int trackIndex, int attempt);
    /** Binds the master meter (and, through onBindLaneMeter, the lanes') to
        the edit. */
    void attachLevelMeters();
    /** A plug-in parameter by track name ("master" for the master) and a
        part of the parameter name; null when none or without an edit. */
    engine::AutomatableParameter::Ptr findParameter (const juce::String& trackName,
                                                     const juce::String& parameterName) const;
    /** Seconds of an audio file (0 when it cannot be read). */
    static double audioFileSeconds (const juce::File&);

    /** The take while it is auditioned or listened to live, else the song. */
    const Song& shownSong() const;
    /** Edit time of a song beat of the shown song (0 without an edit). */
    double secondsAtBeat (double beat) const;
    /** The song beat at the transport position (0 without an edit). */
    double transportBeat() const;
    /** Moves the playhead to a beat of the shown song (nothing without an edit). */
    void seekToBeat (double beat);
    /** The transport display's text and its typed position. */
    juce::String transportDisplay() const;
    void typedPosition (const juce::String& text);

    //==============================================================================
    // Song, track and mixer commands (MainComponent_Commands.cpp).

    void newSong();
    void tapTempo (double nowMs);
    void tempoFieldEdited();
    void swingReleased (double amount);
    void clickToggled (bool on);
    void loopButtonClicked();
    void rulerLoopRegion (double start, double end);
    void canvasLoopRegion (double start, double end);
    void commitTempoMap (std::vector<SongTempoPoint>& rulerCopy);
    void commitMeterMap (std::vector<SongMeterPoint>& rulerCopy);
    void selectTrackFromCanvas (int track, bool additive);
    void toggleCanvasMute (int track);
    void toggleCanvasSolo (int track);
    void setScoreMute (int track, bool on);
    void setScoreSolo (int track, bool on);
    void setTrackGain (int track, double dB);
    void setMasterGain (double dB);
    void requestMidiLearn (int track, bool pan);
    void addReturnBus (const juce::String& kind);
    void openRackForChannel (int channel);
    /** Asks for a new name in a dialog; renameTrack applies it. */
    void renameChannel (int channel);
    /** Renames a track with everything keyed by its name (CC map, lane
        height); false when nothing changed. */
    bool renameTrack (int track, const juce::String& newName);
    /** The rack is about to change its chain: the undo snapshot. */
    void rackChainAboutToChange();
    /** The rack changed its chain: save, rebuild, log. */
    void rackChainChanged();
    /** Removes a slot of the rack's chain (posted by the rack). */
    void removeRackSlot (int slot);
    /** The engine plug-in a slot of the rack's chain made (none for a slot
        that made none). */
    engine::Plugin::Ptr rackPluginForSlot (int slot) const;
    /** The effect ids of instruments/fx_*.dsp, sorted without case. */
    juce::StringArray rackEffectIds() const;
    /** Appends a track (one default note unless it plays audio). */
    void addTrack (SongTrack track);
    /** The mixer committed its sends. */
    void sendsCommitted();
    void undo();
    void redo();
    /** The song applied to the edit after a hand change (the take while it
        is auditioned): delta first, rebuild otherwise. */
    void engineUpdate();

    //==============================================================================
    // Timeline, editor and view callbacks (MainComponent_Timeline.cpp).

    void navigatorScrollTo (double beat);
    void showViewSpan (double start, double beats);
    void rulerSeek (double beat);
    void hearStripSeek (double fraction);
    double metreUnitAtPosition (double bar) const;
    void commitRulerSections (std::vector<SongSection>& rulerCopy);
    /** "-" (-1), "+" (+1) and "=" (0) of the lane heights. */
    void stepLaneHeight (int direction);
    void snapChosen (int selectedId);
    float playBeatPhase() const;
    void tuneJump (double beat);
    /** "< Back": leaves the docked piano roll for the lanes. */
    void backFromRoll();
    void editorAboutToEdit();
    void editorEdited();
    void setScoreSelection (const std::map<int, std::set<juce::String>>& selection);
    void exportScore (const juce::String& format);
    double scorePlayheadBeat() const;
    int currentView() const;
    void pickView (int view);
    /** The "Mix" (true) or "Live" toggle was clicked. */
    void centreToggleClicked (bool mix);

    //==============================================================================
    // Song picker and save chip (MainComponent_Timeline.cpp).

    void openSongPicker();
    void closeSongPicker();
    SongPicker* getSongPicker() const noexcept { return songPicker.get(); }
    /** Loads songs/<name>.json when it exists and is not the current song. */
    void pickSong (const juce::String& name);

    /** What the hand side keeps: transport, loop, view, metronome,
        recording, selection and the rack's target. */
    struct HandState
    {
        bool editStale = false;
        double loopStart = -1.0, loopEnd = -1.0;     ///< beats; -1, -1 when none
        double scroll = 0.0, zoom = 0.0;             ///< view start (beats), pixels per beat (0: whole song)
        double hearingFrom = -1.0, hearingTo = -1.0; ///< the hearing strip's window as last handed over
        bool clickOn = false, clickRecOnly = false, clickBars = true;
        int clickCountIn = 0;
        float clickGain = 0.6f;
        bool loopRecording = false;
        int armedTrack = -1;         ///< the track the running recording goes to
        juce::String armedTrackName; ///< its name at arming (found again after a track move)
        bool armedAudio = false;
        int armedWaveInputs = 0;
        int clipsBeforeRecording = 0;
        int auditionedLoop = -1;
        bool loopAudition = false;
        bool linkEnabled = false, linkDriving = false;
        TapTempo tap;
        std::set<int> selectedTracks;
        int primaryTrack = -1;
        bool selectionInContext = false, masterSelected = false, masterInContext = false;
        int learnTrack = -1;
        juce::String learnParameter;
        RackTarget rackTarget;
        bool rackVisible = false;
        int rackSelectedSlot = -1;
        double pianoRollSnap = 0.25;
        std::map<int, std::set<juce::String>> scoreSelection;
        bool tuneVisible = false, scoreShown = false, rollShown = false;
        bool mixOn = false, liveOn = false;
        MasterMeterLevels masterLevels; ///< the OUT meter, stepped by the timer
        bool meterAttached = false;
    };
    HandState hand;

    /** Calls into panels that land later; each is a no-op until set. */
    struct PanelHooks
    {
        std::function<void()> rebuildLanes, refreshNavigator, refreshContextTray, repaintMixer, scoreGhosts,
            syncProposalDeck, refreshLoopCards, updateGhostPanes, requestMakeTrack, addTrackMenu, promptForKey;
        std::function<void (double scroll, double zoom)> timelineView;
        /** The hearing strip's view window as fractions of the song (-1, -1: all of it). */
        std::function<void (double from, double to)> hearingWindow;
        std::function<void()> stopRollAudition;
        std::function<void (double start, double end)> rulerLoop, rollLoop;
        std::function<void (int track)> laneMuteSolo;
        /** Joins a lane's meter to a measurer (null: no meter, -100 dB). */
        std::function<void (int lane, engine::LevelMeasurer*)> bindLaneMeter;
        std::function<int()> laneCount, extraTakeLanes;
        std::function<void (int kind, int index)> openRack;
        std::function<void (const std::map<int, std::set<juce::String>>&)> scoreHighlights;
        std::function<bool (const juce::File&)> exportScorePdf;
        std::function<void (const juce::String& script, const juce::String& ext, const juce::String& mode)>
            runExportTool;
    };
    PanelHooks hooks;

    //==============================================================================
    // Keys, the command palette and the menu bar (MainComponent_Keys.cpp,
    // MainComponent_Menus.cpp).

    bool keyPressed (const juce::KeyPress&) override;
    /** Empties the table (and the palette's results, which point into it),
        registers the built-in bindings, then the dialect's and the user's. */
    void buildKeymap();
    const KeyMap& getKeymap() const noexcept { return controls.keymap; }
    /** The "_dialect" of the user's keymap.json (empty when none). */
    juce::String currentKeymapDialect() const;
    /** Stores the dialect (the user's own re-bindings kept) and rebuilds. */
    void setKeymapDialect (const juce::String& dialect);

    /** Runs a command by id from a key, a menu item or the palette, with its
        argument; a command whose handler has not landed says so in the
        status line. False when no handler ran. */
    bool runCommand (const juce::String& id, const juce::var& argument = {});
    /** The one table of command handlers, by id (keys, menus and palette
        share it); areas that land later add or replace theirs here. */
    std::map<juce::String, std::function<void (const juce::var&)>> commands;

    /** The prompt editor (none until the prompt box lands): the palette reads
        it, the focus conditions check it, the global keys listen on it. */
    void setPromptEditor (juce::TextEditor*);
    std::vector<const KeyBinding*> paletteMatches (const juce::String& text, int maxCount) const;
    void updateSlashPalette();
    void runPaletteEntry (int index);
    /** Enter in the prompt on a "/" line: runs the first entry, or says that
        nothing matches. False for text that is to be sent as a prompt. */
    bool runSlashCommand (const juce::String& promptText);
    PaletteDrop& getPaletteDrop() noexcept { return controls.paletteDrop; }
    const std::vector<const KeyBinding*>& getPaletteResults() const noexcept { return controls.paletteResults; }

    juce::StringArray getMenuBarNames() const { return menuBarNames(); }
    juce::PopupMenu getMenuForIndex (int index, const juce::String& name);
    /** What the menus show now. */
    MenuState makeMenuState() const;
    juce::MenuBarComponent& getMenuBar() noexcept { return controls.menuBar; }

    //==============================================================================
    // MIDI input, controller profiles, learn, pads, clock and Link
    // (MainComponent_Midi.cpp).

    /** The MIDI input callback's work: any MIDI input thread. */
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage&);
    void applyControlAction (const juce::String& action, double value);
    void handleControllerValue (int controller, double value);
    void recordJamNote (int note, double velocity);
    void launchSceneFromPad (int note);
    void checkMidiHotplug();
    void detectControlSurfaces();
    void applyFollowedTempo (double bpm);
    void clockStartStop (bool start);
    void toggleLink();
    void toggleMidiClockOutput (const juce::String& deviceName);
    /** Escape while a learn is armed: disarm it. */
    void cancelMidiLearn();

    engine::MidiOutputDevices& getMidiOutputs() noexcept { return *controls.midiOutputs; }
    MidiHotplug& getMidiHotplug() noexcept { return controls.hotplug; }
    MidiInputRouter& getMidiRouter() noexcept { return *controls.router; }
    LinkBridge& getLinkBridge() noexcept { return *controls.linkBridge; }
    bool isLinkOn() const noexcept { return hand.linkEnabled; }

    /** Calls into areas that land later (no-ops until set). */
    struct ControlHooks
    {
        std::function<void()> toggleJam, jamVibeNext, sendPadLeds, zoomIn, zoomOut, toggleSnapMode, selectAll,
            clearSelection, askInline, voiceClick, stopAllSlots;
        std::function<bool()> jamRunning, anyNoteSelected, anythingSelected, clipboardHasBlock;
        std::function<int()> lastLaunchedScene, liveSceneCount;
        std::function<void (int scene)> launchScene;
        std::function<void (const juce::String& id, const juce::var& argument)> blockCommand;
        /** The jam's capture file, start (ms of the high-resolution clock) and tempo. */
        std::function<juce::File()> jamCaptureFile;
        std::function<double()> jamStartMs, jamBpm;
        std::function<bool()> agentBusy;
    };
    ControlHooks controlHooks;

    juce::Button& getPlayButton() noexcept { return playButton; }
    juce::Button& getRecButton() noexcept { return recButton; }
    juce::Button& getLoopButton() noexcept { return loopButton; }
    juce::Button& getClickButton() noexcept { return clickButton; }
    juce::Button& getListenButton() noexcept { return listenButton; }
    juce::Label& getTempoField() noexcept { return tempoLabel; }
    TransportLCD& getTransportLCD() noexcept { return lcd; }
    SaveChip& getSaveChip() noexcept { return saveChip; }
    engine::LevelMeasurer::Client& getMasterMeter() noexcept { return masterMeter; }

    //==============================================================================
    // Layout and the window's own painting (MainComponent_Layout.cpp, _Painting.cpp).

    /** What the layout and the painting read besides the children's own
        state; each flag is set by the Part that owns the control. */
    struct ViewFlags
    {
        bool agentMode = false;
        float veilAlpha = 0.0f; ///< the stage's opacity, stepped by the main timer
        bool dockMore = false;  ///< the "..." flag: the dock's lab rows
        bool labOn = false;
        bool filesOn = false, soundsOn = false;
        bool historyOpen = false, rackOpen = false, tuneLabOpen = false;
        CentreView centre = CentreView::arrange;
        float laneScale = 1.0f;
        std::map<juce::String, int> laneHeights;
        float breath = 0.0f;
        bool focusRingShown = false;
        bool helpShown = false;
    };
    ViewFlags view;

    /** The layout's input from the current members. */
    WindowLayoutState makeLayoutState() const;
    /** The rectangles of the last resized(). */
    const WindowLayout& getLayout() const noexcept { return layout; }
    /** Width of the arrange canvas in pixels (zoom and follow use it). */
    double canvasWidth() const;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

private:
    //==============================================================================
    void editAboutToBeReplaced (engine::Edit&) override;
    void editReplaced (engine::Edit&) override;
    void editRefreshed (engine::Edit&) override;

    /** Stores the ruler's edited copy of one of the song's bar maps, sorted by
        bar, and hands the sorted map back to the ruler. */
    template <typename Point>
    void commitBarMap (std::vector<Point> Song::*member, std::vector<Point>& rulerCopy, const char* what);

    void setUpAudio();
    void bindPianoRoll();
    void setUpChat();
    void setUpHandControls();
    void refreshTempoLabel();
    void finishRecording();
    int findArmedTrack() const;
    engine::AudioTrack* editTrack (int index) const;
    void addLoginHint();
    static juce::String firstRunWelcome();
    void applySongToEdit (bool rebuild);
    void wireLanes();
    void tickLanes();
    void writeHeartbeat();
    void checkSongFileSync();
    void finishExportIfDone();
    bool isBusyForSync() const;

    //==============================================================================
    // Members in construction order; the destructor releases them in reverse.
    VexaLookAndFeel lookAndFeel; ///< first in, last out: every child draws through it
    QuietLogger quietLogger;
    OwnedChildren children;
    std::unique_ptr<engine::Engine> engine;
    juce::AudioDeviceManager deviceManager;
    std::unique_ptr<LiveEdit> live;
    SongSession session;
    ExportJob exportJob;
    ErrorStack errorStack;

    struct Paths
    {
        juce::File ipc, events, receipts, ears;
        juce::int64 eventsOffset = 0, receiptsOffset = 0, earsOffset = 0;
    };
    Paths paths;

    /** Panels of other areas; each replaces its placeholder when it lands. */
    struct Panels
    {
        // the chat transcript
        ChatPanel chat;
        // the take deck
        juce::Component deck;
        // the track lanes
        LanePanel lanes;
        // the ruler over the lanes
        Ruler ruler;
        // the overview strip
        juce::Component navigator;
        // the clip-launch grid
        juce::Component liveGrid;
        // the mixer desk
        juce::Component mixer;
        // the effect rack
        juce::Component rack;
        // the browser rail
        juce::Component browserRail;
        // the docked piano roll
        PianoRollEditor pianoRoll;
        // the score page
        ScorePage scorePage;
        // the history panel
        juce::Component history;
        // the stage veil
        juce::Component stageVeil;
        // the engine room port
        juce::Component factoryPort;
        // the patch cables
        juce::Component patchField;
    };
    Panels panels;
    void bindScorePage(); ///< MainComponent_Score.cpp

    juce::TextButton playButton{ "Play" }, recButton{ "Rec" }, loopButton{ "Loop" }, undoButton{ "Undo" },
        redoButton{ "Redo" }, exportButton{ "Export" }, newSongButton{ "+ NEW" }, agentButton{ "Agent" };
    RClickButton clickButton{ "CLK" };
    juce::ComboBox genreBox;
    juce::Label tempoLabel{ {}, "-- BPM" };
    juce::Label statusLabel;

    juce::StringArray chatLog;
    ConversationController conversations;
    juce::String genreSource;
    ViewState viewState;
    double uiScale = 1.0;
    bool snapshotRun = false;

    struct TickState
    {
        int tickCount = 0;
        int heartbeatTicks = 0;
        int hotplugTicks = 0;
    };
    TickState ticks;
    StallGuard stallGuard;
    juce::String lastTitle;

    WindowLayout layout;

    // The hand side's own widgets (transport row, header, lane buttons).
    TransportLCD lcd;
    SaveChip saveChip;
    juce::TextButton tapButton{ "TAP" }, listenButton{ "Audition: off" }, addTrackButton{ "+ Track" },
        keyButton{ "Key" }, backButton{ "< Back" }, laneSmaller{ "-" }, laneLarger{ "+" }, laneReset{ "=" },
        mixButton{ "Mix" }, liveButton{ "Live" }, songBox{ "song" };
    juce::Slider swingSlider;
    juce::ComboBox snapBox;
    juce::ScrollBar laneScroll{ false };
    std::unique_ptr<SongPicker> songPicker;
    engine::LevelMeasurer::Client masterMeter;
    engine::LevelMeasurer::Ptr masterMeasurer;

    // Keys, menus, MIDI and Link (MainComponent_Keys/_Menus/_Midi.cpp).
    struct MidiInputHook : juce::MidiInputCallback
    {
        explicit MidiInputHook (MainComponent& o)
            : owner (o)
        {
        }
        void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& m) override
        {
            owner.handleIncomingMidiMessage (source, m);
        }
        MainComponent& owner;
    };
    struct MenuModel : juce::MenuBarModel
    {
        explicit MenuModel (MainComponent& o)
            : owner (o)
        {
        }
        juce::StringArray getMenuBarNames() override { return owner.getMenuBarNames(); }
        juce::PopupMenu getMenuForIndex (int index, const juce::String& name) override
        {
            return owner.getMenuForIndex (index, name);
        }
        void menuItemSelected (int, int) override {}
        MainComponent& owner;
    };
    struct ControlState
    {
        KeyMap keymap;
        std::vector<const KeyBinding*> paletteResults;
        PaletteDrop paletteDrop;
        GlobalKeys globalKeys;
        juce::Component::SafePointer<juce::TextEditor> promptEditor;
        std::unique_ptr<MenuModel> menuModel;
        juce::MenuBarComponent menuBar;
        std::unique_ptr<MidiInputRouter> router;
        std::unique_ptr<MidiInputHook> midiHook;
        MidiHotplug hotplug;
        std::unique_ptr<juce::MidiOutput> controlSurface;
        std::unique_ptr<engine::MidiOutputDevices> midiOutputs;
        std::unique_ptr<LinkBridge> linkBridge;
        engine::AbletonLink* attachedLink = nullptr;
        juce::String persona = "default";
        bool mockAgent = false;
        std::unique_ptr<ChildProcess> pluginScan; ///< "k4 scan-plugins" while it runs
    };
    int lastGridId = 5; ///< the grid "G" returns to from SLIP
    ControlState controls;
    void setUpControls(); ///< MainComponent_Keys.cpp
    void setUpCommands(); ///< MainComponent_Menus.cpp
    void setUpMidi();     ///< MainComponent_Midi.cpp
    void tearDownMidi();
    void attachLinkToEdit(); ///< the bridge and the Link switch on the current edit
    void startPluginScan();
    void pollPluginScan();
    bool promptHasFocus() const;

    bool perfEnabled = false;
    double perfSumMs = 0.0, perfMaxMs = 0.0;
    int perfTicks = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};

} // namespace vexadaw
