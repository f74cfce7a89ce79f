/*
 * Loads the test effect once and runs a table of parameter maps against it through
 * applyVst3Params. For each map the parameters go back to their defaults, the map is applied and
 * the three normalised values are read back by full name.
 */
#include "builder/EffectSlots.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

// Setting a hosted VST3 plug-in's parameters from a song's parameter map by
// loose names, on the test effect built with the project (parameters
// "Output Gain", "Low-Cut Freq" and "Dry/Wet Mix", each 0..1).

using namespace vexadaw;

namespace
{
// Builds an instance of the first plug-in type found in the bundle, or returns null when none is
// found or creation fails. The binary directory lies two levels below the bundle, hence the two
// parent steps.
std::unique_ptr<juce::AudioPluginInstance> loadTestEffect()
{
    // The library sits in <bundle>/Contents/x86_64-linux.
    const auto bundle = juce::File (VEXA_TEST_FX_BINARY_DIR).getParentDirectory().getParentDirectory();
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());

    if (found.isEmpty())
        return {};

    juce::String error;
    return format.createInstanceFromDescription (*found[0], 44100.0, 512, error);
}

// Returns -1 for an unknown name, which lies outside 0..1 and so cannot equal an expected value.
float valueOf (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* p : instance.getParameters())
        if (p->getName (64) == name)
            return p->getValue();

    return -1.0f;
}
} // namespace

TEST (Vst3Params, LooseNamesSetEveryMatchingParameterAndSymbolOnlyKeysNothing)
{
    // Created before the instance so that it outlives it; hosting a plug-in needs JUCE's message
    // manager.
    juce::ScopedJuceInitialiser_GUI runtime;
    auto instance = loadTestEffect();
    ASSERT_NE (instance, nullptr);

    // Parameters that a key does not reach are expected at their defaults: 0.5, 0 and 1. The key
    // "t" occurs in all three names, so it sets all three.
    struct Case
    {
        const char* label;
        SongParams params;
        float gain, lowCut, mix; // expected normalised values afterwards
    } cases[] = {
        { "spaces and case do not matter", { { "Low Cut", 0.25f } }, 0.5f, 0.25f, 1.0f },
        { "a part of a name", { { "MIX", 0.4f } }, 0.5f, 0.0f, 0.4f },
        { "every parameter containing the key", { { "t", 0.125f } }, 0.125f, 0.125f, 0.125f },
        { "keys in order: the later one wins", { { "gain", 0.9f }, { "output", 0.3f } }, 0.3f, 0.0f, 1.0f },
        { "out of range values are limited", { { "lowcutfreq", 7.0f } }, 0.5f, 1.0f, 1.0f },
        { "symbols only match nothing", { { "!!", 0.7f }, { "", 0.7f } }, 0.5f, 0.0f, 1.0f },
        { "values that are not finite are ignored", { { "mix", std::nanf ("") } }, 0.5f, 0.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);

        // The instance is shared by the cases, so without this reset a value would leak into the
        // next one.
        for (auto* p : instance->getParameters())
            p->setValueNotifyingHost (p->getDefaultValue());

        applyVst3Params (*instance, c.params);
        EXPECT_FLOAT_EQ (valueOf (*instance, "Output Gain"), c.gain);
        EXPECT_FLOAT_EQ (valueOf (*instance, "Low-Cut Freq"), c.lowCut);
        EXPECT_FLOAT_EQ (valueOf (*instance, "Dry/Wet Mix"), c.mix);
    }
}
