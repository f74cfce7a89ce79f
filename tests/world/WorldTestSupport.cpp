/*
 * Measures pitch, partials and relative loudness in a rendered buffer, and runs the one-shot check
 * over a list of ids. The pitch search compares the window with delayed copies of itself, while
 * the tone search scans a frequency grid. Both return 0 when they find nothing.
 */
#include "WorldTestSupport.h"

#include <cmath>
#include <vector>

namespace worldtest
{
double periodPitch (const Buffer& b, double fromSeconds, double toSeconds, double loHz, double hiHz)
{
    const int from = std::max (0, frames (fromSeconds));
    const int to = std::min ((int)b.size(), frames (toSeconds));
    const int minLag = std::max (2, (int)std::floor (rate / hiHz));
    const int maxLag = (int)std::ceil (rate / loHz);
    // Every lag sums the same n products. The furthest read, at lag maxLag + 1, is index to - 1,
    // so the neighbour lags stay inside the window.
    const int n = to - from - maxLag - 1;
    if (n < maxLag)
        return 0.0;

    auto corr = [&] (int lag)
    {
        double s = 0.0, e0 = 0.0, e1 = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double x = b[(size_t)(from + i)];
            const double y = b[(size_t)(from + i + lag)];
            s += x * y;
            e0 += x * x;
            e1 += y * y;
        }
        return e0 > 0.0 && e1 > 0.0 ? s / std::sqrt (e0 * e1) : 0.0;
    };

    std::vector<double> c ((size_t)maxLag + 2, 0.0);
    for (int lag = minLag - 1; lag <= maxLag + 1; ++lag)
        c[(size_t)lag] = corr (lag);

    // The first lag whose correlation comes within 10 % of the best one, so
    // that a multiple of the period does not win by a hair.
    double best = 0.0;
    for (int lag = minLag; lag <= maxLag; ++lag)
        best = std::max (best, c[(size_t)lag]);
    if (best <= 0.0)
        return 0.0;
    for (int lag = minLag; lag <= maxLag; ++lag)
    {
        // Only a local peak qualifies, since the parabola below needs its top near the middle
        // point.
        if (c[(size_t)lag] < 0.9 * best || c[(size_t)lag] < c[(size_t)lag - 1] || c[(size_t)lag] < c[(size_t)lag + 1])
            continue;
        const double a = c[(size_t)lag - 1], m = c[(size_t)lag], z = c[(size_t)lag + 1];
        const double den = a - 2.0 * m + z;
        // Vertex offset in samples: 0.8, 1.0, 0.9 around lag 100 give 0.5 * -0.1 / -0.3 = +0.167,
        // so about 479.2 Hz at 48 kHz.
        const double shift = den != 0.0 ? 0.5 * (a - z) / den : 0.0;
        return rate / (lag + shift);
    }
    return 0.0;
}

double strongestTone (const Buffer& b, double fromSeconds, double toSeconds, double loHz, double hiHz, double stepHz)
{
    double best = 0.0, bestHz = 0.0;
    // stepHz must be positive or the scan never ends.
    for (double hz = loHz; hz <= hiHz; hz += stepHz)
    {
        const double a = toneAmplitude (b, hz, fromSeconds, toSeconds);
        // Strict comparison keeps the lowest frequency on a tie.
        if (a > best)
        {
            best = a;
            bestHz = hz;
        }
    }
    return bestHz;
}

double levelDb (const Buffer& b, double fromA, double toA, double fromB, double toB)
{
    // Twice the RMS reads about +6 dB.
    return 20.0 * std::log10 (rmsBetween (b, fromA, toA) / rmsBetween (b, fromB, toB));
}

void expectOneShots (std::initializer_list<const char*> ids, const Controls& controls)
{
    for (const char* id : ids)
        expectOneShot (id, controls);
}
} // namespace worldtest
