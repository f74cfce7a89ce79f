// What the window repaints on its own, on the demo song in a mapped window
// under Xvfb and a JACK dummy server: nothing once it has settled at rest,
// and while playing only what moves (a lane header's meter never takes its
// body along); and the clock its tick runs on.
#include "RepaintProbe.h"
#include "WindowTestSupport.h"

#include "arrange/LanePanel.h"
#include "arrange/TrackLane.h"
#include "window/MainComponent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace vexadaw;
using vexadaw::test::FixtureRoot;
using vexadaw::test::RepaintProbe;
using vexadaw::test::ScopedEnv;
using vexadaw::test::waitFor;

namespace repaint_window
{
/** The demo song in a private root, no sidecar. */
struct DemoRoot : FixtureRoot
{
    ScopedEnv songVariable{ "VEXADAW_SONG", "demo" };
    ScopedEnv noSidecar{ "VEXADAW_NO_SIDECAR", "1" };

    DemoRoot() { juce::File (VEXADAW_DEMO_SONG).copyFileTo (song ("demo")); }
};

void runFor (int ms)
{
    waitFor ([] { return false; }, ms);
}

/** The window on the desktop, shown, with the arrangement's lanes built. */
struct ShownWindow
{
    MainComponent mc;

    ShownWindow()
    {
        mc.setSize (1400, 900);
        mc.addToDesktop (0);
        mc.setVisible (true);
    }
    ~ShownWindow() { mc.removeFromDesktop(); }
};
} // namespace repaint_window

TEST (WindowRepaint, AtRestNothingRepaintsOnceSettled)
{
    repaint_window::DemoRoot root;
    repaint_window::ShownWindow w;
    auto& mc = w.mc;
    ASSERT_GT (mc.getLanePanel().getNumLanes(), 4);

    // Start-up animations, the first meter readings and the device's start.
    repaint_window::runFor (4000);

    RepaintProbe probe (mc);
    probe.attach();
    repaint_window::runFor (1000);

    // The save chip counts the seconds since the last save (then the
    // minutes): it changes once a second at the most. The audio health chip
    // shows the device's real xruns and load, which a loaded machine does
    // have. Nothing else moves.
    int saveChipRequests = 0, healthChipRequests = 0;
    const auto healthChip = mc.getLayout().loadChipArea.expanded (4);
    for (const auto& r : probe.getRequests())
    {
        saveChipRequests += r.source == &mc.getSaveChip() ? 1 : 0;
        healthChipRequests += r.source == &mc && r.area == healthChip ? 1 : 0;
    }
    EXPECT_LE (saveChipRequests, 2);
    EXPECT_EQ ((int)probe.getRequests().size() - saveChipRequests - healthChipRequests, 0)
        << "repainted " << probe.requestedPixels() << " px:\n"
        << probe.describe();
}

TEST (WindowTick, OnTheDesktopTheTickRidesTheDisplaysBlankAndFallsBackToItsTimerOffIt)
{
    // The window adds no wakeups of its own on a display: its tick comes
    // with the framework's vertical blank (100 a second under Xvfb) at
    // about 30 a second, never once per blank and never twice over.
    repaint_window::DemoRoot root;
    repaint_window::ShownWindow w;
    auto& mc = w.mc;
    auto& clock = mc.getTickClock();
    auto ticksIn = [&] (int ms)
    {
        const int before = clock.getTickCount();
        repaint_window::runFor (ms);
        return clock.getTickCount() - before;
    };

    repaint_window::runFor (1500);
    EXPECT_TRUE (clock.isOnVBlank());
    const int onBlank = ticksIn (2000);
    EXPECT_GE (onBlank, 30) << "about 60 in two seconds";
    EXPECT_LE (onBlank, 72) << "a tick per blank, or blank and timer both";
    EXPECT_TRUE (clock.isOnVBlank());

    // Off the desktop there are no blanks: the timer ticks.
    mc.removeFromDesktop();
    repaint_window::runFor (600);
    EXPECT_FALSE (clock.isOnVBlank());
    const int offDesktop = ticksIn (2000);
    EXPECT_GE (offDesktop, 30);
    EXPECT_LE (offDesktop, 72);

    // A new window: the blanks of its peer drive again.
    mc.addToDesktop (0);
    mc.setVisible (true);
    EXPECT_TRUE (waitFor ([&] { return clock.isOnVBlank(); }, 3000));
    const int again = ticksIn (2000);
    EXPECT_GE (again, 30);
    EXPECT_LE (again, 72);

    // Stopped, nothing ticks (tests drive the tick themselves).
    clock.stop();
    EXPECT_EQ (ticksIn (500), 0);
    EXPECT_FALSE (clock.isOnVBlank());
    clock.start();
    EXPECT_GT (ticksIn (1000), 0);
}

TEST (WindowRepaint, WhilePlayingALaneRepaintsItsHeaderApartFromItsBody)
{
    repaint_window::DemoRoot root;
    repaint_window::ShownWindow w;
    auto& mc = w.mc;
    auto* edit = mc.getLiveEdit()->getEdit();
    VEXA_NEED_AUDIO_DEVICE (mc.getDeviceManager().getCurrentAudioDevice() != nullptr && edit != nullptr,
                            "no audio device");
    repaint_window::runFor (1500);

    ASSERT_TRUE (vexadaw::test::clickButton (mc.getPlayButton()));
    ASSERT_TRUE (waitFor ([&] { return mc.getLiveEdit()->getEdit()->getTransport().isPlaying(); }, 5000));
    repaint_window::runFor (1000);

    RepaintProbe probe (mc);
    probe.attach();
    repaint_window::runFor (1000);

    auto& lanes = mc.getLanePanel();
    int headerRequests = 0, playheadRequests = 0;
    for (const auto& r : probe.getRequests())
    {
        if (r.source == &lanes.getPlayheadOverlay())
        {
            // The playhead's column (from where it was to where it is) is
            // the only part of the bodies that moves; the overlay asks.
            EXPECT_LE (r.area.getWidth(), 82 + 8) << "the playhead repainted " << r.area.toString();
            ++playheadRequests;
        }
        for (int i = 0; i < lanes.getNumLanes(); ++i)
        {
            auto* lane = lanes.getLane (i);
            if (r.source != lane)
                continue;
            const auto body = mc.getLocalArea (lane, lane->bodyBounds());
            EXPECT_FALSE (r.area.intersects (body)) << "lane " << i << " repainted " << r.area.toString();
            ++headerRequests;
        }
    }
    EXPECT_GT (headerRequests, 0) << "the meters move while the song plays";
    EXPECT_GT (playheadRequests, 0) << "the playhead moves";
    ASSERT_TRUE (vexadaw::test::clickButton (mc.getPlayButton()));
}

TEST (WindowRepaint, WhilePlayingTheOverlayRepaintsTheLanesStripsOnlyWhenTheLineMovesAndTheBodiesShowAFreshPaint)
{
    repaint_window::DemoRoot root;
    repaint_window::ShownWindow w;
    auto& mc = w.mc;
    auto* edit = mc.getLiveEdit()->getEdit();
    VEXA_NEED_AUDIO_DEVICE (mc.getDeviceManager().getCurrentAudioDevice() != nullptr && edit != nullptr,
                            "no audio device");
    repaint_window::runFor (1500);
    ASSERT_TRUE (vexadaw::test::clickButton (mc.getPlayButton()));
    ASSERT_TRUE (waitFor ([&] { return mc.getLiveEdit()->getEdit()->getTransport().isPlaying(); }, 5000));
    repaint_window::runFor (1500); // the meters rise

    // The window's tick is driven here, one at a time. What the window shows
    // is kept as the window keeps it: painted whole once, then only where
    // repaints were asked for.
    mc.getTickClock().stop();
    const auto paintWindow = [&mc] (juce::Image& image, const juce::RectangleList<int>* only)
    {
        juce::Graphics g (image);
        if (only != nullptr && ! g.reduceClipRegion (*only))
            return;
        mc.paintEntireComponent (g, false);
    };
    juce::Image shown (juce::Image::RGB, mc.getWidth(), mc.getHeight(), true);
    paintWindow (shown, nullptr);

    auto& lanes = mc.getLanePanel();
    RepaintProbe probe (mc);
    probe.attach();
    auto* overlay = &lanes.getPlayheadOverlay();
    int ticks = 0, playheadSteps = 0, litTrails = 0, shownLanes = 0;
    for (; ticks < 45; ++ticks)
    {
        repaint_window::runFor (33);
        const double before = lanes.getLane (0)->playheadBeat;
        const auto requestsBefore = probe.getRequests().size();
        mc.tick();
        const double beat = lanes.getLane (0)->playheadBeat;
        if (beat != before)
            ++playheadSteps;

        // The overlay asks for each lane's strip: the line, its glow and the
        // 72-px trail of lit notes behind it, widened by the step (a pixel
        // or two at this zoom), and nothing while the line stays on its
        // pixel. No lane asks for its body to be painted again for it.
        shownLanes = 0;
        std::vector<juce::Rectangle<int>> bodies;
        for (int i = 0; i < lanes.getNumLanes(); ++i)
        {
            auto* lane = lanes.getLane (i);
            ASSERT_EQ (lane->playheadBeat, beat) << "lane " << i;
            if (! lane->isShowing() || lane->getHeight() < 20)
                continue;
            ++shownLanes;
            const auto body = mc.getLocalArea (lane, lane->bodyBounds());
            // The line's glow may pass the body's right edge by a pixel or two.
            bodies.push_back (body.withRight (mc.getLocalArea (lane, lane->getLocalBounds()).getRight()));
            for (size_t k = requestsBefore; k < probe.getRequests().size(); ++k)
                if (const auto& r = probe.getRequests()[k]; r.source == lane)
                    EXPECT_FALSE (r.area.intersects (body))
                        << "lane " << i << " at tick " << ticks << ": " << probe.describe();
            if (const auto trail = lane->playheadStrip (beat); ! trail.isEmpty())
                for (const auto& n : lane->track != nullptr ? lane->track->notes : std::vector<SongNote>())
                    if (const auto x = lane->beatToX (n.start); x > (float)trail.getX() && x < lane->beatToX (beat))
                    {
                        ++litTrails;
                        break;
                    }
        }
        const bool linesMoved = lanes.getLane (0)->playheadX (beat) != lanes.getLane (0)->playheadX (before);
        int overlayRequests = 0;
        for (size_t k = requestsBefore; k < probe.getRequests().size(); ++k)
            if (const auto& r = probe.getRequests()[k]; r.source == overlay)
            {
                ++overlayRequests;
                EXPECT_LE (r.area.getWidth(), 90) << "at tick " << ticks;
                EXPECT_TRUE (std::any_of (bodies.begin(), bodies.end(),
                                          [&] (const auto& body) { return body.contains (r.area); }))
                    << "not in one lane's body: " << r.area.toString();
            }
        if (linesMoved)
            EXPECT_GE (overlayRequests, shownLanes) << "at tick " << ticks;
        else
            EXPECT_EQ (overlayRequests, 0) << "the line stayed on its pixel at tick " << ticks;

        juce::RectangleList<int> asked;
        for (const auto& r : probe.getRequests())
            asked.add (r.area);
        probe.reset();
        paintWindow (shown, &asked);
    }
    EXPECT_GT (shownLanes, 4);
    EXPECT_GT (playheadSteps, 30) << "the playhead moves";
    EXPECT_GT (litTrails, 0) << "notes light up behind the playhead";

    // Every lane's body shows what a paint of the whole window shows now:
    // the playhead and its trail of lit notes. (A header's meter is repainted
    // once it moved by more than a quarter of a decibel, so it may lag a
    // fresh paint by less than that.)
    juce::Image fresh (juce::Image::RGB, mc.getWidth(), mc.getHeight(), true);
    paintWindow (fresh, nullptr);
    for (int i = 0; i < lanes.getNumLanes(); ++i)
    {
        auto* lane = lanes.getLane (i);
        if (! lane->isShowing())
            continue;
        const auto area = mc.getLocalArea (lane, lane->bodyBounds()).getIntersection (mc.getLocalBounds());
        int differing = 0;
        juce::Rectangle<int> where;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (shown.getPixelAt (x, y) != fresh.getPixelAt (x, y))
                {
                    ++differing;
                    where = where.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : where.getUnion ({ x, y, 1, 1 });
                }
        EXPECT_EQ (differing, 0) << "lane " << i << " " << area.toString() << ": differs in "
                                 << mc.getLocalArea (nullptr, where).toString() << " (lane "
                                 << lane->getLocalArea (&mc, where).toString() << ")";
    }
    mc.getTickClock().start();
    ASSERT_TRUE (vexadaw::test::clickButton (mc.getPlayButton()));
}

TEST (WindowRepaint, ThePlayheadMovesOnEveryViewThatShowsItAndLeavesNothingBehindWhenItStops)
{
    repaint_window::DemoRoot root;
    repaint_window::ShownWindow w;
    auto& mc = w.mc;
    auto* edit = mc.getLiveEdit()->getEdit();
    VEXA_NEED_AUDIO_DEVICE (mc.getDeviceManager().getCurrentAudioDevice() != nullptr && edit != nullptr,
                            "no audio device");
    repaint_window::runFor (1500);

    // What the window shows is kept as the window keeps it: painted whole
    // once, then only where repaints were asked for.
    const auto paintWindow = [&mc] (juce::Image& image, const juce::RectangleList<int>* only)
    {
        juce::Graphics g (image);
        if (only != nullptr && ! g.reduceClipRegion (*only))
            return;
        mc.paintEntireComponent (g, false);
    };
    // Pixels that differ by more than the rounding of a paint cut at a
    // repaint's edge (a level or two of a gradient); a playhead left behind
    // differs by far more.
    const auto differing = [] (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
    {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
                n += std::abs (p.getRed() - q.getRed()) > 6 || std::abs (p.getGreen() - q.getGreen()) > 6 ||
                             std::abs (p.getBlue() - q.getBlue()) > 6
                         ? 1
                         : 0;
            }
        return n;
    };
    const auto window = [&mc] (juce::Component& c)
    { return mc.getLocalArea (&c, c.getLocalBounds()).getIntersection (mc.getLocalBounds()); };

    struct View
    {
        const char* name;
        std::function<void()> show;
        /** Where the playhead shows, in the window (a lane's header meter
            follows the level apart from it, so only the lanes' bodies). */
        std::function<std::vector<juce::Rectangle<int>>()> areas;
    };
    auto& lanes = mc.getLanePanel();
    const std::vector<View> views{
        { "arrange", [&] { mc.setEditorMode (0); },
          [&]
          {
              std::vector<juce::Rectangle<int>> areas{ window (mc.getRuler()), window (mc.getNavigator()) };
              for (const auto& lane : lanes.getLanes())
                  if (lane->isShowing() && lane->getHeight() >= 20)
                      areas.push_back (mc.getLocalArea (lane.get(), lane->bodyBounds())
                                           .getIntersection (mc.getLocalArea (&lanes, lanes.getLocalBounds())));
              return areas;
          } },
        { "roll", [&] { mc.editTrackInRoll (1, false); },
          [&] { return std::vector<juce::Rectangle<int>>{ window (mc.getPianoRoll()) }; } },
        { "score", [&] { mc.showScore (true); },
          [&] { return std::vector<juce::Rectangle<int>>{ window (mc.getScorePage()) }; } },
    };

    for (const auto& view : views)
    {
        SCOPED_TRACE (view.name);
        view.show();
        repaint_window::runFor (300);
        auto& transport = mc.getLiveEdit()->getEdit()->getTransport();
        transport.setPosition (0.0);
        ASSERT_TRUE (vexadaw::test::clickButton (mc.getPlayButton()));
        ASSERT_TRUE (waitFor ([&] { return mc.getLiveEdit()->getEdit()->getTransport().isPlaying(); }, 5000));
        repaint_window::runFor (300);

        mc.getTickClock().stop();
        juce::Image shown (juce::Image::RGB, mc.getWidth(), mc.getHeight(), true);
        paintWindow (shown, nullptr);
        RepaintProbe probe (mc);
        probe.attach();
        const auto areas = view.areas();
        ASSERT_FALSE (areas.empty());
        // One tick; returns the pixels of the view it asked to repaint.
        const auto step = [&]
        {
            repaint_window::runFor (33); // the score's own timer runs here
            mc.tick();
            juce::RectangleList<int> asked;
            for (const auto& r : probe.getRequests())
                asked.add (r.area);
            probe.reset();
            paintWindow (shown, &asked);
            juce::int64 pixels = 0;
            for (const auto& area : areas)
            {
                auto inside = asked;
                inside.clipTo (area);
                for (const auto& r : inside)
                    pixels += (juce::int64)r.getWidth() * r.getHeight();
            }
            return pixels;
        };
        juce::int64 viewPixels = 0;
        for (const auto& area : areas)
            viewPixels += (juce::int64)area.getWidth() * area.getHeight();

        // Playing: what the view shows changes from tick to tick, and a tick
        // repaints a small part of it (the playhead's strips, not the view).
        int moved = 0;
        juce::int64 repainted = 0;
        for (int tick = 0; tick < 24; ++tick)
        {
            const auto before = shown.createCopy();
            repainted += step();
            int changed = 0;
            for (const auto& area : areas)
                changed += differing (before, shown, area);
            moved += changed > 0 ? 1 : 0;
        }
        EXPECT_GT (moved, 4) << "the playhead moves";
        EXPECT_LT ((double)repainted / 24.0, 0.25 * (double)viewPixels) << "repainted a tick on average";

        // Stopped: the view shows what a paint of the whole window shows;
        // the playhead left nothing behind where it passed.
        ASSERT_TRUE (vexadaw::test::clickButton (mc.getPlayButton()));
        ASSERT_TRUE (waitFor ([&] { return ! mc.getLiveEdit()->getEdit()->getTransport().isPlaying(); }, 5000));
        for (int tick = 0; tick < 3; ++tick)
            step();
        juce::Image fresh (juce::Image::RGB, mc.getWidth(), mc.getHeight(), true);
        paintWindow (fresh, nullptr);
        for (const auto& area : areas)
            EXPECT_EQ (differing (shown, fresh, area), 0) << area.toString();
        probe.detach();
        mc.getTickClock().start();
    }
    mc.setEditorMode (0);
}
