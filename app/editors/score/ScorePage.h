#pragma once

// The notation page: the tracks of the current song as an engraved,
// scrollable, editable page of sheet music, with step entry, the COMPOSE
// action and A4 PDF printing.

#include "editors/score/ScoreGeometry.h"
#include "score/ScoreModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <set>

namespace vexadaw
{
/** The page's colours; light ivory paper or dark slate. */
struct ScoreTheme
{
    juce::Colour paper, edge, ink, inkSoft, inkFaint, label, accent, take, removed, hot, selected;

    static const ScoreTheme& light();
    static const ScoreTheme& dark();
};

/** A toggle chip of the toolbar row, recorded by its painter for the mouse. */
struct ToolbarChip
{
    juce::Rectangle<float> bounds;
    juce::String label;
    int value = 0;
    bool on = false;
    juce::String tooltip;
};

/** A chip floating over a selection that asks the agent for something. */
struct ActionChip
{
    juce::Rectangle<float> bounds;
    juce::String label;
    juce::String prompt;
};

/** A (track index, note index) reference into the bound song. */
struct NoteRef
{
    int track = -1;
    int note = -1;
    bool operator<(const NoteRef& other) const noexcept
    {
        return track != other.track ? track < other.track : note < other.note;
    }
    bool operator== (const NoteRef& other) const noexcept { return track == other.track && note == other.note; }
};

/** The insertion point under the pointer. */
struct ScoreHover
{
    bool valid = false;
    int system = -1, staff = -1, bar = -1;
    double beat = 0.0, rawBeat = 0.0;
    int step = 0;
    int track = -1;
    int pitch = 60;
    juce::String label;
};

/** The notation page. It never owns the song: the main component points
    `song` at its current song. Everything the page needs from its owner
    (undo, the transport, the mixer's mute and solo, the agent, exports) goes
    through the Host it is built with. The page edits only the note lists of
    that song, bracketing every change with Host::scoreWillEdit (undo
    snapshot) and Host::scoreEdited (modified); it rebuilds its score model
    from the song on the next paint after anything marks it dirty.

    Message thread only: painting, input, its 20 Hz timer and every Host call.
    The bound song must outlive the binding (set `song` to null first). */
class ScorePage : public juce::Component, public juce::Timer, private juce::ScrollBar::Listener
{
public:
    /** The page's owner: the window in the program, a small fake in tests.
        Called on the message thread only, never from the page's constructor. */
    class Host
    {
    public:
        virtual ~Host() = default;

        // Editing: every change to the bound song's notes is bracketed.
        /** Before the first change of a gesture, key or paste (undo snapshot). */
        virtual void scoreWillEdit() = 0;
        /** After the last change of a gesture, key or paste. */
        virtual void scoreEdited() = 0;

        // Hearing.
        /** Sounds a note on a track's instrument (velocity 0..1) until stopAudition(). */
        virtual void auditionNote (int track, int pitch, float velocity) = 0;
        virtual void stopAudition() = 0;

        // The agent and the page's buttons.
        /** The selected notes changed: note indexes by track, the agent's context. */
        virtual void scoreSelectionChanged (const std::map<int, std::set<juce::uint64>>& notesByTrack) = 0;
        /** COMPOSE or an action chip: a prompt for the agent. */
        virtual void composeFromScore (const juce::String& prompt) = 0;
        /** The MIDI, XML or PDF button: kind is "midi", "xml" or "pdf". */
        virtual void exportScore (const juce::String& kind) = 0;

        // The transport.
        /** The transport position in beats (-1 when unknown). */
        virtual double transportBeat() const = 0;
        virtual bool transportPlaying() const = 0;
        /** A plain click on the page: move the transport there. */
        virtual void seekTo (double beat) = 0;
        /** The loop region in beats; start >= end (or start < 0) when there is none. */
        virtual std::pair<double, double> loopRegion() const = 0;

        // The tracks.
        virtual juce::String songTitle() const = 0;
        virtual juce::Colour trackColour (int track) const = 0;
        virtual bool isTrackMuted (int track) const = 0;
        virtual bool isTrackSoloed (int track) const = 0;
        virtual void setTrackMuted (int track, bool muted) = 0;
        virtual void setTrackSoloed (int track, bool soloed) = 0;
    };

    explicit ScorePage (Host& owner);
    ~ScorePage() override;

    /** The bound song; null shows the empty stand. */
    Song* song = nullptr;

    //==============================================================================
    /** The song changed from outside (undo, redo, reload, lanes): the
        selection is dropped unless a take is previewed; relaid out on the
        next paint. */
    void songChanged();

    /** Puts a take on the stand (read-only ghost heads and removal marks), or
        takes it off with a null take. The take must outlive the preview. */
    void setPreview (const Song* take, std::map<int, std::set<juce::String>> addedKeys,
                     std::map<int, std::vector<SongNote>> removedNotes);

    /** Rebuilds the model from the song and lays the page out when dirty. */
    void ensureLayout();
    void markDirty() noexcept { dirty = true; }

    /** Prints the score as A4 pages into a PDF file. False without a song,
        without staves (nothing written) or when the file cannot be written
        (an existing file is then left as it was). */
    bool exportPdf (const juce::File& file);

    /** The COMPOSE button's action. */
    void scoreComposePrompt();

    //==============================================================================
    // View settings.
    void setScale (float newScale);
    float getScale() const noexcept { return sp; }
    double getScroll() const noexcept { return scroll; }
    void setScroll (double newScroll);
    bool isLightPaper() const noexcept { return lightPaper; }
    const ScoreTheme& theme() const noexcept;

    /** The score preferences file (paper theme and scale) under the home folder. */
    static juce::File prefsFile();
    void loadPrefs();
    void savePrefs() const;

    //==============================================================================
    // Model, geometry and the functions every painter and the mouse use.
    const score::ScoreLayout& model() const noexcept { return layoutModel; }
    const PageGeometry& geometry() const noexcept { return page; }
    double barStart (int bar) const { return barStartOf (layoutModel, bar); }
    double barLength (int bar) const { return barLengthOf (layoutModel, bar); }
    int barAt (double beat) const { return barAtBeatOf (layoutModel, beat); }
    float xAtBeat (int bar, double offset) const { return xAtBeatOf (layoutModel, page, bar, offset, sp); }
    double beatAtX (int bar, float x) const { return beatAtXOf (layoutModel, page, bar, x, sp); }

    //==============================================================================
    // Editing, open to the window and the tests.
    static juce::String selectionKey (NoteRef ref) { return juce::String (ref.track) + ":" + juce::String (ref.note); }
    double stepLength() const noexcept;
    const HeadBox* headAt (juce::Point<float> contentPoint) const;
    using juce::Component::hitTest;
    ScoreHover hitTest (juce::Point<float> contentPoint) const;
    SongNote* noteAt (NoteRef ref) const;
    bool isDrumTrack (int track) const;
    bool isLocked (int track) const;
    NoteRef appendNote (int track, double start, double length, int pitch, double velocity);
    void insertAt (juce::Point<float> contentPoint);
    void stepInsertLetter (juce::juce_wchar letter);
    void deleteNotes (std::vector<NoteRef> refs);
    void deleteSelection();
    void copySelection();
    void pasteAt (double beat);
    void selectAll();
    void selectStaff (int staff);
    void toggleStaffMuteSolo (int staff, bool mute);
    bool staffMuted (int staff) const;
    bool staffSoloed (int staff) const;
    void audition (int track, int pitch, float velocity);
    void auditionFor (int track, int pitch, float velocity, int stopAfterMs);
    void revealBeat (double beat);
    void cyclePart();
    void onChip (int value);
    void enterStepMode();

    juce::String positionText (double beat) const;
    juce::String noteDescription (NoteRef ref) const;
    juce::String pitchName (int pitch) const;
    static juce::String shortNumber (double x);

    //==============================================================================
    // Interaction state (read by the painters and the tests).
    std::map<juce::String, NoteRef> selection;
    void publishSelection();
    ScoreHover hover;
    juce::String hoverTip;
    juce::Point<float> lastMouse;

    int insertType = 8;
    bool dottedInsert = false, tripletInsert = false;
    bool stepMode = false;
    double stepBeat = 0.0;
    int stepTrack = -1;
    int lastPitch = -1;

    double grid = 0.0;
    bool mergeDrums = true;
    int focusTrack = -2;
    int composePart = -1;
    bool helpCard = false;
    bool auditioning = false;
    juce::int64 scrollHoldUntil = 0;

    struct ClipNote
    {
        int track = 0;
        double offset = 0.0, length = 0.0;
        int pitch = 60;
        double velocity = 0.8;
    };
    std::vector<ClipNote> clipboard;
    double copiedStart = 0.0, copiedSpan = 0.0;

    std::vector<ToolbarChip> toolbarChips;
    std::vector<ActionChip> actionChips;

    /** The millisecond clock the follow pause reads; tests replace it. */
    std::function<juce::int64()> clock;

    bool isPreviewing() const noexcept { return previewOn; }
    /** The take on the stand (null: none) and its added notes' keys by track. */
    const Song* previewedTake() const noexcept { return takeSong; }
    const std::map<int, std::set<juce::String>>& previewAddedKeys() const noexcept { return takeAdded; }
    /** The staff space the last print was laid out at (0 before the first). */
    float lastPrintScale() const noexcept { return printedScale; }
    bool isPrinting() const noexcept { return printing; }

    juce::TextEditor vibeEditor, instrumentsEditor;
    juce::TextButton composeButton, midiButton, xmlButton, pdfButton;
    juce::ScrollBar scrollBar{ true };

    //==============================================================================
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void parentSizeChanged() override;
    /** While the transport plays: follows the playhead's system and
        repaints what the playhead changes (playheadArea() of its old and new
        beat); the tick after a stop repaints the last area once more. */
    void timerCallback() override;

    /** What the playhead at a beat changes on screen: its bar's highlight,
        the notes that sound there and its line, over the bar's system
        (component coordinates; empty without a bar to show). */
    juce::Rectangle<int> playheadArea (double beat) const;

    /** Paints the page content of one system (used by paint and the PDF). */
    void paintSystem (juce::Graphics& g, int system);
    void paintPaper (juce::Graphics& g);
    void paintTitle (juce::Graphics& g, float y);

    /** The title area of the toolbar row, left of the buttons and editors. */
    juce::Rectangle<int> toolbarTitleArea() const noexcept { return titleArea; }

    // Music font.
    juce::Font musicFont (float size) const;
    void drawGlyph (juce::Graphics& g, juce::juce_wchar glyph, float x, float y, float size) const;
    static bool hasMusicFont();

    /** Line y of the beam of an element at x. */
    float beamY (const score::ScoreMeasure& measure, const score::ScoreBeam& beam, const BarLayout& bar, float top,
                 float x) const;

private:
    juce::Rectangle<int> shownPlayheadArea; ///< the last area the timer asked to repaint for the playhead
    double shownScroll = 0.0;               ///< the scroll that area was asked at
    void scrollBarMoved (juce::ScrollBar*, double newRangeStart) override;
    void layout();
    void updateScrollBar();
    double maxScroll() const;
    juce::int64 now() const;

    // Painters (ScorePage_Engraving.cpp, ScorePage_Notes.cpp, ScorePage_Overlays.cpp).
    void paintSystemMarks (juce::Graphics& g, const ScoreSystem& system);
    void paintDynamics (juce::Graphics& g, const ScoreSystem& system);
    /** Where a staff's dynamics row starts: under its lowest notehead. */
    float dynamicsTop (const score::ScoreStaff& staff, float staffTop) const;
    void paintTies (juce::Graphics& g, const ScoreSystem& system);
    void paintStaff (juce::Graphics& g, const ScoreSystem& system, int staff);
    void paintElement (juce::Graphics& g, const score::ScoreMeasure& measure, const score::ScoreElement& element,
                       const BarLayout& bar, float x, float top);
    void paintBeam (juce::Graphics& g, const score::ScoreMeasure& measure, const score::ScoreBeam& beam,
                    const BarLayout& bar, float top);
    void paintToolbar (juce::Graphics& g);
    void paintEmptyStand (juce::Graphics& g);
    void paintHoverGhost (juce::Graphics& g);
    void paintHoverTip (juce::Graphics& g);
    void paintStepCursor (juce::Graphics& g);
    void paintStatusLine (juce::Graphics& g);
    void paintActionChips (juce::Graphics& g);
    void paintHelpCard (juce::Graphics& g);
    float naturalStemEnd (const score::ScoreElement& element, float top) const;
    float stemX (const score::ScoreElement& element, float columnX) const;

    bool trackExists (int track) const;
    void finishEdit();
    void keyArrows (const juce::KeyPress& key);
    bool isSelected (NoteRef ref) const { return selection.count (selectionKey (ref)) > 0; }
    juce::Rectangle<float> selectionBounds() const;

    score::ScoreLayout layoutModel;
    PageGeometry page;
    bool dirty = true;

    float sp = 5.0f;
    double scroll = 0.0;
    bool lightPaper = true;
    int widthOverride = 0;
    bool printing = false;
    float printedScale = 0.0f;

    bool previewOn = false;
    const Song* takeSong = nullptr;
    std::map<int, std::set<juce::String>> takeAdded;
    std::map<int, std::vector<SongNote>> takeRemoved;

    double playhead = -1.0;
    bool playing = false;

    struct Drag
    {
        bool dragging = false, moved = false, band = false, resize = false;
        NoteRef grabbed;
        juce::Point<float> start, corner;
        int lastRows = 0, lastChromaticRows = 0;
        double lastDt = 0.0;
        struct Held
        {
            NoteRef ref;
            double start = 0.0, length = 0.0;
            int pitch = 60;
        };
        std::vector<Held> notes;
    } drag;

    juce::Rectangle<int> titleArea;
    mutable juce::Font cachedMusicFont;
    mutable float cachedMusicSize = -1.0f;

    Host& host;
    std::shared_ptr<ScorePage*> alive; ///< cleared at destruction: delayed calls check it

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScorePage)
};

/** Writes page images as a PDF 1.4 file of A4 pages (JPEG, quality 0.9)
    through a temporary file; false for no pages, a page that cannot be
    encoded or a file that cannot be written (nothing replaced then). */
bool writeScorePdf (const std::vector<juce::Image>& pages, const juce::File& file);

/** The PDF file bytes for these pages (empty on failure). */
juce::MemoryBlock buildScorePdf (const std::vector<juce::Image>& pages);
} // namespace vexadaw
