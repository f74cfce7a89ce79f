/*
 * Converts between song beats, bars, seconds and lane positions for the transport display, the
 * loop, the zoomed timeline and the view switches. The functions keep no state: they take the song
 * or view values and return new ones. Bars count from 0 inside and from 1 in shown or typed text.
 * A zoom is width per beat, and 0 stands for the whole song fitted to the width.
 */
#include "TimelineMaths.h"

#include <cmath>

namespace vexadaw
{
namespace
{
// Absorbs rounding in bar positions, so that a value a hair off a bar line still counts as on it.
constexpr double tolerance = 1.0e-9;

// The last matching point in list order wins, so the meter map must be sorted by bar. Points
// without a positive denominator are passed over, and 4 holds before the first one.
int denominatorAt (const Song& song, double bar)
{
    int denominator = 4;
    for (const auto& point : song.meterMap)
        if (point.bar <= bar + tolerance && point.den > 0)
            denominator = point.den;
    return denominator;
}
} // namespace

juce::String transportDisplayText (const Song& shown, double seconds, double songBeat)
{
    // Beats a hair below a whole value still count as that value: the
    // transport stands on whole samples, up to half a sample (some 2e-5
    // beats) before a position typed past a tempo change. A thousandth of a
    // beat is far below the sixteenth shown.
    const double b = std::isfinite (songBeat) ? std::max (0.0, songBeat) + 1.0e-3 : 0.0;
    const double q = shown.barAtBeat (b);
    const double barIndex = std::floor (q);
    const double barStart = shown.barToBeat (barIndex);
    // A meter beat in song beats (quarters): 0.5 for a denominator of 8. The lower limit keeps the
    // division below from blowing up on a huge denominator.
    const double unit = std::max (4.0 / denominatorAt (shown, barIndex), 0.05);
    const double e = std::max (0.0, b - barStart);
    const double beatIndex = std::floor (e / unit);

    const int bar = (int)barIndex + 1;
    const int beat = (int)beatIndex + 1;
    // Counts quarters of a song beat, not of a meter beat. With 4/4 bars, beat 5.5 lies 1.501 into
    // the second bar, which shows as "2.2.3".
    const int sixteenth = 1 + (int)std::floor (4.0 * (e - beatIndex * unit));

    // Rounded to tenths first: 59.96 s is "1:00.0", never "0:60.0".
    const double tenths = std::round ((std::isfinite (seconds) ? std::max (0.0, seconds) : 0.0) * 10.0) / 10.0;
    const int minutes = (int)std::floor (tenths / 60.0 + tolerance);
    const double rest = std::max (0.0, tenths - minutes * 60.0);

    return juce::String (bar) + "." + juce::String (beat) + "." + juce::String (sixteenth) + "  |  " +
           juce::String (minutes) + ":" + juce::String (rest, 1).paddedLeft ('0', 4);
}

TypedPosition parseTypedPosition (const juce::String& text, const Song& current)
{
    const auto t = text.trim();
    // Minus signs and letters make the text invalid, so no negative number reaches the parsing
    // below.
    if (t.isEmpty() || ! t.containsAnyOf ("0123456789") || ! t.containsOnly ("0123456789.: "))
        return {};

    TypedPosition result;
    result.valid = true;

    // A colon decides for time even when dots follow: "1:30.5" is 90.5 seconds. The song's length
    // limits only the bar form.
    if (t.containsChar (':'))
    {
        const double minutes = t.upToFirstOccurrenceOf (":", false, false).trim().getDoubleValue();
        const double secs = t.fromFirstOccurrenceOf (":", false, false).trim().getDoubleValue();
        result.isSeconds = true;
        result.value = std::max (0.0, minutes * 60.0 + secs);
        return result;
    }

    const int bar = std::max (t.upToFirstOccurrenceOf (".", false, false).trim().getIntValue(), 1) - 1;
    // Reads just the number after the first dot: "3.2.4" means bar 3, beat 2, which is song beat 9
    // in 4/4.
    const int beat =
        t.containsChar ('.') ? std::max (t.fromFirstOccurrenceOf (".", false, false).trim().getIntValue(), 1) : 1;
    const double unit = 4.0 / denominatorAt (current, bar);
    const double position = current.barToBeat (bar) + unit * (beat - 1);
    result.value = juce::jlimit (0.0, std::max (0.0, current.totalBeats()), position);
    return result;
}

// Both bars are inclusive: beats 4 to 12 in 4/4 give bars 2 and 3. The tolerance is added at the
// start and subtracted at the end, so rounding never pulls in a neighbouring bar.
std::pair<int, int> loopBars (const Song& shown, double start, double end)
{
    const int first = (int)std::floor (shown.barAtBeat (start) + tolerance) + 1;
    const int last = (int)std::ceil (shown.barAtBeat (end) - tolerance);
    return { first, last };
}

LoopRegion loopRegionAtPlayhead (const Song& shown, const Song& current, double playheadBeat)
{
    const double bar = std::floor (shown.barAtBeat (std::max (0.0, playheadBeat)) + tolerance);
    LoopRegion region;
    region.start = std::max (0.0, shown.barToBeat (bar));
    // Eight bars by the shown song's meter, cut at the current song's length.
    region.end = std::min (shown.barToBeat (bar + 8.0), current.totalBeats());
    std::tie (region.firstBar, region.lastBar) = loopBars (shown, region.start, region.end);
    return region;
}

double visibleBeatsAt (double zoom, double totalBeats, double width)
{
    if (zoom <= 0.0 || zoom <= width / std::max (totalBeats, 1.0))
        return totalBeats;
    return width / zoom;
}

TimelineView clampTimelineView (TimelineView v, double totalBeats, double width)
{
    // Zoom is settled first because the scroll limit depends on it: at width 800 and 100 beats, a
    // zoom of 8 or less becomes 0, while 16 shows 50 beats and allows a scroll up to 50.
    if (! std::isfinite (v.zoom) || v.zoom <= width / std::max (totalBeats, 1.0))
        v.zoom = 0.0;
    if (v.zoom == 0.0 || ! std::isfinite (v.scroll) || v.scroll < 0.0)
        v.scroll = 0.0;
    else
        v.scroll = std::min (v.scroll, std::max (0.0, totalBeats - visibleBeatsAt (v.zoom, totalBeats, width)));
    return v;
}

std::optional<TimelineView> viewForSpan (double start, double beats, int firstLaneWidth, double canvasWidth,
                                         double viewLength)
{
    // Written as a negated comparison so that a NaN length is refused too.
    if (! (beats > 0.01) || ! std::isfinite (start))
        return std::nullopt;
    const double usable = firstLaneWidth > 210 ? firstLaneWidth - 210.0 : 800.0;
    const double fit = canvasWidth / std::max (viewLength, 1.0);
    TimelineView v;
    // Never zooms out past the whole view; otherwise 80 is the ceiling. With 800 usable, 16 beats
    // give 50, and 4 beats would need 200 and get 80.
    v.zoom = fit > usable / beats ? fit : std::min (usable / beats, 80.0);
    v.scroll = start;
    return v;
}

float stepLaneScale (float scale, int direction)
{
    if (direction == 0)
        return 1.0f;
    // The second factor is 1 / 1.12, so a step up and a step down cancel out except at the limits.
    return juce::jlimit (0.55f, 3.2f, direction > 0 ? scale * 1.12f : scale * 0.89285713f);
}

double snapStepForId (int selectedId)
{
    static constexpr double steps[] = { 0.0, 4.0, 1.0, 0.5, 0.25, 0.125 };
    // Ids start at 1, and those out of range take the nearest end: 0 gives 0.0, 3 gives 1.0, 9
    // gives 0.125.
    return steps[juce::jlimit (0, 5, selectedId - 1)];
}

CentreToggles clickCentreToggle (CentreToggles s, bool mixClicked, bool nowOn)
{
    bool& own = mixClicked ? s.mixOn : s.liveOn;
    bool& other = mixClicked ? s.liveOn : s.mixOn;
    own = nowOn;
    // Only switching one on turns the other off; with both off the arrangement shows.
    if (own && other)
        other = false;
    s.arrangeShown = ! s.mixOn && ! s.liveOn;
    return s;
}

int meterTrackForLane (int lane, int n, int e, bool takePlaying, int takeTracks, int songTracks)
{
    if (lane < 0)
        return -1;
    if (lane < n)
        return lane;
    if (lane < n + e)
        return takePlaying ? lane : -1;
    // Later lanes are numbered on from the end of the playing track list: n = 8, e = 2, lane 11
    // gives 11 with 10 take tracks playing, or 9 with 8 song tracks.
    return lane - (n + e) + (takePlaying ? takeTracks : songTracks);
}

// The order of the tests is the precedence when several flags are set, and it differs from the
// index order: live (4) is tested before the mixer (3).
int currentViewIndex (bool agentMode, bool scoreShown, bool liveShown, bool mixerShown)
{
    if (agentMode)
        return 0;
    if (scoreShown)
        return 2;
    if (liveShown)
        return 4;
    if (mixerShown)
        return 3;
    return 1;
}

} // namespace vexadaw
