/*
 * Locates the project root, the k4 program and a Python interpreter by trying candidates in a
 * fixed order and taking the first that exists. The environment is consulted on each call, whereas
 * the searched root is kept for the life of the process. The functions ending in From take their
 * inputs as arguments, and thin wrappers supply the running program's values.
 */
#include "ProjectRoot.h"

namespace vexadaw
{

namespace
{
constexpr int maxFoldersExamined = 8;

bool isOnPath (const juce::String& command)
{
    auto path = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    // Empty PATH entries are skipped, so they do not stand for the working folder here.
    for (auto& dir : juce::StringArray::fromTokens (path, ":", {}))
        if (dir.isNotEmpty() && juce::File (dir).getChildFile (command).existsAsFile())
            return true;
    return false;
}
} // namespace

juce::File buildTimeRoot()
{
    return juce::File (juce::String (VEXADAW_BUILD_ROOT));
}

bool isProjectRoot (const juce::File& folder)
{
    return folder.getChildFile ("agent").getChildFile ("sidecar.py").existsAsFile();
}

juce::File findProjectRootFrom (const juce::File& builtRoot, const juce::File& executableFolder)
{
    if (isProjectRoot (builtRoot))
        return builtRoot;

    auto dir = executableFolder;
    // The executable's own folder counts as the first of the eight, so the walk reaches at most
    // seven levels above it.
    for (int i = 0; i < maxFoldersExamined; ++i)
    {
        auto parent = dir.getParentDirectory();
        // JUCE gives a file-system root itself as its parent, which makes this the end of the
        // walk. The test precedes the marker check so that the root is left out.
        if (parent == dir) // a file-system root is not examined
            break;
        if (isProjectRoot (dir))
            return dir;
        dir = parent;
    }
    return builtRoot;
}

juce::File findProjectRoot()
{
    auto exe = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    return findProjectRootFrom (buildTimeRoot(), exe.getParentDirectory());
}

juce::File projectRoot()
{
    // Read on every call: tests and child processes redirect the root at will.
    if (auto* value = std::getenv ("VEXADAW_ROOT"))
        return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (value));

    // Initialised once, even with several threads calling, and only when a call finds VEXADAW_ROOT
    // unset. Later calls reuse the result without touching the disk.
    static const juce::File found = findProjectRoot();
    return found;
}

juce::File k4ProgramFrom (const juce::String& fromEnvironment, const juce::File& executableFolder,
                          const juce::File& root)
{
    if (fromEnvironment.isNotEmpty())
    {
        const auto named = juce::File::getCurrentWorkingDirectory().getChildFile (fromEnvironment);
        // A named file that does not exist ends the search with an empty File; the built copies
        // are not tried in its place.
        return named.existsAsFile() ? named : juce::File();
    }
    // The build puts each program under <build>/<name>_artefacts/<config>/.
    const auto artefacts = executableFolder.getParentDirectory().getParentDirectory();
    // From /r/app/build/tool_artefacts/Release, two parents up is /r/app/build, so the first
    // candidate is /r/app/build/k4_artefacts/Release/k4. Reusing the folder's own name makes a
    // Debug program look for a Debug k4 first.
    for (const auto& candidate :
         { artefacts.getChildFile ("k4_artefacts").getChildFile (executableFolder.getFileName()).getChildFile ("k4"),
           executableFolder.getChildFile ("k4"), root.getChildFile ("app/build/k4_artefacts/Release/k4") })
        if (candidate.existsAsFile())
            return candidate;
    return {};
}

juce::File k4Program (const juce::File& root)
{
    const auto exe = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    return k4ProgramFrom (juce::SystemStats::getEnvironmentVariable ("VEXADAW_K4", {}), exe.getParentDirectory(), root);
}

juce::String venvPython()
{
    return venvPython (projectRoot());
}

juce::String venvPython (const juce::File& root)
{
    auto venv = root.getChildFile (".venv");
    for (auto* rel : { "bin/python", "Scripts/python.exe" })
    {
        auto candidate = venv.getChildFile (rel);
        if (candidate.existsAsFile())
            return candidate.getFullPathName();
    }
    for (auto* command : { "python3", "python" })
        if (isOnPath (command))
            return command;
    // Returned even though the PATH search found nothing, so callers always get a non-empty
    // command.
    return "python3";
}

} // namespace vexadaw
