#pragma once

namespace vexadaw
{

/** The plain-function boundary to a neural-amp model runtime. This build
    holds no runtime: loading always fails with a message and processing
    copies its input. Handles are opaque; every function accepts null. Any
    thread, no locks; a model is used by one thread at a time. */
struct NamShimModel;

/** Loads a capture file. Null on failure, with a message (cut to the
    buffer's length, always terminated) in the error buffer when one is given. */
NamShimModel* namShimLoad (const char* path, char* error, int errorLength);

/** The sample rate the capture was made at, or <= 0 when it states none. */
double namShimSampleRate (const NamShimModel*);

/** Prepares the model for a sample rate and a largest block. */
void namShimPrepare (NamShimModel*, double sampleRate, int maxFrames);

/** Runs the model over frames samples; input and output may be the same list. */
void namShimProcess (NamShimModel*, const float* input, float* output, int frames);

void namShimRelease (NamShimModel*);

} // namespace vexadaw
