#pragma once

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace vexadaw::test
{

/** Sets a file's write time to the millisecond (juce::File keeps whole
    seconds on Linux). True when it was set. */
inline bool setFileModifiedMs (const juce::File& file, juce::int64 ms)
{
    const struct timespec times[2] = { { 0, UTIME_OMIT }, { (time_t)(ms / 1000), (long)(ms % 1000) * 1000000L } };
    return ::utimensat (AT_FDCWD, file.getFullPathName().toRawUTF8(), times, 0) == 0;
}

/** A moment in whole seconds some time ago, as ms since 1970: stamps at
    base + 100 and base + 600 then lie in one second. */
inline juce::int64 wholeSecondAgo (int secondsAgo = 60)
{
    return (juce::Time::currentTimeMillis() / 1000 - secondsAgo) * 1000;
}

} // namespace vexadaw::test
