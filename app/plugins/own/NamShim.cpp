/*
 * Stands in for a model runtime with plain functions that load nothing, report no rate and pass
 * samples through.
 */
#include "NamShim.h"

#include <cstdio>

namespace vexadaw
{

NamShimModel* namShimLoad (const char* path, char* error, int errorLength)
{
    // The size check comes first because snprintf needs room for its terminator.
    if (error != nullptr && errorLength > 0)
        std::snprintf (error, (size_t)errorLength,
                       "neural-amp core not present in this build (requested %s); link a neural-amp runtime "
                       "behind the nam shim and rebuild to restore capture playback",
                       path != nullptr ? path : "");

    return nullptr;
}

double namShimSampleRate (const NamShimModel*)
{
    return -1.0;
}

void namShimPrepare (NamShimModel*, double, int) {}

void namShimProcess (NamShimModel*, const float* input, float* output, int frames)
{
    // In-place calls, as NamPlugin makes them, return here with the samples already where they
    // belong.
    if (input == nullptr || output == nullptr || input == output || frames <= 0)
        return;

    // Front to back, element by element, so overlapping lists behave as documented.
    for (int i = 0; i < frames; ++i)
        output[i] = input[i];
}

void namShimRelease (NamShimModel*) {}

} // namespace vexadaw
