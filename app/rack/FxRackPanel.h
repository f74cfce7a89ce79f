#pragma once

#include "engine/VexaEngine.h"
#include "song/Song.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace vexadaw
{

/** The device rack: the effect chain of one track, return bus or the master
    as a row of modules, with target chips, an add menu and, for the master,
    the master check card.

    It edits the song's slots in place and never makes plug-ins: a structural
    change (add, remove, move) calls onChainAboutToChange before it touches
    the chain (the undo snapshot) and onChainChanged after it (save and
    rebuild), so that undo brings back exactly the chain before the change.
    Knobs and bypass act on the live plug-in of their own slot (found
    through pluginForSlot) and on the slot at once, without a rebuild.

    Chain edits are posted to the message loop and dropped when the rack is
    gone by then. Message thread only. */
class FxRackPanel : public juce::Component, public juce::Timer
{
public:
    class Module;
    class RackKnob;

    /** A viewport that tells the rack when it scrolled (the rack paints the
        signal line and the add tile over it). */
    class RackViewport : public juce::Viewport
    {
    public:
        std::function<void()> onVisibleAreaChanged;
        void visibleAreaChanged (const juce::Rectangle<int>&) override
        {
            if (onVisibleAreaChanged)
                onVisibleAreaChanged();
        }
    };

    struct Hit
    {
        juce::Rectangle<float> area;
        juce::String name;
        int index = 0;
    };

    FxRackPanel();
    ~FxRackPanel() override;

    //==============================================================================
    Song* song = nullptr;
    int targetKind = 0; ///< 0 track, 1 return bus, 2 master
    int targetIndex = 0;
    int lastTrack = 0;
    juce::var masterReport;
    bool checkRunning = false, autoRunning = false;
    int selectedSlot = -1;
    int dragFrom = -1, dropIndex = -1;
    std::vector<Hit> hits;
    juce::Point<float> hover{ -1.0f, -1.0f };
    int rowEnd = 2;

    //==============================================================================
    std::function<void()> onChainAboutToChange, onChainChanged, onParamEdited, onClose, onMasterCheck, onAutoMaster,
        onSelectionChanged;
    /** The master card's "cancel", shown while the check or the auto-master runs. */
    std::function<void()> onCancelMasterJob;
    std::function<engine::Plugin::Ptr (int slot)> pluginForSlot;
    std::function<void (int slot)> onOpenFace;
    /** A module's X: the host removes the slot from the target chain (one
        undo step, the selection moving with its effect) and refreshes the
        rack. Unset, the rack removes it itself the same way. */
    std::function<void (int slot)> onRemoveSlot;
    std::function<void (const juce::String& prompt)> onAskAgent;
    std::function<juce::StringArray()> listFaustFx, listVst3Fx;
    /** The full name of the known plug-in that the factory would make for a
        VST3 slot's name text (empty when none matches); the quarantine badge
        and the retry use it, so they judge the same plug-in the factory
        skips. Unset: the slot's own text. */
    std::function<juce::String (const juce::String& nameText)> resolveVst3;

    //==============================================================================
    std::vector<SongFx>* targetChain() const;
    juce::String targetLabel() const;
    juce::Colour targetColour() const;

    /** Points the rack at a target (kind 0 track, 1 bus, 2 master); clears the
        selection and rebuilds the modules. */
    void setTarget (int kind, int index);
    void refreshRack();
    void showAddMenu();
    /** The add menu: the built-in effects under their families, the
        built-in devices, the known VST3 effects. Item n (from 1) appends
        items[n - 1]. */
    juce::PopupMenu buildAddMenu (std::vector<SongFx>& items) const;
    /** Appends a slot to the target chain (what each add-menu item does). */
    void appendFx (const SongFx&);
    void moveFx (int index, int delta);
    void moveFxTo (int from, int to);
    void removeFx (int slot);
    void updateDropIndex (int contentX);
    void finishModuleDrag();
    /** Toggles a slot's bypass in the song and on its live plug-in. */
    void toggleBypass (int slot);
    /** The fix prompt of the master check card (nothing without a report). */
    void askToFixMaster();
    /** The prompt askToFixMaster would send; empty without a report. */
    juce::String masterFixPrompt() const;

    int getNumModules() const noexcept { return (int)modules.size(); }
    Module* getModule (int i) const
    {
        return juce::isPositiveAndBelow (i, getNumModules()) ? modules[(size_t)i].get() : nullptr;
    }
    RackViewport& getViewport() noexcept { return viewport; }
    const Hit* hitAt (juce::Point<float>) const;

    /** Knobs take their parameters' values; the master card's busy area
        repaints while a tool runs (the 8 Hz timer's work while shown). */
    void timerCallback() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

private:
    void paintHeader (juce::Graphics&);
    void paintMasterCheck (juce::Graphics&, juce::Rectangle<float> card);
    void paintTile (juce::Graphics&, juce::Rectangle<float>, const juce::String& number, bool plus, float plusAlpha);
    void selectionCleared();
    /** Runs a chain edit later on the message thread, unless the rack is gone. */
    void post (std::function<void (FxRackPanel&)> edit);

    RackViewport viewport;
    juce::Component content;
    std::vector<std::unique_ptr<Module>> modules;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FxRackPanel)
};

/** A knob bound to one engine parameter of a module's plug-in. */
class FxRackPanel::RackKnob : public juce::Slider
{
public:
    RackKnob (engine::AutomatableParameter::Ptr, juce::Colour, std::function<void (float)> onValue);

    engine::AutomatableParameter& getParameter() const { return *parameter; }
    bool hasCallback() const noexcept { return callback != nullptr; }
    void followParameter();
    void paint (juce::Graphics&) override;

private:
    engine::AutomatableParameter::Ptr parameter;
    juce::Colour colour;
    std::function<void (float)> callback;
};

/** One slot of the chain: header (bypass dot, name, move arrows, remove
    cross) and up to eight knobs on the slot's live plug-in. */
class FxRackPanel::Module : public juce::Component
{
public:
    Module (FxRackPanel&, int slot);

    const int slot;
    bool isVst3 = false, quarantined = false, dragging = false;
    juce::String displayName;
    /** The known plug-in name the retry un-quarantines (VST3 slots). */
    juce::String quarantineName;
    std::vector<std::unique_ptr<RackKnob>> knobs;
    juce::Rectangle<float> bypassBox, removeBox, leftBox, rightBox, handleBox;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

private:
    FxRackPanel& rack;
    SongFx* slotFx() const;
    void layoutHeader();
};

} // namespace vexadaw
