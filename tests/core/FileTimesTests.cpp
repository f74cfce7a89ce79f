// A file's write time to the millisecond.
#include "core/FileTimes.h"
#include "support/FileTimeStamp.h"

#include <gtest/gtest.h>

using namespace vexadaw;

TEST (FileTimes, KeepTheMillisecondsAndSayZeroWithoutAFile)
{
    const auto folder = juce::File::createTempFile ("times");
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("a.json");
    ASSERT_TRUE (file.replaceWithText ("{}"));

    // Starting from a whole second makes lost milliseconds visible: with an offset of 999, a time
    // cut to seconds would read back as the bare second.
    const auto second = test::wholeSecondAgo();
    for (const auto ms : { second, second + 1, second + 500, second + 999 })
    {
        ASSERT_TRUE (test::setFileModifiedMs (file, ms));
        EXPECT_EQ (fileModifiedMs (file), ms);
    }
    // A path with no file and an empty juce::File both give 0.
    EXPECT_EQ (fileModifiedMs (folder.getChildFile ("missing.json")), 0);
    EXPECT_EQ (fileModifiedMs (juce::File()), 0);
    folder.deleteRecursively();
}
