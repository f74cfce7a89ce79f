/*
 * Turns the window's play, record and loop controls into calls on the live edit's transport, and
 * brings a finished recording back into the song. Cue and loop are kept in beats and converted to
 * seconds at the moment of use. attach() has to come first: it supplies the live edit and the
 * three buttons together, so a live pointer that is set means the buttons are too. A recording
 * goes from armRecord() through an armed track to finishRecording(), which stops the transport,
 * takes the clips out of the edit and harvests them into the session's song.
 */
#include "TransportController.h"

#include "window/RecordedTakes.h"
#include "window/TimelineMaths.h"
#include "arrange/SetShift.h"
#include "live/LiveEdit.h"
#include "live/TrackMatch.h"
#include "session/SongSession.h"
#include "song/SongTime.h"

#include <cmath>
#include <utility>

namespace vexadaw
{

TransportController::TransportController (Window& w, SongSession& s, juce::AudioDeviceManager& devices)
    : window (w)
    , session (s)
    , deviceManager (devices)
{
}

// The addresses are kept, so the live edit and the buttons must outlive their use here. Record and
// loop flip their toggle before onClick runs; the handlers therefore read the state just asked
// for, not the one before the click.
void TransportController::attach (LiveEdit& edit, Buttons buttons)
{
    live = &edit;
    playButton = &buttons.play;
    recButton = &buttons.record;
    loopButton = &buttons.loop;
    playButton->onClick = [this] { togglePlay(); };
    recButton->setClickingTogglesState (true);
    recButton->onClick = [this] { armRecord (recButton->getToggleState()); };
    loopButton->setClickingTogglesState (true);
    loopButton->onClick = [this] { loopButtonClicked(); };
}

//==============================================================================
// Positions

double TransportController::secondsAtBeat (double beat) const
{
    auto* edit = live != nullptr ? live->getEdit() : nullptr;
    // Without an edit, or for a beat that is NaN or infinite, the answer is 0.0; a negative beat
    // counts as 0.
    if (edit == nullptr || ! std::isfinite (beat))
        return 0.0;
    return edit->getTempoSequence().beatsToTime (editBeatAt (window.shownSong(), std::max (0.0, beat)));
}

double TransportController::transportBeat() const
{
    auto* edit = live != nullptr ? live->getEdit() : nullptr;
    return edit != nullptr ? live->quarterBeatAt (edit->getTransport().getPosition(), window.shownSong()) : 0.0;
}

void TransportController::seekToBeat (double beat)
{
    auto* edit = live != nullptr ? live->getEdit() : nullptr;
    // A beat that is not finite leaves the playhead alone. Without this test secondsAtBeat() would
    // turn it into 0.0 and the playhead would jump to the start.
    if (edit == nullptr || ! std::isfinite (beat))
        return;
    edit->getTransport().setPosition (secondsAtBeat (std::max (0.0, beat)));
    cueWhereStopped();
}

void TransportController::goHome()
{
    if (auto* edit = live != nullptr ? live->getEdit() : nullptr)
        edit->getTransport().setPosition (0.0);
    // -1 means no cue, which differs from a cue at beat 0: with a loop on over beats 16 to 32, the
    // next Play starts at 16, while a cue at 0 would win over the loop.
    state.cueBeat = -1.0;
}

// Reads the playhead back from the transport, so callers move it first. They have also found an
// edit already, which is why live is used here without a test.
void TransportController::cueWhereStopped()
{
    // A playhead put somewhere while stopped is where the next Play starts.
    auto* edit = live->getEdit();
    // Stored in beats, so the cue keeps its musical place when the tempo changes before the next
    // Play. A seek during playback leaves the earlier cue standing.
    if (edit != nullptr && ! edit->getTransport().isPlaying())
        state.cueBeat = transportBeat();
}

juce::String TransportController::display() const
{
    auto* edit = live != nullptr ? live->getEdit() : nullptr;
    const double seconds = edit != nullptr ? edit->getTransport().getPosition() : 0.0;
    return transportDisplayText (window.shownSong(), seconds, edit != nullptr ? transportBeat() : 0.0);
}

void TransportController::typedPosition (const juce::String& text)
{
    auto* edit = live != nullptr ? live->getEdit() : nullptr;
    if (edit == nullptr)
        return;
    const auto position = parseTypedPosition (text, session.song());
    if (! position.valid)
    {
        window.setStatus ("cannot read the position '" + text + "' - type bar.beat (5.3) or m:ss (1:30)");
        return;
    }
    // A position typed as time goes to the transport as it is; one typed as bar and beat passes
    // through the tempo sequence first.
    edit->getTransport().setPosition (position.isSeconds ? position.value : secondsAtBeat (position.value));
    cueWhereStopped();
    window.repaintDisplay();
    window.setStatus ("-> " + text);
}

//==============================================================================
// Play and stop

void TransportController::togglePlay()
{
    if (live == nullptr)
        return;
    if (window.isEditPending())
    {
        // While the edit is being built, the button switches the promise to play on and off: a
        // first press sets playWhenOpened, a second takes it back. The transport is not touched.
        if (state.playWhenOpened)
            stop();
        else
            start (true);
        return;
    }
    auto* edit = live->getEdit();
    if (edit == nullptr)
        return;
    if (edit->getTransport().isPlaying())
        stop();
    else
        start (true);
}

void TransportController::start (bool fromTheTop)
{
    if (live == nullptr)
        return;
    // The edit of the song just opened is still being built (the live edit,
    // if any, is the song before it).
    if (window.isEditPending())
    {
        state.playWhenOpened = true;
        playButton->setButtonText ("Stop");
        window.setStatus ("loading " + session.songName() + " - it plays as soon as it is ready");
        return;
    }
    auto* edit = live->getEdit();
    if (edit == nullptr)
        return;

    if (! edit->getTransport().isPlaying())
    {
        // Notes changed by an editor reach the edit first.
        window.catchUpEdit();
        // Fetched again, since catching up may leave a different edit in place and the earlier
        // pointer must not be used after it.
        edit = live->getEdit();
    }

    auto& transport = edit->getTransport();
    if (transport.isPlaying())
        return;

    // When fromTheTop is false the transport plays on from where it stands. Otherwise the cue
    // comes before the loop: cue 8 with a loop over 16 to 32 starts at beat 8, no cue starts at
    // 16, and no cue with the loop off starts at 0.
    if (fromTheTop)
    {
        // Where the user last put the playhead while stopped, else bar 1 or
        // the loop's start.
        double start = 0.0;
        if (state.cueBeat >= 0.0)
            start = secondsAtBeat (state.cueBeat);
        else if (loopButton->getToggleState() && state.loopStart < state.loopEnd)
            start = secondsAtBeat (std::max (state.loopStart, 0.0));
        transport.setPosition (start);
    }
    transport.play();
    playButton->setButtonText ("Stop");

    if (window.tellsLink() && transport.getAbletonLink().isEnabled())
        transport.getAbletonLink().requestStartStopChange (true);
}

// Ignores both the cue and the loop's start, and leaves the stored cue as it is. Unlike start(),
// it sends no start to Link and does not catch the edit up first. A transport that plays already
// is left running.
void TransportController::startFromBarOne()
{
    auto* edit = live != nullptr ? live->getEdit() : nullptr;
    if (edit == nullptr || edit->getTransport().isPlaying())
        return;
    auto& transport = edit->getTransport();
    transport.setPosition (0.0);
    transport.play();
    playButton->setButtonText ("Stop");
}

void TransportController::stop()
{
    if (live == nullptr)
        return;
    if (window.isEditPending())
    {
        state.playWhenOpened = false;
        playButton->setButtonText ("Play");
        window.setStatus ("loading " + session.songName() + " - play called off");
        return;
    }
    auto* edit = live->getEdit();
    if (edit == nullptr)
        return;

    auto& transport = edit->getTransport();
    // finishRecording() calls stop() again. The toggle must be off before that: the inner call
    // then skips this branch and reaches transport.stop(). With the toggle still on, the two
    // methods would call each other without end. dontSendNotification keeps onClick from starting
    // the same work a second time.
    if (recButton->getToggleState() && transport.isRecording())
    {
        // Stop ends the take as Rec off does: it is kept and Rec disarms, so
        // the next Play only plays.
        recButton->setToggleState (false, juce::dontSendNotification);
        if (state.armedTrack >= 0)
        {
            finishRecording();
            return;
        }
    }
    transport.stop();
    playButton->setButtonText ("Play");
    if (window.tellsLink() && transport.getAbletonLink().isEnabled())
        transport.getAbletonLink().requestStartStopChange (false);

    window.transportStopped();
}

void TransportController::songOpening()
{
    // Another song starts from its beginning, stopped.
    if (auto* edit = live != nullptr ? live->getEdit() : nullptr)
    {
        edit->getTransport().stop();
        edit->getTransport().setPosition (0.0);
    }
    // The cue was a beat of the song before and means nothing in the one that opens.
    state.cueBeat = -1.0;
}

void TransportController::newEditComing()
{
    state.playWhenOpened = false;
}

void TransportController::editOpened()
{
    // The flag is cleared before start() runs, so one request plays once. If the window still
    // reports a pending edit, start() sets it again and the request waits for the next call.
    if (std::exchange (state.playWhenOpened, false))
        start (true);
}

//==============================================================================
// The loop

void TransportController::loopButtonClicked()
{
    if (live == nullptr)
        return;
    // Switching the loop off keeps its region, so switching it on again brings the same bars back.
    // A region is chosen at the playhead only when none is usable, as with the cleared values -1
    // and -1.
    const bool valid = state.loopStart < state.loopEnd && state.loopStart >= 0.0;
    if (loopButton->getToggleState() && ! valid)
    {
        auto* edit = live->getEdit();
        const auto& shown = window.shownSong();
        const double playhead = edit != nullptr ? live->quarterBeatAt (edit->getTransport().getPosition(), shown) : 0.0;
        const auto region = loopRegionAtPlayhead (shown, session.song(), playhead);
        state.loopStart = region.start;
        state.loopEnd = region.end;
        window.showLoopOnRuler (region.start, region.end);
        window.setStatus ("looping bars " + juce::String (region.firstBar) + "-" + juce::String (region.lastBar) +
                          " (drag the ruler to change)");
    }
    else if (! loopButton->getToggleState())
        window.setStatus ("loop off");
    applyLoopRange();
}

void TransportController::toggleLoop()
{
    // sendNotification makes the button run its onClick, so this follows the same path as a click,
    // through loopButtonClicked().
    if (loopButton != nullptr)
        loopButton->setToggleState (! loopButton->getToggleState(), juce::sendNotification);
}

void TransportController::rulerLoopRegion (double start, double end)
{
    if (live == nullptr)
        return;
    state.loopStart = start;
    state.loopEnd = end;
    // The toggle is set before applyLoopRange(), which reads it. Equal ends, such as 8 and 8,
    // switch the loop off. No notification is sent, since onClick would otherwise replace the
    // empty region's result with its own status text and a second apply.
    loopButton->setToggleState (end > start, juce::dontSendNotification);
    applyLoopRange();
}

void TransportController::canvasLoopRegion (double start, double end)
{
    if (live == nullptr)
        return;
    state.loopStart = start;
    state.loopEnd = end;
    window.showLoopOnRuler (start, end);
    // A region that is empty, reversed or starts below 0 is still stored, but it turns the toggle
    // off and reads as cleared. The ruler is told here because the region did not come from it.
    const bool valid = start < end && start >= 0.0;
    loopButton->setToggleState (valid, juce::dontSendNotification);
    applyLoopRange();
    window.refreshContextTray();
    if (valid)
    {
        const auto bars = loopBars (window.shownSong(), start, end);
        window.setStatus ("loop bars " + juce::String (bars.first) + "-" + juce::String (bars.second));
    }
    else
        window.setStatus ("loop cleared");
}

void TransportController::loopOver (double start, double end)
{
    if (live == nullptr)
        return;
    state.loopStart = start;
    state.loopEnd = end;
    window.showLoopOnRuler (start, end);
    loopButton->setToggleState (true, juce::dontSendNotification);
    applyLoopRange();
}

void TransportController::clearLoop()
{
    if (live == nullptr)
        return;
    state.loopStart = state.loopEnd = -1.0;
    loopButton->setToggleState (false, juce::dontSendNotification);
    window.showLoopOnRuler (-1.0, -1.0);
}

// Brings the transport in line with the button and the stored region, so callers set both before
// the call. The range goes in before looping is switched on, which keeps the transport from
// looping over an earlier range. A toggle that is on with an empty region still gives no looping.
void TransportController::applyLoopRange()
{
    auto* edit = live != nullptr ? live->getEdit() : nullptr;
    if (edit == nullptr)
        return;
    auto& transport = edit->getTransport();
    if (loopButton->getToggleState() && state.loopStart < state.loopEnd)
    {
        transport.setLoopRange (
            { secondsAtBeat (std::max (state.loopStart, 0.0)), secondsAtBeat (std::max (state.loopEnd, 0.0)) });
        transport.setLooping (true);
    }
    else
        transport.setLooping (false);
}

//==============================================================================
// The metronome and tap tempo

void TransportController::setClickOn (bool on)
{
    // Changes this one switch and keeps the other click options, whereas setClickOptions()
    // replaces the whole set, the switch included.
    state.click.on = on;
    applyClickSettings();
    window.setStatus (
        ! on ? "metronome off"
             : (state.click.recordingOnly ? "metronome ON (recording only)" : "metronome ON (rides play + record)"));
}

void TransportController::setClickOptions (const ClickOptions& options)
{
    state.click = options;
    applyClickSettings();
}

void TransportController::applyClickSettings()
{
    if (live == nullptr)
        return;
    // Kept by the live edit for the edits it builds too: an opened song's
    // edit arrives from the worker with them, so its hand-over compiles
    // nothing again.
    engine::ClickSettings settings;
    settings.enabled = state.click.on;
    settings.recordingOnly = state.click.recordingOnly;
    settings.emphasiseBars = state.click.emphasiseBars;
    // Only the value handed to the engine is held to this range: a gain of 0.1 plays at 0.2, while
    // state.click keeps 0.1.
    settings.gain = juce::jlimit (0.2f, 1.0f, state.click.gain);
    settings.countInMode = state.click.countIn;
    live->setClickSettings (settings);
}

void TransportController::tapTempo (double nowMs)
{
    const auto result = tap.press (nowMs);
    // A press may yield no tempo; then only the status line changes.
    if (result.bpm)
        window.tappedTempo (*result.bpm);
    window.setStatus (TapTempo::statusText (result));
}

//==============================================================================
// Recording

engine::AudioTrack* TransportController::editTrack (int index) const
{
    auto* edit = live != nullptr ? live->getEdit() : nullptr;
    if (edit == nullptr)
        return nullptr;
    auto tracks = edit->getAudioTracks();
    return juce::isPositiveAndBelow (index, tracks.size()) ? tracks[index] : nullptr;
}

void TransportController::toggleRecord()
{
    if (recButton != nullptr)
        recButton->setToggleState (! recButton->getToggleState(), juce::sendNotification);
}

// Records which track the take belongs to and disarms the others. It does not arm the track
// itself: the caller does that afterwards with the MIDI or audio source. The index must exist in
// both the song and the edit, otherwise nothing changes.
void TransportController::armTrack (int index)
{
    auto* edit = live != nullptr ? live->getEdit() : nullptr;
    const auto& song = session.song();
    if (edit == nullptr || ! juce::isPositiveAndBelow (index, (int)song.tracks.size()) || editTrack (index) == nullptr)
        return;
    const auto& track = song.tracks[(size_t)index];
    state.armedTrack = index;
    // The name and the kind are copied because the song may change while recording;
    // findArmedTrack() uses the name to find the track again.
    state.armedTrackName = track.name;
    state.armedAudio = track.source.kind == "audio";
    // A take goes to this track alone: a track left monitoring a plugged-in
    // keyboard would otherwise record a clip the song never sees.
    for (auto* other : edit->getAudioTracks())
        if (other != editTrack (index))
            engine::TransportControl::setRecordArm (*other, false);
}

void TransportController::armRecord (bool on)
{
    if (live == nullptr)
        return;
    auto* edit = live->getEdit();
    if (! on)
    {
        finishRecording();
        return;
    }

    const auto& song = session.song();
    const int index = window.primaryTrack();
    if (edit == nullptr || ! juce::isPositiveAndBelow (index, (int)song.tracks.size()) || editTrack (index) == nullptr)
    {
        // Puts the button back without a notification, since its onClick would call armRecord
        // (false) from inside this call.
        recButton->setToggleState (false, juce::dontSendNotification);
        window.setStatus ("select an instrument lane first (click its header)");
        return;
    }

    const auto& track = song.tracks[(size_t)index];
    armTrack (index);

    if (state.armedAudio)
    {
        // Every input channel of the device records the room (the device
        // opens its default input first when it was opened for output only).
        int inputs = 0;
        if (deviceManager.getCurrentAudioDevice() != nullptr)
        {
            auto setup = deviceManager.getAudioDeviceSetup();
            bool reopen = false;
            if (auto* type = deviceManager.getCurrentDeviceTypeObject();
                type != nullptr && setup.inputDeviceName.isEmpty())
            {
                const auto names = type->getDeviceNames (true);
                if (! names.isEmpty())
                {
                    // The default index may be negative when the device type names none; the first
                    // input is taken then.
                    setup.inputDeviceName = names[juce::jmax (0, type->getDefaultDeviceIndex (true))];
                    reopen = true;
                }
            }
            const int available = deviceManager.getCurrentAudioDevice()->getInputChannelNames().size();
            // The device is set up again when an input name was just chosen or when some of its
            // channels are off: with 4 available and 2 active, channels 0 to 3 are requested.
            if (reopen || (available > 0 && setup.inputChannels.countNumberOfSetBits() < available))
            {
                // With the default channels in use, the explicit channel set below would be
                // ignored. A device opened for output only reports 0 inputs, so at least two are
                // requested: 0 gives channels 0 and 1, 8 gives 0 to 7.
                setup.useDefaultInputChannels = false;
                setup.inputChannels.setRange (0, juce::jmax (available, 2), true);
                deviceManager.setAudioDeviceSetup (setup, true);
            }
            // Counted on the device that is open after the setup, not taken from what was
            // requested. No device leaves the count at 0.
            if (auto* reopened = deviceManager.getCurrentAudioDevice())
                inputs = reopened->getActiveInputChannels().countNumberOfSetBits();
        }
        if (inputs > 0)
            armWaveAndRecord (index, 0);
        else
        {
            // With no armed track, a later finishRecording() returns without harvesting anything.
            state.armedTrack = -1;
            recButton->setToggleState (false, juce::dontSendNotification);
            const juce::String text = "no audio input device on this machine - cannot record the room";
            window.reportError (text);
        }
        return;
    }

    // Remembered now because the harvest needs to know how the recording was made, even if the
    // loop is changed before it ends.
    state.loopRecording = loopButton->getToggleState() && state.loopEnd > state.loopStart;

    // Every MIDI input plays into the transport; the engine records what
    // reaches the armed track (each loop pass apart, merged at harvest when
    // the recording did not loop).
    auto& transport = edit->getTransport();
    engine::EditPlaybackContext* context = nullptr;
    if (deviceManager.getCurrentAudioDevice() != nullptr)
        context = &transport.ensureContextAllocated (deviceManager);
    const auto devices = juce::MidiInput::getAvailableDevices();
    int armed = 0;
    for (const auto& device : devices)
    {
        deviceManager.setMidiInputDeviceEnabled (device.identifier, true);
        if (context != nullptr)
        {
            // Removed before it is added, so that arming again does not register the same context
            // twice and deliver each note twice. Without an audio device there is no context, and
            // the status then shows 0 inputs armed.
            deviceManager.removeMidiInputDeviceCallback (device.identifier, context);
            deviceManager.addMidiInputDeviceCallback (device.identifier, context);
            ++armed;
        }
    }
    engine::TransportControl::setRecordArm (*editTrack (index), true, engine::RecordSource::midi);

    state.clipsBeforeRecording = editTrack (index)->getClips().size();
    // Playback ends before the loop range and the position are set. stop() also labels the button
    // "Play", hence "Stop" is set again after record().
    stop();
    applyLoopRange();
    // A looped recording starts at the loop's first beat, another one at the very start. The cue
    // is not used.
    transport.setPosition (state.loopRecording ? secondsAtBeat (state.loopStart) : 0.0);
    transport.record (true);
    playButton->setButtonText ("Stop");
    window.setStatus ("REC on '" + track.name + "'  |  " + juce::String (armed) + "/" + juce::String (devices.size()) +
                      " midi inputs armed - play!");
    window.logToChat ("[rec] armed " + juce::String (armed) + " midi input(s) -> " + track.name);
}

// Starts an audio recording once the device has an active input, trying again every 300 ms until
// then. Edit, track and index are looked up at each try, since the song can change between two of
// them.
void TransportController::armWaveAndRecord (int trackIndex, int attempt)
{
    auto* edit = live->getEdit();
    auto* track = editTrack (trackIndex);
    if (edit == nullptr || track == nullptr ||
        ! juce::isPositiveAndBelow (trackIndex, (int)session.song().tracks.size()))
        return;

    auto& transport = edit->getTransport();
    int count = 0;
    if (deviceManager.getCurrentAudioDevice() != nullptr)
    {
        transport.ensureContextAllocated (deviceManager);
        if (auto* device = deviceManager.getCurrentAudioDevice();
            device != nullptr && device->getActiveInputChannels().countNumberOfSetBits() > 0)
        {
            engine::TransportControl::setRecordArm (*track, true, engine::RecordSource::audio);
            count = 1;
        }
    }

    // Tries 0 to 3 wait for an input; try 4, about 1.2 s after the first, records whatever the
    // count is, so the status line can then read 0 inputs.
    if (count > 0 || attempt > 3)
    {
        const auto& name = session.song().tracks[(size_t)trackIndex].name;
        state.armedWaveInputs = count;
        state.clipsBeforeRecording = track->getClips().size();
        stop();
        transport.setPosition (0.0);
        transport.record (true);
        playButton->setButtonText ("Stop");
        window.setStatus ("REC (audio) on '" + name + "'  |  " + juce::String (count) +
                          " wave input(s) armed - play the room!");
        window.logToChat ("[rec] audio capture armed (" + juce::String (count) + " wave in) -> " + name);
        return;
    }

    window.later (300,
                  [this, trackIndex, attempt]
                  {
                      // Rec switched off during the wait ends the retries.
                      if (recButton->getToggleState())
                          armWaveAndRecord (trackIndex, attempt + 1);
                  });
}

int TransportController::findArmedTrack() const
{
    const auto& tracks = session.song().tracks;
    const int index = state.armedTrack;
    // Index and name must agree, which picks the right track when two share a name. If they
    // disagree, the first track with that name is taken: armed at 2 as "Bass", with a track above
    // deleted, it is found at 1. A name that is gone gives -1.
    if (juce::isPositiveAndBelow (index, (int)tracks.size()) && tracks[(size_t)index].name == state.armedTrackName)
        return index;
    // The armed track moved (a track above it came or went): found by name.
    for (int i = 0; i < (int)tracks.size(); ++i)
        if (tracks[(size_t)i].name == state.armedTrackName)
            return i;
    return -1;
}

void TransportController::finishRecording()
{
    auto* edit = live != nullptr ? live->getEdit() : nullptr;
    // Rec switched off with nothing armed leaves the transport alone, so music that plays goes on.
    if (edit == nullptr || state.armedTrack < 0)
    {
        state.armedTrack = -1;
        return;
    }

    // The recording goes to the track armed when it started, whatever is
    // selected now; a rebuild still on the worker lands first, so the edit's
    // tracks stand where the song's do.
    live->finishRebuild();
    edit = live->getEdit();
    // Two indices are in use from here on: this one addresses the edit's track, songIndex below
    // the song's. It is copied because state.armedTrack is reset before the harvest.
    const int editIndex = state.armedTrack;
    stop();
    edit = live->getEdit();
    auto& transport = edit->getTransport();
    for (auto& line : transport.getRecordingErrors())
        window.logToChat ("[rec] " + line);

    // Undoes what armRecord() registered; left in place, the inputs would go on playing into this
    // context.
    if (auto* context = transport.getCurrentPlaybackContext())
        for (const auto& device : juce::MidiInput::getAvailableDevices())
            deviceManager.removeMidiInputDeviceCallback (device.identifier, context);

    if (auto* track = editTrack (editIndex))
        engine::TransportControl::setRecordArm (*track, false);

    const int songIndex = findArmedTrack();
    // The clips leave the edit before the harvest puts their content into the song; left in both
    // places, a take would be there twice once the edit follows the song.
    auto recorded = takeRecordedClips (*edit, editIndex, session.song(), transport.getLastRecordedClips());
    state.armedTrack = -1;

    bool editCurrent = false;
    if (state.armedAudio)
    {
        const auto harvest = harvestAudioTakes (session, songIndex, recorded.audio);
        state.lastHarvest = harvest;
        // True only when an audio harvest kept at least one take. A MIDI harvest leaves it false.
        editCurrent = harvest.takes > 0;
    }
    else
        harvestMidiTakes (session, songIndex, recorded.midi, state.loopRecording);

    // The engine follows the song (the recorded clips left the edit above).
    window.recordingKept (editCurrent);
}

void TransportController::armedTrackMoved (int from, int landed, int count)
{
    // The engine keeps the record arm with the track that moved.
    if (state.armedTrack >= 0 && state.armedTrack < count)
        state.armedTrack = remapIndexAfterMove (from, landed, state.armedTrack);
}

void TransportController::followArmedTrack (const Song& before)
{
    if (state.armedTrack < 0)
        return;
    const auto& song = session.song();
    // The engine pairs the tracks of a rebuilt edit the same way, so the
    // arm here and the one on the engine track stay on one track.
    const auto origins = matchTracks (before, song);
    // origins[i] is the index that track i had in `before`. With track 2 armed and track 0
    // deleted, origins of 1 and 2 match at i = 1, so the arm moves to 1. The name is taken again
    // as well, because the same change may have renamed the track.
    for (int i = 0; i < (int)song.tracks.size() && i < (int)origins.size(); ++i)
        if (origins[(size_t)i] == state.armedTrack)
        {
            state.armedTrack = i;
            state.armedTrackName = song.tracks[(size_t)i].name;
            return;
        }

    // The track went, and its take with it; the music plays on.
    state.armedTrack = -1;
    state.armedTrackName = {};
    if (recButton != nullptr)
        recButton->setToggleState (false, juce::dontSendNotification);
    window.setStatus ("REC off - the armed track was deleted");
    window.logToChat ("[rec] the armed track was deleted: nothing more is recorded");
}

void TransportController::armedTrackRenamed (int track, const juce::String& oldName, const juce::String& newName)
{
    // Both must match, so renaming another track of the same name changes nothing. Without the new
    // name, findArmedTrack() would no longer recognise the armed track when the recording ends.
    if (state.armedTrackName == oldName && state.armedTrack == track)
        state.armedTrackName = newName;
}

} // namespace vexadaw
