#pragma once

// Shared helpers of the builder tests: an engine with the program's plug-in
// types, a temporary project root (VEXADAW_ROOT) per test, stand-in plug-in
// types for the ones the engine does not have yet, and signal measurements.

#include "builder/EditBuilder.h"
#include "engine/VexaEngine.h"
#include "plugins/faust_plugins/PluginRegistration.h"
#include "program/VexadawEngineBehaviour.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <unistd.h>

namespace vexadaw::buildertest
{
using namespace vexadaw::engine;

/** A plug-in of any type name with the given parameter ids (range 0..1
    unless the id names a frequency or a gain). Passes audio through. */
class StandInPlugin : public Plugin
{
public:
    StandInPlugin (const PluginCreationInfo& info, const juce::String& typeName, const juce::StringArray& ids)
        : Plugin (info)
        , type (typeName)
    {
        for (auto& id : ids)
        {
            juce::NormalisableRange<float> range (-100000.0f, 100000.0f);
            addParam (id, id, range, 0.0f);
        }
    }

    ~StandInPlugin() override { notifyListenersOfDeletion(); }

    juce::String getPluginType() const override { return type; }
    juce::String getName() const override { return "StandIn " + type; }
    void initialise (const PluginInitialisationInfo&) override {}
    void applyToBuffer (const PluginRenderContext&) override {}

private:
    juce::String type;
};

struct StandInType : PluginManager::BuiltInType
{
    StandInType (const juce::String& typeName, juce::StringArray parameterIds)
        : BuiltInType (typeName)
        , ids (std::move (parameterIds))
    {
    }

    Plugin::Ptr create (const PluginCreationInfo& info) override { return new StandInPlugin (info, type, ids); }

    juce::StringArray ids;
};

inline std::unique_ptr<Engine> makeEngine()
{
    auto engine = std::make_unique<Engine> ("builder-tests", std::make_unique<VexadawEngineBehaviour>());
    registerBuiltinPlugins (*engine);
    return engine;
}

/** Registers stand-ins for the types the builder asks for that the engine
    does not provide yet (a real type of the same name keeps its place). */
inline void registerStandIns (Engine& engine)
{
    auto& manager = engine.getPluginManager();
    manager.registerBuiltInType (std::make_unique<StandInType> (
        "4bandEq", juce::StringArray{ "Low-pass freq", "Low-pass gain", "High-pass freq", "High-pass gain",
                                      "Mid freq 1", "Mid gain 1", "Mid Q 1", "Mid freq 2", "Mid gain 2", "Mid Q 2",
                                      "Low-pass Q", "High-pass Q" }));
    manager.registerBuiltInType (std::make_unique<StandInType> (
        "compressor", juce::StringArray{ "threshold", "ratio", "attack", "release", "output gain" }));
    manager.registerBuiltInType (
        std::make_unique<StandInType> ("vexaRetune", juce::StringArray{ "amount", "retuneMs" }));
    manager.registerBuiltInType (
        std::make_unique<StandInType> ("namCapture", juce::StringArray{ "input_db", "output_db" }));
    manager.registerBuiltInType (std::make_unique<StandInType> ("clapHost", juce::StringArray{ "index", "mix" }));
    manager.registerBuiltInType (std::make_unique<StandInType> ("earsTap", juce::StringArray{}));
}

/** A fresh project root in the temporary folder, named by VEXADAW_ROOT while
    the fixture lives; removed afterwards. */
class TempRoot
{
public:
    TempRoot()
    {
        static int counter = 0;
        root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getChildFile ("vexadaw-builder-" + juce::String ((int)::getpid()) + "-" + juce::String (++counter));
        root.createDirectory();
        ::setenv ("VEXADAW_ROOT", root.getFullPathName().toRawUTF8(), 1);
    }

    ~TempRoot()
    {
        ::unsetenv ("VEXADAW_ROOT");
        root.deleteRecursively();
    }

    juce::File file (const juce::String& relative, const juce::String& text = "x") const
    {
        auto f = root.getChildFile (relative);
        f.getParentDirectory().createDirectory();
        f.replaceWithText (text);
        return f;
    }

    juce::File root;
};

/** Writes a mono 24-bit WAV at 44.1 kHz whose sample i is sampleAt (i). */
inline juce::File writeWav (const juce::File& file, int numSamples, const std::function<float (int)>& sampleAt)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::AudioBuffer<float> audio (1, numSamples);

    for (int i = 0; i < numSamples; ++i)
        audio.setSample (0, i, sampleAt (i));

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 1, 24, {}, 0));
    EXPECT_NE (writer, nullptr);

    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer (audio, 0, numSamples);

    return file;
}

inline SongTrack faustTrack (const juce::String& name, const juce::String& id)
{
    SongTrack t;
    t.name = name;
    t.source.kind = "faust";
    t.source.id = id;
    return t;
}

inline juce::StringArray warningLines (const juce::String& warnings)
{
    juce::StringArray lines;
    lines.addTokens (warnings, "\n", "");
    lines.removeEmptyStrings();
    return lines;
}

inline juce::StringArray pluginTypes (PluginList& list)
{
    juce::StringArray types;

    for (auto* p : list.getPlugins())
        types.add (p->getPluginType());

    return types;
}

} // namespace vexadaw::buildertest

namespace juce
{
inline void PrintTo (const StringArray& lines, std::ostream* os)
{
    *os << "[" << lines.joinIntoString (" | ") << "]";
}
} // namespace juce
