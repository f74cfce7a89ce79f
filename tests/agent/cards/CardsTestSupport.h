#pragma once

#include "song/Song.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace CardsTest
{

/** A mouse event on a component at a point (pressed where `downAt` says,
    at the point itself by default; `dragged` marks a drag). */
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p, bool dragged = false,
                                 juce::Point<float> downAt = { -1.0f, -1.0f })
{
    const auto t = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c,
                             &c, t, downAt.x < 0.0f ? p : downAt, t, 1, dragged);
}

/** The component painted whole into an image. */
inline juce::Image paintToImage (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, std::max (1, c.getWidth()), std::max (1, c.getHeight()), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
    return image;
}

inline vexadaw::SongFx effect (const juce::String& id, std::initializer_list<std::pair<const char*, float>> params,
                               bool bypass = false)
{
    vexadaw::SongFx fx;
    fx.id = id;
    fx.bypass = bypass;
    for (const auto& [name, value] : params)
        fx.params[name] = value;
    return fx;
}

/** A small song: "bass" (faust bass, three notes, no effects), "keys" (two
    effects, a send, one automation lane, gain and pan), a master chain, one
    return bus and one master automation lane. */
inline vexadaw::Song smallSong()
{
    vexadaw::Song song;
    vexadaw::SongTrack bass;
    bass.name = "bass";
    bass.source.id = "sub_bass";
    for (int i = 0; i < 3; ++i)
        bass.notes.push_back ({ i * 1.0, 0.5, 36 + i, 0.9, 1.0 });
    vexadaw::SongTrack keys;
    keys.name = "keys";
    keys.source.id = "rhodes";
    keys.source.params = { { "cutoff", 2000.0f }, { "amp gain", -3.0f } };
    keys.gainDb = -4.5;
    keys.pan = -0.5;
    keys.fx = { effect ("fx_reverb", { { "mix", 0.3f }, { "size", 2.0f } }), effect ("fx_delay", {}, true) };
    keys.sends = { { "verb", -12.0 } };
    keys.automation = { { "gainDb", { { 0.0, -6.0, 0.0 }, { 8.0, 0.0, 0.0 }, { 16.0, -3.0, 0.0 } } } };
    song.tracks = { bass, keys };
    song.master = { effect ("master_limiter", { { "ceiling", -1.0f } }) };
    song.masterGainDb = -2.0;
    vexadaw::SongBus verb;
    verb.id = "verb";
    verb.fx = { effect ("fx_reverb", { { "mix", 1.0f } }) };
    song.buses = { verb };
    song.automation = { { "masterGainDb", { { 0.0, 0.0, 0.0 }, { 4.0, -6.0, 0.0 } } } };
    return song;
}

} // namespace CardsTest
