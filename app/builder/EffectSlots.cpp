/*
 * Turns one effect slot of a song into an engine plug-in with its parameters set. makeFx calls
 * makeFxPlugin, which picks a maker by the slot's id or kind; the maker creates the plug-in in the
 * edit and then feeds it the slot's parameters, translated or clamped where that type needs it.
 * The equaliser and compressor key lookups serve twice: the makers set values through them, and
 * slotProblem asks them which names were unknown.
 */
#include "EffectSlots.h"

#include "SafePaths.h"
#include "core/ProjectRoot.h"
#include "engine/plugins/ExternalPlugin.h"
#include "plugins/faust_plugins/FaustFxPlugin.h"
#include "plugins/faust_plugins/FaustInstrumentPlugin.h"
#include "plugins/guard/PluginGuard.h"
#include "plugins/own/SlotParams.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vexadaw
{

engine::Plugin::Ptr createVst3Plugin (engine::Edit& edit, const juce::PluginDescription& description,
                                      const juce::String& preset, const SongParams& params)
{
    auto plugin = edit.createNewPlugin (engine::ExternalPlugin::xmlTypeName, description);

    if (auto* external = dynamic_cast<engine::ExternalPlugin*> (plugin.get()))
    {
        if (auto* instance = external->getAudioPluginInstance())
        {
            // The preset goes in before applyVst3Params because restoring state replaces parameter
            // values; in the other order it would overwrite the slot's own. A preset that can't be
            // read is passed over and the plug-in is still returned.
            if (preset.isNotEmpty())
            {
                // A preset is confined like a clip's audio file and read only
                // when it is a regular file of sane size.
                juce::MemoryBlock data;
                const auto file = resolveAgainst (projectRoot(), preset);

                if (isInsideFolder (file, projectRoot()) && readRegularFile (file, maxPresetFileBytes, data).wasOk() &&
                    data.getSize() > 0)
                    instance->setStateInformation (data.getData(), (int)data.getSize());
            }

            applyVst3Params (*instance, params);
        }
    }

    return plugin;
}

std::unique_ptr<juce::PluginDescription> findKnownPlugin (engine::Engine& engine, const juce::String& nameText)
{
    for (auto& description : engine.getKnownPluginList().getTypes())
        if (description.name.containsIgnoreCase (nameText))
            return std::make_unique<juce::PluginDescription> (description);

    return {};
}

namespace
{
juce::String looseName (const juce::String& name)
{
    // Reduces "Cut-Off 2" to "cutoff2", so spaces, hyphens and capitals don't matter. Letters
    // outside a to z are dropped as well, which can leave the name empty.
    return name.toLowerCase().retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789");
}
} // namespace

void applyVst3Params (juce::AudioPluginInstance& instance, const SongParams& params)
{
    const bool debug = std::getenv ("VEXADAW_FX_DEBUG") != nullptr;
    const auto& hosted = instance.getParameters();

    for (auto& [name, value] : params)
    {
        const auto key = looseName (name);

        // A key of symbols only would be contained in every name and set
        // every parameter of the plug-in to its value.
        if (key.isEmpty() || ! std::isfinite (value))
            continue;

        // The loop doesn't stop at a match: the key "mix" sets both "Mix" and "Reverb Mix". A
        // later key that matches the same parameter overwrites the earlier value.
        for (auto* p : hosted)
        {
            const auto parameterName = p->getName (64);
            const auto loose = looseName (parameterName);

            if (loose != key && ! loose.contains (key))
                continue;

            float normalised = p->getValueForText (juce::String (value, 6));

            // Zero from the conversion is taken as text the parameter could not read, unless zero
            // was asked for. The song value then counts as already normalised: 0.3 stays 0.3, 5
            // becomes 1 and -2 becomes 0.
            if (normalised == 0.0f && value != 0.0f)
                normalised = juce::jlimit (0.0f, 1.0f, value);

            if (debug)
                std::fprintf (stderr, "[fxdbg] param '%s' -> '%s' raw=%f norm=%f\n", name.toRawUTF8(),
                              parameterName.toRawUTF8(), (double)value, (double)normalised);

            p->setValueNotifyingHost (normalised);
        }
    }
}

bool equaliserParameterFor (const juce::String& key, juce::String& parameterID, float& low, float& high)
{
    struct Row
    {
        const char* key;
        const char* id;
        float low, high;
    };

    // Each row ties a slot key to the id that getAutomatableParameterByID looks up and to the
    // limits for its value. Ids must match the engine's spelling, since makeEqualiser silently
    // skips an id that finds no parameter.
    static const Row rows[] = {
        { "loFreq", "Low-pass freq", 20.0f, 20000.0f },
        { "loGain", "Low-pass gain", -20.0f, 20.0f },
        { "hiFreq", "High-pass freq", 20.0f, 20000.0f },
        { "hiGain", "High-pass gain", -20.0f, 20.0f },
        { "midFreq", "Mid freq 1", 20.0f, 20000.0f },
        { "midGain", "Mid gain 1", -20.0f, 20.0f },
        { "midQ", "Mid Q 1", 0.1f, 4.0f },
        { "midFreq2", "Mid freq 2", 20.0f, 20000.0f },
        { "midGain2", "Mid gain 2", -20.0f, 20.0f },
        { "midQ2", "Mid Q 2", 0.1f, 4.0f },
    };

    for (auto& row : rows)
    {
        // The comparison is case-sensitive, and the outputs are written on a match alone, so
        // callers must not read them after false.
        if (key == row.key)
        {
            parameterID = row.id;
            low = row.low;
            high = row.high;
            return true;
        }
    }

    return false;
}

bool compressorValueFor (const juce::String& key, double v, juce::String& parameterID, float& value)
{
    // Decibels become linear gain as 10^(dB/20): -6 gives about 0.501 and 0 gives 1, while -100 or
    // less gives plain 0. A ratio of 4 becomes 0.25; 0.01 or less becomes 1, which also keeps zero
    // out of the division.
    if (key == "threshold")
        value = v > -100.0 ? (float)std::pow (10.0, v * 0.05) : 0.0f;
    else if (key == "ratio")
        value = v > 0.01 ? (float)(1.0 / v) : 1.0f;
    else if (key == "attack" || key == "release")
        value = (float)v;
    else if (key == "outputDb")
        value = (float)v;
    else
        return false;

    parameterID = key == "outputDb" ? juce::String ("output gain") : key;
    return true;
}

void setOwnParams (engine::Plugin& plugin, const SongParams& params)
{
    // A receiver gets the whole map at once, without the finiteness check made in the loop below,
    // so handling such values is left to its setParams.
    if (auto* receiver = dynamic_cast<SlotParamsReceiver*> (&plugin))
    {
        receiver->setParams (params);
        return;
    }

    for (auto& [name, value] : params)
        if (std::isfinite (value))
            if (auto parameter = plugin.getAutomatableParameterByID (name))
                parameter->setParameter (value, juce::sendNotification);
}

namespace
{
engine::Plugin::Ptr makeVst3 (engine::Edit& edit, const SongFx& fx, juce::String* refusal)
{
    const auto name = fx.id.substring (5);

    if (name.trim().isEmpty())
    {
        if (refusal != nullptr)
            *refusal = "vst3 slot without a plug-in name";

        return {};
    }

    auto description = findKnownPlugin (edit.getEngine(), name);

    // Neither case writes a refusal, so the caller sees just a null plug-in. The quarantine test
    // uses the full name from the known list, not the slot's text, and has to come before the
    // plug-in is instantiated.
    if (description == nullptr || isQuarantined (description->name))
        return {};

    // The record spans creation, preset and parameters, since the plug-in's own code runs in all
    // three. No return may be added between the two calls, or the record would stay open.
    beginPluginFlight (description->name, "fx-instantiate");
    auto plugin = createVst3Plugin (edit, *description, fx.preset, fx.params);
    endPluginFlight();
    return plugin;
}

engine::Plugin::Ptr makeFileHost (engine::Edit& edit, const juce::String& type, const juce::String& path,
                                  const SongFx& fx, juce::String* refusal)
{
    juce::String problem;
    const auto file = resolvePluginFile (path, problem);

    if (problem.isNotEmpty())
    {
        if (refusal != nullptr)
            *refusal = problem;

        return {};
    }

    auto plugin = edit.createNewPlugin (type);

    if (plugin != nullptr)
    {
        // The path is set ahead of the parameters and without an undo manager, so it adds no step
        // to the undo history.
        plugin->state.setProperty ("file", file.getFullPathName(), nullptr);
        setOwnParams (*plugin, fx.params);
    }

    return plugin;
}

engine::Plugin::Ptr makeEqualiser (engine::Edit& edit, const SongFx& fx)
{
    auto plugin = edit.createNewPlugin ("4bandEq");

    if (plugin != nullptr)
    {
        for (auto& [key, value] : fx.params)
        {
            juce::String id;
            float low, high;

            // The lookup has to come first: low and high are uninitialised until it returns true.
            // A loGain of 30 is set as 20; a value that isn't finite is skipped.
            if (equaliserParameterFor (key, id, low, high) && std::isfinite (value))
                if (auto parameter = plugin->getAutomatableParameterByID (id))
                    parameter->setParameter (juce::jlimit (low, high, value), juce::sendNotification);
        }
    }

    return plugin;
}

engine::Plugin::Ptr makeCompressor (engine::Edit& edit, const SongFx& fx)
{
    auto plugin = edit.createNewPlugin ("compressor");

    if (plugin != nullptr)
    {
        for (auto& [key, songValue] : fx.params)
        {
            juce::String id;
            float value;

            // Finiteness is tested after conversion, on the value that will be set. Unlike the
            // equaliser's values, it isn't clamped here.
            if (compressorValueFor (key, songValue, id, value) && std::isfinite (value))
                if (auto parameter = plugin->getAutomatableParameterByID (id))
                    parameter->setParameter (value, juce::sendNotification);
        }
    }

    return plugin;
}

engine::Plugin::Ptr makeFaustFx (engine::Edit& edit, const SongFx& fx)
{
    auto plugin = edit.createNewPlugin (FaustFxPlugin::xmlTypeName);

    if (auto* faust = dynamic_cast<FaustFxPlugin*> (plugin.get()))
    {
        faust->dspId = fx.id;

        // The DSP is built before the values below are set, so that there are controls to receive
        // them. If the id yields none, the plug-in is still returned and slotProblem can report
        // it.
        if (! faust->hasDsp())
            faust->rebuildDsp();

        for (auto& [name, value] : fx.params)
            faust->setZoneValue (name, value);
    }

    return plugin;
}
} // namespace

engine::Plugin::Ptr makeFxPlugin (engine::Edit& edit, const SongFx& fx, juce::String* refusal)
{
    // Prefixes are tested before kinds, so an id starting with "vst3:" is hosted even if the
    // slot's kind is "eq".
    if (fx.id.startsWith ("vst3:"))
        return makeVst3 (edit, fx, refusal);

    if (fx.id.startsWith ("nam:"))
        return makeFileHost (edit, "namCapture", fx.id.substring (4), fx, refusal);

    if (fx.id.startsWith ("clap:"))
        return makeFileHost (edit, "clapHost", fx.id.substring (5), fx, refusal);

    if (fx.id == "fx_retune")
    {
        auto plugin = edit.createNewPlugin ("vexaRetune");

        if (plugin != nullptr)
            setOwnParams (*plugin, fx.params);

        return plugin;
    }

    if (fx.kind == "eq")
        return makeEqualiser (edit, fx);

    if (fx.kind == "comp")
        return makeCompressor (edit, fx);

    return makeFaustFx (edit, fx);
}

namespace
{
template <typename FaustPlugin>
juce::String describeFaustProblem (const FaustPlugin& plugin, const char* what, const juce::String& id,
                                   const SongParams& params)
{
    // This test comes first because without a DSP the parameters would be listed as unknown and
    // hide the real cause.
    if (! plugin.hasDsp())
        return juce::String ("unknown ") + what + " id: " + id;

    juce::StringArray unknown;

    for (auto& [name, value] : params)
        if (! plugin.hasControl (name))
            unknown.add (name);

    if (unknown.isEmpty())
        return {};

    return "unknown parameter of " + id + ": " + unknown.joinIntoString (", ");
}
} // namespace

juce::String slotProblem (const engine::Plugin& plugin, const juce::String& id, const SongParams& params)
{
    if (auto* voice = dynamic_cast<const FaustInstrumentPlugin*> (&plugin))
        return describeFaustProblem (*voice, "voice", id, params);

    if (auto* effect = dynamic_cast<const FaustFxPlugin*> (&plugin))
        return describeFaustProblem (*effect, "effect", id, params);

    const bool equaliser = plugin.getPluginType() == "4bandEq";

    if (! equaliser && plugin.getPluginType() != "compressor")
        return {};

    juce::StringArray unknown;

    for (auto& [name, value] : params)
    {
        juce::String parameterID;
        float first = 0.0f, second = 0.0f;

        // Just the lookup's true or false counts here; the id and numbers it writes are thrown
        // away.
        if (equaliser ? ! equaliserParameterFor (name, parameterID, first, second)
                      : ! compressorValueFor (name, value, parameterID, first))
            unknown.add (name);
    }

    return unknown.isEmpty() ? juce::String() : "unknown parameter of " + id + ": " + unknown.joinIntoString (", ");
}

engine::Plugin::Ptr makeFx (engine::Edit& edit, const SongFx& fx, juce::String* refusal)
{
    auto plugin = makeFxPlugin (edit, fx, refusal);

    // A bypassed slot is still built and given its parameters, so enabling it later needs no new
    // plug-in.
    if (plugin != nullptr && fx.bypass)
        plugin->setEnabled (false);

    return plugin;
}

} // namespace vexadaw
