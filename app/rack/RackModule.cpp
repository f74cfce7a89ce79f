/*
 * Shows one effect slot as a module with up to eight rotary knobs, and turns clicks and drags on
 * it into calls on the panel. A module keeps its slot index, not a pointer to the song entry, and
 * looks the entry up through slotFx when it needs it. A knob edit goes first to the live engine
 * parameter and then, through the callback made in the module's constructor, into the song's
 * params. In the other direction followParameter moves the knob silently. The drag source and the
 * selected slot live in the panel, where every module can read them while painting.
 */
#include "FxRackPanel.h"

#include "RackRules.h"
#include "look/Fonts.h"
#include "look/Painters.h"
#include "look/Palette.h"
#include "plugins/guard/PluginGuard.h"

namespace vexadaw
{

//==============================================================================
FxRackPanel::RackKnob::RackKnob (engine::AutomatableParameter::Ptr p, juce::Colour c,
                                 std::function<void (float)> onValue)
    : juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox)
    , parameter (std::move (p))
    , colour (c)
    , callback (std::move (onValue))
{
    // Angles run clockwise from straight up, from 225 degrees at the minimum to 495 at the
    // maximum: a 270 degree sweep with its gap at the bottom. paint repeats these numbers, so
    // change both together.
    setRotaryParameters (juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f, true);
    const auto range = parameter->getValueRange();
    // The span is at least 1, so a parameter from 0 to 0.5 gets a slider from 0 to 1, and an empty
    // range cannot reach the slider.
    setRange (range.start, juce::jmax (range.end, range.start + 1.0f), 0.0);
    const auto initial = (double)parameter->getCurrentValue();
    setValue (initial, juce::dontSendNotification);
    // A double click, or a single click with Alt, returns to the value the parameter had when this
    // knob was built, not to a default of the effect.
    setDoubleClickReturnValue (true, initial, juce::ModifierKeys::altModifier);
    setName (parameter->getParameterName());
    onValueChange = [this]
    {
        parameter->setParameter ((float)getValue(), juce::sendNotification);
        if (callback)
            callback ((float)getValue());
    };
}

// A held mouse button wins, or the knob would jump under the user's hand. Without
// dontSendNotification the value would echo through onValueChange into the engine and the song.
void FxRackPanel::RackKnob::followParameter()
{
    if (! isMouseButtonDown())
        setValue ((double)parameter->getCurrentValue(), juce::dontSendNotification);
}

// The geometry depends on the width alone. At 44 px the dial is 30 px across, the ring 2.6 px
// thick, the name starts at y 41 and the value ends at y 59.5, which fits the 62 px limit in
// Module::resized.
void FxRackPanel::RackKnob::paint (juce::Graphics& g)
{
    const float w = (float)getWidth();
    const float d = juce::jmax (w - 14.0f, 0.0f), r = d / 2.0f, s = juce::jmax (0.13f * r, 2.6f);
    const juce::Rectangle<float> square (7.0f, 7.0f, d, d);
    const auto c = square.getCentre();
    const float p = (float)valueToProportionOfLength (getValue());
    const float start = juce::MathConstants<float>::pi * 1.25f;
    // A value half way along gives 1.25 pi + 0.75 pi = 2 pi, so the pointer stands straight up.
    const float angle = start + juce::MathConstants<float>::pi * 1.5f * p;

    g.setColour (Palette::ink);
    g.fillEllipse (square.expanded (2.0f));
    const auto body = square.reduced (s + 2.0f);
    g.setGradientFill (juce::ColourGradient (Palette::surface.brighter (0.1f), 0.0f, body.getY(),
                                             Palette::panelHi.darker (0.22f), 0.0f, body.getBottom(), false));
    g.fillEllipse (body);
    const juce::PathStrokeType stroke (s, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    auto arc = [&] (float to)
    {
        juce::Path path;
        path.addCentredArc (c.x, c.y, r, r, 0.0f, start, to, true);
        return path;
    };
    g.setColour (Palette::raised);
    g.strokePath (arc (juce::MathConstants<float>::pi * 2.75f), stroke);
    if (p > 0.004f)
    {
        // A knob without a callback changes the live parameter but not the song, and its arc is
        // dimmer.
        g.setColour (colour.withAlpha (callback ? 0.95f : 0.55f));
        g.strokePath (arc (angle), stroke);
    }
    g.setColour (Palette::text);
    g.fillEllipse (juce::Rectangle<float> (3.2f, 3.2f).withCentre (c.getPointOnCircumference (r - 1.6f * s, angle)));

    g.setColour (Palette::textDim);
    g.setFont (VexaFonts::sans (8.0f, true));
    g.drawText (getName().substring (0, 9), juce::Rectangle<float> (0.0f, w - 3.0f, w, 10.0f),
                juce::Justification::centred, false);
    g.setColour (colour.brighter (0.2f));
    g.setFont (VexaFonts::sans (8.0f));
    g.drawText (rack::knobValueText (getValue(), getMaximum() - getMinimum()),
                juce::Rectangle<float> (0.0f, w + 6.5f, w, 9.0f), juce::Justification::centred, false);
}

//==============================================================================
FxRackPanel::Module::Module (FxRackPanel& owner, int index)
    : slot (index)
    , rack (owner)
{
    auto* fx = slotFx();
    if (fx == nullptr)
        return;
    isVst3 = fx->id.startsWith ("vst3:");
    displayName = rack::displayNameFor (fx->id, fx->kind);
    if (isVst3)
    {
        // The badge judges the plug-in the factory would make for this text.
        quarantineName = rack.resolveVst3 ? rack.resolveVst3 (displayName) : displayName;
        quarantined = quarantineName.isNotEmpty() && isQuarantined (quarantineName);
    }

    auto plugin = rack.pluginForSlot ? rack.pluginForSlot (slot) : nullptr;
    // A VST3 slot gets no knobs even when its plug-in exists; paint fills the space with a note.
    if (isVst3 || plugin == nullptr)
        return;

    const auto kind = fx->kind;
    const auto colour = rack.targetColour();
    // The callbacks hold no pointer to the song entry. Each edit finds the chain and the slot
    // again, so an edit that comes after the panel is gone or the chain has shrunk writes nothing.
    juce::Component::SafePointer<FxRackPanel> safeRack (&rack);
    const int slotIndex = slot;
    for (auto* parameter : plugin->getAutomatableParameters())
    {
        // The limit counts knobs made, not parameters seen, so skipped parameters take no place.
        if (knobs.size() >= 8)
            break;
        const auto key = rack::songKeyFor (kind, parameter->getParameterID());
        if (key.isEmpty() && kind != "faustfx")
            continue;
        // Stays empty for a faustfx parameter without a key: its knob still moves the engine, but
        // nothing is stored.
        std::function<void (float)> onValue;
        if (key.isNotEmpty())
            onValue = [safeRack, slotIndex, key, kind] (float value)
            {
                if (safeRack == nullptr)
                    return;
                auto* chain = safeRack->targetChain();
                if (chain == nullptr || ! juce::isPositiveAndBelow (slotIndex, (int)chain->size()))
                    return;
                (*chain)[(size_t)slotIndex].params[key] = (float)rack::songValueFor (kind, key, value);
                if (safeRack->onParamEdited)
                    safeRack->onParamEdited();
            };
        knobs.push_back (std::make_unique<RackKnob> (parameter, colour, onValue));
        addAndMakeVisible (*knobs.back());
    }
}

// The result points into the chain, so use it at once and do not keep it across a change of the
// chain. It is null without a target chain or when the slot lies past its end.
SongFx* FxRackPanel::Module::slotFx() const
{
    auto* chain = rack.targetChain();
    return chain != nullptr && juce::isPositiveAndBelow (slot, (int)chain->size()) ? &(*chain)[(size_t)slot] : nullptr;
}

void FxRackPanel::Module::resized()
{
    const int n = (int)knobs.size();
    if (n == 0)
        return;
    const int h = getHeight();
    // The header takes 19 px. For six knobs at a height of 150, the remaining 131 px are halved to
    // 65 and capped at 62; three columns then start at x 7, 55 and 103, and the rows at y 19 and
    // 81.
    int a = h >= 20 ? h - 19 : 0;
    if (n > 4)
        a /= 2;
    a = juce::jmin (a, 62);
    const int columns = juce::jmax (1, n <= 4 ? n : (n + 1) / 2);
    for (int i = 0; i < n; ++i)
        knobs[(size_t)i]->setBounds (7 + (i % columns) * 48, 19 + (i / columns) * a, 44, a);
}

// Cuts the boxes from both ends and leaves the rest to the name. At a width of 132 they start at x
// 7 (bypass), 19 (handle), 88 (left), 100 (right) and 112 (remove). paint, mouseDown and mouseMove
// call this first, so drawing and hit tests agree on the current width.
void FxRackPanel::Module::layoutHeader()
{
    auto row = juce::Rectangle<float> (7.0f, 3.0f, juce::jmax (0.0f, (float)getWidth() - 14.0f), 14.0f);
    bypassBox = row.removeFromLeft (juce::jmin ((float)getWidth() - 14.0f, 12.0f));
    removeBox = row.removeFromRight (juce::jmin (row.getWidth(), 13.0f));
    rightBox = row.removeFromRight (juce::jmin (row.getWidth(), 12.0f));
    leftBox = row.removeFromRight (juce::jmin (row.getWidth(), 12.0f));
    handleBox = row;
}

void FxRackPanel::Module::paint (juce::Graphics& g)
{
    layoutHeader();
    auto* fx = slotFx();
    const bool bypassed = fx != nullptr && fx->bypass;
    const auto target = rack.targetColour();
    const auto bounds = getLocalBounds().toFloat();
    auto base = bypassed ? Palette::panelHi.darker (0.12f) : Palette::surface;
    // The argument true counts child components, so the highlight holds while the mouse is over a
    // knob.
    if (! bypassed && isMouseOver (true))
        base = base.brighter (0.05f);
    drawGlassCard (g, bounds.reduced (1.0f), base, 8.0f, bypassed ? 0.4f : 1.0f);

    g.setColour (rack::fxTintColour (displayName.toLowerCase()).withAlpha (bypassed ? 0.25f : 0.85f));
    g.fillRoundedRectangle (1.5f, 6.0f, 2.5f, bounds.getHeight() - 12.0f, 1.25f);
    if (rack.dragFrom == slot)
    {
        g.setColour (target.withAlpha (0.14f));
        g.fillRoundedRectangle (bounds, 8.0f);
    }
    if (rack.selectedSlot == slot)
    {
        g.setColour (Palette::magenta.withAlpha (0.495f));
        g.drawRoundedRectangle (bounds.reduced (0.6f), 8.0f, 1.2f);
    }

    const auto dot = juce::Rectangle<float> (7.0f, 7.0f).withCentre (bypassBox.getCentre());
    if (bypassed)
    {
        g.setColour (Palette::textFaint);
        g.drawEllipse (dot, 1.4f);
    }
    else
    {
        g.setColour (Palette::green);
        g.fillEllipse (dot);
    }
    g.setColour (Palette::textDim);
    const auto cross = removeBox.reduced (3.0f);
    if (! cross.isEmpty())
    {
        g.drawLine (cross.getX(), cross.getY(), cross.getRight(), cross.getBottom(), 1.3f);
        g.drawLine (cross.getX(), cross.getBottom(), cross.getRight(), cross.getY(), 1.3f);
    }
    const int length = rack.targetChain() != nullptr ? (int)rack.targetChain()->size() : 0;
    g.setFont (VexaFonts::sans (9.0f, true));
    // The arrows fade at the ends of the chain, but only in shade: mouseDown passes the click to
    // moveFx either way.
    g.setColour (Palette::textDim.withAlpha (slot > 0 ? 0.9f : 0.3f));
    g.drawText (juce::String (juce::CharPointer_UTF8 ("\xe2\x97\x80")), leftBox, juce::Justification::centred, false);
    g.setColour (Palette::textDim.withAlpha (slot + 1 < length ? 0.9f : 0.3f));
    g.drawText (juce::String (juce::CharPointer_UTF8 ("\xe2\x96\xb6")), rightBox, juce::Justification::centred, false);
    g.setFont (VexaFonts::sans (10.0f, true));
    g.setColour (bypassed ? Palette::textDim : target.brighter (0.25f));
    g.drawText (displayName, handleBox.withTrimmedLeft (3.0f), juce::Justification::centredLeft, true);

    if (isVst3 || knobs.empty())
    {
        juce::String note = "no live params (rebuild pending?)";
        if (isVst3)
        {
            note = "vst3 insert - double-click for its own editor";
            // Only the file name is wanted, so the path is not checked for being absolute.
            if (fx != nullptr && fx->preset.isNotEmpty())
                note << "\npreset: " << juce::File::createFileWithoutCheckingPath (fx->preset).getFileName();
        }
        g.setFont (VexaFonts::sans (9.0f));
        g.setColour (Palette::textDim);
        g.drawFittedText (
            note,
            juce::Rectangle<float> (9.0f, 22.0f, bounds.getWidth() - 18.0f, bounds.getHeight() - 26.0f).toNearestInt(),
            juce::Justification::topLeft, 3, 1.0f);
    }
    if (bypassed)
    {
        g.setFont (trackedFont (8.0f));
        g.setColour (Palette::textFaint);
        g.drawText ("BYPASSED", bounds.withTop (bounds.getBottom() - 11.0f), juce::Justification::centred, false);
    }
    // Drawn last so that the tint and the message lie over the rest of the module.
    if (quarantined)
    {
        const juce::Colour amber (0xffc9822e);
        g.setColour (amber.withAlpha (0.16f));
        g.fillRoundedRectangle (bounds, 8.0f);
        g.setColour (amber);
        g.setFont (trackedFont (8.0f));
        g.drawFittedText (
            "CRASHED LAST SESSION\nclick to retry",
            juce::Rectangle<float> (8.0f, 24.0f, bounds.getWidth() - 16.0f, bounds.getHeight() - 32.0f).toNearestInt(),
            juce::Justification::centred, 2, 1.0f);
    }
}

void FxRackPanel::Module::mouseDown (const juce::MouseEvent& e)
{
    layoutHeader();
    const auto p = e.position;
    // Tested before the header boxes: the first click on a quarantined module only lifts the
    // quarantine, even if it lands on bypass or remove.
    if (quarantined)
    {
        rack::unquarantinePlugin (quarantineName);
        quarantined = false;
        repaint();
        // The rebuild replaces this module, so it runs after the click.
        rack.post (
            [] (FxRackPanel& r)
            {
                if (r.onChainChanged)
                    r.onChainChanged();
            });
        return;
    }
    // The boxes come before the Ctrl test, so Ctrl on the remove box still removes. The handler
    // touches no member after these four calls; keep it so, since a rebuild replaces the module.
    if (bypassBox.contains (p))
        rack.toggleBypass (slot);
    else if (removeBox.contains (p))
        rack.removeFx (slot);
    else if (leftBox.contains (p))
        rack.moveFx (slot, -1);
    else if (rightBox.contains (p))
        rack.moveFx (slot, 1);
    else if (e.mods.isCtrlDown())
    {
        // A second Ctrl-click on the selected slot clears the selection with -1. All modules
        // repaint because the one losing its outline must redraw too.
        rack.selectedSlot = rack.selectedSlot == slot ? -1 : slot;
        if (rack.onSelectionChanged)
            rack.onSelectionChanged();
        for (int i = 0; i < rack.getNumModules(); ++i)
            rack.getModule (i)->repaint();
    }
    else if (handleBox.contains (p))
    {
        dragging = true;
        rack.dragFrom = slot;
        // The position is given in the parent's coordinates, since the drop index concerns the row
        // of modules and the mouse may leave this one during the drag.
        rack.updateDropIndex (e.getEventRelativeTo (getParentComponent()).x);
    }
}

void FxRackPanel::Module::mouseDrag (const juce::MouseEvent& e)
{
    if (dragging && getParentComponent() != nullptr)
        rack.updateDropIndex (e.getEventRelativeTo (getParentComponent()).x);
}

void FxRackPanel::Module::mouseUp (const juce::MouseEvent&)
{
    if (! dragging)
        return;
    // Cleared first, so that no member is written after finishModuleDrag has run.
    dragging = false;
    rack.finishModuleDrag();
}

void FxRackPanel::Module::mouseMove (const juce::MouseEvent& e)
{
    layoutHeader();
    setMouseCursor (handleBox.contains (e.position) ? juce::MouseCursor::DraggingHandCursor
                                                    : juce::MouseCursor::NormalCursor);
}

// Does not look at the kind of slot; the listener gets the index and decides what to open.
void FxRackPanel::Module::mouseDoubleClick (const juce::MouseEvent&)
{
    if (rack.onOpenFace)
        rack.onOpenFace (slot);
}

} // namespace vexadaw
