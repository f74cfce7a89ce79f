/*
 * Connects the transport controller to the main window and holds the window's own playback work:
 * switching between song and take, timeline view, click options, meters and parameter lookup. The
 * controller calls back through a small adapter, which forwards to the window's state, hooks and
 * live edit. What is heard and drawn depends on flags in the shared take state, so code that flips
 * one must then push the shown song to the edit, by delta first and by a full rebuild if that is
 * refused. Hooks are optional and are tested before they are called.
 */
#include "MainComponent.h"

#include "TimelineMaths.h"
#include "core/SafePaths.h"
#include "core/UiPrefs.h"
#include "session/LoopsAndTakes.h"
#include "song/SongTime.h"

namespace vexadaw
{

/** The window as the transport sees it: each call forwards to the part of
    MainComponent that owns it. */
class TransportWindow final : public TransportController::Window
{
public:
    explicit TransportWindow (MainComponent& window)
        : mc (window)
    {
    }

    const Song& shownSong() const override { return mc.shownSong(); }
    bool isEditPending() const override { return mc.isEditPending(); }
    // While a take is being auditioned this returns with editStale still set, so the song's
    // pending changes are kept for a call made after the audition ends.
    void catchUpEdit() override
    {
        // Notes changed by an editor reach the edit as a delta (the benchmark
        // keeps this within one audio block); a refused delta rebuilds.
        if (! mc.hand.editStale || mc.take.auditioningTake)
            return;
        if (! mc.live->applyLiveDelta (mc.session.song(), false))
            mc.live->rebuildEdit (mc.session.song());
        // Cleared after either path, since a delta and a rebuild both bring the edit up to the
        // session song.
        mc.hand.editStale = false;
    }
    // Does its work only when a loop audition was running; an ordinary stop leaves the edit alone.
    void transportStopped() override
    {
        if (! mc.hand.loopAudition)
            return;
        // Both fields are reset before the hook runs, so cards that read them while refreshing no
        // longer find a loop under audition. An index of -1 means none.
        mc.hand.loopAudition = false;
        mc.hand.auditionedLoop = -1;
        if (mc.hooks.refreshLoopCards)
            mc.hooks.refreshLoopCards();
        mc.live->rebuildEdit (mc.session.song());
        mc.setStatus ("back to " + mc.session.songName());
    }
    bool tellsLink() const override { return mc.hand.linkEnabled && ! mc.hand.linkDriving; }
    int primaryTrack() const override { return mc.hand.primaryTrack; }
    void recordingKept (bool editCurrent) override
    {
        // With editCurrent false the flag is left as it was, so an edit that was already stale
        // still gets caught up later.
        if (editCurrent)
            mc.hand.editStale = false;
        mc.engineUpdate();
        if (mc.hooks.rebuildLanes)
            mc.hooks.rebuildLanes();
        mc.songs.refreshTitle();
    }
    void showLoopOnRuler (double start, double end) override { mc.showLoopOnRuler (start, end); }
    void refreshContextTray() override
    {
        if (mc.hooks.refreshContextTray)
            mc.hooks.refreshContextTray();
    }
    void repaintDisplay() override { mc.lcd.repaint(); }
    void tappedTempo (double bpm) override
    {
        // Goes through the label so that its listeners handle a tapped tempo as a text change,
        // before this call returns. They read the rounded text: 120.46 arrives as "120.5".
        mc.tempoLabel.setText (juce::String (bpm, 1), juce::sendNotificationSync);
    }
    void setStatus (const juce::String& text) override { mc.setStatus (text); }
    void logToChat (const juce::String& line) override { mc.logToChat (line); }
    void reportError (const juce::String& text) override
    {
        mc.errorStack.push (text);
        mc.logToChat ("[error] " + text);
    }
    void later (int delayMs, std::function<void()> callback) override { mc.later (delayMs, std::move (callback)); }

private:
    // A plain reference, so the window must outlive this adapter.
    MainComponent& mc;
};

std::unique_ptr<TransportController::Window> MainComponent::makeTransportWindow (MainComponent& window)
{
    return std::make_unique<TransportWindow> (window);
}

//==============================================================================
// Positions

const Song& MainComponent::shownSong() const
{
    // Either flag alone selects the take. The result is a reference to a member, not a copy, so it
    // follows later changes to that song.
    return (take.auditioningTake || take.listeningLive) ? lanesState.takeSong : session.song();
}

//==============================================================================
// Play, stop, song or take

void MainComponent::toggleListen()
{
    // Reads shownSong() at the time of the call, so it has to run after the flag has been flipped;
    // run earlier, it would load the side being left.
    auto applyShown = [this]
    {
        const auto& song = shownSong();
        if (! live->applyLiveDelta (song, true))
            live->rebuildEdit (song);
    };

    if (take.liveTakeStreaming && ! take.takePending)
    {
        take.listeningLive = ! take.listeningLive;
        // Stops before the edit's content is swapped. If the stop leads to transportStopped()
        // ending a loop audition, that rebuilds from the session song, so applyShown() must come
        // afterwards to have the last word.
        transportCtl.stop();
        applyShown();
        take.liveTakeUpdated = false;
        listenButton.setButtonText (take.listeningLive ? "Listen: LIVE" : "Listen live");
        if (hooks.scoreGhosts)
            hooks.scoreGhosts();
        if (hooks.syncProposalDeck)
            hooks.syncProposalDeck();
        // A toggle, which starts playback here because the transport was stopped above. Switching
        // live listening off leaves it stopped.
        if (take.listeningLive)
            transportCtl.togglePlay();
    }
    else if (take.takePending)
    {
        transportCtl.stop();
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

void MainComponent::syncTimelineView()
{
    const double total = session.song().totalBeats();
    const double width = canvasWidth();
    const auto v = clampTimelineView ({ hand.scroll, hand.zoom }, total, width);
    // The clamped values are written back, so later readers of the shared state agree with what is
    // drawn.
    hand.scroll = v.scroll;
    hand.zoom = v.zoom;
    const double visible = visibleBeatsAt (v.zoom, total, width);

    if (hooks.timelineView)
        hooks.timelineView (v.scroll, v.zoom);
    // The floor of 0.001 keeps the range from being empty for a song of zero beats. Limits are set
    // before the current range because the bar constrains that range to them. Neither call
    // notifies, so syncing the bar does not come back as a user scroll.
    laneScroll.setRangeLimits (0.0, std::max (total, 0.001), juce::dontSendNotification);
    laneScroll.setCurrentRange (v.scroll, visible, juce::dontSendNotification);
    laneScroll.setVisible (v.zoom > 0.0);
    if (hooks.refreshNavigator)
        hooks.refreshNavigator();
}

// The menu is shown asynchronously, so a choice may arrive after the window is gone; callbacks
// hold a SafePointer and test it first. Each one fetches the options again when chosen, changes
// one field, stores the preference and hands the whole set back, so changes made while the menu
// was open are not overwritten.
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
    // The codes are identifiers, not lengths: "1 bar" is 1 while "2 beats" is 3, so they must not
    // be compared or sorted as durations. They are also saved as a preference, so renumbering them
    // would change the meaning of stored settings.
    for (auto c :
         { Code{ "none", 0 }, Code{ "1 beat", 4 }, Code{ "2 beats", 3 }, Code{ "1 bar", 1 }, Code{ "2 bars", 2 } })
        countIn.addItem (c.label, true, transportCtl.getState().click.countIn == c.code,
                         [safe, c]
                         {
                             if (safe == nullptr)
                                 return;
                             auto options = safe->transportCtl.getState().click;
                             options.countIn = c.code;
                             setUiPrefNumber ("clickCountIn", c.code);
                             safe->transportCtl.setClickOptions (options);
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
    // The tick allows 0.05 either way, as gains are floats and need not equal a preset. A gain of
    // 0.62 ticks "normal"; 0.45 ticks nothing. The presets lie at least 0.3 apart, so two can't be
    // ticked at once.
    for (auto l : { Level{ "quiet", 0.3f }, Level{ "normal", 0.6f }, Level{ "loud", 1.0f } })
        volume.addItem (l.label, true, std::abs (transportCtl.getState().click.gain - l.gain) <= 0.05f,
                        [safe, l]
                        {
                            if (safe == nullptr)
                                return;
                            auto options = safe->transportCtl.getState().click;
                            options.gain = l.gain;
                            setUiPrefNumber ("clickGain", l.gain);
                            safe->transportCtl.setClickOptions (options);
                        });
    menu.addSubMenu ("Click volume", volume);

    menu.addItem ("Only while recording", true, transportCtl.getState().click.recordingOnly,
                  [safe]
                  {
                      if (safe == nullptr)
                          return;
                      auto options = safe->transportCtl.getState().click;
                      // Flips the value found at the moment of the click, not the one the tick
                      // showed when the menu was built.
                      options.recordingOnly = ! options.recordingOnly;
                      setUiPrefBool ("clickRecOnly", options.recordingOnly);
                      safe->transportCtl.setClickOptions (options);
                      safe->setStatus (options.recordingOnly ? "click sounds ONLY while recording"
                                                             : "click rides play + record");
                  });
    menu.addItem ("Emphasise bar downbeats", true, transportCtl.getState().click.emphasiseBars,
                  [safe]
                  {
                      if (safe == nullptr)
                          return;
                      auto options = safe->transportCtl.getState().click;
                      options.emphasiseBars = ! options.emphasiseBars;
                      setUiPrefBool ("clickBars", options.emphasiseBars);
                      safe->transportCtl.setClickOptions (options);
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

//==============================================================================
// Meters and parameters

void MainComponent::attachLevelMeters()
{
    auto* edit = live->getEdit();
    if (masterMeasurer != nullptr)
    {
        // Without this the meter would stay registered with the old measurer after the pointer to
        // it is dropped.
        masterMeasurer->removeClient (masterMeter);
        masterMeasurer = nullptr;
    }
    hand.meterAttached = false;
    attachLaneMeters();
    if (edit == nullptr)
        return;

    // A meter placed in the master chain comes first; else the output's own.
    engine::LevelMeterPlugin* meter = nullptr;
    // The assignment inside the condition matters: each failed cast writes null, so the loop ends
    // with either the first level meter or null, which the fallback below tests.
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

// The track name must match exactly, but the parameter name matches on any part of it, ignoring
// case: "cut" finds "Filter Cutoff". The first hit in plugin order wins, so a short name may pick
// an earlier parameter than intended. The result is null if nothing matches.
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

    // This name is reserved for the master chain, so a song track called "master" is not searched.
    if (trackName == "master")
        return search (edit->getMasterPluginList().getPlugins());

    // Song tracks line up with the edit's first audio tracks.
    const auto& tracks = session.song().tracks;
    auto editTracks = edit->getAudioTracks();
    // Stops at the shorter of the two lists. If a track has the right name but no such parameter,
    // the search goes on to later tracks of the same name.
    for (int i = 0; i < (int)tracks.size() && i < editTracks.size(); ++i)
        if (tracks[(size_t)i].name == trackName)
            if (auto found = search (editTracks[i]->getPluginList().getPlugins()))
                return found;
    return {};
}

// Returns 0.0 for anything that can't be measured, so callers can't tell an unreadable file from
// an empty one.
double MainComponent::audioFileSeconds (const juce::File& file)
{
    static juce::AudioFormatManager formats;
    // A static initialiser runs once, so the formats are registered on the first call only; the
    // comma expression just supplies a value to store.
    static const bool registered = (formats.registerBasicFormats(), true);
    juce::ignoreUnused (registered);
    if (! isRegularFile (file)) // a FIFO would block the reader's open
        return 0.0;
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    // The rate is checked here because it is the divisor below.
    if (reader == nullptr || reader->sampleRate <= 0.0)
        return 0.0;
    // For example, 441000 samples at 44100 Hz give 10.0 seconds.
    return (double)reader->lengthInSamples / reader->sampleRate;
}

} // namespace vexadaw
