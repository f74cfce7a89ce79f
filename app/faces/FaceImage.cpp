/*
 * Renders a component off screen and saves images as PNG; both functions keep no state between
 * calls.
 */
#include "FaceImage.h"

namespace faces
{

juce::Image paintToImage (juce::Component& component)
{
    // At least one pixel each way, so a component without a size still gives a valid image.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()),
                       true, juce::SoftwareImageType());
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
    return image;
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    juce::TemporaryFile temp (file);
    {
        // The inner block closes this stream before the temporary file replaces the target.
        juce::FileOutputStream out (temp.getFile(), 16384);
        if (! out.openedOk())
            return false;
        juce::PNGImageFormat png;
        if (! png.writeImageToStream (image, out))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temp.overwriteTargetFileWithTemporary();
}

} // namespace faces
