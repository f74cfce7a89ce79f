/*
 * Turns a component into a PNG on disk: paintWhole makes the image, writePngReplacing saves it,
 * and writeShot joins the two and reports the size.
 */
#include "ShotWriter.h"

namespace vexadaw::selftest
{

bool writePngReplacing (const juce::Image& image, const juce::File& file)
{
    // A component without area paints to an invalid image and ends here.
    if (! image.isValid())
        return false;

    juce::TemporaryFile temp (file, juce::TemporaryFile::useHiddenFile);
    {
        // The inner scope closes the stream before the move, since Windows does not normally move
        // a file that is still open.
        juce::FileOutputStream out (temp.getFile(), 16384);
        if (! out.openedOk())
            return false;
        juce::PNGImageFormat png;
        if (! png.writeImageToStream (image, out))
            return false;
        out.flush();
        // Buffered bytes may reach the disk only at the flush, so a write error can first show up
        // here.
        if (out.getStatus().failed())
            return false;
    }
    return temp.overwriteTargetFileWithTemporary();
}

juce::Image paintWhole (juce::Component& component)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

std::optional<juce::String> writeShot (juce::Component& component, const juce::File& folder,
                                       const juce::String& fileName)
{
    const auto image = paintWhole (component);
    if (! writePngReplacing (image, folder.getChildFile (fileName)))
        return std::nullopt;
    return "[snapshot] " + fileName + " " + juce::String (image.getWidth()) + "x" + juce::String (image.getHeight());
}

} // namespace vexadaw::selftest
