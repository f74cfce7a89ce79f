// The actions that the menus, the keys and the palette reach in other panels:
// agent-first mode, the rails and families, the take's verdicts, the loop
// lab, the crate, the sidecar, the producer model and the tune lab; and the
// control, card and edit hooks that point at panels owned elsewhere.
#include "MainComponent.h"

#include "session/LoopsAndTakes.h"

namespace vexadaw
{

void MainComponent::setAgentMode (bool on)
{
    if (on == view.agentMode)
        return;
    view.agentMode = on;
    if (on)
    {
        if (! agentButton.getToggleState())
            agentButton.setToggleState (true, juce::dontSendNotification);
        panels.stageVeil.setVisible (true);
        raiseAgentLayer();
        if (prompt.box.isShowing())
            prompt.box.grabKeyboardFocus();
        if (hooks.refreshContextTray)
            hooks.refreshContextTray();
    }
    // Leaving only clears the flag: the timer fades the veil out.
    if (hooks.updateGhostPanes)
        hooks.updateGhostPanes();
    resized();
    repaint();
}

void MainComponent::setAllFamiliesFolded (bool folded)
{
    auto& folds = viewState.folds;
    if (folded)
        for (const auto& group : groups.laneGroups)
            folds.insert (group.name);
    else
        folds.clear();
    saveViewState();
    refreshGroupBars();
    resized();
    if (hooks.updateGhostPanes)
        hooks.updateGhostPanes();
}

void MainComponent::setUpMenuActions()
{
    auto& c = commands;
    // A toggle button of the window flipped as if clicked, so that its own
    // action runs once.
    auto flip = [] (juce::Button& button)
    {
        button.setToggleState (! button.getToggleState(), juce::dontSendNotification);
        if (button.onClick)
            button.onClick();
    };

    c["view.agentMode"] = [this] (const juce::var&) { setAgentMode (! view.agentMode); };
    c["view.filesRail"] = [this, flip] (const juce::var&) { flip (filesButton); };
    c["view.soundsRail"] = [this, flip] (const juce::var&) { flip (soundsButton); };
    c["view.foldAll"] = [this] (const juce::var&) { setAllFamiliesFolded (true); };
    c["view.unfoldAll"] = [this] (const juce::var&) { setAllFamiliesFolded (false); };

    // The verdicts need a take: the menu greys them out, a key or the palette
    // says why.
    c["take.keep"] = [this] (const juce::var&)
    {
        if (take.takePending)
            sendVerdict (true, {});
        else
            setStatus ("no take pending");
    };
    c["take.pass"] = [this] (const juce::var&)
    {
        if (take.takePending)
            passClicked();
        else
            setStatus ("no take pending");
    };

    c["agent.lab"] = [this, flip] (const juce::var&) { flip (producer.lab); };
    // From the menu bar the crate button may be hidden: the menu then opens
    // under the mouse.
    c["agent.crate"] = [this] (const juce::var&) { showCrate (crateButton.isShowing() ? &crateButton : nullptr); };
    c["agent.restart"] = [this] (const juce::var&) { agent.restartSidecar(); };
    c["agent.fable"] = [this] (const juce::var&)
    {
        auto& models = agent.models;
        models.setModelChoice (models.getCurrentId() == "claude-fable-5" ? juce::String() : "claude-fable-5", true);
        producer.modelBox.setSelectedId (models.getSelectedItemId(), juce::dontSendNotification);
    };
    c["track.tuneLab"] = [this] (const juce::var& index)
    {
        const int track = index.isVoid() ? hand.primaryTrack : (int)index;
        if (! juce::isPositiveAndBelow (track, (int)session.song().tracks.size()))
        {
            setStatus ("select a track first (click its header), then open the tune lab");
            return;
        }
        if (track != hand.primaryTrack)
            selectTrack (track, false);
        openTuneLab();
    };

    auto& h = controlHooks;
    h.askInline = [this] { askAboutSelectedNotes(); };
    h.voiceClick = [this] { prompt.mic.triggerClick(); };

    // The producer's context names the launcher slot pointed at in the grid.
    cardHooks.selectedSlot = [this]
    {
        const auto& grid = panels.liveGrid;
        if (! juce::isPositiveAndBelow (grid.pointedTrack, (int)session.song().tracks.size()) || grid.pointedScene < 0)
            return std::make_pair (-1, -1);
        return std::make_pair (grid.pointedTrack, grid.pointedScene);
    };

    // Lane drops of loops, presets and sources (rail items and dropped files).
    edits.placeLoopAt = [this] (int track, const juce::File& loop, double beat)
    {
        if (vexadaw::placeLoopAt (session, track, loop, beat))
            afterSoundChange (false);
    };
    edits.applyPresetToTrack = [this] (int track, const juce::String& plugin, const juce::String& preset)
    { applyPresetToTrack (track, plugin, preset); };
    edits.assignSource = [this] (int track, const juce::String& section, const juce::String& id)
    { assignSource (track, section, id); };
}

} // namespace vexadaw
