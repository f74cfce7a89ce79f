#pragma once

// A lane panel over a song of its own, painted lane by lane into one frame,
// and the pixel comparison of two such frames: shared by the tests of the
// kept lane bodies and of the view steps.
#include "arrange/LanePanel.h"

#include <cmath>
#include <cstring>

namespace vexadaw::test
{

/** The largest difference of any colour channel, and the mean difference,
    of two pictures of one size. */
struct PictureDifference
{
    int largest = 0;
    double mean = 0.0;
};

inline PictureDifference compare (const juce::Image& a, const juce::Image& b)
{
    PictureDifference d;
    double sum = 0.0;
    const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData pb (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
    {
        // Equal rows (most of them) are passed over at memory speed.
        if (pa.pixelFormat == pb.pixelFormat && std::memcmp (pa.getLinePointer (y), pb.getLinePointer (y),
                                                             (size_t)a.getWidth() * (size_t)pa.pixelStride) == 0)
            continue;
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = pa.getPixelColour (x, y), q = pb.getPixelColour (x, y);
            for (const int delta : { std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                     std::abs (p.getBlue() - q.getBlue()) })
            {
                d.largest = juce::jmax (d.largest, delta);
                sum += delta;
            }
        }
    }
    d.mean = sum / (3.0 * a.getWidth() * a.getHeight());
    return d;
}

/** The lanes of `song` in a panel `width` px wide: every lane 56 px high,
    60 px apart. The caller fills the song, then calls rebuild(). */
struct LaneFrames
{
    /** A window whose lanes always fit: nothing scrolls or sizes them. */
    struct Host : LanePanel::Host
    {
        bool scrollLanes (double) override { return false; }
        void zoomLanes (bool) override {}
    };

    Song song;
    Host host;
    LanePanel panel{ host };
    int width;

    explicit LaneFrames (int frameWidth = 900)
        : width (frameWidth)
    {
        panel.actions.currentSong = [this] { return &song; };
    }

    /** The lanes made again from the song, and laid out. */
    void rebuild()
    {
        panel.rebuild ({});
        panel.setSize (width, (int)song.tracks.size() * 60);
        for (int i = 0; i < panel.getNumLanes(); ++i)
            panel.getLane (i)->setBounds (0, i * 60, width, 56);
    }

    /** Every lane painted at its place, as the panel shows them. */
    juce::Image paintAll()
    {
        juce::Image frame (juce::Image::RGB, width, panel.getHeight(), true);
        juce::Graphics g (frame);
        for (const auto& lane : panel.getLanes())
        {
            juce::Graphics::ScopedSaveState save (g);
            g.setOrigin (lane->getPosition());
            lane->paintEntireComponent (g, false);
        }
        return frame;
    }

    /** The frame with every body rendered again from nothing. */
    juce::Image freshFrame()
    {
        for (const auto& lane : panel.getLanes())
        {
            lane->bodyStale = true;
            lane->bodyKey = 0;
        }
        return paintAll();
    }
};

} // namespace vexadaw::test
