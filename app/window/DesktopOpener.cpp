/*
 * Hands a path to the desktop's xdg-open and turns each failure it detects into a status text,
 * with an empty text for success. Both public calls choose a target first, then go through
 * openPath(), which finds the opener, checks the target and starts the program detached. No state
 * is kept, so PATH is searched again on every call.
 */
#include "DesktopOpener.h"

#include <sys/wait.h>
#include <unistd.h>

namespace vexadaw
{
namespace
{
// Starts the opener in a grandchild so that nothing is left to reap.
bool spawnDetached (const juce::File& program, const juce::File& argument)
{
    // Built before the fork: argv points into these strings, and the child then needs no
    // allocation, which could hang on a lock another thread held at the fork.
    auto programPath = program.getFullPathName().toStdString();
    auto argumentPath = argument.getFullPathName().toStdString();
    char* const argv[] = { programPath.data(), argumentPath.data(), nullptr };

    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0)
    {
        ::setsid();
        if (::fork() == 0)
        {
            ::execv (argv[0], argv);
            ::_exit (127);
        }
        ::_exit (0);
    }
    // Reaps the first child, which exits right after its own fork, so this wait is short and does
    // not last as long as the opener.
    int status = 0;
    ::waitpid (child, &status, 0);
    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

juce::String openPath (const juce::File& target)
{
    auto opener = findDesktopOpener();
    if (! opener.existsAsFile())
        return "no desktop opener installed (xdg-open) - the file is at " + target.getFullPathName();
    if (! target.exists())
        return "cannot show " + target.getFullPathName() + ": it does not exist";
    if (! spawnDetached (opener, target))
        return "could not start " + opener.getFullPathName();
    return {};
}
} // namespace

juce::File findDesktopOpener()
{
    auto path = juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/local/bin:/usr/bin:/bin");
    // The first match in PATH order wins; empty entries are skipped.
    for (const auto& folder : juce::StringArray::fromTokens (path, ":", ""))
        if (folder.isNotEmpty())
            if (auto candidate = juce::File (folder).getChildFile ("xdg-open"); candidate.existsAsFile())
                return candidate;
    return {};
}

// The execute test applies to files only, as folders normally carry that permission too.
juce::String openWithDesktop (const juce::File& target)
{
    // An executable handed to an opener may be run: show where it is instead.
    if (target.existsAsFile() && ::access (target.getFullPathName().toRawUTF8(), X_OK) == 0)
        return openPath (target.getParentDirectory());
    return openPath (target);
}

juce::String revealInFileBrowser (const juce::File& file)
{
    // A folder is opened itself, not its parent.
    return openPath (file.isDirectory() ? file : file.getParentDirectory());
}

} // namespace vexadaw
