/*
 * Gives the browser tests a temporary folder tree on disk, made-up mouse events and off-screen
 * pictures of components. A FixtureRoot creates its folder first, fills it on request and removes
 * everything when it goes out of scope.
 */
#include "BrowserTestSupport.h"

namespace BrowserTest
{

FixtureRoot::FixtureRoot()
    : root (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("browser_root", ""))
{
    root.createDirectory();
}

FixtureRoot::~FixtureRoot()
{
    root.deleteRecursively();
}

juce::File FixtureRoot::write (const juce::String& path, const juce::String& text) const
{
    // Missing parent folders are made first, so a nested path works in one call. The file is
    // returned even if writing failed.
    const auto f = root.getChildFile (path);
    f.getParentDirectory().createDirectory();
    f.replaceWithText (text);
    return f;
}

juce::File FixtureRoot::folder (const juce::String& path) const
{
    const auto f = root.getChildFile (path);
    f.createDirectory();
    return f;
}

juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods, int clicks,
                          juce::Point<float> downAt)
{
    const auto t = juce::Time::getCurrentTime();
    // A negative x in downAt means the press happened at p, which makes the event a plain click;
    // any other point than p marks it as dragged.
    const auto down = downAt.x < 0.0f ? p : downAt;
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, t, down, t, clicks, down != p);
}

juce::Image paintToImage (juce::Component& c, float scale)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float)c.getWidth() * scale),
                       juce::roundToInt ((float)c.getHeight() * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    c.paintEntireComponent (g, true);
    return image;
}

} // namespace BrowserTest
