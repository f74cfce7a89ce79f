#pragma once

#include "editors/roll/PianoRollEditor.h"
#include "editors/score/ScorePage.h"
#include "look/ClipboardText.h"
#include "song/Song.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <set>
#include <vector>

namespace vexadaw
{
class LiveEdit;
class SongSession;
struct BlockClipboard;
struct BlockSelection;

/** The note editors of the window, without a component of their own: the
    docked piano roll and the score page, the guide notes they sound, and the
    clipboard they share with the arrangement.

    It is the roll's and the page's Host. Every change either editor makes
    to the song's notes takes the session's undo snapshot before its first
    change and then goes through notesEdited(): the autosave starts
    counting, the window learns which track changed (the edit is stale until
    the next Play brings the engine up to the notes, the lane repaints its
    notes) and the title follows. There is no other path from an editor to
    the song.

    The clipboard: a copy in the roll or the arrangement fills the shared
    block clipboard and writes the text to the Clipboard (the system's
    unless replaced: tests give a fake); a paste reads the whole text back
    through readClipboard(), which refuses a text too large to paste and
    says why on the status line.

    It reaches the rest of the window only through Window, which it
    declares. Message thread only. Built with the window before the panels
    (it is their host); attach() hands it the live edit and the two panels.
    Guide notes and the transport questions answer "nothing" before attach()
    or without an edit. The window, the session, the live edit and the
    panels must outlive it. */
class EditorsController final : public PianoRollEditor::Host, public ScorePage::Host
{
public:
    /** What the editors need of the rest of the window. */
    class Window
    {
    public:
        virtual ~Window() = default;
        /** A hand edit happened: the autosave starts counting. */
        virtual void markEdited() = 0;
        /** The notes of a track changed under the engine (-1: of any track):
            the next Play brings the edit up to the song, the lane draws its
            notes again, and the title shows the unsaved change. */
        virtual void notesChanged (int track) = 0;
        /** The block (the lit notes) changed in an editor: the lanes light
            the same notes and the producer's context follows. */
        virtual void blockChanged() = 0;
        /** A right click on a note of the pending take in the roll. */
        virtual void takeNoteClicked (unsigned index) = 0;
        /** A prompt for the producer, sent as the prompt box's Send would. */
        virtual void askAgent (const juce::String& prompt) = 0;
        /** The score as "midi" or "xml" by the outside tool. */
        virtual void exportScore (const juce::String& kind) = 0;
        /** A notice card with an OPEN FOLDER chip for that folder. */
        virtual void noticeWithFolder (const juce::String& text, const juce::File& folder) = 0;
        virtual void reportError (int level, const juce::String& message) = 0;
        virtual void setStatus (const juce::String&) = 0;
        virtual void logToChat (const juce::String&) = 0;
        /** The song beat at the transport (only asked with an edit). */
        virtual double transportBeat() const = 0;
        virtual void seekToBeat (double beat) = 0;
        /** The loop region in beats (-1, -1: none). */
        virtual std::pair<double, double> loopRegion() const = 0;
        /** The mute and solo of a track from the score page (as the lanes' M and S). */
        virtual void setTrackMuted (int track, bool muted) = 0;
        virtual void setTrackSoloed (int track, bool soloed) = 0;
        /** Whether the roll is the view in the centre now. */
        virtual bool rollInView() const = 0;
    };

    /** Where the editors' copies go and their pastes come from. */
    class Clipboard
    {
    public:
        virtual ~Clipboard() = default;
        /** The whole text, or why there is none to paste. */
        virtual ClipboardText read() = 0;
        virtual void write (const juce::String& text) = 0;
    };

    EditorsController (Window&, SongSession&, BlockSelection&, BlockClipboard&);
    ~EditorsController() override;

    /** Binds the roll's shared clipboard and the page's song. */
    void attach (LiveEdit&, PianoRollEditor&, ScorePage&);

    //==============================================================================
    // The one path of an editor's change.

    /** An editor changed a track's notes (-1: any track): see the class comment. */
    void notesEdited (int track);

    //==============================================================================
    // The clipboard.

    /** Replaces the system clipboard (tests); it must outlive the controller. */
    void setClipboard (Clipboard& replacement) noexcept { clipboard = &replacement; }
    /** The whole text, or empty when the clipboard refused it (said on the
        status line, and clipboardProblem() tells why until the next read). */
    juce::String readClipboard();
    void writeClipboard (const juce::String& text);
    const juce::String& clipboardProblem() const noexcept { return lastClipboardProblem; }

    //==============================================================================
    // The score page and the roll.

    /** Undo, redo, a reload or a merge replaced the song under the page: its
        note references and layout are dropped and read again. */
    void scoreSongChanged (const Song&);
    /** A take under review shows as ghost notes on a read-only page (null: none). */
    void setScorePreview (const Song* takeSong, const std::map<int, std::set<juce::String>>& added,
                          const std::map<int, std::vector<SongNote>>& removed);
    /** The main tick: the docked roll's playhead, edit cursor and loop
        region from the transport while the roll is in view. */
    void tick();

    /** Editor previews: the edit's audio track at trackIndex plays a guide
        note (MIDI channel 1, the track's other guide notes stopped first)
        until stopGuideNotes(), which ends those of every track. Nothing
        without an edit or for an index outside its tracks. */
    void playGuideNote (int trackIndex, int pitch, int velocity);
    void stopGuideNotes();

    // PianoRollEditor::Host
    void rollWillEdit() override;
    void rollEdited() override;
    void rollNoteOn (int pitch, int velocity) override;
    void rollNoteOff() override;
    void takeNoteClicked (unsigned index) override;
    void rollClipboardChanged() override;

    // ScorePage::Host
    void scoreWillEdit() override;
    void scoreEdited() override;
    void auditionNote (int track, int pitch, float velocity) override;
    void stopAudition() override;
    void scoreSelectionChanged (const std::map<int, std::set<juce::uint64>>& notesByTrack) override;
    void composeFromScore (const juce::String& prompt) override;
    void exportScore (const juce::String& kind) override;
    double transportBeat() const override;
    bool transportPlaying() const override;
    void seekTo (double beat) override;
    std::pair<double, double> loopRegion() const override;
    juce::String songTitle() const override;
    juce::Colour trackColour (int track) const override;
    bool isTrackMuted (int track) const override;
    bool isTrackSoloed (int track) const override;
    void setTrackMuted (int track, bool muted) override;
    void setTrackSoloed (int track, bool soloed) override;

private:
    class SystemClipboard;

    Window& window;
    SongSession& session;
    BlockSelection& block;
    BlockClipboard& blockClipboard;
    std::unique_ptr<Clipboard> systemClipboard;
    Clipboard* clipboard = nullptr;
    juce::String lastClipboardProblem;
    LiveEdit* live = nullptr;
    PianoRollEditor* roll = nullptr;
    ScorePage* page = nullptr;

    JUCE_DECLARE_NON_COPYABLE (EditorsController)
};

} // namespace vexadaw
