// Live and library commands: the jam's "-> Song", the Files, Sounds, Crate
// and "..." buttons, and the lanes' groove drop. The live grid's own drops
// and edits are in MainComponent_Live.cpp.
#include "MainComponent.h"

#include "core/ProjectRoot.h"
#include "core/UiPrefs.h"
#include "song/SongReader.h"

namespace vexadaw
{

void MainComponent::setUpLibrary()
{
    filesButton.setTooltip ("your library: samples, kits, instruments, loops");
    filesButton.setClickingTogglesState (true);
    filesButton.onClick = [this] { setFilesShown (filesButton.getToggleState()); };

    soundsButton.setTooltip ("the sound library: search it, click to hear a sound, drag one onto any lane");
    soundsButton.setClickingTogglesState (true);
    soundsButton.onClick = [this]
    {
        const bool on = soundsButton.getToggleState();
        if (on)
            filesButton.setToggleState (false, juce::dontSendNotification);
        setSoundsShown (on);
    };

    crateButton.setTooltip ("keeper loops with provenance - audition, place, or delete");
    crateButton.onClick = [this] { showCrate (&crateButton); };

    moreButton.setTooltip ("everything else - or press '/'");
    moreButton.setClickingTogglesState (true);
    view.dockMore = uiPrefBool ("dockMore", false);
    moreButton.setToggleState (view.dockMore, juce::dontSendNotification);
    moreButton.onClick = [this]
    {
        view.dockMore = moreButton.getToggleState();
        setUiPrefBool ("dockMore", view.dockMore);
        resized();
        repaint();
    };
    historyButton.setTooltip (
        "THE TIME MACHINE - every take of every song: accepts (green), rejected takes (red), revisions (amber). "
        "Preview any row -> audition it -> KEEP = restore. History is never rewritten.");
    historyButton.setClickingTogglesState (true);
    historyButton.onClick = [this]
    {
        setHistoryShown (historyButton.getToggleState());
        raiseAgentLayer();
    };
    // The menu, the lanes and the panel's own close button show or hide the
    // panel too: the toggle follows whoever did it.
    auto shownChanged = std::move (onHistoryShownChanged);
    onHistoryShownChanged = [this, shownChanged] (bool shown)
    {
        historyButton.setToggleState (shown, juce::dontSendNotification);
        if (shownChanged)
            shownChanged (shown);
    };

    for (juce::Component* c : std::initializer_list<juce::Component*>{ &filesButton, &soundsButton, &crateButton,
                                                                       &moreButton, &historyButton })
        addAndMakeVisible (c);

    // The rail's crate menu sends a loop to a new launcher scene.
    panels.browserRail.onToLauncher = [this] (const juce::String& name)
    {
        const auto file = LiveController::crateLoopFile (name);
        if (file.existsAsFile())
            launcher.loopToLauncherScene (file);
        else
            setStatus ("that crate loop is gone");
    };

    // A groove dropped on a lane asks the producer for it (the lanes' own
    // drop handles every other item).
    auto dropItem = std::move (panels.lanes.actions.dropItem);
    panels.lanes.actions.dropItem =
        [this, dropItem] (int track, const juce::String& section, const juce::String& id, double beat)
    {
        if (section == "GROOVES")
            dropOnLane (track, section, id, beat);
        else if (dropItem)
            dropItem (track, section, id, beat);
    };
}

void MainComponent::keepJamToSong()
{
    auto& kept = liveState.keptTake;
    if (kept.isEmpty())
        return;
    const auto outcome =
        producing.request ("verb", verbRequestFields ("keep_jam", "\"take\": " + juce::JSON::toString (kept)),
                           "merging " + kept + " into " + session.songName() + "...", {});
    // A refused request keeps the take, so "-> Song" can be pressed again.
    if (outcome == AgentRequestWriter::Outcome::refused)
        return;
    kept.clear();
    resized();
}

} // namespace vexadaw
