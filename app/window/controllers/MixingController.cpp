/*
 * Turns gestures on the mixer desk and the effect rack into changes of the session's song, and
 * carries them to the running edit. attach() fills the panels' callbacks with lambdas that land in
 * the methods below; from there a fader writes the song and the engine's volume directly, while a
 * structural change runs snapshot, song edit, save, engine and lanes, in that order. The rack's
 * target and selection and the armed learn live in the shared MixState, so handlers first copy the
 * rack's own target into it. Faces hold references to plug-ins of the current edit, so the
 * listener callbacks drop them when the edit or a plug-in goes.
 */
#include "MixingController.h"

#include "builder/EffectSlots.h"
#include "builder/SlotRecord.h"
#include "core/ProjectRoot.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "faces/FaustFace.h"
#include "look/Palette.h"
#include "look/TrackColour.h"
#include "plugins/faust/BuiltinDsp.h"
#include "plugins/faust_plugins/FaustFxPlugin.h"
#include "plugins/faust_plugins/FaustInstrumentPlugin.h"
#include "rack/FxRackPanel.h"
#include "session/SongSession.h"

#include <cmath>

namespace vexadaw
{

// One open face: the window and a counted reference to the plug-in it shows. The reference is what
// pluginsRemoved() matches to decide which windows must close.
struct MixingController::Face
{
    std::unique_ptr<faces::FaceWindow> window;
    engine::Plugin::Ptr plugin;
};

MixingController::MixingController (Window& w, SongSession& s, MixState& st)
    : window (w)
    , session (s)
    , state (st)
{
}

// Deregisters from the live edit, which would otherwise keep a dangling listener. After an earlier
// detach() this does nothing.
MixingController::~MixingController()
{
    detach();
}

void MixingController::attach (LiveEdit& edit, MixerPanel& desk, FxRackPanel& effectRack)
{
    JUCE_ASSERT_MESSAGE_THREAD
    live = &edit;
    // Both panel pointers must be set before bindMixer() and bindRack(), which dereference them
    // unchecked.
    mixer = &desk;
    rack = &effectRack;
    live->addListener (this);
    bindMixer();
    bindRack();
}

void MixingController::detach()
{
    // A null live edit marks the detached state, so a second call stops here. The panel pointers
    // and their callbacks stay in place; with live null, later lookups of engine tracks and
    // plug-ins simply yield null.
    if (live == nullptr)
        return;
    live->removeListener (this);
    faceWindows.clear();
    // The song is cleared before the refresh, so the rack rebuilds itself with nothing to show.
    rack->song = nullptr;
    rack->refreshRack();
    live = nullptr;
}

//==============================================================================
// The bindings

void MixingController::bindMixer()
{
    auto& m = *mixer;
    m.song = &session.song();
    m.onMasterGain = [this] (double dB) { setMasterGain (dB); };
    m.masterLevel = [this] { return window.masterLevelDb(); };
    m.onProducerContext = [this]
    {
        window.setMasterInContext (mixer->producerContext);
        window.refreshContextTray();
    };
    m.onMidiLearn = [this] (int track, bool pan)
    {
        requestMidiLearn (track, pan);
        // Read back from the state rather than taken from the argument: requestMidiLearn() ignores
        // a track outside the song, and the mark then stays on whatever was armed before.
        mixer->learnTarget = state.learnTrack;
        mixer->learnPan = pan;
        mixer->repaint();
    };
    m.onSelectStrip = [this] (int code) { openRackForChannel (code); };
    m.onRename = [this] (int track) { window.renameChannel (track); };
    // These two callbacks bracket one send edit: the snapshot must see the song before the desk
    // changes it, and sendsCommitted() then saves and applies the result without taking another.
    m.onBeforeSendEdit = [this] { session.snapshotUndo(); };
    m.onSendsChanged = [this] { sendsCommitted(); };
    m.onAddBus = [this] (const juce::String& kind) { addReturnBus (kind); };
}

// The chain methods work from state.rackTarget, not from the panel, so a handler that skipped this
// could act on the previously shown chain. The song pointer is renewed as well, since an edit
// replacement sets it to null.
void MixingController::followRackTarget()
{
    state.rackTarget = { rack->targetKind, rack->targetIndex };
    rack->song = &session.song();
}

void MixingController::bindRack()
{
    auto& r = *rack;
    r.song = &session.song();
    r.onChainAboutToChange = [this]
    {
        followRackTarget();
        rackChainAboutToChange();
    };
    r.onChainChanged = [this]
    {
        followRackTarget();
        rackChainChanged();
    };
    r.onParamEdited = [this] { window.markEdited(); };
    r.onRemoveSlot = [this] (int slot)
    {
        followRackTarget();
        removeRackSlot (slot);
    };
    r.pluginForSlot = [this] (int slot)
    {
        followRackTarget();
        return rackPluginForSlot (slot);
    };
    r.onOpenFace = [this] (int slot)
    {
        followRackTarget();
        // A track's face is looked up by track and slot and takes the track's name and colour.
        // Buses and the master have no such lookup, so their plug-in comes from the rack target,
        // with violet for a bus and accent blended 55% towards the text colour for the master.
        if (rack->targetKind == RackTarget::track)
            openPluginFace (rack->targetIndex, slot);
        else
            spawnPluginFace (rackPluginForSlot (slot), rack->targetLabel(),
                             rack->targetKind == RackTarget::master
                                 ? Palette::accent.interpolatedWith (Palette::text, 0.55f)
                                 : Palette::violet);
    };
    r.onClose = [this]
    {
        state.rackVisible = false;
        // The state and the panel each keep a selection, so either one being set is enough to
        // clear both and refresh the tray. With nothing selected the tray is left alone.
        if (state.rackSelectedSlot >= 0 || rack->selectedSlot >= 0)
        {
            state.rackSelectedSlot = rack->selectedSlot = -1;
            window.refreshContextTray();
        }
        window.rackShown (false);
    };
    r.onSelectionChanged = [this]
    {
        state.rackSelectedSlot = rack->selectedSlot;
        window.refreshContextTray();
    };
    r.onMasterCheck = [this] { window.runMasterCheck(); };
    r.onAutoMaster = [this] { window.runAutoMaster(); };
    r.onAskAgent = [this] (const juce::String& prompt) { window.askAgent (prompt); };
    r.listFaustFx = [this]
    {
        // The sources in instruments/ and the built-in effect classes.
        auto ids = rackEffectIds();
        // An effect found both as a source file and as a built-in class is listed once. Built-in
        // ids without the fx_ prefix are left out.
        for (auto& id : faustIds())
            if (juce::String (id).startsWith ("fx_"))
                ids.addIfNotAlreadyThere (juce::String (id));
        ids.sort (true);
        return ids;
    };
    r.listVst3Fx = [this]
    {
        juce::StringArray names;
        if (auto* engine = window.getEngine())
            for (auto& d : engine->getKnownPluginList().getTypes())
                if (! d.isInstrument)
                    names.add (d.name);
        return names;
    };
    r.resolveVst3 = [this] (const juce::String& text)
    {
        // An empty string means that no known plug-in matched, or that there is no engine;
        // otherwise the caller gets the plug-in's listed name in place of the text it passed.
        auto* engine = window.getEngine();
        auto description = engine != nullptr ? findKnownPlugin (*engine, text) : nullptr;
        return description != nullptr ? description->name : juce::String();
    };
}

//==============================================================================
// The desk

engine::AudioTrack* MixingController::editTrack (int index) const
{
    // Gives null for a missing edit or an index out of range. The index counts the edit's audio
    // tracks, where return buses follow the song's tracks, so it can exceed the song's track
    // count.
    auto* edit = live != nullptr ? live->getEdit() : nullptr;
    if (edit == nullptr)
        return nullptr;
    auto tracks = edit->getAudioTracks();
    return juce::isPositiveAndBelow (index, tracks.size()) ? tracks[index] : nullptr;
}

// The song is written even when no edit exists, and the engine volume follows only if the track
// has a volume plug-in. NaN and infinite values are refused before they reach either. No undo
// snapshot is taken and nothing is saved at once: markEdited() leaves that to the autosave.
void MixingController::setTrackGain (int track, double dB)
{
    auto& tracks = session.song().tracks;
    if (! juce::isPositiveAndBelow (track, (int)tracks.size()) || ! std::isfinite (dB))
        return;
    tracks[(size_t)track].gainDb = dB;
    if (auto* t = editTrack (track))
        if (auto volume = t->getVolumePlugin())
            volume->setVolumeDb ((float)dB);
    window.markEdited();
    if (mixer != nullptr)
        mixer->repaint();
}

// Works like setTrackGain() with the same refusal of non-finite values, but on the edit's master
// volume plug-in and without repainting the desk.
void MixingController::setMasterGain (double dB)
{
    if (! std::isfinite (dB))
        return;
    session.song().masterGainDb = dB;
    if (auto* edit = live != nullptr ? live->getEdit() : nullptr)
        if (auto volume = edit->getMasterVolumePlugin())
            volume->setVolumeDb ((float)dB);
    window.markEdited();
}

void MixingController::requestMidiLearn (int track, bool pan)
{
    const auto& tracks = session.song().tracks;
    if (! juce::isPositiveAndBelow (track, (int)tracks.size()))
        return;
    // Arming again replaces the earlier target, so one learn at most is pending. tick() compares
    // the parameter with the exact text "pan", and anything else counts as volume.
    state.learnTrack = track;
    state.learnParameter = pan ? "pan" : "volume";
    if (mixer != nullptr)
        mixer->repaint();
    window.setStatus ("MIDI learn: move a knob/fader on your controller -> " + tracks[(size_t)track].name + " " +
                      state.learnParameter + "  (esc cancels)");
}

void MixingController::sendsCommitted()
{
    window.saveSong();
    window.engineUpdate();
    window.rebuildLanes();
    window.setStatus ("send updated");
}

void MixingController::addReturnBus (const juce::String& kind)
{
    // The snapshot precedes the push so undo removes the bus, and the free id is picked while the
    // new bus is not yet in the list.
    session.snapshotUndo();
    const auto id = freeBusId (session.song(), kind);
    session.song().buses.push_back (makeReturnBus (kind, id));
    window.saveSong();
    window.engineUpdate();
    window.rebuildLanes();
    window.setStatus ("return bus '" + id + "' born " + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94")) +
                      " feed it from any strip's send row");
}

void MixingController::tick()
{
    if (mixer == nullptr)
        return;
    auto& m = *mixer;
    const int learn = state.learnTrack;
    const bool learnPan = state.learnParameter == "pan";
    // The MIDI input can end a learn by writing the state alone, so the desk is brought into line
    // here. When track 3 is learned, learnTrack goes from 3 to -1, the mismatch causes one last
    // repaint that clears the mark, and the pulse below stops.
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
}

void MixingController::openFace (int track)
{
    openPluginFace (track, -1);
}

void MixingController::openInsert (int strip, int slot)
{
    // The rack is opened first because the slot is checked against the modules of the new target,
    // and because a change of target resets the selection. An invalid slot therefore still leaves
    // the rack open on the strip.
    openRackForChannel (strip);
    if (rack == nullptr)
        return;
    auto& r = *rack;
    if (! juce::isPositiveAndBelow (slot, r.getNumModules()))
        return;
    r.selectedSlot = slot;
    if (r.onSelectionChanged)
        r.onSelectionChanged();
    if (auto* module = r.getModule (slot))
    {
        r.getViewport().setViewPosition (module->getX(), 0);
        // Every module is repainted, since the one that lost the selection has to change its look
        // too.
        for (int i = 0; i < r.getNumModules(); ++i)
            r.getModule (i)->repaint();
    }
}

//==============================================================================
// The rack

void MixingController::openRack (int kind, int index)
{
    if (rack == nullptr)
        return;
    auto& r = *rack;
    state.rackVisible = true;
    // The remembered index is floored at 0 while the panel receives the raw one: openRack (2, -1)
    // stores index 0. The state is set before rackShown(), so code the window runs from there
    // already finds the new target.
    state.rackTarget = { kind, juce::jmax (index, 0) };
    r.song = &session.song();
    r.setTarget (kind, index);
    window.rackShown (true);
    r.repaint();
    window.setStatus ("rack: " + r.targetLabel() +
                      " - knobs edit live AND persist; ctrl+click a module = agent context");
}

void MixingController::openRackForChannel (int channel)
{
    // Channel -3, for instance, stands for bus 1. The selected slot survives when the strip
    // already owns the rack's target; on another target the same number would point at an
    // unrelated effect, so it is dropped.
    const auto target = rackTargetForChannel (channel);
    if (target != state.rackTarget)
        state.rackSelectedSlot = -1;
    state.rackTarget = target;
    state.rackVisible = true;
    openRack (target.kind, target.index);
    window.selectChannel (channel, target);
}

void MixingController::rackChainAboutToChange()
{
    // Taken before the rack touches the chain, so undo brings the old one back.
    session.snapshotUndo();
}

void MixingController::rackChainChanged()
{
    window.saveSong();
    // Built from the played song, which can be an auditioned take, whereas the count logged below
    // comes from the session's chain. A target without a chain logs 0 fx.
    if (live != nullptr)
        live->rebuildEdit (window.playedSong(), LiveEdit::Rebuild::inBackgroundWhilePlaying);
    window.rebuildLanes();
    int slots = 0;
    if (auto* chain = rackChain (session.song(), state.rackTarget))
        slots = (int)chain->size();
    const auto& target = state.rackTarget;
    const juce::String label = target.kind == RackTarget::master ? juce::String ("master")
                               : target.kind == RackTarget::bus  ? "bus " + juce::String (target.index)
                                                                 : "track " + juce::String (target.index);
    window.logToChat ("[ui] " + label + " chain -> " + juce::String (slots) + " fx");
}

void MixingController::removeRackSlot (int slot)
{
    // The bounds are checked before the snapshot, so a refused slot leaves no empty undo step.
    auto* chain = rackChain (session.song(), state.rackTarget);
    if (chain == nullptr || slot < 0 || slot >= (int)chain->size())
        return;
    rackChainAboutToChange();
    chain->erase (chain->begin() + slot);
    // A selection behind the removed slot moves up with its effect.
    const int before = state.rackSelectedSlot;
    state.rackSelectedSlot = selectedSlotAfterRemoval (before, slot);
    if (rack != nullptr)
        rack->selectedSlot = state.rackSelectedSlot;
    if (state.rackSelectedSlot != before)
        window.refreshContextTray();
    rackChainChanged();
    if (rack != nullptr)
    {
        // Replacing the edit may have cleared the rack's song, so it is set again even while the
        // rack is hidden.
        rack->song = &session.song();
        if (state.rackVisible)
            rack->refreshRack();
    }
}

// Slots are checked against the played song because that is what the edit was built from; the
// session's chain may have another length during an audition. A null result covers a missing edit,
// a bad slot or a slot without a plug-in.
engine::Plugin::Ptr MixingController::rackPluginForSlot (int slot) const
{
    auto* edit = live != nullptr ? live->getEdit() : nullptr;
    const auto& song = window.playedSong();
    const auto target = state.rackTarget;
    if (edit == nullptr || slot < 0)
        return {};

    // Each slot finds the plug-in the builder recorded for it: a slot that
    // made none (a missing VST3) has none, and its neighbours keep theirs.
    if (target.kind == RackTarget::master)
        return slot < (int)song.master.size() ? pluginForEffectSlot (edit->getMasterPluginList(), slot) : nullptr;
    if (target.kind == RackTarget::track)
        return live->enginePluginFor (target.index, slot);
    if (! juce::isPositiveAndBelow (target.index, (int)song.buses.size()) ||
        slot >= (int)song.buses[(size_t)target.index].fx.size())
        return {};
    // Bus tracks sit behind the song's tracks in the edit: with 5 tracks, bus 1 is edit track 6.
    auto* track = editTrack ((int)song.tracks.size() + target.index);
    return track != nullptr ? pluginForEffectSlot (track->getPluginList(), slot) : nullptr;
}

juce::StringArray MixingController::rackEffectIds() const
{
    juce::StringArray ids;
    // Only the folder itself is searched, not its subfolders. The id is the file name without
    // .dsp, so fx_echo.dsp would give fx_echo.
    for (const auto& f :
         projectRoot().getChildFile ("instruments").findChildFiles (juce::File::findFiles, false, "fx_*.dsp"))
        ids.add (f.getFileNameWithoutExtension());
    ids.sort (true);
    return ids;
}

void MixingController::refreshRackModules()
{
    if (rack == nullptr)
        return;
    // Undoes the null left by editAboutToBeReplaced(), also for a hidden rack; the modules
    // themselves are rebuilt only while it shows.
    rack->song = &session.song();
    if (state.rackVisible)
        rack->refreshRack();
}

//==============================================================================
// Faces: the old edit's plug-ins go with it, and so do their faces and the
// rack's knobs.

void MixingController::editAboutToBeReplaced (engine::Edit&)
{
    // Runs while the old edit still exists, so the windows and the rack let go of its plug-ins
    // first. editReplaced() fills the rack again; closed faces are not reopened.
    faceWindows.clear();
    if (rack != nullptr)
    {
        rack->song = nullptr;
        rack->refreshRack();
    }
}

void MixingController::pluginsRemoved (const juce::ReferenceCountedArray<engine::Plugin>& removed)
{
    // Erasing a Face destroys its window, so only faces of removed plug-ins close and the others
    // stay open.
    faceWindows.erase (std::remove_if (faceWindows.begin(), faceWindows.end(),
                                       [&] (const std::unique_ptr<Face>& f)
                                       { return removed.contains (f->plugin.get()); }),
                       faceWindows.end());
}

void MixingController::openPluginFace (int track, int slot)
{
    auto plugin = live != nullptr ? live->enginePluginFor (track, slot) : nullptr;
    if (plugin == nullptr)
    {
        window.setStatus ("no plugin there to open");
        return;
    }
    const auto& song = session.song();
    const auto trackName =
        juce::isPositiveAndBelow (track, (int)song.tracks.size()) ? song.tracks[(size_t)track].name : juce::String();
    spawnPluginFace (plugin, trackName, trackPaletteColour (track));
}

void MixingController::spawnPluginFace (engine::Plugin::Ptr plugin, const juce::String& label, juce::Colour colour)
{
    if (plugin == nullptr)
    {
        window.setStatus ("no plugin there to open");
        return;
    }
    juce::String id, kind;
    // The first matching case decides: Faust voice, Faust effect, a plug-in's own editor, then the
    // generic face. A Faust plug-in without a DSP is built before its id is read, and one whose id
    // is still empty falls through to the later cases.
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
    // A hosted plug-in that has no instance, offers no editor or fails to create one gets the
    // generic engine face below.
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

void MixingController::finishFaceWindow (juce::Component* content, const juce::String& title, const juce::String& kind,
                                         const juce::String& label, juce::Colour colour, engine::Plugin::Ptr plugin)
{
    auto* chrome = new faces::Chrome (content, true, faces::skinFor (title), title, kind + "  |  " + label);
    auto face = std::make_unique<Face>();
    face->window = std::make_unique<faces::FaceWindow> (title + " - " + label,
                                                        Palette::voidBg.interpolatedWith (colour, 0.1f), chrome);
    auto* raw = face->window.get();
    // Closing only hides the window. Its Face stays in the list, still holding the plug-in, until
    // the plug-in leaves the edit or detach() clears the list.
    chrome->onClose = [raw] { raw->setVisible (false); };
    // Each face opens 28 pixels further right and down, and hidden ones count too: with two
    // already listed the offset is 116 across and 146 down from the origin.
    const int n = (int)faceWindows.size();
    const auto origin = window.faceOrigin();
    raw->setTopLeftPosition (origin.x + 60 + 28 * n, origin.y + 90 + 28 * n);
    // A window-less run (tests, snapshots) keeps the face off the desktop.
    if (window.mayShowFaceWindows())
    {
        raw->addToDesktop (raw->getDesktopWindowStyleFlags());
        raw->setVisible (true);
        raw->toFront (true);
    }
    face->plugin = std::move (plugin);
    // The window lives on the heap, so moving its owner into the list leaves the raw pointer held
    // by onClose valid.
    faceWindows.push_back (std::move (face));
    window.logToChat ("[ui] " + title + " face open - design by hand; the agent sees your tweaks");
}

} // namespace vexadaw
