#pragma once

#include "session/SongDiff.h"
#include "song/Song.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace vexadaw
{

/** The piano roll: shows and edits the notes of one track of a Song.

    The editor never owns the song. It keeps a pointer to it and a track
    index and changes that track's note list in place; saving, undo, hand
    receipts and rebuilding the engine are the owner's business, reached
    only through its Host. Each gesture, key or operation that changes notes
    calls Host::rollWillEdit once before its first change (the owner's undo
    snapshot) and Host::rollEdited once after its last.

    Note indexes (`selection`, `focusNote`, `dragSnapshot`, `heldBack`, the
    velocity wheel's notes) point into the shown track's note list. The
    owner calls songReplaced() after an undo, redo or reload; besides that,
    every entry point drops indexes that no longer name a note, so a list
    that shrank behind the editor's back is never read out of range.

    Layouts: the full docked editor; `compact` (the chat's MIDI card: every
    row fits, no chips); `fold` (rows are only the used pitches); compact and
    fold together paint a drum step view.

    Units: beats are quarter notes from the song start; pixels are component
    pixels. Message thread only; the editor has no timer and no lock. */
class PianoRollEditor : public juce::Component
{
public:
    /** The editor's owner: undo and commit of note edits, the audition, the
        pending take's notes and the shared clipboard. The editor calls it
        only from user gestures and keys, never while it is being built. */
    class Host
    {
    public:
        virtual ~Host() = default;

        // Note edits.
        /** Notes are about to change (the owner's undo snapshot). */
        virtual void rollWillEdit() = 0;
        /** Notes changed (the owner saves and updates the engine). */
        virtual void rollEdited() = 0;

        // The audition of a pressed key or drawn note.
        /** pitch 0..127, velocity 1..127. */
        virtual void rollNoteOn (int pitch, int velocity) = 0;
        virtual void rollNoteOff() = 0;

        /** A click on one of the pending take's notes: its index in the
            take's added notes. */
        virtual void takeNoteClicked (unsigned index) = 0;

        /** The shared clipboard (sharedClipboard) was replaced by a copy or by
            notes read from the system clipboard. */
        virtual void rollClipboardChanged() = 0;
    };

    explicit PianoRollEditor (Host& owner);
    ~PianoRollEditor() override;

    /** Milliseconds of a steady clock; the velocity wheel's gestures are
        timed with it. Tests replace it. */
    std::function<juce::int64()> clock;
    /** Whether a letter key is held right now (B brush, K knife); either
        case counts. Tests replace it. */
    std::function<bool (juce::juce_wchar)> isLetterHeld;
    /** The system clipboard; tests may replace both. */
    std::function<void (const juce::String&)> writeSystemClipboard;
    std::function<juce::String()> readSystemClipboard;

    //==============================================================================
    // Binding.
    /** Binds for editing or viewing and resets the view (fitted at the next
        paint). Keeps takeDiff, heldBack, compact and fold. */
    void openTrack (Song* song, int trackIndex, bool readOnly);
    /** Rebinds without resetting the view (MIDI cards). */
    void setTrack (Song* song, int trackIndex, const TrackDiff* diff);
    /** The bound song was replaced as a whole (undo, redo, reload): every
        note index is dropped, any gesture ends, the key and rows are read
        again. */
    void songReplaced();
    /** Transport position in beats, -1 when stopped (the main timer calls it
        every tick while the editor shows, and sets editCursor to where the
        stopped transport stands). Unless the view pages, only
        playheadStrips() of the old and new position are repainted. */
    void setPlayhead (double beat);
    /** The areas a playhead step from one beat to another repaints: an
        82-px strip from x - 76 over the full height for each position that
        is 0 or later. */
    std::vector<juce::Rectangle<int>> playheadStrips (double fromBeat, double toBeat) const;

    //==============================================================================
    // Geometry (component pixels).
    int keyStripWidth() const;
    juce::Rectangle<int> gridArea() const;
    double totalBeats() const;
    double pixelsPerBeat() const;
    double rowHeight() const;
    double maxScrollY() const;
    double xToBeat (double x) const;
    double beatToX (double beat) const;
    double rowTop (int row) const;
    int rowAtY (double y) const;
    int rowOfPitch (int pitch) const;
    juce::Rectangle<float> noteRect (const SongNote& note) const;
    static double snapToGrid (double value, double step);
    void clampScrollBeat();
    void clampScrollY();
    void ensurePitchesVisible (int lowPitch, int highPitch);
    int velocityLaneHeight() const;
    void rebuildRows();
    void fitPitchRange();
    void dragScrollY (int y);
    /** Zoom about the grid's centre (the View menu's zoom command). */
    void zoomBy (int direction);

    //==============================================================================
    // Mouse helpers.
    int hitNote (juce::Point<int> p, bool& rightEdge, bool* leftEdge = nullptr) const;
    int takeNoteAt (juce::Point<int> p) const;
    void auditionNote (int pitch, double velocity);
    void stopAudition();
    void beginEdit();
    void applyPropertyText (int property, const juce::String& text);
    juce::String propertyText (int property) const;
    void splitNoteAt (int note, double beat);

    //==============================================================================
    // Operations (menu, keys).
    void opsMenu (int note);
    /** Builds the operations menu for a note; item ids are runOpsMenuItem's. */
    juce::PopupMenu buildOpsMenu (int note);
    void runOpsMenuItem (int itemId, int note);
    void opQuantize (double strength);
    void opHumanize();
    void opLegato();
    void opMirror();
    void opRetrograde();
    void opStretch (double factor);
    void opVelocityRamp (bool up);
    void opStrum (double milliseconds, bool up);
    void opArp (int pattern);
    void opRepeatRight();
    void opSelectSamePitch (int pitch, bool loopOnly);
    void opSelectStacked();
    void opInvertSelection();
    void zoomToFit (bool wholeSong);
    std::vector<int> targetNotes() const;
    std::vector<std::pair<double, std::vector<int>>> chordGroups() const;

    //==============================================================================
    // Chord stamps, pitch snapping, the property editor and the velocity wheel.
    void stampChord (double start, double length, int drawnPitch);
    int snapPitch (int pitch, double beat) const;
    void openPropEditor (int field, const juce::String& text);
    void velWheelNotch (int direction, bool fine, juce::Point<int> at);
    bool isPropEditorShowing() const;
    juce::TextEditor* getPropEditor() const { return propEditor.get(); }
    const juce::String& getBubbleText() const { return wheel.bubble; }

    //==============================================================================
    // Keys: the copy and paste behind ctrl+C and ctrl+V. A paste lands at the
    // playhead while playing, else at the edit cursor, else at the view's left
    // edge.
    void copySelection();
    bool pasteClipboard();

    //==============================================================================
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    //==============================================================================
    // State. Public so the owner, the snapshot harness and the MIDI card can
    // read and set it; the meaning of each member is that of its comment.
    Song* song = nullptr;
    int trackIndex = -1;
    bool readOnly = false;
    bool compact = false;
    bool fold = false; ///< rows are only the used pitches
    const TrackDiff* takeDiff = nullptr;
    std::set<unsigned> heldBack; ///< indexes into takeDiff->added
    int auditionPitch = -1;
    bool keyKnown = false;
    std::array<bool, 12> inScale{};
    int tonic = 0;
    double scrollBeat = 0.0;
    double zoom = 0.0; ///< pixels per beat; 0 fits
    double scrollY = 0.0;
    double rowHeightSetting = 14.0;
    bool fitPending = false;
    double grid = 0.25; ///< snap step in beats; <= 0 no snap
    juce::Colour rollColour{ 0xff3ddc97 };
    double playhead = -1.0;
    double editCursor = -1.0; ///< the transport's beat while it stands; -1 unknown
    double loopStart = -1.0, loopEnd = -1.0;
    bool follow = true;
    bool followPaused = false;
    bool chase = true;
    bool chasePending = false;
    juce::Rectangle<float> followChip, chaseChip;
    int scaleView = 1; ///< 0 SCALE ALL, 1 SCALE TINT, 2 SCALE FOLD
    juce::Rectangle<float> scaleChip;
    bool scaleLock = false, chordLock = false;
    int stampMode = 0; ///< chord stamp shape 0..9
    juce::Rectangle<float> keyChip;
    bool editOpen = false;

    struct WheelGesture
    {
        std::map<int, double> velocities; ///< note index -> velocity before the gesture
        double factor = 1.0;
        juce::int64 lastNotchMs = 0;
        juce::String bubble;
        juce::Point<int> anchor;
    } wheel;

    struct SavedView
    {
        double scrollBeat = 0.0, zoom = 0.0, scrollY = 0.0;
        bool active = false;
    } savedView;

    std::array<juce::Rectangle<float>, 4> propChips;
    int activeChip = -1;
    juce::Point<int> chipPressPoint;
    int propField = -1; ///< property being typed, -1 none
    int flyAnchorY = 0;
    double flyAnchorScroll = 0.0;
    int brushRow = -1;
    double brushBeat = -1.0;
    std::vector<int> rows; ///< pitches, top to bottom
    int focusNote = -1;
    std::set<int> selection;
    std::vector<std::pair<int, SongNote>> dragSnapshot;
    std::vector<SongNote>* sharedClipboard = nullptr;
    std::vector<SongNote> ownClipboard;
    juce::Point<int> lassoFrom, lassoTo;
    SongNote lastNote;
    int dragMode =
        0; ///< 0 none, 1 move, 2 right edge, 3 left edge, 4 velocity, 5 lasso, 6 brush, 7 overview, 8 keys, 9 chip
    bool dragChanged = false;
    bool erasing = false;
    bool erased = false;

    /** The bound track, or nullptr when none is bound or the index is out of
        range. */
    SongTrack* track() const;

private:
    Host& host;
    std::unique_ptr<juce::TextEditor> propEditor;

    void dropStaleIndexes();
    void endWheelGesture();
    void commit(); ///< Host::rollEdited, then repaint
    void fireWillEdit();
    int firstSelected() const;
    void readKey();
    bool isBound() const;
    bool velocityLaneShown() const;

    void dragVelocity (const juce::MouseEvent&);
    void updateLasso();
    void drawNoteAt (juce::Point<int> p);
    void beginAdjustDrag (int chip);
    void applyAdjustDrag (int dx);
    void addStampNote (double start, double length, int pitch);

    void paintStepView (juce::Graphics&);
    void paintRuler (juce::Graphics&, juce::Rectangle<int> gridBox, double endBeat);
    void paintKeysAndRows (juce::Graphics&, juce::Rectangle<int> gridBox, int firstRow, int lastRow);
    void paintNotes (juce::Graphics&, juce::Rectangle<int> gridBox);
    void paintChips (juce::Graphics&, juce::Rectangle<int> gridBox);
    void paintOverview (juce::Graphics&, juce::Rectangle<int> gridBox);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PianoRollEditor)
};

} // namespace vexadaw
