#include "ClipboardText.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vexadaw
{

namespace
{
// The framework asks for 100,000 32-bit units of the selection's property.
constexpr size_t frameworkReadBytes = 400000;

enum class Xclip
{
    read,
    tooLarge,
    failed
};

/** xclip -o of one selection, at most maxBytes, within the time given. */
Xclip readWithXclip (const char* selection, size_t maxBytes, int timeoutMs, std::string& out)
{
    out.clear();
    int pipeEnds[2];
    if (::pipe2 (pipeEnds, O_CLOEXEC) != 0)
        return Xclip::failed;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const char* argv[] = { "xclip", "-selection", selection, "-o", "-t", "UTF8_STRING", nullptr };
    pid_t pid = -1;
    const int spawned = ::posix_spawnp (&pid, "xclip", &actions, nullptr, const_cast<char* const*> (argv), environ);
    posix_spawn_file_actions_destroy (&actions);
    ::close (pipeEnds[1]);
    if (spawned != 0)
    {
        ::close (pipeEnds[0]);
        return Xclip::failed;
    }

    auto result = Xclip::failed;
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    std::vector<char> chunk (1 << 16);
    for (;;)
    {
        const auto now = juce::Time::getMillisecondCounter();
        if (now >= deadline)
            break;
        pollfd wait{ pipeEnds[0], POLLIN, 0 };
        const int ready = ::poll (&wait, 1, (int)(deadline - now));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        const auto n = ::read (pipeEnds[0], chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        if (n == 0)
        {
            result = Xclip::read;
            break;
        }
        if (out.size() + (size_t)n > maxBytes)
        {
            result = Xclip::tooLarge;
            break;
        }
        out.append (chunk.data(), (size_t)n);
    }
    ::close (pipeEnds[0]);

    // Ended, or made to end: its exit status says whether the text is whole.
    if (result != Xclip::read)
        ::kill (pid, SIGKILL);
    int status = 0;
    while (::waitpid (pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    if (result == Xclip::read && ! (WIFEXITED (status) && WEXITSTATUS (status) == 0))
        result = Xclip::failed;
    return result;
}

juce::String tooLarge (size_t maxBytes)
{
    return "the clipboard holds more than " + juce::String ((juce::int64)maxBytes) + " bytes - too large to paste";
}
} // namespace

ClipboardText readClipboardText (size_t maxBytes)
{
    ClipboardText read;
    auto text = juce::SystemClipboard::getTextFromClipboard();
    const auto bytes = text.getNumBytesAsUTF8();
    // A read that stopped at the framework's window may be cut (a character
    // cut in two is dropped); anything shorter is whole, and anything longer
    // is this program's own clipboard, which the framework hands over whole.
    if (bytes + 4 < frameworkReadBytes || bytes > frameworkReadBytes)
    {
        if (bytes > maxBytes)
            read.problem = tooLarge (maxBytes);
        else
            read.text = std::move (text);
        return read;
    }

    std::string whole;
    for (const char* selection : { "clipboard", "primary" })
    {
        const auto outcome = readWithXclip (selection, maxBytes, 5000, whole);
        if (outcome == Xclip::tooLarge)
        {
            read.problem = tooLarge (maxBytes);
            return read;
        }
        // The framework reads the clipboard first and the primary selection
        // when the clipboard is empty: the same order finds the same text.
        if (outcome == Xclip::read && ! whole.empty())
        {
            read.text = juce::String::fromUTF8 (whole.data(), (int)whole.size());
            return read;
        }
    }
    read.problem = "the clipboard's text is too large to paste: it could not be read whole";
    return read;
}

} // namespace vexadaw
