// The score page's side of the main component: the page edits the current
// song in place, with an undo snapshot before and the autosave countdown
// after every change, follows the transport and the loop, mutes and solos
// through the same calls as the lanes, hands its selection to the agent as
// the arrangement does, and prints or exports itself next to the song.

#include "MainComponent.h"

#include "DesktopOpener.h"
#include "core/ProjectRoot.h"
#include "look/TrackColour.h"

namespace vexadaw
{
void MainComponent::bindScorePage()
{
    auto& page = panels.scorePage;
    page.song = &session.song();
    // Undo, redo, a reload or a merge replace the song under the page: its
    // note references and layout are dropped and read again.
    lanesState.scoreSongChanged = [this] (const Song& song)
    {
        panels.scorePage.song = const_cast<Song*> (&song);
        panels.scorePage.songChanged();
    };
    // A take under review shows as ghost notes on a read-only page.
    lanesState.setScorePreview = [this] (const Song* takeSong, const std::map<int, std::set<juce::String>>& added,
                                         const std::map<int, std::vector<SongNote>>& removed)
    { panels.scorePage.setPreview (takeSong, added, removed); };
}

void MainComponent::ScoreHost::scoreWillEdit()
{
    mc.session.snapshotUndo();
}

void MainComponent::ScoreHost::scoreEdited()
{
    mc.songs.markEdited();
    // The next play builds the engine from the edited notes.
    mc.hand.editStale = true;
}

void MainComponent::ScoreHost::auditionNote (int track, int pitch, float velocity)
{
    mc.playGuideNote (track, pitch, juce::jlimit (1, 127, (int)std::lround (velocity * 127.0f)));
}

void MainComponent::ScoreHost::stopAudition()
{
    mc.stopGuideNotes();
}

void MainComponent::ScoreHost::scoreSelectionChanged (const std::map<int, std::set<juce::uint64>>& notesByTrack)
{
    // The page's selection becomes THE BLOCK: the lanes light the same notes
    // and the next prompt carries them as its context.
    mc.edits.block.clear();
    for (const auto& [track, notes] : notesByTrack)
        if (! notes.empty())
            mc.edits.block.notes[track] = notes;
    mc.hand.selectionInContext = ! mc.edits.block.empty();
    mc.pushSelectionToLanes();
    auto& lanes = mc.panels.lanes;
    for (int j = 0; j < lanes.getNumLanes(); ++j)
        if (auto* lane = lanes.getLane (j); lane != nullptr && lanes.getKind (j) == LanePanel::Kind::song)
        {
            const auto it = mc.edits.block.notes.find (lane->laneIndex);
            mc.setLaneNoteSelection (*lane, it != mc.edits.block.notes.end() ? it->second : std::set<juce::uint64>());
        }
    if (mc.hooks.refreshContextTray)
        mc.hooks.refreshContextTray();
}

void MainComponent::ScoreHost::composeFromScore (const juce::String& prompt)
{
    mc.prompt.box.setText (prompt, juce::dontSendNotification);
    if (mc.promptHooks.send)
        mc.promptHooks.send();
}

void MainComponent::ScoreHost::exportScore (const juce::String& kind)
{
    if (kind == "pdf")
    {
        const auto file = projectRoot().getChildFile ("songs").getChildFile (mc.session.songName() + "_score.pdf");
        if (mc.panels.scorePage.exportPdf (file))
        {
            mc.logToChat ("[ui] score printed: " + file.getFileName());
            mc.setStatus ("score printed: songs/" + file.getFileName());
            // The chat is hidden behind the page: a card says where the file
            // went and opens its folder.
            juce::Component::SafePointer<MainComponent> safe (&mc);
            mc.errorStack.pushNotice ("score printed: songs/" + file.getFileName(), "OPEN FOLDER",
                                      [safe, folder = file.getParentDirectory()]
                                      {
                                          if (safe == nullptr)
                                              return;
                                          if (const auto problem = openWithDesktop (folder); problem.isNotEmpty())
                                              safe->setStatus (problem);
                                      });
        }
        else
            mc.reportError (2, "could not print the score to " + file.getFullPathName());
        return;
    }
    // The page edits the song in place: the tools read the saved file.
    mc.exportScore (kind == "midi" ? "midi" : "xml");
}

double MainComponent::ScoreHost::transportBeat() const
{
    return mc.live != nullptr && mc.live->getEdit() != nullptr ? mc.transportBeat() : -1.0;
}

bool MainComponent::ScoreHost::transportPlaying() const
{
    auto* edit = mc.live != nullptr ? mc.live->getEdit() : nullptr;
    return edit != nullptr && edit->getTransport().isPlaying();
}

void MainComponent::ScoreHost::seekTo (double beat)
{
    mc.seekToBeat (beat);
    mc.repaint();
}

std::pair<double, double> MainComponent::ScoreHost::loopRegion() const
{
    return { mc.hand.loopStart, mc.hand.loopEnd };
}

juce::String MainComponent::ScoreHost::songTitle() const
{
    return mc.session.songName();
}

juce::Colour MainComponent::ScoreHost::trackColour (int track) const
{
    const auto& tracks = mc.session.song().tracks;
    return juce::isPositiveAndBelow (track, (int)tracks.size()) ? ::trackColour (tracks[(size_t)track], track)
                                                                : juce::Colours::grey;
}

bool MainComponent::ScoreHost::isTrackMuted (int track) const
{
    return mc.live != nullptr && mc.live->getMuteSet().count (track) > 0;
}

bool MainComponent::ScoreHost::isTrackSoloed (int track) const
{
    return mc.live != nullptr && mc.live->getSoloSet().count (track) > 0;
}

void MainComponent::ScoreHost::setTrackMuted (int track, bool muted)
{
    mc.setScoreMute (track, muted);
}

void MainComponent::ScoreHost::setTrackSoloed (int track, bool soloed)
{
    mc.setScoreSolo (track, soloed);
}
} // namespace vexadaw
