#include "MainComponent.h"

namespace vexadaw
{

// Placeholder layout until the window layout lands: the status line along
// the bottom and the error toasts above it at the right.
void MainComponent::resized()
{
    auto area = getLocalBounds();
    statusLabel.setBounds (area.removeFromBottom (22).reduced (8, 2));
    errorStack.setBounds (area.getRight() - 340, area.getBottom() - 4 * ErrorStack::cardPitch, 330,
                          4 * ErrorStack::cardPitch);
}

} // namespace vexadaw
