#pragma once

#include <juce_core/juce_core.h>

namespace vexadaw::selftest
{

class WindowUnderTest;

/** The hands and the keyboard self-test: one fixed script of mouse or key
    work each, on the running window (through WindowUnderTest) and a scratch
    copy of its current song. Every step goes through the feature a user's
    gesture reaches (drops, the lanes' drop targets, the block and clip
    edits, the piano roll's keys and chips, the key map, the palette, the
    prompt, the transport). One "[hands]" or "[keys]" PASS/FAIL line per
    check goes to standard output, the totals to verdict.json in the folder.
    The user's song file, key map and model choice are left as they were.
    Message thread. */
void runHandsSelfTest (WindowUnderTest&, const juce::File& testFolder);
void runKeyboardSelfTest (WindowUnderTest&, const juce::File& testFolder);

} // namespace vexadaw::selftest
