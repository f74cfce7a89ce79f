// The mixer desk: geometry, strip rows, gestures and meters.
#include "MixerTestRig.h"

#include "LookTestEnvironment.h"

#include <gtest/gtest.h>

using namespace vexadaw;
using vexadaw::test::MixerRig;

namespace
{
juce::Point<int> centreOf (const juce::Rectangle<int>& r)
{
    return r.getCentre();
}
} // namespace

//==============================================================================
TEST (MixerGeometry, StripWidthBusAreaAndScrollTable)
{
    struct Case
    {
        int width, height, tracks, buses;
        int stripWidth, busAreaX, maxScroll, stripHeight;
    };
    const Case cases[] = {
        // 40 tracks: the strips keep their 76 px, the bar takes 12 px of height.
        { 1680, 420, 40, 0, 76, 1680 - 76 - 38, 40 * 82 - (1680 - 76 - 38) + 14, 420 - 28 },
        // Few tracks: the strips grow to 100 px, nothing scrolls.
        { 1680, 420, 3, 0, 100, 1680 - 100 - 38, 0, 404 },
        // Buses move the bus area left by a strip and a gap each, 2 px more.
        { 1000, 500, 3, 2, 100, 1000 - 100 - 2 * 106 - 40, 0, 484 },
        // 15 tracks and a bus share 1680 px: (1680 - 17 x 6 - 22) / 17 = 91; 17 px to scroll.
        { 1680, 420, 15, 1, 91, 1680 - 91 - 97 - 40, 15 * 97 - (1680 - 91 - 97 - 40) + 14, 392 },
        // Just past the edge: 32 px to scroll.
        { 1000, 300, 10, 1, 76, 1000 - 76 - 82 - 40, 32, 272 },
        // Taller than the desk's limit: strips stop at 1040 px.
        { 1200, 1200, 2, 0, 100, 1200 - 100 - 38, 0, 1040 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.tracks) + " tracks, " + juce::String (c.buses) + " buses at " +
                      juce::String (c.width));
        MixerGeometry g;
        g.width = c.width;
        g.height = c.height;
        g.songTracks = g.trackStrips = c.tracks;
        g.buses = c.buses;
        g.stripWidth = MixerGeometry::stripWidthFor (c.width, c.tracks, c.buses);
        EXPECT_EQ (g.stripWidth, c.stripWidth);
        EXPECT_EQ (g.busAreaX(), c.busAreaX);
        EXPECT_EQ (g.maxScrollX(), c.maxScroll);
        EXPECT_EQ (g.stripHeight(), c.stripHeight);
    }
}

TEST (MixerGeometry, BusStripsSitLeftOfTheMasterOneStripApart)
{
    MixerRig rig (3, { "verb", "delay" });
    rig.mixer.updateStripWidth();
    const auto g = rig.mixer.geometry();
    EXPECT_EQ (g.masterStrip(), juce::Rectangle<int> (890, 8, 100, 484));
    EXPECT_EQ (g.busStrip (1).getX(), 890 - 106 - 2);
    EXPECT_EQ (g.busStrip (0).getX(), 890 - 212 - 2);
    EXPECT_EQ (g.addBusTab(), juce::Rectangle<int> (648, 8, 20, 484));
    // The add-bus tab lies in the gap left of the first bus strip.
    EXPECT_LT (g.addBusTab().getRight(), g.busStrip (0).getX());
}

TEST (MixerGeometry, ScrollFromTheBarMapsTheThumbTrackOntoTheRange)
{
    MixerRig rig (40, {}, 1680, 420);
    rig.mixer.updateStripWidth();
    const auto g = rig.mixer.geometry();
    const float length = 1566.0f - 20.0f;
    const float thumb = length * length / (1728.0f + length);
    EXPECT_NEAR (g.scrollThumb (0).width, thumb, 0.01);
    EXPECT_NEAR (g.scrollThumb (0).x, 8.0f, 1e-4);
    EXPECT_NEAR (g.scrollThumb (1728).x + thumb, 8.0f + length, 0.01); // the thumb ends at the track's end
    EXPECT_EQ (g.scrollThumb (0).y, 392.0f + 12.0f);

    rig.mixer.setScrollFromBar (10000.0f);
    EXPECT_EQ (rig.mixer.scrollX, 1728);
    rig.mixer.setScrollFromBar (8.0f);
    EXPECT_EQ (rig.mixer.scrollX, 0);
    rig.mixer.setScrollFromBar (8.0f + (length - thumb) * 0.5f);
    EXPECT_EQ (rig.mixer.scrollX, 864);
    rig.mixer.setScrollFromBar (-50.0f);
    EXPECT_EQ (rig.mixer.scrollX, 0);

    // A tiny thumb keeps a grabbable 24 px.
    MixerRig many (2000, {}, 1680, 420);
    many.mixer.updateStripWidth();
    EXPECT_EQ (many.mixer.geometry().scrollThumb (0).width, 24.0f);
}

TEST (MixerGeometry, StripLayoutRowsDownToTinyStrips)
{
    using R = juce::Rectangle<int>;
    struct Case
    {
        R strip;
        bool master;
        R name, pan, muteSolo, sends, inserts, vu, fader, readout;
    };
    const Case cases[] = {
        // A full strip: the fader takes what the five rows and the readout leave.
        { { 0, 0, 76, 392 },
          false,
          { 6, 6, 64, 16 },
          { 6, 22, 64, 12 },
          { 6, 34, 64, 14 },
          { 6, 48, 64, 18 },
          { 6, 66, 64, 17 },
          {},
          { 16, 87, 44, 283 },
          { 6, 372, 64, 14 } },
        // The master's VU spans the pan, mute/solo and sends rows.
        { { 0, 0, 76, 392 },
          true,
          { 6, 6, 64, 16 },
          { 6, 22, 64, 12 },
          { 6, 34, 64, 14 },
          { 6, 48, 64, 18 },
          { 6, 66, 64, 17 },
          { 6, 22, 64, 44 },
          { 16, 87, 44, 283 },
          { 6, 372, 64, 14 } },
        // 40 px high: name and pan only; the VU falls back to the pan row.
        { { 10, 8, 76, 40 },
          true,
          { 16, 14, 64, 16 },
          { 16, 30, 64, 12 },
          { 16, 42, 64, 0 },
          { 16, 42, 64, 0 },
          { 16, 42, 64, 0 },
          { 16, 30, 64, 12 },
          { 26, 44, 44, 0 },
          { 16, 42, 64, 0 } },
        // 20 px high: the pan row has no height, the VU falls back to the sends row.
        { { 0, 0, 76, 20 },
          true,
          { 6, 6, 64, 8 },
          { 6, 14, 64, 0 },
          { 6, 14, 64, 0 },
          { 6, 14, 64, 0 },
          { 6, 14, 64, 0 },
          { 6, 14, 64, 0 },
          { 16, 16, 44, 0 },
          { 6, 14, 64, 0 } },
        // Smaller than the insets: nothing has a size, nothing is negative.
        { { 0, 0, 10, 10 },
          false,
          { 6, 6, 0, 0 },
          { 6, 6, 0, 0 },
          { 6, 6, 0, 0 },
          { 6, 6, 0, 0 },
          { 6, 6, 0, 0 },
          {},
          { 16, 8, 0, 0 },
          { 6, 6, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.strip.toString() + (c.master ? " master" : ""));
        const auto rows = stripLayout (c.strip, c.master);
        EXPECT_EQ (rows[StripRows::name], c.name);
        EXPECT_EQ (rows[StripRows::pan], c.pan);
        EXPECT_EQ (rows[StripRows::muteSolo], c.muteSolo);
        EXPECT_EQ (rows[StripRows::sends], c.sends);
        EXPECT_EQ (rows[StripRows::inserts], c.inserts);
        EXPECT_EQ (rows[StripRows::vu], c.vu);
        EXPECT_EQ (rows[StripRows::fader], c.fader);
        EXPECT_EQ (rows[StripRows::readout], c.readout);
        for (const auto& r : rows.rows)
        {
            EXPECT_GE (r.getWidth(), 0);
            EXPECT_GE (r.getHeight(), 0);
        }
    }
}

//==============================================================================
TEST (MixerGestures, SendLevelFollowsTheMouseHeightAndCommitsOnRelease)
{
    MixerRig rig (3, { "verb", "delay" });
    int before = 0, committed = 0;
    rig.mixer.onBeforeSendEdit = [&] { ++before; };
    rig.mixer.onSendsChanged = [&] { ++committed; };
    const auto sends = rig.trackRows (1)[StripRows::sends];
    const int bottom = sends.getBottom();
    const int secondColumn = sends.getX() + sends.getWidth() * 3 / 4;

    // The press adds the send at once, from the press height (about -28 dB at the knob centre).
    rig.mixer.mouseDown (rig.event ({ secondColumn, sends.getCentreY() }));
    ASSERT_EQ (rig.song.tracks[1].sends.size(), 1u);
    EXPECT_EQ (rig.song.tracks[1].sends[0].bus, "delay");
    EXPECT_NEAR (rig.song.tracks[1].sends[0].gainDb, (14.0 + sends.getHeight() / 2) * 1.4 - 60.0, 1e-9);
    EXPECT_EQ (before, 1);

    struct Step
    {
        int dy; // mouse y relative to the sends row's bottom
        double dB;
    };
    const Step steps[] = {
        { 14, -60.0 },  { 40, -60.0 }, { 4, -46.0 }, { 0, -40.4 },
        { -10, -26.4 }, { -28, -1.2 }, { -29, 0.0 }, { -200, 0.0 },
    };
    for (const auto& s : steps)
    {
        // Sideways moves keep the column the press chose.
        rig.mixer.mouseDrag (rig.event ({ sends.getX() + 2, bottom + s.dy }));
        SCOPED_TRACE (s.dy);
        EXPECT_NEAR (rig.song.tracks[1].sends[0].gainDb, s.dB, 1e-9);
    }
    EXPECT_EQ (committed, 0); // nothing is saved while the mouse is down
    EXPECT_EQ (rig.song.tracks[1].sends.size(), 1u);
    rig.mixer.mouseUp (rig.event ({ sends.getX() + 2, bottom - 29 }));
    EXPECT_EQ (committed, 1);
    EXPECT_EQ (rig.mixer.sendBus, -1);
    EXPECT_FALSE (rig.mixer.sendsDirty);

    // An existing send is changed in place, not added again.
    rig.gesture ({ secondColumn, sends.getCentreY() });
    EXPECT_EQ (rig.song.tracks[1].sends.size(), 1u);
    EXPECT_EQ (committed, 2);
}

TEST (MixerGestures, FaderAndPanGesturesNeverCommitSends)
{
    MixerRig rig (3, { "verb" });
    int committed = 0;
    rig.mixer.onSendsChanged = [&] { ++committed; };
    const auto rows = rig.trackRows (0);
    rig.gesture (centreOf (rows[StripRows::fader]), { centreOf (rows[StripRows::fader]).translated (0, -30) });
    rig.gesture (centreOf (rows[StripRows::pan]));
    EXPECT_EQ (committed, 0);
    EXPECT_TRUE (rig.song.tracks[0].sends.empty());
}

TEST (MixerGestures, PanFollowsTheMouseAcrossThePill)
{
    MixerRig rig (3, {});
    const auto pan = rig.trackRows (2)[StripRows::pan];
    const struct
    {
        int x;
        double pan;
    } cases[] = { { pan.getX(), -1.0 },
                  { pan.getCentreX(), 0.0 },
                  { pan.getX() + pan.getWidth() / 4, -0.5 },
                  { pan.getRight(), 1.0 },
                  { pan.getRight() + 300, 1.0 } };
    rig.mixer.mouseDown (rig.event ({ pan.getCentreX(), pan.getCentreY() }));
    for (const auto& c : cases)
    {
        rig.mixer.mouseDrag (rig.event ({ c.x, pan.getCentreY() + 40 })); // height does not matter
        EXPECT_NEAR (rig.song.tracks[2].pan, c.pan, 1e-9);
        EXPECT_NEAR (rig.lanes[2]->panSlider.getValue(), juce::jlimit (-1.0, 1.0, std::round (c.pan * 100) / 100),
                     1e-9);
        ASSERT_FALSE (rig.calls.pan.empty());
        EXPECT_EQ (rig.calls.pan.back(), std::make_pair (2, c.pan));
    }
    rig.mixer.mouseUp (rig.event (pan.getCentre()));
}

TEST (MixerGestures, OnlyAPressInTheFaderRowMovesTheFader)
{
    MixerRig rig (3, { "verb" });
    rig.song.tracks[0].gainDb = -3.0;
    const auto rows = rig.trackRows (0);
    const auto fader = rows[StripRows::fader];

    // Presses on rows that have no gesture of their own change nothing.
    for (int row : { (int)StripRows::inserts, (int)StripRows::readout })
    {
        rig.gesture (centreOf (rows[row]), { centreOf (rows[row]).translated (0, -60) });
        EXPECT_EQ (rig.song.tracks[0].gainDb, -3.0) << "row " << row;
    }
    EXPECT_TRUE (rig.calls.volume.empty());

    // The fader row: the gain follows the height, -24 at the bottom, +6 at the top.
    const struct
    {
        int y;
        double dB;
    } cases[] = { { fader.getBottom(), -24.0 },
                  { fader.getY(), 6.0 },
                  { fader.getBottom() + 80, -24.0 },
                  { fader.getY() - 80, 6.0 } };
    rig.mixer.mouseDown (rig.event ({ fader.getCentreX(), fader.getCentreY() }));
    EXPECT_NEAR (rig.song.tracks[0].gainDb,
                 (double)(fader.getBottom() - fader.getCentreY()) / fader.getHeight() * 30.0 - 24.0, 1e-9);
    for (const auto& c : cases)
    {
        rig.mixer.mouseDrag (rig.event ({ fader.getCentreX(), c.y }));
        EXPECT_NEAR (rig.song.tracks[0].gainDb, c.dB, 1e-9);
        EXPECT_EQ (rig.calls.volume.back(), std::make_pair (0, c.dB));
    }
    // Dragging over the next strip keeps moving the strip that was pressed.
    const auto other = rig.trackRows (1)[StripRows::fader];
    rig.mixer.mouseDrag (rig.event ({ other.getCentreX(), other.getBottom() }));
    rig.mixer.mouseUp (rig.event ({ other.getCentreX(), other.getBottom() }));
    EXPECT_EQ (rig.song.tracks[0].gainDb, -24.0);
    EXPECT_EQ (rig.song.tracks[1].gainDb, 0.0);
}

TEST (MixerGestures, MasterAndBusFadersSpanTheirRanges)
{
    MixerRig rig (2, { "verb" });
    std::vector<double> master;
    rig.mixer.onMasterGain = [&] (double dB) { master.push_back (dB); };
    const auto mf = rig.masterRows()[StripRows::fader];
    rig.gesture ({ mf.getCentreX(), mf.getY() }, { { mf.getCentreX(), mf.getBottom() } });
    ASSERT_EQ (master.size(), 2u);
    EXPECT_NEAR (master[0], 6.0, 1e-9);
    EXPECT_NEAR (master[1], -12.0, 1e-9);

    // Shift on the master is a plain fader press.
    rig.gesture ({ mf.getCentreX(), mf.getY() }, {}, juce::ModifierKeys::shiftModifier);
    EXPECT_NEAR (master.back(), 6.0, 1e-9);

    const auto bf = rig.busRows (0)[StripRows::fader];
    rig.gesture ({ bf.getCentreX(), bf.getBottom() });
    EXPECT_NEAR (rig.song.buses[0].gainDb, -24.0, 1e-9);
    EXPECT_EQ (rig.calls.volume.back(), std::make_pair (2, -24.0)); // the bus lane follows the track lanes
    EXPECT_EQ (rig.lanes[2]->volumeSlider.getValue(), -24.0);
}

TEST (MixerGestures, HeaderMuteSoloAndLearnPresses)
{
    MixerRig rig (3, { "verb" });
    std::vector<int> selected;
    std::vector<std::pair<int, bool>> learn;
    rig.mixer.onSelectStrip = [&] (int code) { selected.push_back (code); };
    rig.mixer.onMidiLearn = [&] (int strip, bool pan) { learn.push_back ({ strip, pan }); };
    const auto g = rig.mixer.geometry();

    rig.gesture (g.trackStrip (1, 0).getPosition().translated (20, 5));
    rig.gesture (g.busStrip (0).getPosition().translated (20, 5));
    rig.gesture (g.masterStrip().getPosition().translated (20, 5));
    EXPECT_EQ (selected, (std::vector<int>{ 1, -2, -1 }));

    const auto ms = rig.trackRows (2)[StripRows::muteSolo];
    rig.gesture ({ ms.getX() + 4, ms.getCentreY() });
    rig.gesture ({ ms.getRight() - 4, ms.getCentreY() });
    EXPECT_TRUE (rig.lanes[2]->muteButton.getToggleState());
    EXPECT_TRUE (rig.lanes[2]->soloButton.getToggleState());
    EXPECT_EQ (rig.calls.mute, (std::vector<std::pair<int, bool>>{ { 2, true } }));
    const auto bms = rig.busRows (0)[StripRows::muteSolo];
    rig.gesture ({ bms.getX() + 4, bms.getCentreY() });
    EXPECT_TRUE (rig.lanes[3]->muteButton.getToggleState());

    const auto shift = juce::ModifierKeys::shiftModifier;
    rig.gesture (centreOf (rig.trackRows (2)[StripRows::pan]), {}, shift);
    rig.gesture (centreOf (rig.trackRows (2)[StripRows::fader]), {}, shift);
    EXPECT_EQ (learn, (std::vector<std::pair<int, bool>>{ { 2, true }, { 2, false } }));
    EXPECT_EQ (rig.song.tracks[2].gainDb, 0.0); // learn does not move the fader

    // Ctrl on the master pins it as the producer's context.
    int contextCalls = 0;
    rig.mixer.onProducerContext = [&] { ++contextCalls; };
    rig.gesture (centreOf (g.masterStrip()), {}, juce::ModifierKeys::ctrlModifier);
    EXPECT_TRUE (rig.mixer.producerContext);
    EXPECT_EQ (contextCalls, 1);
}

TEST (MixerGestures, DoubleClicksResetToUnityAndCentre)
{
    MixerRig rig (2, { "verb" });
    std::vector<int> faces;
    std::vector<double> master;
    rig.host.face = [&] (int t) { faces.push_back (t); };
    rig.mixer.onMasterGain = [&] (double dB) { master.push_back (dB); };
    rig.song.tracks[1].gainDb = -12.0;
    rig.song.tracks[1].pan = 0.7;
    rig.song.buses[0].gainDb = -6.0;

    const auto rows = rig.trackRows (1);
    rig.doubleClick (centreOf (rows[StripRows::pan]));
    EXPECT_EQ (rig.song.tracks[1].pan, 0.0);
    EXPECT_EQ (rig.calls.pan.back(), std::make_pair (1, 0.0));
    rig.doubleClick (centreOf (rows[StripRows::fader]));
    EXPECT_EQ (rig.song.tracks[1].gainDb, 0.0);
    EXPECT_EQ (rig.calls.volume.back(), std::make_pair (1, 0.0));
    rig.doubleClick (centreOf (rows[StripRows::inserts]));
    EXPECT_EQ (faces, std::vector<int>{ 1 });
    rig.doubleClick (centreOf (rig.busRows (0)[StripRows::fader]));
    EXPECT_EQ (rig.song.buses[0].gainDb, 0.0);
    rig.doubleClick (centreOf (rig.masterRows()[StripRows::fader]));
    ASSERT_FALSE (master.empty());
    EXPECT_EQ (master.back(), 0.0);
}

TEST (MixerGestures, WithoutLanesTheSongStillChangesAndTogglesAreSwallowed)
{
    MixerRig rig (2, {}, 1000, 500, false);
    const auto rows = rig.trackRows (0);
    // Without any lane there are no track strips to press.
    rig.gesture (centreOf (rows[StripRows::fader]));
    EXPECT_EQ (rig.song.tracks[0].gainDb, 0.0);

    // One lane short: the strip without a lane is not shown (T = min of both).
    rig.makeLanes();
    rig.lanes.pop_back();
    EXPECT_EQ (rig.mixer.trackStripCount(), 1);

    // A bus lane is the bus's entry counted from the end of the list.
    rig.song.buses.push_back ({ "verb", 0.0, {} });
    rig.makeLanes();
    EXPECT_EQ (rig.mixer.busStripAt (0), rig.lanes[2].get());
    EXPECT_EQ (rig.mixer.busStripAt (1), nullptr);
    rig.lanes.clear();
    EXPECT_EQ (rig.mixer.busStripAt (0), nullptr);
    const auto bms = rig.busRows (0)[StripRows::muteSolo];
    rig.gesture ({ bms.getX() + 4, bms.getCentreY() }); // swallowed, nothing to toggle
    const auto bf = rig.busRows (0)[StripRows::fader];
    rig.gesture ({ bf.getCentreX(), bf.getY() });
    EXPECT_EQ (rig.song.buses[0].gainDb, 6.0);
}

TEST (MixerGestures, WheelAndScrollBarMoveTheTrackStrips)
{
    MixerRig rig (40, {}, 1680, 420);
    rig.mixer.updateStripWidth();
    juce::MouseWheelDetails wheel{};
    wheel.deltaY = -1.0f;
    rig.mixer.mouseWheelMove (rig.event ({ 300, 100 }), wheel);
    EXPECT_EQ (rig.mixer.scrollX, 140);
    wheel.deltaY = 0.0f;
    wheel.deltaX = 1.0f;
    rig.mixer.mouseWheelMove (rig.event ({ 300, 100 }), wheel);
    EXPECT_EQ (rig.mixer.scrollX, 0);

    // A press on the bar left of the thumb centres the thumb under the mouse.
    const auto thumb = rig.mixer.geometry().scrollThumb (0);
    rig.mixer.mouseDown (rig.event ({ 1000, (int)thumb.y + 3 }));
    EXPECT_TRUE (rig.mixer.scrollDragging);
    EXPECT_EQ (rig.mixer.scrollX, rig.mixer.geometry().scrollFromBar (1000.0f - thumb.width * 0.5f));
    rig.mixer.mouseDrag (rig.event ({ 5000, (int)thumb.y + 3 }));
    EXPECT_EQ (rig.mixer.scrollX, rig.mixer.maxScrollX());
    rig.mixer.mouseUp (rig.event ({ 5000, (int)thumb.y + 3 }));
    EXPECT_FALSE (rig.mixer.scrollDragging);
}

//==============================================================================
TEST (MixerMeters, AZeroDbPeakHoldsTwentyFourPaintsThenFalls)
{
    MixerRig rig (2, { "verb" });
    rig.lanes[0]->meterLevel = 0.0f;
    auto image = rig.paintOnce();
    rig.lanes[0]->meterLevel = -100.0f;

    const auto fader = rig.trackRows (0)[StripRows::fader];
    const auto lampPixel = [&] (const juce::Image& im)
    { return im.getPixelAt (fader.getRight() - 6, fader.getY() + 3); };
    const auto isPink = [] (juce::Colour c) { return c.getRed() > 200 && c.getGreen() < 160 && c.getBlue() > 90; };
    EXPECT_TRUE (isPink (lampPixel (image)));

    for (int paint = 1; paint <= 24; ++paint)
        image = rig.paintOnce();
    EXPECT_EQ (rig.mixer.peakHold[0], 0.0f);
    EXPECT_TRUE (isPink (lampPixel (image))); // still lit after 24 quiet paints

    image = rig.paintOnce();
    EXPECT_NEAR (rig.mixer.peakHold[0], -1.1f, 1e-5);
    EXPECT_FALSE (isPink (lampPixel (image)));
    rig.paintOnce();
    EXPECT_NEAR (rig.mixer.peakHold[0], -2.2f, 1e-5);

    // A higher level raises the hold again at once; holds cover buses and master too.
    rig.lanes[0]->meterLevel = -1.0f;
    rig.paintOnce();
    EXPECT_EQ (rig.mixer.peakHold[0], -1.0f);
    EXPECT_EQ (rig.mixer.peakHold.size(), 2u + 1u + 1u);
}

TEST (MixerMeters, HoldsOfStripsOutOfViewKeepFalling)
{
    MixerRig rig (40, {}, 1680, 420);
    rig.lanes[39]->meterLevel = -6.0f;
    rig.paintOnce();
    rig.lanes[39]->meterLevel = -100.0f;
    for (int i = 0; i < 30; ++i)
        rig.paintOnce();
    EXPECT_NEAR (rig.mixer.peakHold[39], -6.0f - 6 * 1.1f, 1e-4);
}

TEST (MixerMeters, RepaintsOnlyWhileALevelMoves)
{
    MixerRig rig (3, { "verb" });
    float master = -100.0f;
    rig.mixer.masterLevel = [&] { return master; };
    const auto repaintsIn = [&] (int ticks)
    {
        int n = 0;
        for (int i = 0; i < ticks; ++i)
            n += rig.mixer.tickMeters() ? 1 : 0;
        return n;
    };
    EXPECT_EQ (repaintsIn (20), 0) << "a silent desk stays as it is";

    struct Case
    {
        const char* what;
        std::function<void()> set, reset;
    };
    const Case cases[] = {
        { "lane level", [&] { rig.lanes[1]->meterLevel = -40.0f; }, [&] { rig.lanes[1]->meterLevel = -100.0f; } },
        { "bus level", [&] { rig.lanes[3]->meterLevel = -89.0f; }, [&] { rig.lanes[3]->meterLevel = -100.0f; } },
        { "master", [&] { master = -20.0f; }, [&] { master = -100.0f; } },
        { "held peak", [&] { rig.mixer.peakHold.assign (5, -100.0f), rig.mixer.peakHold[4] = -50.0f; },
          [&] { rig.mixer.peakHold.assign (5, -100.0f); } },
    };
    for (const auto& c : cases)
    {
        c.set();
        EXPECT_EQ (repaintsIn (20), 20) << c.what;
        c.reset();
        EXPECT_EQ (repaintsIn (20), 1) << c.what << ": the fall to silence is painted once";
    }
    // -90 dB itself counts as silence.
    rig.lanes[0]->meterLevel = -90.0f;
    EXPECT_EQ (repaintsIn (20), 0);
}

//==============================================================================
TEST (MixerPaint, GalleryOfTheDesk)
{
    // A desk with sends, inserts, a bypassed insert, live levels, mute and solo.
    MixerRig rig (6, { "verb", "delay" }, 1400, 520);
    const char* names[] = { "Kick", "Bass", "Keys", "Lead vocal with a long name", "Pad", "Hats" };
    for (int i = 0; i < 6; ++i)
    {
        auto& t = rig.song.tracks[(size_t)i];
        t.name = names[i];
        t.gainDb = -18.0 + i * 4.0;
        t.pan = (i - 2.5) * 0.35;
        if (i % 2 == 0)
            t.sends.push_back ({ "verb", -30.0 + i * 8 });
        for (int k = 0; k < i; ++k)
            t.fx.push_back ({ k % 2 == 0 ? "fx_eq" : "vst3:Compressor", "faustfx", {}, k == 2, {} });
        rig.lanes[(size_t)i]->meterLevel = -40.0f + i * 8.0f;
    }
    rig.song.master.push_back ({ "master_limiter", "faustfx", {}, false, {} });
    rig.lanes[1]->muteButton.setToggleState (true, juce::dontSendNotification);
    rig.lanes[4]->soloButton.setToggleState (true, juce::dontSendNotification);
    rig.mixer.masterLevel = [] { return -2.0f; };
    rig.mixer.learnTarget = 2;
    rig.mixer.producerContext = true;
    juce::Image image;
    for (int i = 0; i < 20; ++i) // let the VU needle settle
        image = rig.paintOnce();
    LookTest::writeGallery (image, "mixer_desk_buses");

    // The solo button of "Pad" is lit green, the mute button of "Bass" orange (beside their letters).
    const auto soloRow = rig.trackRows (4)[StripRows::muteSolo];
    const auto solo = image.getPixelAt (soloRow.getCentreX() + 4, soloRow.getCentreY());
    EXPECT_GT (solo.getGreen(), 150);
    EXPECT_LT (solo.getRed(), 150);
    const auto muteRow = rig.trackRows (1)[StripRows::muteSolo];
    const auto mute = image.getPixelAt (muteRow.getCentreX() - 18, muteRow.getCentreY());
    EXPECT_GT (mute.getRed(), 180);

    // 40 tracks: the scroll bar's thumb sits under the strips at the left.
    MixerRig many (40, {}, 1680, 420);
    const auto wide = many.paintOnce();
    LookTest::writeGallery (wide, "mixer_desk_40_tracks");
    const auto thumb = many.mixer.geometry().scrollThumb (0);
    EXPECT_GT (wide.getPixelAt ((int)(thumb.x + thumb.width / 2), (int)(thumb.y + 3)).getBrightness(), 0.5f);

    // Without a song only the backdrop: where a strip's fader would be, no cap or meter.
    MixerRig empty (3, {}, 600, 300);
    const auto withSong = empty.paintOnce();
    empty.mixer.song = nullptr;
    const auto bare = empty.paintOnce();
    const auto cap = empty.trackRows (0)[StripRows::name].getCentre();
    EXPECT_GT (LookTest::distance (withSong.getPixelAt (cap.x, cap.y), bare.getPixelAt (cap.x, cap.y)), 20);
}

TEST (MixerGestures, APressOnAnInsertChipOpensTheRackOnThatSlot)
{
    MixerRig rig (2, { "verb" });
    rig.song.tracks[1].fx = { SongFx{ "fx_delay", "faustfx", {}, false, {} },
                              SongFx{ "fx_chorus", "faustfx", {}, false, {} },
                              SongFx{ "fx_eq", "faustfx", {}, false, {} },
                              SongFx{ "fx_comp", "faustfx", {}, false, {} } };
    rig.song.tracks[1].gainDb = -7.0;
    const auto row = rig.trackRows (1)[StripRows::inserts];
    const auto area = row.toFloat().reduced (3.0f, 2.0f);
    const float chip = (area.getWidth() - 12.0f - 4.0f) / 3.0f;
    const int y = row.getCentreY();
    struct Case
    {
        float x;
        int slot;
    };
    // The three chips as painted, the "+1" mark past them, the row's inset.
    const Case cases[] = { { area.getX() + chip * 0.5f, 0 },
                           { area.getX() + chip * 1.5f + 2.0f, 1 },
                           { area.getX() + chip * 2.5f + 4.0f, 2 },
                           { area.getRight() - 4.0f, 3 },
                           { (float)row.getX() + 1.0f, -1 } };
    for (const auto& c : cases)
        rig.gesture ({ (int)c.x, y });
    std::vector<std::pair<int, int>> expected;
    for (const auto& c : cases)
        expected.push_back ({ 1, c.slot });
    EXPECT_EQ (rig.host.inserts, expected);
    EXPECT_EQ (rig.song.tracks[1].gainDb, -7.0) << "no press on the inserts row moves the fader";

    // The bus and the master strips open their own chains.
    rig.host.inserts.clear();
    rig.gesture (stripLayout (rig.mixer.geometry().busStrip (0), false)[StripRows::inserts].getCentre());
    rig.gesture (stripLayout (rig.mixer.geometry().masterStrip(), true)[StripRows::inserts].getCentre());
    EXPECT_EQ (rig.host.inserts, (std::vector<std::pair<int, int>>{ { -2, -1 }, { -1, -1 } }));
}
