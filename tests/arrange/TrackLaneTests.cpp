// The lane's geometry, header layout, colour, drum rule and animation clocks.
#include "ArrangeTestSupport.h"
#include "RepaintProbe.h"

#include "look/Palette.h"
#include "look/TrackColour.h"
#include "song/SongTime.h"

#include <gtest/gtest.h>

using namespace vexadaw;
using vexadaw::test::LaneFixture;

// One formula covers all widths: the body begins 4 pixels past the header, which takes 210 pixels
// or the whole lane if that is narrower, and it stops 4 pixels short of the right edge. At 400
// pixels that gives 400 - 214 - 4 = 182. At 200 the result would be negative, so the width is held
// at 0 and the scale at a small positive 0.01, which keeps divisions by it finite.
TEST (TrackLane, TimelineGeometryFollowsTheFixedHeaderColumn)
{
    struct Case
    {
        int width;
        double zoom, totalBeats;
        int bodyX, bodyWidth;
        double pixelsPerBeat;
    };
    const Case cases[] = {
        { 200, 0.0, 16.0, 204, 0, 0.01 },           // all header: nothing in the body
        { 400, 0.0, 16.0, 214, 182, 182.0 / 16.0 }, // the body starts at 214
        { 610, 0.0, 0.5, 214, 392, 392.0 },         // a timeline under a beat counts as one beat
        { 610, 40.0, 16.0, 214, 392, 40.0 },        // a zoom wins over the fit
    };
    for (const auto& c : cases)
    {
        LaneFixture f (c.width, 60);
        f.show (c.totalBeats);
        // A zoom of 0 means fit the whole timeline into the body. With 40 the scale is 40 pixels a
        // beat, where the fit for 16 beats would give 392 / 16 = 24.5.
        f.lane.zoom = c.zoom;
        SCOPED_TRACE (c.width);
        EXPECT_EQ (f.lane.bodyBounds(), juce::Rectangle<int> (c.bodyX, 4, c.bodyWidth, 52));
        EXPECT_NEAR (f.lane.pixelsPerBeat(), c.pixelsPerBeat, 1e-9);
        EXPECT_NEAR (f.lane.beatToX (0.0), (float)(juce::jmin (c.width, 210) + 4), 1e-4);
    }

    // A click at x 211 on a 400-pixel lane lies 3 pixels' worth before the view start.
    LaneFixture f (400, 60);
    f.show (16.0);
    f.lane.viewStartBeat = 2.0;
    // Positions in the header are not clamped to the view start. At 182 / 16 = 11.375 pixels a
    // beat, x 211 gives 2 - 3 / 11.375, about beat 1.74.
    EXPECT_NEAR (f.lane.xToBeat (211), 2.0 - 3.0 / f.lane.pixelsPerBeat(), 1e-9);
    // The cast drops the fraction: beat 6 lies at 214 + 4 * 11.375 = 259.5, and pixel 259 reads
    // back as about 5.96. The tolerance of 0.1 is a little over one pixel's worth of beats.
    EXPECT_NEAR (f.lane.xToBeat ((int)f.lane.beatToX (6.0)), 6.0, 0.1);
}

TEST (TrackLane, HeaderControlsTable)
{
    struct Case
    {
        int width, height;
        juce::Rectangle<int> mute, solo, volume, label;
        bool volumeShown, panShown;
        juce::Rectangle<int> pan;
    };
    // In the tall layout the control row hangs from the bottom, at height - 17, so y is 43, 18 and
    // 19 for heights 60, 35 and 36. One pixel decides whether the sliders show: 35 hides both, 36
    // shows both. At height 60 each slider starts 17 pixels further right and is 17 narrower than
    // at 36, 55 instead of 72, which leaves a gap before it. In the compact layout the solo button
    // ends 10 pixels before the header's edge, at 200 or 120.
    const Case cases[] = {
        // Compact lanes: one row, the pan slider hidden.
        { 300, 30, { 166, 6, 16, 18 }, { 184, 6, 16, 18 }, { 117, 6, 46, 18 }, { 24, 6, 91, 18 }, true, false, {} },
        { 130, 30, { 86, 6, 16, 18 }, { 104, 6, 16, 18 }, {}, { 24, 6, 57, 18 }, false, false, {} },
        // Tall lane: name on top, the control row at the bottom.
        { 400,
          60,
          { 6, 43, 22, 16 },
          { 30, 43, 22, 16 },
          { 73, 43, 55, 16 },
          { 4, 1, 194, 18 },
          true,
          true,
          { 147, 43, 55, 16 } },
        { 400, 35, { 6, 18, 22, 16 }, { 30, 18, 22, 16 }, {}, { 4, 1, 194, 18 }, false, false, {} },
        { 400,
          36,
          { 6, 19, 22, 16 },
          { 30, 19, 22, 16 },
          { 56, 19, 72, 16 },
          { 4, 1, 194, 18 },
          true,
          true,
          { 130, 19, 72, 16 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height));
        LaneFixture f (c.width, c.height);
        f.track.name = "Keys";
        f.show();
        f.lane.resized();
        EXPECT_EQ (f.lane.muteButton.getBounds(), c.mute);
        EXPECT_EQ (f.lane.soloButton.getBounds(), c.solo);
        EXPECT_EQ (f.lane.nameLabel.getBounds(), c.label);
        EXPECT_EQ (f.lane.volumeSlider.isVisible(), c.volumeShown);
        EXPECT_EQ (f.lane.panSlider.isVisible(), c.panShown);
        // Only a visible slider's bounds are checked; the empty rectangles in the table stand for
        // "hidden" and are not an expected position.
        if (c.volumeShown)
        {
            EXPECT_EQ (f.lane.volumeSlider.getBounds(), c.volume);
        }
        if (c.panShown)
        {
            EXPECT_EQ (f.lane.panSlider.getBounds(), c.pan);
        }
    }

    // Below 24 pixels the volume slider hides whatever the width.
    LaneFixture f (1200, 20);
    f.show();
    f.lane.resized();
    EXPECT_FALSE (f.lane.volumeSlider.isVisible());

    // A bus has no pan.
    LaneFixture bus (400, 60);
    // The size is the one at which the table expects a pan slider, so the source kind alone makes
    // the difference here.
    bus.track.source.kind = "bus";
    bus.show();
    EXPECT_FALSE (bus.lane.panSlider.isVisible());
}

TEST (TrackLane, ColourTextMustBeHashAndSixHexDigits)
{
    struct Case
    {
        const char* colour;
        int index;
        juce::Colour expected;
    };
    // A text that does not parse falls back to the lane's index, and an index below zero to
    // orange. Index 12 gives the same colour as index 2, so high indices reuse the palette.
    const Case cases[] = {
        { "#ff0000", 3, juce::Colour (0xffff0000) },
        { "#00Ff80", 0, juce::Colour (0xff00ff80) },
        { "red", 2, trackPaletteColour (2) },    // a colour name is not a colour text
        { "#abc", 4, trackPaletteColour (4) },   // too short
        { "ff0000", 1, trackPaletteColour (1) }, // no hash
        { "#gg0000", 5, trackPaletteColour (5) },
        { "", 12, trackPaletteColour (2) },
        { "", -1, Palette::orange },
        { "red", -1, Palette::orange },
    };
    for (const auto& c : cases)
    {
        LaneFixture f (400, 60);
        f.track.color = c.colour;
        f.lane.laneIndex = c.index;
        f.show();
        EXPECT_EQ (f.lane.laneColour(), c.expected) << c.colour << " at " << c.index;
        // The text carries no alpha digits, so a parsed colour has to be made opaque just like the
        // fallbacks.
        EXPECT_EQ (f.lane.laneColour().getAlpha(), 255);
    }
}

TEST (TrackLane, DrumLaneTable)
{
    struct Case
    {
        const char* name;
        const char* kind;
        const char* id;
        bool drums;
    };
    // The name is compared without regard to case and can decide alone: "Trim" and "Pad" share
    // kind and id, yet only the first is a drum lane. The id counts for a sample source, as
    // "DrumKit" shows, but not for a faust one, where "drum_machine" changes nothing.
    const Case cases[] = {
        { "Hi-HAT", "faust", "pluck", true },
        { "Kick", "faust", "", true },
        { "808 sub", "faust", "", true },
        { "Shaker loop", "audio", "", true },
        { "Keys", "sample", "DrumKit", true },
        { "Keys", "sample", "piano", false },
        { "Keys", "faust", "drum_machine", false },
        { "Pad", "faust", "", false },
        { "Trim", "faust", "", true },
    };
    for (const auto& c : cases)
    {
        LaneFixture f (400, 60);
        f.track.name = c.name;
        f.track.source.kind = c.kind;
        f.track.source.id = c.id;
        f.show();
        EXPECT_EQ (f.lane.isDrumLane(), c.drums) << c.name << " / " << c.kind << " / " << c.id;
    }
    LaneFixture empty (400, 60);
    EXPECT_FALSE (empty.lane.isDrumLane());
}

// The fade starts when a tick finds changes that the previous tick did not have. The first tick
// has no previous state to compare with, so a lane created with a take already present must not
// animate.
TEST (TrackLane, TakeChangesFadeOverOneHundredEightyMillisecondsButNotAtTheFirstTick)
{
    TrackDiff changes;
    changes.added.push_back (vexadaw::test::note (0.0, 60));

    // Changes already there at the first tick show at full strength at once.
    {
        LaneFixture f (400, 60);
        f.show();
        f.lane.diff = &changes;
        EXPECT_FLOAT_EQ (f.lane.fadeAlpha (f.nowMs), 1.0f);
        f.lane.tick();
        EXPECT_FLOAT_EQ (f.lane.fadeAlpha (f.nowMs), 1.0f);
        // Moving the clock on proves that the first tick started no fade; one begun there would be
        // far below 1 after 10 ms.
        f.nowMs += 10;
        EXPECT_FLOAT_EQ (f.lane.fadeAlpha (f.nowMs), 1.0f);
    }

    // A take arriving later fades in: half-way at 90 ms, whole at 180 ms.
    LaneFixture f (400, 60);
    f.show();
    f.lane.tick();
    EXPECT_FLOAT_EQ (f.lane.fadeAlpha (f.nowMs), 0.0f);
    f.lane.diff = &changes;
    f.nowMs += 33;
    f.lane.tick();
    // The fade is timed from the tick that noticed the take, not from the assignment 33 ms
    // earlier.
    const auto start = f.nowMs;
    EXPECT_NEAR (f.lane.fadeAlpha (start), 0.0f, 1e-6);
    EXPECT_NEAR (f.lane.fadeAlpha (start + 90), 0.5f, 1e-6);
    // The exact value at a quarter of the time is left open, so the easing curve may change as
    // long as it rises and passes through one half at 90 ms.
    EXPECT_GT (f.lane.fadeAlpha (start + 45), 0.0f);
    EXPECT_LT (f.lane.fadeAlpha (start + 45), 0.5f);
    EXPECT_NEAR (f.lane.fadeAlpha (start + 180), 1.0f, 1e-6);
    EXPECT_NEAR (f.lane.fadeAlpha (start + 5000), 1.0f, 1e-6);

    // The animation clock keeps working across the counter's wrap.
    LaneFixture wrap (400, 60);
    // Fifty steps before the 32-bit maximum, adding 90 wraps to 39. Only an unsigned difference
    // still yields 90 ms elapsed; comparing the two times directly would put the start in the
    // future.
    wrap.nowMs = 0xffffffffu - 50u;
    wrap.show();
    wrap.lane.tick();
    wrap.lane.diff = &changes;
    wrap.lane.tick();
    EXPECT_NEAR (wrap.lane.fadeAlpha (wrap.nowMs + 90), 0.5f, 1e-6);
}

// Each added note has its own clock, keyed by noteKey and started when recordArrivals first sees
// it. Notes recorded before the first tick skip the growth, as the take's fade does.
TEST (TrackLane, ArrivalsGrowInButAreWholeBeforeTheFirstTick)
{
    TrackDiff changes;
    changes.added.push_back (vexadaw::test::note (0.0, 60));
    LaneFixture f (400, 60);
    f.show();
    f.lane.diff = &changes;
    f.lane.recordArrivals (f.nowMs);
    EXPECT_FLOAT_EQ (f.lane.arrivalWeight (noteKey (changes.added[0]), f.nowMs), 1.0f);

    f.lane.tick();
    // The lane holds a pointer to this diff, so the new note is visible to it without another
    // assignment.
    changes.added.push_back (vexadaw::test::note (1.0, 62));
    f.lane.recordArrivals (f.nowMs);
    const auto key = noteKey (changes.added[1]);
    EXPECT_NEAR (f.lane.arrivalWeight (key, f.nowMs), 0.0f, 1e-6);
    EXPECT_NEAR (f.lane.arrivalWeight (key, f.nowMs + 120), 0.5f, 1e-6);
    EXPECT_NEAR (f.lane.arrivalWeight (key, f.nowMs + 240), 1.0f, 1e-6);
    // The second recordArrivals call meets this note again and must keep its first entry, or old
    // notes would shrink and regrow with each addition to the take.
    EXPECT_NEAR (f.lane.arrivalWeight (noteKey (changes.added[0]), f.nowMs), 1.0f, 1e-6) << "first seen earlier";

    // Without a take the arrivals are forgotten.
    f.lane.diff = nullptr;
    // Clearing happens in the tick, so dropping the pointer alone does not empty the map.
    f.lane.tick();
    EXPECT_TRUE (f.lane.arrivals.empty());
}

TEST (TrackLane, MeterHoldsItsPeakForASecondThenFalls)
{
    engine::LevelMeasurer::Ptr measurer (new engine::LevelMeasurer());
    LaneFixture f (400, 60);
    f.show();
    f.lane.attachMeter (measurer);
    ASSERT_EQ (f.lane.meterSource, measurer);

    juce::AudioBuffer<float> loud (2, 64);
    loud.clear();
    // One sample in one of two channels is enough, because the reading is a peak and not an
    // average: 20 * log10 (0.5) = -6.02 dB.
    loud.setSample (0, 10, 0.5f); // about -6 dB
    measurer->processBuffer (loud, 0, 64, 0.0);
    f.lane.tick();
    EXPECT_NEAR (f.lane.meterPeak, -6.02f, 0.05f);
    const auto peak = f.lane.meterPeak;
    // The tick above took the reading; these 30 get no new audio and use up the hold. The next one
    // is the first to lower the peak, by 0.9 dB.
    for (int i = 0; i < 30; ++i)
        f.lane.tick();
    EXPECT_FLOAT_EQ (f.lane.meterPeak, peak) << "held for 30 ticks";
    f.lane.tick();
    EXPECT_NEAR (f.lane.meterPeak, peak - 0.9f, 1e-4);
    EXPECT_LT (f.lane.meterLevel, peak) << "the level falls while silent";

    // Detaching also resets the level to -100 dB, so the lane does not keep showing the last
    // reading of a source it no longer has.
    f.lane.detachMeter();
    EXPECT_EQ (f.lane.meterSource, nullptr);
    EXPECT_FLOAT_EQ (f.lane.meterLevel, -100.0f);
}

TEST (TrackLane, ASilentMeterSettlesAndRepaintsOnlyTheHeader)
{
    engine::LevelMeasurer::Ptr measurer (new engine::LevelMeasurer());
    LaneFixture f (400, 60);
    f.show();
    f.lane.attachMeter (measurer);
    // Declared after the fixture, the parent is destroyed before the lane it holds. The probe
    // watches this parent for the lane's repaint requests.
    juce::Component window;
    window.setSize (400, 60);
    window.addAndMakeVisible (f.lane);
    window.setVisible (true);
    test::RepaintProbe probe (window);
    probe.attach();
    const auto body = f.lane.bodyBounds();
    const auto header = juce::Rectangle<int> (0, 0, body.getX(), 60); // up to the body's edge

    // A loud block lights the whole header; silence then lowers level and
    // peak, each step repainting the header or its meter, never the body.
    juce::AudioBuffer<float> loud (2, 64);
    loud.clear();
    loud.setSample (0, 10, 0.5f);
    measurer->processBuffer (loud, 0, 64, 0.0);
    int ticks = 0, lastRequest = -1;
    for (; ticks < 400; ++ticks)
    {
        // Requests are counted per tick; without the reset, earlier ones would hide the moment
        // when the meter goes quiet.
        probe.reset();
        f.lane.tick();
        for (const auto& r : probe.getRequests())
        {
            EXPECT_TRUE (header.contains (r.area)) << "tick " << ticks << ": " << r.area.toString();
            EXPECT_FALSE (r.area.intersects (body)) << "tick " << ticks << ": " << r.area.toString();
        }
        if (ticks == 0)
        {
            EXPECT_EQ (probe.getRequests().size(), 1u) << "the first reading repaints the header";
        }
        if (! probe.getRequests().empty())
        {
            lastRequest = ticks;
            // What the requests show is painted, as the window would.
            juce::Image image (juce::Image::ARGB, 400, 60, true);
            juce::Graphics g (image);
            f.lane.paintEntireComponent (g, false);
        }
    }
    // Held for 30 ticks, then 0.9 dB a tick from -6 dB down to where the mark
    // no longer shows (-47 dB): about 76 ticks.
    EXPECT_GT (lastRequest, 60);
    // The limits of 60 and 120 leave room around the estimate of 76, and the loop's 400 ticks run
    // long enough to show that no late request follows.
    EXPECT_LT (lastRequest, 120) << "a silent lane stops repainting once its meter shows nothing";
    EXPECT_GE (f.lane.meterPeak, TrackLane::meterFloorDb);
    EXPECT_GE (f.lane.meterLevel, TrackLane::meterFloorDb);
}

TEST (TrackLane, NameLabelNeverRenamesToABlankName)
{
    LaneFixture f (400, 60);
    f.track.name = "Keys";
    f.show();
    juce::StringArray names;
    f.lane.onRename = [&] (const juce::String& n) { names.add (n); };
    // Synchronous notification runs the rename callback before setText returns, so no message loop
    // is needed. The single entry expected below shows both rules: blank text is not reported, and
    // other text arrives trimmed.
    f.lane.nameLabel.setText ("   ", juce::sendNotificationSync);
    f.lane.nameLabel.setText ("  Lead  ", juce::sendNotificationSync);
    EXPECT_EQ (names, juce::StringArray ({ "Lead" }));
}
