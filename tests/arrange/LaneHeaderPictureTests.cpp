// The lane header's kept drawing (and its children's kept pictures): after
// any change to what the header shows, a lane that kept its pictures paints
// exactly what a lane painting everything afresh paints.
#include "ArrangeTestSupport.h"

#include <gtest/gtest.h>

using namespace vexadaw;
using vexadaw::test::LaneFixture;
using vexadaw::test::note;

namespace
{
// Paints the lane with its children into a new image. On a lane that has been painted before, this
// is also what makes it use or renew its kept pictures, so the number of calls matters to the
// tests.
juce::Image paintLane (TrackLane& lane)
{
    juce::Image frame (juce::Image::RGB, lane.getWidth(), lane.getHeight(), true);
    juce::Graphics g (frame);
    lane.paintEntireComponent (g, false);
    return frame;
}

// Counts pixels that are not exactly equal. Images of different size give -1, which passes a "not
// 0" check and fails a "0" check, so a resize counts as a change and never as a match.
int differingPixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return -1; // a resize
    int n = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            n += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
    return n;
}

// Run on both lanes of a comparison, so that they differ only in whether they were painted before
// the change.
void setUp (LaneFixture& f)
{
    f.track.name = "Lead";
    f.track.source.kind = "faust";
    f.track.source.id = "lead.saw";
    f.track.notes = { note (1.0, 60), note (2.0, 64) };
    f.show();
}
} // namespace

TEST (LaneHeaderPicture, AKeptHeaderShowsEveryChangeAsAFreshPaintDoes)
{
    struct Case
    {
        const char* what;
        // The diff is passed in by the caller because the lane keeps a pointer to it, so it must
        // still exist when the lane is painted.
        std::function<void (LaneFixture&, TrackDiff&)> change;
    };
    // Several rows, such as the added effect or the new source id, change the track alone and tell
    // the lane nothing. The next paint has to notice by itself that the kept header is out of
    // date.
    const Case cases[] = {
        { "an effect added", [] (LaneFixture& f, TrackDiff&) { f.track.fx.push_back ({}); } },
        { "a send added", [] (LaneFixture& f, TrackDiff&) { f.track.sends.push_back ({}); } },
        { "another source", [] (LaneFixture& f, TrackDiff&) { f.track.source.id = "pad.glass"; } },
        { "the take's change labels",
          [] (LaneFixture& f, TrackDiff& d)
          {
              d.changes = { "+2 notes", "cutoff" };
              f.lane.diff = &d;
          } },
        { "the meter moved",
          [] (LaneFixture& f, TrackDiff&)
          {
              f.lane.meterLevel = -6.0f;
              f.lane.meterPeak = -2.0f;
          } },
        { "the track selected",
          [] (LaneFixture& f, TrackDiff&)
          {
              f.lane.headerLit = true;
              f.lane.bodyStale = true; // as its owner does: the body is tinted too
          } },
        { "the colour",
          [] (LaneFixture& f, TrackDiff&)
          {
              f.track.color = "#ff3366";
              f.lane.setTrack (&f.track, 16.0);
          } },
        { "the name",
          [] (LaneFixture& f, TrackDiff&) { f.lane.nameLabel.setText ("Bass", juce::dontSendNotification); } },
        { "mute on",
          [] (LaneFixture& f, TrackDiff&) { f.lane.muteButton.setToggleState (true, juce::dontSendNotification); } },
        { "the volume",
          [] (LaneFixture& f, TrackDiff&) { f.lane.volumeSlider.setValue (-18.0, juce::dontSendNotification); } },
        { "a taller lane", [] (LaneFixture& f, TrackDiff&) { f.lane.setSize (700, 90); } },
    };
    for (const auto& c : cases)
    {
        LaneFixture kept (700, 64);
        setUp (kept);
        TrackDiff keptDiff;
        // The first paint fills the kept pictures; without it the second would be a fresh paint
        // and prove nothing.
        const auto before = paintLane (kept.lane);
        c.change (kept, keptDiff);
        const auto after = paintLane (kept.lane);
        // Guards the comparison below: a change that did not show would make both lanes match even
        // if the kept header were never renewed.
        EXPECT_NE (differingPixels (before, after), 0) << c.what << " shows";

        // This lane has its change applied before its first paint, so it has no older picture to
        // fall back on.
        LaneFixture fresh (700, 64);
        setUp (fresh);
        TrackDiff freshDiff;
        c.change (fresh, freshDiff);
        EXPECT_EQ (differingPixels (after, paintLane (fresh.lane)), 0) << c.what;
    }
}

TEST (LaneHeaderPicture, TheEffectChipStaysClickableWhileTheHeaderIsKept)
{
    LaneFixture f (700, 64);
    setUp (f);
    // Painting the header is what sets `fxChipBounds`, the area that presses are tested against.
    paintLane (f.lane);
    const auto chip = f.lane.fxChipBounds;
    ASSERT_FALSE (chip.isEmpty());
    // Nothing has changed since the last paint, so this one can use the kept picture and must not
    // clear the bounds on the way.
    paintLane (f.lane);
    EXPECT_EQ (f.lane.fxChipBounds, chip) << "a paint from the kept picture keeps the chip where it is drawn";

    // Without a track there is no chip to click, so the old bounds must not linger after the next
    // paint.
    f.lane.setTrack (nullptr, 16.0);
    paintLane (f.lane);
    EXPECT_TRUE (f.lane.fxChipBounds.isEmpty());
    f.lane.setTrack (&f.track, 16.0);
    paintLane (f.lane);
    EXPECT_EQ (f.lane.fxChipBounds, chip) << "back with its track, the header is drawn again";

    // One pixel below the limit of 46, which pins the boundary.
    f.lane.setSize (700, 45);
    paintLane (f.lane);
    EXPECT_TRUE (f.lane.fxChipBounds.isEmpty()) << "no chips under 46 pixels";
}
