#include "EditorsController.h"

#include "arrange/BlockEdits.h"
#include "arrange/Selection.h"
#include "core/ProjectRoot.h"
#include "live/LiveEdit.h"
#include "look/TrackColour.h"
#include "session/SongSession.h"

namespace vexadaw
{

/** The system clipboard, read whole or not at all: a text cut at the
    framework's read limit would paste as broken notes. */
class EditorsController::SystemClipboard final : public EditorsController::Clipboard
{
public:
    ClipboardText read() override { return readClipboardText(); }
    void write (const juce::String& text) override { juce::SystemClipboard::copyTextToClipboard (text); }
};

EditorsController::EditorsController (Window& w, SongSession& s, BlockSelection& b, BlockClipboard& c)
    : window (w)
    , session (s)
    , block (b)
    , blockClipboard (c)
    , systemClipboard (std::make_unique<SystemClipboard>())
    , clipboard (systemClipboard.get())
{
}

EditorsController::~EditorsController() = default;

void EditorsController::attach (LiveEdit& edit, PianoRollEditor& pianoRoll, ScorePage& scorePage)
{
    JUCE_ASSERT_MESSAGE_THREAD
    live = &edit;
    roll = &pianoRoll;
    page = &scorePage;

    // One clipboard for the roll and the arrangement: a copy in either is
    // pasted by the other, and both go through the system clipboard.
    roll->sharedClipboard = &blockClipboard.notes;
    roll->writeSystemClipboard = [this] (const juce::String& text) { writeClipboard (text); };
    roll->readSystemClipboard = [this] { return readClipboard(); };

    page->song = &session.song();
}

//==============================================================================
// The one path of an editor's change

void EditorsController::notesEdited (int track)
{
    window.markEdited();
    // The next Play brings the engine up to the edited notes, as after a
    // block edit in the lanes.
    window.notesChanged (track);
}

//==============================================================================
// The clipboard

juce::String EditorsController::readClipboard()
{
    auto read = clipboard->read();
    lastClipboardProblem = read.problem;
    if (read.problem.isNotEmpty())
        window.setStatus ("! " + read.problem);
    return read.text;
}

void EditorsController::writeClipboard (const juce::String& text)
{
    clipboard->write (text);
}

//==============================================================================
// The score page and the roll

void EditorsController::scoreSongChanged (const Song& song)
{
    if (page == nullptr)
        return;
    page->song = const_cast<Song*> (&song);
    page->songChanged();
}

void EditorsController::setScorePreview (const Song* takeSong, const std::map<int, std::set<juce::String>>& added,
                                         const std::map<int, std::vector<SongNote>>& removed)
{
    if (page != nullptr)
        page->setPreview (takeSong, added, removed);
}

void EditorsController::tick()
{
    if (roll == nullptr || ! roll->isVisible() || ! window.rollInView())
        return;
    auto* edit = live != nullptr ? live->getEdit() : nullptr;
    const bool playing = edit != nullptr && edit->getTransport().isPlaying();
    const double beat = edit != nullptr ? window.transportBeat() : -1.0;
    roll->editCursor = playing ? -1.0 : beat;
    roll->setPlayhead (playing ? beat : -1.0);
    const auto [loopStart, loopEnd] = window.loopRegion();
    if (roll->loopStart != loopStart || roll->loopEnd != loopEnd)
    {
        roll->loopStart = loopStart;
        roll->loopEnd = loopEnd;
        roll->repaint();
    }
}

void EditorsController::playGuideNote (int trackIndex, int pitch, int velocity)
{
    auto* edit = live != nullptr ? live->getEdit() : nullptr;

    if (edit == nullptr || ! juce::isPositiveAndBelow (trackIndex, edit->getNumAudioTracks()))
        return;

    edit->getAudioTracks()[trackIndex]->playGuideNote (pitch, 1, velocity, true);
}

void EditorsController::stopGuideNotes()
{
    if (auto* edit = live != nullptr ? live->getEdit() : nullptr)
        edit->turnOffGuideNotes();
}

//==============================================================================
// PianoRollEditor::Host: the docked roll edits the current song in place.

void EditorsController::rollWillEdit()
{
    session.snapshotUndo();
}

void EditorsController::rollEdited()
{
    notesEdited (roll != nullptr ? roll->trackIndex : -1);
}

void EditorsController::rollNoteOn (int pitch, int velocity)
{
    if (roll != nullptr && ! roll->readOnly)
        playGuideNote (roll->trackIndex, pitch, velocity);
}

void EditorsController::rollNoteOff()
{
    stopGuideNotes();
}

// A right click on a note of the pending take holds it back or lets it in.
void EditorsController::takeNoteClicked (unsigned index)
{
    window.takeNoteClicked (index);
}

// The roll copies notes of the track it shows: an arrangement paste puts them
// back on that track.
void EditorsController::rollClipboardChanged()
{
    blockClipboard.clips.clear();
    blockClipboard.clipLanes.clear();
    blockClipboard.noteLanes.clear();
    if (roll != nullptr && roll->song == &session.song() &&
        juce::isPositiveAndBelow (roll->trackIndex, (int)roll->song->tracks.size()))
        blockClipboard.noteLanes.assign (blockClipboard.notes.size(), roll->trackIndex);
}

//==============================================================================
// ScorePage::Host: the page edits the current song in place, follows the
// transport and the loop, mutes and solos through the same calls as the
// lanes, hands its selection to the agent as the arrangement does, and
// prints or exports itself next to the song.

void EditorsController::scoreWillEdit()
{
    session.snapshotUndo();
}

void EditorsController::scoreEdited()
{
    // A gesture, key or paste of the page may touch several staves.
    notesEdited (-1);
}

void EditorsController::auditionNote (int track, int pitch, float velocity)
{
    playGuideNote (track, pitch, juce::jlimit (1, 127, (int)std::lround (velocity * 127.0f)));
}

void EditorsController::stopAudition()
{
    stopGuideNotes();
}

void EditorsController::scoreSelectionChanged (const std::map<int, std::set<juce::uint64>>& notesByTrack)
{
    // The page's selection becomes THE BLOCK: the lanes light the same notes
    // and the next prompt carries them as its context.
    block.clear();
    for (const auto& [track, notes] : notesByTrack)
        if (! notes.empty())
            block.notes[track] = notes;
    window.blockChanged();
}

void EditorsController::composeFromScore (const juce::String& prompt)
{
    window.askAgent (prompt);
}

void EditorsController::exportScore (const juce::String& kind)
{
    if (kind == "pdf")
    {
        const auto file = projectRoot().getChildFile ("songs").getChildFile (session.songName() + "_score.pdf");
        if (page != nullptr && page->exportPdf (file))
        {
            window.logToChat ("[ui] score printed: " + file.getFileName());
            window.setStatus ("score printed: songs/" + file.getFileName());
            // The chat is hidden behind the page: a card says where the file
            // went and opens its folder.
            window.noticeWithFolder ("score printed: songs/" + file.getFileName(), file.getParentDirectory());
        }
        else
            window.reportError (2, "could not print the score to " + file.getFullPathName());
        return;
    }
    // The page edits the song in place: the tools read the saved file.
    window.exportScore (kind == "midi" ? "midi" : "xml");
}

double EditorsController::transportBeat() const
{
    return live != nullptr && live->getEdit() != nullptr ? window.transportBeat() : -1.0;
}

bool EditorsController::transportPlaying() const
{
    auto* edit = live != nullptr ? live->getEdit() : nullptr;
    return edit != nullptr && edit->getTransport().isPlaying();
}

void EditorsController::seekTo (double beat)
{
    window.seekToBeat (beat);
}

std::pair<double, double> EditorsController::loopRegion() const
{
    return window.loopRegion();
}

juce::String EditorsController::songTitle() const
{
    return session.songName();
}

juce::Colour EditorsController::trackColour (int track) const
{
    const auto& tracks = session.song().tracks;
    return juce::isPositiveAndBelow (track, (int)tracks.size()) ? ::trackColour (tracks[(size_t)track], track)
                                                                : juce::Colours::grey;
}

bool EditorsController::isTrackMuted (int track) const
{
    return live != nullptr && live->getMuteSet().count (track) > 0;
}

bool EditorsController::isTrackSoloed (int track) const
{
    return live != nullptr && live->getSoloSet().count (track) > 0;
}

void EditorsController::setTrackMuted (int track, bool muted)
{
    window.setTrackMuted (track, muted);
}

void EditorsController::setTrackSoloed (int track, bool soloed)
{
    window.setTrackSoloed (track, soloed);
}

} // namespace vexadaw
