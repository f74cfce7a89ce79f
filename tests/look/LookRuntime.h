#pragma once

#include "look/VexaLookAndFeel.h"

/** The GUI runtime with the program's look and feel as the desktop default,
    as the main component installs it, for as long as it lives: what the test
    environments set up before their tests. */
class LookRuntime
{
public:
    LookRuntime() { juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel); }
    ~LookRuntime() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

private:
    juce::ScopedJuceInitialiser_GUI runtime;
    VexaLookAndFeel lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE (LookRuntime)
};
