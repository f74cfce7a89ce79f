/*
 * Generates the program's entry point, which runs VexaDawApp under JUCE.
 */
#include "window/VexaDawApp.h"

START_JUCE_APPLICATION (vexadaw::VexaDawApp)
