/*
 * Turns the paths of a drag into rows of name and hint, and paints them on a card centred over the
 * dimmed window. setFiles() rebuilds the rows and shows the veil, while setOverChat() only
 * switches a flag that changes the wording and colours at paint time. The two are independent: new
 * files leave the chat flag as it was, and moving over the chat leaves the stored hints intact.
 * Hiding the veil is left to its user.
 */
#include "DropVeil.h"

#include "look/Fonts.h"
#include "look/Painters.h"
#include "look/Palette.h"

namespace vexadaw
{

DropVeil::DropVeil()
{
    // Neither the veil nor its children take the mouse, so clicks reach what lies beneath.
    setInterceptsMouseClicks (false, false);
    setAlwaysOnTop (true);
}

DropClass DropVeil::defaultClass (const juce::String& extension)
{
    static const juce::StringArray audio{ "wav", "aif", "aiff", "flac", "mp3", "ogg", "m4a" };
    DropClass c;
    // The match ignores case, so "WAV" counts as audio; the extension must come without its dot.
    if (audio.contains (extension, true))
    {
        c.kind = "audio";
        c.hint = "lands on the lane under the hand";
    }
    else
        c.hint = "attach to the chat (agent context)";
    return c;
}

void DropVeil::setFiles (const juce::StringArray& paths)
{
    entries.clear();
    extraCount = 0;
    hasAudio = false;
    for (const auto& path : paths)
    {
        const juce::File file (path);
        // "kick.wav" gives ".wav" and then "wav", the form both classifiers expect.
        const auto extension = file.getFileExtension().trimCharactersAtStart (".");
        const auto c = classify ? classify (extension) : defaultClass (extension);
        // Tested before the row limit, so a sound file that gets no row still changes the heading.
        // Seven files give five rows and an extraCount of 2.
        if (c.kind == "audio")
            hasAudio = true;
        if ((int)entries.size() >= maxRows)
            ++extraCount;
        else
            entries.push_back ({ file.getFileName(), c.hint, c.accepted });
    }
    setVisible (true);
    toFront (false);
    repaint();
}

void DropVeil::setOverChat (bool over)
{
    if (over == overChat)
        return;
    overChat = over;
    repaint();
}

juce::Rectangle<float> DropVeil::cardBounds (juce::Rectangle<float> veil, int rows, bool more)
{
    // Five rows with the "more" line make 110 + 64 + 16 = 190 px. The 64 covers the margins, the
    // heading and the gap below it, so it has to grow with the offsets in paint().
    const float h = 22.0f * (float)rows + 64.0f + (more ? 16.0f : 0.0f);
    return juce::Rectangle<float> (560.0f, h).withCentre (veil.getCentre());
}

juce::String DropVeil::heading() const
{
    // The chat comes first because it takes any file, audio included.
    if (overChat)
        return "DROP ON THE CHAT - ANY FILE BECOMES AGENT CONTEXT";
    if (hasAudio)
        return "DROP ANYWHERE - AUDIO LANDS ON THE LANE UNDER THE HAND";
    return "DROP ANYWHERE - I WILL ROUTE IT";
}

void DropVeil::paint (juce::Graphics& g)
{
    if (entries.empty())
        return;
    const auto bounds = getLocalBounds().toFloat();
    g.fillAll (juce::Colours::black.withAlpha (0.3f));

    const auto card = cardBounds (bounds, (int)entries.size(), extraCount > 0);
    drawGlassCard (g, card, juce::Colour (Palette::surface), 10.0f, 1.0f);
    g.setColour (juce::Colour (Palette::accent).withAlpha (0.35f));
    g.drawRoundedRectangle (card.reduced (0.6f), 10.0f, 1.2f);

    const float x = card.getX(), top = card.getY(), h = card.getHeight();
    const float headH = juce::jmin (h - 24.0f, 20.0f);
    g.setColour (juce::Colour (Palette::text).withAlpha (0.9f));
    g.setFont (VexaFonts::sans (10.0f, true).withExtraKerningFactor (0.09f));
    g.drawText (heading(), juce::Rectangle<float> (x + 18.0f, top + 12.0f, 524.0f, headH),
                juce::Justification::centredLeft, true);

    const float bottom = card.getBottom() - 12.0f;
    // Rows start 38 px below the card's top: 12 margin, 20 heading, 6 gap. The clamps here and on
    // rowH keep a row from passing the bottom margin or getting a negative height.
    float y = top + 12.0f + headH + juce::jmin (6.0f, juce::jmax (0.0f, bottom - (top + 12.0f + headH)));
    for (const auto& e : entries)
    {
        const float rowH = juce::jmin (22.0f, juce::jmax (0.0f, bottom - y));
        // Over the chat even a refused file is drawn plainly, since the refusal concerns the other
        // drop places.
        const bool plain = overChat || e.accepted;
        g.setColour (plain ? juce::Colour (Palette::text) : juce::Colour (Palette::pink).withAlpha (0.9f));
        g.setFont (VexaFonts::sans (11.0f, true));
        // The name column is 190 px from x + 18, so the hint starts at x + 208 and ends at x +
        // 542, leaving 18 px on the right as well.
        g.drawText (e.name, juce::Rectangle<float> (x + 18.0f, y, 190.0f, rowH), juce::Justification::centredLeft,
                    true);
        g.setColour (plain ? juce::Colour (Palette::textFaint) : juce::Colour (Palette::pink).withAlpha (0.75f));
        g.setFont (VexaFonts::sans (10.5f));
        g.drawText ("-> " + (overChat ? juce::String ("attach to the chat (agent context)") : e.hint),
                    juce::Rectangle<float> (x + 208.0f, y, 334.0f, rowH), juce::Justification::centredLeft, true);
        y += rowH;
    }
    if (extraCount > 0)
    {
        g.setColour (juce::Colour (Palette::textFaint));
        g.setFont (VexaFonts::sans (10.0f));
        g.drawText ("... and " + juce::String (extraCount) + " more",
                    juce::Rectangle<float> (x + 18.0f, y, 524.0f, juce::jmin (16.0f, card.getBottom() - y)),
                    juce::Justification::centredLeft, true);
    }
}

} // namespace vexadaw
