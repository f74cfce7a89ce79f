// What the window repaints on its own, on the demo song in a mapped window
// under Xvfb and a JACK dummy server: nothing once it has settled at rest,
// and while playing only what moves (a lane header's meter never takes its
// body along).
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
    // minutes): it changes once a second at the most. Nothing else moves.
    int saveChipRequests = 0;
    for (const auto& r : probe.getRequests())
        saveChipRequests += r.source == &mc.getSaveChip() ? 1 : 0;
    EXPECT_LE (saveChipRequests, 2);
    EXPECT_EQ ((int)probe.getRequests().size() - saveChipRequests, 0)
        << "repainted " << probe.requestedPixels() << " px:\n"
        << probe.describe();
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
                // The playhead's strips are the only part of a body that moves.
                EXPECT_LE (r.area.getWidth(), 82) << "lane " << i << " repainted " << r.area.toString();
                ++playheadRequests;
            }
            else
                ++headerRequests;
        }
    EXPECT_GT (headerRequests, 0) << "the meters move while the song plays";
    EXPECT_GT (playheadRequests, 0) << "the playhead moves";
    ASSERT_TRUE (vexadaw::test::clickButton (mc.getPlayButton()));
}
