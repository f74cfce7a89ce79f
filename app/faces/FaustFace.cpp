/*
 * Builds and runs the knob view of a plug-in and the window around it. The FaustFace constructor
 * makes the knobs, picks the hero and fills the sections before it sets its size, because that
 * calls resized(), and paint() then takes the section positions from the placed knobs. Values
 * travel both ways: a drag goes through onValueChange to the parameter, and the timer copies the
 * parameter back without notification, so the two never chase each other. Chrome puts a title bar
 * over a face or another component and follows its size, and FaceWindow owns the Chrome and
 * follows in turn.
 */
#include "FaustFace.h"

#include "look/Fonts.h"
#include "look/Painters.h"
#include "look/Palette.h"

#include <cmath>

namespace faces
{

using vexadaw::engine::AutomatableParameter;
using vexadaw::engine::Plugin;

//==============================================================================
FaceKnob::FaceKnob (AutomatableParameter::Ptr p, const Skin& s)
    : juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox)
    , parameter (std::move (p))
    , skin (s)
{
    // Angles run clockwise from twelve o'clock: 1.25 pi is lower left, 2 pi the top, 2.75 pi lower
    // right. paint() repeats these numbers, so change both together or the drawn pointer leaves
    // the slider's own angles.
    setRotaryParameters (juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f, true);
    const auto range = parameter->getValueRange();
    // A parameter whose range is empty still gets a usable knob.
    setRange (range.start, juce::jmax (range.end, range.start + 1.0f), 0.0);
    const auto initial = (double)parameter->getCurrentValue();
    // The value is set after the range, because a slider clips its value to the range it has at
    // that moment.
    setValue (initial, juce::dontSendNotification);
    // Double-click or Alt-click returns to the value the parameter had when the knob was built,
    // not to the parameter's default.
    setDoubleClickReturnValue (true, initial, juce::ModifierKeys::altModifier);
    // The name does more than label the knob: paint() draws it, and FaustFace sorts knobs into
    // sections and titles the hero by it.
    setName (parameter->getParameterName());
    setTooltip (parameter->getParameterName());
    onValueChange = [this] { parameter->setParameter ((float)getValue(), juce::sendNotification); };
}

void FaceKnob::followParameter()
{
    // While the button is down the drag decides the value; a timer tick that copied the parameter
    // then could pull the knob away from the mouse.
    if (! isMouseButtonDown())
        setValue ((double)parameter->getCurrentValue(), juce::dontSendNotification);
}

void FaceKnob::paint (juce::Graphics& g)
{
    const float w = (float)getWidth();
    // The dial keeps 9 px free on each side. A 74 px knob gives d = 56, r = 28 and the minimum
    // stroke of 3.5; the 112 px hero gives d = 94, r = 47 and a stroke of about 5.2. Below 18 px
    // the diameter stays at 0 instead of going negative.
    const float d = juce::jmax (w - 18.0f, 0.0f), r = d / 2.0f, s = juce::jmax (0.11f * r, 3.5f);
    const juce::Rectangle<float> dial (9.0f, 9.0f, d, d);
    const auto c = dial.getCentre();
    const float pos = (float)valueToProportionOfLength (getValue());
    const float start = juce::MathConstants<float>::pi * 1.25f;
    // The sweep is 1.5 pi, so pos 0.5 gives 1.25 pi + 0.75 pi = 2 pi, which points straight up.
    const float angle = start + juce::MathConstants<float>::pi * 1.5f * pos;

    g.setColour (Palette::ink);
    g.fillEllipse (dial.expanded (3.0f));
    const auto body = dial.reduced (s + 3.0f);
    g.setGradientFill (juce::ColourGradient (Palette::surface.brighter (0.12f), 0.0f, body.getY(),
                                             Palette::panelHi.darker (0.25f), 0.0f, body.getBottom(), false));
    g.fillEllipse (body);
    g.setColour (juce::Colours::white.withAlpha (0.07f));
    g.drawEllipse (body, 1.0f);
    g.setColour (Palette::ink.brighter (0.35f));
    g.fillEllipse (juce::Rectangle<float> (0.9f * r, 0.9f * r).withCentre (c));

    auto arc = [&] (float from, float to)
    {
        juce::Path p;
        p.addCentredArc (c.x, c.y, r, r, 0.0f, from, to, true);
        return p;
    };
    const juce::PathStrokeType stroke (s, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    g.setColour (Palette::raised);
    g.strokePath (arc (start, juce::MathConstants<float>::pi * 2.75f), stroke);
    // The stroke has rounded ends, so even a tiny arc would show as a dot; at the bottom 0.4 % of
    // the travel only the grey track is drawn.
    if (pos > 0.004f)
    {
        g.setGradientFill (juce::ColourGradient (skin.shade, dial.getX(), dial.getBottom(), skin.accent,
                                                 dial.getRight(), dial.getY(), false));
        g.strokePath (arc (start, angle), stroke);
    }
    // Gives the point at a distance from the centre in the direction of the current value, with
    // the same clockwise angle the arcs use.
    const auto along = [&] (float distance) { return c.getPointOnCircumference (distance, angle); };
    // Only a large dial gets the pointer line: the hero's radius of 47 passes, a section knob's 28
    // does not and shows just the glowing tip.
    if (r > 30.0f)
    {
        g.setColour (Palette::text.withAlpha (0.85f));
        g.drawLine ({ along (0.35f * r), along (r - 1.8f * s) }, juce::jmax (0.45f * s, 2.2f));
    }
    const auto tip = along (r - 1.8f * s);
    g.setColour (skin.accent.withAlpha (0.35f));
    g.fillEllipse (juce::Rectangle<float> (2.0f * s, 2.0f * s).withCentre (tip));
    g.setColour (Palette::text);
    g.fillEllipse (juce::Rectangle<float> (0.9f * s, 0.9f * s).withCentre (tip));

    // The text sits below the square dial area and is placed from the width. At 74 px the name
    // starts at y = 70 and the value ends at 93, inside the 100 px that resized() gives the knob.
    g.setFont (VexaFonts::sans (9.5f, true));
    g.setColour (Palette::textDim);
    g.drawText (getName(), juce::Rectangle<float> (0.0f, w - 4.0f, w, 12.0f), juce::Justification::centred, true);
    // A span above 20 shows whole numbers, a span of 20 or less two decimals: 0 to 100 reads "50",
    // 0 to 1 reads "0.50".
    const int decimals = getMaximum() - getMinimum() > 20.0 ? 0 : 2;
    g.setFont (VexaFonts::mono (9.0f));
    g.setColour (skin.accent.brighter (0.15f));
    g.drawText (juce::String (getValue(), decimals), juce::Rectangle<float> (0.0f, w + 8.0f, w, 11.0f),
                juce::Justification::centred, true);
}

//==============================================================================
FaustFace::FaustFace (Plugin::Ptr p, const juce::String& id, const juce::String& track, const juce::String& kind)
    : plugin (std::move (p))
    , skin (skinFor (id))
    , title (id)
    , trackName (track)
    , kindTitle (kind)
{
    // A null plug-in leaves this list empty; the face then has no knobs, is 78 + 60 = 138 px high
    // and paints a message instead.
    juce::ReferenceCountedArray<AutomatableParameter> parameters;
    if (plugin != nullptr)
        for (auto* parameter : plugin->getAutomatableParameters())
            parameters.add (parameter);

    // With best starting at 0 and a strict comparison, only a positive score can make a hero, and
    // the first of several equal scores wins.
    int heroIndex = -1, best = 0;
    for (int i = 0; i < parameters.size(); ++i)
    {
        const int score = heroScore (skin.label, parameters[i]->getParameterName());
        if (score > best)
            best = score, heroIndex = i;
    }

    for (int i = 0; i < parameters.size(); ++i)
    {
        // The vector owns the knobs through unique_ptr, so the raw pointers in hero and sections
        // stay valid while it grows.
        knobs.push_back (std::make_unique<FaceKnob> (parameters[i], skin));
        auto* knob = knobs.back().get();
        addAndMakeVisible (knob);
        // knobs.size() is i + 1 here, so the hero must be among the first 24 parameters. A best
        // match further down goes into its section like the others, and the face has no hero.
        if (i == heroIndex && knobs.size() <= 24)
            hero = knob;
        else
            sections[sectionForKnob (knob->getName())].push_back (knob);
    }

    // These numbers must match resized(): 66 px of top space plus 12 px at the bottom make 78, and
    // the hero's 150 px make 228. A section takes an 18 px gap, 100 px for each row of five and 20
    // px after; six knobs need (6 + 4) / 5 = 2 rows, so 238 px.
    int height = hero != nullptr ? 228 : 78;
    for (auto& name : sectionOrder())
        if (auto it = sections.find (name); it != sections.end() && ! it->second.empty())
            height += ((int)it->second.size() + 4) / 5 * 100 + 38;
    if (parameters.isEmpty())
        height += 60;
    // This calls resized() at once, so hero and sections must be complete before it.
    setSize (width, height);
    startTimerHz (timerHz);
}

void FaustFace::timerCallback()
{
    for (auto& knob : knobs)
        knob->followParameter();
}

// Lays the face out from top to bottom: top is the next free y and remaining the height still
// left, and each block takes at most what remains, so neither count runs past the bottom edge.
void FaustFace::resized()
{
    const auto b = getLocalBounds();
    const int innerWidth = juce::jmax (b.getWidth() - 24, 0);
    // The 66 px are the 54 px header that paint() draws and 12 px of space below it.
    int remaining = juce::jmax (b.getHeight() - 66, 0);
    int top = b.getY() + 66;

    if (hero != nullptr)
    {
        const int heroHeight = juce::jmin (remaining, 150);
        hero->setBounds (b.getX() + 14, b.getY() + 68, 112, juce::jmax (heroHeight - 4, 0));
        top += heroHeight;
        remaining -= heroHeight;
    }

    // The constructor's height sum and paint() walk the same order. A section name that
    // sectionOrder() lacks would leave its knobs without bounds, heading or height.
    for (auto& name : sectionOrder())
    {
        auto it = sections.find (name);
        if (it == sections.end() || it->second.empty())
            continue;
        // paint() writes the section's name into this gap, directly above the first row.
        const int gap = juce::jmin (remaining, 18);
        top += gap;
        remaining -= gap;
        int rowHeight = juce::jmin (remaining, 100);
        int rowX = 0, rowWidth = innerWidth;
        remaining -= rowHeight;
        for (size_t i = 0; i < it->second.size(); ++i)
        {
            // Knob 5, 10 and so on open a new row: the finished row's height is added to top and
            // the next one is taken from what remains.
            if (i > 0 && i % 5 == 0)
            {
                top += rowHeight;
                rowHeight = juce::jmin (remaining, 100);
                remaining -= rowHeight;
                rowX = 0;
                rowWidth = innerWidth;
            }
            // Five knobs of 74 px fill the 370 px inside a 394 px face exactly; in a narrower one
            // the last knobs of a row shrink, down to zero width.
            const int knobWidth = juce::jmax (0, juce::jmin (rowWidth, 74));
            it->second[i]->setBounds (b.getX() + 12 + rowX, top, knobWidth, 100);
            rowX += knobWidth;
            rowWidth -= knobWidth;
        }
        top += rowHeight;
        const int after = juce::jmin (remaining, 20);
        top += after;
        remaining -= after;
    }
}

void FaustFace::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    const float w = b.getWidth();
    paintCategoryPill (g, b, skin, 54);

    const juce::Rectangle<float> header (0.0f, 0.0f, w, 54.0f);
    g.setColour (Palette::panelHi.darker (0.08f));
    g.fillRect (header);
    g.setGradientFill (juce::ColourGradient (skin.shade.darker (0.25f).withAlpha (0.85f), 0.0f, 0.0f,
                                             skin.accent.withAlpha (0.12f), w, 54.0f, false));
    g.fillRect (header);
    g.setColour (juce::Colours::white.withAlpha (0.05f));
    g.drawHorizontalLine (0, 0.0f, w);
    g.setColour (Palette::edge);
    g.drawHorizontalLine (54, 0.0f, w);

    juce::Path wave;
    // Draws a row of bumps on the baseline y = 49. Their scale grows from 0.4 at the left margin
    // to 1.0 at the right, so the tallest reach 3.5 px. The exact test for 14.0f holds only on the
    // first pass and starts the path.
    for (float x = 14.0f; x <= w - 14.0f; x += 2.0f)
    {
        const float scale = 0.4f + 0.6f * (x - 14.0f) / juce::jmax (1.0f, w - 28.0f);
        const float y = 49.0f - std::abs (std::sin (0.055f * x)) * 3.5f * scale;
        x == 14.0f ? wave.startNewSubPath (x, y) : wave.lineTo (x, y);
    }
    g.setColour (skin.accent.withAlpha (0.16f));
    g.strokePath (wave, juce::PathStrokeType (1.3f));

    g.setColour (Palette::text);
    g.setFont (VexaFonts::sans (19.0f, true));
    g.drawText (title, juce::Rectangle<float> (16.0f, 6.0f, w - 120.0f, 26.0f), juce::Justification::centredLeft, true);
    g.setColour (Palette::textDim);
    g.setFont (VexaFonts::mono (9.5f));
    g.drawText (kindTitle + " - " + juce::String ((int)knobs.size()) + " live params - track: " + trackName,
                juce::Rectangle<float> (16.0f, 32.0f, w - 120.0f, 12.0f), juce::Justification::centredLeft, true);

    const auto pillFont = VexaFonts::sans (9.0f, true);
    // The pill is as wide as its label plus 8 px on each side and ends 14 px from the right edge.
    // The title lines stop at w - 104, so a pill of up to 90 px stays clear of them.
    const float pillWidth = textWidth (pillFont, skin.label) + 16.0f;
    const juce::Rectangle<float> pill (w - 14.0f - pillWidth, 18.0f, pillWidth, 18.0f);
    g.setColour (skin.accent.withAlpha (0.16f));
    g.fillRoundedRectangle (pill, 9.0f);
    g.setColour (skin.accent.withAlpha (0.33f));
    g.drawRoundedRectangle (pill.reduced (0.5f), 9.0f, 1.0f);
    g.setColour (skin.accent.brighter (0.2f));
    g.setFont (pillFont);
    g.drawText (skin.label, pill, juce::Justification::centred, false);

    if (hero != nullptr)
    {
        g.setColour (skin.accent.withAlpha (0.85f));
        g.setFont (VexaFonts::sans (11.0f, true));
        g.drawText ("THE " + hero->getName().toUpperCase(), juce::Rectangle<float> (170.0f, 92.0f, w - 184.0f, 16.0f),
                    juce::Justification::centredLeft, true);
        g.setColour (Palette::textDim);
        g.setFont (VexaFonts::sans (10.0f));
        g.drawText ("this voice's money knob - grab it first",
                    juce::Rectangle<float> (170.0f, 110.0f, w - 184.0f, 14.0f), juce::Justification::centredLeft, true);
        g.setColour (Palette::edge);
        // The hero ends at 68 + 146 = 214, so this line falls on y = 216, where resized() starts
        // the first section's gap.
        g.drawHorizontalLine (hero->getBottom() + 2, 12.0f, w - 12.0f);
    }

    for (auto& name : sectionOrder())
    {
        auto it = sections.find (name);
        if (it == sections.end() || it->second.empty())
            continue;
        // The heading hangs from the first knob's position, so it follows whatever resized() did
        // without repeating the layout sums.
        const float headerBottom = (float)it->second.front()->getY();
        const auto font = VexaFonts::sans (9.0f, true);
        g.setFont (font);
        g.setColour (skin.accent.withAlpha (0.75f));
        g.drawText (name, juce::Rectangle<float> (12.0f, headerBottom - 18.0f, w - 24.0f, 18.0f),
                    juce::Justification::bottomLeft, false);
        g.setColour (Palette::edge);
        g.drawHorizontalLine ((int)headerBottom - 5, 12.0f + textWidth (font, name) + 8.0f, w - 12.0f);
    }

    if (knobs.empty())
    {
        g.setColour (Palette::textFaint);
        g.setFont (VexaFonts::sans (12.0f));
        g.drawText ("this voice exposes no control zones", b.withTrimmedTop (54.0f), juce::Justification::centred);
    }
}

//==============================================================================
Chrome::Chrome (juce::Component* c, bool owns, const Skin& s, const juce::String& t, const juce::String& sub)
    : skin (s)
    , title (t)
    , subtitle (sub)
    , content (c)
    , ownsContent (owns)
{
    // Without content only the bare title bar remains, 330 by 34 px.
    if (content == nullptr)
    {
        setSize (minWidth, titleHeight);
        return;
    }
    // The tallest content shown directly is 760 px, and 760 + 34 = 794 is just tallHeight, so no
    // chrome starts out higher than a scrolling one. The choice is made once, here.
    if (content->getHeight() < 761)
    {
        addAndMakeVisible (content);
        setSize (juce::jmax (content->getWidth(), minWidth), content->getHeight() + titleHeight);
    }
    else
    {
        viewport = std::make_unique<juce::Viewport>();
        viewport->setScrollBarsShown (true, false);
        viewport->setScrollBarThickness (10);
        // The false keeps the viewport from deleting the content; ownsContent alone decides that,
        // in the destructor. The 10 px added to the width below make room for the scroll bar.
        viewport->setViewedComponent (content, false);
        addAndMakeVisible (*viewport);
        setSize (juce::jmax (content->getWidth() + 10, minWidth), tallHeight);
    }
}

Chrome::~Chrome()
{
    // The viewport lets go of the content first, before it is deleted below or left to its owner.
    if (viewport != nullptr)
        viewport->setViewedComponent (nullptr, false);
    if (content != nullptr)
    {
        // Content that is not owned must still exist at this point, because its parent is read. It
        // is taken off only if the chrome is still that parent.
        if (ownsContent)
            delete content;
        else if (content->getParentComponent() == this)
            removeChildComponent (content);
    }
}

void Chrome::resized()
{
    const auto body = getLocalBounds().withTrimmedTop (titleHeight);
    // In a viewport the content keeps its own size and scrolls; shown directly, it is stretched to
    // fill the body.
    if (viewport != nullptr)
        viewport->setBounds (body);
    else if (content != nullptr)
        content->setBounds (body);
}

void Chrome::childBoundsChanged (juce::Component* child)
{
    // Lets a directly shown face change its own height. The setSize() leads back here through
    // resized(), but by then the size is unchanged, so the loop ends.
    if (viewport == nullptr && child == content && content != nullptr)
        setSize (juce::jmax (content->getWidth(), minWidth), content->getHeight() + titleHeight);
}

void Chrome::mouseDown (const juce::MouseEvent& e)
{
    // A press on the close box never starts a drag. The whole window moves, not the chrome inside
    // it, so the event is converted to the top-level component's coordinates.
    dragging = inTitleDrag (e.getPosition());
    if (dragging)
        dragger.startDraggingComponent (getTopLevelComponent(), e.getEventRelativeTo (getTopLevelComponent()));
}

void Chrome::mouseDrag (const juce::MouseEvent& e)
{
    if (dragging)
        dragger.dragComponent (getTopLevelComponent(), e.getEventRelativeTo (getTopLevelComponent()), nullptr);
}

void Chrome::mouseMove (const juce::MouseEvent& e)
{
    const bool over = closeBox().contains (e.getPosition());
    // Repaints only when the pointer enters or leaves the box, and then only the title strip, not
    // the face below.
    if (over != overClose)
    {
        overClose = over;
        repaint (0, 0, getWidth(), titleHeight);
    }
}

void Chrome::mouseUp (const juce::MouseEvent& e)
{
    dragging = false;
    // The callback comes last, after the drag state is reset; with no onClose set, a click on the
    // box does nothing.
    if (closeBox().contains (e.getPosition()) && onClose)
        onClose();
}

void Chrome::paint (juce::Graphics& g)
{
    const float w = (float)getWidth();
    g.setGradientFill (
        juce::ColourGradient (Palette::surface, 0.0f, 0.0f, Palette::panelHi, 0.0f, (float)titleHeight, false));
    g.fillRect (0.0f, 0.0f, w, (float)titleHeight);
    // A skin without a tint gets a 3 px accent strip; a tinted one gets a 5 px strip, a fade over
    // the left 45 % of the bar and an outline around the whole window.
    if (skin.tint.isTransparent())
    {
        g.setColour (skin.accent.withAlpha (0.9f));
        g.fillRect (0.0f, 0.0f, 3.0f, (float)titleHeight);
    }
    else
    {
        g.setColour (skin.tint.withAlpha (0.95f));
        g.fillRect (0.0f, 0.0f, 5.0f, (float)titleHeight);
        g.setGradientFill (juce::ColourGradient (skin.tint.withAlpha (0.16f), 0.0f, 0.0f, skin.tint.withAlpha (0.0f),
                                                 w * 0.45f, 0.0f, false));
        g.fillRect (0.0f, 0.0f, w * 0.45f, (float)titleHeight);
        g.setColour (skin.tint.withAlpha (0.55f));
        g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (0.5f), 6.0f, 1.0f);
    }
    g.setColour (Palette::edge);
    g.drawHorizontalLine (33, 0.0f, w);
    g.setColour (skin.accent.withAlpha (0.18f));
    g.fillEllipse (12.0f, 9.0f, 16.0f, 16.0f);
    drawSparkle (g, { 16.0f, 13.0f, 8.0f, 8.0f }, skin.accent);

    const auto titleFont = VexaFonts::sans (12.5f, true);
    g.setColour (Palette::text);
    g.setFont (titleFont);
    g.drawText (title, juce::Rectangle<float> (36.0f, 0.0f, w - 150.0f, 34.0f), juce::Justification::centredLeft, true);
    g.setColour (Palette::textFaint);
    g.setFont (VexaFonts::mono (9.5f));
    // The subtitle starts 46 px after the title text, whose width counts only up to its box: an 80
    // px title puts it at 36 + 80 + 46 = 162.
    const float subX = 36.0f + juce::jmin (textWidth (titleFont, title), w - 150.0f) + 46.0f;
    g.drawText (subtitle, juce::Rectangle<float> (subX, 0.0f, 200.0f, 34.0f), juce::Justification::centredLeft, true);

    const auto box = closeBox().toFloat();
    g.setColour (overClose ? Palette::pink.withAlpha (0.85f) : Palette::panelHi);
    g.fillRoundedRectangle (box, 5.0f);
    g.setColour (overClose ? Palette::text : Palette::textDim);
    const auto cc = box.getCentre();
    g.drawLine (cc.x - 4.0f, cc.y - 4.0f, cc.x + 4.0f, cc.y + 4.0f, 1.4f);
    g.drawLine (cc.x - 4.0f, cc.y + 4.0f, cc.x + 4.0f, cc.y - 4.0f, 1.4f);
}

//==============================================================================
FaceWindow::FaceWindow (const juce::String& name, juce::Colour background, Chrome* chrome)
    : juce::DocumentWindow (name, background, 0, false)
{
    setUsingNativeTitleBar (false);
    // The chrome draws the title bar and handles its mouse events, so the window's own bar gets no
    // height.
    setTitleBarHeight (0);
    setDropShadowEnabled (true);
    setResizable (false, false);
    // The window now owns the chrome and deletes it; the true makes the window resize whenever the
    // chrome changes its size.
    setContentOwned (chrome, true);
}

} // namespace faces
