#pragma once

#include <juce_core/juce_core.h>

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <unistd.h>

namespace vexadaw::test
{

/** Runs `write` while a second name (a hard link) points at the target's
    current file, and says whether the target was replaced by moving a new
    file into place: the link must still hold the previous bytes, which a
    write into the existing file would have changed. The link is removed
    again. The target must exist. */
inline bool replacesByMovingANewFileIntoPlace (const juce::File& target, const std::function<void()>& write)
{
    const auto link = target.getSiblingFile (".link-" + target.getFileName());
    link.deleteFile();

    if (::link (target.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()) != 0)
        return false;

    juce::MemoryBlock before;
    link.loadFileAsData (before);
    write();
    juce::MemoryBlock after;
    link.loadFileAsData (after);
    link.deleteFile();
    return before == after;
}

/** Runs `write` with this process's file size limit set to `limitBytes`
    (SIGXFSZ ignored meanwhile), so that writing a file larger than that fails
    part-way, as on a full disk. Restores the limit and the signal. The limit
    holds for every thread of the process meanwhile. */
inline void withFileSizeLimit (rlim_t limitBytes, const std::function<void()>& write)
{
    rlimit previous{};
    ::getrlimit (RLIMIT_FSIZE, &previous);
    auto* previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit limited = previous;
    limited.rlim_cur = limitBytes;
    ::setrlimit (RLIMIT_FSIZE, &limited);
    write();
    ::setrlimit (RLIMIT_FSIZE, &previous);
    std::signal (SIGXFSZ, previousHandler);
}

} // namespace vexadaw::test
