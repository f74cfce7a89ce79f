// The class tables the generated classes share.

#include "FaustTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

using namespace vexadaw;

TEST (FaustTables, ClassesWithTheSameBitsShareOneCopyAndOthersKeepTheirOwn)
{
    auto sine = [] (float* t)
    {
        for (int i = 0; i < 65536; ++i)
            t[i] = std::sin ((float)i * 9.58738e-05f);
    };
    const float* first = faustTables::share (65536, sine);
    EXPECT_EQ (faustTables::share (65536, sine), first);

    // One bit apart, another length or another function: a copy of its own,
    // holding exactly what its class wrote.
    auto negativeZero = [&sine] (float* t)
    {
        sine (t);
        t[0] = -0.0f;
    };
    const float* signedZero = faustTables::share (65536, negativeZero);
    EXPECT_NE (signedZero, first);
    EXPECT_TRUE (std::signbit (signedZero[0]));
    EXPECT_FALSE (std::signbit (first[0]));

    const float* shorter = faustTables::share (4096,
                                               [] (float* t)
                                               {
                                                   for (int i = 0; i < 4096; ++i)
                                                       t[i] = std::sin ((float)i * 9.58738e-05f);
                                               });
    EXPECT_NE (shorter, first);
    EXPECT_EQ (shorter[4095], std::sin (4095.0f * 9.58738e-05f));

    // Classes initialised on several threads at once still share one copy.
    std::vector<const float*> seen (8, nullptr);
    std::vector<std::thread> threads;
    auto cosine = [] (float* t)
    {
        for (int i = 0; i < 65536; ++i)
            t[i] = std::cos ((float)i * 9.58738e-05f);
    };
    for (size_t k = 0; k < seen.size(); ++k)
        threads.emplace_back ([&seen, &cosine, k] { seen[k] = faustTables::share (65536, cosine); });
    for (auto& t : threads)
        t.join();
    for (auto* p : seen)
        EXPECT_EQ (p, seen[0]);
    EXPECT_NE (seen[0], first);
    EXPECT_EQ (seen[0][0], 1.0f);
}
