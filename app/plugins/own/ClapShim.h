#pragma once

namespace vexadaw
{

/** One loaded CLAP plug-in instance (opaque). */
struct ClapShimHandle;

/** The plain-function layer between the CLAP host plug-in and a CLAP
    library. Every function accepts a null handle. No locks: loading,
    activation and destruction belong to one thread (the one owning the
    edit), processing to the audio thread, never at the same time.

    clapShimLoad opens the library (dlopen), calls its entry's init with the
    path, takes plug-in `index` of its "clap.plugin-factory" (0 when the index
    is out of range), creates and initialises it. On failure it returns null,
    leaves nothing loaded and writes one message into the error buffer (cut
    to its length): "dlopen failed: <dlerror text>", "no clap_entry symbol",
    "entry.init failed", "no plugin factory / zero plugins", "null
    descriptor", "create_plugin returned null" or "plugin.init failed". */
ClapShimHandle* clapShimLoad (const char* path, int index, char* error, int errorLength);

/** (Re)activates for a sample rate and a largest block (512 when <= 0):
    stops and deactivates first when needed, then starts processing. False
    when the plug-in refuses or there is no handle. */
bool clapShimActivate (ClapShimHandle*, double sampleRate, int maxFrames);

/** The largest block the plug-in was activated for (0 when not active). */
int clapShimMaxFrames (const ClapShimHandle*);

/** Processes one stereo block with empty event lists. A block longer than
    the activated maximum is processed in pieces of at most that size. When
    the plug-in reports an error status the inputs are copied to the
    outputs. Nothing happens without an active plug-in or with frames <= 0.
    Allocation-free. */
void clapShimProcess (ClapShimHandle*, const float* leftIn, const float* rightIn, float* leftOut, float* rightOut,
                      int frames);

/** The descriptor's name, "" without a handle. */
const char* clapShimName (const ClapShimHandle*);

/** Stops, deactivates and destroys the plug-in, deinitialises the entry and
    closes the library. */
void clapShimDestroy (ClapShimHandle*);

} // namespace vexadaw
