// The score page's side of the main component: the page edits the current
// song in place, with an undo snapshot before and the autosave countdown
// after every change, and prints itself next to the song.

#include "MainComponent.h"

#include "core/ProjectRoot.h"

namespace vexadaw
{
void MainComponent::bindScorePage()
{
    auto& page = panels.scorePage;
    page.song = &session.song();
    page.onBeforeEdit = [this] { session.snapshotUndo(); };
    page.onEdited = [this] { markEdited(); };
    page.songName = [this] { return session.songName(); };
    page.onAuditionNote = [this] (int track, int pitch, float velocity)
    { playGuideNote (track, pitch, juce::jlimit (1, 127, (int)std::lround (velocity * 127.0f))); };
    page.onAuditionStop = [this] { stopGuideNotes(); };
    page.onExport = [this] (const juce::String& kind)
    {
        if (kind != "pdf")
            return;
        const auto file = projectRoot().getChildFile ("songs").getChildFile (session.songName() + "_score.pdf");
        if (panels.scorePage.exportPdf (file))
            logToChat ("[ui] score printed: " + file.getFileName());
        else
            logToChat ("[error] could not print the score to " + file.getFullPathName());
    };
}
} // namespace vexadaw
