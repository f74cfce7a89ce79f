#pragma once

#include "arrange/Selection.h"

#include <functional>

namespace vexadaw
{

/** What a hand edit of the song did, for its caller to finish the edit path:
    save, mark the live edit stale, write the hand receipt, show the status. */
struct HandEdit
{
    bool snapshot = false;     ///< the undo snapshot was taken (the song may be unchanged)
    bool changed = false;      ///< the song changed
    juce::String status;       ///< the status line; empty: leave it
    juce::String tool;         ///< the receipt's tool; empty: no receipt
    juce::String summary;      ///< the receipt's summary
    juce::StringArray touched; ///< names of the touched tracks, first met first
    std::set<int> tracks;      ///< indices of the tracks whose content changed
};

/** Called once, right before an edit first changes the song: takes the
    undo snapshot. */
using BeforeChange = std::function<void()>;

/** The internal copy of the last copied block: notes and clips with starts
    relative to the block's anchor, and the tracks they came from (one entry
    per note or clip, or empty when the block arrived as text only). */
struct BlockClipboard
{
    std::vector<SongNote> notes;
    std::vector<int> noteLanes;
    std::vector<SongAudioClip> clips;
    std::vector<int> clipLanes;

    bool empty() const noexcept { return notes.empty() && clips.empty(); }
};

/** The longest song, in bars, a paste may grow the song to. Pasted text is
    outside input: a clip placed a trillion beats out is refused rather than
    written. */
constexpr double maxPasteBars = 4096.0;

/** Moves (or clones) the lit notes by `beats` and `lanes` tracks (clamped to
    the track list) and the lit clips by `beats` on their own tracks; starts
    stay inside the song. The selection is re-pointed at the moved or cloned
    copies. A plain move by nothing does nothing. */
HandEdit moveBlock (Song&, BlockSelection&, double beats, int lanes, bool clone, const BeforeChange&);

/** The earliest start (`a`) and latest end (`b`) of the selected notes that
    exist; `a` > `b` when there is none. */
void selectedNotesSpan (const Song&, const NoteSelection&, double& a, double& b);

/** How far "duplicate right" clones the lit notes: their span rounded up to
    whole steps of max(0.25, snap); 0 when no note is lit or the span is empty. */
double duplicateRightOffset (const Song&, const BlockSelection&, double snapBeats);

/** Transposes the lit notes by k semitones, pitches held in 0..127. */
HandEdit transposeBlock (Song&, const BlockSelection&, int semitones, const BeforeChange&);

/** Removes the lit notes and clips; the selection ends empty. */
HandEdit deleteBlock (Song&, BlockSelection&, const BeforeChange&);

/** Fills the clipboard from the lit block and returns its text for the
    system clipboard with the status in `status` ("copied ..."); an empty
    text when nothing valid is lit (the clipboard is then left empty). With a
    usable loop region (start < end, start >= 0) clips are cut to it. */
juce::String copyBlock (const Song&, const BlockSelection&, double loopStart, double loopEnd, BlockClipboard&,
                        juce::String& status);

/** The block's clipboard text: one line of JSON, "vexadaw_notes" first,
    "vexadaw_clips" only when there are clips. */
juce::String blockClipboardJson (const std::vector<SongNote>& notes, const std::vector<SongAudioClip>& clips);

juce::var clipToJson (const SongAudioClip&);

/** A clip from its clipboard object; numbers that are missing, not numbers
    or not finite read as 0, "len" at least 0.05. */
SongAudioClip clipFromJson (const juce::var&);

/** The clips of a block text (empty unless the text begins with exactly
    {"vexadaw_notes" and holds a "vexadaw_clips" array); clips without a file
    are dropped. */
std::vector<SongAudioClip> parseBlockClipboard (const juce::String& text);

/** Takes the system clipboard's text into the internal clipboard: a block
    equal to the internal one keeps it (with its lanes); another block
    replaces it without lanes; anything else leaves it. When given, `problem`
    receives why a text that starts like a block was refused (see
    roll::notesFromJson()). */
void adoptClipboardText (BlockClipboard&, const juce::String& text, juce::String* problem = nullptr);

/** The beat a paste lands on: the position rounded to the nearest step of
    max(0.25, grid). */
double pasteBeatFor (double position, double gridStepBeats);

/** Pastes the clipboard at `beat`: notes onto their source tracks when the
    clipboard knows them, else onto the primary track; clips onto their
    source audio tracks, else onto one new audio track named "paste". The
    selection becomes the pasted block. `pasteTrackMade` and `lengthened`
    report a new track and a longer song. A paste whose clips would make the
    song longer than maxPasteBars is refused (status set, nothing changed). */
HandEdit pasteBlock (Song&, const BlockClipboard&, double beat, int primaryTrack, BlockSelection&, const BeforeChange&,
                     bool& pasteTrackMade, bool& lengthened);

} // namespace vexadaw
