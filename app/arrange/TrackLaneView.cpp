// A view change of the lane: the kept body stretched to the new view at
// once, and rendered again at the new scale when the lane panel settles it.
#include "arrange/TrackLane.h"

#include <cmath>
#include <cstring>

namespace vexadaw
{

namespace
{
/** Where a target column takes its pixel from. */
struct ColumnSource
{
    int left = 0, right = 0; ///< byte offsets of the two source pixels it lies between
    int weight = 0;          ///< share of the right one, of 256
    bool bare = false;       ///< outside the source: the background shows
};

/** Resamples the columns of `source` onto `target` (both RGB, one size):
    the centre of target column x lies at source column position (x + 0.5)
    * scale + offset, and takes the two source columns around it blended
    linearly. Where that position lies outside the source, `bare` shows at
    the target column. Scale 1 at a whole offset copies columns exactly.

    A picture shown for a few ticks while the sharp one renders: two taps
    are enough for a wheel step (a zoom out of 1.18 skips no column) and
    keep it fast. */
void stretchColumns (const juce::Image& source, const juce::Image& bare, juce::Image& target, double scale,
                     double offset)
{
    const int w = target.getWidth(), h = target.getHeight();
    const juce::Image::BitmapData from (source, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData under (bare, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData to (target, juce::Image::BitmapData::writeOnly);
    const int stride = from.pixelStride;
    jassert (stride == under.pixelStride && stride == to.pixelStride && stride >= 3);

    // Kept between calls: the message thread stretches every lane in turn.
    thread_local std::vector<ColumnSource> columns;
    columns.assign ((size_t)w, {});
    for (int x = 0; x < w; ++x)
    {
        auto& column = columns[(size_t)x];
        const double at = (x + 0.5) * scale + offset - 0.5; // in source pixel centres
        if (at < -0.5 || at > w - 0.5)
        {
            column.bare = true;
            continue;
        }
        const double low = std::floor (at);
        const int left = juce::jlimit (0, w - 1, (int)low), right = juce::jlimit (0, w - 1, (int)low + 1);
        column.left = left * stride;
        column.right = right * stride;
        column.weight = juce::jlimit (0, 256, (int)std::lround ((at - low) * 256.0));
    }

    for (int y = 0; y < h; ++y)
    {
        const auto* sourceRow = from.getLinePointer (y);
        const auto* bareRow = under.getLinePointer (y);
        auto* targetRow = to.getLinePointer (y);
        for (int x = 0; x < w; ++x, targetRow += stride)
        {
            const auto& column = columns[(size_t)x];
            if (column.bare)
            {
                std::memcpy (targetRow, bareRow + (size_t)x * (size_t)stride, 3);
                continue;
            }
            // The three bytes of a pixel are blended alike, whatever their order.
            const auto* a = sourceRow + column.left;
            const auto* b = sourceRow + column.right;
            for (int i = 0; i < 3; ++i)
                targetRow[i] = (juce::uint8) (a[i] + (((b[i] - a[i]) * column.weight + 128) >> 8));
        }
    }
}
} // namespace

void TrackLane::setView (double newViewStart, double newZoom)
{
    if (viewStartBeat == newViewStart && zoom == newZoom)
        return;
    viewStartBeat = newViewStart;
    zoom = newZoom;
    const auto b = bodyBounds();
    bool keep = ! bodyStale && ! isCapturing() && bodyImage.isValid() && bodyImage.getWidth() == b.getWidth() &&
                bodyImage.getHeight() == b.getHeight() && bodyPixelsPerBeat > 0.0;
    if (keep)
    {
        // A jump far from what the kept picture shows (a quarter of the new
        // view or less) renders at once rather than show bare background.
        const double ppb = pixelsPerBeat();
        const double shownFrom = viewStartBeat, shownTo = viewStartBeat + b.getWidth() / ppb;
        const double keptFrom = bodyViewStart, keptTo = bodyViewStart + b.getWidth() / bodyPixelsPerBeat;
        const double covered = juce::jmin (shownTo, keptTo) - juce::jmax (shownFrom, keptFrom);
        keep = covered > 0.25 * (shownTo - shownFrom);
    }
    if (keep)
        bodyViewPending = true;
    else
        bodyStale = true;
    repaint (b);
}

bool TrackLane::settleBody()
{
    if (! bodyViewPending)
        return false;
    bodyStale = true;
    const auto b = bodyBounds();
    renderBody (b.getWidth(), b.getHeight());
    repaint (b);
    return true;
}

const juce::Image& TrackLane::shownBody()
{
    if (! bodyViewPending || ! bodyImage.isValid())
        return bodyImage;
    const int w = bodyImage.getWidth(), h = bodyImage.getHeight();
    const double ppb = pixelsPerBeat();
    if (previewImage.isValid() && previewImage.getWidth() == w && previewImage.getHeight() == h &&
        previewViewStart == viewStartBeat && previewPixelsPerBeat == ppb)
        return previewImage;
    if (! previewImage.isValid() || previewImage.getWidth() != w || previewImage.getHeight() != h)
        previewImage = juce::Image (juce::Image::RGB, w, h, false);
    previewViewStart = viewStartBeat;
    previewPixelsPerBeat = ppb;
    // Target column x starts at beat viewStartBeat + x / ppb, which the kept
    // picture shows at column (that beat - bodyViewStart) * bodyPixelsPerBeat.
    stretchColumns (bodyImage, backdrop (w, h), previewImage, bodyPixelsPerBeat / ppb,
                    (viewStartBeat - bodyViewStart) * bodyPixelsPerBeat);
    return previewImage;
}

} // namespace vexadaw
