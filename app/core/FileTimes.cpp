/*
 * Turns stat's nanosecond timestamp into whole milliseconds.
 */
#include "core/FileTimes.h"

#include <sys/stat.h>

namespace vexadaw
{

juce::int64 fileModifiedMs (const juce::File& file)
{
    struct stat info = {};
    // Any stat failure gives 0, not only a missing file.
    if (file.getFullPathName().isEmpty() || ::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return 0;
    // Rounds down: 5 s and 1999999 ns give 5001.
    return (juce::int64)info.st_mtim.tv_sec * 1000 + (juce::int64) (info.st_mtim.tv_nsec / 1000000);
}

} // namespace vexadaw
