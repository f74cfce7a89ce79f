// A tiny CLAP library for the host tests, built on the project's own ABI
// declarations. Plug-in 0 "Test Gain" doubles the left input and triples the
// right one; 1 "Test Error" reports the error status; 2 "Test No Activate"
// refuses activation. Built a second time with VEXA_CLAP_TEST_NO_ENTRY, it
// is a shared library without a clap_entry.

#include "plugins/own/ClapAbi.h"

#include <cstring>

namespace
{
uint32_t activatedMax = 0, largestBlock = 0, oversizedBlocks = 0;

struct Instance
{
    clap_plugin plugin;
    int kind;
};

const clap_plugin_descriptor descriptors[] = {
    { { 1, 2, 0 }, "vexa.test.gain", "Test Gain", "vexa", "", "", "", "1", "", nullptr },
    { { 1, 2, 0 }, "vexa.test.error", "Test Error", "vexa", "", "", "", "1", "", nullptr },
    { { 1, 2, 0 }, "vexa.test.noactivate", "Test No Activate", "vexa", "", "", "", "1", "", nullptr },
};

bool pluginInit (const clap_plugin*)
{
    return true;
}

void pluginDestroy (const clap_plugin* p)
{
    delete static_cast<Instance*> (p->plugin_data);
}

bool pluginActivate (const clap_plugin* p, double, uint32_t, uint32_t maxFrames)
{
    if (static_cast<Instance*> (p->plugin_data)->kind == 2)
        return false;

    activatedMax = maxFrames;
    return true;
}

void pluginDeactivate (const clap_plugin*) {}

clap_process_status pluginProcess (const clap_plugin* p, const clap_process* process)
{
    const auto n = process->frames_count;
    largestBlock = n > largestBlock ? n : largestBlock;

    if (n > activatedMax)
        ++oversizedBlocks;

    if (static_cast<Instance*> (p->plugin_data)->kind == 1)
        return CLAP_PROCESS_ERROR;

    for (uint32_t i = 0; i < n; ++i)
    {
        process->audio_outputs[0].data32[0][i] = 2.0f * process->audio_inputs[0].data32[0][i];
        process->audio_outputs[0].data32[1][i] = 3.0f * process->audio_inputs[0].data32[1][i];
    }

    return CLAP_PROCESS_CONTINUE;
}

const void* pluginExtension (const clap_plugin*, const char*)
{
    return nullptr;
}

uint32_t factoryCount (const clap_plugin_factory*)
{
    return 3;
}

const clap_plugin_descriptor* factoryDescriptor (const clap_plugin_factory*, uint32_t index)
{
    return index < 3 ? &descriptors[index] : nullptr;
}

const clap_plugin* factoryCreate (const clap_plugin_factory*, const clap_host* host, const char* id)
{
    if (host == nullptr || host->clap_version.major != 1)
        return nullptr;

    for (int k = 0; k < 3; ++k)
    {
        if (std::strcmp (id, descriptors[k].id) == 0)
        {
            auto* instance = new Instance{};
            instance->kind = k;
            instance->plugin = { &descriptors[k], instance,         pluginInit,      pluginDestroy,
                                 pluginActivate,  pluginDeactivate, nullptr,         nullptr,
                                 nullptr,         pluginProcess,    pluginExtension, nullptr };
            return &instance->plugin;
        }
    }

    return nullptr;
}

const clap_plugin_factory factory{ factoryCount, factoryDescriptor, factoryCreate };

bool entryInit (const char*)
{
    return true;
}

void entryDeinit() {}

const void* entryFactory (const char* id)
{
    return std::strcmp (id, "clap.plugin-factory") == 0 ? &factory : nullptr;
}
} // namespace

extern "C"
{
#ifndef VEXA_CLAP_TEST_NO_ENTRY
    __attribute__ ((visibility ("default"))) extern const clap_plugin_entry clap_entry;
    const clap_plugin_entry clap_entry{ { 1, 2, 0 }, entryInit, entryDeinit, entryFactory };
#endif

    /** What the host did: the activated maximum, the largest block and the
        number of blocks longer than the maximum. */
    __attribute__ ((visibility ("default"))) void vexaClapTestStats (uint32_t* maximum, uint32_t* largest,
                                                                     uint32_t* oversized)
    {
        *maximum = activatedMax;
        *largest = largestBlock;
        *oversized = oversizedBlocks;
    }
}
