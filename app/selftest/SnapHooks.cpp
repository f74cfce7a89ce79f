/*
 * Picks the one scene of a run from environment variables. chooseHook walks a fixed table through
 * a lookup function handed in by the caller, and processEnvironment is such a lookup for the real
 * process. The first variable found decides the hook, its delay and its number. Numbers go through
 * leadingInteger and then a clamp, so text without a number ends at the lower bound rather than as
 * an error.
 */
#include "SnapHooks.h"

#include <cstdlib>
#include <limits>

namespace vexadaw::selftest
{
namespace
{
// Selects how a hook's text becomes its number; with presence the number stays 0 whatever the text
// says.
enum class Reads
{
    presence,
    holdSeconds,
    playSeconds,
    repeatCount
};

struct HookRow
{
    const char* variable;
    int delayMs;
    Hook hook;
    Reads reads;
};

// Tested in this order; the first present variable wins.
constexpr HookRow hookTable[] = {
    { "VEXADAW_HOTPLUG_E2E", 0, Hook::hotplugHold, Reads::holdSeconds },
    { "VEXADAW_HANDSTEST", 1800, Hook::handsTest, Reads::presence },
    { "VEXADAW_KEYTEST", 1800, Hook::keyTest, Reads::presence },
    { "VEXADAW_SNAP_VOICE", 900, Hook::voice, Reads::presence },
    { "VEXADAW_A11Y_CENSUS", 900, Hook::census, Reads::presence },
    { "VEXADAW_SNAP_ERRORS", 700, Hook::errors, Reads::presence },
    { "VEXADAW_SNAP_DROPVEIL", 700, Hook::dropVeil, Reads::presence },
    { "VEXADAW_SNAP_FOCUSRING", 700, Hook::focusRing, Reads::presence },
    { "VEXADAW_SNAP_BAY", 700, Hook::bay, Reads::presence },
    { "VEXADAW_SNAP_JAMSTRIP", 700, Hook::jamStrip, Reads::presence },
    { "VEXADAW_SNAP_JAMLIVE", 700, Hook::jamLive, Reads::presence },
    { "VEXADAW_SNAP_PLAYBENCH", 2500, Hook::playBench, Reads::playSeconds },
    { "VEXADAW_SNAP_PUNCHPLAY", 600, Hook::punchPlay, Reads::presence },
    { "VEXADAW_SNAP_RECAUDIO", 1200, Hook::recAudio, Reads::presence },
    { "VEXADAW_SNAP_LINK", 1800, Hook::link, Reads::presence },
    { "VEXADAW_SNAP_CLOCK", 1800, Hook::clock, Reads::presence },
    { "VEXADAW_SNAP_CHRONICLE", 900, Hook::chronicle, Reads::presence },
    { "VEXADAW_SNAP_BLIND", 1400, Hook::blind, Reads::presence },
    { "VEXADAW_SNAP_GHOST", 1800, Hook::ghost, Reads::presence },
    { "VEXADAW_SNAP_GHOSTRESIZE", 1500, Hook::ghostResize, Reads::presence },
    { "VEXADAW_PERF_PAINT", 2500, Hook::perfPaint, Reads::repeatCount },
};

int clampedNumber (Reads reads, const juce::String& value)
{
    const auto n = leadingInteger (value);
    switch (reads)
    {
        case Reads::holdSeconds:
            // A text of 45 gives 45000 ms; 1, or text without a number, gives 2000.
            return (int)juce::jlimit<juce::int64> (2000, 120000, n > 1000000 ? 120000 : n * 1000);
        case Reads::playSeconds:
            return (int)juce::jlimit<juce::int64> (5, 120, n);
        case Reads::repeatCount:
            return (int)juce::jlimit<juce::int64> (5, 500, n);
        case Reads::presence:
            break;
    }
    return 0;
}
} // namespace

juce::int64 leadingInteger (const juce::String& text)
{
    auto p = text.getCharPointer();
    bool negative = false;
    // Leading blanks are not skipped: "-12ab" gives -12, but a space before a 5 gives 0.
    if (*p == '-' || *p == '+')
        negative = p.getAndAdvance() == '-';

    if (! juce::CharacterFunctions::isDigit (*p))
        return 0;

    // Any n up to this limit can take one more digit without overflow, since limit * 10 + 9 stays
    // below the int64 maximum.
    constexpr auto limit = std::numeric_limits<juce::int64>::max() / 10 - 10;
    juce::int64 n = 0;
    while (juce::CharacterFunctions::isDigit (*p))
    {
        n = n * 10 + (p.getAndAdvance() - '0');
        if (n > limit)
        {
            n = limit;
            while (juce::CharacterFunctions::isDigit (*p))
                ++p;
        }
    }
    return negative ? -n : n;
}

HookChoice chooseHook (const EnvironmentLookup& environment)
{
    for (const auto& row : hookTable)
        if (auto value = environment (row.variable))
        {
            HookChoice choice;
            choice.hook = row.hook;
            choice.variable = row.variable;
            choice.value = *value;
            choice.number = clampedNumber (row.reads, *value);
            // For this hook the hold time itself is the delay, in place of the 0 in its table row.
            choice.delayMs = row.hook == Hook::hotplugHold ? choice.number : row.delayMs;
            return choice;
        }
    return {};
}

int stageIntervalMs (const std::optional<juce::String>& value)
{
    // Unset gives 200, "10" gives 60, and empty text reads as 0 and also gives 60.
    return (int)juce::jlimit<juce::int64> (60, 3000, leadingInteger (value.value_or ("200")));
}

std::optional<juce::String> processEnvironment (const char* name)
{
    // A variable set to empty text comes back as an empty string, not as no value; chooseHook
    // relies on that difference for its presence test.
    if (const char* value = std::getenv (name))
        return juce::String (juce::CharPointer_UTF8 (value));
    return std::nullopt;
}

} // namespace vexadaw::selftest
