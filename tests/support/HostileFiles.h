#pragma once

// Test helper: the files a user, an agent or another program can leave where
// a program reads: a FIFO (an open waits for a writer), a link to /dev/zero
// (endless), JSON nested 300,000 deep (a recursive parser overflows its
// stack), a 2 GB sparse file (costs no disk) and a 50 MB single line. POSIX.

#include <juce_core/juce_core.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexadaw::testing
{
enum class HostileKind
{
    fifo,
    zeroLink,
    deepJson,
    sparse2GB,
    line50MB
};

inline const char* hostileKindName (HostileKind kind)
{
    switch (kind)
    {
        case HostileKind::fifo:
            return "fifo";
        case HostileKind::zeroLink:
            return "zeroLink";
        case HostileKind::deepJson:
            return "deepJson";
        case HostileKind::sparse2GB:
            return "sparse2GB";
        case HostileKind::line50MB:
            return "line50MB";
    }
    return "?";
}

/** JSON text nested `depth` arrays deep. */
inline std::string nestedJson (int depth)
{
    return std::string ((size_t)depth, '[') + std::string ((size_t)depth, ']');
}

/** The text a hostile kind stands for, where it is text (a clipboard): deep
    JSON or a 50 MB line; `prefix` leads it. Empty for the kinds that are no
    text. */
inline std::string hostileText (HostileKind kind, const std::string& prefix)
{
    if (kind == HostileKind::deepJson)
        return prefix + nestedJson (300000);
    if (kind == HostileKind::line50MB)
        return prefix + std::string ((size_t)50 << 20, 'x');
    return {};
}

/** Puts the hostile kind at `file` (its folder is created; an old file is
    replaced). The deep JSON and the long line are one line each, led by
    `prefix` and ended by a line feed. False when it could not be made. */
inline bool makeHostileFile (const juce::File& file, HostileKind kind, const std::string& prefix = {})
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    const auto path = file.getFullPathName().toStdString();
    switch (kind)
    {
        case HostileKind::fifo:
            return ::mkfifo (path.c_str(), 0600) == 0;
        case HostileKind::zeroLink:
            return ::symlink ("/dev/zero", path.c_str()) == 0;
        case HostileKind::sparse2GB:
        {
            const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const bool ok = fd >= 0 && ::ftruncate (fd, (off_t)2 << 30) == 0;
            if (fd >= 0)
                ::close (fd);
            return ok;
        }
        case HostileKind::deepJson:
        case HostileKind::line50MB:
        {
            const auto text = hostileText (kind, prefix) + "\n";
            return file.replaceWithData (text.data(), text.size());
        }
    }
    return false;
}

/** Peak resident memory of this process so far, in kB. */
inline long peakResidentKb()
{
    rusage usage{};
    ::getrusage (RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

/** Runs the call on a thread of its own and waits up to timeoutMs for it:
    its result, or nothing when it did not finish (the thread is left
    behind, so a hang fails the test instead of stopping it). */
template <typename Result>
std::optional<Result> runWithin (int timeoutMs, std::function<Result()> call)
{
    auto promise = std::make_shared<std::promise<Result>>();
    auto future = promise->get_future();
    std::thread ([promise, call] { promise->set_value (call()); }).detach();
    if (future.wait_for (std::chrono::milliseconds (timeoutMs)) != std::future_status::ready)
        return std::nullopt;
    return future.get();
}
} // namespace vexadaw::testing
