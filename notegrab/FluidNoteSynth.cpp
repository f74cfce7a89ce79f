/*
 * Renders SoundFont notes through FluidSynth and hands them out as interleaved 16-bit stereo. The
 * synth is created on the first font load, and all state sits in the Impl. Calls build on each
 * other: load a font, select one of its presets, then switch notes on and off between renders.
 * Before a synth exists, note calls do nothing and rendering yields zeros.
 */
#include "FluidNoteSynth.h"

#include <fluidsynth.h>
#include <glib.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <sys/stat.h>

namespace notegrab
{
namespace
{
constexpr int channel = 0;

void ignoreGlibMessage (const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

void silenceFluidLogging()
{
    for (int level = FLUID_PANIC; level <= FLUID_DBG; ++level)
        fluid_set_log_function (level, nullptr, nullptr);

    // A file that is not a SoundFont 2 also goes to the libinstpatch loader,
    // which complains through GLib's log.
    g_log_set_default_handler (ignoreGlibMessage, nullptr);
}
} // namespace

int16_t floatToSample (float value)
{
    // Clamping lets NaN through, and rounding NaN has no defined integer result, so it is caught
    // first.
    if (std::isnan (value))
        return 0;
    // The upper limit is one below 32768 because 1.0 would overflow int16_t: 1.0 gives 32767, -1.0
    // gives -32768 and 0.5 gives 16384.
    const float scaled = std::clamp (value * 32768.0f, -32768.0f, 32767.0f);
    return (int16_t)std::lrint (scaled);
}

struct FluidNoteSynth::Impl
{
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    // FLUID_FAILED doubles as "no font loaded yet".
    int fontId = FLUID_FAILED;
    std::vector<float> floats;

    ~Impl()
    {
        // The synth goes before the settings it was built from, which must outlive it.
        if (synth != nullptr)
            delete_fluid_synth (synth);
        if (settings != nullptr)
            delete_fluid_settings (settings);
    }

    bool create()
    {
        silenceFluidLogging();
        settings = new_fluid_settings();
        if (settings == nullptr)
            return false;

        fluid_settings_setnum (settings, "synth.sample-rate", 44100.0);
        fluid_settings_setnum (settings, "synth.gain", 1.0);
        fluid_settings_setint (settings, "synth.reverb.active", 0);
        fluid_settings_setint (settings, "synth.chorus.active", 0);
        // A one-note renderer has no use for pinned sample memory, and locking
        // fails without privileges.
        fluid_settings_setint (settings, "synth.lock-memory", 0);

        synth = new_fluid_synth (settings);
        return synth != nullptr;
    }
};

FluidNoteSynth::FluidNoteSynth()
    : impl (std::make_unique<Impl>())
{
}

FluidNoteSynth::~FluidNoteSynth() = default;

bool FluidNoteSynth::loadSoundFont (const std::string& path)
{
    if (impl->synth == nullptr && ! impl->create())
        return false;
    // One font per instance: a second load is refused, while a failed one leaves the id unset and
    // may be retried.
    if (impl->fontId != FLUID_FAILED)
        return false;

    // A FIFO would block the loader and a device feed it without end.
    struct stat info;
    if (::stat (path.c_str(), &info) != 0 || ! S_ISREG (info.st_mode))
        return false;

    impl->fontId = fluid_synth_sfload (impl->synth, path.c_str(), 0);
    return impl->fontId != FLUID_FAILED;
}

bool FluidNoteSynth::selectPreset (int bank, int preset)
{
    if (impl->fontId == FLUID_FAILED)
        return false;

    // The preset is looked up in the font first, so an absent one returns false before the channel
    // is touched.
    fluid_sfont_t* font = fluid_synth_get_sfont_by_id (impl->synth, impl->fontId);
    if (font == nullptr || fluid_sfont_get_preset (font, bank, preset) == nullptr)
        return false;

    return fluid_synth_program_select (impl->synth, channel, impl->fontId, bank, preset) == FLUID_OK;
}

void FluidNoteSynth::noteOn (int key, int velocity)
{
    if (impl->synth != nullptr)
        fluid_synth_noteon (impl->synth, channel, key, std::clamp (velocity, 0, 127));
}

void FluidNoteSynth::noteOff (int key)
{
    if (impl->synth != nullptr)
        fluid_synth_noteoff (impl->synth, channel, key);
}

void FluidNoteSynth::render (int16_t* interleaved, int frames)
{
    if (frames <= 0)
        return;

    impl->floats.assign (2 * (size_t)frames, 0.0f);
    // Both channels share one buffer, left from index 0 and right from index 1, each in steps of
    // 2: three frames fill 0, 2, 4 and 1, 3, 5.
    if (impl->synth != nullptr)
        fluid_synth_write_float (impl->synth, frames, impl->floats.data(), 0, 2, impl->floats.data(), 1, 2);

    for (size_t i = 0; i < impl->floats.size(); ++i)
        interleaved[i] = floatToSample (impl->floats[i]);
}
} // namespace notegrab
