#pragma once

#include "engine/plugins/LevelMeasurer.h"
#include "session/SongDiff.h"
#include "song/Song.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

namespace vexadaw
{

class BodyRaster;
struct AudioPeaks;

/** The settling animation of the last accepted take: its start on the
    millisecond counter (0: none) and, per track name, the noteKey() texts of
    the notes that landed with it. Owned by the main component; lanes read it
    through TrackLane::settleSource while they paint. */
struct SettleWave
{
    juce::uint32 startMs = 0;
    std::map<juce::String, std::set<juce::String>> notes;
};

/** One row of the arrangement: a header on the left (name, colour strip,
    level meter, mute and solo, volume and pan, chips for the source, the
    effects, the sends and the take's changes) and the body to its right,
    where the track's notes, audio clips and automation lie on the timeline.

    The lane holds no song data of its own: it points at a SongTrack and a
    TrackDiff owned elsewhere (refreshed through trackSource and diffSource)
    and reports every user action through the std::function members below,
    each a no-op while empty. The body is rendered once into bodyImage and
    reused until bodyStale is set.

    Geometry: H = min(width, 210) is the header width; the body starts 4 px
    right of it and is inset 4 px from the other edges. Positions on the
    timeline are quarter-note beats. Hit tests compare x with the fixed 210.

    Message thread only; the level measurer is filled by the audio threads
    and read here through its own read-and-reset operation. */
class TrackLane : public juce::Component, public juce::DragAndDropTarget
{
public:
    TrackLane();
    ~TrackLane() override;

    static constexpr int headerWidth = 210;

    //==============================================================================
    // Children (public: the owner sets toggle states without notification).
    juce::TextButton muteButton{ "M" }, soloButton{ "S" };
    juce::Slider volumeSlider, panSlider;
    juce::Label nameLabel;

    //==============================================================================
    // What the lane shows; the owner writes these directly.
    const SongTrack* track = nullptr;
    const TrackDiff* diff = nullptr;
    int laneIndex = -1;
    double totalBeats = 16.0;
    double bpm = 120.0;
    double snapBeats = 0.25;
    std::vector<double> sectionBeats;
    double playheadBeat = -1.0;
    double viewStartBeat = 0.0;
    double zoom = 0.0; ///< pixels per beat; 0 or less fits the timeline
    int bandTop = 0, bandBottom = 16777216;

    // The selection mirror.
    bool headerLit = false;
    std::set<juce::uint64> litNotes;
    std::set<int> litClips;
    bool clipBlockElsewhere = false;
    bool mixedFlag = false;

    bool bodyStale = true;
    /** The view bodyImage was rendered at: its first beat and pixels per beat. */
    double bodyViewStart = 0.0, bodyPixelsPerBeat = 0.0;
    /** Set when the view moved while bodyImage was up to date: paints show
        that picture stretched and shifted to the new view until settleBody()
        renders the body again (the lane panel does so in a later tick). */
    bool bodyViewPending = false;
    /** Pictures of bodies that lanes of the last rebuild rendered, by the
        key of what they show; a lane whose key is there takes the picture
        instead of rendering it again (set by the lane panel; may be null). */
    std::unordered_map<juce::uint64, juce::Image>* bodyCache = nullptr;
    /** The key of what bodyImage shows (0: unknown or not to be kept). */
    juce::uint64 bodyKey = 0;
    double blockOffset = 0.0;
    bool highlight = false;
    /** Where the last paint of the header drew the source chip and the
        effects chip (empty while the lane is too short for chips). */
    juce::Rectangle<int> sourceChipBounds, fxChipBounds;
    juce::Image bodyImage;

    // The level meter.
    engine::LevelMeasurer::Ptr meterSource;
    engine::LevelMeasurer::Client meterClient;
    static constexpr float meterFloorDb = -100.0f;
    float meterLevel = meterFloorDb, meterPeak = meterFloorDb;
    /** The level and peak the meter column shows, the level the colour
        edge (strip and halo) shows and the level the header's glow shows,
        as the last repaint of each asked for (tick() sets them). */
    float meterPaintedLevel = meterFloorDb, meterPaintedPeak = meterFloorDb;
    float edgePaintedLevel = meterFloorDb, glowPaintedLevel = meterFloorDb;
    int peakHoldTicks = 0;
    /** The meter's values as the header draws them: a level under -48 dB
        fills nothing and a peak of -47 dB or less draws no mark, so each
        reads as the bottom of its range there. */
    static float shownMeterLevel (float db) noexcept { return juce::jmax (db, -48.0f); }
    static float shownMeterPeak (float db) noexcept { return db > -47.0f ? db : meterFloorDb; }
    /** The level the header's glow is drawn at: the level above -42 dB in
        steps of 2 dB (a step changes no pixel of the glow by more than two
        levels of 255), -42 below. */
    static float glowLevel (float db) noexcept { return 2.0f * std::round (juce::jmax (db, -42.0f) / 2.0f); }
    /** The row of the header's chips (source, effects, sends, the take's
        changes), between the name and the mute and solo row: from a lane
        minChipHeight pixels tall (the default window's lanes are 47), empty
        below that. */
    juce::Rectangle<int> chipRow() const;
    static constexpr int minChipHeight = 46;
    /** From this lane height the volume and pan sliders carry a caption
        (VOL, PAN) in a slot this wide on their left. */
    static constexpr int sliderCaptionHeight = 44, sliderCaptionWidth = 17;
    /** The caption slot left of a slider (lane coordinates; empty without one). */
    juce::Rectangle<int> sliderCaption (const juce::Slider& slider) const;
    /** The header's meter column with its peak mark (lane coordinates). */
    juce::Rectangle<int> meterColumn() const;
    /** The header's left edge: the colour strip and its halo, which follow
        the level (lane coordinates). */
    juce::Rectangle<int> colourEdge() const;
    /** What the playhead at a beat paints over the body: its line, its glow
        and the lit notes behind it (lane coordinates; empty where nothing of
        it shows). */
    juce::Rectangle<int> playheadStrip (double beat) const;
    /** The pixel column the playhead's line at a beat is drawn in: whole
        pixels, so a step within a pixel changes nothing on screen. */
    int playheadX (double beat) const;
    /** Paints the playhead at playheadBeat over the body (lane coordinates):
        its glow, its line and the notes just played lit behind it. The
        lane's panel draws it over the lanes; a lane's own paint does not. */
    void paintPlayhead (juce::Graphics&);

    // The animation clocks (unsigned millisecond counter stamps).
    std::map<juce::String, juce::uint32> arrivals;
    juce::uint32 arrivalHoldUntil = 0;
    juce::uint32 fadeStartMs = 0;
    float fadeStartAlpha = 0.0f;
    bool ticking = false;
    bool fadeKnown = false, fadeTarget = false;

    // Gesture state (the gestures live with the lane's mouse handling).
    int dragClip = -1, dragZone = 0;
    double dragAnchorBeat = 0.0, dragStart0 = 0.0, dragLength0 = 0.0, dragStart = 0.0, dragLength = 0.0;
    bool reordering = false, resizing = false, contextDragStarted = false, lassoActive = false, blockDragActive = false;
    int resizeStartHeight = 0;
    int autoDragLane = -1, autoDragPoint = -1;
    double autoRangeLow = 0.0, autoRangeHigh = 1.0;

    //==============================================================================
    // Callbacks, all empty after construction.
    std::function<const SongTrack*()> trackSource;
    std::function<const TrackDiff*()> diffSource;
    std::function<const SettleWave*()> settleSource;
    std::function<double (double bar)> beatOfBar;
    std::function<double (double beat)> barOfBeat;
    std::function<void (bool additive)> onSelect;
    std::function<void()> onOpenRoll, onOpenFx;
    std::function<void (int slot)> onOpenFace;
    std::function<juce::PopupMenu()> soundMenu, selectionMenu;
    std::function<void (const juce::String&)> onRename;
    std::function<void()> onDuplicateTrack, onDeleteTrack, onShowHistory, onSelectAllNotes, onDuplicateRegion,
        onClearRegion;
    std::function<void (int direction)> onMoveTrack;
    std::function<void (const juce::String&)> onSetColour;
    std::function<void (bool)> onMute, onSolo;
    std::function<void (double)> onVolume, onPan;
    std::function<void (double beat)> onDrumStep;
    std::function<void (int note)> onToggleNote;
    std::function<void (const juce::MouseEvent&, int phase)> onBlockDrag, onLasso, onReorder;
    std::function<void (int clip, bool additive)> onSelectClip;
    std::function<void (int clip, int kind, double value)> onClipEdit;
    std::function<void (const std::vector<int>&, double beats, bool clone)> onMoveClips;
    std::function<void (double offset)> onBlockPreview;
    std::function<void (int lane, int point, double beat, double value, int kind)> onAutoEdit;
    std::function<void (const juce::String& category, const juce::String& item, double beat)> onDrop;
    std::function<void (double beat, double delta, bool zoom)> onWheel;
    std::function<void (double delta, bool zoom)> onHeaderWheel;
    std::function<bool (double delta)> onScrollWheel;
    std::function<void (int pixels)> onHeightDrag;
    std::function<void()> onHeightCommit;

    /** Empties every callback above; the rebuild does this to a lane it
        retires, so that nothing a retired lane still does reaches its owner.
        The callables themselves live on until the lane is deleted, since the
        rebuild may run inside one of them (a rename from the name label). */
    void clearCallbacks();

    //==============================================================================
    /** Points the lane at a track (null: an empty lane) with the timeline's
        length; takes name, gain, pan and colours from it. */
    void setTrack (const SongTrack* track, double totalBeats);

    /** Asks trackSource and diffSource for the current pointers; a change
        marks the body stale. */
    void refreshBindings();

    /** The track's colour when it is "#" and six hex digits, else the track
        table entry of laneIndex, else (index below 0) orange. */
    juce::Colour laneColour() const;

    double pixelsPerBeat() const;
    double xToBeat (int x) const;
    float beatToX (double beat) const;
    juce::Rectangle<int> bodyBounds() const;

    /** A sample kit whose id holds "drum", or a name matching
        kick|snare|hat|clap|perc|808|drum|shaker|rim (any case). */
    bool isDrumLane() const;

    /** The main timer's step (30 Hz), after the owner set playheadBeat. */
    void tick();

    void toggleMute();
    void toggleSolo();

    /** Binds the level meter to a track's measurer (null detaches). */
    void attachMeter (engine::LevelMeasurer::Ptr source);
    void detachMeter();

    // The animation clocks (now: the millisecond counter).
    bool hasTakeChanges() const;
    void updateDiffFade (juce::uint32 now);
    float fadeAlpha (juce::uint32 now) const;
    void recordArrivals (juce::uint32 now);
    float arrivalWeight (const juce::String& key, juce::uint32 now) const;

    /** The clock the animations read; tests replace it. */
    std::function<juce::uint32()> clock;

    //==============================================================================
    // The body (TrackLaneBody.cpp).

    /** Renders the body into bodyImage (w x h) and clears bodyStale; keeps
        the picture when what it shows has not changed, or takes it from the
        body cache. */
    void renderBody (int w, int h);

    /** Shows the timeline from viewStartBeat at zoom pixels per beat (0 or
        less fits). A body that is up to date is not rendered at once: it is
        shown stretched to the new view (bodyViewPending) until settleBody.
        While capturing, or when the body is stale anyway, it renders at the
        next paint. Repaints the body either way. */
    void setView (double viewStartBeat, double zoom);

    /** Renders a body left pending by setView at the current view and
        repaints it; false when nothing was pending. */
    bool settleBody();

    /** The picture a paint shows in the body: bodyImage, or while a view
        change is pending, bodyImage resampled to the current view (columns
        the old picture does not cover show the bare background). */
    const juce::Image& shownBody();

    /** A 64-bit hash of everything the body picture shows at w x h: size,
        colour, view, bar grid, sections, notes, clips (and whether their
        peaks, one entry per clip, are known), automation and the selection mirror. 0 while the
        picture moves by itself (a take's changes, the settling wave, the
        fade) and is not to be kept. */
    juce::uint64 computeBodyKey (int w, int h, const std::vector<std::shared_ptr<const AudioPeaks>>& clipPeaks) const;

    /** A clip's length as drawn and hit: lengthBeats, or to the timeline's
        end (at least half a beat) when it has none. */
    double effectiveClipLength (const SongAudioClip&) const;

    struct NoteRows
    {
        int lo = 60, hi = 72, span = 12;
    };
    NoteRows noteRows() const;

    /** Clip under a lane point, -1 for none; zone 1 body, 2 start edge, 3 end. */
    int clipAt (juce::Point<int> p, int& zone) const;
    int noteAt (juce::Point<int> p) const;
    bool isOverLitNote (juce::Point<int> p) const;
    /** Whether a lane point falls on a note's pill (2 px of grab either side),
        with the rows, pixels per beat and body height of this paint. */
    bool notePillCovers (const SongNote&, juce::Point<int> p, const NoteRows&, double ppb, int bodyHeight) const;
    bool autoPointAt (juce::Point<int> p, int& lane, int& point) const;
    double valueAtY (int y) const;
    static std::pair<double, double> autoValueRange (const SongAuto&);

    //==============================================================================
    void paint (juce::Graphics&) override; // TrackLanePaint.cpp
    void resized() override;
    bool hitTest (int x, int y) override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    //==============================================================================
    // Gestures and menus (LaneGestures.cpp).
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    /** The lane menu (right press on the header or on empty body). */
    juce::PopupMenu buildLaneMenu();
    /** The clip menu of a clip (empty for an index outside the list or
        without onClipEdit); its actions use the clip index given here. */
    juce::PopupMenu buildClipMenu (int clip);
    /** Builds and shows the clip menu at the mouse. */
    void clipMenu (int clip);

    /** The mouse cursor a point of the lane asks for. */
    juce::MouseCursor::StandardCursorType cursorAt (juce::Point<int>) const;

    /** Whether the split key (numeric-keypad plus or K) is held: the
        keyboard's state; tests replace it. */
    std::function<bool()> splitKeyDown = []
    {
        return juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::numberPadAdd) ||
               juce::KeyPress::isKeyCurrentlyDown ('k') || juce::KeyPress::isKeyCurrentlyDown ('K');
    };

private:
    int headerPixels() const { return juce::jmin (getWidth(), headerWidth); }
    int bodyImageHeight() const { return juce::jmax (0, getHeight() - 8); }
    juce::uint32 now() const;
    void drawNotePill (BodyRaster&, const SongNote&, juce::Colour, bool lit, float arrival, double ppb, double endBeat,
                       int bh, const NoteRows&) const;
    void drawAutomation (juce::Graphics&, BodyRaster&, const std::vector<SongAuto>&, juce::Colour, bool dashed,
                         double ppb, double endBeat, int bh, juce::uint32 now) const;
    juce::ColourGradient cardGradient() const;
    void paintHeader (juce::Graphics&);
    void paintLevelParts (juce::Graphics&);
    void paintCardAndHeader (juce::Graphics&);
    void keepHeaderPicture (float scale);
    juce::uint64 headerPictureKey (float scale) const;
    void paintGhosts (juce::Graphics&);
    void toggleClipPick (int clip);
    void showLaneMenu();
    bool meterAttached = false;
    juce::Image cardImage;
    // The header's own drawing (the children paint themselves), kept while
    // nothing it shows changes, at the screen's pixel scale.
    juce::Image headerImage, headerOpaque; // the latter over the opaque card
    juce::Image cardOpaque;
    juce::uint64 headerKey = 0;
    juce::Image backdropImage; // the body's background, kept across renders
    const juce::Image& backdrop (int w, int h);
    juce::Image previewImage; // bodyImage stretched to a pending view (kept: a fresh one costs page faults)
    double previewViewStart = 0.0, previewPixelsPerBeat = 0.0;
    juce::Colour backdropColour;
    bool backdropLit = false;
    juce::Point<int> backdropAt;
    std::vector<std::shared_ptr<void>> retiredCallbacks;

    template <typename Callback>
    void retire (Callback& callback)
    {
        if (callback)
            retiredCallbacks.push_back (std::make_shared<Callback> (std::move (callback)));
        callback = nullptr;
    }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackLane)
};

/** True while the snapshot harness captures: every animation shows its end
    state. True when VEXADAW_SNAPSHOT, VEXADAW_SNAP_GHOST or
    VEXADAW_SNAP_AUDSTREAM is present (any value), read at first use; tests
    may set it. */
bool isCapturing();
void setCapturing (bool);

} // namespace vexadaw
