/*
 * Draws the launch grid in two layers. paint first settles cell size and scroll, then hashes
 * layout and song content with baseContentKey, and has paintBase refill a cached image when that
 * key, the pixel size or the display scale has changed. paintBase draws backdrop, column tints,
 * headers, corner buttons and cells. Over that image, paint visits the visible filled cells again
 * and lets paintCell add the pulsing look of those previewed, playing or queued. paint, paintBase
 * and paintHeaders each work out cell positions from the same offsets, so a layout change has to
 * reach all three.
 */
#include "AudioPeakCache.h"
#include "LiveGrid.h"

#include "core/SafePaths.h"
#include "look/Backdrop.h"
#include "look/Fonts.h"
#include "look/Painters.h"
#include "look/Palette.h"
#include "look/TrackColour.h"

#include <cmath>
#include <cstring>

namespace vexadaw
{

namespace
{
juce::Font plain (float h)
{
    return VexaFonts::sans (h);
}
juce::Font bold (float h)
{
    return VexaFonts::sans (h, true);
}

// Both gradient points have x = 0, so the colour varies with y alone. They sit on the top and
// bottom edges of r, which fits the whole colour change into the shape at any height.
void fillVerticalGradient (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour top, juce::Colour bottom,
                           float corner)
{
    g.setGradientFill (juce::ColourGradient (top, 0.0f, r.getY(), bottom, 0.0f, r.getBottom(), false));
    g.fillRoundedRectangle (r, corner);
}

/** The peaks of a slot's audio, resolved as the engine resolves it: a file
    outside the project (which the engine refuses) is never read. */
std::shared_ptr<const AudioPeaks> slotAudioPeaks (const juce::String& path)
{
    // Null covers both a path that fails to resolve and a file whose peaks are not at hand, so
    // callers test one pointer and draw no waveform in either case.
    juce::String problem;
    const auto file = resolveProjectAudioFile (path, problem);
    return problem.isEmpty() ? AudioPeakCache::getInstance()->peaksFor (file) : nullptr;
}
} // namespace

void LiveGrid::paint (juce::Graphics& g)
{
    // Nothing below may run without a song: the key, the loops and the painters all dereference it
    // unchecked.
    if (song == nullptr)
    {
        drawCachedBackdrop (g, getLocalBounds());
        return;
    }
    // Both calls come before the key is taken, because cellWidth, rowHeight and the scroll offsets
    // are mixed into it and also place every cell below.
    updateCellSize();
    clampScroll();

    // The base picture (backdrop, headers, every cell at rest) is drawn once
    // per change of what it shows; a frame adds only the cells that play or
    // wait for the bar, which pulse.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // The key is computed on every paint, so its cost grows with the tracks, slots and notes in
    // the song even when the image is reused.
    const auto key = baseContentKey();
    const int w = juce::roundToInt ((float)getWidth() * scale), h = juce::roundToInt ((float)getHeight() * scale);
    // The scale is compared as well as the size, since two scales can round to the same pixel
    // width and height while the content inside would differ in size.
    if (baseImage.isNull() || baseImage.getWidth() != w || baseImage.getHeight() != h || key != baseKey ||
        scale != baseScale)
    {
        baseImage = juce::Image (juce::Image::ARGB, std::max (1, w), std::max (1, h), true);
        juce::Graphics bg (baseImage);
        // paintBase works in logical coordinates; this transform spreads them over an image sized
        // in physical pixels. At scale 1.5 an 800 by 400 component gets a 1200 by 600 image, and
        // the inverse scale used when drawing it puts one image pixel on one screen pixel.
        bg.addTransform (juce::AffineTransform::scale (scale));
        paintBase (bg);
        baseKey = key;
        baseScale = scale;
    }
    g.drawImageTransformed (baseImage, juce::AffineTransform::scale (1.0f / scale));

    // The sine runs through a cycle in about 524 ms (2 pi / 0.012), and pulse stays within 0 to 1,
    // which keeps queuedAlpha between 0.25 and 0.8. Taking the counter modulo a million keeps it
    // small enough for a float to hold each millisecond exactly.
    const float pulse = 0.5f + 0.5f * std::sin (0.012f * (float)(juce::Time::getMillisecondCounter() % 1000000u));
    const float queuedAlpha = 0.25f + 0.55f * pulse;
    const int W = cellWidth, H = rowHeight, S = sceneCount(), T = (int)song->tracks.size();
    juce::Graphics::ScopedSaveState clip (g);
    // A playing cell paints a glow 2.5 pixels beyond its bounds, so the clip is what keeps a
    // half-scrolled cell off the track column (140 wide) and the scene headers.
    g.reduceClipRegion (140, headerBand, getWidth() - 140, getHeight() - headerBand);
    for (int i = 0; i < T; ++i)
    {
        const int y0 = firstCellY + i * (H + gap) - scrollY;
        // Rows above the visible area are skipped, and the first one below it ends the loop, which
        // works because y0 only grows with i. The columns are culled the same way.
        if (y0 + H - 2 <= headerBand)
            continue;
        if (y0 >= getHeight())
            break;
        for (int j = 0; j < S; ++j)
        {
            const int x0 = firstCellX + j * (W + gap) - scrollX;
            if (x0 + W <= 140)
                continue;
            if (x0 >= getWidth())
                break;
            if (! isFilled (i, j))
                continue;
            const bool preview = i == previewPlayingTrack && j == previewPlayingScene;
            // A previewed cell is drawn whatever its launch state, so the handle is looked up only
            // for the others. A missing handle counts as stopped.
            const auto handle = preview ? nullptr : launchHandleFor (i, j);
            if (preview || (handle != nullptr && handle->getState() != engine::LaunchHandle::State::stopped))
                paintCell (g, i, j, pulse, queuedAlpha, false);
        }
    }
}

// Folds the values into one 64-bit number that paint compares with the key of the cached image.
// Anything new that paintBase, paintHeaders or a resting cell shows must be mixed in here too, or
// the old image stays on screen after it changes.
juce::uint64 LiveGrid::baseContentKey() const
{
    juce::uint64 h = 1469598103934665603ull;
    auto mix = [&h] (juce::uint64 v)
    {
        // The xor followed by a multiplication makes the result depend on order, so swapping two
        // scene names gives a different key although the set of names is the same.
        h ^= v;
        h *= 1099511628211ull;
    };
    auto mixDouble = [&mix] (double d)
    {
        juce::uint64 bits = 0;
        // The raw bits are mixed instead of a rounded number, so even a tiny change of tempo or
        // note start alters the key.
        std::memcpy (&bits, &d, sizeof bits);
        mix (bits);
    };
    auto mixText = [&mix] (const juce::String& t) { mix ((juce::uint64)t.hashCode64()); };
    // Hover and pointed cells are part of the key, so moving the pointer to another cell redraws
    // the whole base picture. The cast through a signed 64-bit type gives negative values a
    // well-defined bit pattern.
    for (int v : { getWidth(), getHeight(), cellWidth, rowHeight, scrollX, scrollY, hoverTrack, hoverScene,
                   pointedTrack, pointedScene, capturing ? 1 : 0, sceneCount() })
        mix ((juce::uint64) (juce::int64)v);
    mixDouble (song->bpm);
    for (const auto& name : song->scenes)
        mixText (name);
    mix (song->scenes.size() + 0x100000000ull);
    for (const auto& t : song->tracks)
    {
        mixText (t.name);
        mixText (t.color);
        mix (t.slots.size());
        for (const auto& s : t.slots)
        {
            // An empty slot adds only this marker, because its other fields have no effect on how
            // an empty cell is drawn.
            mix (s.filled ? 1 : 2);
            if (! s.filled)
                continue;
            mixText (s.name);
            mixText (s.audioFile);
            mixText (s.follow);
            for (double d : { s.lengthBeats, s.offsetSec, s.sourceBpm, s.followChance })
                mixDouble (d);
            mix (s.notes.size());
            for (size_t k = 0; k < std::min<size_t> (96, s.notes.size()); ++k)
            {
                mixDouble (s.notes[k].start);
                mix ((juce::uint64)s.notes[k].pitch);
                mixDouble (s.notes[k].vel);
            }
            // A waveform drawn once its peaks have been read.
            if (s.notes.empty() && s.audioFile.isNotEmpty())
            {
                // The mixed value goes from 4 to 3 when the peaks turn up. Without that the key
                // would stay the same and the cached picture would keep its blank cell.
                mix (slotAudioPeaks (s.audioFile) != nullptr ? 3 : 4);
            }
        }
    }
    return h;
}

// Expects updateCellSize and clampScroll to have run and song to be set. The layers go from back
// to front: backdrop, column tints, scene headers, corner buttons, then one track after another
// with its card and cells.
void LiveGrid::paintBase (juce::Graphics& g)
{
    drawCachedBackdrop (g, getLocalBounds());

    const int W = cellWidth, H = rowHeight, S = sceneCount(), T = (int)song->tracks.size();
    const int width = getWidth(), height = getHeight();

    // Scene column tints.
    {
        juce::Graphics::ScopedSaveState s (g);
        g.reduceClipRegion (140, headerBand, width - 140, height - headerBand);
        // The tint ends with the last track row instead of the component's bottom edge. With 4
        // tracks, a row step of 50 and scrollY at 20 it is 4 * 50 - 20 + 3 = 183 high; once
        // scrolled past, h is no longer positive and the loop draws nothing.
        const int h = T * (H + gap) - scrollY + 3;
        for (int j = 0; j < S && h > 0; ++j)
        {
            const int x = 141 + j * (W + gap) - scrollX;
            if (x + W + 4 <= 140)
                continue;
            if (x >= width)
                break;
            const auto c = sceneColour (j);
            g.setColour (c.withAlpha (0.045f));
            g.fillRoundedRectangle ((float)x, 36.0f, (float)(W + 4), (float)h, 6.0f);
            g.setGradientFill (
                juce::ColourGradient (c.withAlpha (0.06f), 0.0f, 34.0f, c.withAlpha (0.0f), 0.0f, 94.0f, false));
            g.fillRoundedRectangle ((float)x, 36.0f, (float)(W + 4), 60.0f, 6.0f);
        }
    }

    paintHeaders (g, S);

    // Corner buttons.
    drawGlassCard (g, { 2.0f, 2.0f, 79.0f, 30.0f }, Palette::panelHi, 6.0f, 1.0f);
    g.setColour (Palette::textDim);
    g.fillRoundedRectangle (10.0f, 13.5f, 7.0f, 7.0f, 1.5f);
    g.setFont (bold (10.5f));
    g.drawText ("stop", juce::Rectangle<float> (20.0f, 2.0f, 61.0f, 30.0f), juce::Justification::centred);
    // The font set for the stop label is still active here and serves this button's text as well.
    drawGlassCard (g, { 84.0f, 2.0f, 52.0f, 30.0f }, capturing ? Palette::red.withAlpha (0.85f) : Palette::panelHi,
                   6.0f, 1.0f);
    g.setColour (capturing ? juce::Colours::white : Palette::red.withAlpha (0.8f));
    g.fillEllipse (91.0f, 13.5f, 7.0f, 7.0f);
    g.setColour (capturing ? juce::Colours::white : Palette::textDim);
    g.drawText (capturing ? "REC" : "cap", juce::Rectangle<float> (98.0f, 2.0f, 38.0f, 30.0f),
                juce::Justification::centred);

    for (int i = 0; i < T; ++i)
    {
        const int y0 = firstCellY + i * (H + gap) - scrollY;
        if (y0 + H - 2 <= headerBand)
            continue;
        if (y0 >= height)
            break;
        const auto& track = song->tracks[(size_t)i];
        const auto colour = trackColour (track, i);
        {
            // The track card is clipped only against the header band, since it lies left of the
            // 140 pixel line where the cells begin. The inner block ends this clip before the
            // cells set their own.
            juce::Graphics::ScopedSaveState s (g);
            g.reduceClipRegion (0, headerBand, width, height - headerBand);
            drawGlassCard (g, { 2.0f, (float)y0, 134.0f, (float)(H - 2) }, Palette::panelHi, 6.0f, 1.0f);
            g.setColour (colour);
            g.fillRoundedRectangle (5.0f, (float)y0 + 4.0f, 3.5f, (float)std::max (0, H - 10), 1.75f);
            g.setColour (Palette::text);
            g.setFont (bold (12.0f));
            g.drawText (track.name, juce::Rectangle<int> (14, y0, 110, std::max (0, H - 2)),
                        juce::Justification::centredLeft, true);
            const auto filled = std::count_if (track.slots.begin(), track.slots.end(),
                                               [] (const SongSlot& slot) { return slot.filled; });
            if (filled > 0)
            {
                g.setColour (colour.withAlpha (0.7f));
                g.setFont (VexaFonts::mono (9.0f));
                g.drawText (juce::String ((int)filled), juce::Rectangle<int> (10, y0, 118, std::max (0, H - 2)),
                            juce::Justification::centredRight);
            }
        }
        // This state is restored at the end of each pass. Clip regions only ever shrink, so
        // without the restore the next track's card would be cut away by the cell area's left
        // edge.
        juce::Graphics::ScopedSaveState s (g);
        g.reduceClipRegion (140, headerBand, width - 140, height - headerBand);
        for (int j = 0; j < S; ++j)
        {
            const int x0 = firstCellX + j * (W + gap) - scrollX;
            if (x0 + W <= 140)
                continue;
            if (x0 >= width)
                break;
            paintCell (g, i, j, 0.0f, 0.0f, true);
        }
    }
}

// Clips to the strip above the cells and right of the track column, so headers scroll sideways
// with their columns but ignore scrollY.
void LiveGrid::paintHeaders (juce::Graphics& g, int S)
{
    const int W = cellWidth, width = getWidth();
    juce::Graphics::ScopedSaveState s (g);
    g.reduceClipRegion (140, 0, width - 140, headerBand);
    for (int j = 0; j < S; ++j)
    {
        const int x = firstCellX + j * (W + gap) - scrollX;
        if (x + W <= 140)
            continue;
        if (x >= width)
            break;
        const auto c = sceneColour (j);
        const auto fx = (float)x;
        drawGlassCard (g, { fx, 2.0f, (float)W, 30.0f }, Palette::surface, 6.0f, 1.0f);
        g.setColour (c.withAlpha (0.85f));
        g.fillRoundedRectangle (fx + 8.0f, 29.0f, (float)std::max (0, W - 16), 3.0f, 1.5f);
        g.setColour (c.withAlpha (0.2f));
        g.fillRoundedRectangle (fx + 5.0f, 9.0f, 16.0f, 16.0f, 4.0f);
        g.setColour (c.brighter (0.2f));
        g.setFont (bold (9.5f));
        g.drawText (juce::String (j + 1), juce::Rectangle<float> (fx + 5.0f, 2.0f, 16.0f, 30.0f),
                    juce::Justification::centred);
        g.setColour (Palette::text);
        g.setFont (bold (11.5f));
        // The grid can have more columns than the song has scene names; column index 5 without a
        // name of its own is shown as "Scene 6".
        const auto name = j < song->scenes.size() ? song->scenes[j] : "Scene " + juce::String (j + 1);
        g.drawText (name, juce::Rectangle<int> (x + 26, 2, std::max (0, W - 54), 30), juce::Justification::centredLeft,
                    true);

        // Counts the filled slots of this scene over all tracks. Up to eight are shown as dots,
        // laid from right to left in steps of 6 pixels.
        int k = 0;
        for (int t = 0; t < (int)song->tracks.size(); ++t)
            k += isFilled (t, j) ? 1 : 0;
        if (k > 0)
        {
            float dotX = (float)(x + W - 9);
            if (k > 8)
            {
                g.setColour (c.withAlpha (0.8f));
                g.setFont (VexaFonts::mono (7.5f, true));
                g.drawText (juce::String (k), juce::Rectangle<int> (x + W - 23, 4, 16, 10),
                            juce::Justification::centredRight);
                // Above eight the number takes the right-hand corner and the dots move left to
                // make room. With 11 filled slots, "11" is printed and eight dots start 27 pixels
                // from the right edge instead of 9.
                dotX -= 18.0f;
            }
            g.setColour (c.withAlpha (0.75f));
            for (int d = 0; d < std::min (k, 8); ++d)
                g.fillEllipse (dotX - 6.0f * (float)d, 7.0f, 3.2f, 3.2f);
        }
    }
}

// Draws one cell. With idleOnly set the complete cell is painted for the base picture. Without it
// the call is an overlay: a playing cell is painted in full over its old look, a queued one gets
// just its outline, and any other filled cell adds nothing.
void LiveGrid::paintCell (juce::Graphics& g, int i, int j, float pulse, float queuedAlpha, bool idleOnly)
{
    const auto cell = cellBounds (i, j);
    const auto r = cell.toFloat();
    const float x0 = r.getX(), y0 = r.getY(), W = (float)cellWidth, H = (float)rowHeight;
    const bool hovered = i == hoverTrack && j == hoverScene;
    const auto* slot = slotAt (i, j);

    // This test must come first: everything after it reads the slot, and a position without a slot
    // looks the same as one with an unfilled slot.
    if (slot == nullptr || ! slot->filled)
    {
        g.setColour (Palette::ink.withAlpha (hovered ? 0.95f : 0.7f));
        g.fillRoundedRectangle (r, 5.0f);
        g.setColour (hovered ? Palette::accent.withAlpha (0.45f) : juce::Colours::white.withAlpha (0.06f));
        g.drawRoundedRectangle (r.reduced (0.5f), 5.0f, 1.0f);
        const auto plusColour = hovered ? Palette::accent.withAlpha (0.9f) : Palette::textFaint.withAlpha (0.4f);
        g.setColour (plusColour);
        const float cx = x0 + 10.0f, cy = y0 + (H - 2.0f) / 2.0f;
        g.fillRoundedRectangle (cx - 3.5f, cy - 0.8f, 7.0f, 1.6f, 0.8f);
        g.fillRoundedRectangle (cx - 0.8f, cy - 3.5f, 1.6f, 7.0f, 0.8f);
        if (hovered)
        {
            g.setFont (plain (9.0f));
            g.drawText ("dbl-click: seed loop",
                        juce::Rectangle<float> (x0 + 20.0f, y0, std::max (0.0f, W - 40.0f), std::max (0.0f, H - 2.0f)),
                        juce::Justification::centredLeft, true);
        }
        return;
    }

    const auto& track = song->tracks[(size_t)i];
    const auto colour = trackColour (track, i);
    const auto handle = launchHandleFor (i, j);
    const bool playing =
        (i == previewPlayingTrack && j == previewPlayingScene) || (handle != nullptr && handle->isPlaying());
    const bool queued = handle != nullptr && handle->isQueued();
    if (! idleOnly && ! playing)
    {
        // Over the base picture, which already holds the cell at rest.
        if (queued)
        {
            g.setColour (juce::Colours::white.withAlpha (queuedAlpha));
            g.drawRoundedRectangle (r.reduced (1.0f), 5.0f, 2.0f);
        }
        return;
    }

    if (playing)
    {
        // The glow is painted before the body, so only its 2.5 pixel rim remains visible, its
        // alpha moving between 0.3 and 0.44 with the pulse.
        g.setColour (colour.withAlpha (0.3f + 0.14f * pulse));
        g.fillRoundedRectangle (x0 - 2.5f, y0 - 2.5f, W + 5.0f, H + 3.0f, 7.0f);
        fillVerticalGradient (g, r, colour.brighter (0.18f), colour.darker (0.08f), 5.0f);
        g.setColour (juce::Colours::white.withAlpha (0.3f));
        g.drawLine (x0 + 5.0f, y0 + 1.0f, x0 + W - 5.0f, y0 + 1.0f);
    }
    else
    {
        fillVerticalGradient (g, r, colour.withAlpha (hovered ? 0.4f : 0.28f),
                              colour.withAlpha (hovered ? 0.28f : 0.16f), 5.0f);
        g.setColour (colour.withAlpha (0.55f));
        g.drawRoundedRectangle (r.reduced (0.5f), 5.0f, 1.0f);
        g.setColour (colour.withAlpha (0.9f));
        g.fillRoundedRectangle (x0 + 1.5f, y0 + 4.0f, 2.5f, H - 10.0f, 1.25f);
    }
    if (i == pointedTrack && j == pointedScene)
    {
        g.setColour (Palette::magenta);
        g.drawRoundedRectangle (r.reduced (0.5f), 5.0f, 1.6f);
    }
    if (queued)
    {
        g.setColour (juce::Colours::white.withAlpha (queuedAlpha));
        g.drawRoundedRectangle (r.reduced (1.0f), 5.0f, 2.0f);
    }

    // The play or stop button.
    const float bx = x0 + 5.0f, by = y0 + (H - 2.0f) / 2.0f - 8.0f;
    g.setColour (juce::Colours::black.withAlpha (playing ? 0.25f : 0.3f));
    g.fillEllipse (bx, by, 16.0f, 16.0f);
    if (playing)
    {
        g.setColour (juce::Colours::white.withAlpha (0.92f));
        g.fillRoundedRectangle (bx + 4.5f, by + 4.5f, 7.0f, 7.0f, 1.5f);
    }
    else
    {
        juce::Path tri;
        tri.addTriangle (bx + 5.5f, by + 3.5f, bx + 5.5f, by + 12.5f, bx + 13.0f, by + 8.0f);
        g.setColour (colour.brighter (0.35f));
        g.fillPath (tri);
    }

    // Name and source tempo.
    g.setColour (playing ? juce::Colours::black.withAlpha (0.8f) : Palette::text);
    g.setFont (playing ? bold (11.0f) : plain (11.0f));
    // The name gives up 24 more pixels when a tempo is printed at the right. A 120 wide cell
    // leaves 44 pixels with a tempo and 68 without, and the clamps stop narrow cells from giving a
    // negative width.
    const float nameWidth = std::max (0.0f, std::max (0.0f, W - 50.0f) - (slot->sourceBpm > 0.0 ? 26.0f : 2.0f));
    g.drawText (slot->name.isNotEmpty() ? slot->name : track.name,
                juce::Rectangle<float> (x0 + 25.0f, y0, nameWidth, 20.0f), juce::Justification::centredLeft, true);
    if (slot->sourceBpm > 0.0)
    {
        g.setColour (playing ? juce::Colours::black.withAlpha (0.6f) : colour.withAlpha (0.8f));
        g.setFont (VexaFonts::mono (8.5f));
        g.drawText ("~" + juce::String (slot->sourceBpm, 0) + "bpm",
                    juce::Rectangle<float> (x0 + 6.0f, y0 + 2.0f, std::max (0.0f, W - 12.0f), 16.0f),
                    juce::Justification::topRight);
    }

    // The follow glyph.
    if (slot->follow.isNotEmpty())
    {
        const float gx = x0 + W - 15.0f, gy = y0 + H - 15.0f;
        // The glyph's strength shows the follow chance: 0 gives alpha 0.35, 0.5 gives 0.65 and 1
        // gives 0.95, so even a follow that has no chance stays visible. The clamp covers chances
        // outside 0 to 1.
        const auto glyph = (playing ? juce::Colours::black : colour.brighter (0.3f))
                               .withAlpha ((float)juce::jlimit (0.0, 1.0, 0.35 + 0.6 * slot->followChance));
        g.setColour (glyph);
        if (slot->follow == "next")
        {
            for (float d : { 0.0f, 5.0f })
            {
                juce::Path p;
                p.startNewSubPath (gx + d, gy);
                p.lineTo (gx + d + 3.5f, gy + 3.5f);
                p.lineTo (gx + d, gy + 7.0f);
                g.strokePath (p,
                              juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            }
        }
        else if (slot->follow == "any")
        {
            for (auto [dx, dy] : { std::pair (0.0f, 0.0f), { 6.0f, 0.0f }, { 0.0f, 6.0f }, { 6.0f, 6.0f } })
                g.fillEllipse (gx + dx, gy + dy, 2.6f, 2.6f);
        }
        else
            g.fillRoundedRectangle (gx + 0.5f, gy + 0.5f, 7.0f, 7.0f, 1.5f);
    }

    // The content: a mini note view or a mini waveform.
    const auto base = playing ? juce::Colours::black.withAlpha (0.55f) : colour.brighter (0.3f);
    const float b = y0 + H - 2.0f, V = W - 31.0f;
    if (! slot->notes.empty() && slot->lengthBeats > 0.0)
    {
        // Starting from the opposite ends of the pitch range lets the first note set both limits.
        int lo = 127, hi = 0;
        for (const auto& n : slot->notes)
        {
            lo = std::min (lo, n.pitch);
            hi = std::max (hi, n.pitch);
        }
        int range = hi - lo;
        // A narrow pitch span is widened to 12 semitones around its middle, which also avoids
        // dividing by zero when all notes share one pitch. Pitches 60 to 64 give lo = 62 - 6 = 56,
        // so the note at 60 sits a third of the way up.
        if (range < 12)
        {
            lo = (lo + hi) / 2 - 6;
            range = 12;
        }
        const size_t count = std::min<size_t> (96, slot->notes.size());
        for (size_t k = 0; k < count; ++k)
        {
            const auto& n = slot->notes[k];
            // The start is taken as a fraction of the slot's length: beat 2 of 8 lands a quarter
            // of the way along V. Notes that start past the end are pinned to the right edge.
            const float x = x0 + 25.0f + (float)juce::jlimit (0.0, 1.0, n.start / slot->lengthBeats) * V;
            const float y = b - 8.5f - (float)(n.pitch - lo) / (float)range * 6.5f;
            g.setColour (base.withMultipliedAlpha ((float)(0.45 + 0.5 * juce::jlimit (0.0, 1.0, n.vel))));
            g.fillRect (x, y, 2.4f, 1.8f);
        }
    }
    else if (slot->audioFile.isNotEmpty())
    {
        const auto peaks = slotAudioPeaks (slot->audioFile);
        if (peaks != nullptr && ! peaks->peaks.empty() && peaks->durationSeconds > 0.0)
        {
            // The file's own tempo converts beats to seconds; the song's tempo stands in when none
            // is known, held at 1 or more to keep the division valid. Eight beats at 120 bpm span
            // 4 seconds. A slot without a length shows the whole file.
            const double bpm = slot->sourceBpm > 0.0 ? slot->sourceBpm : std::max (1.0, song->bpm);
            const double span = slot->lengthBeats > 0.0 ? slot->lengthBeats * 60.0 / bpm : peaks->durationSeconds;
            const auto count = (long long)peaks->peaks.size();
            g.setColour (base.withMultipliedAlpha (0.8f));
            for (int jx = 0; (float)jx < V; jx += 2)
            {
                // Maps a pixel to a time in the file, then to a peak. With a 4 second span, a 2
                // second offset and an 8 second file of 800 peaks, the middle pixel reads (2 + 2)
                // / 8 * 800 = peak 400.
                const auto index =
                    (long long)(((jx / (double)V) * span + slot->offsetSec) / peaks->durationSeconds * (double)count);
                // Stops at the end of the file, so a slot longer than its audio leaves the rest of
                // the strip blank.
                if (index < 0 || index >= count)
                    break;
                // The lower limit of 0.08 keeps silence visible as a thin line. v is half the
                // bar's height, which runs from 0.32 to 4 pixels each way from the centre line.
                const float v = juce::jlimit (0.08f, 1.0f, peaks->peaks[(size_t)index]) * 4.0f;
                g.fillRect (x0 + 25.0f + (float)jx, b - 11.5f - v, 1.4f, 2.0f * v);
            }
        }
    }

    // Progress of a playing loop.
    if (playing && slot->lengthBeats > 0.0)
    {
        // A negative f means that no position is known, and then no bar is drawn. Otherwise
        // previewProgress wins if it is zero or more; failing that, the played length is wrapped
        // at the loop length, so 10 beats into an 8 beat loop gives 2 / 8 = 0.25.
        double f = -1.0;
        if (previewProgress >= 0.0)
            f = previewProgress;
        else if (handle != nullptr)
            if (const auto range = handle->getPlayedRange(); range.getLength() > 0.0)
                f = std::fmod (std::max (0.0, range.getEnd() - range.getStart()), slot->lengthBeats) /
                    slot->lengthBeats;
        if (f >= 0.0)
        {
            g.setColour (juce::Colours::black.withAlpha (0.3f));
            g.fillRoundedRectangle (x0 + 4.0f, b - 4.5f, W - 8.0f, 2.5f, 1.25f);
            g.setColour (juce::Colours::white.withAlpha (0.9f));
            g.fillRoundedRectangle (x0 + 4.0f, b - 4.5f, std::max (2.0f, (float)f * (W - 8.0f)), 2.5f, 1.25f);
        }
    }
    juce::ignoreUnused (pulse);
}

} // namespace vexadaw
