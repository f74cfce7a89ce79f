// The overview strip: its model (bars, activity, signature), its painting,
// its gestures, and the arrangement's wheel zoom.
#include "LookTestEnvironment.h"

#include "arrange/Navigator.h"
#include "look/Palette.h"

#include <gtest/gtest.h>

using namespace vexadaw;

namespace
{
// The note's length keeps the default of SongNote, so a test that uses this helper varies only
// start and pitch.
SongNote noteAt (double start, int pitch = 60)
{
    SongNote n;
    n.start = start;
    n.pitch = pitch;
    return n;
}

// Starts are in beats from the song's start, not from a bar, and may lie past its end: the model
// test relies on that with a note at beat 40.
SongTrack trackWith (const juce::String& name, std::vector<double> starts, const juce::String& colour = "#40c0ff")
{
    SongTrack t;
    t.name = name;
    t.color = colour;
    for (auto s : starts)
        t.notes.push_back (noteAt (s));
    return t;
}

/** A navigator 404 pixels wide: 400 pixels of time from x = 2. */
struct NavigatorRig
{
    Navigator nav;
    // Each callback appends here in order, so a test can tell one gesture from several and a
    // scroll from a range zoom.
    std::vector<double> scrolls;
    std::vector<std::pair<double, double>> ranges;

    explicit NavigatorRig (double totalBeats)
    {
        nav.setSize (404, 40);
        Song song;
        // Length is given in bars and no meter map is set, so beats are divided by the four of a
        // 4/4 bar: 64 beats make 16 bars.
        song.lengthBars = totalBeats / 4.0;
        nav.setModel (buildNavigatorModel (song, totalBeats, -1.0, -1.0, {}));
        // Both callbacks capture this, so a rig has to stay at the address where it was built
        // while nav can still call them.
        nav.onScrollTo = [this] (double b) { scrolls.push_back (b); };
        nav.onRangeZoom = [this] (double s, double l) { ranges.emplace_back (s, l); };
    }

    float xAt (double beat) const { return nav.beatToX (beat); }

    // Builds one event at x with the press at downX. The event's own "was dragged" flag is false
    // even for drags, so the gesture has to be told from the positions.
    juce::MouseEvent event (float x, float downX)
    {
        const auto when = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { x, 20.0f }, {}, 1.0f, 0.0f, 0.0f,
                                 0.0f, 0.0f, &nav, &nav, when, { downX, 20.0f }, when, 1, false);
    }

    // Plays a whole gesture: press at the first beat, one move, release at the second. The move
    // and the release both carry the press position a. Beats become pixels through the model's
    // length, so the same drag covers fewer pixels in a longer song.
    void drag (double fromBeat, double toBeat)
    {
        const float a = xAt (fromBeat), b = xAt (toBeat);
        nav.mouseDown (event (a, a));
        nav.mouseDrag (event (b, a));
        nav.mouseUp (event (b, a));
    }
};
} // namespace

TEST (Navigator, ModelCountsBarsAndNotesInTheSongsMetre)
{
    Song tiny; // shorter than 4 beats, and then no bars at all
    tiny.lengthBars = 0.5;
    auto m = buildNavigatorModel (tiny, tiny.totalBeats(), -1.0, -1.0, {});
    EXPECT_DOUBLE_EQ (m.totalBeats, 4.0);
    // The end of the last bar is listed too, so one bar gives two entries, and the four bars
    // further down give five.
    EXPECT_EQ (m.barStarts.size(), 2u);
    tiny.lengthBars = 0.0;
    EXPECT_EQ (buildNavigatorModel (tiny, 0.0, -1.0, -1.0, {}).barStarts.size(), 2u) << "one bar at least";

    Song song;
    song.lengthBars = 4.0;
    song.meterMap = { { 0.0, 3, 4 } }; // 3 beats a bar
    // Notes per three-beat bar are 4, 1, 0 and 1. Divided by the busiest bar's 4 they give 1,
    // 0.25, 0 and 0.25.
    song.tracks = { trackWith ("Keys", { 0.0, 0.5, 1.0, 2.5, 3.0, 11.0, 40.0 }) };
    m = buildNavigatorModel (song, song.totalBeats(), -1.0, -1.0, { { "A", 0.0 }, { "B", 2.0 } });
    EXPECT_DOUBLE_EQ (m.totalBeats, 12.0);
    EXPECT_EQ (m.barStarts, (std::vector<double>{ 0.0, 3.0, 6.0, 9.0, 12.0 }));
    const std::vector<float> activity{ 1.0f, 0.25f, 0.0f, 0.25f };
    EXPECT_EQ (m.bands[0].activity, activity) << "the note past the end counts nowhere";
    // Sections are given in bars and stored in beats: bar 2 x 3 beats = 6.
    EXPECT_DOUBLE_EQ (m.sections[1].beat, 6.0);
}

TEST (Navigator, SignatureFollowsTheContentIncludingClipLengths)
{
    Song song;
    song.lengthBars = 8.0;
    SongTrack audio;
    audio.name = "Loop";
    SongAudioClip clip;
    clip.file = "loop.wav";
    clip.startBeat = 4.0;
    clip.lengthBeats = 8.0;
    audio.audioClips = { clip };
    song.tracks = { trackWith ("Keys", { 0.0 }), audio };

    const auto signatureOf = [] (const Song& s, double loopStart = -1.0)
    { return buildNavigatorModel (s, s.totalBeats(), loopStart, loopStart + 4.0, {}).signature; };
    const auto base = signatureOf (song);
    EXPECT_EQ (signatureOf (song), base);

    auto trimmed = song;
    trimmed.tracks[1].audioClips[0].lengthBeats = 4.0;
    EXPECT_NE (signatureOf (trimmed), base) << "a trimmed clip changes the picture";
    // The trimmed clip covers beats 4 to 8, which is bar 1 alone: a clip that ends on a bar line
    // does not mark the bar after it. At 8 beats long it reaches beat 12 and marks bars 1 and 2.
    EXPECT_EQ (buildNavigatorModel (trimmed, 32.0, -1, -1, {}).bands[1].audio,
               (std::vector<juce::uint8>{ 0, 1, 0, 0, 0, 0, 0, 0 }));
    EXPECT_EQ (buildNavigatorModel (song, 32.0, -1, -1, {}).bands[1].audio,
               (std::vector<juce::uint8>{ 0, 1, 1, 0, 0, 0, 0, 0 }));

    auto muted = song;
    muted.tracks[0].muted = true;
    auto moved = song;
    // The note stays inside bar 0, so the bar's activity is unchanged; the signature must follow
    // the note's position itself.
    moved.tracks[0].notes[0].start = 1.0;
    auto recoloured = song;
    recoloured.tracks[0].color = "#ff0000";
    for (const auto* changed : { &muted, &moved, &recoloured })
        EXPECT_NE (signatureOf (*changed), base);
    EXPECT_NE (signatureOf (song, 8.0), base) << "the loop region";

    // An equal signature keeps the held picture.
    Navigator nav;
    nav.setSize (200, 30);
    nav.setModel (buildNavigatorModel (song, 32.0, -1, -1, {}));
    // Painting clears the dirty state left by the first model, so the checks below show what each
    // later setModel does.
    nav.paintOverview();
    nav.setModel (buildNavigatorModel (song, 32.0, -1, -1, {}));
    EXPECT_FALSE (nav.isOverviewDirty());
    nav.setModel (buildNavigatorModel (trimmed, 32.0, -1, -1, {}));
    EXPECT_TRUE (nav.isOverviewDirty());
}

TEST (Navigator, BandsPaintActivityAndMutedTracksFaintly)
{
    // Bar 0 holds four notes, bar 1 one: bar 1 is drawn at 0.25 x 0.65 + 0.2.
    // The muted pad, one note a bar, at 0.35 of (1 x 0.65 + 0.2).
    Song song;
    song.lengthBars = 4.0;
    song.tracks = { trackWith ("Lead", { 0.0, 1.0, 2.0, 3.0, 4.0 }, "#ffffff"),
                    trackWith ("Pad", { 0.0, 4.0 }, "#ffffff") };
    song.tracks[1].muted = true;
    Navigator nav;
    nav.setSize (404, 21); // bands from y = 1, each 9.5 pixels
    nav.setModel (buildNavigatorModel (song, 16.0, -1.0, -1.0, {}));
    nav.paintOverview();
    auto image = juce::Image (juce::Image::ARGB, 404, 21, true);
    {
        // The inner scope ends the graphics context before pixels are read from the image.
        juce::Graphics g (image);
        nav.paintEntireComponent (g, false);
    }
    LookTest::writeGallery (image, "navigator_bands");

    const auto back = Palette::voidBg.brighter (0.06f);
    const auto expected = [&] (float alpha) { return back.interpolatedWith (juce::Colours::white, alpha); };
    struct Case
    {
        int x, y;
        float alpha;
    };
    // 400 pixels over 16 beats make a bar 100 wide, so x = 50, 150 and 250 fall in bars 0, 1 and
    // 2. Rows 4 and 14 fall in the first and second band. An empty bar gets no fill at all, not
    // the 0.2 base.
    for (const auto& c : { Case{ 50, 4, 0.85f }, Case{ 150, 4, 0.3625f }, Case{ 250, 4, 0.0f },
                           Case{ 50, 14, 0.85f * 0.35f }, Case{ 150, 14, 0.85f * 0.35f } })
        EXPECT_LE (LookTest::distance (image.getPixelAt (c.x, c.y), expected (c.alpha)), 3)
            << c.x << "," << c.y << " " << image.getPixelAt (c.x, c.y).toDisplayString (true);
}

TEST (Navigator, ShortRangesAreClicksAndLongOnesZoom)
{
    {
        // 0.004 of 64 beats is only 0.256, so the floor of half a beat applies and a drag of 0.4
        // counts as a click.
        NavigatorRig rig (64.0); // minimum 0.5 beat
        rig.drag (10.0, 10.4);
        EXPECT_TRUE (rig.ranges.empty());
        ASSERT_EQ (rig.scrolls.size(), 1u) << "a click centres the view";
        rig.drag (10.0, 20.0);
        ASSERT_EQ (rig.ranges.size(), 1u);
        EXPECT_NEAR (rig.ranges[0].first, 10.0, 0.1);
        EXPECT_NEAR (rig.ranges[0].second, 10.0, 0.2);
        rig.drag (30.0, 24.0);
        EXPECT_NEAR (rig.ranges[1].first, 24.0, 0.1) << "a range picked backwards starts at its left end";
    }
    {
        NavigatorRig rig (400.0); // minimum 400 x 0.004 = 1.6 beats
        rig.drag (100.0, 101.5);
        EXPECT_TRUE (rig.ranges.empty());
        rig.drag (100.0, 102.0);
        EXPECT_EQ (rig.ranges.size(), 1u);
    }
    {
        // With the whole song in view there is no window to grab: a drag
        // picks a range.
        NavigatorRig rig (64.0);
        rig.nav.setView (0.0, 64.0);
        rig.drag (16.0, 32.0);
        EXPECT_EQ (rig.ranges.size(), 1u);
    }
    {
        // Inside the visible window a drag moves the window.
        NavigatorRig rig (64.0);
        // The window spans beats 16 to 24 and is grabbed at 18, two beats in. That offset is kept,
        // so releasing at 30 puts its start at 28.
        rig.nav.setView (16.0, 8.0);
        rig.drag (18.0, 30.0);
        EXPECT_TRUE (rig.ranges.empty());
        ASSERT_FALSE (rig.scrolls.empty());
        EXPECT_NEAR (rig.scrolls.back(), 28.0, 0.2);
    }
}

TEST (Navigator, WheelZoomStepsBetweenFitAndEighty)
{
    const double fit = 10.0;
    ArrangeView v;
    // Four steps from the fit zoom grow it by about 1.18 each: 10 x 1.18^4 = 19.388.
    for (int i = 0; i < 4; ++i)
        v = arrangeWheelStep (v, fit, 0.0, 0.0, 1.0, true);
    EXPECT_NEAR (v.zoom, 19.39, 0.005);

    // The beat under the pointer stays put.
    const auto anchored = arrangeWheelStep ({ 8.0, 20.0 }, fit, 0.0, 12.0, 1.0, true);
    // The pointer's beat lies (12 - 8) x 20 = 80 pixels from the left edge before the step, and
    // must lie there after it, so the scroll has to change along with the zoom.
    EXPECT_NEAR ((12.0 - anchored.scroll) * anchored.zoom, (12.0 - 8.0) * 20.0, 1e-9);

    // Far more steps than the range needs, so the zoom runs into its upper limit here and into fit
    // in the loop below.
    for (int i = 0; i < 40; ++i)
        v = arrangeWheelStep (v, fit, 0.0, 0.0, 3.0, true);
    EXPECT_DOUBLE_EQ (v.zoom, 80.0);
    for (int i = 0; i < 40; ++i)
        v = arrangeWheelStep (v, fit, 0.0, 0.0, -1.0, true);
    EXPECT_DOUBLE_EQ (v.zoom, fit);

    // With the last argument false the wheel scrolls instead of zooming: the view's start goes
    // from beat 32 to 28.
    const auto scrolled = arrangeWheelStep ({ 32.0, 20.0 }, fit, 16.0, 0.0, 1.0, false);
    EXPECT_DOUBLE_EQ (scrolled.scroll, 28.0) << "a wheel turn up scrolls toward the start";
}
