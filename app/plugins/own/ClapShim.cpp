/*
 * Drives a CLAP library through its C function tables. Loading goes from library to entry to
 * factory to plug-in, and a failure at any step undoes the steps before it in reverse. The handle
 * then carries the instance, and its activated and processing flags tell later calls which steps
 * must be undone. Activation sizes the handle's buffers, processing copies audio through them in
 * pieces, and destruction closes the library last because the plug-in's code lives in it.
 */
#include "ClapShim.h"
#include "ClapAbi.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <vector>

namespace vexadaw
{

struct ClapShimHandle
{
    void* module = nullptr;
    // Points into the loaded module, as the plug-in's functions do, so neither may be used after
    // dlclose.
    const clap_plugin_entry* entry = nullptr;
    const clap_plugin* plugin = nullptr;
    std::string name;
    bool activated = false, processing = false;
    // The length of the four buffers below and the most frames one process call may get; 0 while
    // not activated.
    int maxFrames = 0;
    // Frames processed since loading. Reactivation does not reset it, so the plug-in sees a clock
    // that does not jump back.
    int64_t steadyTime = 0;
    std::vector<float> inLeft, inRight, outLeft, outRight;
};

namespace
{
// Answers null for every extension, so a plug-in has to manage with the core interface.
const void* hostGetExtension (const clap_host*, const char*)
{
    return nullptr;
}

// One empty function serves all three request callbacks: what a plug-in asks for through them is
// ignored.
void hostRequest (const clap_host*) {}

// Has static lifetime because a plug-in may keep the host pointer it gets from create_plugin for
// as long as it lives.
const clap_host hostDescription{ { 1, 2, 9 }, nullptr,          "VEXA DAW",  "VEXA DAW",  "https://vexadaw.invalid",
                                 "1.0",       hostGetExtension, hostRequest, hostRequest, hostRequest };

uint32_t noEvents (const clap_input_events*)
{
    return 0;
}

const clap_event_header* noEvent (const clap_input_events*, uint32_t)
{
    return nullptr;
}

// Reports success although the event is discarded, so the plug-in does not take the queue for
// full.
bool dropEvent (const clap_output_events*, const clap_event_header*)
{
    return true;
}

const clap_input_events emptyInput{ nullptr, noEvents, noEvent };
const clap_output_events droppingOutput{ nullptr, dropEvent };

void fail (char* error, int length, const char* message)
{
    if (error != nullptr && length > 0)
        std::snprintf (error, (size_t)length, "%s", message);
}
} // namespace

ClapShimHandle* clapShimLoad (const char* path, int index, char* error, int errorLength)
{
    if (path == nullptr)
    {
        fail (error, errorLength, "dlopen failed: no path");
        return nullptr;
    }

    // RTLD_NOW makes an unresolved symbol fail here instead of at a first call during processing;
    // RTLD_LOCAL keeps the library's symbols from being used to resolve those of libraries loaded
    // later.
    void* module = ::dlopen (path, RTLD_NOW | RTLD_LOCAL);

    if (module == nullptr)
    {
        // dlerror may return null, which must not reach the std::string constructor.
        const char* reason = ::dlerror();
        fail (error, errorLength, ("dlopen failed: " + std::string (reason != nullptr ? reason : "unknown")).c_str());
        return nullptr;
    }

    auto* entry = static_cast<const clap_plugin_entry*> (::dlsym (module, clap::entrySymbol));

    if (entry == nullptr)
    {
        fail (error, errorLength, "no clap_entry symbol");
        ::dlclose (module);
        return nullptr;
    }

    // A failed init is not paired with deinit, so this path only closes the library.
    if (entry->init == nullptr || ! entry->init (path))
    {
        fail (error, errorLength, "entry.init failed");
        ::dlclose (module);
        return nullptr;
    }

    // From here on the entry is initialised, so every failure below must call deinit while the
    // library is still open.
    auto deinitAndClose = [&]
    {
        if (entry->deinit != nullptr)
            entry->deinit();

        ::dlclose (module);
    };

    auto* factory = entry->get_factory != nullptr
                        ? static_cast<const clap_plugin_factory*> (entry->get_factory (clap::pluginFactoryId))
                        : nullptr;
    const uint32_t count =
        factory != nullptr && factory->get_plugin_count != nullptr ? factory->get_plugin_count (factory) : 0;

    if (count == 0)
    {
        fail (error, errorLength, "no plugin factory / zero plugins");
        deinitAndClose();
        return nullptr;
    }

    // With 3 plug-ins, -1 and 3 both become 0. That index is valid because a count of 0 has
    // already returned.
    if (index < 0 || (uint32_t)index >= count)
        index = 0;

    const auto* descriptor =
        factory->get_plugin_descriptor != nullptr ? factory->get_plugin_descriptor (factory, (uint32_t)index) : nullptr;

    if (descriptor == nullptr || descriptor->id == nullptr)
    {
        fail (error, errorLength, "null descriptor");
        deinitAndClose();
        return nullptr;
    }

    const auto* plugin = factory->create_plugin != nullptr
                             ? factory->create_plugin (factory, &hostDescription, descriptor->id)
                             : nullptr;

    if (plugin == nullptr)
    {
        fail (error, errorLength, "create_plugin returned null");
        deinitAndClose();
        return nullptr;
    }

    // An instance whose init failed still exists and is destroyed before the entry and library go.
    if (plugin->init == nullptr || ! plugin->init (plugin))
    {
        fail (error, errorLength, "plugin.init failed");

        if (plugin->destroy != nullptr)
            plugin->destroy (plugin);

        deinitAndClose();
        return nullptr;
    }

    auto* handle = new ClapShimHandle();
    handle->module = module;
    handle->entry = entry;
    handle->plugin = plugin;
    // Copied into the handle, so clapShimName reads no library memory; a missing name becomes "".
    handle->name = descriptor->name != nullptr ? descriptor->name : "";
    return handle;
}

bool clapShimActivate (ClapShimHandle* h, double sampleRate, int maxFrames)
{
    if (h == nullptr || h->plugin == nullptr)
        return false;

    const auto* p = h->plugin;

    // CLAP wants processing stopped before deactivation, and deactivation before a new activate
    // with another rate or size.
    if (h->processing)
    {
        if (p->stop_processing != nullptr)
            p->stop_processing (p);

        h->processing = false;
    }

    if (h->activated)
    {
        if (p->deactivate != nullptr)
            p->deactivate (p);

        // Cleared before the new attempt, so if activate refuses, clapShimProcess does nothing and
        // clapShimMaxFrames returns 0.
        h->activated = false;
        h->maxFrames = 0;
    }

    const int frames = maxFrames > 0 ? maxFrames : 512;

    // A minimum of 1 frame allows the short last piece of a split block.
    if (p->activate == nullptr || ! p->activate (p, sampleRate, 1, (uint32_t)frames))
        return false;

    h->activated = true;
    h->maxFrames = frames;
    // start_processing may be missing, which counts as started.
    h->processing = p->start_processing == nullptr || p->start_processing (p);

    // Allocated here so that clapShimProcess only copies into existing memory.
    for (auto* buffer : { &h->inLeft, &h->inRight, &h->outLeft, &h->outRight })
        buffer->assign ((size_t)frames, 0.0f);

    return true;
}

int clapShimMaxFrames (const ClapShimHandle* h)
{
    return h != nullptr && h->activated ? h->maxFrames : 0;
}

void clapShimProcess (ClapShimHandle* h, const float* leftIn, const float* rightIn, float* leftOut, float* rightOut,
                      int frames)
{
    if (h == nullptr || h->plugin == nullptr || ! h->activated || frames <= 0 || h->plugin->process == nullptr)
        return;

    // CLAP forbids more frames than activated with: longer blocks go in pieces.
    for (int done = 0; done < frames;)
    {
        // With a maximum of 512, a block of 1200 frames runs as 512, 512 and 176.
        const int n = std::min (h->maxFrames, frames - done);
        std::copy (leftIn + done, leftIn + done + n, h->inLeft.begin());
        std::copy (rightIn + done, rightIn + done + n, h->inRight.begin());

        float* inputs[2] = { h->inLeft.data(), h->inRight.data() };
        float* outputs[2] = { h->outLeft.data(), h->outRight.data() };
        const clap_audio_buffer in{ inputs, nullptr, 2, 0, 0 };
        clap_audio_buffer out{ outputs, nullptr, 2, 0, 0 };

        clap_process process{};
        process.steady_time = h->steadyTime;
        process.frames_count = (uint32_t)n;
        // CLAP reads a null transport as a free-running host, so the plug-in gets no tempo or
        // position.
        process.transport = nullptr;
        process.audio_inputs = &in;
        process.audio_outputs = &out;
        process.audio_inputs_count = 1;
        process.audio_outputs_count = 1;
        process.in_events = &emptyInput;
        process.out_events = &droppingOutput;

        const auto status = h->plugin->process (h->plugin, &process);
        h->steadyTime += n;

        // Only the error status selects the input copy; any other status takes the plug-in's
        // output. The clock above advances either way.
        const bool ok = status != CLAP_PROCESS_ERROR;
        std::copy_n (ok ? h->outLeft.data() : h->inLeft.data(), n, leftOut + done);
        std::copy_n (ok ? h->outRight.data() : h->inRight.data(), n, rightOut + done);
        done += n;
    }
}

// The pointer belongs to the handle and ends with it.
const char* clapShimName (const ClapShimHandle* h)
{
    return h != nullptr ? h->name.c_str() : "";
}

void clapShimDestroy (ClapShimHandle* h)
{
    if (h == nullptr)
        return;

    if (const auto* p = h->plugin)
    {
        // The flags skip calls that were not earned: a handle that was loaded but not activated
        // goes straight to destroy.
        if (h->processing && p->stop_processing != nullptr)
            p->stop_processing (p);

        if (h->activated && p->deactivate != nullptr)
            p->deactivate (p);

        if (p->destroy != nullptr)
            p->destroy (p);
    }

    if (h->entry != nullptr && h->entry->deinit != nullptr)
        h->entry->deinit();

    if (h->module != nullptr)
        ::dlclose (h->module);

    delete h;
}

} // namespace vexadaw
