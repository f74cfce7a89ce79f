// Each generated class against its own .dsp compiled by libfaust's
// interpreter: an independent check that the committed C++ is what the
// source says.

#include "FaustTestSupport.h"

#include "plugins/faust/BuiltinDsp.h"
#include "FaustRegistry.h"

#include <juce_core/juce_core.h>

#include <cmath>

using namespace vexadaw;
namespace pr = vexadaw::probe;

namespace
{
class InterpretedSource : public ::testing::TestWithParam<GeneratedFaustClass>
{
};
} // namespace

TEST_P (InterpretedSource, RendersTheSameSamplesAsTheGeneratedClass)
{
    const auto& cls = GetParam();
    const auto folder = juce::File (VEXADAW_FAUST_GENERATED_DIR).getChildFile (cls.section);
    const auto source = folder.getChildFile (juce::String (cls.id) + ".dsp");
    ASSERT_TRUE (source.existsAsFile()) << source.getFullPathName();

    std::string error;
    auto interpreted = compileFaustSource (cls.id, source.loadFileAsString().toStdString(),
                                           { folder.getFullPathName().toStdString() }, error);
    ASSERT_NE (interpreted, nullptr) << error;
    std::unique_ptr<::dsp> generated (cls.create());

    const int frames = 6000;
    auto spec = pr::note (48000, frames, 220.0f, 0.8f, frames / 2);
    if (isBuiltinEffectId (cls.id))
    {
        spec.gate.clear();
        spec.inputs.assign (2, pr::Buffer ((size_t)frames));
        std::uint32_t z = 1;
        for (int i = 0; i < frames; ++i)
        {
            z = z * 1664525u + 1013904223u;
            const float noise = ((float)(z >> 8) / 8388608.0f - 1.0f) * 0.1f;
            spec.inputs[0][(size_t)i] = 0.6f * std::sin (2.0f * 3.14159265f * 220.0f * i / 48000.0f) + noise;
            spec.inputs[1][(size_t)i] = 0.4f * std::sin (2.0f * 3.14159265f * 330.0f * i / 48000.0f) - noise;
        }
    }

    const auto a = pr::render (*generated, spec);
    const auto b = pr::render (*interpreted, spec);
    ASSERT_EQ (a.size(), b.size());
    EXPECT_EQ (interpreted->getNumInputs(), generated->getNumInputs());

    // The interpreter may order the terms of a long expression otherwise than
    // the generated C++ (the compiler's order follows where its trees lie in
    // memory, so it moves with whatever the process did before), and the two
    // then round differently. A class that feeds its signal back through
    // high gain grows that: fuzz_guitar's string loop through four clipping
    // stages of gain 17 reaches a few thousandths of the signal. So each
    // sample must agree within 1e-3 + 1e-2 |a|, and the whole render within
    // 60 dB of the signal, which a class generated from other source (another
    // constant, a missing term) misses by far.
    double difference = 0.0, signal = 0.0;
    for (size_t c = 0; c < a.size(); ++c)
        for (size_t i = 0; i < a[c].size(); ++i)
        {
            ASSERT_NEAR (a[c][i], b[c][i], 1.0e-3f + 1.0e-2f * std::abs (a[c][i]))
                << "channel " << c << ", frame " << i;
            difference += ((double)a[c][i] - b[c][i]) * ((double)a[c][i] - b[c][i]);
            signal += (double)a[c][i] * a[c][i];
        }
    EXPECT_LE (difference, 1.0e-6 * signal) << "the renders differ by more than -60 dB of the signal";
}

INSTANTIATE_TEST_SUITE_P (Registry, InterpretedSource, ::testing::ValuesIn (generatedFaustClasses()),
                          [] (const auto& p) { return std::string (p.param.id); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST (InterpretedSource);
