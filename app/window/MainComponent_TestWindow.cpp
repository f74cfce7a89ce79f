// The window's side of the self-test interface: every call forwards to the
// part of MainComponent that owns it, so the rigs in app/selftest reach the
// program only through what WindowUnderTest states.
#include "MainComponent.h"

#include "agent/cards/ActionRail.h"

namespace vexadaw
{

// Gives one running window's live parts to outside code as references and pointers, and passes
// requests on to the window's own methods. The adapter stores no state except the window it
// serves, so an answer reflects the program at the moment of the call. Jam and click state are the
// exception in form: they leave as small structs filled on request. A few calls set several fields
// together, because the flags, the visible components and the layout have to agree afterwards.
// getTestWindow at the end builds the adapter on first use.
class TestWindowAdapter final : public selftest::WindowUnderTest
{
public:
    explicit TestWindowAdapter (MainComponent& window)
        : mc (window)
    {
    }

    SongSession& session() override { return mc.session; }
    // Dereferences mc.live, so the live edit holder has to exist before this is called.
    LiveEdit& liveEdit() override { return *mc.live; }
    AgentLink& agent() override { return mc.agent; }
    juce::AudioDeviceManager& deviceManager() override { return mc.deviceManager; }
    // A borrowed pointer that is null until the window has made the object; ownership stays with
    // controls.
    engine::MidiOutputDevices* midiOutputs() override { return mc.controls.midiOutputs.get(); }
    juce::File ipcFolder() const override { return mc.paths.ipc; }
    juce::File eventsFile() const override { return mc.paths.events; }
    juce::File receiptsFile() const override { return mc.paths.receipts; }

    LanePanel& lanes() override { return mc.panels.lanes; }
    LiveGrid& liveGrid() override { return mc.panels.liveGrid; }
    ChatPanel& chat() override { return mc.panels.chat; }
    ProposalDeck& deck() override { return mc.panels.deck; }
    PianoRollEditor& pianoRoll() override { return mc.panels.pianoRoll; }
    ActionRail& trackRail() override { return mc.getTrackRail(); }
    ActionRail& masterRail() override { return mc.getMasterRail(); }
    const TakeDesk& takeDesk() const override { return mc.takeDesk; }
    GrowPromptBox& promptBox() override { return mc.prompt.box; }
    VoiceMicButton& voiceButton() override { return mc.prompt.mic; }
    const VoiceLedger& voiceLedger() const override { return mc.prompt.ledger; }
    juce::Button& recButton() override { return mc.recButton; }
    juce::Button& listenButton() override { return mc.listenButton; }
    juce::Button& liveButton() override { return mc.liveButton; }
    juce::Component& root() override { return mc; }
    HistoryPanel& historyPanel() override { return mc.panels.history; }
    StageVeil& stageVeil() override { return mc.panels.stageVeil; }
    FactoryPort& engineRoom() override { return mc.panels.factoryPort; }
    std::vector<juce::Component*> groupBars() override
    {
        // The list is built anew on each call, in the order of groupBars, and its pointers are
        // borrowed. It is good only until the window replaces its bars.
        std::vector<juce::Component*> bars;
        for (auto& bar : mc.groups.groupBars)
            bars.push_back (bar.get());
        return bars;
    }
    juce::ScrollBar& laneScrollBar() override { return mc.groups.laneScrollV; }
    juce::ComboBox& songBox() override { return mc.songBox; }

    JamControls jamControls() override
    {
        auto& s = mc.liveState;
        // Filled by position, so the order here has to follow the order of the fields in
        // JamControls.
        return { s.strip, s.pads, s.jamGenre, s.jamVibe, s.jamButton };
    }
    JamRun jamRun() const override
    {
        const auto& s = mc.liveState;
        // A count taken now: three phrases give 3, and the number does not follow phrases added
        // later. The cast is written out because braces refuse a silent narrowing from size_t.
        return { s.running, s.ending, (int)s.phrases.size(), s.keptTake };
    }
    // Null until a player has been made; unlike makeJamPlayer, asking here never creates one.
    JamPlayer* jamPlayer() override { return mc.liveState.player.get(); }
    JamPlayer* makeJamPlayer() override
    {
        // Creates the player once at most, and only when an engine exists. Later calls find it and
        // return the same one, so a jam in progress keeps its player.
        if (mc.liveState.player == nullptr && mc.engine != nullptr)
            mc.liveState.player = std::make_unique<JamPlayer> (&mc.deviceManager);
        // Still null when there was no engine, so the caller has to test the result.
        return mc.liveState.player.get();
    }

    bool isAgentMode() const override { return mc.view.agentMode; }
    bool isTakePending() const override { return mc.take.takePending; }
    bool isTakeStreaming() const override { return mc.take.liveTakeStreaming; }
    const Song& takeSong() const override { return mc.lanesState.takeSong; }
    double viewLengthBeats() const override { return mc.viewLengthBeats(); }
    int armedTrack() const override { return mc.transportCtl.getState().armedTrack; }
    const AudioHarvest& lastAudioHarvest() const override { return mc.transportCtl.getState().lastHarvest; }
    bool isTakeAuditioned() const override { return mc.take.auditioningTake; }
    bool isHistoryShown() const override { return mc.view.historyOpen; }
    // closeSongPicker empties the pointer at once and leaves the deletion to the message loop, so
    // this turns false as soon as closing is done, even if the component still exists for a
    // moment.
    bool isSongPickerOpen() const override { return mc.songPicker != nullptr; }
    juce::Rectangle<int> laneArea() const override { return mc.layout.laneSpace; }
    double laneScale() const override { return mc.view.laneScale; }

    void setAgentModeAtOnce (bool on) override
    {
        // The ordinary switch runs first, so that the values written below stand over whatever it
        // left behind.
        mc.setAgentMode (on);
        // A scene shoots at once: the veil skips its fade, and leaving closes
        // the dock too.
        mc.view.veilAlpha = on ? 1.0f : 0.0f;
        if (! on)
        {
            // Sent without notification, so the button shows the new state but its click handler
            // does not run and switch the mode a second time.
            mc.agentButton.setToggleState (false, juce::dontSendNotification);
            mc.panels.stageVeil.setVisible (false);
        }
        // Nothing here changes the window's size, so JUCE would not call this by itself; the
        // layout has to be asked for.
        mc.resized();
        mc.repaint();
    }
    void showSnapView (const juce::String& viewName) override { mc.snapScene (viewName); }
    // Runs the resize callback directly, which lays the window out again without a change of
    // bounds.
    void layOut() override { mc.resized(); }
    void togglePlay() override { mc.transportCtl.togglePlay(); }
    void stopTransport() override { mc.transportCtl.stop(); }
    void toggleJam() override { mc.toggleJam(); }
    void applyControlAction (const juce::String& action, double value) override
    {
        mc.applyControlAction (action, value);
    }
    void joinLink (engine::AbletonLink& link) override
    {
        // The flag is set even when there is no bridge to listen, so the window counts Link as on
        // either way.
        mc.hand.linkEnabled = true;
        // The listener goes on before the session is enabled; added afterwards, it could miss the
        // first changes of tempo or peers.
        if (mc.controls.linkBridge != nullptr)
            link.addListener (mc.controls.linkBridge.get());
        link.setEnabled (true);
        link.enableStartStopSync (true);
        // Only the address is kept, so the caller's link has to live for as long as the window may
        // use it.
        mc.controls.attachedLink = &link;
    }
    void selectTrack (int track, bool additive) override { mc.selectTrack (track, additive); }
    bool loadSong (const juce::File& file) override { return mc.songs.load (file); }
    bool saveSong() override { return mc.songs.save(); }
    void rebuildLanes() override { mc.rebuildLanes(); }
    // Hides the roll and nothing more: unlike backFromRoll it does not save the song, stop the
    // transport or rebuild the engine's edit and the lanes.
    void hideRoll() override
    {
        mc.hand.rollShown = false;
        mc.showRoll (false);
    }
    void editTrackInRoll (int index, bool force) override { mc.editTrackInRoll (index, force); }
    void showTakeTrackInRoll (int index) override { mc.showTakeTrackInRoll (index); }
    void toggleHunkInRoll (unsigned addedIndex) override { mc.toggleHunkInRoll (addedIndex); }
    void pollAgentEvents() override { mc.pollAgentEvents(); }
    void sendVerdict (bool accept, const juce::String& reason) override { mc.sendVerdict (accept, reason); }
    void passClicked() override { mc.passClicked(); }
    void passTakeFromChat() override { mc.chatHost.passTake(); }
    void setHistoryShown (bool shown) override { mc.setHistoryShown (shown); }
    void loadHistory() override { mc.loadHistory(); }
    void raiseAgentLayer() override { mc.raiseAgentLayer(); }
    // Does nothing when no picker is open, so it can be called without asking isSongPickerOpen
    // first.
    void closeSongPicker() override { mc.closeSongPicker(); }
    void toggleListen() override { mc.toggleListen(); }

    Ruler& ruler() override { return mc.panels.ruler; }
    MixerPanel& mixer() override { return mc.panels.mixer; }
    TunePanel& tunePanel() override { return mc.getTunePanel(); }
    juce::ComboBox& gridBox() override { return mc.snapBox; }
    juce::ComboBox& modelBox() override { return mc.producer.modelBox; }
    juce::Button& seedButton() override { return mc.producer.seed; }
    juce::Button& agentButton() override { return mc.agentButton; }
    juce::TextEditor& inlineAsk() override { return mc.prompt.inlineAsk; }
    bool isInlineAskOpen() const override { return mc.prompt.inlineAskActive; }
    void closeInlineAsk() override
    {
        // The flag falls before the box is hidden and loses focus, so code that runs on the focus
        // change already finds the prompt closed.
        mc.prompt.inlineAskActive = false;
        mc.prompt.inlineAsk.setVisible (false);
        // Key presses must not go on reaching a text box that can no longer be seen.
        mc.prompt.inlineAsk.giveAwayKeyboardFocus();
        mc.repaint();
    }
    PromptHistoryBrowser& promptHistory() override { return mc.prompt.browser; }
    PaletteDrop& paletteDrop() override { return mc.controls.paletteDrop; }
    const std::vector<const KeyBinding*>& paletteResults() const override { return mc.controls.paletteResults; }
    std::vector<const KeyBinding*> paletteMatches (const juce::String& text, int maxCount) const override
    {
        return mc.paletteMatches (text, maxCount);
    }
    const std::vector<KeyBinding>& keymap() const override { return mc.controls.keymap; }
    GlobalKeys& globalKeys() override { return mc.controls.globalKeys; }
    void buildKeymap() override { mc.buildKeymap(); }
    void setKeymapDialect (const juce::String& dialect) override { mc.setKeymapDialect (dialect); }
    bool runCommand (const juce::String& id) override { return mc.runCommand (id); }
    // A separate panel that belongs to the caller. It is built over the window's own chatHost, so
    // it talks to the same host, while panels.chat stays as it is.
    std::unique_ptr<ChatPanel> makeChatPanel() override { return std::make_unique<ChatPanel> (mc.chatHost); }
    // The window itself, seen through its drop interface; root returns the same object as a plain
    // component.
    juce::DragAndDropTarget& dropTarget() override { return mc; }
    bool filesToDragOut (const juce::DragAndDropTarget::SourceDetails& details, juce::StringArray& files,
                         bool& canMove) override
    {
        // Asks JUCE's drag-out hook directly, without starting a drag. The hook fills files and
        // canMove, and they count only when it returns true.
        return mc.shouldDropFilesWhenDraggedExternally (details, files, canMove);
    }

    BlockSelection& block() override { return mc.edits.block; }
    const BlockClipboard& clipboard() const override { return mc.edits.clipboard; }
    int selectedTrackCount() const override { return (int)mc.hand.selectedTracks.size(); }
    void clearTrackSelection() override
    {
        mc.hand.selectedTracks.clear();
        // -1 stands for no primary track. It is reset along with the set, or the window would
        // still name a primary track that is no longer selected.
        mc.hand.primaryTrack = -1;
        mc.hand.selectionInContext = false;
    }
    bool isRollShown() const override { return mc.hand.rollShown; }
    Click click() const override
    {
        const auto& h = mc.transportCtl.getState().click;
        // Copied field by field because the two structs use different names: recordingOnly becomes
        // recordOnly and emphasiseBars becomes bars. setClick makes the same pairs in reverse, so
        // a field added to one has to be added to the other.
        Click c;
        c.on = h.on;
        c.countIn = h.countIn;
        c.gain = h.gain;
        c.recordOnly = h.recordingOnly;
        c.bars = h.emphasiseBars;
        return c;
    }
    void setClick (const Click& c) override
    {
        // Starts from fresh options, not the current ones, so the whole set is replaced. To change
        // only the gain, read click(), alter its gain and pass the result back.
        ClickOptions h;
        h.on = c.on;
        h.countIn = c.countIn;
        h.gain = c.gain;
        h.recordingOnly = c.recordOnly;
        h.emphasiseBars = c.bars;
        mc.transportCtl.setClickOptions (h);
    }
    // Adds up the work still running after drops: one MIDI read and two audio copies give 3. Zero
    // means that none of the three kinds is left.
    int pendingDrops() const override { return mc.getNumMidiReads() + mc.getNumAudioCopies() + mc.getNumDecodes(); }
    double audioFileSeconds (const juce::File& file) const override { return MainComponent::audioFileSeconds (file); }

    void dropFile (const juce::File& file, int lane, double beat) override { mc.dropFile (file, lane, beat); }
    void moveBlock (double beats, int lanes, bool clone) override { mc.moveBlock (beats, lanes, clone); }
    void deleteBlock() override { mc.deleteBlock(); }
    void moveClipBlock (int track, const std::vector<int>& clips, double beats, bool clone) override
    {
        mc.moveClipBlock (track, clips, beats, clone);
    }
    void applyClipEdit (int track, int clip, int kind, double value) override
    {
        mc.applyClipEdit (track, clip, kind, value);
    }
    void undo() override { mc.songs.undo(); }
    void selectClip (int track, int clip, bool additive) override { mc.selectClip (track, clip, additive); }
    void clearSelection() override { mc.clearSelection(); }
    void pushSelectionToLanes() override { mc.pushSelectionToLanes(); }
    void selectAll() override { mc.selectAll(); }
    void lassoSelect (juce::Rectangle<int> area) override { mc.lassoSelect (area); }
    void sectionOp (const juce::String& op, int section) override { mc.sectionOp (op, section); }
    void deleteTime (double startBeat, double beats) override { mc.deleteTime (startBeat, beats); }
    void pushPromptHistory (const juce::String& text) override { mc.pushPromptHistory (text); }
    bool recallPromptHistory (const juce::KeyPress& key) override { return mc.recallPromptHistory (key); }
    void askAboutSelectedNotes() override { mc.askAboutSelectedNotes(); }
    // 0 enters agent mode, 2 opens the score, 3 the mixer and 4 the live view; any other number
    // leads to the arrangement.
    void pickView (int view) override { mc.pickView (view); }
    // The plain switch, without the veil and dock settings that setAgentModeAtOnce forces
    // afterwards.
    void setAgentMode (bool on) override { mc.setAgentMode (on); }
    void backFromRoll() override { mc.backFromRoll(); }
    void clearPendingTake() override { mc.clearPendingTake(); }

private:
    // A reference cannot be reseated, so an adapter serves one window for life and must not be
    // used after that window is gone.
    MainComponent& mc;
};

selftest::WindowUnderTest& MainComponent::getTestWindow()
{
    // Later calls return the same adapter, so references taken earlier stay good while the window
    // keeps it.
    if (testWindow == nullptr)
        testWindow = std::make_unique<TestWindowAdapter> (*this);
    return *testWindow;
}

} // namespace vexadaw
