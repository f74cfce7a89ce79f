#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

namespace vexadaw::selftest
{

/** The scenes a snapshot run can play, in the order their variables are
    tested; `suite` runs when no hook variable is present. */
enum class Hook
{
    hotplugHold,
    handsTest,
    keyTest,
    voice,
    census,
    errors,
    dropVeil,
    focusRing,
    bay,
    jamStrip,
    jamLive,
    playBench,
    punchPlay,
    recAudio,
    link,
    clock,
    chronicle,
    blind,
    ghost,
    ghostResize,
    perfPaint,
    suite
};

/** The one scene a snapshot run plays: its hook, the variable that chose it
    (empty for the suite), the delay from the end of start-up to its first
    step (ms), the variable's text and, for hooks that read a number, that
    number with its clamp applied. */
struct HookChoice
{
    Hook hook = Hook::suite;
    juce::String variable;
    int delayMs = 1800;
    juce::String value;
    int number = 0;
};

/** Reads an environment variable: no value when it is not set. */
using EnvironmentLookup = std::function<std::optional<juce::String> (const char* name)>;

/** The first hook of the table whose variable is present (value ignored
    for presence; an empty value counts as present). Any thread. */
HookChoice chooseHook (const EnvironmentLookup& environment);

/** The leading decimal integer of a text (an optional sign, then digits);
    0 when it does not start with one. Saturates instead of overflowing. */
juce::int64 leadingInteger (const juce::String& text);

/** The interval of the ghost stages: VEXADAW_SNAP_STAGE_MS, "200" when
    unset, clamped to 60..3000 ms. */
int stageIntervalMs (const std::optional<juce::String>& value);

/** The process environment as an EnvironmentLookup. */
std::optional<juce::String> processEnvironment (const char* name);

} // namespace vexadaw::selftest
