#pragma once

// Test helper: environment variables set or cleared for one test and put
// back as they were when it ends. Header-only.

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace vexadaw::test
{
/** Sets and clears variables; restore() (or the destructor) gives each the
    value it had before its first change here. */
class ScopedEnvironment
{
public:
    ScopedEnvironment() = default;
    ScopedEnvironment (const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator= (const ScopedEnvironment&) = delete;
    ~ScopedEnvironment() { restore(); }

    void set (const std::string& name, const juce::String& value)
    {
        remember (name);
        ::setenv (name.c_str(), value.toRawUTF8(), 1);
    }

    void unset (const std::string& name)
    {
        remember (name);
        ::unsetenv (name.c_str());
    }

    void restore()
    {
        for (auto& [name, value] : saved)
            value ? (void)::setenv (name.c_str(), value->c_str(), 1) : (void)::unsetenv (name.c_str());
        saved.clear();
    }

private:
    void remember (const std::string& name)
    {
        if (saved.count (name) != 0)
            return;
        const char* v = std::getenv (name.c_str());
        saved[name] = v != nullptr ? std::optional<std::string> (v) : std::nullopt;
    }

    std::map<std::string, std::optional<std::string>> saved;
};
} // namespace vexadaw::test
