/*
 * Holds one GUI runtime for the whole test run and gives the look tests images to paint into, a
 * colour distance and a PNG writer. googletest calls SetUp before the first test and TearDown
 * after the last, so the runtime exists while tests paint.
 */
#include "LookTestEnvironment.h"

#include "LookRuntime.h"

#include <gtest/gtest.h>

namespace
{
/** The GUI runtime and the program's look and feel as the desktop default, as
    the main component installs it, so fonts resolve to the embedded faces. */
class LookEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { runtime = std::make_unique<LookRuntime>(); }
    void TearDown() override { runtime.reset(); }

private:
    std::unique_ptr<LookRuntime> runtime;
};

// Runs during static initialisation, before main, which is why the runtime itself waits for SetUp.
// googletest takes ownership of the object and deletes it.
const auto* const environment = ::testing::AddGlobalTestEnvironment (new LookEnvironment());
} // namespace

namespace LookTest
{
juce::Image blank (int width, int height)
{
    return juce::Image (juce::Image::ARGB, width, height, true);
}

juce::Image filled (int width, int height, juce::Colour colour)
{
    auto image = blank (width, height);
    image.clear (image.getBounds(), colour);
    return image;
}

int distance (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs ((int)a.getRed() - (int)b.getRed()), std::abs ((int)a.getGreen() - (int)b.getGreen()),
                       std::abs ((int)a.getBlue() - (int)b.getBlue()),
                       std::abs ((int)a.getAlpha() - (int)b.getAlpha()) });
}

juce::File writeGallery (const juce::Image& image, const juce::String& name)
{
    const juce::File folder (VEXADAW_GALLERY_DIR);
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    // FileOutputStream appends to an existing file, so an earlier PNG has to go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    if (out.openedOk())
        png.writeImageToStream (image, out);
    return file;
}
} // namespace LookTest
