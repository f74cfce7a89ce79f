/*
 * Describes the binary interface through which the host and a CLAP library call each other. The
 * host finds the exported entry, initialises it, asks it for the plug-in factory and has that
 * create a plug-in, handing over its own clap_host. From then on the plug-in's function pointers
 * drive it, and each process call carries audio buffers and event lists in one clap_process. Since
 * compiled libraries read these structures by offset, field order, types and widths must not
 * change.
 */
#pragma once

// The parts of the CLAP plug-in ABI (version 1.2) that the host uses, declared
// by this project from the published interface: the entry, the plug-in
// factory, the host and plug-in vtables, audio buffers, event lists and the
// process call. Layouts and names follow the published C structures so that
// any CLAP 1.x library can be driven through them.

#include <cstdint>

extern "C"
{
    typedef struct clap_version
    {
        uint32_t major, minor, revision;
    } clap_version_t;

    struct clap_host
    {
        clap_version_t clap_version;
        // Callbacks receive only the clap_host pointer, so this is where the host finds its own
        // object again.
        void* host_data;
        const char* name;
        const char* vendor;
        const char* url;
        const char* version;
        const void* (*get_extension) (const clap_host* host, const char* extension_id);
        void (*request_restart) (const clap_host* host);
        void (*request_process) (const clap_host* host);
        void (*request_callback) (const clap_host* host);
    };

    struct clap_plugin_descriptor
    {
        clap_version_t clap_version;
        const char* id;
        const char* name;
        const char* vendor;
        const char* url;
        const char* manual_url;
        const char* support_url;
        const char* version;
        const char* description;
        // Ends with a null pointer, as there is no count beside it.
        const char* const* features;
    };

    // Stands first in every event. The size covers the whole event including this header, so a
    // reader can copy or skip types it does not know; time is a frame offset within the block.
    struct clap_event_header
    {
        uint32_t size;
        uint32_t time;
        uint16_t space_id;
        uint16_t type;
        uint32_t flags;
    };

    struct clap_input_events
    {
        void* ctx;
        uint32_t (*size) (const clap_input_events* list);
        const clap_event_header* (*get) (const clap_input_events* list, uint32_t index);
    };

    struct clap_output_events
    {
        void* ctx;
        // The event belongs to the plug-in and is only valid during the call, so a list that keeps
        // it must copy it.
        bool (*try_push) (const clap_output_events* list, const clap_event_header* event);
    };

    struct clap_audio_buffer
    {
        float** data32;
        double** data64;
        uint32_t channel_count;
        uint32_t latency;
        // Bit c set means channel c holds one value for the whole block: a mask of 3 marks
        // channels 0 and 1.
        uint64_t constant_mask;
    };

    struct clap_event_transport; // never passed by this host

    struct clap_process
    {
        int64_t steady_time;
        uint32_t frames_count;
        const clap_event_transport* transport;
        const clap_audio_buffer* audio_inputs;
        clap_audio_buffer* audio_outputs;
        uint32_t audio_inputs_count;
        uint32_t audio_outputs_count;
        const clap_input_events* in_events;
        const clap_output_events* out_events;
    };

    typedef int32_t clap_process_status;

    // The constants are separate from the status type, which stays exactly 32 bits wide whatever
    // type the compiler picks for the enum.
    enum
    {
        CLAP_PROCESS_ERROR = 0,
        CLAP_PROCESS_CONTINUE = 1,
        CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2,
        CLAP_PROCESS_TAIL = 3,
        CLAP_PROCESS_SLEEP = 4
    };

    // Calls nest: init comes first and destroy last, activate and deactivate enclose
    // start_processing and stop_processing, and process runs inside those. The frames_count of a
    // process call must stay within the limits given to activate.
    struct clap_plugin
    {
        const clap_plugin_descriptor* desc;
        void* plugin_data;
        bool (*init) (const clap_plugin* plugin);
        void (*destroy) (const clap_plugin* plugin);
        bool (*activate) (const clap_plugin* plugin, double sample_rate, uint32_t min_frames_count,
                          uint32_t max_frames_count);
        void (*deactivate) (const clap_plugin* plugin);
        bool (*start_processing) (const clap_plugin* plugin);
        void (*stop_processing) (const clap_plugin* plugin);
        void (*reset) (const clap_plugin* plugin);
        clap_process_status (*process) (const clap_plugin* plugin, const clap_process* process);
        const void* (*get_extension) (const clap_plugin* plugin, const char* id);
        void (*on_main_thread) (const clap_plugin* plugin);
    };

    struct clap_plugin_factory
    {
        uint32_t (*get_plugin_count) (const clap_plugin_factory* factory);
        const clap_plugin_descriptor* (*get_plugin_descriptor) (const clap_plugin_factory* factory, uint32_t index);
        // Gives null on failure. The plug-in keeps the host pointer, so the clap_host must outlive
        // it.
        const clap_plugin* (*create_plugin) (const clap_plugin_factory* factory, const clap_host* host,
                                             const char* plugin_id);
    };

    struct clap_plugin_entry
    {
        clap_version_t clap_version;
        bool (*init) (const char* plugin_path);
        void (*deinit) (void);
        const void* (*get_factory) (const char* factory_id);
    };
}

namespace vexadaw::clap
{
// The symbol names a clap_plugin_entry object, not a function, so its looked-up address is used as
// a pointer to that structure.
constexpr const char* entrySymbol = "clap_entry";
constexpr const char* pluginFactoryId = "clap.plugin-factory";
} // namespace vexadaw::clap
