#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>
#include <cstdlib>

/** Prepares an empty temporary project root ("root", with its agent and
    songs folders) and home ("home") for a window benchmark and points
    VEXADAW_ROOT, HOME and VEXADAW_SONG at them. Returns the temporary folder
    that holds both, for the benchmark to delete when it is done. */
inline juce::File makeBenchRoot (const char* tempName, const char* songName)
{
    auto base = juce::File::createTempFile (tempName);
    auto root = base.getChildFile ("root");
    root.getChildFile ("agent").createDirectory();
    root.getChildFile ("agent/sidecar.py").replaceWithText ("");
    root.getChildFile ("songs").createDirectory();
    base.getChildFile ("home").createDirectory();
    setenv ("VEXADAW_ROOT", root.getFullPathName().toRawUTF8(), 1);
    setenv ("HOME", base.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
    setenv ("VEXADAW_SONG", songName, 1);
    return base;
}

/** makeBenchRoot with a song, saved as songName: the demo song with every
    track twice (16 tracks). */
inline juce::File makeSixteenTrackRoot (const char* tempName, const char* songName)
{
    auto base = makeBenchRoot (tempName, songName);
    auto root = base.getChildFile ("root");

    juce::var song = juce::JSON::parse (juce::File (VEXADAW_DEMO_SONG));
    if (auto* tracks = song["tracks"].getArray())
    {
        const int n = tracks->size();
        for (int i = 0; i < n; ++i)
        {
            auto copy = juce::JSON::parse (juce::JSON::toString ((*tracks)[i]));
            copy.getDynamicObject()->setProperty ("name", copy["name"].toString() + "_2");
            tracks->add (copy);
        }
        std::printf ("song: %d tracks\n", tracks->size());
    }
    root.getChildFile ("songs/" + juce::String (songName) + ".json").replaceWithText (juce::JSON::toString (song));
    return base;
}
