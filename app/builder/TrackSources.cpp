/*
 * Creates the plug-in that makes a track's sound and puts it at the front of the track's plug-in
 * list, choosing the way by the source kind. Problems come back as text, and some of them leave a
 * plug-in in the track all the same, so a warning does not mean that the track is empty. For a
 * sampler, an adapter lets the kit loader work on the engine's plug-in, and the resulting note map
 * is written into the plug-in's state as text, from which it can later be read back.
 */
#include "TrackSources.h"

#include "EffectSlots.h"
#include "engine/plugins/SamplerPlugin.h"
#include "plugins/faust_plugins/FaustInstrumentPlugin.h"
#include "plugins/guard/PluginGuard.h"
#include "plugins/own/SpectralVoicePlugin.h"

#include <cstring>

namespace vexadaw
{

namespace
{
// Passes each call on unchanged. It holds only a reference, so the plug-in must outlive the
// adapter.
class SamplerAdapter : public KitSampler
{
public:
    explicit SamplerAdapter (engine::SamplerPlugin& s)
        : sampler (s)
    {
    }

    juce::String addSound (const juce::String& file, const juce::String& name, double start, double length,
                           float gainDb) override
    {
        return sampler.addSound (file, name, start, length, gainDb);
    }

    void setSoundParams (int index, int key, int low, int high) override
    {
        sampler.setSoundParams (index, key, low, high);
    }

    void setSoundOpenEnded (int index, bool openEnded) override { sampler.setSoundOpenEnded (index, openEnded); }

private:
    engine::SamplerPlugin& sampler;
};
} // namespace

std::unique_ptr<KitSampler> kitSamplerFor (engine::Plugin& plugin)
{
    if (auto* sampler = dynamic_cast<engine::SamplerPlugin*> (&plugin))
        return std::make_unique<SamplerAdapter> (*sampler);

    return {};
}

namespace
{
const juce::Identifier kitNoteMapProperty ("kitNoteMap");

// velHi is stored as its bit pattern: the layer choice compares it with the
// note velocity, so it must come back as exactly the same double.
juce::String kitMapToText (const KitNoteMap& map)
{
    // One entry per layer, as note, velHi bits in hex and sampler notes. Note 36 with velHi 0.5
    // and notes 100 and 101 becomes "36:3fe0000000000000:100,101"; entries are joined by
    // semicolons.
    juce::StringArray entries;

    for (auto& [note, layers] : map)
        for (auto& layer : layers)
        {
            juce::uint64 bits = 0;
            std::memcpy (&bits, &layer.velHi, sizeof (bits));
            juce::StringArray notes;

            for (auto n : layer.notes)
                notes.add (juce::String (n));

            entries.add (juce::String (note) + ":" + juce::String::toHexString ((juce::int64)bits) + ":" +
                         notes.joinIntoString (","));
        }

    return entries.joinIntoString (";");
}

KitNoteMap kitMapFromText (const juce::String& text)
{
    KitNoteMap map;

    for (auto& entry : juce::StringArray::fromTokens (text, ";", {}))
    {
        auto parts = juce::StringArray::fromTokens (entry, ":", {});

        // An entry without exactly three parts is dropped and the others are still read. An empty
        // text has no entries and gives an empty map.
        if (parts.size() != 3)
            continue;

        const auto bits = (juce::uint64)parts[1].getHexValue64();
        KitLayer layer;
        std::memcpy (&layer.velHi, &bits, sizeof (bits));

        for (auto& n : juce::StringArray::fromTokens (parts[2], ",", {}))
            layer.notes.push_back (n.getIntValue());

        // Layers are appended in text order, which keeps the ascending velHi order that kitNoteFor
        // relies on. A layer without notes is left out, as there would be nothing to play.
        if (! layer.notes.empty())
            map[parts[0].getIntValue()].push_back (std::move (layer));
    }

    return map;
}

juce::String buildVst3Source (engine::Engine& engine, engine::Edit& edit, engine::AudioTrack& track,
                              const SongSource& source)
{
    // An empty name is contained in every name and would load whichever
    // plug-in happens to be scanned first.
    if (source.id.trim().isEmpty())
        return "vst3 source without a plug-in name";

    auto description = findKnownPlugin (engine, source.id);

    if (description == nullptr)
        return "vst3 not found in scan cache: " + source.id + " (run: k4 scan-plugins)";

    // Checked before the plug-in is created, so a quarantined one is not instantiated again.
    if (isQuarantined (description->name))
        return "QUARANTINED after last-session crash: " + description->name + " (retry: delete " +
               quarantineFile().getFullPathName() + ")";

    // The flight spans both creation and insertion, and each way out below ends it. A new early
    // return in between must do so too, or the flight would stay open after an ordinary failure.
    beginPluginFlight (description->name, "source-instantiate");
    auto plugin = createVst3Plugin (edit, *description, source.preset, source.params);

    if (plugin == nullptr)
    {
        endPluginFlight();
        return "could not instantiate " + description->name;
    }

    track.getPluginList().insertPlugin (plugin, 0);
    endPluginFlight();
    return {};
}
} // namespace

KitNoteMap kitNoteMapOf (const engine::Plugin& plugin)
{
    if (dynamic_cast<const engine::SamplerPlugin*> (&plugin) == nullptr)
        return {};

    return kitMapFromText (plugin.state.getProperty (kitNoteMapProperty).toString());
}

juce::String buildSource (engine::Engine& engine, engine::Edit& edit, engine::AudioTrack& track, const SongTrack& song,
                          KitNoteMap& kitMap)
{
    const auto& source = song.source;

    if (source.kind == "audio")
        return {};

    if (source.kind == "spectral")
    {
        if (auto plugin = edit.createNewPlugin ("spectralVoice"))
        {
            plugin->state.setProperty ("capture", source.id, nullptr);
            track.getPluginList().insertPlugin (plugin, 0);
        }

        // Reported whether or not the plug-in could be created, since the check needs only the
        // capture's id.
        return SpectralVoicePlugin::captureProblem (source.id);
    }

    if (source.kind == "faust")
    {
        auto plugin = edit.createNewPlugin (FaustInstrumentPlugin::xmlTypeName);

        if (auto* faust = dynamic_cast<FaustInstrumentPlugin*> (plugin.get()))
        {
            faust->dspId = source.id;

            // The parameters below are written to the instrument's controls, so the DSP for the
            // new id is built first if it is not there yet.
            if (! faust->hasDsp())
                faust->rebuildDsp();

            for (auto& [name, value] : source.params)
                faust->setZoneValue (name, value);
        }

        if (plugin == nullptr)
            return {};

        track.getPluginList().insertPlugin (plugin, 0);
        return slotProblem (*plugin, source.id, source.params);
    }

    if (source.kind == "sample")
    {
        auto plugin = edit.createNewPlugin ("sampler");
        // The adapter refers to the plug-in held by the pointer above, which stays alive until
        // this branch returns.
        auto sampler = plugin != nullptr ? kitSamplerFor (*plugin) : nullptr;

        if (sampler == nullptr)
            return "sampler unavailable";

        track.getPluginList().insertPlugin (plugin, 0);
        const auto result = loadKit (*sampler, source.id, &kitMap);

        // Stored even when the loader reports a problem, because a kit with one bad sample path
        // can still have loaded its other layers. Without layers the property is not written, and
        // kitNoteMapOf then gives an empty map.
        if (! kitMap.empty())
            plugin->state.setProperty (kitNoteMapProperty, kitMapToText (kitMap), nullptr);

        return result;
    }

    if (source.kind == "vst3")
        return buildVst3Source (engine, edit, track, source);

    return "unknown source kind: " + source.kind;
}

} // namespace vexadaw
