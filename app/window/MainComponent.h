#pragma once

#include "ErrorStack.h"
#include "arrange/LaneGroups.h"
#include "TakeDesk.h"
#include "agent/link/AgentLink.h"
#include "controllers/ProducerController.h"
#include "controllers/ToolJobsController.h"
#include "arrange/BlockEdits.h"
#include "arrange/FactoryPort.h"
#include "arrange/GhostGlass.h"
#include "arrange/HistoryPanel.h"
#include "arrange/StageVeil.h"
#include "session/TimeMachine.h"
#include "arrange/LanePanel.h"
#include "arrange/JamPlayer.h"
#include "arrange/JamStrip.h"
#include "arrange/LiveGrid.h"
#include "arrange/PadGrid.h"
#include "arrange/Navigator.h"
#include "arrange/Ruler.h"
#include "browser/AuditionPlayer.h"
#include "browser/BrowserRail.h"
#include "browser/PresetBrowser.h"
#include "browser/PresetJobs.h"
#include "OwnedChildren.h"
#include "SongCommands.h"
#include "SongPicker.h"
#include "TimerGuards.h"
#include "editors/score/ScorePage.h"
#include "MasterMeterLevels.h"
#include "TransportLCD.h"
#include "ViewState.h"
#include "editors/roll/PianoRollEditor.h"
#include "agent/chat/ChatPanel.h"
#include "agent/chat/Conversations.h"
#include "selftest/WindowUnderTest.h"
#include "session/LoopsAndTakes.h"
#include "agent/link/AgentReceipts.h"
#include "agent/link/AgentRequests.h"
#include "agent/tools/ImportProgress.h"
#include "agent/tools/MediaDrops.h"
#include "agent/prompt/GrowPromptBox.h"
#include "agent/prompt/PromptHistoryBrowser.h"
#include "agent/prompt/VoiceLedger.h"
#include "agent/prompt/VoiceMicButton.h"
#include "control/CommandPalette.h"
#include "control/GlobalKeys.h"
#include "control/LinkBridge.h"
#include "control/MenuBuilders.h"
#include "control/MidiHotplug.h"
#include "control/MidiInputRouter.h"
#include "engine/devices/MidiOutputDevices.h"
#include "live/LiveEdit.h"
#include "rack/FxRackPanel.h"
#include "look/IconButton.h"
#include "look/VexaLookAndFeel.h"
#include "audio/DeviceHealth.h"
#include "plugins/own/EarsChipReader.h"
#include "mixer/HearStrip.h"
#include "mixer/MixerPanel.h"
#include "mixer/PatchField.h"
#include "session/SongSession.h"
#include "window/layout/WindowLayout.h"
#include "window/painting/ViewSwitch.h"
#include "window/painting/WindowPainting.h"
#include "window/controllers/MixingController.h"
#include "window/controllers/SongController.h"
#include "window/controllers/EditorsController.h"
#include "window/controllers/TransportController.h"
#include "window/controllers/TakeController.h"
#include "window/controllers/LiveController.h"
#include "DropVeil.h"
#include "KeyboardFocusRing.h"
#include "XEventWake.h"
#include "KeyboardHome.h"
#include "TickClock.h"
#include "StatusLabel.h"
#include "PatchLeads.h"
#include "audio/DeviceManager.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace vexadaw
{
class RackDesk;
class ActionRail;
class ContextTray;
class AttachTray;
class ConnectorBay;
class TunePanel;
class TuneLab;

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
    and switching between views), _Transport (the transport controller's
    window, audition, the metronome menu, meters), _Commands (song, track and mixer commands),
    _Timeline (seeking, the view, editor previews, views, the song picker).

    Panels that are not built yet are empty components; each panel talks
    back only through the callbacks this component sets in it.

    Every operation is a no-op without an edit or without a device (the
    default in tests and snapshots). Message thread only, except where a
    method says otherwise. */
class MainComponent : public juce::Component,
                      private LiveEdit::Listener,
                      private LanePanel::Host,
                      public juce::DragAndDropContainer,
                      public juce::DragAndDropTarget,
                      public juce::FileDragAndDropTarget,
                      public juce::TooltipClient
{
public:
    MainComponent();
    ~MainComponent() override;

    /** The tooltip of what the window paints itself under the pointer: the
        load chip says what an XRUN or a high CPU figure means and what to do. */
    juce::String getTooltip() override;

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
    /** The Chats menu, under the given button. */
    void showConvsMenu (juce::Component* button);
    /** The chat header's idle text: "ready", led by the number of skills
        and " skills - " when skills/registry.json lists any. */
    static juce::String chatIdleCaption (const juce::File& root);

    //==============================================================================
    // Songs.

    /** Opening, switching, saving, the title, undo and redo. */
    SongController& getSongs() noexcept { return songs; }

    /** Selects the genre remembered for the current song ("genreFor:"). */
    void restoreSongGenre();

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
    // The main tick, about 30 a second on the window's own clock (see
    // TickClock: on a display it rides on the vertical blank). Tests stop
    // the clock and call tick() themselves.

    void tick();
    TickClock& getTickClock() noexcept { return tickClock; }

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

    /** Starts an export program (an argument list) that must write `output`
        as the tool jobs' master export (its CANCEL and deadline stop it and
        remove its partial file and `songCopy`; done, exit 0 and a fresh
        output file, else an error toast with its last output line); false
        with a level-2 report when it cannot start or one runs. */
    bool startExport (const juce::StringArray& args, const juce::File& output, const juce::File& songCopy = {});
    /** The outside jobs (master export, auto-master, master check). */
    ToolJobsController& getToolJobs() noexcept { return toolJobs; }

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
    Navigator& getNavigator() noexcept { return panels.navigator; }
    ScorePage& getScorePage() noexcept { return panels.scorePage; }
    PianoRollEditor& getPianoRoll() noexcept { return panels.pianoRoll; }
    EditorsController& getEditors() noexcept { return editors; }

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
    };
    LanesState lanesState;

    //==============================================================================
    // The arrangement's selection (MainComponent_Selection.cpp): selected
    // tracks (hand.selectedTracks, hand.primaryTrack; hand.selectionInContext
    // is the active flag), and THE BLOCK of lit notes and clips, mirrored
    // into every lane.

    void selectAll();
    void selectTrackNotes (int track);
    void selectTrack (int track, bool additive);
    /** The block a marquee swept (main component coordinates). */
    void lassoSelect (juce::Rectangle<int> area);
    void toggleNoteSelected (int track, int note);
    /** clip < 0 clears the clip selection. */
    void selectClip (int track, int clip, bool additive);
    void clearSelection();
    void showSelectionSummary();
    void pushSelectionToLanes();
    int selectedNoteCount() const;
    const BlockSelection& getBlockSelection() const noexcept { return edits.block; }

    //==============================================================================
    // Hand edits of the arrangement (MainComponent_Edits.cpp): block edits
    // and the block clipboard, clip and track edits, lane callbacks,
    // automation points and the gestures that span lanes. The key map calls
    // the block operations as they stand.

    /** Moves or clones THE BLOCK; a clone that reaches past the song's end
        first lengthens the song to the bar it ends in (growToBars), in the
        same undo step. */
    int moveBlock (double beats, int lanes, bool clone, double growToBars = 0.0);
    void duplicateBlockRight();
    void transposeBlock (int semitones);
    void deleteBlock();
    void copyBlock();
    void cutBlock();
    void pasteBlock();
    /** Moves the block one grid step left (-1) or right (+1). */
    void nudgeBlock (int direction);
    juce::PopupMenu buildBlockMenu();
    /** The snap box's grid step in beats (0: free placement). */
    double gridStepBeats() const;
    const BlockClipboard& getBlockClipboard() const noexcept { return edits.clipboard; }
    juce::ComboBox& getSnapBox() noexcept { return snapBox; }

    void applyClipEdit (int track, int clip, int kind, double value);
    void moveClipBlock (int track, const std::vector<int>& clips, double beats, bool clone);
    void duplicateTrack (int track);
    void deleteTrack (int track);
    /** Moves a track to insertion row `to` (counted before the move). */
    void moveTrack (int from, int to, bool commit);
    void loopToSelection();
    /** Flips between free placement ("snap: off") and the last grid. */
    void toggleSnapMode();
    void editAutomationPoint (int track, TrackLane& lane, int autoLane, int point, double beat, double value, int kind);

    void setTrackColour (int track, const juce::String& colour);
    void duplicateRegion (int track);
    void clearRegion (int track);
    void dropOnLane (int track, const juce::String& category, const juce::String& item, double beat);
    void setLaneMute (int index, bool on);
    void setLaneSolo (int index, bool on);
    void setLaneVolume (int track, double dB);
    void setLanePan (int track, double pan);
    void setBusVolume (int bus, double dB);
    void blockPreview (int track, double offset);
    void blockDragGesture (const juce::MouseEvent&, int phase);
    void marqueeGesture (const juce::MouseEvent&, int phase);
    void reorderGesture (const juce::MouseEvent&, int phase);
    /** The song lane under a y of this component, -1 for none. */
    int laneAtY (int y) const;
    /** True while a take waits for KEEP or PASS: edits that shift tracks are refused. */
    /** The hand-edit state: the block, its clipboard and the gestures. */
    struct EditState
    {
        BlockSelection block;
        BlockClipboard clipboard;
        juce::Point<int> blockDragAnchor, blockDragPoint;
        bool blockDragActive = false;
        juce::Point<int> marqueeAnchor, marqueePoint;
        bool marqueeActive = false;
        int reorderFrom = -1, reorderTo = -1;
        int lastGridId = 0;
        bool automationDragUndo = false;
        /** Calls into panels that land later (no-ops until set). */
        std::function<void (int track, const juce::File& loop, double beat)> placeLoopAt;
        std::function<void (int track, const juce::String& pack, const juce::String& preset)> applyPresetToTrack;
        std::function<void (int track, const juce::String& category, const juce::String& item)> assignSource;
        std::function<void (int track)> showHistory;
    };
    EditState edits;

    // Transport, metronome and recording (MainComponent_Transport.cpp).

    /** Play, stop, seek, the loop, recording, the metronome and tap tempo. */
    TransportController& getTransport() noexcept { return transportCtl; }

    /** True from the opening of a big song (see showOpenedSong) until its engine
        edit is built on the build worker and in place: the lanes show the
        song meanwhile and Play waits for the edit. */
    bool isEditPending() const noexcept { return openingEdit; }
    /** Switches the transport and canvas between the song and the take. */
    void toggleListen();
    /** Clamps scroll and zoom and hands them to every view. */
    void syncTimelineView();
    /** The metronome options popup (right-click on "CLK"). */
    void clickOptionsMenu();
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

    //==============================================================================
    // The take under review, the streamed take and the verdicts (MainComponent_Take.cpp).

    /** True while a take waits for KEEP or PASS: panels that would rework the
        song ask this and answer "resolve the pending take first (KEEP/PASS)". */
    bool hasPendingTake() const;
    /** Loads songs/<name>.json ("_prop_" + the song's name, nothing else) as
        the take under review: diff, summary line, deck, items, buttons. */
    void openProposal (const juce::String& name);
    /** KEEP (accept) or PASS (reject, with its reason). KEEP first takes what
        the user held back out of the take file; when that cannot be done
        nothing is sent and the review stays. */
    void sendVerdict (bool accept, const juce::String& reason);
    /** The PASS button: the first click opens the note, the second sends. */
    void passClicked();
    /** Drops every piece of review state; the deck slides out. */
    void clearPendingTake();
    /** Leaves a preview of an earlier version for the working song. */
    void backToNow();
    /** The deck's mode from the review flags, the chat cards and the rails. */
    void syncProposalDeck();
    void updateProposalDeck();
    /** "proposal", "proposal_progress", "accepted" and "done" of the agent. */
    void handleTakeEvent (const juce::String& kind, const juce::var& event);
    /** Holds back (or lets through again) one added note of a take track. */
    void toggleHunk (const TrackDiff* diff, size_t addedIndex);
    void toggleHunkInRoll (unsigned addedIndex);
    void markRollTakeNotes();
    void markCardTakeNotes();
    void refreshChatFlow();
    /** Freezes the live chat cards: 0 the stream ended, 1 kept, 2 passed. */
    void refreshPendingCards (int verdict);
    int takeDiffIndexOfRollTrack() const;
    void showTakeTrackInRoll (int row);
    void editTrackInRoll (int index, bool force);
    void toggleHeldItem (int index);

    ProposalDeck& getProposalDeck() noexcept { return panels.deck; }
    TakeDesk& getTakeDesk() noexcept { return takeDesk; }
    AgentLink& getAgentLink() noexcept { return agent; }

    //==============================================================================
    // Song, track and mixer commands (MainComponent_Commands.cpp).

    void tempoFieldEdited();
    void swingReleased (double amount);
    /** Shows a loop region set away from the ruler (the loop button's own
        region, a canvas or selection loop) on the ruler and the overview. */
    void showLoopOnRuler (double start, double end);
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
        height); false when nothing changed. The chat line names the stored
        name, or with `logFullName` the whole name asked for (a lane's rename). */
    bool renameTrack (int track, const juce::String& newName, bool logFullName = false);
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
    /** Appends a track as it is (one undo step, saved); the status line
        counts the tracks. */
    void addTrack (SongTrack track);
    /** The mixer committed its sends. */
    void sendsCommitted();
    /** The song applied to the edit after a hand change (the take while it
        is auditioned): delta first, rebuild otherwise. */
    void engineUpdate();

    //==============================================================================
    // The effect rack, plug-in faces and the tune lab (MainComponent_Rack.cpp).

    /** Shows the rack on a target (0 track, 1 bus, 2 master). */
    void openRack (int kind, int index);
    FxRackPanel& getRack() noexcept { return panels.rack; }
    /** The face of a track's source (slot below 0) or effect slot. */
    void openPluginFace (int track, int slot);
    /** The face of a bus or master plug-in (none: "no plugin there to open"). */
    void spawnPluginFace (engine::Plugin::Ptr, const juce::String& label, juce::Colour);
    int getNumFaceWindows() const;
    void openTuneLab();
    void refreshTune();
    void runTune (const juce::String& style, float strength, bool wetEars, const juce::String& guide, bool useRegion);
    void pollTune();
    void setLiveRetune (bool on, float amount, float retuneMs);
    TunePanel& getTunePanel();
    TuneLab& getTuneLab();

    //==============================================================================
    // Timeline, editor and view callbacks (MainComponent_Timeline.cpp).

    void navigatorScrollTo (double beat);
    void showViewSpan (double start, double beats);
    void rulerSeek (double beat);
    void hearStripSeek (double fraction);
    void commitRulerSections (std::vector<SongSection>& rulerCopy);
    /** "-" (-1), "+" (+1) and "=" (0) of the lane heights. */
    void stepLaneHeight (int direction);
    void snapChosen (int selectedId);
    /** Leaves the docked piano roll for the lanes: "< Back", Escape, the view
        segments and the View menu all come here. Saves the song first unless
        told not to (a take's read-only copy was shown). */
    void backFromRoll (bool saveFirst = true);
    /** The score's MIDI ("midi") or MusicXML (any other) export by its tool. */
    void exportScore (const juce::String& format);
    int currentView() const;
    void pickView (int view);
    /** The "Mix" (true) or "Live" toggle was clicked. */
    void centreToggleClicked (bool mix);

    //==============================================================================
    // The overview strip and the arrangement's zoom (MainComponent_Navigator.cpp).

    /** Builds the navigator's model from the shown song (unchanged content
        costs no repaint). */
    void refreshNavigator();
    /** How many times the navigator's model was built from the song. */
    int getNavigatorBuilds() const noexcept { return navigatorState.builds; }
    /** One wheel step over the ruler, a lane or the navigator: with zoom,
        x1.18 (or its inverse) about anchorBeat, between fit and 80 pixels a
        beat; without, a quarter of the visible beats per unit of delta. */
    void zoomArrange (double anchorBeat, double delta, bool zoom);
    /** The beats shown across the canvas (the whole song at fit). */
    double visibleBeats() const;

    //==============================================================================
    // Lane groups (MainComponent_Groups.cpp).

    /** Rebuilds the groups and their bars from the lanes (after every lane
        rebuild); the view state is reloaded when the song changed. */
    void rebuildGroups();
    /** Recomputes every bar's fold, mute, solo and take flags. */
    void refreshGroupBars();
    /** The pending take or its diff changed: relayouts when a folded group
        opens or closes because of it. */
    void refreshGroupFolds();
    /** Unfolds the lane's group, scrolls just enough to show it and flashes
        it for 450 ms. */
    void revealLane (int lane);
    /** One step of the lane-height zoom (x1.12 or its inverse, 0.55..3.2). */
    void zoomLanes (bool up) override;

    struct GroupsState
    {
        std::vector<LaneGroup> laneGroups;
        std::vector<std::unique_ptr<GroupBar>> groupBars;
        std::vector<juce::uint8> laneHidden; ///< per lane, written by the layout: 1 when folded away
        juce::String viewStateSong;
        juce::ScrollBar laneScrollV{ true }; ///< the lanes' vertical scroll bar (pixels)
        int scrollY = 0;
        std::unique_ptr<juce::ScrollBar::Listener> scrollListener;
    };
    const GroupsState& getGroups() const noexcept { return groups; }
    GroupsState& getGroups() noexcept { return groups; }

    //==============================================================================
    // The ruler's callbacks, section and time edits (MainComponent_TimeEdits.cpp).

    /** "duplicate", "insert_before", "delete_time" or "remove_marker" on a
        section of the current song; anything else does nothing. */
    void sectionOp (const juce::String& op, int section);
    /** Opens a gap on every track (filled with a copy of sourceBeat's span
        when sourceBeat >= 0; a label adds a section there): one undo step,
        saved, the edit stale until the next Play. */
    void insertTime (double atBeat, double beats, double sourceBeat, const juce::String& label);
    /** Removes a span from every track: one undo step, saved, the edit stale. */
    void deleteTime (double startBeat, double beats);
    /** Removes a return bus and every send to it. */
    void deleteBus (int bus);
    /** The ruler's energy gesture: asks the agent for the section harder
        (amount > 0) or softer. */
    void energyGesture (const juce::String& sectionName, float amount);

    //==============================================================================
    // Song picker and save chip (MainComponent_Timeline.cpp).

    void openSongPicker();
    void closeSongPicker();
    SongPicker* getSongPicker() const noexcept { return songPicker.get(); }
    /** Refills the song box with the songs of the songs folder (no takes,
        no side files) and shows the current song in it. */
    void refreshSongList();

    //==============================================================================
    // The sound browser: rails, presets, auditions, the crate, add-track and
    // sound menus, track drag-out (MainComponent_Browser.cpp).

    /** Reads the rail's lists again (kits, plug-ins, crate, grooves), shows
        the rail while the "Files" view is on and refilters it. */
    void populateRails();
    /** The "Files" and "Sounds" views: the sound rail or the preset rail
        (showing the presets loads library.json and hides the files). */
    void setFilesShown (bool shown);
    void setSoundsShown (bool shown);
    /** Renders a preview with tools/preset_probe.py and plays it. */
    void auditionPreset (const juce::String& plugin, const juce::String& preset);
    /** Loads a preset onto a track with its brand's preset tool; refused
        while another load runs. */
    void applyPresetToTrack (int track, const juce::String& plugin, const juce::String& preset);
    void addPresetTrack (const juce::String& plugin, const juce::String& preset);
    void assignSource (int track, const juce::String& section, const juce::String& id);
    void addTrackFromRail (const juce::String& section, const juce::String& id, double beat);
    void addTrackMenu();
    /** The add-track menu's choice: refused while a take is pending (keeping
        the take would drop the new track), else appended like addTrack. */
    void addMenuTrack (SongTrack track);
    juce::PopupMenu buildSoundMenu (int track);
    /** Plays a crate loop (or any loop song) looped in place of the song's
        edit until the transport stops. */
    void auditionCrate (const juce::File& loopFile);
    void showCrate (juce::Component* target);
    /** The loop lab's cards: one "Loop N  >" button per loop song the agent
        delivered (songs/<name>.json), then "-> Song", "Keep" and "X". */
    void setLoopCards (const juce::StringArray& loopNames, const juce::String& prompt);
    void buildLoopCards();
    void refreshLoopCardToggles();
    void auditionLoop (int index);
    void dismissLoopCards();
    juce::OwnedArray<juce::TextButton>& getLoopCards() noexcept { return browser.loopCards; }
    /** What a drag leaving the window offers: a crate file, or a track's
        notes as a MIDI file; false to decline. */
    bool dragOutFiles (const juce::String& description, juce::StringArray& files, bool& canMoveFiles);
    PresetBrowser& getPresetBrowser() noexcept { return *browser.presets; }
    BrowserRail& getBrowserRail() noexcept { return panels.browserRail; }
    engine::Engine* getEngine() const noexcept { return engine.get(); }
    AuditionPlayer* getAuditionPlayer() noexcept { return browser.audition.get(); }

    /** The preset rail and the jobs of both rails. */
    struct BrowserState
    {
        std::unique_ptr<PresetBrowser> presets;
        std::unique_ptr<AuditionPlayer> audition;
        std::unique_ptr<ChildProcess> probe, presetJob;
        PipeDrain probeDrain, presetDrain;
        juce::String pendingProbe;
        PendingPreset pendingPreset;
        int probeGeneration = 0, presetGeneration = 0;
        juce::StringArray loopNames;
        juce::String loopPrompt;
        juce::OwnedArray<juce::TextButton> loopCards;
    };
    BrowserState browser;

    /** What the hand side keeps: transport, loop, view, metronome,
        recording, selection and the rack's target. */
    /** The hand's state; its mixing part (rack target and selection, MIDI
        learn) is MixingController's MixState, its transport part
        TransportController's. */
    struct HandState : MixState
    {
        bool editStale = false;
        double scroll = 0.0, zoom = 0.0; ///< view start (beats), pixels per beat (0: whole song)
        int auditionedLoop = -1;
        bool loopAudition = false;
        bool linkEnabled = false, linkDriving = false;
        std::set<int> selectedTracks;
        int primaryTrack = -1;
        bool selectionInContext = false, masterSelected = false, masterInContext = false;
        double pianoRollSnap = 0.25;
        bool tuneVisible = false, scoreShown = false, rollShown = false;
        bool mixOn = false, liveOn = false;
        MasterMeterLevels masterLevels; ///< the OUT meter, stepped by the timer
        bool meterAttached = false;
    };
    HandState hand;

    //==============================================================================
    // The live page: the clip-launch grid, the scene pads and jam mode with
    // the band and ear tools (MainComponent_Live.cpp).

    LiveGrid& getLiveGrid() noexcept { return panels.liveGrid; }
    /** The launcher: scenes, pads and their lights, launcher edits. */
    LiveController& getLauncher() noexcept { return launcher; }
    /** The JAM button: disarm, discard, end, start at once or arm for the
        next bar. */
    void toggleJam();
    void startJam();
    void startJamEar (double offsetBeat);
    void stopJamEar();
    /** Reads the band's new live.jsonl lines and notices its end (every
        fourth tick while a jam runs). */
    void pollJam();
    /** Moves a band result to songs/jam_<genre>_<n>.json and offers it for
        merging; only files in songs/ or the jam folder are moved. */
    void keepJamTake (const juce::File& result);

    struct LiveState
    {
        PadGrid pads;
        JamStrip strip;
        std::unique_ptr<JamPlayer> player;
        juce::TextButton jamButton{ "JAM" }, micButton{ "MIC" }, toSong{ "-> Song" };
        juce::ComboBox jamGenre, jamVibe;
        juce::Slider bandGain;
        bool running = false, ending = false, kept = false;
        double armedBeat = -1.0;
        juce::int64 resultTimeAtStart = 0; ///< songs/_jamlive.json's write time when the jam began (0: none)
        double firstPhraseMs = 0.0;        ///< high-resolution ms when the first phrase was queued; 0 before
        double tempo = 120.0, lengthSeconds = 0.0;
        JsonLinesTail liveTail{ juce::File() };         ///< the band's live.jsonl
        std::vector<std::pair<double, double>> phrases; ///< start beat, bars
        juce::String genre, keptTake;
        juce::File earFile;
    };
    LiveState& getLiveState() noexcept { return liveState; }

private:
    LiveState liveState;
    void setUpLive();
    /** The main timer's live step: the strip's playhead, an armed jam's
        start, the jam poll every fourth tick. */
    void tickLive();
    void placeLive (const WindowLayout&);
    void jamChat (const juce::String& text, const juce::String& tool);

public:
    /** Calls into panels that land later; each is a no-op until set. */
    struct PanelHooks
    {
        std::function<void()> rebuildLanes, refreshNavigator, refreshContextTray, repaintMixer, scoreGhosts,
            syncProposalDeck, refreshLoopCards, updateGhostPanes, addTrackMenu, promptForKey;
        std::function<void (double scroll, double zoom)> timelineView;
        std::function<void (int kind, int index)> openRack;
        std::function<void (const juce::String& script, const juce::String& ext, const juce::String& mode)>
            runExportTool;
    };
    PanelHooks hooks;

    //==============================================================================
    // The mixer desk, the patch cables and the hearing strip (MainComponent_Mixer.cpp).

    /** Clears the hearing strip and asks it to hear the current song: its
        rendered master file when there is one, else a render of the song
        file (not for "_" songs or in a snapshot run). The request waits
        its turn among the song's background analyses (stepSongAnalyses). */
    void hearCurrentSong();
    /** The main timer's step for the mixer's learn mark and the patch field. */
    void tickMixerParts();
    MixerPanel& getMixer() noexcept { return panels.mixer; }
    MixingController& getMixing() noexcept { return mixing; }
    TakeController& getTakes() noexcept { return takes; }
    PatchField& getPatchField() noexcept { return panels.patchField; }
    HearStrip& getHearStrip() noexcept { return panels.hearStrip; }

    /** Slots of the mixer's neighbours that land elsewhere (no-ops until set). */
    struct MixerHooks
    {
        /** The cables of the cards and the prompt box, in patch-field coordinates. */
        std::function<std::vector<PatchField::LeadSpec>()> patchLeads;
    };
    MixerHooks mixerHooks;

    //==============================================================================
    // The producer's controls (MainComponent_Producer.cpp): the zero-token
    // verbs and colours, Restyle, MAKE, HUM, FINISH, the loop lab, the chat's
    // take, retry and blind-round callbacks, context pins, attachments and
    // Return in the prompt box.

    /** The verb buttons (Doctor, Fix, Mix, Feel, Finish) and the colour
        buttons (Warm+, Bright+, Wide+) by index; all but Doctor only log the
        guard line while a take is pending. */
    void verbClicked (int index);
    void colourClicked (int index);
    void restyleClicked();
    /** MAKE: the primary track's audio into MIDI; `lossless` is Shift. */
    void makeClicked (bool lossless);
    void humClicked();
    /** The genre the genre box names (trimmed; empty for "(auto)"). */
    juce::String chosenGenre() const;
    /** The chat's callbacks. */
    void playRenderedTake();
    void auditionVariant (const juce::String& path);
    void pickVariant (const juce::String& label);
    /** A context pin: kind + "|" + label, once. */
    void pinContext (const juce::String& kind, const juce::String& label);
    /** Shows an attachment in the desktop's viewer (never runs it). */
    void openAttachment (const juce::File& file);
    void attachClicked();
    /** Return in the prompt box: "/fable" to the prompt, other slash words to
        the palette, any other text to the prompt. */
    void promptReturn();
    /** A lab chip was toggled: its partner ("denser"/"sparser", "drums
        only"/"melody only") goes off when it came on. */
    void labChipClicked (int index);
    const juce::StringArray& getContextPins() const noexcept { return producer.contextPins; }
    juce::ComboBox& getModelBox() noexcept { return producer.modelBox; }
    juce::TextButton* findProducerButton (const juce::String& text);
    /** "Acct": the program's own agent login (text and tooltip follow it). */
    void refreshAcctButton();
    void showAcctMenu();

    struct ProducerControls
    {
        juce::OwnedArray<juce::TextButton> verbs, colours, labChips;
        juce::TextButton restyle{ "Restyle" }, make{ "MAKE" }, hum{ "HUM" }, finish{ "FINISH" }, seed{ "SEED" },
            lab{ "Lab" }, chats{ "Chats" }, account{ "Acct" }, send{ "Send" };
        juce::ComboBox modelBox;
        juce::StringArray contextPins;
        std::unique_ptr<juce::FileChooser> attachChooser;
    };
    /** Calls into the producer's panels that land elsewhere (no-ops until set). */
    struct ProducerHooks
    {
        std::function<void()> refreshContextTray;
        std::function<void (const juce::Array<juce::File>&)> attachFiles;
        /** Opens a file with the desktop (tests record it). */
        std::function<juce::String (const juce::File&)> openWithDesktop;
    };
    ProducerHooks producerHooks;

    //==============================================================================
    // Live and library commands (MainComponent_Library.cpp): the jam's merge,
    // the Files, Sounds and Crate buttons.

    /** "-> Song": asks the agent to merge the kept jam take; the take is
        forgotten once the request is written or queued. */
    void keepJamToSong();
    juce::TextButton attachButton{ "+" };
    juce::TextButton filesButton{ "Files" }, soundsButton{ "Sounds" }, crateButton{ "Crate" }, moreButton{ "..." };
    juce::TextButton historyButton{ "History" }; ///< the time machine's toggle, ticked while it shows

    //==============================================================================
    // Drops onto the window (MainComponent_Drops.cpp).

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;
    /** A drop of an internal item at a point of this component. */
    void dropInternalItem (const juce::String& description, juce::Point<int> at);
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragMove (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    /** Tracks a file drag over the window: the chat zone and the lane under it. */
    void updateDropTarget (int x, int y);
    bool shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails&, juce::StringArray& files,
                                               bool& canMoveFiles) override;
    DropVeil& getDropVeil() noexcept { return dropVeil; }
    bool isDragHovering() const noexcept { return dragHover; }
    /** Media drops that land elsewhere (no-ops until set). */
    struct DropHooks
    {
        std::function<void (const juce::StringArray& files, int x, int y)> handleFileDrop;
    };
    DropHooks dropHooks;

    //==============================================================================
    // Patch leads, the master meter and the hearing strip's playhead
    // (MainComponent_Leads.cpp).

    /** The rails' cards that draw leads (none until the rails land). */
    std::function<std::vector<RailAnchor> (bool trackRail)> railAnchors;
    /** The leads of both rails for this tick. */
    std::vector<PatchField::LeadSpec> buildLeads();
    /** Repaints the hearing strip's column at a song fraction. */
    void repaintHearPlayhead (double fraction);
    /** The timer's step for the hearing strip: its playhead follows the
        transport through the shown song; only the columns under the old and
        the new playhead repaint. */
    void tickHearPlayhead();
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
    void checkMidiHotplug();
    void detectControlSurfaces();
    void applyFollowedTempo (double bpm);
    void clockStartStop (bool start);
    void toggleLink();
    void toggleMidiClockOutput (const juce::String& deviceName);
    /** A MIDI input that was just plugged in: plays into the transport and
        sounds on the selected lane, which alone is armed for MIDI (a
        recording under way keeps its track). Returns that track's name. */
    juce::String routeNewMidiInput (const juce::String& identifier);
    /** Takes these MIDI outputs (the framework's unless a test stands in)
        and switches clock on for the ones chosen in an earlier run. */
    void useMidiOutputs (std::unique_ptr<engine::MidiOutputDevices>);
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
        std::function<void()> toggleJam, jamVibeNext, zoomIn, zoomOut, toggleSnapMode, selectAll, clearSelection,
            askInline, voiceClick;
        std::function<bool()> jamRunning, anyNoteSelected, anythingSelected, clipboardHasBlock;
        std::function<void (const juce::String& id, const juce::var& argument)> blockCommand;
        /** The jam's capture file, start (ms of the high-resolution clock) and tempo. */
        std::function<juce::File()> jamCaptureFile;
        std::function<double()> jamStartMs, jamBpm;
    };
    ControlHooks controlHooks;

    // Menu, key and palette actions that reach other panels
    // (MainComponent_MenuActions.cpp).

    /** Agent-first mode: on shows the stage and raises the producer's layer
        (turning "Agent" on); off only clears the flag and the veil fades. */
    void setAgentMode (bool on);
    bool isAgentMode() const noexcept { return view.agentMode; }
    /** Folds every family of lanes, or unfolds them all. */
    void setAllFamiliesFolded (bool folded);
    void setUpMenuActions();

    juce::Button& getPlayButton() noexcept { return playButton; }
    juce::Button& getRecButton() noexcept { return recButton; }
    juce::Button& getLoopButton() noexcept { return loopButton; }
    juce::Button& getClickButton() noexcept { return clickButton; }
    juce::Button& getListenButton() noexcept { return listenButton; }
    juce::Button& getAgentButton() noexcept { return agentButton; }
    juce::Label& getTempoField() noexcept { return tempoLabel; }
    TransportLCD& getTransportLCD() noexcept { return lcd; }
    SaveChip& getSaveChip() noexcept { return saveChip; }
    engine::LevelMeasurer::Client& getMasterMeter() noexcept { return masterMeter; }

    //==============================================================================
    // Asking the producer (MainComponent_Prompt.cpp): the prompt box and its
    // history, the placeholder, voice mode and its word ledger, the inline
    // question about selected notes and the key dialog.

    GrowPromptBox& getPromptBox() noexcept { return prompt.box; }
    VoiceMicButton& getVoiceButton() noexcept { return prompt.mic; }
    juce::TextEditor& getInlineAsk() noexcept { return prompt.inlineAsk; }
    juce::Label& getPromptHistoryChip() noexcept { return prompt.chip; }

    /** A sent prompt into the history (ends any browse). */
    void pushPromptHistory (const juce::String& text);
    /** Up, Down and Escape in the prompt box; true when used. */
    bool recallPromptHistory (const juce::KeyPress& key);
    juce::String promptPlaceholder() const;
    void refreshPromptPlaceholder();
    /** The key dialog; its Save hands the typed key to agentKeyChosen. */
    void promptForKey();
    /** Stores the key in agent/.byok (owner-only; an empty key removes it)
        and restarts the agent so that it reads it. The key itself is never
        logged or shown. */
    void agentKeyChosen (const juce::String& key);
    void askAboutSelectedNotes();
    juce::Rectangle<int> inlineAskBounds() const;
    /** The voice word ledger (see VoiceLedger). */
    void checkPromptEdited();
    void applyVoiceLedger();
    void resetVoiceLedger();
    const VoiceLedger& getVoiceLedger() const noexcept { return prompt.ledger; }

    /** Calls into the prompting that other work wires; each a no-op until set. */
    struct PromptHooks
    {
        /** The Send action (Return in the prompt box routes slash commands first). */
        std::function<void()> send;
        /** The lane note selection: track -> start beats of its selected notes. */
        std::function<std::map<int, std::vector<double>>()> laneNoteSelection;
    };
    PromptHooks promptHooks;

    //==============================================================================
    // The agent's inspector rails, context tray, attachments and candidate
    // chips (MainComponent_Cards.cpp).

    /** The tray's list from the selection and the pins (repainted only when
        it changed); also brings the rails' selection cards up to date. */
    void refreshContextTray();
    /** Turns one agent receipt of the current song into inspector cards. */
    void routeReceipt (const juce::var& receipt);
    /** An agent "analysis" event as an EARS card on the master rail: titled
        "analyze", showing which mix was heard, its peak, clipped count and LUFS. */
    void addEarsCard (const juce::var& event);
    /** Reads agent/ipc/candidates.json under the root once per change. */
    void pollCandidates();
    /** Copies files into the song's attachment folder and announces them. */
    void attachFiles (const juce::StringArray& paths);
    /** A text too long for the prompt (a paste): written as a ".txt"
        attachment of the song, and said in the chat. */
    void attachPastedText (const juce::String& text);
    /** songs/.attach/<song> under the root. */
    juce::File attachFolder() const;
    ActionRail& getTrackRail();
    ActionRail& getMasterRail();
    ContextTray& getContextTray();
    AttachTray& getAttachTray();
    /** Neighbours of the cards that land elsewhere (defaults until set). */
    struct CardHooks
    {
        /** The selected launcher slot (track, scene), -1 when none. */
        std::function<std::pair<int, int>()> selectedSlot;
    };
    CardHooks cardHooks;
    // The snapshot harness's views, scenes and state lines (MainComponent_Snap.cpp;
    // the scenes themselves run from window/SnapshotRun.cpp).

    /** Puts the window into a named view for a shot ("arrange", "agent",
        "morph", "live", "mix", "score", "rack", "rackmaster", "history",
        "roll", "rolltop", "rollbot", "tune", "sounds", "bay"; any other name
        shows the arrangement), undoing what the other views switched on.
        The sample content a view stages (a made-up take, a master verdict,
        follow actions) is never saved and starts no autosave. */
    void snapScene (const juce::String& viewName);
    /** Why a view cannot be photographed from its real panel yet (the panel
        has not landed); empty when it can. */
    juce::String snapPendingReason (const juce::String& viewName) const;
    /** Four sample error toasts, each also logged to the chat. */
    void snapPushErrors();
    /** The faces VEXADAW_SNAP_FACES asks for, as "face_<id>.png" in the
        folder, with a "[face]" summary line each; nothing without it or
        without an edit. */
    void snapshotPluginFaces (const juce::File& folder);
    /** Prints the score page as a PDF (false when it could not be written). */
    bool snapExportScore (const juce::File& pdf);
    /** The accessibility census of this component's tree (see Census.h). */
    juce::String a11yCensusDump() const;
    /** "groups=.. <name>:<lanes>[(folded)] .. lanes=.. vis=.. hidden=..". */
    juce::String snapGroupsLine() const;
    /** The play button's beat phase while the playback look is staged. */
    static float snapAlive() { return 0.22f; }

    /** The harness's own state, and calls into panels that land later
        (each view or scene that needs an unset one reports itself pending). */
    struct SnapState
    {
        bool stagedTake = false; ///< the "agent" view made the take under review
        /** A connector job's badge the import probe shows while no job runs. */
        std::optional<JobBadgeState> importCard;
    };
    SnapState snap;

    /** What the self-test rigs may reach of this window (see
        selftest/WindowUnderTest.h; MainComponent_TestWindow.cpp forwards). */
    selftest::WindowUnderTest& getTestWindow();
    // Outside tools and dropped files (MainComponent_Tools.cpp, _Media.cpp):
    // the connectors bay and the one connector job, the master export, the
    // mastering and analysis tools, and files dropped from the desktop. Every
    // tool runs as a child process drained while it runs; nothing here waits
    // on one.

    void openConnectorBay();
    void closeConnectorBay();
    ConnectorBay& getConnectorBay();
    /** A tile of the bay (or the chat's start card) was chosen. */
    void onConnectorAction (const juce::String& connectorId);
    /** The open-file chooser of an importer; its result goes to importChosenFile. */
    void chooseAndImport (const juce::String& title, const juce::String& patterns, const juce::String& script,
                          const juce::String& suffix);
    /** Runs an importer on a chosen file (the stems importer asks which
        instruments first). A file that does not exist does nothing. */
    void importChosenFile (const juce::File& file, const juce::String& script, const juce::String& suffix);
    /** The stems importer after its menu: 0 dismissed (nothing starts), 1 the
        record's own kits, 2 pick by ear. */
    void startStemsImport (const juce::File& file, const juce::String& suffix, int menuChoice);
    void importMidiViaChooser();
    void importRekordboxViaChooser();
    void importChosenMidi (const juce::File& file);
    void importChosenRekordbox (const juce::File& file);
    /** An importer run on a dropped project or score file. */
    bool runImportTool (const juce::File& file, const juce::String& script);
    bool runExportTool (const juce::String& script, const juce::String& extension, const juce::String& mode);
    bool exportMidi();
    /** Renders the master with the live mutes and solos baked in: the signed
        master tool when the Python tool chain is there, else k4. */
    void exportMaster();
    /** The free songs/<name>.json an import writes; none when every numbered
        name up to "_98" is taken. */
    juce::File importedSongFile (const juce::String& name) const;
    /** Joins the produced song's lanes into the current song (one undo
        step); opens it instead when it has nothing to join. */
    void joinImportedLanes (const juce::File& producedSong);
    /** The chat's start cards: 0 bring a song, 1 make a track, 2 finish this
        (the Finish verb). */
    void onMakeMenu (int index);
    /** The agent chose a genre: the genre box shows it (typed in when it is
        not in the list), the source becomes "agent" and the song remembers
        it. */
    void showAgentGenre (const juce::String& genre);
    /** Starts the connector job; false (saying why) when one runs or it
        cannot start. The main timer finishes it. */
    bool runConnectorJob (const juce::StringArray& command, const juce::String& label, const juce::File& outputSong,
                          const juce::File& outputFile, bool reloadPlugins, bool joinLanes = false);
    bool isConnectorJobRunning() const;
    /** The CANCEL beside the job badge: kills the running connector job (its
        whole process group) and leaves the next start free. */
    void cancelConnectorJob();
    /** The running job's stage, detail and progress (null when idle). */
    const tools::JobProgress* getConnectorProgress() const;
    void pollImportProgress();

    /** The master rack's "auto" and "check", as tool jobs: one undo step
        applies the auto-master's chain to the song it was started on, and
        only to that one. */
    void startAutoMaster();
    void startMasterCheck();
    /** The master card's "cancel": stops the auto-master and the master
        check that run (their whole process groups); the song is unchanged
        and either can start again at once. */
    void cancelMasterJobs();
    /** The chord vote and the energy curve of a song (empty: the current
        one), asked for: they run when their turn comes (stepSongAnalyses). */
    void refreshChords (const juce::String& songName);
    void refreshEnergy (const juce::String& songName);
    /** Starts the next background analysis of the song that was asked for
        (the chord vote, then the hearing strip, then the energy curve), one
        at a time, at low priority, and only while the ruler and the hearing
        strip are shown; the energy curve reads the render the hearing strip
        made of the same song instead of rendering it again. The main tick
        calls it; true when one started. */
    bool stepSongAnalyses();

    /** One row of the drop veil: a dragged file and what a drop does with it. */
    /** A drop of files at a point: over the chat's drop zone they attach,
        elsewhere each goes to the lane and beat under the point. */
    void handleFileDrop (const juce::StringArray& files, int x, int y);
    /** Routes one dropped file by its kind to a lane (-1: none) at a beat. */
    void dropFile (const juce::File& file, int lane, double beat);
    /** Places audio of `seconds` (already looked at, inside the project) as a
        clip (a new audio track unless the lane plays audio). */
    void dropAudio (const juce::File& dropped, const juce::File& audio, double seconds, int lane, double beat);
    void decodeInBackground (const juce::File& file, int lane, double beat);
    /** The drop clock's step: finished decodes are placed or reported, and
        so are finished MIDI reads. `nowMs` is the millisecond counter (0: now). */
    void pollDroppedAudio (juce::uint32 nowMs = 0);
    juce::File mediaFileFor (const juce::File& source) const;
    juce::StringArray ffmpegDecodeArgs (const juce::File& in, const juce::File& out) const;
    int getNumDecodes() const;
    /** Dropped MIDI files still being read in the background. */
    int getNumMidiReads() const;
    /** Dropped audio files still being looked at or copied into the project. */
    int getNumAudioCopies() const;

    /** Calls into the attachments that land elsewhere (no-ops until set), and
        where ffmpeg is looked for. */
    struct ToolHooks
    {
        std::function<void (const juce::StringArray& files)> attachFiles;
        juce::StringArray ffmpegCandidates = tools::defaultFfmpegCandidates();
        /** How long the connector job (a stems import separates a whole
            song) may run before it is stopped as hung, in ms. */
        juce::uint32 connectorLimitMs = 90u * 60u * 1000u;
        /** The chord vote and the energy curve, asked for at every song
            open: a nicety that gives up quietly after this long. */
        juce::uint32 songToolLimitMs = 12u * 1000u;
    };
    ToolHooks toolHooks;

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
        bool helpShown = false;
    };
    ViewFlags view;

    /** The ring round the focused control while the keyboard moves the focus. */
    KeyboardFocusRing& getFocusRing() noexcept { return focusRing; }

    /** The layout's input from the current members. */
    WindowLayoutState makeLayoutState() const;
    /** The rectangles of the last resized(). */
    const WindowLayout& getLayout() const noexcept { return layout; }
    /** Width of the arrange canvas in pixels (zoom and follow use it). */
    double canvasWidth() const;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    //==============================================================================
    // The engine room, the stage veil and the ghost glass (MainComponent_Stage.cpp).

    /** The main timer's step for the engine room, the veil's fade and the glass. */
    void tickStage();
    /** One pane per visible lane whose take diff is not empty, with the take's
        state, handed to the glass. */
    void updateGhostPanes();
    /** The take's state the engine room and the glass show: 3 shown or
        auditioned, 2 pending, 1 streaming, else 0. */
    int takeStateMode() const;
    FactoryPort& getFactoryPort() noexcept { return panels.factoryPort; }
    StageVeil& getStageVeil() noexcept { return panels.stageVeil; }
    GhostGlass& getGhostGlass() noexcept { return stage.glass; }
    /** The agent view's fade 0..1 (the veil's alpha), stepped on even ticks. */
    float getAgentFade() const noexcept { return view.veilAlpha; }

    //==============================================================================
    // The time machine (MainComponent_History.cpp).

    /** Shows or hides the history panel (the "History" toggle, the menu and
        the lanes' entry); showing it loads the history. */
    void setHistoryShown (bool shown);
    bool isHistoryShown() const noexcept { return view.historyOpen; }
    /** Reads the log of the current scope into the panel; in THIS SONG scope
        with entries the statistics tool starts. */
    void loadHistory();
    void startHistoryStats();
    void pollHistoryStats();
    /** Stages a version as the take under review and auditions it. */
    void previewVersion (const juce::String& rev, const juce::String& path);
    /** The caption a KEEP leaves in the history: "KEEP: " and the prompt the
        take answered, or "RESTORE: " and the staged version. Read it before
        the review is cleared. */
    juce::String keepCaption() const;
    /** Records the song as a version with that caption (a journal entry the
        history lists, never pruned): after a KEEP's merge, and after a PASS
        ("PASS: " and the prompt). Says so in the chat when it cannot. */
    void recordKeep (const juce::String& caption);
    HistoryPanel& getHistoryPanel() noexcept { return panels.history; }
    TimeMachine& getTimeMachine() noexcept { return stage.timeMachine; }
    /** The "History" toggle's state follows the panel (Shell's button sets it). */
    std::function<void (bool shown)> onHistoryShownChanged;

private:
    //==============================================================================
    void editAboutToBeReplaced (engine::Edit&) override;
    void editReplaced (engine::Edit&) override;
    void editRefreshed (engine::Edit&) override;

    /** For the region edits of a lane: false (saying why on the status line
        when no loop region is dragged) unless a loop region is set and the
        track exists; true after taking the undo snapshot. */
    bool beginRegionEdit (int track);
    /** The opening of a track edit: refused while a take is pending or for a
        track that is not there, else the undo snapshot is taken. */
    bool beginTrackEdit (int track);

    /** Stores the ruler's edited copy of one of the song's bar maps, sorted by
        bar, and hands the sorted map back to the ruler. */
    template <typename Point>
    void commitBarMap (std::vector<Point> Song::*member, std::vector<Point>& rulerCopy, const char* what);

    void setUpAudio();
    void setUpChat();
    void setUpHandControls();
    void setUpTake();
    void tickTake();
    void pollAgentEvents();
    void explainTake();
    void refreshItemsBar();
    void pointRollAtTake();
    /** Closes the roll's read-only take track; saveSongFirst false when the
        song file may hold what the model does not (an accepted take). */
    void closeTakeTrackInRoll (bool saveSongFirst = true);
    void abandonKeep (const juce::String& why);
    /** Lets saves reach the song file again after a KEEP and saves what
        waited meanwhile. */
    void releaseHeldSaves();
    /** Opens a take file that did not read once it has changed, or when
        `runEnded`. */
    void rereadUnreadTake (bool runEnded);
    void takeProposed (const juce::var& event);
    void takeProgressed (const juce::var& event);
    void takeAccepted (const juce::var& event);
    void endTakeStream();
    void setFlowCardHeight (MidiCard& card);
    void toggleHunkFromCard (const juce::String& trackName, unsigned index);
    void openCardTrack (int index);
    juce::File takeFile (const juce::String& extension) const;
    void refreshTempoLabel();
    /** After an undo or redo changed the tracks: the mute and solo sets
        (by index in `before`, as they stood) follow their tracks, and a track
        that came back is muted as its song record says. */
    void followMuteSolo (const Song& before, std::set<int> mutedBefore, std::set<int> soloedBefore);
    engine::AudioTrack* editTrack (int index) const;
    void addLoginHint();
    static juce::String firstRunWelcome();
    void applySongToEdit (bool rebuild);
    void wireLanes();
    void wireRuler();
    void wireNavigator();
    void wireGroups();
    /** The layout's group input (group indices, folds, take changes, scroll). */
    void addGroupsToLayout (LaneStackInput&) const;
    /** Places the bars and the vertical scroll bar by the last layout. */
    void placeGroupBars();
    void groupMute (int firstLane, int laneCount, bool on);
    void groupSolo (int firstLane, int laneCount, bool on);
    /** The timer's navigator step: the playhead, and every 30th tick the
        model, when the song may have changed since it was built. */
    void tickNavigator();
    /** What the navigator's model was built from, in a few numbers that
        cost the track count to gather (never the notes): the shown song, its
        tracks' note and clip lists, mutes and colours, the session's edit
        count, the view length, the loop and the sections. */
    juce::uint64 navigatorInputsStamp() const;
    void wireLaneEdits();
    /** Points the key map's selection, block and zoom hooks at the edits. */
    void wireEditKeys();
    /** A lane rebuild empties the block and ends the marquee and any point drag. */
    void laneRebuildEndsGestures();
    void finishHandEdit (const HandEdit&, bool keepLanes);
    /** Appends a hand edit's receipt for the agent. One the file refuses is
        held and written with the next (HandReceiptWriter), and the chat and
        the status line say why, once until a receipt is written again. */
    void writeReceipt (const juce::String& tool, const juce::StringArray& tracks, const juce::String& summary);
    HandReceiptWriter handReceipts;
    juce::String receiptProblem; ///< the refusal last said; empty while receipts are written
    /** The marquee, the block drag band and the reorder mark. */
    void fillEditOverlays (WindowOverlayState&) const;
    void setLaneNoteSelection (TrackLane&, std::set<juce::uint64> notes);
    void tickLanes();
    /** The lanes' M and S buttons (and so the mixer's) from the live mute
        and solo sets, after a mute or solo from elsewhere. */
    void showLaneMuteSolo();
    // The mixer's and the lanes' requests (MainComponent_Mixer.cpp, _Lanes.cpp).
    bool scrollLanes (double delta) override;
    /** The timer's live-take step: while listening live, a streamed update
        reaches the edit at the next bar line or jump back. */
    void swapLiveTake();
    /** The timer's view follow and the stop two beats after the song's end. */
    void followPlayhead();
    void writeHeartbeat();
    /** With VEXADAW_STATE_PROBE=FILE set, writes what a driver from outside
        the process cannot read off the screen (the status text, the
        transport, where the keys go, open menus and where their items are) to FILE as one JSON object
        whenever it changes: the journeys on the built program wait on it. */
    void writeStateProbe();
    void checkSongFileSync();
    /** Clears the rack's master report when the song's master differs from
        before's (an undo or redo). */
    void forgetStaleMasterReport (const Song& before);
    /** The window's steps when the song changes (SongController's
        listener, MainComponent_Song.cpp): a switch stops the transport; an
        opened song gets its edit, view state, labels, conversation and lanes;
        a song replaced in place (read again, adopted) its lanes and labels;
        an undo or redo brings the edit, the arm, the mute and solo sets and
        the lanes to the song it leaves. */
    void showOpenedSong (bool anotherSong);
    void showReplacedSong();
    void showHistoryStep (const Song& before, std::set<int> mutedBefore, std::set<int> soloedBefore);
    bool isBusyForSync() const;

    //==============================================================================
    // Members in construction order; the destructor releases them in reverse.
    VexaLookAndFeel lookAndFeel; ///< first in, last out: every child draws through it
    QuietLogger quietLogger;
    OwnedChildren children;
    std::unique_ptr<engine::Engine> engine;
    audio::DeviceManager deviceManager;                ///< JUCE's, with our own JACK device
    audio::DeviceHealth deviceHealth{ deviceManager }; ///< its xruns and load, for the listening tap
    std::unique_ptr<LiveEdit> live;
    SongSession session;
    friend class ToolJobsWindow;
    static std::unique_ptr<ToolJobsController::Window> makeToolJobsWindow (MainComponent&);
    std::unique_ptr<ToolJobsController::Window> toolJobsWindow{ makeToolJobsWindow (*this) };
    ToolJobsController toolJobs{ *toolJobsWindow };
    ErrorStack errorStack;
    /** The song side: its view of the window (MainComponent_Song.cpp), which
        is also the window's listener, and the controller. */
    friend class SongWindow;
    static std::unique_ptr<SongController::Window> makeSongWindow (MainComponent&);
    std::unique_ptr<SongController::Window> songWindow{ makeSongWindow (*this) };
    SongController songs{ *songWindow, session };
    GroupsState groups;

    struct Paths
    {
        juce::File ipc, events, receipts, ears;
        juce::int64 eventsOffset = 0, receiptsOffset = 0, earsOffset = 0;
    };
    Paths paths;
    /** Reads the listening tap's lines for the xrun and CPU chip (set up
        with the paths); pollEarsChip() runs every fourth tick. */
    std::unique_ptr<EarsChipReader> earsChip;
    void pollEarsChip();

    /** The mixing side (mixer desk, rack, faces): its view of the window
        (MainComponent_Mixer.cpp) and the controller, built before the panels
        since the mixer's host is the controller. */
    friend class MixingWindow;
    static std::unique_ptr<MixingController::Window> makeMixingWindow (MainComponent&);
    std::unique_ptr<MixingController::Window> mixingWindow{ makeMixingWindow (*this) };
    MixingController mixing{ *mixingWindow, session, hand };
    /** The take as a transaction (requests, base, verdicts, merge): its
        view of the window is a thin adapter in MainComponent_Take.cpp. */
    friend class TakeWindow;
    static std::unique_ptr<TakeController::Window> makeTakeWindow (MainComponent&);
    std::unique_ptr<TakeController::Window> takeWindow{ makeTakeWindow (*this) };
    TakeController takes{ *takeWindow, session };

    /** The note editors (the piano roll and the score page, their clipboard
        and guide notes): their view of the window (MainComponent_Editors.cpp)
        and the controller, built before the panels since it is their host. */
    friend class EditorsWindow;
    static std::unique_ptr<EditorsController::Window> makeEditorsWindow (MainComponent&);
    std::unique_ptr<EditorsController::Window> editorsWindow{ makeEditorsWindow (*this) };
    EditorsController editors{ *editorsWindow, session, edits.block, edits.clipboard };

    /** The transport (MainComponent_Transport.cpp): its view of the window
        and the controller, attached to the live edit once it is made. */
    friend class TransportWindow;
    static std::unique_ptr<TransportController::Window> makeTransportWindow (MainComponent&);
    std::unique_ptr<TransportController::Window> transportWindow{ makeTransportWindow (*this) };
    TransportController transportCtl{ *transportWindow, session, deviceManager };

    /** The live page's launcher: its view of the window and the pads' lights
        on the control surface (MainComponent_Live.cpp), and the controller. */
    friend class LiveWindow;
    friend class ControlSurfaceLights;
    static std::unique_ptr<LiveController::Window> makeLiveWindow (MainComponent&);
    static std::unique_ptr<LiveController::PadLights> makePadLights (MainComponent&);
    std::unique_ptr<LiveController::Window> liveWindow{ makeLiveWindow (*this) };
    std::unique_ptr<LiveController::PadLights> padLights{ makePadLights (*this) };
    LiveController launcher{ *liveWindow, session, *padLights };

    /** The chat panel's owner (MainComponent_Chat.cpp): the take card's
        buttons, RETRY, the welcome's cards, the blind round, and the flow
        cards the chat deletes. */
    struct ChatHost final : ChatPanel::Host
    {
        explicit ChatHost (MainComponent& window)
            : mc (window)
        {
        }
        void auditionTake() override;
        void keepTake() override;
        void passTake() override;
        void playRenderedTake() override;
        void retryPrompt() override;
        void useSuggestion (const juce::String& prompt) override;
        void starterChosen (int index) override;
        void auditionVariant (const juce::String& audioFile) override;
        void pickVariant (const juce::String& label) override;
        void componentReleased (juce::Component*) override;
        MainComponent& mc;
    };
    ChatHost chatHost{ *this };

    /** The take side of the agent's events (MainComponent_Take.cpp): the
        take and the listening report, as the producer controller hands them
        over. */
    struct AgentEventHost final : ProducerController::Takes
    {
        explicit AgentEventHost (MainComponent& window)
            : mc (window)
        {
        }
        void agentError (const juce::var& event) override;
        void analysisArrived (const juce::var& event) override;
        void takeEvent (const juce::String& kind, const juce::var& event) override;
        bool rejectionExpected (const juce::var& event) override;
        void agentOffline() override;
        MainComponent& mc;
    };
    AgentEventHost agentEventHost{ *this };

    /** Panels of other areas; each replaces its placeholder when it lands. */
    struct Panels
    {
        /** The panels that need their owner are built with its host parts. */
        explicit Panels (MainComponent& owner)
            : chat (owner.chatHost)
            , lanes (owner)
            , mixer (owner.mixing)
            , pianoRoll (owner.editors)
            , scorePage (owner.editors)
        {
        }

        // the chat transcript
        ChatPanel chat;
        // the take deck
        ProposalDeck deck;
        // the track lanes
        LanePanel lanes;
        // the ruler over the lanes
        Ruler ruler;
        // the overview strip
        Navigator navigator;
        // the clip-launch grid
        LiveGrid liveGrid;
        // the mixer desk
        MixerPanel mixer;
        // the effect rack
        FxRackPanel rack;
        // the browser rail
        BrowserRail browserRail;
        // the docked piano roll
        PianoRollEditor pianoRoll;
        // the score page
        ScorePage scorePage;
        // the history panel
        HistoryPanel history;
        // the stage veil
        StageVeil stageVeil;
        // the engine room port
        FactoryPort factoryPort;
        // the patch cables
        PatchField patchField;
        // the hearing strip ("EARS")
        HearStrip hearStrip;
    };
    Panels panels{ *this };
    /** The ghost glass and the time machine (MainComponent_Stage.cpp, _History.cpp). */
    struct StageState
    {
        explicit StageState (SongSession& s)
            : timeMachine (s)
        {
        }
        GhostGlass glass;
        TimeMachine timeMachine;
        bool historyAllSongs = false;
        juce::String statsSong;  ///< the song the running statistics tool reads
        bool statsStale = false; ///< the history was read again while the tool ran
    };
    StageState stage{ session };
    void setUpStage();
    void setUpHistory();
    /** Puts the veil over the lanes and the agent view's controls over the veil. */
    void raiseAgentLayer();
    /** The engine room's track callbacks: false (saying why) while the canvas
        shows the take, whose rows are not the song's tracks. */
    bool stageTrackEditAllowed (int track);
    ProducerControls producer;
    DropVeil dropVeil;
    bool dragHover = false;
    juce::Point<int> lastDragPoint;
    void setUpProducer(); ///< MainComponent_Producer.cpp
    void placeProducerControls();
    void setUpLibrary(); ///< MainComponent_Library.cpp
    void setUpDrops();   ///< MainComponent_Drops.cpp
    void setUpRack();    ///< MainComponent_Rack.cpp
    void placeTuneLab (juce::Rectangle<int> area);
    friend class RackDesk;
    std::shared_ptr<class RackDesk> rackDesk;
    void setUpBrowser(); ///< MainComponent_Browser.cpp
    void tearDownBrowser();
    /** Saves after a sound change and brings the edit and lanes up to date
        (a delta, or a complete rebuild when asked or refused). */
    void afterSoundChange (bool rebuild);
    /** Plays a loop song looped in place of the song's edit. */
    bool playLoopSong (const Song& loop);
    /** Puts each loop card where the layout placed it (hidden without a place). */
    void placeLoopCards (const std::vector<juce::Rectangle<int>>& places);
    void pollProbe (int generation);
    void pollPreset (int generation, int tries);
    void bindMixer(); ///< MainComponent_Mixer.cpp

    /** The transport's five vector-icon buttons. */
    IconButton playButton{ IconButton::play, "Play" }, recButton{ IconButton::record, "Rec" },
        loopButton{ IconButton::loop, "Loop" }, undoButton{ IconButton::undo, "Undo" },
        redoButton{ IconButton::redo, "Redo" };
    juce::TextButton exportButton{ "Export" }, newSongButton{ "+ NEW" }, agentButton{ "Agent" };
    RClickButton clickButton{ "CLK" };
    juce::ComboBox genreBox;
    juce::Label tempoLabel{ {}, "-- BPM" };
    StatusLabel statusLabel;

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
    struct NavigatorState
    {
        juce::uint64 stamp = 0;
        int builds = 0;
        bool pointerWasDown = false;
    };
    NavigatorState navigatorState;
    StallGuard stallGuard;
    /** The timers of the panels of other views, stopped while hidden. */
    ShownOnlyTimers panelTimers{ *this };
    juce::File stateProbe;
    juce::String lastStateProbe;
    /** The first run's loaded prompt, until the first Return: Enter at the
        window sends it even where the prompt does not hold the keys. */
    juce::String firstRunPrompt;

    WindowLayout layout;
    KeyboardFocusRing focusRing{ *this };
    // Clicks and keys reach the window as they come (see XEventWake.cpp).
    XEventWake xEventWake{ *this };
    KeyboardHome keyboardHome{ *this };
    TickClock tickClock{ *this, [this] { tick(); } };

    // The hand side's own widgets (transport row, header, lane buttons).
    TransportLCD lcd;
    SaveChip saveChip;
    juce::TextButton tapButton{ "TAP" }, listenButton{ "Audition: off" }, addTrackButton{ "+ Track" },
        keyButton{ "Key" }, backButton{ "< Back" }, laneSmaller{ "-" }, laneLarger{ "+" }, laneReset{ "=" },
        mixButton{ "Mix" }, liveButton{ "Live" };
    ViewSwitch viewSwitch;                       ///< AGENT / ARRANGE / SCORE / MIX / LIVE
    juce::TextButton connectButton{ "Connect" }; ///< opens the connector bay
    void setUpHeaderRow();                       ///< MainComponent_Header.cpp
    SongPickBox songBox;
    juce::Slider swingSlider;
    juce::ComboBox snapBox;
    juce::ScrollBar laneScroll{ false };
    std::unique_ptr<SongPicker> songPicker;
    engine::LevelMeasurer::Client masterMeter;
    engine::LevelMeasurer::Ptr masterMeasurer;

    // The producer (the agent's link, the prompts, the chat's routing) and
    // the take under review. `agent` names the controller's link.
    friend class ProducerWindow;
    static std::unique_ptr<ProducerController::Window> makeProducerWindow (MainComponent&);
    std::unique_ptr<ProducerController::Window> producerWindow{ makeProducerWindow (*this) };
    ProducerController producing{ *producerWindow, agentEventHost };
    AgentLink& agent = producing.getLink();

public:
    ProducerController& getProducer() noexcept { return producing; }

private:
    TakeDesk takeDesk;
    struct PromptState
    {
        GrowPromptBox box;
        VoiceMicButton mic;
        juce::Label chip; ///< the history position while browsing
        juce::TextEditor inlineAsk;
        PromptHistory ownHistory; ///< until the agent link's history is handed over
        PromptHistoryBrowser browser{ ownHistory };
        bool writing = false; ///< the history or the ledger is writing the box
        bool inlineAskActive = false;
        int height = 50;
        VoiceLedger ledger;
    };
    PromptState prompt;
    void setUpPrompt(); ///< MainComponent_Prompt.cpp
    void layoutPrompt();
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

    struct CardDesk;
    struct CardDeskDeleter
    {
        void operator() (CardDesk*) const;
    };
    std::unique_ptr<CardDesk, CardDeskDeleter> cardDesk; ///< MainComponent_Cards.cpp
    void setUpCards();
    void tickCards();
    void placeCards();
    std::vector<int> attachChipWidths() const;
    // Outside tools and dropped files (MainComponent_Tools.cpp, _Media.cpp).
    void setUpTools();
    void tearDownTools();
    void tickTools();
    void finishConnectorJob();
    JobBadgeState connectorBadge() const;
    void hearExport();
    void leaveAgentMode();
    /** What an ended tool job means: the export heard, the auto-master's
        chain applied, the master check's report shown. */
    void exportFinished (const ToolJobResult&);
    void autoMasterFinished (const ToolJobResult&);
    void masterCheckFinished (const ToolJobResult&);
    void pollChords (int generation, int tries);
    void restoreVotedChords();
    void pollEnergy (int generation, int tries);
    void startChordVote();
    void startEnergy();
    void dropEnergyRender();
    void dropMidi (const juce::File& file, int lane, double beat);
    void placeMidiNotes (const juce::File& file, int lane, double beat, std::vector<SongNote> notes);
    void pollMidiReads();
    void dropSongOrLoop (const juce::File& file, int lane, double beat);
    void dropDspVoice (const juce::File& file, int lane);
    bool toolScriptPresent (const juce::String& script);
    friend class ToolDesk;
    std::shared_ptr<class ToolDesk> toolDesk;

    bool perfEnabled = false;
    /** The opened song's edit is being built; Play was pressed meanwhile. */
    bool openingEdit = false;
    double openingStartMs = 0.0;
    /** Ends the opening once the edit of the opened song is in place (and
        starts a play asked for meanwhile). */
    void checkOpenedEdit();
    /** Says which tracks play silence because their voice id is unknown. */
    void reportSilentVoices();
    /** "Name ('voice id')" of each track of the edit whose voice this build
        does not have (it plays silence); empty without an edit. */
    juce::StringArray silentVoiceTracks() const;
    /** The device's audio threads from the Settings choice (automatic: what
        the machine has less one), unless VEXADAW_AUDIO_THREADS was set. */
    void applyAudioThreads();

public:
    /** Settings > Audio threads: 0 automatic, else that many; the edit is
        built again so that its player takes them. */
    void setAudioThreads (int threads);
    /** The threads the device's player is given now. */
    int liveAudioThreads() const;

private:
    /** A chat line and the status line when the song has more tracks and
        buses than the engine plays (its edit limit): those past it stay
        silent. Nothing for a song within the limit. */
    void warnOfTrackLimit();
    double perfSumMs = 0.0, perfMaxMs = 0.0;
    int perfTicks = 0;

    friend class TestWindowAdapter; ///< the rigs' view of the window (MainComponent_TestWindow.cpp)
    std::unique_ptr<selftest::WindowUnderTest> testWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};

} // namespace vexadaw
