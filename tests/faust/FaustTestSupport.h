#pragma once

// Compiles small Faust programs against the project's block library through
// the interpreter, for block-level tests.

#include "plugins/faust/JitDsp.h"
#include "support/DspProbe.h"

#include <faust/dsp/dsp.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vexadaw::test
{
inline std::unique_ptr<::dsp> compileBlocks (const std::string& body)
{
    std::string error;
    auto d = compileFaustSource ("block_test", "vx = library(\"vexa_voice.lib\");\n" + body, {}, error);
    EXPECT_NE (d, nullptr) << error << "\nsource: " << body;
    return d;
}

/** Renders the first output of a block program; gate changes as in RenderSpec. */
inline probe::Buffer renderBlock (const std::string& body, int frames, std::vector<std::pair<int, float>> gate = {},
                                  std::map<std::string, float> controls = {}, int rate = 48000)
{
    auto d = compileBlocks (body);
    if (d == nullptr)
        return probe::Buffer ((size_t)frames, 0.0f);
    probe::RenderSpec spec;
    spec.sampleRate = rate;
    spec.frames = frames;
    spec.gate = std::move (gate);
    spec.controls = std::move (controls);
    return probe::render (*d, spec)[0];
}
} // namespace vexadaw::test
