/*
 * Puts a mixer panel over an in-memory song and drives it by calling its mouse handlers and its
 * paint directly, with no window on screen. The constructor fills the song, makes the lanes if
 * asked, then points the panel at both. Edits land in the song itself, while lane callbacks and
 * host requests are appended to plain vectors that a test reads afterwards. The row helpers ask
 * the panel for its geometry at each call, so fetch them again after a resize, a scroll or a
 * change in the number of strips.
 */
#pragma once

#include "mixer/MixerPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace vexadaw::test
{

/** A mixer over a song of named tracks and buses, with one lane per track
    and per bus whose callbacks record what reached them (as the lanes'
    owner would see it), and mouse helpers. */
struct MixerRig
{
    /** The window's side of the desk: records the faces and racks it is asked for. */
    struct Host : MixerPanel::Host
    {
        std::function<void (int track)> face;
        std::vector<std::pair<int, int>> inserts; ///< strip code, slot

        void openFace (int track) override
        {
            if (face)
                face (track);
        }
        void openInsert (int strip, int slot) override { inserts.push_back ({ strip, slot }); }
    };

    // Members are destroyed in reverse order, so the song, lanes and host must stay declared above
    // the mixer, which is built from the host and points at the other two.
    Song song;
    MixerPanel::LaneList lanes;
    Host host;
    MixerPanel mixer{ host };

    struct Calls
    {
        // Buses are numbered after the tracks: with 2 tracks, the first bus records as index 2.
        std::vector<std::pair<int, double>> volume, pan; ///< lane index, value
        std::vector<std::pair<int, bool>> mute, solo;
        std::vector<std::pair<int, juce::String>> colour;
        std::vector<int> deleted;
    };
    Calls calls;

    MixerRig (int tracks, std::vector<juce::String> buses, int width = 1000, int height = 500, bool withLanes = true)
    {
        for (int i = 0; i < tracks; ++i)
        {
            SongTrack t;
            t.name = "track" + juce::String (i);
            song.tracks.push_back (t);
        }
        for (const auto& id : buses)
        {
            SongBus b;
            b.id = id;
            song.buses.push_back (b);
        }
        if (withLanes)
            makeLanes();
        // The panel holds pointers, so a test may change the song or the lane list later without
        // setting these again.
        mixer.song = &song;
        mixer.lanes = &lanes;
        mixer.setSize (width, height);
    }

    // Call this again after adding tracks or buses, since the lane count is taken from the song
    // here. Old lanes are destroyed, but the recorded calls stay. The callbacks capture `this`, so
    // a rig must not be copied or moved.
    void makeLanes()
    {
        lanes.clear();
        const int count = (int)song.tracks.size() + (int)song.buses.size();
        for (int i = 0; i < count; ++i)
        {
            auto lane = std::make_unique<TrackLane>();
            lane->onVolume = [this, i] (double v) { calls.volume.push_back ({ i, v }); };
            lane->onPan = [this, i] (double v) { calls.pan.push_back ({ i, v }); };
            lane->onMute = [this, i] (bool on) { calls.mute.push_back ({ i, on }); };
            lane->onSolo = [this, i] (bool on) { calls.solo.push_back ({ i, on }); };
            lane->onSetColour = [this, i] (const juce::String& c) { calls.colour.push_back ({ i, c }); };
            lane->onDeleteTrack = [this, i] { calls.deleted.push_back (i); };
            lanes.push_back (std::move (lane));
        }
    }

    // The point is in the mixer's own coordinates. It also serves as the mouse-down position, so a
    // drag event made here reports no distance from its press.
    juce::MouseEvent event (juce::Point<int> p, juce::ModifierKeys mods = {}, int clicks = 1)
    {
        const auto when = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p.toFloat(), mods, 1.0f, 0.0f, 0.0f,
                                 0.0f, 0.0f, &mixer, &mixer, when, p.toFloat(), when, clicks, false);
    }

    /** Press at `from`, drag through the points, release at the last one. */
    void gesture (juce::Point<int> from, std::vector<juce::Point<int>> through = {}, juce::ModifierKeys mods = {})
    {
        mixer.mouseDown (event (from, mods));
        for (auto p : through)
            mixer.mouseDrag (event (p, mods));
        mixer.mouseUp (event (through.empty() ? from : through.back(), mods));
    }

    // Follows JUCE's order, with the double-click call after the second release. Both presses run
    // the ordinary press handling first, so a reset has to win over the value they set.
    void doubleClick (juce::Point<int> p)
    {
        mixer.mouseDown (event (p));
        mixer.mouseUp (event (p));
        mixer.mouseDown (event (p, {}, 2));
        mixer.mouseUp (event (p, {}, 2));
        mixer.mouseDoubleClick (event (p, {}, 2));
    }

    StripRows trackRows (int i) const { return stripLayout (mixer.geometry().trackStrip (i, mixer.scrollX), false); }
    StripRows busRows (int b) const { return stripLayout (mixer.geometry().busStrip (b), false); }
    StripRows masterRows() const { return stripLayout (mixer.geometry().masterStrip(), true); }

    juce::Image paintOnce()
    {
        // Each call is one paint for the peak holds, which are counted in paints and not in time.
        juce::Image image (juce::Image::ARGB, mixer.getWidth(), mixer.getHeight(), true);
        juce::Graphics g (image);
        mixer.paint (g);
        return image;
    }
};

} // namespace vexadaw::test
