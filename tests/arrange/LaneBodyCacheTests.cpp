// Keeping lane body pictures: what the key must notice, reusing pictures
// across a rebuild, and the direct drawing of pills and automation lines
// against the framework's own drawing of the same shapes.
#include "ArrangeTestSupport.h"
#include "LaneFrames.h"

#include "arrange/BodyRaster.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vexadaw;
using vexadaw::test::compare;
using vexadaw::test::LaneFixture;
using vexadaw::test::LaneFrames;
using vexadaw::test::note;

namespace
{
// The cases write straight into the track and the lane, so the bindings are refreshed before each
// key is computed. The size comes from the lane's current body bounds, which lets a change of
// height reach the key.
juce::uint64 keyOf (TrackLane& lane)
{
    lane.refreshBindings();
    const auto b = lane.bodyBounds();
    return lane.computeBodyKey (b.getWidth(), b.getHeight(), {});
}

// The image is created uncleared and then filled with one opaque colour, so two of these are equal
// until something is drawn, and a later difference comes from the drawing alone.
juce::Image blankPicture()
{
    juce::Image image (juce::Image::RGB, 120, 40, false);
    image.clear (image.getBounds(), juce::Colour (0xff11131b));
    return image;
}
} // namespace

TEST (LaneBodyCache, EveryChangeToWhatTheBodyShowsChangesItsKey)
{
    // A key that misses a change shows a stale picture: each row changes one
    // thing the body draws and must change the key.
    struct Case
    {
        const char* what;
        std::function<void (LaneFixture&)> change;
    };
    // The rows index into the song built in the loop below: notes 0 and 1, automation lane 0 with
    // its point 1, and clip 0 must exist there. A new row for something else the body draws needs
    // that thing in the setup too.
    const Case cases[] = {
        { "a note moved", [] (LaneFixture& f) { f.track.notes[0].start += 0.25; } },
        { "a note longer", [] (LaneFixture& f) { f.track.notes[0].len += 0.25; } },
        { "a note transposed", [] (LaneFixture& f) { f.track.notes[1].pitch += 1; } },
        { "a velocity", [] (LaneFixture& f) { f.track.notes[1].vel = 0.3; } },
        { "a note added", [] (LaneFixture& f) { f.track.notes.push_back (note (9.0, 70)); } },
        { "a note selected", [] (LaneFixture& f) { f.lane.litNotes = { 1 }; } },
        { "the track selected", [] (LaneFixture& f) { f.lane.headerLit = true; } },
        { "the colour", [] (LaneFixture& f) { f.track.color = "#ff0000"; } },
        { "the name (drum lanes draw cells)", [] (LaneFixture& f) { f.track.name = "Kick"; } },
        { "the zoom", [] (LaneFixture& f) { f.lane.zoom = 30.0; } },
        { "the scroll", [] (LaneFixture& f) { f.lane.viewStartBeat = 2.0; } },
        { "the timeline length", [] (LaneFixture& f) { f.lane.totalBeats = 32.0; } },
        { "a section", [] (LaneFixture& f) { f.lane.sectionBeats.push_back (8.0); } },
        { "the metre", [] (LaneFixture& f) { f.lane.beatOfBar = [] (double bar) { return bar * 3.0; }; } },
        { "an automation point", [] (LaneFixture& f) { f.track.automation[0].points[1].v = 0.1; } },
        { "a clip's gain", [] (LaneFixture& f) { f.track.audioClips[0].gainDb = -6.0; } },
        { "a clip's fade", [] (LaneFixture& f) { f.track.audioClips[0].fadeInBeats = 1.0; } },
        { "a clip selected", [] (LaneFixture& f) { f.lane.litClips = { 0 }; } },
        { "the lane's height", [] (LaneFixture& f) { f.lane.setSize (700, 90); } },
    };
    for (const auto& c : cases)
    {
        // A fresh fixture for each row keeps one change from hiding behind the one before it.
        LaneFixture f (700, 80);
        f.track.name = "Lead";
        f.track.notes = { note (1.0, 60), note (2.0, 64), note (4.0, 67, 1.0) };
        SongAuto a;
        a.target = "source.cutoff";
        a.points = { { 0.0, 0.2, 0.0 }, { 8.0, 0.8, 0.0 } };
        f.track.automation = { a };
        SongAudioClip clip;
        // Nothing here writes this file, so the gain and fade rows must change the key without
        // relying on a waveform.
        clip.file = "missing.wav";
        clip.startBeat = 10.0;
        clip.lengthBeats = 2.0;
        f.track.audioClips = { clip };
        f.show();
        const auto before = keyOf (f.lane);
        // Without this check, a key that differed on each call would pass the comparison after the
        // change.
        EXPECT_EQ (keyOf (f.lane), before) << "the key is stable: " << c.what;
        c.change (f);
        EXPECT_NE (keyOf (f.lane), before) << c.what;
    }
}

TEST (LaneBodyCache, AMovingPictureIsNeverKept)
{
    LaneFixture f (700, 80);
    f.track.notes = { note (1.0, 60) };
    TrackDiff diff;
    diff.added = { note (2.0, 62) };
    f.lane.diff = &diff;
    f.show();
    // Set again after show(), so the key is computed with the diff in place whatever show() did to
    // the pointer.
    f.lane.diff = &diff;
    // A key of 0 stands for a picture that must not be kept.
    EXPECT_EQ (f.lane.computeBodyKey (400, 72, {}), 0u) << "a take's changes fade in and out";
    // The lane holds a pointer to this diff, so emptying it here is enough; the pointer stays set,
    // and the key must look at what the diff contains.
    diff.added.clear();
    EXPECT_NE (f.lane.computeBodyKey (400, 72, {}), 0u) << "a diff with nothing to draw is plain";
}

TEST (LaneBodyCache, ARebuildReusesTheBodiesOfUnchangedTracks)
{
    LaneFrames f;
    f.song.lengthBars = 8;
    for (int t = 0; t < 3; ++t)
    {
        SongTrack track;
        track.name = "Synth " + juce::String (t);
        for (int i = 0; i < 40; ++i)
            track.notes.push_back (note (i * 0.75, 50 + (i * 5 + t) % 20));
        f.song.tracks.push_back (track);
    }
    f.rebuild();
    // The first painting renders the three bodies, which gives the second rebuild something to
    // reuse.
    f.paintAll();
    std::vector<juce::Image> first;
    // juce::Image is a counted handle and == asks whether two handles share the same pixels.
    // Holding these copies keeps the old pixels alive, so a new picture cannot turn up at the same
    // address and pass as the old one.
    for (const auto& lane : f.panel.getLanes())
        first.push_back (lane->bodyImage);

    // One note goes from pitch 66 to 68 while tracks 0 and 2 stay as they were, so just one of the
    // three pictures may be replaced.
    f.song.tracks[1].notes[3].pitch += 2;
    f.rebuild();
    const auto reused = f.paintAll();
    EXPECT_TRUE (f.panel.getLane (0)->bodyImage == first[0]) << "an unchanged track keeps its picture";
    EXPECT_TRUE (f.panel.getLane (2)->bodyImage == first[2]);
    EXPECT_FALSE (f.panel.getLane (1)->bodyImage == first[1]) << "the edited track renders again";

    // What the reused pictures show is what rendering them again shows.
    EXPECT_EQ (compare (reused, f.freshFrame()).largest, 0);
}

TEST (LaneBodyCache, PillsMatchTheFrameworkDrawing)
{
    // The same pill drawn straight into the picture and by the framework's
    // paths (fill, shine, outline, glow, selection), at widths that bring in
    // each layer and at fractional positions.
    struct Case
    {
        float width;
        bool lit;
    };
    // The shine starts at width 5 and the glow at 6: 3.2 has only fill and outline, 5.5 adds the
    // shine, 10 a partial glow and 27 the full one. The lit pair shows the selection without and
    // with those layers.
    for (const auto& c : { Case{ 3.2f, false }, Case{ 5.5f, false }, Case{ 10.0f, false }, Case{ 27.0f, false },
                           Case{ 4.0f, true }, Case{ 16.0f, true } })
    {
        const auto colour = juce::Colour (0xff7aa2f7).withAlpha (0.75f);
        const float x = 12.37f, y = 9.61f;
        auto direct = blankPicture();
        {
            // The raster goes out of scope before compare() reads the pixels; the framework's
            // Graphics below is scoped the same way.
            BodyRaster raster (direct);
            raster.notePill (x, y, c.width, colour, 1.0f, c.lit);
        }
        auto framework = blankPicture();
        {
            juce::Graphics g (framework);
            // Narrow pills get a smaller radius: 3.2 px gives about 1.34, and from about 6 px on
            // the limit of 2.5 holds.
            const float corner = juce::jmin (c.width * 0.42f, 2.5f);
            // Drawn first, so that the glow lies under the body and shows only around it.
            if (c.width >= 6.0f)
            {
                // The glow grows from nothing at 6 px to full strength at 18 px, so it does not
                // pop in while zooming. At 10 px, u is 1/3 and the alpha 0.75 * 1/3 * 0.3 = 0.075.
                const float u = juce::jlimit (0.0f, 1.0f, (c.width - 6.0f) / 12.0f);
                g.setColour (colour.withAlpha (colour.getFloatAlpha() * u * 0.3f));
                g.fillRoundedRectangle (x - 1.5f, y - 1.5f, c.width + 3.0f, 11.0f, 4.0f);
            }
            g.setColour (colour);
            g.fillRoundedRectangle (x, y, c.width, 8.0f, corner);
            if (c.width >= 5.0f)
            {
                g.setColour (juce::Colours::white.withAlpha (colour.getFloatAlpha() * 0.22f));
                g.fillRoundedRectangle (x + 0.5f, y + 0.5f, c.width - 1.0f, 3.0f, 1.8f);
            }
            g.setColour (juce::Colours::black.withAlpha (0.25f));
            g.drawRoundedRectangle (x, y, c.width, 8.0f, corner, 0.8f);
            if (c.lit)
            {
                g.setColour (juce::Colours::white.withAlpha (0.3f));
                g.fillRoundedRectangle (x, y, c.width, 8.0f, 2.5f);
                g.setColour (juce::Colours::white.withAlpha (0.92f));
                g.drawRoundedRectangle (x - 1.0f, y - 1.0f, c.width + 2.0f, 10.0f, 3.0f, 1.1f);
            }
        }
        const auto d = compare (direct, framework);
        // Two limits, as each misses something: the mean is taken over all 120 x 40 pixels, so a
        // small pill hardly moves it, while the largest difference says nothing of how many pixels
        // are off.
        EXPECT_LE (d.largest, 40) << "width " << c.width << (c.lit ? " lit" : "");
        EXPECT_LT (d.mean, 0.6) << "width " << c.width << (c.lit ? " lit" : "");
    }
}

TEST (LaneBodyCache, LinesMatchTheFrameworkStrokeAndIgnoreWhatLiesOutside)
{
    struct Case
    {
        const char* what;
        std::vector<juce::Point<float>> points;
    };
    // The picture is 120 x 40, so the first two lines cross its edges. In the last case the
    // visible part is nearly level at y = 30, and the ends a million pixels away must neither bend
    // nor shift it.
    const Case cases[] = {
        { "flat, 1 in 100", { { -40.0f, 20.0f }, { 160.0f, 22.0f } } },
        { "steep", { { 50.0f, -5.0f }, { 58.0f, 45.0f } } },
        { "a zigzag", { { 5.0f, 30.0f }, { 40.0f, 8.0f }, { 70.0f, 33.0f }, { 115.0f, 12.0f } } },
        { "far outside on both sides", { { -1.0e6f, 5.0f }, { 60.0f, 30.0f }, { 1.0e6f, 12.0f } } },
    };
    for (const auto& c : cases)
        for (const float thickness : { 1.5f, 3.6f })
        {
            const auto colour = juce::Colour (0xffffb86b).withAlpha (0.85f);
            auto direct = blankPicture();
            {
                BodyRaster raster (direct);
                raster.polyline (c.points, thickness, colour);
            }
            auto framework = blankPicture();
            {
                juce::Graphics g (framework);
                juce::Path path;
                path.startNewSubPath (c.points.front());
                for (size_t i = 1; i < c.points.size(); ++i)
                    path.lineTo (c.points[i]);
                g.setColour (colour);
                // Round joints and ends are the shape to match; the zigzag has two corners and
                // both its ends inside the picture, where they show.
                g.strokePath (path, juce::PathStrokeType (thickness, juce::PathStrokeType::curved,
                                                          juce::PathStrokeType::rounded));
            }
            const auto d = compare (direct, framework);
            // A single edge pixel may be off by up to 90, while the mean limit below keeps such
            // pixels few.
            EXPECT_LE (d.largest, 90) << c.what << ", " << thickness;
            EXPECT_LT (d.mean, 0.8) << c.what << ", " << thickness;
        }
}

TEST (LaneBodyCache, GatheredTinyPillsLookLikeSeparatePills)
{
    // Apart from each other, gathered pills are the drawn ones; where many
    // overlap (a far zoom) they stay one mark of the lane's colour.
    const auto colour = juce::Colour (0xff7aa2f7);
    auto gathered = blankPicture();
    auto drawn = blankPicture();
    {
        BodyRaster a (gathered), b (drawn);
        // Pills are added between begin and finish with an alpha only; the colour comes once, at
        // the finish, for the whole batch.
        a.beginTinyPills();
        for (int i = 0; i < 8; ++i)
        {
            // Steps of 13 px for pills 2 px wide keep them apart, and the three rows 9 px apart
            // keep the 8 px high pills inside the picture.
            const float x = 6.3f + i * 13.0f, y = 4.2f + (float)(i % 3) * 9.0f;
            a.tinyPill (x, y, 2.0f, 0.7f);
            // The gathered pill must look like an ordinary unlit one whose colour carries the same
            // alpha of 0.7.
            b.notePill (x, y, 2.0f, colour.withAlpha (0.7f), 1.0f, false);
        }
        a.finishTinyPills (colour);
    }
    const auto d = compare (gathered, drawn);
    EXPECT_LE (d.largest, 40);
    EXPECT_LT (d.mean, 0.5);

    auto dense = blankPicture();
    {
        BodyRaster raster (dense);
        raster.beginTinyPills();
        // Blended one over another, two pills at 0.7 would already reach 0.91 and 200 would be
        // opaque; here repeats must add nothing.
        for (int i = 0; i < 200; ++i)
            raster.tinyPill (50.0f, 10.0f, 2.0f, 0.7f);
        raster.finishTinyPills (colour);
    }
    // The reference goes through the same gathering calls, so the comparison can demand exact
    // equality and needs no tolerance for edges.
    auto single = blankPicture();
    {
        BodyRaster raster (single);
        raster.beginTinyPills();
        raster.tinyPill (50.0f, 10.0f, 2.0f, 0.7f);
        raster.finishTinyPills (colour);
    }
    EXPECT_EQ (compare (dense, single).largest, 0) << "a pile of pills is one pill, not a blot";
}
