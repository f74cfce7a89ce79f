#include "MainComponent.h"

namespace vexadaw
{

// The docked piano roll edits the current song in place; the session takes
// the undo snapshot before a gesture's first change and the autosave
// countdown restarts after it. Binding it to a track and showing it is the
// window's roll commands' business.
void MainComponent::bindPianoRoll()
{
    // One clipboard for the roll and the arrangement: a copy in either is
    // pasted by the other, and both go through the system clipboard.
    auto& roll = panels.pianoRoll;
    roll.sharedClipboard = &edits.clipboard.notes;
    roll.writeSystemClipboard = [this] (const juce::String& text)
    {
        if (edits.writeClipboard)
            edits.writeClipboard (text);
    };
    roll.readSystemClipboard = [this] { return edits.readClipboard ? edits.readClipboard() : juce::String(); };
}

void MainComponent::RollHost::rollWillEdit()
{
    mc.session.snapshotUndo();
}

void MainComponent::RollHost::rollEdited()
{
    mc.songs.markEdited();
    // The next Play brings the engine up to the edited notes, as after a
    // block edit in the lanes.
    mc.hand.editStale = true;
    if (auto* lane = mc.panels.lanes.getLane (mc.panels.pianoRoll.trackIndex))
        lane->bodyStale = true;
    mc.songs.refreshTitle();
}

void MainComponent::RollHost::rollNoteOn (int pitch, int velocity)
{
    const auto& roll = mc.panels.pianoRoll;
    if (! roll.readOnly)
        mc.playGuideNote (roll.trackIndex, pitch, velocity);
}

void MainComponent::RollHost::rollNoteOff()
{
    mc.stopGuideNotes();
}

// A right click on a note of the pending take holds it back or lets it in.
void MainComponent::RollHost::takeNoteClicked (unsigned index)
{
    mc.toggleHunkInRoll (index);
}

// The roll copies notes of the track it shows: an arrangement paste puts them
// back on that track.
void MainComponent::RollHost::rollClipboardChanged()
{
    auto& clipboard = mc.edits.clipboard;
    clipboard.clips.clear();
    clipboard.clipLanes.clear();
    clipboard.noteLanes.clear();
    const auto& roll = mc.panels.pianoRoll;
    if (roll.song == &mc.session.song() && juce::isPositiveAndBelow (roll.trackIndex, (int)roll.song->tracks.size()))
        clipboard.noteLanes.assign (clipboard.notes.size(), roll.trackIndex);
}

void MainComponent::tickPianoRoll()
{
    auto& roll = panels.pianoRoll;
    if (! roll.isVisible() || view.centre != CentreView::pianoRoll)
        return;
    auto* edit = live != nullptr ? live->getEdit() : nullptr;
    const bool playing = edit != nullptr && edit->getTransport().isPlaying();
    const double beat = edit != nullptr ? transportBeat() : -1.0;
    roll.editCursor = playing ? -1.0 : beat;
    roll.setPlayhead (playing ? beat : -1.0);
    if (roll.loopStart != hand.loopStart || roll.loopEnd != hand.loopEnd)
    {
        roll.loopStart = hand.loopStart;
        roll.loopEnd = hand.loopEnd;
        roll.repaint();
    }
}

void MainComponent::playGuideNote (int trackIndex, int pitch, int velocity)
{
    auto* edit = live != nullptr ? live->getEdit() : nullptr;

    if (edit == nullptr || ! juce::isPositiveAndBelow (trackIndex, edit->getNumAudioTracks()))
        return;

    edit->getAudioTracks()[trackIndex]->playGuideNote (pitch, 1, velocity, true);
}

void MainComponent::stopGuideNotes()
{
    if (auto* edit = live != nullptr ? live->getEdit() : nullptr)
        edit->turnOffGuideNotes();
}

} // namespace vexadaw
