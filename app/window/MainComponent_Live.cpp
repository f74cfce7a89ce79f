/*
 * Runs the live page and its jam mode, in which a separate band process plays along. Control goes
 * out through the command line and small files in the jam folder, and events come back as JSON
 * lines that pollJam() reads from the timer. A jam may first be armed for a bar, then runs, then
 * ends; armedBeat, running, ending and kept in liveState record where it stands, and the button,
 * the timer and the poll all act on them. The phrases go to a player of their own, and the
 * finished take is moved among the songs, ready to be merged.
 */
#include "MainComponent.h"

#include "agent/chat/ChatMessage.h"
#include "arrange/JamFiles.h"
#include "core/FileTimes.h"
#include "core/ProjectRoot.h"
#include "core/UiPrefs.h"
#include "song/SongReader.h"
#include "StartupOptions.h"

namespace vexadaw
{

namespace
{
// The order is the order in the box, and the first entry is the fallback when the stored vibe is
// not in the list.
const juce::StringArray jamVibes{ "build", "peak", "breakdown", "wave", "steady" };

// Tests only for the variable's presence. The jam controls ask this before storing a preference,
// so a sandboxed run leaves the saved jam choices alone.
bool sandboxed()
{
    return environmentValue ("VEXADAW_SANDBOX").has_value();
}

/** Replaces a whole small file that another process polls: CR LF, written
    beside it and moved over it. */
void writePolledFile (const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    juce::TemporaryFile temp (file);
    // The move happens only after a complete write, so a failure leaves the old file in place and
    // a reader does not meet half a text.
    if (temp.getFile().replaceWithText (text + "\r\n", false, false, nullptr))
        temp.overwriteTargetFileWithTemporary();
}
} // namespace

/** The launcher's view of the window: it only forwards. */
class LiveWindow final : public LiveController::Window
{
public:
    explicit LiveWindow (MainComponent& window)
        : mc (window)
    {
    }

    bool saveSong() override { return mc.songs.save(); }
    void engineUpdate() override { mc.engineUpdate(); }
    void rebuildLanes() override { mc.rebuildLanes(); }
    void layoutChanged() override { mc.resized(); }
    void startTransport() override { mc.transportCtl.start (false); }
    void stopTransport() override { mc.transportCtl.stop(); }
    double transportBeat() const override { return mc.transportCtl.transportBeat(); }
    const Song& shownSong() const override { return mc.shownSong(); }
    void assignSource (int track, const juce::String& kind, const juce::String& name) override
    {
        mc.assignSource (track, kind, name);
    }
    void showLivePage() override
    {
        // Does nothing when the page is already on. Otherwise the button is set silently and the
        // click handler called once by hand, so the switch does not run twice.
        if (mc.liveButton.getToggleState())
            return;
        mc.liveButton.setToggleState (true, juce::dontSendNotification);
        mc.centreToggleClicked (false);
    }
    void setStatus (const juce::String& text) override { mc.setStatus (text); }
    void logToChat (const juce::String& line) override { mc.logToChat (line); }

private:
    // Only a reference is held, so the window must outlive this object.
    MainComponent& mc;
};

/** The pads' lights go to the controller's output, when one is open. */
class ControlSurfaceLights final : public LiveController::PadLights
{
public:
    explicit ControlSurfaceLights (MainComponent& window)
        : mc (window)
    {
    }
    void send (const juce::MidiMessage& m) override
    {
        // The output can come and go, so it is checked for each message; without one the message
        // is dropped.
        if (mc.controls.controlSurface != nullptr)
            mc.controls.controlSurface->sendMessageNow (m);
    }

private:
    MainComponent& mc;
};

// Callers get the base type, because the class itself is defined only in this source.
std::unique_ptr<LiveController::Window> MainComponent::makeLiveWindow (MainComponent& window)
{
    return std::make_unique<LiveWindow> (window);
}

std::unique_ptr<LiveController::PadLights> MainComponent::makePadLights (MainComponent& window)
{
    return std::make_unique<ControlSurfaceLights> (window);
}

void MainComponent::setUpLive()
{
    auto& s = liveState;
    launcher.attach (*live, panels.liveGrid, s.pads);

    // The jam controls.
    s.jamVibe.addItemList (jamVibes, 1);
    // A stored vibe that is missing or unknown has index -1, which is raised to 0 and selects the
    // first entry.
    s.jamVibe.setSelectedItemIndex (std::max (0, jamVibes.indexOf (uiPrefString ("jamVibe", {}))),
                                    juce::dontSendNotification);
    s.jamVibe.setTitle ("Band vibe");
    s.jamVibe.setTooltip ("the vibe arc the band plays toward - switch it MID-SET and the band bends there "
                          "(build/breakdown restart their journey from the switch)");
    s.jamVibe.onChange = [this]
    {
        const auto vibe = liveState.jamVibe.getText();
        if (! sandboxed())
            setUiPrefString ("jamVibe", vibe);
        // The file matters only to a running band. A jam that starts later gets the vibe on its
        // command line, and startJam() deletes the file first.
        if (liveState.running)
        {
            writePolledFile (jam::folder (projectRoot()).getChildFile ("vibe.txt"), vibe.toLowerCase());
            setStatus ("vibe -> " + vibe.toLowerCase() + " (the band bends)");
        }
    };
    // The genre box's genres without "(auto)" (that box is filled later in the constructor).
    s.jamGenre.addItemList (genreNames (projectRoot()), 1);
    const auto genre = uiPrefString ("jamGenre", "house");
    // The first genre is selected beforehand, so it remains when the stored name matches no item.
    s.jamGenre.setSelectedItemIndex (0, juce::dontSendNotification);
    for (int i = 0; i < s.jamGenre.getNumItems(); ++i)
        if (s.jamGenre.getItemText (i) == genre)
            s.jamGenre.setSelectedItemIndex (i, juce::dontSendNotification);
    s.jamGenre.setTitle ("Band genre");
    s.jamGenre.setTooltip ("the style the band plays (its own memory, separate from the agent's genre preference)");
    s.jamGenre.onChange = [this]
    {
        if (! sandboxed())
            setUiPrefString ("jamGenre", liveState.jamGenre.getText());
    };
    s.bandGain.setSliderStyle (juce::Slider::LinearHorizontal);
    s.bandGain.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    s.bandGain.setRange (0.0, 1.5);
    // A stored level outside the slider's range is brought back into it, so 2.0 becomes 1.5.
    s.bandGain.setValue (juce::jlimit (0.0, 1.5, uiPrefNumber ("jamGain", 1.0)), juce::dontSendNotification);
    s.bandGain.setTitle ("Band level");
    s.bandGain.setTooltip ("BAND level: the band vs the room (your keys/guitar keep their own gain)");
    s.bandGain.onValueChange = [this]
    {
        if (liveState.player != nullptr)
            liveState.player->setGain (liveState.bandGain.getValue());
    };
    // The level is heard during the drag but stored only at its end, which avoids a write for each
    // small step.
    s.bandGain.onDragEnd = [this]
    {
        if (! sandboxed())
            setUiPrefNumber ("jamGain", liveState.bandGain.getValue());
    };
    s.jamButton.onClick = [this] { toggleJam(); };
    s.micButton.setClickingTogglesState (true);
    s.micButton.setTooltip ("the band hears the room through the microphone");
    s.micButton.onClick = [this]
    {
        if (! liveState.running)
            return;
        if (liveState.micButton.getToggleState())
        {
            // Joining in mid-jam needs the beat reached so far: 10 seconds after the first phrase
            // at 120 bpm is beat 20. Before the first phrase nothing starts here; pollJam() then
            // starts the ear at beat 0.
            if (! children.micEar.isRunning() && liveState.firstPhraseMs > 0.0)
                startJamEar ((juce::Time::getMillisecondCounterHiRes() - liveState.firstPhraseMs) / 1000.0 *
                             liveState.tempo / 60.0);
        }
        else
            stopJamEar();
    };
    s.toSong.setTooltip ("merge the kept take INTO this song as jam: lanes - lands as a proposal you accept or reject");
    s.toSong.onClick = [this] { keepJamToSong(); };
    // Added hidden; placeLive() shows them once the live page is open and the layout has given
    // them room.
    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &s.pads, &s.strip, &s.jamButton, &s.micButton, &s.toSong, &s.jamGenre, &s.jamVibe, &s.bandGain })
        addChildComponent (c);

    // The key map's and the controller's live commands.
    controlHooks.toggleJam = [this] { toggleJam(); };
    controlHooks.jamVibeNext = [this]
    {
        // Wraps from the last vibe to the first, and the maximum keeps an empty box from dividing
        // by zero. The notification is wanted here, because onChange stores the vibe and tells the
        // band.
        auto& box = liveState.jamVibe;
        box.setSelectedItemIndex ((box.getSelectedItemIndex() + 1) % std::max (1, box.getNumItems()),
                                  juce::sendNotificationSync);
    };
    controlHooks.jamRunning = [this] { return liveState.running; };
    // Human notes count from the band's first phrase.
    controlHooks.jamCaptureFile = [] { return jam::folder (projectRoot()).getChildFile ("human.jsonl"); };
    // Stays 0 until the first phrase has been queued, so the reader can tell that the count has
    // not begun.
    controlHooks.jamStartMs = [this] { return liveState.firstPhraseMs; };
    controlHooks.jamBpm = [this] { return liveState.tempo; };
}

void MainComponent::placeLive (const WindowLayout& l)
{
    auto& s = liveState;
    const bool shown = view.centre == CentreView::live;
    auto put = [shown] (juce::Component& c, juce::Rectangle<int> r)
    {
        c.setBounds (r);
        c.setVisible (shown && ! r.isEmpty());
    };
    put (s.pads, l.padGrid);
    put (s.strip, l.jamStrip);
    put (s.jamGenre, l.jamGenre);
    put (s.jamVibe, l.jamVibe);
    put (s.jamButton, l.jamButton);
    put (s.micButton, l.micButton);
    put (s.bandGain, l.bandSlider);
    // Without a kept take the button gets an empty rectangle, which hides it even when the layout
    // reserved a place.
    put (s.toSong, s.keptTake.isNotEmpty() ? l.micToSong : juce::Rectangle<int>());
}

void MainComponent::tickLive()
{
    auto& s = liveState;
    if (s.player != nullptr && s.player->started && s.strip.isVisible())
        s.strip.setPlayPosition (s.player->phrasePosition());

    // A negative armedBeat means not armed. A stopped transport passes -1 as its beat, leaving
    // armedJamDue() to decide from the playing flag.
    if (auto* edit = live->getEdit(); edit != nullptr && s.armedBeat >= 0.0)
    {
        const bool playing = edit->getTransport().isPlaying();
        if (jam::armedJamDue (s.armedBeat, playing, playing ? transportCtl.transportBeat() : -1.0))
        {
            // Cleared before the start, so the next tick cannot start the jam a second time.
            s.armedBeat = -1.0;
            startJam();
        }
    }
    // Reading the event file and collecting finished phrases is done on every fourth tick only;
    // the play position above moves on each one.
    if (ticks.tickCount % 4 == 0)
    {
        pollJam();
        if (s.player != nullptr)
            s.player->collectFinished();
    }
}

//==============================================================================
// Jam mode

void MainComponent::jamChat (const juce::String& text, const juce::String& tool)
{
    panels.chat.addMessage (chat::Action, text, juce::StringArray{ "jam", tool, "", "" });
}

void MainComponent::toggleJam()
{
    // One button steps through the jam, and the order of the tests matters. Armed is disarmed,
    // ending is discarded, running is asked to end, and idle starts or arms. Ending has to be
    // tested before running, because running stays true while the band finishes.
    auto& s = liveState;
    if (s.armedBeat >= 0.0)
    {
        s.armedBeat = -1.0;
        s.jamButton.setButtonText ("JAM");
        s.strip.active = false;
        s.strip.repaint();
        setStatus ("jam disarmed");
        return;
    }
    if (s.ending)
    {
        children.jamBand.kill();
        children.jamBandDrain.takeOutput();
        stopJamEar();
        if (s.player != nullptr)
            s.player->stop();
        s.ending = false;
        // Marks the take as dealt with, so that it is neither kept nor salvaged afterwards.
        s.kept = true;
        s.running = false;
        s.jamButton.setButtonText ("JAM");
        setStatus ("jam discarded");
        return;
    }
    if (s.running || children.jamBand.isRunning())
    {
        // The band is asked to stop through a file and finishes by itself, while the player drops
        // what is queued after the current phrase. The take is kept later, when pollJam() sees the
        // end.
        writePolledFile (jam::folder (projectRoot()).getChildFile ("stop"), "1");
        if (s.player != nullptr)
            s.player->dropAfterCurrent();
        s.ending = true;
        s.jamButton.setButtonText ("ENDING");
        setStatus ("the band finishes the phrase - take will be kept (press again to discard)");
        return;
    }
    auto* edit = live->getEdit();
    // With the transport stopped there is no bar to wait for, so the jam starts at once.
    if (edit == nullptr || ! edit->getTransport().isPlaying())
    {
        startJam();
        return;
    }
    // Only the target beat is noted here; tickLive() starts the jam when the transport gets there.
    s.armedBeat = jam::armBeat (shownSong(), transportCtl.transportBeat());
    s.jamButton.setButtonText ("ARMED");
    s.strip.active = true;
    s.strip.repaint();
    setStatus ("the band joins at the next bar...");
}

void MainComponent::startJam()
{
    auto& s = liveState;
    const auto root = projectRoot();
    const auto folder = jam::folder (root);
    folder.createDirectory();
    // The old event file goes and the tail starts afresh, so events of an earlier jam are not
    // played again.
    folder.getChildFile ("live.jsonl").deleteFile();
    s.liveTail = JsonLinesTail (folder.getChildFile ("live.jsonl"));
    s.phrases.clear();
    s.strip.reset();
    s.strip.active = true;
    s.strip.repaint();
    // Leftover control files must be gone before the band starts, or an old stop request could end
    // the new jam at once.
    folder.getChildFile ("human.jsonl").deleteFile();
    folder.getChildFile ("stop").deleteFile();
    folder.getChildFile ("vibe.txt").deleteFile();
    s.firstPhraseMs = 0.0;
    s.ending = s.kept = false;
    // Remembered so that pollJam() can tell a result written during this jam from an older one at
    // the same path.
    s.resultTimeAtStart = fileModifiedMs (root.getChildFile ("songs/_jamlive.json"));
    // Placeholders until the band's session event brings the real tempo and length.
    s.tempo = 120.0;
    s.lengthSeconds = 0.0;

    s.genre = jam::chooseGenre (s.jamGenre.getText(), genreBox.getText());
    auto vibe = s.jamVibe.getText();
    if (vibe.isEmpty())
        vibe = "build";
    auto* edit = live->getEdit();
    const bool playing = edit != nullptr && edit->getTransport().isPlaying();
    // The song is passed along only while it is playing; otherwise the band gets none to fit in
    // with.
    const auto args = jam::bandCommand (venvPython (root), root, s.genre, vibe, playing ? &shownSong() : nullptr);

    if (! children.jamBand.start (args))
    {
        logToChat ("ERROR: the jam scheduler would not start");
        s.strip.reset();
        return;
    }
    // The output collected here supplies the error line if the band exits before writing any
    // event.
    children.jamBandDrain.start (&children.jamBand);
    // The player is created once and reused by later jams. Its gain is set on each start, since
    // the slider may have moved when there was no player.
    if (s.player == nullptr && engine != nullptr)
        s.player = std::make_unique<JamPlayer> (&deviceManager);
    if (s.player != nullptr)
        s.player->setGain (s.bandGain.getValue());
    // Set only after the process has started: pollJam() does nothing until then, and a failed
    // start leaves no jam to poll.
    s.running = true;
    s.jamButton.setButtonText ("STOP");
    setStatus ("sound check... (" + s.genre + " on '" + vibe + "')");
    jamChat (s.genre + " on '" + vibe + "' - sound check", "jam_live");
    resized();
}

void MainComponent::startJamEar (double offsetBeat)
{
    auto& s = liveState;
    const auto root = projectRoot();
    s.earFile = jam::folder (root).getChildFile ("mic_take.wav");
    // An earlier recording is removed first, so the file cannot hold sound from another jam.
    s.earFile.deleteFile();
    // The offset is the beat of the jam at which listening begins, counted from the first phrase.
    const auto args = jam::earCommand (venvPython (root), root, s.earFile, s.tempo, offsetBeat, s.lengthSeconds);
    if (children.micEar.start (args))
    {
        children.micEarDrain.start (&children.micEar);
        panels.chat.addMessage (chat::Action, "the band hears the room - mic ear on",
                                juce::StringArray{ "ears", "audio ear", "", "" });
        return;
    }
    logToChat ("ERROR: the audio ear would not start (is arecord installed?)");
    // The button goes back to off without its click handler, as there is no ear to stop.
    s.micButton.setToggleState (false, juce::dontSendNotification);
}

void MainComponent::stopJamEar()
{
    auto& s = liveState;
    // A set file means an ear was started and not yet cleared away. One that has died by itself is
    // thus still cleaned up, and a second call returns here.
    if (! children.micEar.isRunning() && s.earFile == juce::File())
        return;
    // The ear runs in its own process group: killing the group ends any
    // recorder it started too, and nothing else of the user's.
    children.micEar.kill();
    children.micEarDrain.takeOutput();
    s.earFile = juce::File();
}

void MainComponent::pollJam()
{
    // Each poll reads the new events and then checks whether the jam is over. Running stays true
    // after the band's done event, until the process has exited and the player has finished.
    auto& s = liveState;
    if (! s.running)
        return;
    const auto root = projectRoot();
    const auto liveFile = jam::folder (root).getChildFile ("live.jsonl");

    if (liveFile.existsAsFile())
    {
        // A tail that points at another file is replaced and read from the start, so no event is
        // missed.
        if (s.liveTail.getFile() != liveFile)
        {
            s.liveTail = JsonLinesTail (liveFile);
            s.liveTail.setOffset (0);
        }
        const auto lines = s.liveTail.readNewLines();
        for (const auto& problem : s.liveTail.takeProblems())
            logToChat ("[ui] " + problem);
        for (const auto& raw : lines)
        {
            const auto line = raw.trim();
            if (line.isEmpty())
                continue;
            const auto e = jam::parseBandEvent (line);
            if (e.ev == "session")
            {
                // A tempo below 30 is raised to 30. The length is the phrase count times the
                // phrase duration: 16 phrases of 8 seconds give 128 seconds.
                s.tempo = std::max (30.0, e.num ("bpm", 120.0));
                s.lengthSeconds = e.num ("phrases", 0.0) * e.num ("phrase_dur", 0.0);
                setStatus ("THE BAND: " + e.text ("genre", "?") + " @ " + e.json.getProperty ("bpm", 120).toString() +
                           " bpm - " + e.json.getProperty ("phrases", 0).toString() + " phrases");
            }
            else if (e.ev == "phrase_ready")
            {
                // A relative path counts from the project root.
                const juce::File wav (juce::File::isAbsolutePath (e.text ("wav"))
                                          ? e.text ("wav")
                                          : root.getChildFile (e.text ("wav")).getFullPathName());
                const double dur = e.num ("dur_s", 0.0);
                // Queuing comes last in the test, so it is tried only with a player and a path.
                // The first phrase that is accepted starts the jam's clock; one that fails does
                // not.
                if (s.player == nullptr || e.text ("wav").isEmpty() || ! s.player->enqueuePhrase (wav, dur))
                    logToChat ("ERROR: jam phrase failed to load - " + wav.getFileName());
                else if (s.firstPhraseMs <= 0.0)
                {
                    s.firstPhraseMs = juce::Time::getMillisecondCounterHiRes();
                    if (s.micButton.getToggleState())
                        startJamEar (0.0);
                }
                double bars = e.num ("bars", 0.0);
                // If the bar count is missing it follows from the duration, with four beats to a
                // bar: 8 seconds at 120 bpm make 4 bars.
                if (bars <= 0.0)
                    bars = dur * s.tempo / 240.0;
                const double startBeat = e.num ("start_beat", 0.0);
                // Recorded even when the sound failed to load, because punches refer to phrases by
                // their place in this list.
                s.phrases.emplace_back (startBeat, bars);
                s.strip.setPhrase ((int)e.num ("phrase", 0.0), startBeat, bars, e.flag ("repeat"));
                resized();
            }
            else if (e.ev == "punch_ready")
            {
                const int phrase = (int)e.num ("phrase", -1.0);
                const double at = e.num ("at_beat", 0.0);
                double fraction = 0.0;
                // The punch's place within its phrase: at beat 20, in a phrase of 4 bars starting
                // at beat 16, it is 4 / 16 = 0.25. An unknown phrase or one without length leaves
                // 0.
                if (juce::isPositiveAndBelow (phrase, (int)s.phrases.size()) && s.phrases[(size_t)phrase].second > 0.0)
                    fraction = (at - s.phrases[(size_t)phrase].first) / (s.phrases[(size_t)phrase].second * 4.0);
                const juce::File wav (juce::File::isAbsolutePath (e.text ("wav"))
                                          ? e.text ("wav")
                                          : root.getChildFile (e.text ("wav")).getFullPathName());
                if (s.player != nullptr && e.text ("wav").isNotEmpty() && wav.existsAsFile() &&
                    s.player->queuePunch (phrase, fraction, wav, e.num ("dur_s", 0.0)))
                {
                    // The mark is drawn only once the player has accepted the punch, so the strip
                    // does not show one that will not sound.
                    s.strip.addPunch (at);
                    jamChat ("PUNCH - the band answers mid-bar (ph" + juce::String (phrase) + ")", "the band");
                }
            }
            else if (e.ev == "decide")
            {
                const auto human = e.json.getProperty ("human", {});
                // A decision that lists human input marks the phrase after the one it names.
                if (auto* o = human.getDynamicObject(); o != nullptr && ! o->getProperties().isEmpty())
                    s.strip.markKept ((int)e.num ("phrase", 0.0) + 1);
                setStatus ("band ph" + e.json.getProperty ("phrase", 0).toString() + ": heard " +
                           e.json.getProperty ("heard", 0).toString() + " vs " +
                           e.json.getProperty ("target", 0).toString() + " -> " + e.text ("move", "?"));
            }
            else if (e.ev == "vibe_change")
            {
                const auto vibe = e.text ("vibe");
                // Set without notification: onChange would write the vibe back to the file and
                // send the band its own change again.
                if (vibe.isNotEmpty() && vibe != s.jamVibe.getText().toLowerCase())
                    for (int i = 0; i < s.jamVibe.getNumItems(); ++i)
                        if (s.jamVibe.getItemText (i).toLowerCase() == vibe)
                            s.jamVibe.setSelectedItemIndex (i, juce::dontSendNotification);
                setStatus ("the band bends to '" + vibe + "'");
            }
            else if (e.ev == "done")
            {
                s.strip.active = false;
                s.strip.repaint();
                s.ending = false;
                // Only the first done event keeps the take; a repeated one, or one after the take
                // has been dealt with, does not move files again.
                const bool first = ! s.kept;
                s.kept = true;
                if (first)
                {
                    const auto song = e.text ("song");
                    keepJamTake (juce::File::isAbsolutePath (song) ? juce::File (song) : root.getChildFile (song));
                }
            }
        }
    }
    else if (! children.jamBand.isRunning())
    {
        // The band has exited without ever writing an event file, so the jam is closed and the
        // last line of its output is shown as the reason.
        s.running = s.ending = false;
        s.jamButton.setButtonText ("JAM");
        stopJamEar();
        const auto output = children.jamBandDrain.takeOutput().trim();
        auto line = juce::String ("ERROR: jam scheduler exited early");
        if (output.isNotEmpty())
            line << " - " << juce::StringArray::fromLines (output).strings.getLast().trim();
        logToChat (line);
        return;
    }

    // Without an open audio device nothing pulls the player's blocks, so it
    // would never run dry: the band's end is then the jam's end.
    const bool playerDone = s.player == nullptr || ! s.player->started || s.player->starved ||
                            deviceManager.getCurrentAudioDevice() == nullptr;
    // Both have to be finished: the process may exit while its last phrases are still playing, and
    // the player may run dry while the band is still at work.
    if (children.jamBand.isRunning() || ! playerDone)
        return;
    if (s.player != nullptr)
        s.player->stop();
    children.jamBandDrain.takeOutput();
    stopJamEar();
    if (! s.kept)
    {
        const auto result = root.getChildFile ("songs/_jamlive.json");
        // Only a result the band wrote during this jam is salvaged, never one
        // left by an earlier jam.
        if (result.existsAsFile() && fileModifiedMs (result) != s.resultTimeAtStart)
        {
            s.strip.active = false;
            s.strip.repaint();
            keepJamTake (result);
            logToChat ("the band exited early - take salvaged");
        }
    }
    // Reached on each normal end, with or without a result, and returns the button and the flags
    // to idle.
    s.kept = true;
    s.running = s.ending = false;
    s.jamButton.setButtonText ("JAM");
}

void MainComponent::keepJamTake (const juce::File& result)
{
    auto& s = liveState;
    const auto root = projectRoot();
    auto name = result.getFileNameWithoutExtension();
    // A missing file is not an error here; the name is then just what the path says.
    if (result.existsAsFile())
    {
        // Only a result that passes this test is moved, so a path named by the band cannot make
        // the app move some other file.
        if (! jam::isKeepableResult (result, root))
        {
            logToChat ("ERROR: the band named a take outside songs/ - not moved: " + result.getFullPathName());
            return;
        }
        // The take gets the next free name for its genre. If there is none, or the move fails, the
        // result keeps its own name.
        const auto target = jam::nextKeptTake (root.getChildFile ("songs"), s.genre);
        if (target != juce::File() && result.moveFileTo (target))
            name = target.getFileNameWithoutExtension();
    }
    refreshSongList(); // the kept take is a new song file
    // Only a name starting with "jam_" can be merged later. A result that was not moved, such as
    // _jamlive, leaves this empty, and placeLive() then hides the button.
    s.keptTake = name.startsWith ("jam_") ? name : juce::String();
    resized();
    jamChat ("take kept: " + name + " - '-> Song' merges it here", "jam_live");
    setStatus ("jam take kept: " + name);
}

} // namespace vexadaw
