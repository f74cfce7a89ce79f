// The cost of every generated Faust class, one instance at a time: the time
// per stereo frame of compute() at 44100 Hz in 512-frame blocks, with and
// without flush-to-zero / denormals-are-zero, so an expensive voice (or one
// that spends its tail on denormal arithmetic) stands out.
//
// Instruments play 220 Hz at gain 0.8, the gate held and lifted for one block
// every two seconds so one-shot voices decay into their tails and start again.
// Effects process a 220/330 Hz sine pair with a little noise, peaking near
// -5 dBFS; a level in dB moves it (dynamics effects that skip work below
// their threshold or ceiling show the difference). Each figure is the median
// of several timed runs after a one-second warm-up, in CPU time of the
// calling thread, so a loaded machine stretches it much less than wall time.
//
//   voice_cost_bench [seconds per run = 5] [runs = 5] [id filter] [effect input dB = 0]

#include "FaustRegistry.h"
#include "plugins/faust/BuiltinDsp.h"
#include "plugins/faust/FaustZoneUI.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <faust/dsp/dsp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <time.h>

using namespace vexadaw;

namespace
{
constexpr int sampleRate = 44100;
constexpr int blockSize = 512;
float effectInputGain = 1.0f;

double threadSeconds()
{
    timespec t{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1.0e-9;
}

struct Runner
{
    std::unique_ptr<::dsp> dsp;
    FaustZoneUI ui;
    bool effect = false;
    std::vector<std::vector<float>> in, out;
    std::vector<float*> inPtrs, outPtrs;
    long long frame = 0;

    explicit Runner (const GeneratedFaustClass& cls)
        : dsp (cls.create())
        , effect (isBuiltinEffectId (cls.id))
    {
        dsp->init (sampleRate);
        dsp->buildUserInterface (&ui);
        ui.setByLabel ("freq", 220.0f);
        ui.setByLabel ("gain", 0.8f);
        ui.setByLabel ("gate", 1.0f);
        in.assign ((size_t)std::max (1, dsp->getNumInputs()), std::vector<float> (blockSize));
        out.assign ((size_t)std::max (1, dsp->getNumOutputs()), std::vector<float> (blockSize));
        for (auto& c : in)
            inPtrs.push_back (c.data());
        for (auto& c : out)
            outPtrs.push_back (c.data());
    }

    void fillInput()
    {
        std::uint32_t z = (std::uint32_t)frame + 1u;
        for (int i = 0; i < blockSize; ++i)
        {
            z = z * 1664525u + 1013904223u;
            const auto t = (double)(frame + i) / sampleRate;
            const float noise = ((float)(z >> 8) / 8388608.0f - 1.0f) * 0.05f;
            in[0][(size_t)i] = effectInputGain * (0.5f * (float)std::sin (2.0 * M_PI * 220.0 * t) + noise);
            if (in.size() > 1)
                in[1][(size_t)i] = effectInputGain * (0.4f * (float)std::sin (2.0 * M_PI * 330.0 * t) - noise);
        }
    }

    // Processes `frames` frames; returns the seconds spent inside compute().
    double run (long long frames)
    {
        double spent = 0.0;
        for (long long done = 0; done < frames; done += blockSize)
        {
            if (effect)
                fillInput();
            else
                ui.setByLabel ("gate", (frame / blockSize) % (2 * sampleRate / blockSize) == 0 ? 0.0f : 1.0f);
            const auto start = threadSeconds();
            dsp->compute (blockSize, inPtrs.data(), outPtrs.data());
            spent += threadSeconds() - start;
            frame += blockSize;
        }
        return spent;
    }
};

double nanosecondsPerFrame (const GeneratedFaustClass& cls, double seconds, int runs, bool flush)
{
    std::vector<double> figures;
    const auto frames = (long long)(seconds * sampleRate);
    for (int r = 0; r < runs; ++r)
    {
        std::unique_ptr<juce::ScopedNoDenormals> noDenormals;
        if (flush)
            noDenormals = std::make_unique<juce::ScopedNoDenormals>();
        Runner runner (cls);
        runner.run (sampleRate);
        figures.push_back (runner.run (frames) * 1.0e9 / (double)frames);
    }
    std::sort (figures.begin(), figures.end());
    return figures[figures.size() / 2];
}
} // namespace

int main (int argc, char** argv)
{
    const double seconds = argc > 1 ? std::max (0.1, std::atof (argv[1])) : 5.0;
    const int runs = argc > 2 ? std::max (1, std::atoi (argv[2])) : 5;
    const std::string filter = argc > 3 ? argv[3] : "";
    const double inputDb = argc > 4 ? std::atof (argv[4]) : 0.0;
    effectInputGain = (float)std::pow (10.0, inputDb / 20.0);

    struct Row
    {
        std::string id;
        double plain, flushed;
    };
    std::vector<Row> rows;
    for (const auto& cls : generatedFaustClasses())
    {
        if (! filter.empty() && std::string (cls.id).find (filter) == std::string::npos)
            continue;
        rows.push_back ({ cls.id, nanosecondsPerFrame (cls, seconds, runs, false),
                          nanosecondsPerFrame (cls, seconds, runs, true) });
        std::fflush (stdout);
    }
    std::sort (rows.begin(), rows.end(), [] (const Row& a, const Row& b) { return a.flushed > b.flushed; });

    std::printf ("ns per stereo frame at %d Hz, %d-frame blocks, median of %d runs of %.1f s (thread CPU time), "
                 "effect input %+.1f dB\n",
                 sampleRate, blockSize, runs, seconds, inputDb);
    std::printf ("%-22s %12s %12s\n", "class", "flushed", "denormals");
    double totalPlain = 0.0, totalFlushed = 0.0;
    for (const auto& r : rows)
    {
        std::printf ("%-22s %12.1f %12.1f\n", r.id.c_str(), r.flushed, r.plain);
        totalPlain += r.plain;
        totalFlushed += r.flushed;
    }
    std::printf ("%-22s %12.1f %12.1f\n", "total", totalFlushed, totalPlain);
    return 0;
}
