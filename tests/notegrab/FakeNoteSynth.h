#pragma once

// A scripted NoteSynth: every frame of a block carries one level, chosen by
// the block's index and by whether the note was released before it.

#include "NoteSynth.h"

#include <functional>
#include <set>
#include <utility>
#include <vector>

namespace notegrab::testing
{
struct FakeNoteSynth : public NoteSynth
{
    // Script.
    bool loadable = true;
    std::set<std::pair<int, int>> presets{ { 0, 0 } };
    int16_t heldLevel = 1000;
    std::vector<int16_t> releasedLevels; // blocks rendered after noteOff, in order
    int16_t releasedDefault = 0;         // once releasedLevels is used up

    // Record.
    std::string loadedPath;
    int bank = -1, preset = -1, key = -1, velocity = -1;
    int noteOnCalls = 0, noteOffCalls = 0;
    int64_t framesAtNoteOff = -1;
    int64_t framesRendered = 0;
    std::vector<int> blockSizes;

    bool loadSoundFont (const std::string& path) override
    {
        loadedPath = path;
        return loadable;
    }

    bool selectPreset (int b, int p) override
    {
        bank = b;
        preset = p;
        return presets.count ({ b, p }) > 0;
    }

    void noteOn (int k, int v) override
    {
        key = k;
        velocity = v;
        ++noteOnCalls;
    }

    void noteOff (int) override
    {
        ++noteOffCalls;
        framesAtNoteOff = framesRendered;
    }

    void render (int16_t* interleaved, int frames) override
    {
        int16_t level = heldLevel;
        if (noteOffCalls > 0)
        {
            const size_t released = blockSizes.size() - releasedBlockStart();
            level = released < releasedLevels.size() ? releasedLevels[released] : releasedDefault;
        }
        for (int i = 0; i < frames; ++i)
        {
            interleaved[2 * i] = level;
            interleaved[2 * i + 1] = (int16_t)-level;
        }
        blockSizes.push_back (frames);
        framesRendered += frames;
    }

private:
    size_t releasedBlockStart()
    {
        if (releaseBlock < 0)
            releaseBlock = (int)blockSizes.size();
        return (size_t)releaseBlock;
    }

    int releaseBlock = -1;
};
} // namespace notegrab::testing
