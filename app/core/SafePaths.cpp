#include "core/SafePaths.h"

#include "core/ProjectRoot.h"

#include <filesystem>

namespace vexadaw
{

juce::File resolveAgainst (const juce::File& base, const juce::String& path)
{
    if (juce::File::isAbsolutePath (path))
        return juce::File (path);

    return base.getChildFile (path);
}

namespace
{
std::filesystem::path normalised (const juce::File& file)
{
    std::error_code error;
    auto path = std::filesystem::weakly_canonical (std::filesystem::path (file.getFullPathName().toStdString()), error);

    if (error)
        path = std::filesystem::path (file.getFullPathName().toStdString()).lexically_normal();

    return path;
}
} // namespace

bool isInsideFolder (const juce::File& file, const juce::File& folder)
{
    if (file == juce::File() || folder == juce::File())
        return false;

    const auto f = normalised (file);
    const auto d = normalised (folder);
    auto fi = f.begin();

    for (auto di = d.begin(); di != d.end(); ++di)
    {
        // A trailing separator shows up as an empty last element.
        if (di->empty())
            continue;

        if (fi == f.end() || *fi != *di)
            return false;

        ++fi;
    }

    return true;
}

juce::Array<juce::File> pluginFileFolders()
{
    return { projectRoot(), juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".clap"),
             juce::File ("/usr/local/lib/clap"), juce::File ("/usr/lib/clap") };
}

juce::File resolvePluginFile (const juce::String& path, juce::String& problem)
{
    const auto trimmed = path.trim();

    if (trimmed.isNotEmpty())
    {
        const auto file = resolveAgainst (projectRoot(), trimmed);

        for (auto& folder : pluginFileFolders())
            if (isInsideFolder (file, folder))
                return file;
    }

    problem = "path outside the project and plug-in folders: " + path;
    return {};
}

juce::File resolveProjectAudioFile (const juce::String& path, juce::String& problem)
{
    const auto root = projectRoot();

    if (path.isNotEmpty())
    {
        const auto file = resolveAgainst (root, path);

        if (isInsideFolder (file, root))
            return file;
    }

    problem = "audio file outside the project: " + path;
    return {};
}

} // namespace vexadaw
