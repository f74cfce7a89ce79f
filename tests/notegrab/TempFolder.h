#pragma once

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

namespace notegrab::testing
{
/** A fresh folder under the system's temporary folder, removed with its content. */
struct TempFolder
{
    std::filesystem::path path;

    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "notegrab-test-XXXXXX").string();
        if (::mkdtemp (pattern.data()) != nullptr)
            path = pattern;
    }

    ~TempFolder()
    {
        std::error_code ignored;
        if (! path.empty())
            std::filesystem::remove_all (path, ignored);
    }

    std::string file (const std::string& name) const { return (path / name).string(); }

    /** Names of everything in the folder. */
    std::set<std::string> entries() const
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator (path))
            names.insert (entry.path().filename().string());
        return names;
    }
};
} // namespace notegrab::testing
