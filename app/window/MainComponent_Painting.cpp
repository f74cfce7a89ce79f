#include "MainComponent.h"

namespace vexadaw
{

// Placeholder painting until the main window painting lands.
void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff07080d));
}

} // namespace vexadaw
