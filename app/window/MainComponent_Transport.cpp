#include "MainComponent.h"

#include "RecordedTakes.h"
#include "TimelineMaths.h"
#include "core/SafePaths.h"
#include "core/UiPrefs.h"
#include "session/LoopsAndTakes.h"
#include "song/SongTime.h"

namespace vexadaw
{

//==============================================================================
// Positions

const Song& MainComponent::shownSong() const
{
    return (take.auditioningTake || take.listeningLive) ? lanesState.takeSong : session.song();
}

double MainComponent::secondsAtBeat (double beat) const
{
    auto* edit = live->getEdit();
    if (edit == nullptr || ! std::isfinite (beat))
        return 0.0;
    return edit->getTempoSequence().beatsToTime (editBeatAt (shownSong(), std::max (0.0, beat)));
}

double MainComponent::transportBeat() const
{
    auto* edit = live->getEdit();
    return edit != nullptr ? live->quarterBeatAt (edit->getTransport().getPosition(), shownSong()) : 0.0;
}

void MainComponent::seekToBeat (double beat)
{
    auto* edit = live->getEdit();
    if (edit == nullptr || ! std::isfinite (beat))
        return;
    edit->getTransport().setPosition (secondsAtBeat (std::max (0.0, beat)));
    cueWhereStopped();
}

void MainComponent::cueWhereStopped()
{
    // A playhead put somewhere while stopped is where the next Play starts.
    auto* edit = live->getEdit();
    if (edit != nullptr && ! edit->getTransport().isPlaying())
        hand.cueBeat = transportBeat();
}

juce::String MainComponent::transportDisplay() const
{
    auto* edit = live->getEdit();
    const double seconds = edit != nullptr ? edit->getTransport().getPosition() : 0.0;
    return transportDisplayText (shownSong(), seconds, edit != nullptr ? transportBeat() : 0.0);
}

void MainComponent::typedPosition (const juce::String& text)
{
    auto* edit = live->getEdit();
    if (edit == nullptr)
        return;
    const auto position = parseTypedPosition (text, session.song());
    if (! position.valid)
    {
        setStatus ("cannot read the position '" + text + "' - type bar.beat (5.3) or m:ss (1:30)");
        return;
    }
    edit->getTransport().setPosition (position.isSeconds ? position.value : secondsAtBeat (position.value));
    cueWhereStopped();
    lcd.repaint();
    setStatus ("-> " + text);
}

//==============================================================================
// Play, stop, song or take

void MainComponent::togglePlay()
{
    if (openingEdit)
    {
        if (playWhenOpened)
            stopTransport();
        else
            startTransport (true);
        return;
    }
    auto* edit = live->getEdit();
    if (edit == nullptr)
        return;
    if (edit->getTransport().isPlaying())
        stopTransport();
    else
        startTransport (true);
}

void MainComponent::startTransport (bool fromTheTop)
{
    // The edit of the song just opened is still being built (the live edit,
    // if any, is the song before it).
    if (openingEdit)
    {
        playWhenOpened = true;
        playButton.setButtonText ("Stop");
        setStatus ("loading " + session.songName() + " - it plays as soon as it is ready");
        return;
    }
    auto* edit = live->getEdit();
    if (edit == nullptr)
        return;

    if (hand.editStale && ! take.auditioningTake && ! edit->getTransport().isPlaying())
    {
        // Notes changed by an editor reach the edit as a delta (the benchmark
        // keeps this within one audio block); a refused delta rebuilds.
        if (! live->applyLiveDelta (session.song(), false))
            live->rebuildEdit (session.song());
        hand.editStale = false;
        edit = live->getEdit();
    }

    auto& transport = edit->getTransport();
    if (transport.isPlaying())
        return;

    if (fromTheTop)
    {
        // Where the user last put the playhead while stopped, else bar 1 or
        // the loop's start.
        double start = 0.0;
        if (hand.cueBeat >= 0.0)
            start = secondsAtBeat (hand.cueBeat);
        else if (loopButton.getToggleState() && hand.loopStart < hand.loopEnd)
            start = secondsAtBeat (std::max (hand.loopStart, 0.0));
        transport.setPosition (start);
    }
    transport.play();
    playButton.setButtonText ("Stop");

    if (hand.linkEnabled && ! hand.linkDriving && transport.getAbletonLink().isEnabled())
        transport.getAbletonLink().requestStartStopChange (true);
}

void MainComponent::stopTransport()
{
    if (openingEdit)
    {
        playWhenOpened = false;
        playButton.setButtonText ("Play");
        setStatus ("loading " + session.songName() + " - play called off");
        return;
    }
    auto* edit = live->getEdit();
    if (edit == nullptr)
        return;

    auto& transport = edit->getTransport();
    if (recButton.getToggleState() && transport.isRecording())
    {
        // Stop ends the take as Rec off does: it is kept and Rec disarms, so
        // the next Play only plays.
        recButton.setToggleState (false, juce::dontSendNotification);
        if (hand.armedTrack >= 0)
        {
            finishRecording();
            return;
        }
    }
    transport.stop();
    playButton.setButtonText ("Play");
    if (hand.linkEnabled && ! hand.linkDriving && transport.getAbletonLink().isEnabled())
        transport.getAbletonLink().requestStartStopChange (false);

    if (hand.loopAudition)
    {
        hand.loopAudition = false;
        hand.auditionedLoop = -1;
        if (hooks.refreshLoopCards)
            hooks.refreshLoopCards();
        live->rebuildEdit (session.song());
        setStatus ("back to " + session.songName());
    }
}

void MainComponent::toggleListen()
{
    auto applyShown = [this]
    {
        const auto& song = shownSong();
        if (! live->applyLiveDelta (song, true))
            live->rebuildEdit (song);
    };

    if (take.liveTakeStreaming && ! take.takePending)
    {
        take.listeningLive = ! take.listeningLive;
        stopTransport();
        applyShown();
        take.liveTakeUpdated = false;
        listenButton.setButtonText (take.listeningLive ? "Listen: LIVE" : "Listen live");
        if (hooks.scoreGhosts)
            hooks.scoreGhosts();
        if (hooks.syncProposalDeck)
            hooks.syncProposalDeck();
        if (take.listeningLive)
            togglePlay();
    }
    else if (take.takePending)
    {
        stopTransport();
        take.auditioningTake = ! take.auditioningTake;
        applyShown();
        if (hooks.rebuildLanes)
            hooks.rebuildLanes();
        if (hooks.scoreGhosts)
            hooks.scoreGhosts();
        if (hooks.syncProposalDeck)
            hooks.syncProposalDeck();
        listenButton.setButtonText (take.auditioningTake ? "Audition: TAKE" : "Audition: off");
        logToChat (take.auditioningTake ? "[ui] transport + canvas -> PROPOSAL (preview, read-only)"
                                        : "[ui] transport + canvas -> current song");
    }
}

//==============================================================================
// Loop, view, metronome

void MainComponent::applyLoopRange()
{
    auto* edit = live->getEdit();
    if (edit == nullptr)
        return;
    auto& transport = edit->getTransport();
    if (loopButton.getToggleState() && hand.loopStart < hand.loopEnd)
    {
        transport.setLoopRange (
            { secondsAtBeat (std::max (hand.loopStart, 0.0)), secondsAtBeat (std::max (hand.loopEnd, 0.0)) });
        transport.setLooping (true);
    }
    else
        transport.setLooping (false);
}

void MainComponent::syncTimelineView()
{
    const double total = session.song().totalBeats();
    const double width = canvasWidth();
    const auto v = clampTimelineView ({ hand.scroll, hand.zoom }, total, width);
    hand.scroll = v.scroll;
    hand.zoom = v.zoom;
    const double visible = visibleBeatsAt (v.zoom, total, width);

    if (hooks.timelineView)
        hooks.timelineView (v.scroll, v.zoom);
    laneScroll.setRangeLimits (0.0, std::max (total, 0.001), juce::dontSendNotification);
    laneScroll.setCurrentRange (v.scroll, visible, juce::dontSendNotification);
    laneScroll.setVisible (v.zoom > 0.0);
    if (hooks.refreshNavigator)
        hooks.refreshNavigator();
}

void MainComponent::applyClickSettings()
{
    // Kept by the live edit for the edits it builds too: an opened song's
    // edit arrives from the worker with them, so its hand-over compiles
    // nothing again.
    engine::ClickSettings settings;
    settings.enabled = hand.clickOn;
    settings.recordingOnly = hand.clickRecOnly;
    settings.emphasiseBars = hand.clickBars;
    settings.gain = juce::jlimit (0.2f, 1.0f, hand.clickGain);
    settings.countInMode = hand.clickCountIn;
    live->setClickSettings (settings);
}

void MainComponent::clickOptionsMenu()
{
    juce::Component::SafePointer<MainComponent> safe (this);
    juce::PopupMenu menu;
    menu.addSectionHeader ("METRONOME");

    juce::PopupMenu countIn;
    struct Code
    {
        const char* label;
        int code;
    };
    for (auto c :
         { Code{ "none", 0 }, Code{ "1 beat", 4 }, Code{ "2 beats", 3 }, Code{ "1 bar", 1 }, Code{ "2 bars", 2 } })
        countIn.addItem (c.label, true, hand.clickCountIn == c.code,
                         [safe, c]
                         {
                             if (safe == nullptr)
                                 return;
                             safe->hand.clickCountIn = c.code;
                             setUiPrefNumber ("clickCountIn", c.code);
                             safe->applyClickSettings();
                             safe->setStatus (c.code == 0
                                                  ? juce::String ("count-in off (record starts instantly)")
                                                  : "record counts in " + juce::String (c.label) + " of click first");
                         });
    menu.addSubMenu ("Count-in before recording", countIn);

    juce::PopupMenu volume;
    struct Level
    {
        const char* label;
        float gain;
    };
    for (auto l : { Level{ "quiet", 0.3f }, Level{ "normal", 0.6f }, Level{ "loud", 1.0f } })
        volume.addItem (l.label, true, std::abs (hand.clickGain - l.gain) <= 0.05f,
                        [safe, l]
                        {
                            if (safe == nullptr)
                                return;
                            safe->hand.clickGain = l.gain;
                            setUiPrefNumber ("clickGain", l.gain);
                            safe->applyClickSettings();
                        });
    menu.addSubMenu ("Click volume", volume);

    menu.addItem ("Only while recording", true, hand.clickRecOnly,
                  [safe]
                  {
                      if (safe == nullptr)
                          return;
                      safe->hand.clickRecOnly = ! safe->hand.clickRecOnly;
                      setUiPrefBool ("clickRecOnly", safe->hand.clickRecOnly);
                      safe->applyClickSettings();
                      safe->setStatus (safe->hand.clickRecOnly ? "click sounds ONLY while recording"
                                                               : "click rides play + record");
                  });
    menu.addItem ("Emphasise bar downbeats", true, hand.clickBars,
                  [safe]
                  {
                      if (safe == nullptr)
                          return;
                      safe->hand.clickBars = ! safe->hand.clickBars;
                      setUiPrefBool ("clickBars", safe->hand.clickBars);
                      safe->applyClickSettings();
                  });
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&clickButton));
}

//==============================================================================
// Recording

engine::AudioTrack* MainComponent::editTrack (int index) const
{
    auto* edit = live->getEdit();
    if (edit == nullptr)
        return nullptr;
    auto tracks = edit->getAudioTracks();
    return juce::isPositiveAndBelow (index, tracks.size()) ? tracks[index] : nullptr;
}

void MainComponent::armRecord (bool on)
{
    auto* edit = live->getEdit();
    if (! on)
    {
        finishRecording();
        return;
    }

    const auto& song = session.song();
    const int index = hand.primaryTrack;
    if (edit == nullptr || ! juce::isPositiveAndBelow (index, (int)song.tracks.size()) || editTrack (index) == nullptr)
    {
        recButton.setToggleState (false, juce::dontSendNotification);
        setStatus ("select an instrument lane first (click its header)");
        return;
    }

    const auto& track = song.tracks[(size_t)index];
    hand.armedTrack = index;
    hand.armedTrackName = track.name;
    hand.armedAudio = track.source.kind == "audio";
    // A take goes to this track alone: a track left monitoring a plugged-in
    // keyboard would otherwise record a clip the song never sees.
    for (auto* other : edit->getAudioTracks())
        if (other != editTrack (index))
            engine::TransportControl::setRecordArm (*other, false);

    if (hand.armedAudio)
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
                    setup.inputDeviceName = names[juce::jmax (0, type->getDefaultDeviceIndex (true))];
                    reopen = true;
                }
            }
            const int available = deviceManager.getCurrentAudioDevice()->getInputChannelNames().size();
            if (reopen || (available > 0 && setup.inputChannels.countNumberOfSetBits() < available))
            {
                setup.useDefaultInputChannels = false;
                setup.inputChannels.setRange (0, juce::jmax (available, 2), true);
                deviceManager.setAudioDeviceSetup (setup, true);
            }
            if (auto* reopened = deviceManager.getCurrentAudioDevice())
                inputs = reopened->getActiveInputChannels().countNumberOfSetBits();
        }
        if (inputs > 0)
            armWaveAndRecord (index, 0);
        else
        {
            hand.armedTrack = -1;
            recButton.setToggleState (false, juce::dontSendNotification);
            const juce::String text = "no audio input device on this machine - cannot record the room";
            errorStack.push (text);
            logToChat ("[error] " + text);
        }
        return;
    }

    hand.loopRecording = loopButton.getToggleState() && hand.loopEnd > hand.loopStart;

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
            deviceManager.removeMidiInputDeviceCallback (device.identifier, context);
            deviceManager.addMidiInputDeviceCallback (device.identifier, context);
            ++armed;
        }
    }
    engine::TransportControl::setRecordArm (*editTrack (index), true, engine::RecordSource::midi);

    hand.clipsBeforeRecording = editTrack (index)->getClips().size();
    stopTransport();
    applyLoopRange();
    transport.setPosition (hand.loopRecording ? secondsAtBeat (hand.loopStart) : 0.0);
    transport.record (true);
    playButton.setButtonText ("Stop");
    setStatus ("REC on '" + track.name + "'  |  " + juce::String (armed) + "/" + juce::String (devices.size()) +
               " midi inputs armed - play!");
    logToChat ("[rec] armed " + juce::String (armed) + " midi input(s) -> " + track.name);
}

void MainComponent::armWaveAndRecord (int trackIndex, int attempt)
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

    if (count > 0 || attempt > 3)
    {
        const auto& name = session.song().tracks[(size_t)trackIndex].name;
        hand.armedWaveInputs = count;
        hand.clipsBeforeRecording = track->getClips().size();
        stopTransport();
        transport.setPosition (0.0);
        transport.record (true);
        playButton.setButtonText ("Stop");
        setStatus ("REC (audio) on '" + name + "'  |  " + juce::String (count) +
                   " wave input(s) armed - play the room!");
        logToChat ("[rec] audio capture armed (" + juce::String (count) + " wave in) -> " + name);
        return;
    }

    later (300,
           [this, trackIndex, attempt]
           {
               if (recButton.getToggleState())
                   armWaveAndRecord (trackIndex, attempt + 1);
           });
}

int MainComponent::findArmedTrack() const
{
    const auto& tracks = session.song().tracks;
    const int index = hand.armedTrack;
    if (juce::isPositiveAndBelow (index, (int)tracks.size()) && tracks[(size_t)index].name == hand.armedTrackName)
        return index;
    // The armed track moved (a track above it came or went): found by name.
    for (int i = 0; i < (int)tracks.size(); ++i)
        if (tracks[(size_t)i].name == hand.armedTrackName)
            return i;
    return -1;
}

void MainComponent::finishRecording()
{
    auto* edit = live->getEdit();
    if (edit == nullptr || hand.armedTrack < 0)
    {
        hand.armedTrack = -1;
        return;
    }

    // The recording goes to the track armed when it started, whatever is
    // selected now; a rebuild still on the worker lands first, so the edit's
    // tracks stand where the song's do.
    live->finishRebuild();
    edit = live->getEdit();
    const int editIndex = hand.armedTrack;
    stopTransport();
    edit = live->getEdit();
    auto& transport = edit->getTransport();
    for (auto& line : transport.getRecordingErrors())
        logToChat ("[rec] " + line);

    if (auto* context = transport.getCurrentPlaybackContext())
        for (const auto& device : juce::MidiInput::getAvailableDevices())
            deviceManager.removeMidiInputDeviceCallback (device.identifier, context);

    if (auto* track = editTrack (editIndex))
        engine::TransportControl::setRecordArm (*track, false);

    const int songIndex = findArmedTrack();
    auto recorded = takeRecordedClips (*edit, editIndex, session.song(), transport.getLastRecordedClips());
    hand.armedTrack = -1;

    if (hand.armedAudio)
    {
        const auto harvest = harvestAudioTakes (session, songIndex, recorded.audio);
        hand.lastHarvest = harvest;
        if (harvest.takes > 0)
            hand.editStale = false;
    }
    else
        harvestMidiTakes (session, songIndex, recorded.midi, hand.loopRecording);

    // The engine follows the song (the recorded clips left the edit above).
    engineUpdate();
    if (hooks.rebuildLanes)
        hooks.rebuildLanes();
    songs.refreshTitle();
}

//==============================================================================
// Meters and parameters

void MainComponent::attachLevelMeters()
{
    auto* edit = live->getEdit();
    if (masterMeasurer != nullptr)
    {
        masterMeasurer->removeClient (masterMeter);
        masterMeasurer = nullptr;
    }
    hand.meterAttached = false;
    attachLaneMeters();
    if (edit == nullptr)
        return;

    // A meter placed in the master chain comes first; else the output's own.
    engine::LevelMeterPlugin* meter = nullptr;
    for (auto* plugin : edit->getMasterPluginList().getPlugins())
        if ((meter = dynamic_cast<engine::LevelMeterPlugin*> (plugin)) != nullptr)
            break;
    if (meter == nullptr)
        meter = edit->getMasterLevelMeterPlugin().get();
    if (meter != nullptr)
    {
        masterMeasurer = meter->getLevelMeasurerPtr();
        masterMeasurer->addClient (masterMeter);
    }
    hand.meterAttached = true;
}

engine::AutomatableParameter::Ptr MainComponent::findParameter (const juce::String& trackName,
                                                                const juce::String& parameterName) const
{
    auto* edit = live->getEdit();
    if (edit == nullptr)
        return {};

    auto search = [&parameterName] (
                      const juce::ReferenceCountedArray<engine::Plugin>& plugins) -> engine::AutomatableParameter::Ptr
    {
        for (auto* plugin : plugins)
            for (auto* parameter : plugin->getAutomatableParameters())
                if (parameter->getParameterName().containsIgnoreCase (parameterName))
                    return parameter;
        return {};
    };

    if (trackName == "master")
        return search (edit->getMasterPluginList().getPlugins());

    // Song tracks line up with the edit's first audio tracks.
    const auto& tracks = session.song().tracks;
    auto editTracks = edit->getAudioTracks();
    for (int i = 0; i < (int)tracks.size() && i < editTracks.size(); ++i)
        if (tracks[(size_t)i].name == trackName)
            if (auto found = search (editTracks[i]->getPluginList().getPlugins()))
                return found;
    return {};
}

double MainComponent::audioFileSeconds (const juce::File& file)
{
    static juce::AudioFormatManager formats;
    static const bool registered = (formats.registerBasicFormats(), true);
    juce::ignoreUnused (registered);
    if (! isRegularFile (file)) // a FIFO would block the reader's open
        return 0.0;
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr || reader->sampleRate <= 0.0)
        return 0.0;
    return (double)reader->lengthInSamples / reader->sampleRate;
}

} // namespace vexadaw
