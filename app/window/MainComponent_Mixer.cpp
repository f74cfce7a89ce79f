/*
 * Connects the main window and the mixing controller in both directions. MixingWindow is the
 * controller's view of the window: its overrides read MainComponent's state, change it or call its
 * methods, and the lane and tray refreshes do nothing while their hooks are empty. bindMixer
 * points the lane callbacks and hooks at the controller and gives the mixer panel its lanes. Most
 * other MainComponent methods here pass straight through to the controller, while tickMixerParts
 * advances the controller first and then the patch cables.
 */
#include "MainComponent.h"

#include "StartupOptions.h"
#include "core/ProjectRoot.h"

namespace vexadaw
{

/** The window as the mixing controller sees it: each call forwards to the
    part of MainComponent that owns it. */
class MixingWindow final : public MixingController::Window
{
public:
    explicit MixingWindow (MainComponent& window)
        : mc (window)
    {
    }

    void markEdited() override { mc.songs.markEdited(); }
    bool saveSong() override { return mc.songs.save(); }
    void engineUpdate() override { mc.engineUpdate(); }
    const Song& playedSong() const override
    {
        // While a take is auditioned, the lanes hold the song being heard, so that copy is
        // returned in place of the session's song. Ask again after an audition starts or stops,
        // because the reference keeps pointing at the song chosen now.
        return mc.take.auditioningTake ? mc.lanesState.takeSong : mc.getSession().song();
    }
    void rebuildLanes() override
    {
        if (mc.hooks.rebuildLanes)
            mc.hooks.rebuildLanes();
    }
    void refreshContextTray() override
    {
        if (mc.hooks.refreshContextTray)
            mc.hooks.refreshContextTray();
    }
    void rackShown (bool open) override
    {
        // The flag is stored before resized(), so a layout that depends on it already sees the new
        // state.
        mc.view.rackOpen = open;
        mc.resized();
        mc.repaint();
    }
    void setStatus (const juce::String& text) override { mc.setStatus (text); }
    void logToChat (const juce::String& line) override { mc.logToChat (line); }
    void selectChannel (int channel, RackTarget target) override
    {
        auto& hand = mc.hand;
        // A negative channel means the master strip. Selecting it leaves the track selection
        // alone, since the lines below run just for a track target.
        hand.masterSelected = channel < 0;
        if (target.kind == RackTarget::track)
        {
            hand.selectedTracks = { target.index };
            hand.primaryTrack = target.index;
            hand.selectionInContext = true;
        }
    }
    void setMasterInContext (bool on) override { mc.hand.masterInContext = on; }
    float masterLevelDb() const override { return mc.hand.masterLevels.masterDb; }
    void renameChannel (int track) override { mc.renameChannel (track); }
    void runMasterCheck() override { mc.startMasterCheck(); }
    void runAutoMaster() override { mc.startAutoMaster(); }
    void askAgent (const juce::String& text) override
    {
        // The refusal comes before any change, so the prompt box and the context flag stay as they
        // were while a take waits.
        if (mc.take.takePending)
        {
            mc.logToChat ("[ui] resolve the pending take first");
            return;
        }
        mc.hand.masterInContext = true;
        refreshContextTray();
        // The box must be filled before the hook runs: the default send hook takes its text from
        // the box.
        mc.prompt.box.setText (text, juce::dontSendNotification);
        if (mc.promptHooks.send)
            mc.promptHooks.send();
    }
    engine::Engine* getEngine() override { return mc.engine.get(); }
    juce::Point<int> faceOrigin() const override { return mc.getScreenPosition(); }
    bool mayShowFaceWindows() const override
    {
        // Face windows need a real display and a window on screen, and a snapshot run gets none.
        return ! mc.snapshotRun && juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr &&
               mc.isShowing();
    }

private:
    // Held by reference, so the MainComponent must outlive this object.
    MainComponent& mc;
};

std::unique_ptr<MixingController::Window> MainComponent::makeMixingWindow (MainComponent& window)
{
    return std::make_unique<MixingWindow> (window);
}

void MainComponent::bindMixer()
{
    // The panel gets the address of the lanes' own list, not a copy, so that list must stay where
    // it is while the mixer uses it.
    panels.mixer.lanes = &panels.lanes.getLanes();
    hooks.repaintMixer = [this] { panels.mixer.repaint(); };
    hooks.openRack = [this] (int kind, int index) { mixing.openRack (kind, index); };
    auto& lanes = panels.lanes.actions;
    lanes.openPluginFace = [this] (int track, int slot) { mixing.openPluginFace (track, slot); };
    lanes.openRack = [this] (int kind, int index) { mixing.openRack (kind, index); };

    auto& ears = panels.hearStrip;
    ears.headerWidth = 210;
    ears.onSeek = [this] (double fraction) { hearStripSeek (fraction); };
    // Added hidden; something else has to make the strip visible.
    addChildComponent (ears);
    // The cables lie over every panel.
    panels.patchField.toFront (false);
}

//==============================================================================
// The mixing controller's operations, by the names the window's other parts
// and the tests call.

void MainComponent::setTrackGain (int track, double dB)
{
    mixing.setTrackGain (track, dB);
}

void MainComponent::setMasterGain (double dB)
{
    mixing.setMasterGain (dB);
}

void MainComponent::requestMidiLearn (int track, bool pan)
{
    mixing.requestMidiLearn (track, pan);
}

void MainComponent::sendsCommitted()
{
    mixing.sendsCommitted();
}

void MainComponent::addReturnBus (const juce::String& kind)
{
    mixing.addReturnBus (kind);
}

void MainComponent::openRackForChannel (int channel)
{
    mixing.openRackForChannel (channel);
}

void MainComponent::openRack (int kind, int index)
{
    mixing.openRack (kind, index);
}

void MainComponent::rackChainAboutToChange()
{
    mixing.rackChainAboutToChange();
}

void MainComponent::rackChainChanged()
{
    mixing.rackChainChanged();
}

void MainComponent::removeRackSlot (int slot)
{
    mixing.removeRackSlot (slot);
}

engine::Plugin::Ptr MainComponent::rackPluginForSlot (int slot) const
{
    return mixing.rackPluginForSlot (slot);
}

juce::StringArray MainComponent::rackEffectIds() const
{
    return mixing.rackEffectIds();
}

void MainComponent::openPluginFace (int track, int slot)
{
    mixing.openPluginFace (track, slot);
}

void MainComponent::spawnPluginFace (engine::Plugin::Ptr plugin, const juce::String& label, juce::Colour colour)
{
    mixing.spawnPluginFace (std::move (plugin), label, colour);
}

int MainComponent::getNumFaceWindows() const
{
    return mixing.getNumFaceWindows();
}

void MainComponent::tickMixerParts()
{
    mixing.tick();
    auto& field = panels.patchField;
    // Leads are gathered just while the field is visible. Without a hook the field is given an
    // empty list, and the leads are set before the tick so that it works on current ones.
    if (field.isVisible())
    {
        field.setLeads (mixerHooks.patchLeads ? mixerHooks.patchLeads() : std::vector<PatchField::LeadSpec>());
        field.tick();
    }
}

} // namespace vexadaw
