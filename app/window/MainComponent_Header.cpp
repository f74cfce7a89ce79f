#include "MainComponent.h"

// The tool row's view switch and "Connect" (the rest of the row is wired with
// the hand controls in MainComponent_Commands.cpp).

namespace vexadaw
{

void MainComponent::setUpHeaderRow()
{
    viewSwitch.setTitle ("View switch");
    viewSwitch.currentView = [this] { return currentView(); };
    viewSwitch.onPick = [this] (int v) { pickView (v); };
    addAndMakeVisible (viewSwitch);

    connectButton.setTooltip ("connectors: import a world / export this song - Ableton, FL, REAPER, DAWproject, "
                              "MIDI, stems, Rekordbox");
    connectButton.onClick = [this] { openConnectorBay(); };
    addAndMakeVisible (connectButton);

    keyButton.setTooltip ("producer key (BYOK) - stored locally, never leaves this machine");
}

} // namespace vexadaw
