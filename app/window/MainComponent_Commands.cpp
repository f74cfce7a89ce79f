/*
 * Carries edits of tempo, swing, bar maps and tracks from the controls into the session's song,
 * then on to the live edit, the lanes and the labels. An undoable edit takes its snapshot before
 * it touches the song, since a later one would already hold the change; the engine and views
 * follow once the song is updated. Mute and solo take no snapshot and go to the live edit without
 * a rebuild. The hooks into other views may be empty, so each is tested before it is called. The
 * last method binds the buttons and fields to these edits.
 */
#include "MainComponent.h"

#include "TimelineMaths.h"
#include "core/ProjectRoot.h"
#include "builder/SlotRecord.h"
#include "core/UiPrefs.h"
#include "session/SongSummary.h"
#include "song/SongTime.h"
#include "song/TimeOps.h"
#include "song/TrackRename.h"

#include <algorithm>
#include <set>
#include <type_traits>

namespace vexadaw
{

// During an audition the engine plays the take's song, otherwise the session's. Call this after
// the song has changed, because it builds from the song as it stands. Without an edit it returns
// quietly, so callers need no check of their own.
void MainComponent::engineUpdate()
{
    const auto& song = take.auditioningTake ? lanesState.takeSong : session.song();
    if (live->getEdit() == nullptr)
        return;
    // While the music plays a rebuild runs on the build worker: the window
    // goes on and the old edit plays until the new one takes over.
    live->renewEdit (song, LiveEdit::Rebuild::inBackgroundWhilePlaying);
}

namespace
{
// Compares values exactly and slot by slot, so two effects that merely swap places count as a
// change. The size check comes first because the loop indexes both racks with a's length.
bool sameMaster (const Song& a, const Song& b)
{
    if (a.masterGainDb != b.masterGainDb || a.master.size() != b.master.size())
        return false;
    for (size_t i = 0; i < a.master.size(); ++i)
    {
        const auto &x = a.master[i], &y = b.master[i];
        if (x.id != y.id || x.kind != y.kind || x.preset != y.preset || x.bypass != y.bypass || x.params != y.params)
            return false;
    }
    return true;
}
} // namespace

void MainComponent::forgetStaleMasterReport (const Song& before)
{
    // The rack's report describes the master it measured: an undo or redo
    // that changes the master (an auto-master taken back) leaves it stale.
    if (sameMaster (before, session.song()) || panels.rack.masterReport.isVoid())
        return;
    panels.rack.masterReport = juce::var();
    panels.rack.repaint();
}

// Expects the step to be already applied: before is the song as it was, session.song() the result.
// The report, the armed track and mute and solo are each updated from the old song, while the
// engine, lanes and tempo label take the new one.
void MainComponent::showHistoryStep (const Song& before, std::set<int> muted, std::set<int> soloed)
{
    forgetStaleMasterReport (before);
    transportCtl.followArmedTrack (before);
    engineUpdate();
    followMuteSolo (before, std::move (muted), std::move (soloed));
    if (hooks.rebuildLanes)
        hooks.rebuildLanes();
    refreshTempoLabel();
}

//==============================================================================
// Songs

void MainComponent::refreshSongList()
{
    // Clearing the box and setting its text are both silent. A notification would run onChange,
    // which picks a song, although the user chose nothing.
    songBox.clear (juce::dontSendNotification);
    // A ComboBox reserves id 0 for "nothing selected", so ids start at 1. The id advances only for
    // files that pass the filter, which leaves no gaps.
    int id = 1;
    for (const auto& file :
         projectRoot().getChildFile ("songs").findChildFiles (juce::File::findFiles, false, "*.json"))
        if (! file.getFileName().startsWith ("_prop_") && ! isSongSidecarFile (file))
            songBox.addItem (file.getFileNameWithoutExtension(), id++);
    songBox.setText (session.songName(), juce::dontSendNotification);
}

//==============================================================================
// Tempo, swing, metronome

void MainComponent::refreshTempoLabel()
{
    const double bpm = session.song().bpm;
    // A tempo within 0.005 of a whole number is shown without decimals: 120.004 reads "120 BPM",
    // while 92.5 reads "92.5 BPM".
    const bool whole = std::abs (bpm - std::round (bpm)) < 0.005;
    tempoLabel.setText (juce::String (bpm, whole ? 0 : 1) + " BPM", juce::dontSendNotification);
}

// Accepts 40 to 220 BPM, both ends included, and only while an edit exists. Otherwise the song
// stays as it was, and the refresh at the end writes its tempo back over what was typed.
void MainComponent::tempoFieldEdited()
{
    auto& song = session.song();
    const double value = parseNumberEdit (tempoLabel.getText(), song.bpm);
    auto* edit = live->getEdit();
    if (value >= 40.0 && value <= 220.0 && edit != nullptr)
    {
        session.snapshotUndo();
        // The tempo map's bar-1 point is the same tempo: the ruler shows it.
        setSongTempo (song, value);
        // The new tempo goes straight into the edit's first tempo point, so this path calls no
        // engineUpdate.
        auto& tempo = edit->getTempoSequence();
        if (tempo.getNumTempos() > 0)
            tempo.getTempo (0)->setBpm (value);
        songs.markEdited();
        syncRuler();
    }
    refreshTempoLabel();
    songs.refreshTitle();
}

// The slider calls this when a drag ends, so one drag makes one undo step, one save and one engine
// update, however many values it passed through.
void MainComponent::swingReleased (double amount)
{
    session.snapshotUndo();
    session.song().swingAmount = amount;
    songs.save();
    engineUpdate();
    if (hooks.rebuildLanes)
        hooks.rebuildLanes();
    logToChat ("[ui] swing -> " + juce::String (amount, 3));
}

//==============================================================================
// Loop regions and the ruler's maps

void MainComponent::showLoopOnRuler (double start, double end)
{
    // An unchanged region returns early, which spares the ruler and the navigator a redraw when
    // the same values arrive repeatedly.
    auto& ruler = panels.ruler;
    if (ruler.loopStart == start && ruler.loopEnd == end)
        return;
    ruler.loopStart = start;
    ruler.loopEnd = end;
    ruler.repaint();
    if (hooks.refreshNavigator)
        hooks.refreshNavigator();
}

// Shared by the tempo and meter maps; the member pointer says which of the song's vectors to
// replace. The ruler's edited points are copied into the song, put in order there, and copied back
// so that both hold the same list.
template <typename Point>
void MainComponent::commitBarMap (std::vector<Point> Song::*member, std::vector<Point>& rulerCopy, const char* what)
{
    session.snapshotUndo();
    auto& map = session.song().*member;
    map = rulerCopy;
    // A stable sort keeps points on the same bar in the order the ruler gave them. Duplicates are
    // not removed here.
    std::stable_sort (map.begin(), map.end(), [] (const auto& a, const auto& b) { return a.bar < b.bar; });
    if constexpr (std::is_same_v<Point, SongTempoPoint>)
        adoptStartTempo (session.song()); // the chip at bar 1 is the song's tempo
    // rulerCopy is the caller's own vector, so an index into it taken before the commit may now
    // name a different point.
    rulerCopy = map;
    songs.save();
    engineUpdate();
    if (hooks.rebuildLanes)
        hooks.rebuildLanes();
    logToChat ("[ui] " + juce::String (what) + " map -> " + juce::String ((int)map.size()) + " point(s)");
}

void MainComponent::commitTempoMap (std::vector<SongTempoPoint>& rulerCopy)
{
    commitBarMap (&Song::tempoMap, rulerCopy, "tempo");
    // The commit may have changed the song's tempo through the point at bar 1, so the label has to
    // follow. A meter change has no such effect and skips this.
    refreshTempoLabel();
    songs.refreshTitle();
}

void MainComponent::commitMeterMap (std::vector<SongMeterPoint>& rulerCopy)
{
    commitBarMap (&Song::meterMap, rulerCopy, "meter");
}

//==============================================================================
// Tracks: selection, mute, solo, gain, learn, rename, add

void MainComponent::selectTrackFromCanvas (int track, bool additive)
{
    const auto& tracks = session.song().tracks;
    if (! juce::isPositiveAndBelow (track, (int)tracks.size()))
        return;
    auto& selected = hand.selectedTracks;
    if (additive)
    {
        // An additive click toggles a track but never empties the selection. With 2 and 5 selected
        // and 5 primary, clicking 5 leaves 2 as selection and primary; clicking 2 again keeps it.
        // Erasing needs at least two selected tracks, so begin() is valid afterwards.
        if (selected.count (track) == 0 || selected.size() < 2)
        {
            selected.insert (track);
            hand.primaryTrack = track;
        }
        else
        {
            selected.erase (track);
            if (hand.primaryTrack == track)
                hand.primaryTrack = *selected.begin();
        }
    }
    else
    {
        selected = { track };
        hand.primaryTrack = track;
    }
    // Choosing a track takes the selection away from the master. These flags are set before the
    // tray is refreshed so that it finds the new state.
    hand.selectionInContext = true;
    hand.masterSelected = false;
    if (hooks.refreshContextTray)
        hooks.refreshContextTray();
    const auto primaryName = tracks[(size_t)hand.primaryTrack].name;
    setStatus (selected.size() == 1
                   ? "selected " + primaryName
                   : "selected " + juce::String ((int)selected.size()) + " tracks (" + primaryName + " last)");
}

// A mute is held twice, in the song's track and in the live mute set, and both must change
// together. The set is fetched as a copy, so the change counts only once it is handed back and
// applied.
void MainComponent::toggleCanvasMute (int track)
{
    auto& tracks = session.song().tracks;
    if (! juce::isPositiveAndBelow (track, (int)tracks.size()))
        return;
    auto& t = tracks[(size_t)track];
    t.muted = ! t.muted;
    auto muted = live->getMuteSet();
    if (t.muted)
        muted.insert (track);
    else
        muted.erase (track);
    live->setMuteSet (muted);
    showLaneMuteSolo();
    songs.markEdited();
    live->applyMuteSolo();
    setStatus (t.name + (t.muted ? " muted" : " unmuted"));
}

// Solo lives in the live set alone, not in the song's track, so unlike a mute it does not mark the
// song as edited.
void MainComponent::toggleCanvasSolo (int track)
{
    const auto& tracks = session.song().tracks;
    if (! juce::isPositiveAndBelow (track, (int)tracks.size()))
        return;
    auto solo = live->getSoloSet();
    const bool on = solo.count (track) == 0;
    if (on)
        solo.insert (track);
    else
        solo.erase (track);
    live->setSoloSet (solo);
    showLaneMuteSolo();
    live->applyMuteSolo();
    setStatus (tracks[(size_t)track].name + (on ? " solo" : " solo off"));
}

// Sets a given state instead of flipping it, so repeating a call leaves the same result. Song and
// live set are again kept in step.
void MainComponent::setScoreMute (int track, bool on)
{
    auto& tracks = session.song().tracks;
    if (! juce::isPositiveAndBelow (track, (int)tracks.size()))
        return;
    auto muted = live->getMuteSet();
    if (on)
        muted.insert (track);
    else
        muted.erase (track);
    live->setMuteSet (muted);
    tracks[(size_t)track].muted = on;
    songs.markEdited();
    live->applyMuteSolo();
    showLaneMuteSolo();
}

// The counterpart of setScoreMute; the song itself is left untouched.
void MainComponent::setScoreSolo (int track, bool on)
{
    if (! juce::isPositiveAndBelow (track, (int)session.song().tracks.size()))
        return;
    auto solo = live->getSoloSet();
    if (on)
        solo.insert (track);
    else
        solo.erase (track);
    live->setSoloSet (solo);
    live->applyMuteSolo();
    showLaneMuteSolo();
}

void MainComponent::renameChannel (int channel)
{
    const auto& tracks = session.song().tracks;
    if (! juce::isPositiveAndBelow (channel, (int)tracks.size()))
        return;
    // A copy, not a reference: the dialog stays open after this method returns, and the callback
    // later compares this name with the track then at that index.
    const auto name = tracks[(size_t)channel].name;
    auto* window =
        new juce::AlertWindow ("Rename channel", "New name for '" + name + "':", juce::MessageBoxIconType::NoIcon);
    window->addTextEditor ("name", name);
    window->addButton ("Rename", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    // The callback runs later, when this component may already be gone; the safe pointer then
    // reads as null.
    juce::Component::SafePointer<MainComponent> safe (this);
    window->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [safe, window, channel, name] (int result)
                                 {
                                     // The text must be read before the window is deleted. The
                                     // modal state was entered with automatic deletion off, so the
                                     // callback owns the window and frees it first, on Cancel and
                                     // after this component's end too.
                                     const auto text = window->getTextEditorContents ("name");
                                     delete window;
                                     if (result != 1 || safe == nullptr)
                                         return;
                                     // The track must still be the one the dialog named.
                                     const auto& tracks = safe->session.song().tracks;
                                     if (! juce::isPositiveAndBelow (channel, (int)tracks.size()) ||
                                         tracks[(size_t)channel].name != name)
                                         return;
                                     safe->renameTrack (channel, text);
                                 }),
                             false);
}

// The rename is tried on a copy of the song. If it is refused, the method returns false with the
// song and the undo history unchanged.
bool MainComponent::renameTrack (int track, const juce::String& newName, bool logFullName)
{
    auto& song = session.song();
    if (! juce::isPositiveAndBelow (track, (int)song.tracks.size()))
        return false;
    const auto oldName = song.tracks[(size_t)track].name;
    auto renamed = song;
    // The qualifier is needed: inside this class the plain name finds the member function, not the
    // free one.
    if (! vexadaw::renameTrack (renamed, track, newName))
        return false;

    session.snapshotUndo();
    song = renamed;
    // The name is read back from the song, not taken from newName, and what follows uses it as the
    // stored one. With logFullName the log line shows the trimmed input instead.
    const auto& name = song.tracks[(size_t)track].name;
    // Lane heights are keyed by track name, so the entry has to move to the new key or the lane
    // would lose its height. The armed track is told for the same reason: it is given both names.
    renameTrackKey (view.laneHeights, oldName, name);
    transportCtl.armedTrackRenamed (track, oldName, name);
    songs.save();
    engineUpdate();
    live->rebindMidiMap();
    if (hooks.rebuildLanes)
        hooks.rebuildLanes();
    if (hooks.repaintMixer)
        hooks.repaintMixer();
    logToChat ("[ui] track renamed: " + (logFullName ? newName.trim() : name));
    return true;
}

// The track goes at the end, so the indices held by the selection and the mute and solo sets still
// name the same tracks. Its name is copied first because the move may leave the original empty.
void MainComponent::addTrack (SongTrack track)
{
    session.snapshotUndo();
    const auto name = track.name;
    session.song().tracks.push_back (std::move (track));
    songs.save();
    engineUpdate();
    if (hooks.rebuildLanes)
        hooks.rebuildLanes();
    logToChat ("[ui] track added: " + name);
    setStatus ("track added: " + name + "  |  " + juce::String ((int)session.song().tracks.size()) + " tracks");
}

} // namespace vexadaw

namespace vexadaw
{

//==============================================================================
// The controls' wiring (called once by the constructor).

void MainComponent::setUpHandControls()
{
    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &lcd, &saveChip, &tapButton, &swingSlider, &songBox, &addTrackButton, &keyButton, &snapBox })
        addAndMakeVisible (c);
    // addChildComponent does not make these visible, unlike the group above; they stay hidden
    // until something shows them.
    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &listenButton, &backButton, &laneSmaller, &laneLarger, &laneReset, &mixButton, &liveButton, &laneScroll })
        addChildComponent (c);

    // Metronome settings from the preferences.
    ClickOptions click;
    click.on = uiPrefBool ("click", false);
    // Stored numbers are clamped in case the preference is out of range: a count-in of 9 becomes
    // 4, a gain of 0 becomes 0.2.
    click.countIn = juce::jlimit (0, 4, (int)uiPrefNumber ("clickCountIn", 0));
    click.gain = (float)juce::jlimit (0.2, 1.0, uiPrefNumber ("clickGain", 0.6));
    click.recordingOnly = uiPrefBool ("clickRecOnly", false);
    click.emphasiseBars = uiPrefBool ("clickBars", true);
    transportCtl.setClickOptions (click);

    // The play icon pulses with the song's beat while the transport runs.
    playButton.phase = [this]
    {
        // Returns the fraction of the current beat, so beat 5.25 gives 0.25. The value -1 stands
        // for no phase: no edit, transport stopped, or a beat at or before zero.
        auto* edit = live->getEdit();
        if (edit == nullptr || ! edit->getTransport().isPlaying())
            return -1.0f;
        const double beat = transportCtl.transportBeat();
        return beat > 0.0 ? (float)(beat - std::floor (beat)) : -1.0f;
    };
    recButton.setTooltip ("arm the selected lane for MIDI recording; recorded notes land in the song");
    loopButton.setTooltip ("loop playback over the region (drag on the ruler to set one; toggling with none set "
                           "loops 8 bars at the playhead)");
    clickButton.setTooltip ("metronome - right-click: count-in, volume, when");
    clickButton.onClick = [this]
    {
        transportCtl.setClickOn (clickButton.getToggleState());
        // Written under the same key that is read at the start, so the choice survives a restart.
        setUiPrefBool ("click", clickButton.getToggleState());
    };
    clickButton.onRightClick = [this] { clickOptionsMenu(); };
    undoButton.onClick = [this] { songs.undo(); };
    redoButton.onClick = [this] { songs.redo(); };
    // Each is enabled while its stack holds a step.
    session.onUndoStateChanged = [this] (bool canUndo, bool canRedo)
    {
        undoButton.setEnabled (canUndo);
        redoButton.setEnabled (canRedo);
    };
    // The callback reports later changes; the buttons' starting state has to be set by hand.
    undoButton.setEnabled (session.canUndo());
    redoButton.setEnabled (session.canRedo());
    newSongButton.setTooltip ("start a new song");
    newSongButton.onClick = [this] { songs.newSong(); };
    tapButton.onClick = [this] { transportCtl.tapTempo (juce::Time::getMillisecondCounterHiRes()); };
    listenButton.onClick = [this] { toggleListen(); };
    backButton.onClick = [this] { backFromRoll(); };
    addTrackButton.onClick = [this]
    {
        if (hooks.addTrackMenu)
            hooks.addTrackMenu();
    };
    keyButton.onClick = [this]
    {
        if (hooks.promptForKey)
            hooks.promptForKey();
    };

    // A double click opens the editor, a single click does not. The last false means that losing
    // focus keeps the typed text instead of discarding it.
    tempoLabel.setEditable (false, true, false);
    tempoLabel.onTextChange = [this] { tempoFieldEdited(); };
    // Enter or Escape ends the edit and the keys go back to the window (Space
    // plays again): the closing editor leaves the focus with the label or
    // with nothing, and keys then reach the top-level window, not this
    // component. It is handed on once the editor has gone; a click that
    // moved the focus elsewhere keeps it there.
    tempoLabel.onEditorHide = [this]
    {
        juce::MessageManager::callAsync (
            [safe = juce::Component::SafePointer<MainComponent> (this)]
            {
                auto* focused = juce::Component::getCurrentlyFocusedComponent();
                if (safe != nullptr && (focused == nullptr || safe->tempoLabel.hasKeyboardFocus (true)))
                    safe->grabKeyboardFocus();
            });
    };

    swingSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    swingSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    swingSlider.setRange (0.5, 0.65, 0.005);
    swingSlider.setTooltip ("swing");
    swingSlider.setTitle ("Swing");
    swingSlider.onDragEnd = [this] { swingReleased (swingSlider.getValue()); };

    songBox.setTooltip ("switch song");
    songBox.setTitle ("Song picker");
    songBox.onOpenPicker = [this] { openSongPicker(); };
    songBox.onChange = [this] { songs.pick (songBox.getText()); };
    // Runs after onChange is bound, which is harmless because the refresh fills the box without
    // notifying.
    refreshSongList();

    // Ids count from 1, so the selected id 5 is "snap: 1/16". Inserting an entry earlier in the
    // list would shift the ids that snapChosen receives.
    snapBox.addItemList ({ "snap: off", "snap: bar", "snap: 1/4", "snap: 1/8", "snap: 1/16", "snap: 1/32" }, 1);
    snapBox.setSelectedId (5, juce::dontSendNotification);
    snapBox.setTitle ("Grid snap");
    snapBox.onChange = [this] { snapChosen (snapBox.getSelectedId()); };

    laneSmaller.setTooltip ("shorter rows (ctrl+shift+wheel)");
    laneLarger.setTooltip ("taller rows (ctrl+shift+wheel)");
    laneReset.setTooltip ("fit rows to the window");
    // The sign gives the direction of the step, and 0 asks for the fit to the window.
    laneSmaller.onClick = [this] { stepLaneHeight (-1); };
    laneLarger.onClick = [this] { stepLaneHeight (1); };
    laneReset.onClick = [this] { stepLaneHeight (0); };

    mixButton.setClickingTogglesState (true);
    liveButton.setClickingTogglesState (true);
    mixButton.setTooltip ("mixer view: faders, pans, live meters");
    liveButton.setTooltip ("performance view: launch loop slots live, quantised to the bar");
    // The flag tells the shared handler which button was clicked: true for the mixer, false for
    // the performance view.
    mixButton.onClick = [this] { centreToggleClicked (true); };
    liveButton.onClick = [this] { centreToggleClicked (false); };

    laneScroll.setAutoHide (false);

    lcd.text = [this] { return transportCtl.display(); };
    lcd.onTypedPosition = [this] (const juce::String& text) { transportCtl.typedPosition (text); };

    // "Saved a moment ago" counts from the start, not from the clock's zero.
    if (session.lastSaveTime == 0)
        session.lastSaveTime = juce::Time::getMillisecondCounter();
    // The chip is given functions, not values, so it reads the current state whenever it asks.
    saveChip.isDirty = [this] { return songs.isDirty(); };
    saveChip.countdown = [this] { return session.unsavedCountdown; };
    saveChip.lastSaved = [this] { return session.lastSaveTime; };
    saveChip.onClick = [this] { songs.saveAndReport(); };

    // Material the session adds by itself (recordings, loops) reaches the engine.
    if (! session.onSongEdited)
        session.onSongEdited = [this] (const Song&) { engineUpdate(); };
}

} // namespace vexadaw
