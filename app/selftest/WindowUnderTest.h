#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace vexadaw
{
class ActionRail;
class AgentLink;
class ChatPanel;
class GlobalKeys;
class MixerPanel;
class PaletteDrop;
class PromptHistoryBrowser;
class Ruler;
class TunePanel;
struct BlockClipboard;
struct BlockSelection;
struct KeyBinding;
class FactoryPort;
class HistoryPanel;
class StageVeil;
class GrowPromptBox;
class JamPlayer;
class JamStrip;
class LanePanel;
class LiveEdit;
class LiveGrid;
class PadGrid;
class PianoRollEditor;
class ProposalDeck;
class SongSession;
class VoiceMicButton;
struct AudioHarvest;
struct Song;
struct TakeDesk;
class VoiceLedger;
namespace engine
{
class AbletonLink;
class MidiOutputDevices;
} // namespace engine
} // namespace vexadaw

namespace vexadaw::selftest
{

/** What the self-test rigs may reach of the running program: the window
    implements it by forwarding to its own parts (MainComponent's
    getTestWindow()), and the rigs (WindowRigs.h, RigScenes.h), the probes
    (WindowProbes.h) and the hands and keyboard self-tests
    (WindowSelfTests.h) see the program through nothing else.

    It offers four kinds of thing: the program's headless parts (the song
    session, the live edit, the agent link, the audio device), the panels a
    rig presses or reads, a few read-outs of window state that no panel
    holds, and the user's actions as the buttons run them. A rig that needs
    more adds it here, stating what it is, rather than reaching into the
    window.

    Message thread only. The window owns the object; it lives as long as
    the window. */
class WindowUnderTest
{
public:
    virtual ~WindowUnderTest() = default;

    //==============================================================================
    // Headless parts.

    virtual SongSession& session() = 0;
    virtual LiveEdit& liveEdit() = 0;
    virtual AgentLink& agent() = 0;
    virtual juce::AudioDeviceManager& deviceManager() = 0;
    /** The MIDI outputs the program drives (null before they are set up). */
    virtual engine::MidiOutputDevices* midiOutputs() = 0;
    /** The IPC folder, the agent's events file and its receipts file. */
    virtual juce::File ipcFolder() const = 0;
    virtual juce::File eventsFile() const = 0;
    virtual juce::File receiptsFile() const = 0;

    //==============================================================================
    // Panels and controls.

    virtual LanePanel& lanes() = 0;
    virtual LiveGrid& liveGrid() = 0;
    virtual ChatPanel& chat() = 0;
    virtual ProposalDeck& deck() = 0;
    virtual PianoRollEditor& pianoRoll() = 0;
    virtual ActionRail& trackRail() = 0;
    virtual ActionRail& masterRail() = 0;
    /** The take under review's buttons, items, held notes and the chat's
        MIDI cards. */
    virtual const TakeDesk& takeDesk() const = 0;
    virtual GrowPromptBox& promptBox() = 0;
    virtual VoiceMicButton& voiceButton() = 0;
    virtual const VoiceLedger& voiceLedger() const = 0;
    virtual juce::Button& recButton() = 0;
    virtual juce::Button& listenButton() = 0;
    virtual juce::Button& liveButton() = 0;
    /** The window's root component (child order, coordinates, repaint). */
    virtual juce::Component& root() = 0;
    virtual HistoryPanel& historyPanel() = 0;
    virtual StageVeil& stageVeil() = 0;
    /** The engine room over the stage. */
    virtual FactoryPort& engineRoom() = 0;
    /** The lane groups' bars, the lanes' vertical scroll bar and the song box. */
    virtual std::vector<juce::Component*> groupBars() = 0;
    virtual juce::ScrollBar& laneScrollBar() = 0;
    virtual juce::ComboBox& songBox() = 0;

    /** The live page's jam controls. */
    struct JamControls
    {
        JamStrip& strip;
        PadGrid& pads;
        juce::ComboBox& genre;
        juce::ComboBox& vibe;
        juce::Button& jamButton;
    };
    virtual JamControls jamControls() = 0;
    /** Where the jam stands: running, ending, the phrases queued and the
        take kept ("" when none). */
    struct JamRun
    {
        bool running = false, ending = false;
        int phrases = 0;
        juce::String keptTake;
    };
    virtual JamRun jamRun() const = 0;
    /** The live page's jam player (null until a jam made one). */
    virtual JamPlayer* jamPlayer() = 0;
    /** Makes the jam player on the engine's device manager when there is
        none; null without an engine. */
    virtual JamPlayer* makeJamPlayer() = 0;

    //==============================================================================
    // Read-outs of window state.

    virtual bool isAgentMode() const = 0;
    /** A take waits for KEEP or PASS / a take streams in. */
    virtual bool isTakePending() const = 0;
    virtual bool isTakeStreaming() const = 0;
    /** The take the lanes show beside the song. */
    virtual const Song& takeSong() const = 0;
    /** The beats the canvases show. */
    virtual double viewLengthBeats() const = 0;
    /** The track the running (or last) recording went to, -1 none. */
    virtual int armedTrack() const = 0;
    /** What the last audio recording added. */
    virtual const AudioHarvest& lastAudioHarvest() const = 0;
    /** The transport plays the take instead of the song. */
    virtual bool isTakeAuditioned() const = 0;
    virtual bool isHistoryShown() const = 0;
    /** The song picker is open. */
    virtual bool isSongPickerOpen() const = 0;
    /** The lanes' area in the window, and their height scale. */
    virtual juce::Rectangle<int> laneArea() const = 0;
    virtual double laneScale() const = 0;

    //==============================================================================
    // Actions, as the user's controls run them.

    /** Agent mode on or off at once: the veil skips its fade and leaving
        closes the dock; laid out and repainted. */
    virtual void setAgentModeAtOnce (bool on) = 0;
    /** Puts the window into a named view for a shot (MainComponent::snapScene). */
    virtual void showSnapView (const juce::String& viewName) = 0;
    virtual void layOut() = 0;
    virtual void togglePlay() = 0;
    virtual void stopTransport() = 0;
    virtual void toggleJam() = 0;
    virtual void applyControlAction (const juce::String& action, double value) = 0;
    /** Switches Link on for `link` as the Link switch does (the window's
        bridge listens, start and stop are synced). */
    virtual void joinLink (engine::AbletonLink& link) = 0;
    virtual void selectTrack (int track, bool additive) = 0;
    virtual bool loadSong (const juce::File&) = 0;
    virtual bool saveSong() = 0;
    virtual void rebuildLanes() = 0;
    /** Hides the docked piano roll. */
    virtual void hideRoll() = 0;
    virtual void editTrackInRoll (int index, bool force) = 0;
    virtual void showTakeTrackInRoll (int index) = 0;
    virtual void toggleHunkInRoll (unsigned addedIndex) = 0;
    virtual void pollAgentEvents() = 0;
    /** KEEP (accept) or PASS (reject, with its reason), as the deck sends them. */
    virtual void sendVerdict (bool accept, const juce::String& reason) = 0;
    /** The deck's PASS button. */
    virtual void passClicked() = 0;
    /** The chat take card's PASS. */
    virtual void passTakeFromChat() = 0;
    /** The History toggle; loadHistory reads the versions again. */
    virtual void setHistoryShown (bool shown) = 0;
    virtual void loadHistory() = 0;
    /** Puts the veil over the lanes and the agent view's controls over it. */
    virtual void raiseAgentLayer() = 0;
    virtual void closeSongPicker() = 0;
    /** The Audition button: the transport between the song and the take. */
    virtual void toggleListen() = 0;

    //==============================================================================
    // What the hands and keyboard self-tests drive besides
    // (WindowHandsTest.cpp, WindowKeysTest.cpp).

    virtual Ruler& ruler() = 0;
    virtual MixerPanel& mixer() = 0;
    virtual TunePanel& tunePanel() = 0;
    /** The grid box (the snap step), the model box, SEED and the Agent
        button (the producer's dock). */
    virtual juce::ComboBox& gridBox() = 0;
    virtual juce::ComboBox& modelBox() = 0;
    virtual juce::Button& seedButton() = 0;
    virtual juce::Button& agentButton() = 0;
    /** The inline ask over a note selection (Cmd+Enter); closing it as
        Escape does. */
    virtual juce::TextEditor& inlineAsk() = 0;
    virtual bool isInlineAskOpen() const = 0;
    virtual void closeInlineAsk() = 0;
    virtual PromptHistoryBrowser& promptHistory() = 0;
    /** The command palette's drop-down, its current results and a search. */
    virtual PaletteDrop& paletteDrop() = 0;
    virtual const std::vector<const KeyBinding*>& paletteResults() const = 0;
    virtual std::vector<const KeyBinding*> paletteMatches (const juce::String& text, int maxCount) const = 0;
    /** The key map in force (read again from its file by buildKeymap) and
        the keys the window takes from any of its controls. */
    virtual const std::vector<KeyBinding>& keymap() const = 0;
    virtual GlobalKeys& globalKeys() = 0;
    virtual void buildKeymap() = 0;
    virtual void setKeymapDialect (const juce::String& dialect) = 0;
    /** A command of the command table by its id, as a menu or key runs it. */
    virtual bool runCommand (const juce::String& id) = 0;
    /** A chat panel of its own on the window's chat host. */
    virtual std::unique_ptr<ChatPanel> makeChatPanel() = 0;
    /** The window as the target of a browser item dropped on it, and the
        files it offers when a drag leaves it (as the framework asks). */
    virtual juce::DragAndDropTarget& dropTarget() = 0;
    virtual bool filesToDragOut (const juce::DragAndDropTarget::SourceDetails&, juce::StringArray& files,
                                 bool& canMove) = 0;

    /** The block (the selected notes and clips) and its clipboard. */
    virtual BlockSelection& block() = 0;
    virtual const BlockClipboard& clipboard() const = 0;
    virtual int selectedTrackCount() const = 0;
    /** No track selected, none primary, none in the agent's context. */
    virtual void clearTrackSelection() = 0;
    /** The docked roll is the centre's view. */
    virtual bool isRollShown() const = 0;
    /** The metronome's choice; setting it hands it to the engine as the
        Settings do. */
    struct Click
    {
        bool on = false;
        int countIn = 0;
        float gain = 0.6f;
        bool recordOnly = false, bars = true;
    };
    virtual Click click() const = 0;
    virtual void setClick (const Click&) = 0;
    /** Dropped files still read, copied or decoded in the background. */
    virtual int pendingDrops() const = 0;
    /** The length of an audio file in seconds (0 when it cannot be read). */
    virtual double audioFileSeconds (const juce::File&) const = 0;

    virtual void dropFile (const juce::File&, int lane, double beat) = 0;
    virtual void moveBlock (double beats, int lanes, bool clone) = 0;
    virtual void deleteBlock() = 0;
    virtual void moveClipBlock (int track, const std::vector<int>& clips, double beats, bool clone) = 0;
    virtual void applyClipEdit (int track, int clip, int kind, double value) = 0;
    virtual void undo() = 0;
    virtual void selectClip (int track, int clip, bool additive) = 0;
    virtual void clearSelection() = 0;
    virtual void pushSelectionToLanes() = 0;
    virtual void selectAll() = 0;
    virtual void lassoSelect (juce::Rectangle<int> area) = 0;
    virtual void sectionOp (const juce::String& op, int section) = 0;
    virtual void deleteTime (double startBeat, double beats) = 0;
    virtual void pushPromptHistory (const juce::String& text) = 0;
    virtual bool recallPromptHistory (const juce::KeyPress& key) = 0;
    virtual void askAboutSelectedNotes() = 0;
    /** The header's view segment (0 AGENT, 1 ARRANGE, ...). */
    virtual void pickView (int view) = 0;
    /** Agent mode on or off as F4 turns it. */
    virtual void setAgentMode (bool on) = 0;
    /** The roll's back button: saved, rebuilt, back to the lanes. */
    virtual void backFromRoll() = 0;
    virtual void clearPendingTake() = 0;
};

} // namespace vexadaw::selftest
