#include "MainComponent.h"

namespace vexadaw
{

// The docked piano roll edits the current song in place; the session takes
// the undo snapshot before a gesture's first change and the autosave
// countdown restarts after it. Binding it to a track and showing it is the
// window's roll commands' business.
void MainComponent::bindPianoRoll()
{
    auto& roll = panels.pianoRoll;
    roll.willEdit = [this] { session.snapshotUndo(); };
    roll.onChange = [this]
    {
        markEdited();
        refreshWindowTitle();
    };
    roll.onNoteOn = [this] (int pitch, int velocity)
    {
        if (! panels.pianoRoll.readOnly)
            playGuideNote (panels.pianoRoll.trackIndex, pitch, velocity);
    };
    roll.onNoteOff = [this] { stopGuideNotes(); };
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
