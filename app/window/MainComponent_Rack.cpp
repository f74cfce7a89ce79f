// The effect rack, the plug-in faces and the tune lab as the main component
// drives them: the rack's callbacks, the face windows (closed when the edit
// is replaced or a delta removes their plug-in) and the tune lab's runs.
#include "MainComponent.h"

#include "builder/EffectSlots.h"
#include "core/ProjectRoot.h"
#include "faces/FaustFace.h"
#include "look/Palette.h"
#include "look/TrackColour.h"
#include "plugins/faust/BuiltinDsp.h"
#include "plugins/faust_plugins/FaustFxPlugin.h"
#include "plugins/faust_plugins/FaustInstrumentPlugin.h"
#include "rack/TuneLab.h"
#include "rack/TunePanel.h"

namespace vexadaw
{

/** What the rack side of the main component owns: the tune lab's panel and
    runs, and the open face windows with the plug-ins they show. */
class RackDesk : private LiveEdit::Listener
{
public:
    explicit RackDesk (MainComponent& m)
        : main (m)
    {
        main.live->addListener (this);
    }
    ~RackDesk() override
    {
        main.live->removeListener (this);
        faces.clear();
        main.panels.rack.song = nullptr;
        main.panels.rack.refreshRack();
    }

    struct Face
    {
        std::unique_ptr<faces::FaceWindow> window;
        engine::Plugin::Ptr plugin;
    };

    MainComponent& main;
    TunePanel tunePanel;
    TuneLab lab;
    std::vector<Face> faces;

private:
    // The old edit's plug-ins go with it: its faces and the rack's knobs.
    void editAboutToBeReplaced (engine::Edit&) override
    {
        faces.clear();
        main.panels.rack.song = nullptr;
        main.panels.rack.refreshRack();
    }
    void editReplaced (engine::Edit&) override { refreshRackModules(); }
    void editRefreshed (engine::Edit&) override { refreshRackModules(); }

    // A delta took plug-ins out of the edit: their faces close.
    void pluginsRemoved (const juce::ReferenceCountedArray<engine::Plugin>& removed) override
    {
        faces.erase (std::remove_if (faces.begin(), faces.end(),
                                     [&] (const Face& f) { return removed.contains (f.plugin.get()); }),
                     faces.end());
    }

    void refreshRackModules()
    {
        auto& rack = main.panels.rack;
        rack.song = &main.session.song();
        if (main.hand.rackVisible)
            rack.refreshRack();
    }
};

void MainComponent::setUpRack()
{
    rackDesk = std::make_shared<RackDesk> (*this);
    addChildComponent (rackDesk->tunePanel);
    auto& r = panels.rack;
    r.song = &session.song();

    // The rack's own chips change its target; the handlers follow it.
    auto follow = [this]
    {
        hand.rackTarget = { panels.rack.targetKind, panels.rack.targetIndex };
        panels.rack.song = &session.song();
    };
    r.onChainAboutToChange = [this, follow]
    {
        follow();
        rackChainAboutToChange();
    };
    r.onChainChanged = [this, follow]
    {
        follow();
        rackChainChanged();
    };
    r.onParamEdited = [this] { markEdited(); };
    r.onRemoveSlot = [this, follow] (int slot)
    {
        follow();
        removeRackSlot (slot);
    };
    r.pluginForSlot = [this, follow] (int slot)
    {
        follow();
        return rackPluginForSlot (slot);
    };
    r.onOpenFace = [this, follow] (int slot)
    {
        follow();
        const auto& rack = panels.rack;
        if (rack.targetKind == RackTarget::track)
            openPluginFace (rack.targetIndex, slot);
        else
            spawnPluginFace (rackPluginForSlot (slot), rack.targetLabel(),
                             rack.targetKind == RackTarget::master
                                 ? Palette::accent.interpolatedWith (Palette::text, 0.55f)
                                 : Palette::violet);
    };
    r.onClose = [this]
    {
        hand.rackVisible = view.rackOpen = false;
        if (hand.rackSelectedSlot >= 0 || panels.rack.selectedSlot >= 0)
        {
            hand.rackSelectedSlot = panels.rack.selectedSlot = -1;
            if (hooks.refreshContextTray)
                hooks.refreshContextTray();
        }
        resized();
        repaint();
    };
    r.onSelectionChanged = [this]
    {
        hand.rackSelectedSlot = panels.rack.selectedSlot;
        if (hooks.refreshContextTray)
            hooks.refreshContextTray();
    };
    r.onMasterCheck = [this]
    {
        if (runMasterCheck)
            runMasterCheck();
    };
    r.onAutoMaster = [this]
    {
        if (runAutoMaster)
            runAutoMaster();
    };
    r.onAskAgent = [this] (const juce::String& prompt)
    {
        if (take.takePending)
        {
            logToChat ("[ui] resolve the pending take first");
            return;
        }
        hand.masterInContext = true;
        if (hooks.refreshContextTray)
            hooks.refreshContextTray();
        this->prompt.box.setText (prompt, juce::dontSendNotification);
        if (promptHooks.send)
            promptHooks.send();
    };
    r.listFaustFx = [this]
    {
        // The sources in instruments/ and the built-in effect classes.
        auto ids = rackEffectIds();
        for (auto& id : faustIds())
            if (juce::String (id).startsWith ("fx_"))
                ids.addIfNotAlreadyThere (juce::String (id));
        ids.sort (true);
        return ids;
    };
    r.listVst3Fx = [this]
    {
        juce::StringArray names;
        for (auto& d : engine->getKnownPluginList().getTypes())
            if (! d.isInstrument)
                names.add (d.name);
        return names;
    };
    r.resolveVst3 = [this] (const juce::String& text)
    {
        auto description = findKnownPlugin (*engine, text);
        return description != nullptr ? description->name : juce::String();
    };
    hooks.openRack = [this] (int kind, int index) { openRack (kind, index); };

    auto& lanes = panels.lanes.actions;
    lanes.openPluginFace = [this] (int track, int slot) { openPluginFace (track, slot); };
    lanes.openRack = [this] (int kind, int index) { openRack (kind, index); };

    auto& t = rackDesk->tunePanel;
    t.onTune = [this] (const juce::String& style, float strength, bool wet, const juce::String& guide, bool region)
    { runTune (style, strength, wet, guide, region); };
    t.onLive = [this] (bool on, float amount, float ms) { setLiveRetune (on, amount, ms); };
    t.onAudition = [this] (double beat)
    {
        if (live->getEdit() == nullptr)
            return;
        seekToBeat (juce::jmax (beat - 1.0, 0.0));
        setStatus ("-> b" + juce::String (beat, 1) + " (one beat of runway)");
    };
    t.onClose = [this]
    {
        view.tuneLabOpen = hand.tuneVisible = false;
        resized();
        repaint();
    };
}

void MainComponent::placeTuneLab (juce::Rectangle<int> area)
{
    if (rackDesk == nullptr)
        return;
    rackDesk->tunePanel.setBounds (area);
    rackDesk->tunePanel.setVisible (view.tuneLabOpen && ! area.isEmpty());
}

//==============================================================================
void MainComponent::openRack (int kind, int index)
{
    auto& r = panels.rack;
    hand.rackVisible = view.rackOpen = true;
    hand.rackTarget = { kind, juce::jmax (index, 0) };
    r.song = &session.song();
    r.setTarget (kind, index);
    resized();
    r.repaint();
    setStatus ("rack: " + r.targetLabel() + " - knobs edit live AND persist; ctrl+click a module = agent context");
}

void MainComponent::openPluginFace (int track, int slot)
{
    auto plugin = live->enginePluginFor (track, slot);
    if (plugin == nullptr)
    {
        setStatus ("no plugin there to open");
        return;
    }
    const auto& song = session.song();
    const auto trackName =
        juce::isPositiveAndBelow (track, (int)song.tracks.size()) ? song.tracks[(size_t)track].name : juce::String();
    spawnPluginFace (plugin, trackName, trackPaletteColour (track));
}

void MainComponent::spawnPluginFace (engine::Plugin::Ptr plugin, const juce::String& label, juce::Colour colour)
{
    if (plugin == nullptr)
    {
        setStatus ("no plugin there to open");
        return;
    }
    juce::String id, kind;
    if (auto* voice = dynamic_cast<FaustInstrumentPlugin*> (plugin.get()))
    {
        if (! voice->hasDsp())
            voice->rebuildDsp();
        id = voice->getDspId();
        kind = "faust voice";
    }
    else if (auto* faustFx = dynamic_cast<FaustFxPlugin*> (plugin.get()))
    {
        if (! faustFx->hasDsp())
            faustFx->rebuildDsp();
        id = faustFx->getDspId();
        kind = "faust fx";
    }
    if (id.isNotEmpty())
    {
        finishFaceWindow (new faces::FaustFace (plugin, id, label, "FAUST DSP"), id, kind, label, colour, plugin);
        return;
    }
    if (auto* external = dynamic_cast<engine::ExternalPlugin*> (plugin.get()))
        if (auto* instance = external->getAudioPluginInstance())
            if (instance->hasEditor())
                if (auto* editor = instance->createEditorIfNeeded())
                {
                    finishFaceWindow (editor, plugin->getName(), "vst3 native", label, colour, plugin);
                    return;
                }
    finishFaceWindow (new faces::FaustFace (plugin, plugin->getName(), label, "ENGINE PLUGIN"), plugin->getName(),
                      "engine plugin", label, colour, plugin);
}

void MainComponent::finishFaceWindow (juce::Component* content, const juce::String& title, const juce::String& kind,
                                      const juce::String& label, juce::Colour colour, engine::Plugin::Ptr plugin)
{
    auto* chrome = new faces::Chrome (content, true, faces::skinFor (title), title, kind + "  |  " + label);
    auto window = std::make_unique<faces::FaceWindow> (title + " - " + label,
                                                       Palette::voidBg.interpolatedWith (colour, 0.1f), chrome);
    auto* raw = window.get();
    chrome->onClose = [raw] { raw->setVisible (false); };
    const int n = (int)rackDesk->faces.size();
    const auto origin = getScreenPosition();
    window->setTopLeftPosition (origin.x + 60 + 28 * n, origin.y + 90 + 28 * n);
    // A window-less run (tests, snapshots) keeps the face off the desktop.
    if (! snapshotRun && juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr && isShowing())
    {
        window->addToDesktop (window->getDesktopWindowStyleFlags());
        window->setVisible (true);
        window->toFront (true);
    }
    rackDesk->faces.push_back ({ std::move (window), std::move (plugin) });
    logToChat ("[ui] " + title + " face open - design by hand; the agent sees your tweaks");
}

int MainComponent::getNumFaceWindows() const
{
    return rackDesk != nullptr ? (int)rackDesk->faces.size() : 0;
}

//==============================================================================
TunePanel& MainComponent::getTunePanel()
{
    return rackDesk->tunePanel;
}

TuneLab& MainComponent::getTuneLab()
{
    return rackDesk->lab;
}

namespace
{
int clampedTrack (const Song& song, int track)
{
    return song.tracks.empty() ? -1 : juce::jlimit (0, (int)song.tracks.size() - 1, track);
}
} // namespace

void MainComponent::openTuneLab()
{
    if (session.song().tracks.empty())
    {
        setStatus ("tune lab: no tracks");
        return;
    }
    view.tuneLabOpen = hand.tuneVisible = true;
    refreshTune();
    resized();
    rackDesk->tunePanel.repaint();
    setStatus ("tune lab: style chips then TUNE - deterministic, zero tokens, undo reverts; LIVE = fx_retune "
               "chord-following insert");
}

void MainComponent::refreshTune()
{
    auto& p = rackDesk->tunePanel;
    const auto& song = session.song();
    const int index = clampedTrack (song, hand.primaryTrack);
    p.guideCandidates.clear();
    p.trackName.clear();
    p.hasAudioClip = p.liveOn = p.tunedClip = false;
    p.regionText = TunePanel::regionTextFor (hand.loopStart, hand.loopEnd);
    p.tuning = rackDesk->lab.isRunning();
    if (index >= 0)
    {
        const auto& t = song.tracks[(size_t)index];
        p.trackName = t.name;
        for (size_t i = 0; i < song.tracks.size(); ++i)
            if ((int)i != index && ! song.tracks[i].notes.empty())
                p.guideCandidates.add (song.tracks[i].name);
        p.liveOn = std::any_of (t.fx.begin(), t.fx.end(), [] (const SongFx& f) { return f.id == "fx_retune"; });
        p.hasAudioClip = ! t.audioClips.empty();
        p.tunedClip = std::any_of (t.audioClips.begin(), t.audioClips.end(),
                                   [] (const SongAudioClip& c) { return ! c.tuning.isVoid(); });
    }
    if (p.guideRow >= p.guideCandidates.size())
        p.guideRow = -1;
    p.repaint();
}

void MainComponent::runTune (const juce::String& style, float strength, bool wetEars, const juce::String& guide,
                             bool useRegion)
{
    auto& lab = rackDesk->lab;
    const auto& song = session.song();
    if (lab.isRunning() || session.songName().isEmpty() || song.tracks.empty())
        return;
    const int index = clampedTrack (song, hand.primaryTrack);
    if (song.tracks[(size_t)index].audioClips.empty())
    {
        setStatus ("tune lab: this track has no audio clip");
        return;
    }
    saveSong();

    TuneLab::Options o;
    o.style = style;
    o.strength = strength;
    o.wetEars = wetEars;
    o.guideTrack = guide;
    o.useRegion = useRegion;
    o.loopStart = hand.loopStart;
    o.loopEnd = hand.loopEnd;
    bool error = false;
    session.waitForSaves();
    const auto problem = lab.start (song, index, session.songFile(), o, error);
    if (problem.isNotEmpty())
    {
        if (error)
            reportError (2, problem);
        else
            setStatus (problem);
        return;
    }
    rackDesk->tunePanel.tuning = true;
    rackDesk->tunePanel.repaint();
    juce::String status = "context-tune: " + song.tracks[(size_t)index].name + " - " + style;
    if (wetEars)
        status << " - wet ears (fcpe)";
    if (guide.isNotEmpty())
        status << " - guide " << guide;
    setStatus (status + " ...");
    later (500, [this] { pollTune(); });
}

void MainComponent::pollTune()
{
    auto result = rackDesk->lab.poll();
    if (! result.has_value())
    {
        if (rackDesk->lab.isRunning())
            later (500, [this] { pollTune(); });
        return;
    }
    auto& panel = rackDesk->tunePanel;
    panel.tuning = false;
    panel.repaint();

    if (! result->ok)
    {
        errorStack.push ("tune lab: FAILED - see activity");
        logToChat ("[error] tune lab: FAILED - see activity");
        logToChat ("[ui] tune failed: " + result->output.getLastCharacters (400));
        return;
    }
    // The result belongs to the track the run started on, and to no other.
    juce::String why;
    Song changed = session.song();
    if (! TuneLab::applyResult (changed, *result, why))
    {
        setStatus (why);
        logToChat ("[ui] " + why);
        return;
    }
    session.snapshotUndo();
    TuneLab::applyResult (session.song(), *result, why);
    saveSong();
    live->rebuildEdit (shownSong());
    if (hooks.rebuildLanes)
        hooks.rebuildLanes();

    panel.report = result->report;
    panel.reportScroll = 0;
    panel.repaint();
    refreshTune();
    const auto stats = result->report.getProperty ("stats", {});
    auto stat = [&] (const char* key)
    {
        const auto v = stats.getProperty (key, {});
        return v.isVoid() ? juce::String ("0") : v.toString();
    };
    setStatus ("tuned " + result->trackName + ": " + stat ("corrected") + "/" + stat ("events") + " notes - median " +
               stat ("median_abs_cents_off") + "c off - vocoder " + stat ("resynth_pct") + "% - undo reverts");
    logToChat ("[ui] context-tune " + result->style + " on " + result->trackName + " -> songs/" +
               result->wav.getFileName());
}

void MainComponent::setLiveRetune (bool on, float amount, float retuneMs)
{
    auto& song = session.song();
    if (song.tracks.empty())
        return;
    session.snapshotUndo();
    auto& track = song.tracks[(size_t)clampedTrack (song, hand.primaryTrack)];
    TuneLab::setLiveRetune (track, on, amount, retuneMs);
    saveSong();
    live->rebuildEdit (shownSong());
    if (hooks.rebuildLanes)
        hooks.rebuildLanes();
    refreshTune();
    setStatus (on ? "fx_retune LIVE on " + track.name + " - chord grid follows the arrangement (~140ms, PDC'd)"
                  : "fx_retune off " + track.name);
}

} // namespace vexadaw
