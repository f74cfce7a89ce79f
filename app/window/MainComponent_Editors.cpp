// The note editors' view of the window: EditorsController (the piano roll's
// and the score page's host, the editors' clipboard) reaches the window only
// through this adapter, which forwards.

#include "MainComponent.h"

#include "DesktopOpener.h"

namespace vexadaw
{

// Holds a plain reference to the window and no state of its own, so the window must outlive it.
class EditorsWindow final : public EditorsController::Window
{
public:
    explicit EditorsWindow (MainComponent& window)
        : mc (window)
    {
    }

    void markEdited() override { mc.songs.markEdited(); }
    // A negative track means that all song lanes are out of date. Lanes are matched by laneIndex
    // and kind, not by position in the panel. This marks the live edit and the lane bodies stale
    // and leaves the song unsaved.
    void notesChanged (int track) override
    {
        mc.hand.editStale = true;
        auto& lanes = mc.panels.lanes;
        for (int j = 0; j < lanes.getNumLanes(); ++j)
            if (auto* lane = lanes.getLane (j); lane != nullptr && lanes.getKind (j) == LanePanel::Kind::song &&
                                                (track < 0 || lane->laneIndex == track))
                lane->bodyStale = true;
        mc.songs.refreshTitle();
    }
    // Brings the lanes and the context tray into line after an editor has changed the shared
    // block. Song lanes without an entry in the block get an empty set, which clears notes they
    // still showed as selected.
    void blockChanged() override
    {
        mc.hand.selectionInContext = ! mc.edits.block.empty();
        mc.pushSelectionToLanes();
        auto& lanes = mc.panels.lanes;
        for (int j = 0; j < lanes.getNumLanes(); ++j)
            if (auto* lane = lanes.getLane (j); lane != nullptr && lanes.getKind (j) == LanePanel::Kind::song)
            {
                const auto it = mc.edits.block.notes.find (lane->laneIndex);
                mc.setLaneNoteSelection (*lane,
                                         it != mc.edits.block.notes.end() ? it->second : std::set<juce::uint64>());
            }
        if (mc.hooks.refreshContextTray)
            mc.hooks.refreshContextTray();
    }
    void takeNoteClicked (unsigned index) override { mc.toggleHunkInRoll (index); }
    void askAgent (const juce::String& prompt) override
    {
        // The send hook takes no argument, so the prompt has to be in the box before it is called.
        // Without a hook the text simply stays there.
        mc.prompt.box.setText (prompt, juce::dontSendNotification);
        if (mc.promptHooks.send)
            mc.promptHooks.send();
    }
    void exportScore (const juce::String& kind) override { mc.exportScore (kind); }
    void noticeWithFolder (const juce::String& text, const juce::File& folder) override
    {
        // The notice's button can be pressed long after this returns, so the action holds a safe
        // pointer and its own copy of the folder instead of this adapter.
        juce::Component::SafePointer<MainComponent> safe (&mc);
        mc.errorStack.pushNotice (text, "OPEN FOLDER",
                                  [safe, folder]
                                  {
                                      if (safe == nullptr)
                                          return;
                                      // An empty result means the folder opened; other text is the
                                      // reason it did not, and goes to the status line.
                                      if (const auto problem = openWithDesktop (folder); problem.isNotEmpty())
                                          safe->setStatus (problem);
                                  });
    }
    void reportError (int level, const juce::String& message) override { mc.reportError (level, message); }
    void setStatus (const juce::String& text) override { mc.setStatus (text); }
    void logToChat (const juce::String& line) override { mc.logToChat (line); }
    double transportBeat() const override { return mc.transportCtl.transportBeat(); }
    void seekToBeat (double beat) override
    {
        mc.transportCtl.seekToBeat (beat);
        mc.repaint();
    }
    std::pair<double, double> loopRegion() const override
    {
        // Both ends are passed on as stored, without asking hasLoopRegion, so the caller judges
        // whether they form a region.
        return { mc.transportCtl.getState().loopStart, mc.transportCtl.getState().loopEnd };
    }
    void setTrackMuted (int track, bool muted) override { mc.setScoreMute (track, muted); }
    void setTrackSoloed (int track, bool soloed) override { mc.setScoreSolo (track, soloed); }
    // Looks at the centre view alone; a roll tracked by hand.rollShown does not count here.
    bool rollInView() const override { return mc.view.centre == CentreView::pianoRoll; }

private:
    MainComponent& mc;
};

// The caller owns the adapter and must drop it before the window goes.
std::unique_ptr<EditorsController::Window> MainComponent::makeEditorsWindow (MainComponent& window)
{
    return std::make_unique<EditorsWindow> (window);
}

} // namespace vexadaw
