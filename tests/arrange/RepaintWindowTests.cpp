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
        for (int i = 0; i < lanes.getNumLanes(); ++i)
        {
            auto* lane = lanes.getLane (i);
            if (r.source != lane)
                continue;
            const auto body = mc.getLocalArea (lane, lane->bodyBounds());
            if (r.area.intersects (body))
            {
                // The playhead's strip (from where it was to where it is)
                // is the only part of a body that moves.
                EXPECT_LE (r.area.getWidth(), 82 + 8) << "lane " << i << " repainted " << r.area.toString();
                ++playheadRequests;
            }
            else
                ++headerRequests;
        }
    EXPECT_GT (headerRequests, 0) << "the meters move while the song plays";
    EXPECT_GT (playheadRequests, 0) << "the playhead moves";
    ASSERT_TRUE (vexadaw::test::clickButton (mc.getPlayButton()));
}

TEST (WindowRepaint, WhilePlayingEachTickRepaintsOneStripPerLaneAndTheBodiesShowWhatAFreshPaintShows)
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
    int ticks = 0, playheadSteps = 0, litTrails = 0;
    for (; ticks < 45; ++ticks)
    {
        repaint_window::runFor (33);
        std::vector<double> before;
        for (int i = 0; i < lanes.getNumLanes(); ++i)
            before.push_back (lanes.getLane (i)->playheadBeat);
        const auto requestsBefore = probe.getRequests().size();
        mc.tick();

        for (int i = 0; i < lanes.getNumLanes(); ++i)
        {
            auto* lane = lanes.getLane (i);
            if (! lane->isShowing() || lane->getHeight() < 20)
                continue;
            const auto body = mc.getLocalArea (lane, lane->bodyBounds());
            juce::RectangleList<int> repainted;
            juce::int64 pixels = 0;
            for (size_t k = requestsBefore; k < probe.getRequests().size(); ++k)
                if (const auto& r = probe.getRequests()[k]; r.source == lane && r.area.intersects (body))
                {
                    repainted.add (r.area.getIntersection (body));
                    pixels += (juce::int64)r.area.getIntersection (body).getWidth() *
                              r.area.getIntersection (body).getHeight();
                }
            if (lane->playheadBeat != before[(size_t)i])
                ++playheadSteps;
            // A step of the playhead repaints one strip of the body: the
            // line, its glow and the 72-px trail of lit notes behind it,
            // widened by the step (a pixel or two at this zoom).
            EXPECT_LE (repainted.getBounds().getWidth(), 90) << "lane " << i << " at tick " << ticks;
            EXPECT_LE (pixels, (juce::int64)90 * body.getHeight())
                << "lane " << i << " at tick " << ticks << ": " << probe.describe();
            if (const auto trail = lane->playheadStrip (lane->playheadBeat); ! trail.isEmpty())
                for (const auto& n : lane->track != nullptr ? lane->track->notes : std::vector<SongNote>())
                    if (const auto x = lane->beatToX (n.start);
                        x > (float)trail.getX() && x < lane->beatToX (lane->playheadBeat))
                    {
                        ++litTrails;
                        break;
                    }
        }

        juce::RectangleList<int> asked;
        for (const auto& r : probe.getRequests())
            asked.add (r.area);
        probe.reset();
        paintWindow (shown, &asked);
    }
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
