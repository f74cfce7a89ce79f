#include "TrackSources.h"

#include "EffectSlots.h"
#include "engine/plugins/SamplerPlugin.h"
#include "plugins/faust_plugins/FaustInstrumentPlugin.h"
#include "plugins/guard/PluginGuard.h"

namespace vexadaw
{

namespace
{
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

    if (isQuarantined (description->name))
        return "QUARANTINED after last-session crash: " + description->name + " (retry: delete " +
               quarantineFile().getFullPathName() + ")";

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

        return {};
    }

    if (source.kind == "faust")
    {
        auto plugin = edit.createNewPlugin (FaustInstrumentPlugin::xmlTypeName);

        if (auto* faust = dynamic_cast<FaustInstrumentPlugin*> (plugin.get()))
        {
            faust->dspId = source.id;

            if (! faust->hasDsp())
                faust->rebuildDsp();

            for (auto& [name, value] : source.params)
                faust->setZoneValue (name, value);
        }

        if (plugin != nullptr)
            track.getPluginList().insertPlugin (plugin, 0);

        return {};
    }

    if (source.kind == "sample")
    {
        auto plugin = edit.createNewPlugin ("sampler");
        auto sampler = plugin != nullptr ? kitSamplerFor (*plugin) : nullptr;

        if (sampler == nullptr)
            return "sampler unavailable";

        track.getPluginList().insertPlugin (plugin, 0);
        return loadKit (*sampler, source.id, &kitMap);
    }

    if (source.kind == "vst3")
        return buildVst3Source (engine, edit, track, source);

    return "unknown source kind: " + source.kind;
}

} // namespace vexadaw
