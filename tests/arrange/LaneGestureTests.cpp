// What a press on a lane means (modifiers x zones), the clip drags with
// their trims and snapping, the release rules and the lane and clip menus,
// all through synthetic mouse events on a lane.
#include "ArrangeTestSupport.h"

#include <gtest/gtest.h>

using namespace vexadaw;
using vexadaw::test::LaneFixture;
using vexadaw::test::note;

namespace
{
// Builds the event that the lane and its children would get from JUCE: `p` is the current position
// and `down` is where the button went down, so a press passes the same point twice. The dragged
// flag stays false and the click count stays 1 even for drags, so movement shows only as the
// difference between the two points.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<int> p, juce::ModifierKeys mods, juce::Point<int> down)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    return juce::MouseEvent (source, p.toFloat(), mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                             juce::Time::getCurrentTime(), down.toFloat(), juce::Time::getCurrentTime(), 1, false);
}

/** A 618 x 80 lane over 16 beats (25 px a beat from x 214): notes at beats 1 and 3, one clip from 8 to
    12; every callback writes a line to `log`. */
struct GestureLane : LaneFixture
{
    // Filled by the callbacks in call order, which lets one joined string check both what was
    // called and in which sequence.
    juce::StringArray log;
    // What `splitKeyDown` answers. The lambda reads it at press time, so a table row can set it
    // after construction.
    bool split = false;

    GestureLane()
        : LaneFixture (618, 80)
    {
        // Not a drum name: the same press on an empty body logs a drum step once the track is
        // called "kick".
        track.name = "keys";
        track.notes = { note (1.0, 60, 1.0), note (3.0, 72, 1.0) };
        SongAudioClip clip;
        clip.file = "a.wav";
        clip.startBeat = 8.0;
        clip.lengthBeats = 4.0;
        track.audioClips = { clip };
        show (16.0);
        // A fixed place for the chip, so that the press at (160, 10) lands on it (x 150 to 189, y
        // 5 to 20) without relying on a painted header.
        lane.fxChipBounds = { 150, 5, 40, 16 };
        lane.splitKeyDown = [this] { return split; };
        auto& l = lane;
        l.onSelect = [this] (bool additive) { log.add ("select " + juce::String (additive ? "add" : "one")); };
        // Phase 0 is the press itself; the lasso and block callbacks below number their phases the
        // same way.
        l.onReorder = [this] (const juce::MouseEvent&, int phase) { log.add ("reorder " + juce::String (phase)); };
        l.onLasso = [this] (const juce::MouseEvent&, int phase) { log.add ("lasso " + juce::String (phase)); };
        l.onBlockDrag = [this] (const juce::MouseEvent&, int phase) { log.add ("block " + juce::String (phase)); };
        l.onToggleNote = [this] (int n) { log.add ("note " + juce::String (n)); };
        // Clip -1 stands for no clip: a plain press on an empty body sends it to clear lit clips.
        l.onSelectClip = [this] (int c, bool additive)
        { log.add ("clip " + juce::String (c) + (additive ? " add" : " one")); };
        // The meaning of `v` depends on `kind`. As the tables below expect: 0 moves the clip and 1
        // trims its start, both giving a start beat; 2 trims the end and gives a length in beats;
        // 6 splits at a beat; 7 clones to a new start beat.
        l.onClipEdit = [this] (int c, int kind, double v)
        { log.add ("edit " + juce::String (c) + " " + juce::String (kind) + " " + juce::String (v, 3)); };
        l.onMoveClips = [this] (const std::vector<int>& clips, double beats, bool clone)
        {
            log.add ("moveClips " + juce::String ((int)clips.size()) + " " + juce::String (beats, 3) +
                     (clone ? " clone" : ""));
        };
        // Kinds as the tests below expect them: 0 while a point is dragged, 1 on its release, 2
        // for a new point and 3 for a deletion. A new point has no index yet, so `p` is -1.
        l.onAutoEdit = [this] (int a, int p, double beat, double value, int kind)
        {
            log.add ("auto " + juce::String (a) + " " + juce::String (p) + " " + juce::String (beat, 2) + " " +
                     juce::String (value, 2) + " " + juce::String (kind));
        };
        l.onOpenFx = [this] { log.add ("fx"); };
        l.onDrumStep = [this] (double beat) { log.add ("drum " + juce::String (beat, 2)); };
        // An offset from where the clips started, not a beat on the timeline, so a drag from beat
        // 10 to 11 previews 1.000.
        l.onBlockPreview = [this] (double offset) { log.add ("preview " + juce::String (offset, 3)); };
        l.onHeightDrag = [this] (int px) { log.add ("height " + juce::String (px)); };
        l.onHeightCommit = [this] { log.add ("heights saved"); };
        l.onOpenRoll = [this] { log.add ("roll"); };
        l.onHeaderWheel = [this] (double d, bool zoom)
        { log.add ("header wheel " + juce::String (d) + (zoom ? " zoom" : "")); };
        // Returns false, meaning that the window had nothing to scroll, so the lane goes on to
        // `onWheel` and a plain vertical wheel over the body logs both lines.
        l.onScrollWheel = [this] (double)
        {
            log.add ("scroll");
            return false;
        };
        l.onWheel = [this] (double, double d, bool zoom)
        { log.add ("wheel " + juce::String (d) + (zoom ? " zoom" : "")); };
    }

    // Rounds to a whole pixel because the events are built from integer points. At 25 px a beat
    // one pixel is 0.04 beats, so beat 8 becomes x 414 exactly, while beat 1.3 can only be hit to
    // within half a pixel.
    juce::Point<int> at (double beat, int y) const { return { (int)std::round (lane.beatToX (beat)), y }; }

    /** A point over note n. */
    juce::Point<int> onNote (int n) const
    {
        // Tries each row from the top, half a beat into the note, and asks the lane's own hit
        // test. The tests therefore need not know how pitches are laid out vertically.
        for (int y = 0; y < lane.getHeight(); ++y)
            if (const auto p = at (track.notes[(size_t)n].start + 0.5, y); lane.noteAt (p) == n)
                return p;
        // A non-fatal failure: the test goes on with the point (0, 0), so later mismatches in the
        // same row may just follow from this one.
        ADD_FAILURE() << "no point over note " << n;
        return {};
    }

    // Sends a mouse down with no release and returns the calls of that press alone. The lane stays
    // in its pressed state afterwards, so a test that needs a clean start takes a new lane or
    // finishes the gesture.
    juce::String press (juce::Point<int> p, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        log.clear();
        lane.mouseDown (mouseAt (lane, p, mods, p));
        return log.joinIntoString (", ");
    }

    // Runs a whole gesture: a plain left press, one drag step straight to `to`, then the release.
    // `upMods` reaches the release alone, which is how a modifier that counts at the end, such as
    // alt for cloning, is told apart from one held at the press.
    juce::String drag (juce::Point<int> from, juce::Point<int> to,
                       juce::ModifierKeys upMods = juce::ModifierKeys::leftButtonModifier)
    {
        press (from);
        // Drops what the press logged, such as the selection, so the result holds just the calls
        // of the drag and the release.
        log.clear();
        lane.mouseDrag (mouseAt (lane, to, juce::ModifierKeys::leftButtonModifier, from));
        lane.mouseUp (mouseAt (lane, to, upMods, from));
        return log.joinIntoString (", ");
    }
};

const auto left = juce::ModifierKeys::leftButtonModifier;
const auto right = juce::ModifierKeys::rightButtonModifier;
// Merges key flags with a button. The button has to be part of the modifiers because JUCE tells a
// left press from a right one by these same flags.
juce::ModifierKeys with (int flags, juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier)
{
    return juce::ModifierKeys (flags | button.getRawFlags());
}
} // namespace

// Each row is one press on a lane of its own, compared with the full list of calls, so an extra
// call fails just as a missing one does. The rows take positions from four areas: the strip along
// the bottom edge, the grip at the far left, the rest of the header, and the body from x 214 on.
TEST (LaneGestures, PressDispatchTable)
{
    using MK = juce::ModifierKeys;
    struct Case
    {
        const char* what;
        // A function rather than a point, because beat and note positions can be worked out only
        // once the row's lane exists and has been prepared.
        std::function<juce::Point<int> (GestureLane&)> where;
        juce::ModifierKeys mods;
        const char* calls;
        // Changes the lane before the press; left empty, the row uses the fixture as built.
        std::function<void (GestureLane&)> prepare = {};
    };
    const auto fixed = [] (int x, int y) { return [x, y] (GestureLane&) { return juce::Point<int> (x, y); }; };
    // Beat 6 serves as the empty body, since the notes start at beats 1 and 3 and the clip covers
    // 8 to 12.
    const auto beat = [] (double b, int y) { return [b, y] (GestureLane& f) { return f.at (b, y); }; };
    const auto noteOf = [] (int n) { return [n] (GestureLane& f) { return f.onNote (n); }; };
    // Two identical automation lanes, so the index 0 in the expected call proves that the first is
    // chosen. Their point sits at beat 6 and the press comes at beat 8, so the press adds a point
    // instead of grabbing the existing one.
    const auto automation = [] (GestureLane& f)
    {
        SongAuto a;
        a.target = "pan";
        a.points = { { 6.0, 0.0, 0.0 } };
        f.track.automation = { a, a };
    };
    // Lights note 1 only, so one setup serves both rows: pressing note 1 starts a block drag,
    // while pressing note 0 just selects the track.
    const auto litNote = [] (GestureLane& f) { f.lane.litNotes = { 1 }; };
    const auto litClip = [] (GestureLane& f) { f.lane.litClips = { 0 }; };

    // For the drum row, beat 1.3 is 32.5 px into the body; whichever neighbouring pixel is hit
    // reads as 1.28 or 1.32 beats and lands on the sixteenth at 1.25. The two alt rows on the body
    // differ in automation: without any, alt does nothing there, not even select.
    const Case cases[] = {
        { "height strip", fixed (50, 76), left, "" },
        { "grip", fixed (5, 30), left, "reorder 0" },
        { "shift on empty body", beat (6.0, 40), with (MK::shiftModifier), "lasso 0" },
        { "shift on a clip", beat (10.0, 40), with (MK::shiftModifier), "clip 0 add" },
        { "alt without automation", beat (6.0, 40), with (MK::altModifier), "" },
        { "alt on empty body with automation adds to the first lane", beat (8.0, 8), with (MK::altModifier),
          "auto 0 -1 8.00 1.00 2", automation },
        { "alt on the header selects", fixed (100, 30), with (MK::altModifier), "select one" },
        { "ctrl on a note", noteOf (1), with (MK::ctrlModifier), "note 1" },
        { "ctrl between notes selects additively", beat (6.0, 40), with (MK::ctrlModifier), "select add" },
        { "a lit note carries the block", noteOf (1), left, "block 0", litNote },
        { "an unlit note selects", noteOf (0), left, "select one", litNote },
        { "header", fixed (100, 30), left, "select one" },
        { "effect chip", fixed (160, 10), left, "select one, fx" },
        { "clip body picks the clip", beat (10.0, 40), left, "select one, clip 0 one" },
        { "a lit clip is not picked again", beat (10.0, 40), left, "select one", litClip },
        { "split key on a clip", beat (10.0, 40), left, "select one, edit 0 6 10.000",
          [] (GestureLane& f) { f.split = true; } },
        { "empty body clears lit clips", beat (6.0, 40), left, "select one, clip -1 one", litClip },
        { "empty body with nothing lit", beat (6.0, 40), left, "select one" },
        { "drum lane step", beat (1.3, 40), left, "select one, drum 1.25",
          [] (GestureLane& f) { f.track.name = "kick"; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new lane per row, because a press leaves state behind and no release follows to end
        // it.
        GestureLane f;
        if (c.prepare)
            c.prepare (f);
        // Comes after `prepare`, so that the lane is handed the track as the row changed it. What
        // `prepare` lit on the lane has to survive this call, as the lit rows rely on it.
        f.lane.setTrack (&f.track, 16.0);
        EXPECT_EQ (f.press (c.where (f), c.mods), c.calls);
    }
}

// One lane serves all the rows: the callbacks only log and nothing writes an edit back, so the
// clip still covers beats 8 to 12 at the start of each drag.
TEST (LaneGestures, ClipDragsTrimSnapAndRelease)
{
    GestureLane f;
    const int y = 40;
    struct Case
    {
        const char* what;
        // Beats where the drag starts and ends. Starting at 8 grabs the clip's start edge, at 12
        // its end edge and at 10 its body.
        double from, to;
        juce::ModifierKeys upMods;
        const char* calls;
    };
    // For the body row, 10 to 12.1 is 52 or 53 px, about 2.1 beats, so the start goes from 8 to
    // about 10.1 and snaps to 10.000. For the end edge, 12 to 13.4 is 35 px or 1.4 beats, so the
    // length goes from 4 to 5.4 and snaps to 5.500. The last row moves a single pixel and must log
    // no edit at all.
    const Case cases[] = {
        // A sixteenth grid: the body lands on 0.25-beat steps.
        { "body", 10.0, 12.1, left, "edit 0 0 10.000" },
        { "body with alt at release clones", 10.0, 11.0, with (juce::ModifierKeys::altModifier), "edit 0 7 9.000" },
        { "before beat 0 stops at 0", 10.0, -40.0, left, "edit 0 0 0.000" },
        { "start edge past the end keeps a quarter beat", 8.0, 15.0, left, "edit 0 1 11.750" },
        { "start edge before 0", 8.0, -3.0, left, "edit 0 1 0.000" },
        { "end edge to nothing keeps a quarter beat", 12.0, 7.0, left, "edit 0 2 0.250" },
        { "end edge", 12.0, 13.4, left, "edit 0 2 5.500" },
        { "released where it started", 10.0, 10.05, left, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // No lit clips, so that each row drags the clip alone and none inherits a selection from
        // the row before.
        f.lane.litClips.clear();
        f.lane.dragClip = -1;
        const auto from = f.at (c.from, y);
        const auto to = juce::Point<int> ((int)std::round (f.lane.beatToX (c.to)), y);
        auto calls = f.drag (from, to, c.upMods);
        EXPECT_EQ (calls, c.calls);
        // The release must let go of the clip whatever the outcome, including the row that
        // produced no edit; otherwise the next gesture would start with a clip still held.
        EXPECT_EQ (f.lane.dragClip, -1);
    }

    // With clips lit on another lane, the drag previews its offset there and
    // hands the whole selection over; a release in place clears the preview.
    f.lane.litClips = { 0 };
    // Switches the drag from a single `onClipEdit` to a preview followed by `onMoveClips`, which
    // gets this lane's lit clips and a shared offset instead of a new start beat.
    f.lane.clipBlockElsewhere = true;
    EXPECT_EQ (f.drag (f.at (10.0, y), f.at (11.0, y)), "preview 1.000, moveClips 1 1.000");
    // The first preview comes from the drag step and the second from the release. No `moveClips`
    // follows, since an offset of 0 changes nothing.
    EXPECT_EQ (f.drag (f.at (10.0, y), f.at (10.0, y)), "preview 0.000, preview 0.000");

    // A lane asking for a coarser grid than a sixteenth snaps to it; one
    // asking for less is held at a sixteenth.
    f.lane.clipBlockElsewhere = false;
    // With whole beats, 10 to 11.4 moves the start from 8 to 9.4, which snaps to 9.000; a
    // sixteenth grid would have given 9.500.
    f.lane.snapBeats = 1.0;
    EXPECT_EQ (f.drag (f.at (10.0, y), f.at (11.4, y)), "edit 0 0 9.000");
    f.lane.snapBeats = 0.01;
    EXPECT_EQ (f.drag (f.at (10.0, y), f.at (10.0, y) + juce::Point<int> (25, 0)), "edit 0 0 9.000");
}

TEST (LaneGestures, HeightWheelAndDoubleClicks)
{
    GestureLane f;
    // The strip lies at the bottom of the 80 px lane, so pulling it down by 20 px asks for 80 + 20
    // = 100. The height is saved once, on release.
    EXPECT_EQ (f.drag ({ 50, 76 }, { 50, 96 }), "height 100, heights saved");

    // The double clicks go straight to the lane without `press`, so the log has to be emptied by
    // hand.
    f.log.clear();
    f.lane.mouseDoubleClick (mouseAt (f.lane, { 50, 76 }, left, { 50, 76 }));
    f.lane.mouseDoubleClick (mouseAt (f.lane, f.at (6.0, 40), left, f.at (6.0, 40)));
    // Height 0 is what a double click on the strip sends in place of a pixel height, and it is
    // saved at once because no release follows. The same double click on the body opens the piano
    // roll.
    EXPECT_EQ (f.log.joinIntoString (", "), "height 0, heights saved, roll");

    struct Case
    {
        juce::Point<int> p;
        juce::ModifierKeys mods;
        float dx, dy;
        const char* calls;
    };
    // x 100 is over the header and x 400 over the body. Ctrl with shift over the body takes the
    // header's route, whereas ctrl alone stays with the body's wheel. A sideways wheel arrives
    // with its sign turned, 0.25 as -0.25, and does not ask the window to scroll first.
    const Case cases[] = {
        { { 100, 30 }, {}, 0.0f, 0.5f, "header wheel 0.5" },
        { { 100, 30 }, juce::ModifierKeys::ctrlModifier, 0.0f, 0.5f, "header wheel 0.5 zoom" },
        { { 400, 30 },
          juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier),
          0.0f,
          -1.0f,
          "header wheel -1 zoom" },
        { { 400, 30 }, {}, 0.0f, 0.5f, "scroll, wheel 0.5" },
        { { 400, 30 }, juce::ModifierKeys::ctrlModifier, 0.0f, 0.5f, "wheel 0.5 zoom" },
        { { 400, 30 }, {}, 0.25f, 0.0f, "wheel -0.25" },
    };
    for (const auto& c : cases)
    {
        f.log.clear();
        // The braces zero the fields the rows don't set, which would otherwise hold leftover
        // values.
        juce::MouseWheelDetails wheel{};
        wheel.deltaX = c.dx;
        wheel.deltaY = c.dy;
        f.lane.mouseWheelMove (mouseAt (f.lane, c.p, c.mods, c.p), wheel);
        EXPECT_EQ (f.log.joinIntoString (", "), c.calls);
    }
}

TEST (LaneGestures, AutomationPointDragAndDelete)
{
    GestureLane f;
    SongAuto a;
    a.target = "pan";
    a.points = { { 4.0, 0.0, 0.0 } };
    f.track.automation = { a };
    f.show (16.0);
    // Filled in by `autoPointAt`. Starting at -1 also ends the search below, which stops as soon
    // as a point index has been written.
    int lane = -1, point = -1;
    juce::Point<int> p;
    // The point's beat is known but its height depends on how the lane maps values to pixels, so
    // the rows are searched with the lane's own hit test.
    for (int y = 0; y < 80 && point < 0; ++y)
        if (f.lane.autoPointAt (f.at (4.0, y), lane, point))
            p = f.at (4.0, y);
    // Fatal on purpose: without a hit `p` would stay at (0, 0) and the gestures below would act on
    // another zone.
    ASSERT_EQ (point, 0);

    f.log.clear();
    // Written out instead of calling `drag`, whose press carries no modifier; grabbing an
    // automation point needs alt held at the press.
    f.lane.mouseDown (mouseAt (f.lane, p, with (juce::ModifierKeys::altModifier), p));
    // Aims before beat 0 and close to the top edge, so the beat must be held at 0.00 while the
    // value reaches 1.00, the upper end for "pan".
    f.lane.mouseDrag (mouseAt (f.lane, f.at (-2.0, 8), left, p));
    f.lane.mouseUp (mouseAt (f.lane, f.at (-2.0, 8), left, p));
    // The release line has kind 1 and zeros for beat and value, so a receiver must keep the
    // position from the preceding kind 0 call.
    EXPECT_EQ (f.log.joinIntoString (", "), "auto 0 0 0.00 1.00 0, auto 0 0 0.00 0.00 1");
    // The point is still at `p`, because the logged drag never changed the track.
    EXPECT_EQ (f.press (p, with (juce::ModifierKeys::altModifier, right)), "auto 0 0 0.00 0.00 3");
}

TEST (LaneGestures, Menus)
{
    GestureLane f;
    // The second effect has an empty first field, so its menu entry must fall back to the second
    // one and read "Face: eq".
    f.track.fx = { SongFx{ "fx_echo" }, SongFx{ "", "eq" } };
    f.track.source.id = "piano";
    f.show (16.0);
    f.lane.soundMenu = []
    {
        juce::PopupMenu sounds;
        sounds.addItem ("organ", [] {});
        return sounds;
    };
    // An empty function is enough: the entry is enabled by the callback's presence. The entries
    // marked "(off)" in the expected list belong to callbacks that neither this test nor the
    // fixture sets.
    f.lane.onDeleteTrack = [] {};

    juce::StringArray items;
    // Kept in a variable because the iterator walks the menu in place and must not outlive it.
    const auto laneMenu = f.lane.buildLaneMenu();
    // Walks the top level only, so "organ" from the sound submenu does not appear among the items.
    for (juce::PopupMenu::MenuItemIterator it (laneMenu); it.next();)
        if (! it.getItem().isSeparator)
            items.add (it.getItem().text + (it.getItem().isEnabled ? "" : " (off)"));
    EXPECT_EQ (
        items.joinIntoString ("|"),
        "Open piano roll|Change sound (piano)|FX Rack (chain)|Face: piano (off)|Face: fx_echo (off)|Face: eq (off)"
        "|Rename (or double-click the name) (off)|Duplicate track (off)|Mute (off)|Solo (off)|Move up (off)"
        "|Move down (off)|Duplicate loop-region bars (append after) (off)|Clear notes in loop region (off)"
        "|History of this lane (time machine) (off)|Delete track");

    // The clip menu: split only with the playhead well inside the clip.
    const auto splitEnabled = [&f] (double playhead)
    {
        f.lane.playheadBeat = playhead;
        const auto menu = f.lane.buildClipMenu (0);
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == "Split at playhead")
                return it.getItem().isEnabled;
        return false;
    };
    EXPECT_FALSE (splitEnabled (-1.0));
    EXPECT_FALSE (splitEnabled (8.05));
    EXPECT_TRUE (splitEnabled (10.0));
    EXPECT_FALSE (splitEnabled (11.95));
    // The track has one clip, so index 3 is out of range and must give an empty menu.
    EXPECT_EQ (f.lane.buildClipMenu (3).getNumItems(), 0);
}

TEST (LaneGestures, DropsAndContextDrags)
{
    GestureLane f;
    juce::String dropped;
    f.lane.onDrop = [&] (const juce::String& category, const juce::String& item, double beat)
    { dropped = category + "/" + item + "@" + juce::String (beat, 2); };
    // The dragged text holds a category on its first line and the item after it. Only x matters
    // for the drop beat, so y is fixed.
    const auto details = [&f] (const juce::String& text, int x) {
        return juce::DragAndDropTarget::SourceDetails (text, nullptr, { x, 30 });
    };

    // Two lines are accepted, while text starting with CTX and text without a second line are
    // refused.
    EXPECT_TRUE (f.lane.isInterestedInDragSource (details ("CRATE\nloop", 300)));
    EXPECT_FALSE (f.lane.isInterestedInDragSource (details ("CTX\ntrack\nkeys", 300)));
    EXPECT_FALSE (f.lane.isInterestedInDragSource (details ("single line", 300)));
    // x 150 lies over the header, left of beat 0 at x 214, so the beat is held at 0.00 rather than
    // going negative.
    f.lane.itemDropped (details ("CRATE\nloop", 150));
    EXPECT_EQ (dropped, "CRATE/loop@0.00");
    // The bar character belongs to the item and must come through unsplit.
    f.lane.itemDropped (details ("PRESETS\npack|name", (int)f.lane.beatToX (5.0)));
    EXPECT_EQ (dropped, "PRESETS/pack|name@5.00");
}
