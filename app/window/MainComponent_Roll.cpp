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
}

} // namespace vexadaw
