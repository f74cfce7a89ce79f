/*
 * Ties MIDI inputs, clock outputs, control surfaces and Ableton Link to the song and the
 * transport. Incoming messages go to the router, whose targets lead back here: to control actions,
 * controller values, pad notes and clock following. Changes that must last are made in the song
 * and then brought to the live edit. The edit may be absent, and Link belongs to an edit's
 * transport, so attachLinkToEdit has to point things at the current one. Set-up makes the router
 * and the hook before any callback is registered, and teardown takes the callbacks and listeners
 * off again.
 */
#include "MainComponent.h"

#include "StartupOptions.h"
#include "core/ProjectRoot.h"
#include "control/ClockOutChoices.h"
#include "core/UiPrefs.h"
#include "look/TrackColour.h"
#include "song/TimeOps.h"

#include <cstdio>

namespace vexadaw
{

// Clock following is on when environmentValue yields a value for VEXADAW_CLOCK_FOLLOW, whatever
// its text, or when the "clockFollow" preference is exactly "1". It is settled once, when the
// router is made.
void MainComponent::setUpMidi()
{
    // Everything the MIDI threads read is made here, before the first
    // callback is registered, and never changes afterwards.
    const bool follow =
        environmentValue ("VEXADAW_CLOCK_FOLLOW").has_value() || uiPrefString ("clockFollow", {}) == "1";
    MidiInputRouter::Targets t;
    t.controlAction = [this] (const juce::String& action, double value) { applyControlAction (action, value); };
    t.controllerValue = [this] (int cc, double value) { handleControllerValue (cc, value); };
    // A pad note goes two ways: into the jam's capture, which ignores it when no jam is running,
    // and to the launcher.
    t.padNote = [this] (int note, double velocity)
    {
        recordJamNote (note, velocity);
        launcher.padPressed (note);
    };
    t.followedTempo = [this] (double bpm) { applyFollowedTempo (bpm); };
    t.clockStartStop = [this] (bool start) { clockStartStop (start); };
    // The lambdas copy the poster, so they do not depend on this local after the method returns.
    auto poster = makeThreadPoster();
    controls.router = std::make_unique<MidiInputRouter> (
        loadControllerProfiles (projectRoot().getChildFile ("agent/controller_profiles.json")), t,
        [poster] (std::function<void()> work) { poster.post (std::move (work)); }, follow);
    controls.midiHook = std::make_unique<MidiInputHook> (*this);

    for (const auto& device : juce::MidiInput::getAvailableDevices())
    {
        // Enabled first, because a device that is switched off delivers nothing to its callbacks.
        deviceManager.setMidiInputDeviceEnabled (device.identifier, true);
        deviceManager.addMidiInputDeviceCallback (device.identifier, controls.midiHook.get());
    }
    detectControlSurfaces();
    checkMidiHotplug();

    useMidiOutputs (std::make_unique<engine::MidiOutputDevices>());

    LinkBridge::Hooks h;
    // The hooks for playing, tempo, beat and seeking use the edit without a test of their own, so
    // hasEdit must have been true before they are called.
    h.hasEdit = [this] { return live != nullptr && live->getEdit() != nullptr; };
    h.isPlaying = [this] { return live->getEdit()->getTransport().isPlaying(); };
    // linkDriving marks the start as coming from Link. It is set just for the length of the call,
    // so it covers what startFromBarOne does at once and not work that is put off.
    h.playFromStart = [this]
    {
        hand.linkDriving = true;
        transportCtl.startFromBarOne();
        hand.linkDriving = false;
    };
    h.stop = [this]
    {
        hand.linkDriving = true;
        transportCtl.stop();
        hand.linkDriving = false;
    };
    // The tempo goes into the song and into the first tempo of the edit, so both agree; the ruler
    // and the label follow.
    h.applyTempo = [this] (double bpm)
    {
        setSongTempo (session.song(), bpm);
        auto& tempo = live->getEdit()->getTempoSequence();
        if (tempo.getNumTempos() > 0)
            tempo.getTempo (0)->setBpm (bpm);
        songs.markEdited();
        syncRuler();
        refreshTempoLabel();
    };
    h.numPeers = [this] { return controls.attachedLink != nullptr ? controls.attachedLink->getNumPeers() : 0; };
    h.status = [this] (const juce::String& text) { setStatus (text); };
    h.post = [poster] (std::function<void()> work) { poster.post (std::move (work)); };
    h.transportBeat = [this] { return live->getEdit()->getTransport().getCurrentBeat(); };
    h.seekToBeat = [this] (double beat)
    {
        // The transport is positioned in time, so the beat is first converted through the edit's
        // tempo sequence.
        auto* edit = live->getEdit();
        edit->getTransport().setPosition (edit->getTempoSequence().beatsToTime (beat));
    };
    controls.linkBridge = std::make_unique<LinkBridge> (h);
    // Comes after the bridge is made, since attachLinkToEdit returns early without one.
    attachLinkToEdit();
}

// Unhooks things without destroying the router, the hook or the bridge. It must run while they and
// the edit's transport still exist, as the outputs and the Link object are told to let go of them
// here.
void MainComponent::tearDownMidi()
{
    if (controls.midiHook != nullptr)
        for (const auto& device : juce::MidiInput::getAvailableDevices())
            deviceManager.removeMidiInputDeviceCallback (device.identifier, controls.midiHook.get());
    if (controls.midiOutputs != nullptr)
        controls.midiOutputs->setTransport (nullptr);
    if (controls.attachedLink != nullptr && controls.linkBridge != nullptr)
        controls.attachedLink->removeListener (controls.linkBridge.get());
    controls.attachedLink = nullptr;
    controls.controlSurface.reset();
}

// Runs on the MIDI device's thread, so it must not touch components or the song. It passes the
// message to the router with its arrival time in milliseconds; a null source gives an empty name.
void MainComponent::handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message)
{
    if (controls.router != nullptr)
        controls.router->handle (source != nullptr ? source->getName() : juce::String(), message,
                                 juce::Time::getMillisecondCounterHiRes());
}

//==============================================================================
namespace
{
// Through the live edit's lookup: it covers the master fader as well as the
// plug-ins, and matches names in any letter case.
void setParameterValue (const engine::AutomatableParameter::Ptr& parameter, double value)
{
    // The value is a share of the parameter's range, not its own unit, and is held to 0..1: 1.2
    // becomes 1.0. A null parameter is ignored, so callers can pass a failed lookup straight in.
    if (parameter != nullptr)
        parameter->setNormalisedParameter ((float)juce::jlimit (0.0, 1.0, value), juce::sendNotification);
}
} // namespace

void MainComponent::applyControlAction (const juce::String& action, double value)
{
    // A button sends a value on release too. Pressed at 1.0 it acts, released at 0.0 it stops
    // here; without this a toggle would run twice. Faders and knobs pass, so they can reach 0.
    if (isButtonAction (action) && value < 0.5)
        return;

    auto* edit = live->getEdit();
    if (action == "jam.toggle")
    {
        if (controlHooks.toggleJam)
            controlHooks.toggleJam();
    }
    else if (action == "jam.vibe.next")
    {
        if (controlHooks.jamVibeNext)
            controlHooks.jamVibeNext();
    }
    else if (action == "transport.play")
    {
        // togglePlay would stop a running transport, so a play button pressed during playback does
        // nothing.
        if (edit == nullptr || ! edit->getTransport().isPlaying())
            transportCtl.togglePlay();
    }
    else if (action == "transport.stop")
    {
        transportCtl.stop();
    }
    else if (action == "transport.record")
    {
        transportCtl.toggleRecord();
    }
    else if (action == "transport.loop")
    {
        transportCtl.toggleLoop();
    }
    else if (action == "scene.next" || action == "scene.prev")
    {
        launcher.stepScene (action == "scene.next");
    }
    else if (const int n = faderTrackNumber (action); n > 0)
    {
        // Fader numbers count from 1: fader 1 moves tracks[0]. A fader beyond the last track is
        // ignored. The parameter is looked up by the track's name.
        const auto& tracks = session.song().tracks;
        if (n <= (int)tracks.size())
            setParameterValue (live->findParameter (tracks[(size_t)n - 1].name, "volume"), value);
    }
    else if (action == "fader.master")
    {
        setParameterValue (live->findParameter ("master", "volume"), value);
    }
    else if (action == "knob.djfilter")
    {
        setParameterValue (live->findParameter ("master", "knob"), value);
    }
}

// Works in two modes. With a valid learnTrack the controller is bound to the waiting parameter and
// its value is not applied; otherwise it moves the parameters bound to it.
void MainComponent::handleControllerValue (int cc, double value)
{
    auto& song = session.song();
    const int lane = hand.learnTrack;
    if (! juce::isPositiveAndBelow (lane, (int)song.tracks.size()))
    {
        // The loop does not stop at the first match, so one controller can drive several
        // parameters.
        for (const auto& binding : live->getMidiBindings())
            if (binding.cc == cc)
                setParameterValue (binding.parameter, value);
        return;
    }

    // The snapshot is taken before the binding is added, so undo removes it. Bindings already in
    // the song for the same CC stay beside the new one.
    session.snapshotUndo();
    const auto trackName = song.tracks[(size_t)lane].name;
    const auto parameter = hand.learnParameter;
    song.midiMap.push_back ({ cc, trackName, parameter });
    if (hooks.repaintMixer)
        hooks.repaintMixer();
    songs.save();
    engineUpdate();
    // The loop above reads the live bindings and not the song's map, so the new binding has no
    // effect until they are made again.
    live->rebindMidiMap();
    setStatus ("learned: CC" + juce::String (cc) + " -> " + trackName + "." + parameter);
    // Ends learning after one message; the next one from the same knob already drives the
    // parameter.
    hand.learnTrack = -1;
}

// A learnTrack of -1 means not learning. The song is untouched, as a binding is added only when a
// controller value arrives.
void MainComponent::cancelMidiLearn()
{
    hand.learnTrack = -1;
    if (hooks.repaintMixer)
        hooks.repaintMixer();
    setStatus ("MIDI learn cancelled");
}

// Adds one line to the jam's capture file for a pad note. All four jam hooks must be set and the
// jam running, or the note is not recorded.
void MainComponent::recordJamNote (int note, double velocity)
{
    if (! controlHooks.jamRunning || ! controlHooks.jamRunning() || ! controlHooks.jamStartMs ||
        ! controlHooks.jamCaptureFile || ! controlHooks.jamBpm)
        return;
    const double start = controlHooks.jamStartMs();
    const auto file = controlHooks.jamCaptureFile();
    // A start time of 0 or less, or an empty file, means there is nothing to measure from or write
    // to.
    if (start <= 0.0 || file == juce::File())
        return;
    // The stream writes at the end of an existing file, so earlier notes stay. It is closed on
    // return, so the line is on its way to disk before the next note.
    juce::FileOutputStream out (file, 16384);
    if (out.failedToOpen())
        return;
    out.writeText (
        jamCaptureLine (juce::Time::getMillisecondCounterHiRes(), start, controlHooks.jamBpm(), note, velocity), false,
        false, nullptr);
}

// Closes the present surface, then keeps the first output whose name matches and that can be
// opened. Names are compared in lower case. With no match the pointer stays null.
void MainComponent::detectControlSurfaces()
{
    controls.controlSurface.reset();
    for (const auto& device : juce::MidiOutput::getAvailableDevices())
    {
        const auto name = device.name.toLowerCase();
        if (! (name.contains ("launchpad") || name.contains ("apc") || name.contains ("push") ||
               name.contains ("midimix") || name.contains ("pad")))
            continue;
        // openDevice gives null on failure, and the search then goes on with the next device.
        if ((controls.controlSurface = juce::MidiOutput::openDevice (device.identifier)) != nullptr)
            break;
    }
}

void MainComponent::checkMidiHotplug()
{
    // Asked before the hook is tested, so the comparison with the last device list is made even
    // when there is nothing to register.
    const auto change = controls.hotplug.check();
    auto* hook = controls.midiHook.get();
    if (hook == nullptr)
        return;

    for (const auto& device : change.added)
    {
        // Switching off and on again makes the device manager open the device anew; enabling one
        // it already holds as enabled would do nothing. The callback is taken off first so that it
        // is not registered twice.
        deviceManager.removeMidiInputDeviceCallback (device.identifier, hook);
        deviceManager.setMidiInputDeviceEnabled (device.identifier, false);
        deviceManager.setMidiInputDeviceEnabled (device.identifier, true);
        deviceManager.addMidiInputDeviceCallback (device.identifier, hook);
        // Some drivers deliver nothing until the device settles: register again.
        for (int delay : { 250, 900 })
            later (delay,
                   [this, id = device.identifier]
                   {
                       // The hook is fetched again because it may be gone after the delay. The
                       // callback is removed before it is added, as a second registration would
                       // deliver messages twice.
                       if (auto* h = controls.midiHook.get())
                       {
                           deviceManager.removeMidiInputDeviceCallback (id, h);
                           deviceManager.addMidiInputDeviceCallback (id, h);
                       }
                   });

        const auto trackName = routeNewMidiInput (device.identifier);
        logToChat ("[ui] " + device.name + " plugged in - live" + (trackName.isNotEmpty() ? " on " + trackName : ""));
        setStatus ("MIDI in: " + device.name + " (hot)");
        // With this variable set, the router is armed for its report and a line is printed; the
        // flush lets a program reading the pipe see it at once.
        if (environmentValue ("VEXADAW_HOTPLUG_E2E"))
        {
            controls.router->armHotplugReport();
            std::printf ("HOTPLUG_LIVE t_ms=%lld name=\"%s\"\n", (long long)juce::Time::currentTimeMillis(),
                         device.name.toRawUTF8());
            std::fflush (stdout);
        }
    }
    // Removed devices come as identifiers alone, so the status cannot name them.
    for (const auto& id : change.removed)
    {
        deviceManager.removeMidiInputDeviceCallback (id, hook);
        deviceManager.setMidiInputDeviceEnabled (id, false);
        setStatus ("midi device unplugged");
    }
}

// Returns the name of the lane the input is meant for, or an empty string without an edit or a
// track.
juce::String MainComponent::routeNewMidiInput (const juce::String& identifier)
{
    auto* edit = live->getEdit();
    if (edit == nullptr)
        return {};
    // The input plays into the transport like every recording input does.
    if (deviceManager.getCurrentAudioDevice() != nullptr)
    {
        // The playback context needs an open audio device, hence the test above. Its callback is
        // removed before it is added, so a device plugged in again is not heard twice.
        auto& context = edit->getTransport().ensureContextAllocated (deviceManager);
        deviceManager.removeMidiInputDeviceCallback (identifier, &context);
        deviceManager.addMidiInputDeviceCallback (identifier, &context);
    }

    // It sounds on the selected lane (the first without a selection): that
    // track alone is armed for MIDI, which monitors it. A recording under
    // way keeps its own armed track and simply hears the new input too.
    const auto& tracks = session.song().tracks;
    // The song and the edit can differ in length for a while, so the smaller count is used and the
    // lane exists in both.
    const int count = std::min ((int)tracks.size(), edit->getAudioTracks().size());
    if (count <= 0)
        return {};
    // With 5 song tracks and 3 in the edit, count is 3: a selected track 4 becomes lane 2, and no
    // selection becomes lane 0.
    const int lane = hand.primaryTrack < 0 ? 0 : std::min (hand.primaryTrack, count - 1);
    // The loop visits all tracks of the edit, so arming the lane also disarms the others.
    if (transportCtl.getState().armedTrack < 0)
        for (int i = 0; i < edit->getAudioTracks().size(); ++i)
            engine::TransportControl::setRecordArm (*editTrack (i), i == lane, engine::RecordSource::midi);
    return tracks[(size_t)lane].name;
}

//==============================================================================
void MainComponent::applyFollowedTempo (double bpm)
{
    // Without an edit the song's tempo is left alone too, so the two do not drift apart.
    auto* edit = live->getEdit();
    if (edit == nullptr)
        return;
    // Rounded to a tenth: 123.46 gives 1234.6, then 1235, then 123.5. Small wobbles in the
    // incoming clock thus do not reach the song.
    const double rounded = std::round (bpm * 10.0) / 10.0;
    setSongTempo (session.song(), rounded);
    auto& tempo = edit->getTempoSequence();
    if (tempo.getNumTempos() > 0)
        tempo.getTempo (0)->setBpm (rounded);
    songs.markEdited();
    syncRuler();
    refreshTempoLabel();
    setStatus ("CLOCK IN -> " + juce::String (rounded, 1) + " (external gear is the conductor)");
}

// Acts when the transport is not yet in the wanted state, so a repeated start does not throw
// playback back to bar one. The status is shown either way.
void MainComponent::clockStartStop (bool start)
{
    auto* edit = live->getEdit();
    if (edit == nullptr)
        return;
    auto& transport = edit->getTransport();
    if (start && ! transport.isPlaying())
        transportCtl.startFromBarOne();
    else if (! start && transport.isPlaying())
        transportCtl.stop();
    setStatus (start ? "CLOCK IN: START" : "CLOCK IN: STOP");
}

// Points the clock outputs and Link at the current edit and may be called again. attachedLink is a
// bare pointer into an edit's transport, so the old edit must still exist when the listener is
// taken off it here.
void MainComponent::attachLinkToEdit()
{
    auto* edit = live->getEdit();
    if (controls.attachedLink != nullptr && controls.linkBridge != nullptr)
        controls.attachedLink->removeListener (controls.linkBridge.get());
    controls.attachedLink = nullptr;
    // Done before the Link tests, because clock output works with Link switched off.
    if (controls.midiOutputs != nullptr)
        controls.midiOutputs->setTransport (edit != nullptr ? &edit->getTransport() : nullptr);
    if (edit == nullptr || controls.linkBridge == nullptr)
        return;
    // The Link object is made (and joins the network) only once Link is wanted.
    if (! hand.linkEnabled)
        return;
    auto& link = edit->getTransport().getAbletonLink();
    link.addListener (controls.linkBridge.get());
    link.setEnabled (hand.linkEnabled);
    link.enableStartStopSync (hand.linkEnabled);
    controls.attachedLink = &link;
}

// The choice is kept even without an edit; attachLinkToEdit applies it when there is one.
void MainComponent::toggleLink()
{
    hand.linkEnabled = ! hand.linkEnabled;
    if (auto* edit = live->getEdit())
    {
        auto& link = edit->getTransport().getAbletonLink();
        link.addListener (controls.linkBridge.get());
        link.setEnabled (hand.linkEnabled);
        link.enableStartStopSync (hand.linkEnabled);
        controls.attachedLink = &link;
    }
    logToChat (hand.linkEnabled ? "[ui] Ableton Link ON - apps and gear on this network share tempo + start/stop"
                                : "[ui] Ableton Link off");
}

// Goes through all outputs of that name, as several can share it; one that fails to open is
// reported and the rest are still tried.
void MainComponent::toggleMidiClockOutput (const juce::String& deviceName)
{
    auto& outputs = *controls.midiOutputs;
    bool changed = false;
    for (const auto& device : outputs.getDevices())
    {
        if (device.info.name != deviceName)
            continue;
        // An output that is enabled without clock counts as off, so the first click turns its
        // clock on. Both flags are then set alike.
        const bool on = ! (device.enabled && device.sendingClock);
        if (! outputs.setDeviceState (device.info.identifier, on, on))
        {
            reportError (1, "MIDI clock: " + deviceName + " could not be opened");
            continue;
        }
        changed = true;
        logToChat (on ? "[ui] MIDI clock -> " + deviceName + " (gear follows the transport)"
                      : "[ui] MIDI clock off: " + deviceName);
    }
    // The preference is written after at least one output has changed, so a failed switch leaves
    // the stored choice as it was.
    if (changed)
        setUiPrefString ("midiClockOut",
                         ClockOutChoices::textFor (outputs.getDevices(), uiPrefString ("midiClockOut", {})));
}

// Takes ownership of the outputs, which must not be null. The old ones let go of the transport
// before they are destroyed; the new ones get it before the stored clock choices are restored.
void MainComponent::useMidiOutputs (std::unique_ptr<engine::MidiOutputDevices> outputs)
{
    if (controls.midiOutputs != nullptr)
        controls.midiOutputs->setTransport (nullptr);
    controls.midiOutputs = std::move (outputs);
    auto* edit = live->getEdit();
    controls.midiOutputs->setTransport (edit != nullptr ? &edit->getTransport() : nullptr);
    // restore returns the names that could not be opened, so the chat says which gear gets no
    // clock.
    for (const auto& name : ClockOutChoices::restore (*controls.midiOutputs, uiPrefString ("midiClockOut", {})))
        logToChat ("[ui] MIDI clock: " + name + " could not be opened - no clock sent to it");
}

} // namespace vexadaw
