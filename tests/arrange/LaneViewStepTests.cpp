// A view step of the lanes (wheel zoom, scroll): the kept bodies shown
// stretched to the new view at once, and settled in later ticks to exactly
// what a fresh render shows.
#include "ArrangeTestSupport.h"
#include "LaneFrames.h"

#include <gtest/gtest.h>

using namespace vexadaw;
using vexadaw::test::compare;
using vexadaw::test::LaneFrames;
using vexadaw::test::note;

namespace
{
/** Lanes of notes and automation over 32 bars (three, 900 px wide, unless
    asked otherwise). */
struct Lanes : LaneFrames
{
    explicit Lanes (int tracks = 3, int frameWidth = 900)
        : LaneFrames (frameWidth)
    {
        song.lengthBars = 32;
        for (int t = 0; t < tracks; ++t)
        {
            SongTrack track;
            track.name = (t % 8 == 3 ? "Kick " : "Synth ") + juce::String (t);
            for (int i = 0; i < 160; ++i)
                track.notes.push_back (note (i * 0.75, 50 + (i * 5 + t) % 20, 0.5));
            SongAuto cutoff;
            cutoff.target = "source.cutoff";
            for (int p = 0; p < 12; ++p)
                cutoff.points.push_back ({ p * 10.0, (p % 4) / 3.0, 0.0 });
            track.automation.push_back (cutoff);
            song.tracks.push_back (track);
        }
        song.sections = { { "intro", 0.0 }, { "verse", 8.0 } };
        rebuild();
    }

    int pending() const
    {
        int n = 0;
        for (const auto& lane : panel.getLanes())
            n += lane->bodyViewPending ? 1 : 0;
        return n;
    }

    /** The body of lane 0 as a paint shows it. */
    juce::Image shownBody() { return panel.getLane (0)->shownBody().createCopy(); }
};
} // namespace

TEST (LaneViewStep, AStepShowsTheKeptBodiesStretchedThenSettlesToAFreshRender)
{
    struct Case
    {
        const char* what;
        double start, zoom;
    };
    // From 20 px a beat at beat 4.
    const Case cases[] = {
        { "a wheel step in", 4.0 + 8.0 * (1.0 - 1.0 / 1.18), 20.0 * 1.18 },
        { "a wheel step out", 4.0 - 8.0 * (1.18 - 1.0), 20.0 / 1.18 },
        { "a scroll of a fraction of a pixel's beats", 4.33, 20.0 },
        { "a scroll of 37 whole pixels", 4.0 + 37.0 / 20.0, 20.0 },
        { "a scroll to the left", 1.5, 20.0 },
    };
    for (const auto& c : cases)
    {
        Lanes f;
        f.panel.setView (4.0, 20.0);
        f.paintAll();
        std::vector<juce::Image> kept;
        for (const auto& lane : f.panel.getLanes())
            kept.push_back (lane->bodyImage);
        const auto before = f.shownBody();

        f.panel.setView (c.start, c.zoom);
        EXPECT_EQ (f.pending(), 3) << c.what;
        const auto stretched = f.paintAll();
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE (f.panel.getLane (i)->bodyImage == kept[(size_t)i]) << c.what << ": not rendered at the step";
        const auto preview = f.shownBody();

        for (int tick = 0; tick < 10 && f.pending() > 0; ++tick)
            f.panel.tickLanes (-1.0);
        EXPECT_EQ (f.pending(), 0) << c.what << ": the ticks settle every lane";
        const auto settled = f.paintAll();
        const auto sharp = f.shownBody();
        EXPECT_EQ (compare (settled, f.freshFrame()).largest, 0) << c.what << ": settled is what a render shows";

        // The stretched picture stands for the new view: it is nearer to the
        // sharp one than the picture of the old view is.
        EXPECT_LT (compare (preview, sharp).mean, 0.5 * compare (before, sharp).mean) << c.what;
        EXPECT_GT (compare (stretched, settled).largest, 0) << c.what << ": the step frame is the stretched one";
    }
}

TEST (LaneViewStep, WholePixelScrollsShiftTheKeptPictureExactly)
{
    Lanes f;
    f.panel.setView (4.0, 20.0);
    f.paintAll();
    const auto kept = f.panel.getLane (0)->bodyImage.createCopy();

    f.panel.setView (4.0 + 37.0 / 20.0, 20.0); // 37 px to the right
    const auto shifted = f.shownBody();
    int differing = 0;
    for (int y = 0; y < kept.getHeight(); ++y)
        for (int x = 0; x + 37 < kept.getWidth(); ++x)
            differing += shifted.getPixelAt (x, y) != kept.getPixelAt (x + 37, y) ? 1 : 0;
    EXPECT_EQ (differing, 0);

    f.panel.setView (4.0, 20.0); // and back before it settled: the kept picture itself
    EXPECT_EQ (compare (f.shownBody(), kept).largest, 0);
}

TEST (LaneViewStep, RendersAtOnceWhereAStretchWouldNotDo)
{
    struct Case
    {
        const char* what;
        std::function<void (Lanes&)> change;
    };
    const Case cases[] = {
        { "a zoom far out (the old view is a sixth of the new)", [] (Lanes& f) { f.panel.setView (0.0, 20.0 / 6.0); } },
        { "a jump past what the picture shows", [] (Lanes& f) { f.panel.setView (80.0, 20.0); } },
        { "a snapshot capture",
          [] (Lanes& f)
          {
              setCapturing (true);
              f.panel.setView (4.5, 22.0);
          } },
        { "a lane whose body is stale anyway",
          [] (Lanes& f)
          {
              for (const auto& lane : f.panel.getLanes())
                  lane->bodyStale = true;
              f.panel.setView (4.5, 22.0);
          } },
    };
    const bool capturing = isCapturing();
    for (const auto& c : cases)
    {
        Lanes f;
        f.panel.setView (4.0, 20.0);
        f.paintAll();
        c.change (f);
        EXPECT_EQ (f.pending(), 0) << c.what;
        const auto painted = f.paintAll();
        EXPECT_EQ (compare (painted, f.freshFrame()).largest, 0) << c.what;
        setCapturing (capturing);
    }

    // A lane resized while its step is pending renders at its next paint.
    Lanes f;
    f.panel.setView (4.0, 20.0);
    f.paintAll();
    f.panel.setView (4.5, 20.0);
    f.panel.getLane (1)->setSize (800, 56);
    f.paintAll();
    EXPECT_FALSE (f.panel.getLane (1)->bodyViewPending);
    EXPECT_EQ (f.panel.getLane (1)->bodyImage.getWidth(), f.panel.getLane (1)->bodyBounds().getWidth());
}

TEST (LaneViewStep, SettlingKeepsToItsBudgetAndToLanesOnScreen)
{
    Lanes f;
    f.panel.setView (4.0, 20.0);
    f.paintAll();
    f.panel.setView (4.5, 20.0);
    f.panel.getLane (2)->bandTop = f.panel.getLane (2)->bandBottom = 0; // scrolled out of sight

    EXPECT_EQ (f.panel.settleBodies (0.0), 1) << "an exhausted budget still settles one lane";
    EXPECT_FALSE (f.panel.getLane (0)->bodyViewPending) << "in lane order";
    EXPECT_EQ (f.panel.settleBodies (1.0e9), 1);
    EXPECT_EQ (f.panel.settleBodies (1.0e9), 0);
    EXPECT_TRUE (f.panel.getLane (2)->bodyViewPending) << "off screen it waits";

    f.panel.getLane (2)->bandBottom = 56; // back in sight
    EXPECT_EQ (f.panel.settleBodies (1.0e9), 1);
    EXPECT_EQ (f.pending(), 0);
}

TEST (LaneViewStep, ManyLanesStepThroughZoomsAndSettleSharp)
{
    // Wheel steps in and jumps over 32 and 64 lanes: the top of each step
    // frame and of its settled frame land in the gallery, and what settles
    // is what a fresh render shows.
    const auto gallery = juce::File (VEXADAW_GALLERY_DIR).getChildFile ("lane_zoom");
    gallery.createDirectory();
    for (const int tracks : { 32, 64 })
    {
        Lanes f (tracks, 1400);
        f.panel.setView (0.0, 0.0);
        f.paintAll();
        for (const double zoom : { 6.0 * 1.18, 20.0, 20.0 * 1.18, 60.0 / 1.18 })
        {
            const double start = zoom > 30.0 ? 24.0 : 2.0;
            f.panel.setView (start, zoom);
            const auto step = f.paintAll();
            for (int tick = 0; tick < 64 && f.pending() > 0; ++tick)
                f.panel.tickLanes (-1.0);
            ASSERT_EQ (f.pending(), 0);
            const auto settled = f.paintAll();
            const auto name = juce::String (tracks) + "_lanes_" + juce::String (zoom, 1) + "ppb";
            for (const auto& [suffix, image] : { std::pair{ "_step", step }, std::pair{ "_settled", settled } })
            {
                juce::FileOutputStream out (gallery.getChildFile (name + suffix + ".png"));
                out.setPosition (0);
                out.truncate();
                juce::PNGImageFormat().writeImageToStream (image.getClippedImage ({ 0, 0, f.width, 8 * 60 }), out);
            }
            EXPECT_EQ (compare (settled, f.freshFrame()).largest, 0) << tracks << " lanes at " << zoom;
        }
    }
}
