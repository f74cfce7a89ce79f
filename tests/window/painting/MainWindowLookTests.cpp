// The real MainComponent, laid out and painted without a window at the widths
// where the layout changes: PNGs into the gallery, a few regions checked.
#include "LookTestEnvironment.h"

#include "../WindowTestSupport.h"
#include "look/Palette.h"
#include "window/MainComponent.h"

#include <gtest/gtest.h>

TEST (MainWindowLook, LaysOutAndPaintsAtEachWidth)
{
    vexadaw::test::FixtureRoot fixture;
    fixture.writeSong ("demo", 128.0);
    vexadaw::test::ScopedEnv snapshot ("VEXADAW_SNAPSHOT", "1");
    vexadaw::MainComponent main;

    for (const auto& [width, agent, veil] : { std::tuple<int, bool, float>{ 1399, false, 0.0f },
                                              { 1400, false, 0.0f },
                                              { 1600, false, 0.0f },
                                              { 1600, true, 1.0f } })
    {
        main.view.veilAlpha = veil;
        main.setSize (width, 900);
        main.resized();
        // "Agent" is a toggle; the layout follows its state.
        if (main.makeLayoutState().agentOn != agent)
        {
            for (int i = 0; i < main.getNumChildComponents(); ++i)
                if (auto* b = dynamic_cast<juce::Button*> (main.getChildComponent (i));
                    b != nullptr && b->getButtonText() == "Agent")
                    b->setToggleState (agent, juce::dontSendNotification);
            main.resized();
        }
        const auto& layout = main.getLayout();
        ASSERT_EQ (layout.topBar.getY(), width < 1400 ? 36 : 10);

        const auto image = main.createComponentSnapshot (main.getLocalBounds(), true, 1.0f);
        LookTest::writeGallery (image, "main-component-" + juce::String (width) + (agent ? "-agent-stage" : ""));

        // The header's accent strip, 26 px lower below 1400 px.
        const auto strip = image.getPixelAt (width / 2, (width < 1400 ? 26 : 0) + 101);
        EXPECT_GT (strip.getBlue(), strip.getRed() + 20) << width;
        // The tempo label is a seven-segment display: ink body inside its frame.
        const auto tempo = layout.tempoLabel;
        EXPECT_LT (image.getPixelAt (tempo.getX() + 4, tempo.getBottom() - 4).getBrightness(), 0.2f) << width;
        EXPECT_EQ (main.canvasWidth(), std::max (60.0, width - (agent ? 574.0 : 238.0)));
    }
}
