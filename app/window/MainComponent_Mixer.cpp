#include "MainComponent.h"

#include "StartupOptions.h"
#include "core/ProjectRoot.h"
#include "engine/plugins/VolumeAndPanPlugin.h"

namespace vexadaw
{

void MainComponent::bindMixer()
{
    auto& m = panels.mixer;
    m.song = &session.song();
    m.lanes = &panels.lanes.getLanes();
    m.onMasterGain = [this] (double dB) { setMasterGain (dB); };
    m.masterLevel = [this] { return hand.masterLevels.masterDb; };
    m.onProducerContext = [this]
    {
        hand.masterInContext = panels.mixer.producerContext;
        if (hooks.refreshContextTray)
            hooks.refreshContextTray();
    };
    m.onMidiLearn = [this] (int track, bool pan)
    {
        requestMidiLearn (track, pan);
        panels.mixer.learnTarget = hand.learnTrack;
        panels.mixer.learnPan = pan;
        panels.mixer.repaint();
    };
    m.onSelectStrip = [this] (int code) { openRackForChannel (code); };
    m.onRename = [this] (int track) { renameChannel (track); };
    m.onBeforeSendEdit = [this] { session.snapshotUndo(); };
    m.onSendsChanged = [this] { sendsCommitted(); };
    m.onAddBus = [this] (const juce::String& kind) { addReturnBus (kind); };
    hooks.repaintMixer = [this] { panels.mixer.repaint(); };

    auto& ears = panels.hearStrip;
    ears.headerWidth = 210;
    ears.onSeek = [this] (double fraction) { hearStripSeek (fraction); };
    addChildComponent (ears);
    // The cables lie over every panel.
    panels.patchField.toFront (false);
}

void MainComponent::openFace (int track)
{
    openPluginFace (track, -1);
}

void MainComponent::openInsert (int strip, int slot)
{
    openRackForChannel (strip);
    auto& rack = panels.rack;
    if (! juce::isPositiveAndBelow (slot, rack.getNumModules()))
        return;
    rack.selectedSlot = slot;
    if (rack.onSelectionChanged)
        rack.onSelectionChanged();
    if (auto* module = rack.getModule (slot))
    {
        rack.getViewport().setViewPosition (module->getX(), 0);
        for (int i = 0; i < rack.getNumModules(); ++i)
            rack.getModule (i)->repaint();
    }
}

void MainComponent::tickMixerParts()
{
    auto& m = panels.mixer;
    const int learn = hand.learnTrack;
    const bool learnPan = hand.learnParameter == "pan";
    if (m.learnTarget != learn || m.learnPan != learnPan)
    {
        m.learnTarget = learn;
        m.learnPan = learnPan;
        m.repaint();
    }
    // The learn mark pulses while it is armed.
    if (learn >= 0 && m.isShowing())
        m.repaint();
    // The desk's meters run on their own 20 Hz timer only while they move.
    m.wakeMeters();

    auto& field = panels.patchField;
    if (field.isVisible())
    {
        field.setLeads (mixerHooks.patchLeads ? mixerHooks.patchLeads() : std::vector<PatchField::LeadSpec>());
        field.tick();
    }
}

} // namespace vexadaw
