// The lane body: hit geometry tables and what the painted lane shows
// (pills against step cells, clips with fades and waveforms, take marks,
// automation, the playhead trail). PNGs go to the gallery.
#include "ArrangeTestSupport.h"
#include "LookTestEnvironment.h"
#include "WindowTestSupport.h"

#include "arrange/AudioPeakCache.h"
#include "look/Painters.h"
#include "look/Palette.h"

#include <gtest/gtest.h>

using namespace vexadaw;
using vexadaw::test::LaneFixture;
using vexadaw::test::note;

namespace
{
SongAudioClip clip (double start, double length, const juce::String& file = "clip.wav")
{
    SongAudioClip c;
    c.file = file;
    c.startBeat = start;
    c.lengthBeats = length;
    return c;
}

juce::Image paintLane (TrackLane& lane)
{
    return lane.createComponentSnapshot (lane.getLocalBounds(), true, 1.0f);
}

bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    return LookTest::distance (a, b) <= tolerance;
}
} // namespace

TEST (TrackLaneBody, ClipZonesTable)
{
    // 610-pixel lane, 16 beats over 392 pixels: 24.5 pixels a beat, beat b at 214 + 24.5 b.
    LaneFixture f (610, 60);
    f.track.audioClips = { clip (2.0, 4.0), clip (10.0, 0.4), clip (14.0, 0.0) };
    f.show (16.0);
    ASSERT_NEAR (f.lane.pixelsPerBeat(), 24.5, 1e-9);
    const auto x = [&] (double beat) { return (int)std::round (f.lane.beatToX (beat)); };
    struct Case
    {
        const char* what;
        int px, py;
        int clip, zone;
    };
    const Case cases[] = {
        { "inside", x (4.0), 30, 0, 1 },
        { "start edge", x (2.0) + 6, 30, 0, 2 },
        { "start edge, outside", x (2.0) - 6, 30, 0, 2 },
        { "beyond the start", x (2.0) - 7, 30, -1, 0 },
        { "end edge", x (6.0) - 5, 30, 0, 3 },
        { "end edge, outside", x (6.0) + 6, 30, 0, 3 },
        { "too high", x (4.0), 4, -1, 0 },
        { "too low", x (4.0), 56, -1, 0 },
        // A clip under 12 pixels (0.4 beats = 9.8 px) has no body zone.
        { "short clip, left", x (10.0) + 4, 30, 1, 2 },
        { "short clip, right", x (10.0) + 7, 30, 1, 3 },
        // No length: to the timeline's end, here 2 beats.
        { "open clip", x (15.0), 30, 2, 1 },
        { "open clip end", x (16.0), 30, 2, 3 },
    };
    for (const auto& c : cases)
    {
        int zone = -7;
        EXPECT_EQ (f.lane.clipAt ({ c.px, c.py }, zone), c.clip) << c.what;
        EXPECT_EQ (zone, c.zone) << c.what;
    }
    EXPECT_DOUBLE_EQ (f.lane.effectiveClipLength (clip (15.8, 0.0)), 0.5);

    // Nothing is in the body left of x 210, whatever the header width.
    LaneFixture narrow (200, 60);
    narrow.track.audioClips = { clip (0.0, 4.0) };
    narrow.show();
    int zone = 0;
    EXPECT_EQ (narrow.lane.clipAt ({ 205, 30 }, zone), -1);
}

TEST (TrackLaneBody, NoteRowsAndTheNoteBand)
{
    LaneFixture f (610, 60);
    f.track.notes = { note (0.0, 64) };
    f.show();
    auto rows = f.lane.noteRows();
    EXPECT_EQ (rows.lo, 58);
    EXPECT_EQ (rows.hi, 70);
    f.track.notes = { note (0.0, 40), note (4.0, 90, 1.0) };
    rows = f.lane.noteRows();
    EXPECT_EQ (rows.span, 50);

    // The top note (90) sits at Y = 4 in lane coordinates, its band 14 rows deep.
    const int x = (int)f.lane.beatToX (4.5);
    struct Case
    {
        int y;
        int hit;
    };
    for (const auto& c : { Case{ 3, -1 }, Case{ 4, 1 }, Case{ 17, 1 }, Case{ 18, -1 } })
        EXPECT_EQ (f.lane.noteAt ({ x, c.y }), c.hit) << c.y;
    EXPECT_EQ (f.lane.noteAt ({ (int)f.lane.beatToX (4.0) - 3, 10 }), -1);
    EXPECT_EQ (f.lane.noteAt ({ (int)f.lane.beatToX (4.0) - 2, 10 }), 1);

    f.lane.litNotes = { 1, 99 }; // an index past the list is ignored
    EXPECT_TRUE (f.lane.isOverLitNote ({ x, 10 }));
    EXPECT_FALSE (f.lane.isOverLitNote ({ (int)f.lane.beatToX (0.1), 49 }));
}

TEST (TrackLaneBody, AutomationPointsAreHitWithinEightPixels)
{
    LaneFixture f (610, 80);
    SongAuto lane;
    lane.target = "gainDb";
    lane.points = { { 0.0, -12.0 }, { 8.0, 0.0 } };
    f.track.automation = { lane };
    f.show();
    // The point at beat 8, value 0 (the top of the range) sits at y 8.
    const auto px = f.lane.beatToX (8.0);
    struct Case
    {
        float dx, dy;
        bool hit;
    };
    for (const auto& c : { Case{ 7.0f, 0.0f, true }, Case{ 0.0f, 7.0f, true }, Case{ 8.0f, 0.0f, false },
                           Case{ 6.0f, 6.0f, false }, Case{ 4.0f, 4.0f, true } })
    {
        int l = 0, p = 0;
        const juce::Point<int> at ((int)std::round (px + c.dx), (int)std::round (8.0f + c.dy));
        EXPECT_EQ (f.lane.autoPointAt (at, l, p), c.hit) << c.dx << "," << c.dy;
        if (c.hit)
        {
            EXPECT_EQ (l, 0);
            EXPECT_EQ (p, 1);
        }
    }
    // A flat lane is widened by 1 on both sides.
    SongAuto flat;
    flat.points = { { 0.0, 0.5 }, { 4.0, 0.5 } };
    EXPECT_EQ (TrackLane::autoValueRange (flat), std::make_pair (-0.5, 1.5));
}

TEST (TrackLaneBody, DrumLanesShowStepCellsFromTwentyTwoPixelsABeat)
{
    for (const double ppb : { 20.0, 22.0 })
    {
        LaneFixture f (214 + 8 + (int)(16 * ppb), 60);
        f.track.name = "Kick";
        f.track.notes = { note (0.0, 36), note (1.0, 36), note (2.5, 36) };
        f.show (16.0);
        f.lane.laneIndex = 0;
        auto image = paintLane (f.lane);
        LookTest::writeGallery (image, "lane_drums_" + juce::String ((int)ppb) + "ppb");

        // An empty sixteenth (beat 0.25) in the middle of the lane: an ink cell in the step view.
        const int cx = (int)f.lane.beatToX (0.25) + (int)(ppb * 0.125);
        const auto pixel = image.getPixelAt (cx, 30);
        if (ppb >= 22.0)
            EXPECT_TRUE (near (pixel, Palette::ink, 30)) << pixel.toDisplayString (true);
        else
            EXPECT_FALSE (near (pixel, Palette::ink, 30)) << "pills at 20 pixels a beat";
    }
}

TEST (TrackLaneBody, LaneGallery)
{
    vexadaw::test::FixtureRoot root;
    // A clip file in the project: a decaying tone, so the waveform shrinks to the right.
    vexadaw::test::writeWav (root.root.getChildFile ("audio/loop.wav"), 1, 44100 * 2, 44100.0,
                             [] (int, juce::int64 i)
                             { return (float)(std::sin ((double)i * 0.05) * std::exp (-(double)i / 40000.0)); });

    LaneFixture f (900, 110);
    f.track.name = "Keys";
    f.track.source.id = "epiano";
    f.track.fx.resize (3);
    f.track.sends.resize (2);
    f.track.notes = { note (0.0, 60, 1.0), note (1.0, 64, 0.5), note (1.5, 67, 0.5), note (2.0, 72, 2.0, 1.0) };
    auto loop = clip (8.0, 6.0, "audio/loop.wav");
    loop.fadeInBeats = 1.0;
    loop.fadeOutBeats = 2.0;
    loop.gainDb = -6.0;
    loop.sourceBpm = 92.5;
    f.track.audioClips = { loop, clip (4.5, 2.0, "/etc/passwd") };
    SongAuto cutoff;
    cutoff.target = "source.cutoff";
    cutoff.points = { { 0.0, 0.2 }, { 6.0, 0.9 }, { 12.0, 0.4 } };
    f.track.automation = { cutoff };
    TrackDiff changes;
    changes.added = { note (4.0, 69, 1.0), note (5.0, 71, 1.0) };
    changes.removed = { note (1.0, 64, 0.5) };
    changes.changes = { "+2 notes", "-1 note" };
    f.lane.diff = &changes;
    f.lane.laneIndex = 1;
    f.lane.headerLit = true;
    f.lane.litClips = { 0 };
    f.show (16.0);
    f.lane.bpm = 120.0;
    f.lane.playheadBeat = 3.0;
    f.lane.meterLevel = f.lane.meterPeak = -8.0f;

    // The first paint asks for the peaks; they arrive off the message thread.
    paintLane (f.lane);
    ASSERT_TRUE (audioPeakCache().waitUntilIdle (10000));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    f.lane.bodyStale = true;
    auto image = paintLane (f.lane);
    {
        // The lanes' panel draws the playhead over the lane.
        juce::Graphics g (image);
        f.lane.paintPlayhead (g);
    }
    LookTest::writeGallery (image, "lane_keys_take_clip_automation");

    // Pixels that must hold: the fade-in shade at the clip's bottom-left, the
    // playhead's white line, a green added note, the fx chip's place.
    const auto clipX = (int)f.lane.beatToX (8.0);
    const auto playX = (int)f.lane.beatToX (3.0);
    float line = 0.0f;
    for (int x = playX - 1; x <= playX + 1; ++x)
        line = juce::jmax (line, image.getPixelAt (x, 50).getBrightness());
    EXPECT_GT (line, 0.9f) << "playhead line";
    const auto trail = image.getPixelAt (playX - 20, 95);
    const auto before = image.getPixelAt (playX - 60, 95);
    EXPECT_GT (trail.getPerceivedBrightness(), before.getPerceivedBrightness()) << "the trail behind the playhead";
    const auto added =
        image.getPixelAt ((int)f.lane.beatToX (4.5), 4 + 3 + 4 + (int)((1.0 - (69.0 - 60.0) / 12.0) * (110 - 8 - 12)));
    EXPECT_GT (added.getGreen(), added.getRed() + 40) << added.toDisplayString (true);
    EXPECT_FALSE (f.lane.fxChipBounds.isEmpty());

    // The waveform: the clip's middle row is lit near its start and dark in the quiet end.
    const int mid = 4 + 6 + (110 - 8 - 12) / 2;
    const auto litColumns = [&] (int from)
    {
        int n = 0;
        for (int x = from; x < from + 30; ++x)
            n += image.getPixelAt (x, mid - 10).getPerceivedBrightness() > 0.35f ? 1 : 0;
        return n;
    };
    EXPECT_GT (litColumns (clipX + 50), 20) << "the loud start of the clip, past the fade-in";
    EXPECT_LT (litColumns (clipX + 120), 5) << "its quiet end";

    // A clip outside the project draws its box without a waveform and reads nothing.
    EXPECT_EQ (audioPeakCache().peaksFor (juce::File ("/etc/passwd")), nullptr);

    // A compact lane and a lane without a track paint without trouble.
    LaneFixture compact (600, 30);
    compact.track.name = "Bass";
    compact.track.notes = { note (0.0, 40, 2.0), note (2.0, 43, 2.0) };
    compact.show();
    LookTest::writeGallery (paintLane (compact.lane), "lane_compact");
    LaneFixture empty (600, 60);
    empty.lane.playheadBeat = 4.0;
    LookTest::writeGallery (paintLane (empty.lane), "lane_empty");
}

TEST (TrackLaneBody, ChipsFitBetweenTheNameAndTheButtonsFromFortySixPixels)
{
    // 47 is the default window's lane; a taller lane gives its room to the
    // name, the gap and the chips, never letting them reach the buttons.
    for (const int h : { 45, 46, 47, 48, 49, 50, 52, 53, 55, 56, 64, 120 })
    {
        LaneFixture f (600, h);
        f.track.name = "Lead";
        f.show();
        paintLane (f.lane);
        EXPECT_EQ (f.lane.fxChipBounds.isEmpty(), h < 46) << h;
        EXPECT_EQ (f.lane.sourceChipBounds.isEmpty(), h < 46) << h;
        if (h < 46)
            continue;
        for (const auto& chip : { f.lane.sourceChipBounds, f.lane.fxChipBounds })
        {
            EXPECT_GE (chip.getY(), f.lane.nameLabel.getBottom()) << h << " " << chip.toString();
            EXPECT_LT (chip.getBottom(), f.lane.muteButton.getY()) << h << " " << chip.toString();
            EXPECT_GE (chip.getHeight(), 12) << h;
        }
        EXPECT_GE (f.lane.nameLabel.getHeight(), 15) << h;
        // The sliders' captions sit in slots of their own, wide enough for their words.
        for (const auto& [slider, word] :
             { std::pair (&f.lane.volumeSlider, "VOL"), std::pair (&f.lane.panSlider, "PAN") })
        {
            const auto slot = f.lane.sliderCaption (*slider);
            ASSERT_FALSE (slot.isEmpty()) << h << " " << word;
            EXPECT_GE ((float)slot.getWidth(), textWidth (trackedFont (6.5f), word)) << h << " " << word;
            for (auto* other : { (juce::Component*)&f.lane.muteButton, (juce::Component*)&f.lane.soloButton,
                                 (juce::Component*)&f.lane.volumeSlider, (juce::Component*)&f.lane.panSlider })
                EXPECT_FALSE (slot.intersects (other->getBounds())) << h << " " << word << " " << slot.toString();
        }
    }
}

TEST (TrackLaneBody, ASnapshotWaitsForTheWaveform)
{
    vexadaw::test::FixtureRoot root;
    vexadaw::test::writeWav (root.root.getChildFile ("audio/full.wav"), 1, 44100, 44100.0,
                             [] (int, juce::int64) { return 0.9f; });
    const auto count = [] (const juce::Image& image, int x0, int y)
    {
        int n = 0;
        for (int x = x0; x < x0 + 40; ++x)
            n += image.getPixelAt (x, y).getPerceivedBrightness() > 0.35f ? 1 : 0;
        return n;
    };
    for (const bool capturing : { false, true })
    {
        LaneFixture f (700, 80);
        f.track.audioClips = { clip (2.0, 4.0, capturing ? "audio/full.wav" : "audio/./full.wav") };
        f.show();
        setCapturing (capturing);
        const auto image = paintLane (f.lane);
        setCapturing (false);
        const int lit = count (image, (int)f.lane.beatToX (3.0), 50);
        if (capturing)
            EXPECT_GE (lit, 25)
                << "the first snapshot already shows the waveform (a 1 s file over the clip's first 2 s)";
        else
            EXPECT_EQ (lit, 0) << "a live paint never waits for the disk";
    }
    audioPeakCache().waitUntilIdle (5000);
}
