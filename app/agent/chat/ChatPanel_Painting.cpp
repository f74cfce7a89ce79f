// Painting of the transcript rows, the welcome, the header, the composing
// strip and the jump pill. Painting writes only the hit boxes and the painted
// positions of the messages.
#include "ChatPanel.h"

#include "ChatTextLayout.h"
#include "look/Fonts.h"
#include "look/Painters.h"
#include "look/Palette.h"

#include <algorithm>
#include <cmath>

namespace vexadaw
{

using namespace chat;

namespace
{
using juce::Colour;
using juce::Rectangle;

// Draws one line of text and leaves its colour and font set on the graphics context, so a caller
// that fills or strokes a shape afterwards has to set its own colour first.
void drawText (juce::Graphics& g, const juce::String& text, Rectangle<float> r, const juce::Font& font, Colour c,
               juce::Justification j, bool ellipsis = true)
{
    g.setColour (c);
    g.setFont (font);
    g.drawText (text, r, j, ellipsis);
}

/** The start of a text that one row can show (drawn with an ellipsis when
    cut): a row is never wider than this many of the narrowest characters. */
juce::String shownPart (const juce::String& text)
{
    // Steps the character pointer instead of asking for the length, so a huge text costs at most
    // 2000 steps. The test for the terminator comes before each step, which keeps the pointer
    // inside the string.
    auto end = text.getCharPointer();
    for (int i = 0; i < 2000 && ! end.isEmpty(); ++i)
        ++end;
    // A text of up to 2000 characters comes back whole; one of 2001 comes back as its first 2000.
    return end.isEmpty() ? text : juce::String (text.getCharPointer(), end);
}

// Gives an action card its colour by family. Families without a branch here, such as "notes",
// "track", "song" and "vocal", and unknown or empty names get the accent colour, even where
// drawFamilyIcon has an icon for them.
Colour familyColour (const juce::String& family)
{
    if (family == "fx" || family == "sound" || family == "dj" || family == "jam")
        return Palette::violet;
    if (family == "master")
        return Palette::green;
    if (family == "render")
        return Palette::orange;
    if (family == "ears")
        return Palette::gold;
    if (family == "read")
        return Palette::textFaint;
    return Palette::accent;
}

// Turns a chip's hex colour text into a Colour. "#ff8800" loses its "#", gets "ff" in front as
// opaque alpha and is parsed as "ffff8800". An empty text gives a fixed grey; a text of another
// length is parsed as it stands.
Colour chipColour (juce::String s)
{
    s = s.removeCharacters ("#");
    if (s.isEmpty())
        return Colour (0xff5d6478);
    if (s.length() == 6)
        s = "ff" + s;
    return Colour::fromString (s);
}

/** The first line of a text, without walking the rest of it. */
juce::String firstLine (const juce::String& text)
{
    // Stops at the first line feed, carriage return or end of text, so a text that begins with a
    // line break yields an empty first line.
    auto end = text.getCharPointer();
    while (! end.isEmpty() && *end != '\n' && *end != '\r')
        ++end;
    // The line found may itself be very long, so it goes through the same 2000 character limit as
    // other one-row texts.
    return shownPart (juce::String (text.getCharPointer(), end));
}

// The triangle has a fixed size, 7 px wide and 8 px high; the rectangle supplies just its centre.
// It reaches 3 px left and 4 px right of that centre.
void playTriangle (juce::Graphics& g, Rectangle<float> r, Colour c)
{
    juce::Path p;
    const auto m = r.getCentre();
    p.addTriangle (m.x - 3.0f, m.y - 4.0f, m.x - 3.0f, m.y + 4.0f, m.x + 4.0f, m.y);
    g.setColour (c);
    g.fillPath (p);
}
} // namespace

/** The small icon of an action card, by family. */
void drawFamilyIcon (juce::Graphics& g, Rectangle<float> r, const juce::String& family, Colour colour)
{
    // Shapes are placed as fractions of the rectangle, so the icon scales with it, while the line
    // thicknesses stay fixed in pixels. A family without a shape of its own falls through to the
    // sparkle at the end.
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    const auto c = colour.withMultipliedAlpha (0.95f);
    g.setColour (c);
    if (family == "fx")
    {
        g.drawEllipse (r, 1.2f);
        g.drawLine (r.getCentreX(), r.getCentreY(), r.getCentreX() + 0.26f * w, y + 0.2f * h, 1.3f);
    }
    else if (family == "master")
    {
        g.fillRoundedRectangle (x, y + 0.15f * h, 0.55f * w, 0.28f * h, 1.0f);
        g.fillRoundedRectangle (x + 0.62f * w, y + 0.15f * h, 0.38f * w, 0.28f * h, 1.0f);
        g.fillRoundedRectangle (x, y + 0.55f * h, 0.38f * w, 0.28f * h, 1.0f);
        g.fillRoundedRectangle (x + 0.45f * w, y + 0.55f * h, 0.55f * w, 0.28f * h, 1.0f);
    }
    else if (family == "notes")
    {
        g.fillRoundedRectangle (x, y + 0.16f * h, 0.62f * w, 0.3f * h, 1.5f);
        g.fillRoundedRectangle (x + 0.38f * w, y + 0.56f * h, 0.62f * w, 0.3f * h, 1.5f);
    }
    else if (family == "track")
    {
        g.drawLine (r.getCentreX(), y, r.getCentreX(), y + h, 1.2f);
        g.fillRect (x, r.getCentreY() - 1.0f, w, 2.0f);
    }
    else if (family == "song")
    {
        g.fillRect (x, y + 0.12f * h, 0.9f * w, 0.18f * h);
        g.fillRect (x, y + 0.42f * h, 0.6f * w, 0.18f * h);
        g.fillRect (x, y + 0.72f * h, 0.75f * w, 0.18f * h);
    }
    else if (family == "render")
    {
        g.drawLine (r.getCentreX(), y, r.getCentreX(), y + 0.58f * h, 1.3f);
        juce::Path p;
        p.addTriangle (r.getCentreX() - 0.22f * w, y + 0.45f * h, r.getCentreX() + 0.22f * w, y + 0.45f * h,
                       r.getCentreX(), y + 0.72f * h);
        g.fillPath (p);
        g.fillRect (x, y + h - 0.16f * h, w, 0.13f * h);
    }
    else if (family == "ears")
    {
        // Three bars that stand on the rectangle's bottom edge: each top is y + h * (1 - height),
        // so a taller bar starts higher. With a step of 0.38 and a bar width of 0.2 the last bar
        // ends at 0.96 of the width.
        const float heights[] = { 0.5f, 0.9f, 0.65f };
        for (int i = 0; i < 3; ++i)
            g.fillRect (x + (float)i * 0.38f * w, y + h * (1.0f - heights[i]), 0.2f * w, h * heights[i]);
    }
    else if (family == "sound")
    {
        juce::Path p;
        p.startNewSubPath (x, r.getCentreY());
        p.quadraticTo (x + 0.25f * w, y, x + 0.5f * w, r.getCentreY());
        p.quadraticTo (x + 0.75f * w, y + h, x + w, r.getCentreY());
        g.strokePath (p, juce::PathStrokeType (1.3f));
    }
    else if (family == "vocal")
    {
        g.fillRoundedRectangle (x + 0.32f * w, y, 0.36f * w, 0.52f * h, 0.18f * w);
        g.drawLine (r.getCentreX(), y + 0.62f * h, r.getCentreX(), y + h, 1.2f);
        g.drawLine (x + 0.25f * w, y + h, x + 0.75f * w, y + h, 1.2f);
    }
    else if (family == "dj")
    {
        g.drawEllipse (x, y + 0.2f * h, 0.48f * w, 0.48f * h, 1.1f);
        g.drawEllipse (x + 0.52f * w, y + 0.2f * h, 0.48f * w, 0.48f * h, 1.1f);
    }
    else
        drawSparkle (g, r.reduced (1.0f), c);
}

//==============================================================================
void ChatPanel::Content::paint (juce::Graphics& g)
{
    const float W = (float)getWidth();
    // Every pass rebuilds the list from nothing. paintWelcome and the row painters add a box at
    // the moment they draw the matching control, so a box has the place where its control was just
    // painted, after any scroll or new layout.
    hitBoxes.clear();
    const auto t = panel.now();

    paintWelcome (g, W);

    // Every row gets its position; only rows inside the clip are drawn (a
    // long transcript paints what the view shows).
    const auto clip = g.getClipBounds().toFloat();
    // Rows start 8 px below the gap that the welcome occupies. This running y is the one source of
    // row positions in a paint, so each visible row's height has to be added whether or not the
    // row is drawn.
    float y = topGap + 8.0f;
    auto& msgs = panel.messages;
    for (int i = 0; i < (int)msgs.size(); ++i)
    {
        auto& m = msgs[(size_t)i];
        // Set before the folded test, so a folded message also gets a position: that of the next
        // visible row, since it takes up no height itself.
        m.paintedY = y;
        if (m.folded)
            continue;
        // The 12 px margin covers what a row paints outside its own box, such as the "copied"
        // badge that starts 8 px above it. With the clip starting at 500, a row at 400 that is 90
        // px high still counts, because 400 + 90 + 12 is 502.
        if (y + m.height + 12.0f >= clip.getY() && y - 12.0f <= clip.getBottom())
            paintRow (g, m, i, y, W);
        y += m.height;
    }

    // The value -2 marks a copied selection or whole conversation, which has no single row to
    // carry a badge, so a pill is drawn here. The difference of two unsigned counters stays right
    // when the millisecond counter wraps around.
    if (copiedIndex == -2 && t - copiedAt <= 1100)
    {
        const auto font = VexaFonts::sans (10.5f, true);
        const float bw = textWidth (font, copiedText) + 26.0f;
        // The content scrolls inside the viewport, so adding the view position keeps the pill 4 px
        // below the visible top edge.
        const auto view = panel.viewport.getViewPositionY();
        Rectangle<float> r (W * 0.5f - bw * 0.5f, (float)view + 4.0f, bw, 18.0f);
        g.setColour (Palette::ink.withAlpha (0.94f));
        g.fillRoundedRectangle (r, 9.0f);
        g.setColour (Palette::green.withAlpha (0.303f));
        g.drawRoundedRectangle (r, 9.0f, 1.0f);
        drawText (g, copiedText, r, font, Palette::green.withAlpha (0.95f), juce::Justification::centred);
    }
}

// Fills the free gap above the messages, showing more the taller it is: above 90 px the sparkle
// and two lines of text, above 250 the starter cards, above 380 those cards with subtitles, above
// 460 the suggestion pills as well. Everything is placed from G, half the gap, so these limits and
// the offsets belong together.
void ChatPanel::Content::paintWelcome (juce::Graphics& g, float W)
{
    if (topGap <= 90.0f)
        return;
    const float G = topGap * 0.5f, cx = W * 0.5f;
    g.setColour (Palette::magenta.withAlpha (0.05f));
    g.fillEllipse (cx - 44.0f, G - 57.0f, 88.0f, 88.0f);
    g.setColour (Palette::magenta.withAlpha (0.09f));
    g.fillEllipse (cx - 28.0f, G - 41.0f, 56.0f, 56.0f);
    drawSparkle (g, { cx - 15.0f, G - 28.0f, 30.0f, 30.0f }, Palette::magenta.withAlpha (0.55f));
    drawText (g, "tell the producer what to change", { 0.0f, G + 14.0f, W, 16.0f }, VexaFonts::sans (12.5f, true),
              Palette::text.withAlpha (0.75f), juce::Justification::centred);
    drawText (g, "drag a track, groove, or preset here to give it context", { 0.0f, G + 32.0f, W, 14.0f },
              VexaFonts::sans (10.0f), Palette::textFaint.withAlpha (0.7f), juce::Justification::centred);

    if (topGap <= 250.0f)
        return;
    // Tall cards need 34 px for title and subtitle and step by 40; low ones show the title alone
    // in 22 px and step by 28. Both leave 6 px between cards.
    const bool tall = topGap > 380.0f;
    const float w = std::min (W - 24.0f, 300.0f), x = cx - w / 2.0f;
    const float ch = tall ? 34.0f : 22.0f, step = tall ? 40.0f : 28.0f;
    const char* titles[] = { "BRING A SONG", "MAKE A TRACK", "FINISH THIS" };
    const char* subtitles[] = { "drop any mp3 or wav - it lands as an editable session",
                                "one click - a full take lands free, instant, offline",
                                "arrange, mix and master what is already here" };
    float cy = G + 60.0f;
    for (int i = 0; i < 3; ++i, cy += step)
    {
        // The id carries the card's index as an offset, so the order of the titles must match the
        // order documented for Host::starterChosen.
        const int id = ChatHitId::starter + i;
        const bool hot = hovered (id);
        Rectangle<float> card (x, cy, w, ch);
        drawGlassCard (g, card, hot ? Palette::surface.interpolatedWith (Palette::accent, 0.16f) : Palette::surface,
                       10.0f, hot ? 1.25f : 0.85f);
        g.setColour (Palette::accent.withAlpha (hot ? 0.95f : 0.6f));
        g.fillRoundedRectangle (x + 1.5f, card.getCentreY() - 7.0f, 2.5f, 14.0f, 1.2f);
        const auto titleColour = hot ? Palette::text : Palette::text.withAlpha (0.85f);
        if (tall)
        {
            drawText (g, titles[i], { x, cy + 4.0f, w, 12.0f }, trackedFont (8.0f), titleColour,
                      juce::Justification::centred);
            drawText (g, subtitles[i], { x, cy + 18.0f, w, 11.0f }, VexaFonts::sans (9.5f),
                      Palette::textFaint.withAlpha (0.85f), juce::Justification::centred);
        }
        else
            drawText (g, titles[i], card, trackedFont (8.0f), titleColour, juce::Justification::centred);
        addHit (card, id);
    }

    if (topGap <= 460.0f)
        return;
    const char* pills[] = { "hum a topline over the lead", "tighten the mix - kick and bass are fighting" };
    // The loop has moved cy one step past the last card, so this goes back to that card's top,
    // down its height and on by 6 px. For a gap of 461 the cards end at 404.5 and the pills start
    // at 410.5; the second ends at 466.5, just above the first row at 469.
    float py = cy - step + ch + 6.0f;
    for (int i = 0; i < 2; ++i, py += 32.0f)
    {
        const int id = ChatHitId::suggestion + i;
        const bool hot = hovered (id);
        const auto font = VexaFonts::sans (11.0f);
        const float pw = textWidth (font, pills[i]) + 30.0f;
        Rectangle<float> r (cx - pw / 2.0f, py, pw, 24.0f);
        g.setColour (Palette::accent.withAlpha (hot ? 0.16f : 0.09f));
        g.fillRoundedRectangle (r, 12.0f);
        g.setColour (Palette::accent.withAlpha (hot ? 0.4f : 0.22f));
        g.drawRoundedRectangle (r, 12.0f, 1.0f);
        drawText (g, pills[i], r, font, hot ? Palette::text : Palette::textDim, juce::Justification::centred);
        addHit (r, id);
    }
}

void ChatPanel::Content::paintRow (juce::Graphics& g, Message& m, int index, float y, float W)
{
    // H is the measured row height including the space to the next row, which is why cards are
    // drawn at H - 8. A is the width left between 10 px margins. A branch that shows text sets the
    // message's origin first and then calls paintSelection and paintRuns, in that order, so the
    // letters lie over the highlight.
    const float H = m.height, A = W - 20.0f;
    auto threadLine = [&]
    {
        g.setColour (Palette::magenta.withAlpha (0.35f));
        // The line starts 2 px above the row and runs to its full height, so neighbouring tool and
        // action rows appear joined by one thread.
        g.drawLine (16.0f, y - 2.0f, 16.0f, y + H, 1.0f);
    };

    switch (m.kind)
    {
        case TurnHeader:
        {
            Rectangle<float> r (14.0f, y + 3.0f, W - 28.0f, H - 6.0f);
            g.setColour (Palette::ink.withAlpha (0.55f));
            g.fillRoundedRectangle (r, 9.0f);
            // A "warn" chip turns the whole heading orange, which lets a folded turn still show
            // that something in it needs attention.
            const auto colour = (m.chips.contains ("warn") ? Palette::orange : Palette::textFaint).withAlpha (0.78f);
            drawText (g, juce::String (m.expanded ? "v  " : ">  ") + m.text,
                      { 24.0f, y + 3.0f, std::max (0.0f, W - 48.0f), H - 6.0f }, trackedFont (7.5f), colour,
                      juce::Justification::centredLeft);
            // The id holds the turn number and not the message index, since the click opens or
            // closes a turn.
            addHit (r, ChatHitId::turnHeader + m.turn);
            return;
        }
        case Embedded:
        {
            // The embedded component is a child and paints itself after this. Only the shadow
            // behind it and the sparkle to its left are drawn here.
            g.setColour (juce::Colours::black.withAlpha (0.2f));
            g.fillRoundedRectangle (22.5f, y + 5.0f, std::max (0.0f, W - 31.0f), std::max (0.0f, H - 9.0f), 11.0f);
            g.setColour (Palette::magenta.withAlpha (0.16f));
            g.fillEllipse (4.0f, y + 5.0f, 16.0f, 16.0f);
            drawSparkle (g, { 8.0f, y + 9.0f, 8.0f, 8.0f }, Palette::magenta);
            return;
        }
        case ToolWord:
        {
            threadLine();
            // The 48 extra pixels hold the dot and the padding: text starts 21 px inside the pill
            // and has 27 px after it. The cap keeps the right edge at W - 14 or less.
            const float pw = std::min (m.textWidth + 48.0f, A - 18.0f);
            Rectangle<float> pill (24.0f, y + 1.0f, pw, H - 7.0f);
            g.setColour (Palette::ink);
            g.fillRoundedRectangle (pill, 9.0f);
            g.setColour (Palette::magenta.withAlpha (0.193f));
            g.drawRoundedRectangle (pill, 9.0f, 1.0f);
            g.setColour (Palette::magenta);
            g.fillEllipse (33.0f, pill.getCentreY() - 2.5f, 5.0f, 5.0f);
            // The runs hold positions relative to the message, and paintRuns adds this origin, so
            // it has to be set in this pass before any text is drawn.
            m.originX = 45.0f;
            m.originY = y;
            paintSelection (g, m, index);
            paintRuns (g, m);
            return;
        }
        case Action:
            threadLine();
            paintAction (g, m, y, W);
            return;
        case Status:
        {
            auto& msgs = panel.messages;
            // A status line looks at its direct neighbours in the message list. One that stands
            // alone gets a rule on both sides and stronger text; lines in a group have no rules
            // and are dimmer.
            const bool prevStatus = index > 0 && msgs[(size_t)index - 1].kind == Status;
            const bool nextStatus = index + 1 < (int)msgs.size() && msgs[(size_t)index + 1].kind == Status;
            const bool accepted = m.text.startsWith ("you ACCEPTED"), rejected = m.text.startsWith ("you REJECTED");
            const float tw = m.textWidth;
            if (! prevStatus && ! nextStatus)
            {
                g.setColour (Palette::edge.withAlpha (0.6f));
                const float mid = y + H * 0.5f;
                // A wrapped line spans the row: no rule beside it.
                const float plainWidth = m.lines.size() > 1 ? W : chatTextWidth (VexaFonts::sans (9.5f), m.text, W);
                // The limits make a rule shrink to nothing when the text needs the space. With W
                // 400 and a text of 100 the rules run from 20 to 140 and from 260 to 380; with a
                // wrapped line, counted as 400 wide, both have zero length.
                g.drawLine (20.0f, mid, std::max (20.0f, (W - plainWidth) / 2.0f - 10.0f), mid, 1.0f);
                g.drawLine (std::min ((W + plainWidth) / 2.0f + 10.0f, A), mid, A, mid, 1.0f);
            }
            if (accepted || rejected)
            {
                const auto c = accepted ? Palette::green : Palette::pink;
                // Of the 30 extra pixels, 18 lie left of the text for the tick or cross and 12 lie
                // right of it.
                const float pw = tw + 30.0f;
                Rectangle<float> pill ((W - pw) / 2.0f, y + 1.0f, pw, H - 3.0f);
                g.setColour (c.withAlpha (0.1f));
                g.fillRoundedRectangle (pill, 7.0f);
                g.setColour (c.withAlpha (0.248f));
                g.drawRoundedRectangle (pill, 7.0f, 1.0f);
                const float px = pill.getX(), mm = pill.getCentreY();
                g.setColour (c);
                if (accepted)
                {
                    juce::Path p;
                    p.startNewSubPath (px + 8.0f, mm + 0.5f);
                    p.lineTo (px + 10.2f, mm + 2.8f);
                    p.lineTo (px + 14.4f, mm - 2.6f);
                    g.strokePath (p, juce::PathStrokeType (1.6f));
                }
                else
                {
                    g.drawLine (px + 8.4f, mm - 2.8f, px + 14.0f, mm + 2.8f, 1.5f);
                    g.drawLine (px + 8.4f, mm + 2.8f, px + 14.0f, mm - 2.8f, 1.5f);
                }
                m.originX = px + 18.0f;
                m.originY = y;
                // The colour is written into the runs at paint time because it depends on the pill
                // and, for plain lines, on the neighbours, which can change without this message
                // being measured again.
                for (auto& line : m.lines)
                    for (auto& run : line.runs)
                        run.colour = Palette::textDim.brighter (0.1f);
            }
            else
            {
                // Since A is W - 20, this equals (W - tw) / 2 and centres the text in the full
                // width. The limit keeps a text wider than the row at the 10 px margin.
                m.originX = std::max (0.0f, (A - tw) / 2.0f) + 10.0f;
                m.originY = y;
                for (auto& line : m.lines)
                    for (auto& run : line.runs)
                        run.colour = Palette::textFaint.withAlpha (prevStatus || nextStatus ? 0.6f : 0.9f);
            }
            paintSelection (g, m, index);
            paintRuns (g, m);
            return;
        }
        case Take:
            paintTake (g, m, y, W);
            // The flash comes last because its badge lies over the card's top edge.
            paintCopiedFlash (g, { 10.0f, y, A, H }, index);
            return;
        case Ears:
            paintEars (g, m, y, W);
            paintCopiedFlash (g, { 10.0f, y, A, H }, index);
            return;
        case Perception:
        {
            Rectangle<float> card (10.0f, y, A, H - 8.0f);
            drawGlassCard (g, card, Palette::ink, 9.0f, 1.0f);
            g.setColour (Palette::magenta.withAlpha (0.275f));
            g.drawRoundedRectangle (card, 9.0f, 1.0f);
            drawText (g, "THE PRODUCER HEARS", { 22.0f, y + 6.0f, A, 14.0f }, VexaFonts::sans (10.5f, true),
                      Palette::magenta, juce::Justification::topLeft);
            m.originX = 23.0f;
            m.originY = y;
            paintSelection (g, m, index);
            paintRuns (g, m);
            paintCopiedFlash (g, card, index);
            return;
        }
        case Block:
        {
            Rectangle<float> card (10.0f, y, A, H - 8.0f);
            drawGlassCard (g, card, Palette::ink, 9.0f, 1.0f);
            g.setColour (Palette::violet.withAlpha (0.22f));
            g.drawRoundedRectangle (card, 9.0f, 1.0f);
            // An empty report still needs a heading, hence the fallback word. Otherwise the title
            // is taken from the first line alone, so a long report isn't searched to its end.
            juce::String title = m.text.isEmpty() ? juce::String ("REPORT") : firstLine (m.text);
            // A leading tag in brackets becomes the title: "[mix check] done" shows "MIX CHECK". A
            // first line without a closing bracket is shown unchanged.
            if (title.startsWith ("[") && title.contains ("]"))
                title = title.substring (1, title.indexOfChar (']')).toUpperCase();
            drawText (g, title, { 22.0f, y + 5.0f, A - 24.0f, 13.0f }, VexaFonts::sans (9.5f, true), Palette::violet,
                      juce::Justification::topLeft);
            m.originX = 22.0f;
            m.originY = y;
            paintSelection (g, m, index);
            paintRuns (g, m);
            paintCopiedFlash (g, card, index);
            return;
        }
        case BlindRound:
            paintBlindRound (g, m, y, W);
            return;
        case User:
        case Agent:
        case Error:
            paintBubble (g, m, index, y, W);
            return;
        default:
            return;
    }
}

void ChatPanel::Content::paintBubble (juce::Graphics& g, Message& m, int index, float y, float W)
{
    const float A = W - 20.0f;
    // Thinking text takes its own path and returns early, so it gets no length pill and no copied
    // badge. Its row height is the constant thinkingRowHeight and doesn't come from the text.
    if (m.kind == Agent && m.thinking)
    {
        // A thinking line keeps to its own 18 px row.
        const float B = std::min (m.textWidth + 28.0f, A * 0.87f);
        Rectangle<float> r (24.0f, y + 1.0f, B, thinkingRowHeight - 2.0f);
        g.setColour (Palette::magenta.withAlpha (0.06f));
        g.fillRoundedRectangle (r, 8.0f);
        drawSparkle (g, { 8.0f, y + 5.0f, 8.0f, 8.0f }, Palette::magenta.withAlpha (0.6f));
        m.originX = 24.0f + 13.0f;
        m.originY = y + 2.5f;
        // Text that is wider or higher than the small pill is cut at its edge; leaving the block
        // gives the clip back.
        juce::Graphics::ScopedSaveState s (g);
        g.reduceClipRegion (r.toNearestInt());
        paintSelection (g, m, index);
        paintRuns (g, m);
        return;
    }

    // Long and collapsed are separate facts. An expanded long message still counts as long, so it
    // keeps the pill row and with it the way to collapse again.
    const bool isLong = m.textHeight > longTextHeight;
    const bool collapsed = isLong && ! m.expanded;
    const float S = collapsed ? collapsedTextHeight : m.textHeight;
    // A retryable error leaves room for its RETRY button beside the text.
    const float retryRoom = m.kind == Error && m.chips.contains ("retryable") ? retryChipRoom() : 0.0f;
    const float B = std::min (m.textWidth + 28.0f + retryRoom, A * 0.87f);
    // The bubble is the visible text plus 8 px above and below, plus a row for the length pill
    // when there is one. These sums have to agree with the height the message was measured with,
    // or the bubble will overlap the next row.
    const float bh = S + 16.0f + (isLong ? pillRowHeight : 0.0f);
    float x = 24.0f;
    // The colour that the fade at the end of a collapsed text runs into. It must resemble the
    // bubble's own fill, so the branches below with a tinted fill mix a matching one.
    Colour ground = Palette::surface;

    if (m.kind == User)
    {
        // The producer's bubbles start at a fixed 24 px, while the user's are placed from the
        // right, ending 10 px before the edge whatever their width.
        x = W - 10.0f - B;
        Rectangle<float> r (x, y, B, bh);
        g.setColour (juce::Colours::black.withAlpha (0.25f));
        g.fillRoundedRectangle (r.translated (0.0f, 1.5f), 10.0f);
        g.setGradientFill (juce::ColourGradient (Palette::accent.withAlpha (0.3f), 0.0f, y,
                                                 Palette::accent.withAlpha (0.16f), 0.0f, y + bh, false));
        g.fillRoundedRectangle (r, 10.0f);
        g.setColour (juce::Colours::white.withAlpha (0.1f));
        g.drawLine (x + 8.0f, y + 1.0f, x + B - 8.0f, y + 1.0f, 1.0f);
        g.setColour (Palette::accent.withAlpha (0.248f));
        g.drawRoundedRectangle (r, 10.0f, 1.0f);
        ground = Palette::panelHi.overlaidWith (Palette::accent.withAlpha (0.2f));
    }
    else if (m.kind == Error)
    {
        Rectangle<float> r (x, y, B, bh);
        drawGlassCard (g, r, Palette::pink.withAlpha (0.13f), 10.0f, 0.0f);
        g.setColour (Palette::pink.withAlpha (0.85f));
        g.fillRoundedRectangle (24.0f, y + 3.0f, 3.0f, bh - 6.0f, 1.5f);
        ground = Palette::panelHi.overlaidWith (Palette::pink.withAlpha (0.13f));
        if (m.chips.contains ("retryable"))
        {
            const auto font = trackedFont (7.5f);
            const float rw = textWidth (font, "RETRY") + 22.0f;
            Rectangle<float> b (x + B - 8.0f - rw, y + 5.0f, rw, 15.0f);
            // While the producer is composing, the button is dimmed but keeps its hit box, so a
            // click on it is still reported as a retry.
            const bool busy = panel.composing;
            g.setColour (Palette::accent.withAlpha (busy ? 0.1f : 0.22f));
            g.fillRoundedRectangle (b, 7.5f);
            g.setColour (Palette::accent.withAlpha (busy ? 0.3f : 0.85f));
            g.drawRoundedRectangle (b, 7.5f, 1.0f);
            drawText (g, "RETRY", b, font, Palette::accent.withAlpha (busy ? 0.3f : 0.85f),
                      juce::Justification::centred);
            addHit (b, ChatHitId::retry);
        }
    }
    else if (m.text.trimStart().startsWith ("PLAN:"))
    {
        // User and Error are handled above, so this is an agent reply. What makes it a plan is its
        // text: "PLAN:" in capitals at the start, with leading white space ignored.
        Rectangle<float> r (x, y, B, bh);
        drawGlassCard (g, r, Palette::magenta.withAlpha (0.1f), 10.0f, 1.0f);
        g.setColour (Palette::magenta.withAlpha (0.9f));
        g.fillRoundedRectangle (24.0f, y + 3.0f, 3.0f, bh - 6.0f, 1.5f);
        drawText (g, "THE PLAN", { 37.0f, y + 1.0f, 120.0f, 10.0f }, trackedFont (8.0f), Palette::magenta,
                  juce::Justification::centredLeft);
        drawSparkle (g, { 8.0f, y + 5.0f, 8.0f, 8.0f }, Palette::magenta);
    }
    else
    {
        drawGlassCard (g, { x, y, B, bh }, Palette::surface, 10.0f, 1.0f);
        g.setColour (Palette::magenta.withAlpha (0.16f));
        g.fillEllipse (4.0f, y + 1.0f, 16.0f, 16.0f);
        drawSparkle (g, { 8.0f, y + 5.0f, 8.0f, 8.0f }, Palette::magenta);
    }

    // The inset of 13 px and 8 px pairs with the 28 px and 16 px added to the bubble's width and
    // height above; change them together.
    m.originX = x + 13.0f;
    m.originY = y + 8.0f;
    {
        // The clip does two jobs: it cuts a collapsed text at its visible height, and it lets
        // paintRuns stop at the last line that shows. It has to end before the pill and badge
        // below, which lie outside the text area.
        juce::Graphics::ScopedSaveState s (g);
        g.reduceClipRegion (Rectangle<float> (m.originX, m.originY, std::max (0.0f, B - 26.0f - retryRoom), S)
                                .getSmallestIntegerContainer());
        paintSelection (g, m, index);
        paintRuns (g, m);
    }

    if (collapsed)
    {
        // The last 34 px of the visible text fade into the bubble's colour. The fill leaves 1 px
        // at each side so that the border stays visible.
        const float fy = m.originY + S - 34.0f;
        g.setGradientFill (juce::ColourGradient (ground.withAlpha (0.0f), 0.0f, fy, ground, 0.0f, fy + 34.0f, false));
        g.fillRect (x + 1.0f, fy, B - 2.0f, 34.0f);
    }
    if (isLong)
    {
        // The id carries the message index. With at most 400 messages the ids run from 10000 to
        // 10399, well below the turn headers at 20000.
        const int id = ChatHitId::lengthPill + index;
        const bool hot = hovered (id);
        const auto label =
            collapsed ? "show all " + juce::String ((int)m.lines.size()) + " lines" : juce::String ("collapse");
        const auto font = VexaFonts::sans (9.5f, true);
        const float pw = textWidth (font, label) + 32.0f;
        Rectangle<float> pill (x + B * 0.5f - pw * 0.5f, y + bh - 21.0f, pw, 16.0f);
        g.setColour (Palette::accent.withAlpha (hot ? 0.26f : 0.11f));
        g.fillRoundedRectangle (pill, 8.0f);
        g.setColour (Palette::accent.withAlpha (hot ? 0.85f : 0.4f));
        g.drawRoundedRectangle (pill, 8.0f, 1.0f);
        juce::Path chevron;
        const float cx = pill.getX() + 10.0f, cy = pill.getY() + 8.0f;
        // The sign flips the chevron. Since y grows downwards, 1.5 puts the tip below the two
        // ends, pointing down to open, and -1.5 puts it above them, pointing up to close.
        const float d = collapsed ? 1.5f : -1.5f;
        chevron.startNewSubPath (cx - 3.0f, cy - d);
        chevron.lineTo (cx, cy + d);
        chevron.lineTo (cx + 3.0f, cy - d);
        g.setColour (Palette::accent.withAlpha (hot ? 1.0f : 0.7f));
        g.strokePath (chevron, juce::PathStrokeType (1.4f));
        drawText (g, label, pill.withTrimmedLeft (12.0f), font, hot ? Palette::text : Palette::textDim,
                  juce::Justification::centred);
        addHit (pill, id);
    }
    paintCopiedFlash (g, { x, y, B, bh }, index);
}

void ChatPanel::Content::paintAction (juce::Graphics& g, Message& m, float y, float W)
{
    // The chips are read by position: family, tool name, track name, track colour. A StringArray
    // returns an empty string for an index it doesn't have, so a message with fewer chips shows
    // fewer parts.
    const float A = W - 20.0f, H = m.height;
    const auto family = m.chips[0];
    const auto tool = m.chips[1].isNotEmpty() ? shownPart (m.chips[1]) : juce::String ("tool");
    const auto track = shownPart (m.chips[2]);
    const auto C = familyColour (family);
    const auto toolFont = trackedFont (8.5f), trackFont = trackedFont (7.5f), textFont = VexaFonts::sans (10.5f);
    const float t = textWidth (toolFont, tool.toUpperCase());
    // The card is never wider than the row: a long summary is measured and
    // drawn only as far as it can show.
    const auto summary = shownPart (m.text);
    const float s = summary.isEmpty() ? 0.0f : chatTextWidth (textFont, summary, A) + 8.0f;
    const float k = track.isEmpty() ? 0.0f : textWidth (trackFont, track.toUpperCase()) + 16.0f;
    // The width is the sum of the parts, capped at the row. With a tool name of 60, a summary of
    // 100 and a track of 30 it is 60 + 34 + 108 + 46 + 14 = 262 px.
    Rectangle<float> card (24.0f, y + 1.0f, std::min (t + 34.0f + s + k + 14.0f, A - 18.0f), H - 8.0f);
    g.setColour (Palette::ink);
    g.fillRoundedRectangle (card, 6.0f);
    g.setColour (C.withAlpha (0.1f));
    g.fillRoundedRectangle (card, 6.0f);
    g.setColour (C.withAlpha (0.209f));
    g.drawRoundedRectangle (card, 6.0f, 1.0f);
    const float mid = card.getCentreY();
    g.setColour (C.withAlpha (0.16f));
    g.fillRoundedRectangle (28.0f, mid - 7.0f, 14.0f, 14.0f, 4.0f);
    drawFamilyIcon (g, { 30.5f, mid - 4.5f, 9.0f, 9.0f }, family, C);
    drawText (g, tool.toUpperCase(), { 48.0f, card.getY(), t + 2.0f, card.getHeight() }, toolFont,
              C.withMultipliedBrightness (1.15f), juce::Justification::centredLeft);
    // The track is placed from the right edge and keeps its width, so on a capped card the summary
    // gives way first. The limit stops it from being wider than the card itself.
    const float trackPart = std::min (k, card.getWidth());
    if (track.isNotEmpty())
    {
        const float dotX = card.getRight() - trackPart + 4.0f;
        g.setColour (chipColour (m.chips[3]).withAlpha (0.9f));
        g.fillEllipse (dotX, mid - 2.5f, 5.0f, 5.0f);
        drawText (g, track.toUpperCase(),
                  { dotX + 10.0f, card.getY(), std::max (0.0f, trackPart - 12.0f), card.getHeight() }, trackFont,
                  Palette::textDim, juce::Justification::centredLeft);
    }
    const float textX = 48.0f + t + 5.0f;
    // For the 262 px card, which ends at 286, this gives 286 - 46 - 10 = 230. The summary starts
    // at 113, so it has 117 px for its 100. When nothing is left between the two, the summary
    // isn't drawn.
    const float textRight = card.getRight() - trackPart - 10.0f + (track.isEmpty() ? 6.0f : 0.0f);
    if (summary.isNotEmpty() && textRight > textX)
        drawText (g, summary, { textX, card.getY(), textRight - textX, card.getHeight() }, textFont,
                  Palette::text.withAlpha (0.8f), juce::Justification::centredLeft);
}

void ChatPanel::Content::paintTake (juce::Graphics& g, Message& m, float y, float W)
{
    const float A = W - 20.0f, H = m.height;
    Rectangle<float> card (10.0f, y, A, H - 8.0f);
    drawGlassCard (g, card, Palette::surface, 10.0f, 1.0f);
    g.setColour (Palette::green.withAlpha (0.35f));
    g.drawRoundedRectangle (card, 10.0f, 1.0f);
    g.setColour (Palette::green.withAlpha (0.85f));
    g.fillRoundedRectangle (10.0f, y + 3.0f, 3.0f, H - 14.0f, 1.5f);
    drawText (g, "TAKE", { 22.0f, y + 6.0f, 80.0f, 14.0f }, trackedFont (9.0f), Palette::green,
              juce::Justification::centredLeft);

    // Runs down the card and moves on only past the sections that are present: 22 px for the tabs,
    // 30 for the energy bars. With both, the text starts at y + 86; with neither, at y + 34. The
    // measured height has to allow for the same steps.
    float below = y + 26.0f;
    if (! m.chips.isEmpty())
    {
        float tx = 22.0f;
        for (auto& chip : m.chips)
        {
            // Tab names are cut to nine characters so that one long name can't fill the row.
            const auto label = chip.toUpperCase().substring (0, 9);
            const auto font = VexaFonts::sans (8.5f, true);
            const float tw = textWidth (font, label) + 16.0f;
            // Tabs don't wrap. The first that doesn't fit ends the row, and those after it are
            // left out even if they are shorter.
            if (tx + tw > A)
                break;
            Rectangle<float> tab (tx, below, tw, 16.0f);
            g.setColour (Palette::accent.withAlpha (0.14f));
            g.fillRoundedRectangle (tab, 8.0f);
            drawText (g, label, tab, font, Palette::text.withAlpha (0.85f), juce::Justification::centred);
            tx += tw + 4.0f;
        }
        below += 22.0f;
    }
    if (! m.energy.empty())
    {
        const float mid = below + 12.0f;
        // The bars share the card's inner width. With W at 420 and 64 levels each step is 368 / 64
        // = 5.75 px, of which 1 px is the gap.
        const float bw = std::max (1.0f, (A - 32.0f) / (float)m.energy.size());
        for (size_t i = 0; i < m.energy.size(); ++i)
        {
            // The lower limit keeps silence visible as a thin line, 0.04 * 22 = 0.88 px high, and
            // the upper one keeps a bar within 11 px of the middle.
            const float v = juce::jlimit (0.04f, 1.0f, m.energy[i]);
            g.setColour (Palette::accent.withAlpha (v * 0.6f + 0.28f));
            g.fillRect (22.0f + (float)i * bw, mid - v * 11.0f, std::max (1.0f, bw - 1.0f), v * 22.0f);
        }
        below += 30.0f;
    }
    m.originX = 24.0f;
    m.originY = below + 8.0f;
    const float rowH = std::min (H - 10.0f, 40.0f);
    // The buttons are placed from the bottom of the card. For a row 160 px high they start at y +
    // 116, are 28 px high and end at y + 144, 8 px above the card's edge.
    const float buttonsTop = y + H - 10.0f - rowH + 6.0f;
    {
        juce::Graphics::ScopedSaveState s (g);
        // Text that is longer than the space left is cut at the top of the buttons and can't run
        // behind them.
        g.reduceClipRegion (
            Rectangle<float> (10.0f, y, A, std::max (0.0f, buttonsTop - y)).getSmallestIntegerContainer());
        // The index is worked out from the address, which holds only while m refers to an element
        // of panel.messages itself. A copy passed in here would give a meaningless index.
        paintSelection (g, m, (int)(&m - panel.messages.data()));
        paintRuns (g, m);
    }

    const float b = std::max (0.0f, rowH - 12.0f);
    const char* labels[] = { "Audition", "KEEP", "PASS" };
    const Colour colours[] = { Palette::accent, Palette::green, Palette::pink };
    float left = std::max (0.0f, A - 20.0f), bx = 20.0f;
    for (int i = 0; i < 3; ++i)
    {
        // Each button takes an equal share of what is left after the gaps still to come. With A at
        // 400 there are 380 px: (380 - 6) / 3, then (252.3 - 3) / 2, then the remaining 124.7, so
        // all three are 124.7 px wide.
        const float bwid = (left - (float)(2 - i) * 3.0f) / (float)(3 - i);
        Rectangle<float> r (bx, buttonsTop, bwid, b);
        // The loop index itself is the hit id, so the order of the labels must stay that of
        // audition, keep and pass, which are 0, 1 and 2.
        const bool hot = hovered (i);
        if (i == 1)
        {
            // KEEP alone is filled solid and has a soft halo, which makes it stand out from the
            // two outlined buttons beside it.
            g.setColour (Palette::green.withAlpha (hot ? 0.3f : 0.18f));
            g.fillRoundedRectangle (r.expanded (1.5f), 8.0f);
            g.setColour (hot ? Palette::green.brighter (0.12f) : Palette::green);
            g.fillRoundedRectangle (r, 7.0f);
            g.setColour (juce::Colours::white.withAlpha (0.22f));
            g.drawLine (r.getX() + 6.0f, r.getY() + 1.0f, r.getRight() - 6.0f, r.getY() + 1.0f, 1.0f);
            drawText (g, labels[i], r, VexaFonts::sans (12.0f, true), Palette::ink, juce::Justification::centred);
        }
        else
        {
            g.setColour (colours[i].withAlpha (hot ? 0.22f : 0.13f));
            g.fillRoundedRectangle (r, 7.0f);
            g.setColour (colours[i].withAlpha (hot ? 1.0f : 0.8f));
            g.drawRoundedRectangle (r, 7.0f, 1.2f);
            drawText (g, labels[i], r, VexaFonts::sans (12.0f, true), Palette::text, juce::Justification::centred);
        }
        addHit (r, i);
        bx += bwid + 3.0f;
        left -= bwid + 3.0f;
    }
}

void ChatPanel::Content::paintEars (juce::Graphics& g, Message& m, float y, float W)
{
    const float A = W - 20.0f, H = m.height;
    // The card is green when the clipped count is the number zero. The character test is needed
    // because getIntValue also gives 0 for words such as "n/a", and the last test because an empty
    // text would pass both others. Anything else turns it pink.
    const bool clean = m.chips.size() > 2 && m.chips[2].trim().containsOnly ("-0123456789") &&
                       m.chips[2].getIntValue() == 0 && m.chips[2].trim().isNotEmpty();
    const auto C = clean ? Palette::green : Palette::pink;
    Rectangle<float> card (10.0f, y, A, H - 8.0f);
    drawGlassCard (g, card, Palette::surface, 9.0f, 1.0f);
    g.setColour (C.withAlpha (0.248f));
    g.drawRoundedRectangle (card, 9.0f, 1.0f);
    drawText (g, "EARS  " + m.chips[0].toUpperCase(), { 22.0f, y + 6.0f, A - 60.0f, 13.0f },
              VexaFonts::sans (9.5f, true), C, juce::Justification::topLeft);
    const char* labels[] = { "peak dBFS", "clipped", "LUFS" };
    // Three columns inside the card (the meter under LUFS ends at its edge).
    const float cw = (A - 24.0f) / 3.0f;
    for (int i = 0; i < 3; ++i)
    {
        const float cx = 22.0f + cw * (float)i;
        drawText (g, labels[i], { cx, y + 26.0f, cw, 11.0f }, VexaFonts::sans (8.5f), Palette::textFaint,
                  juce::Justification::topLeft);
        // The chips follow the labels one place later, as chip 0 is the name in the heading: 1 is
        // the peak, 2 the clipped count and 3 the loudness.
        drawText (g, m.chips[i + 1], { cx, y + 37.0f, cw, 16.0f }, VexaFonts::mono (13.0f, true),
                  i == 1 ? C : Palette::text, juce::Justification::topLeft);
    }
    const float lufs = m.chips[3].getFloatValue();
    Rectangle<float> meter (22.0f + cw * 2.0f, y + 56.0f, cw - 8.0f, 4.0f);
    g.setColour (Palette::ink);
    g.fillRoundedRectangle (meter, 2.0f);
    g.setColour (Palette::accent);
    // Maps -24 to 0 LUFS onto the width of the meter. A value of -12 fills half of it, -24 or
    // quieter leaves it empty, and 0 or louder fills it.
    g.fillRoundedRectangle (meter.withWidth (meter.getWidth() * (juce::jlimit (-24.0f, 0.0f, lufs) + 24.0f) / 24.0f),
                            2.0f);
    // Lies in the heading row. The heading's box ends at W - 58, so its text stays clear of the
    // button at W - 42.
    const Rectangle<float> play (W - 42.0f, y + 5.0f, 24.0f, 16.0f);
    g.setColour (C.withAlpha (0.22f));
    g.fillRoundedRectangle (play, 8.0f);
    playTriangle (g, play, C);
    addHit (play, ChatHitId::playTake);
}

void ChatPanel::Content::paintBlindRound (juce::Graphics& g, Message& m, float y, float W)
{
    const float A = W - 20.0f, H = m.height;
    // The message text holds the label of the picked take, and an empty one means the round is
    // still open. That one test switches colours, title and buttons.
    const bool picked = m.text.isNotEmpty();
    const auto C = picked ? Palette::textFaint : Palette::accent;
    Rectangle<float> card (10.0f, y, A, H - 8.0f);
    drawGlassCard (g, card, Palette::surface, 9.0f, 1.0f);
    g.setColour (C.withAlpha (0.248f));
    g.drawRoundedRectangle (card, 9.0f, 1.0f);
    drawText (g, picked ? "BLIND ROUND - PICKED " + m.text : juce::String ("BLIND ROUND - listen, then PICK"),
              { 22.0f, y + 6.0f, A - 24.0f, 13.0f }, VexaFonts::sans (9.5f, true), C, juce::Justification::topLeft);
    // A take uses four chips: its label first, its LUFS and dBFS values third and fourth; the
    // second isn't painted. The whole-number division ignores an incomplete group, so ten chips
    // give two takes.
    const int takes = m.chips.size() / 4;
    const float buttonCol = std::min (A - 20.0f, 30.0f);
    for (int i = 0; i < takes; ++i)
    {
        const float row = y + 24.0f + 26.0f * (float)i;
        const auto label = m.chips[i * 4];
        const bool isPicked = picked && label == m.text;
        float x = 22.0f;
        // Play and PICK are drawn, and get their hit boxes, only while the round is open. After
        // the pick the row has nothing to click.
        if (! picked)
        {
            const int id = ChatHitId::playVariant + i;
            Rectangle<float> b (x, row + 4.0f, buttonCol - 4.0f, 16.0f);
            g.setColour (Palette::accent.withAlpha (hovered (id) ? 0.4f : 0.18f));
            g.fillRoundedRectangle (b, 8.0f);
            playTriangle (g, b, Palette::accent);
            addHit (b, id);
        }
        // The button column is skipped even when no button was drawn, so the labels don't shift
        // when the round closes.
        x += buttonCol;
        const float alpha = picked && ! isPicked ? 0.3f : 1.0f;
        drawText (g, label, { x, row, 26.0f, 24.0f }, VexaFonts::mono (15.0f, true),
                  isPicked ? Palette::accent : Palette::text.withAlpha (alpha), juce::Justification::centredLeft);
        x += 30.0f;
        drawText (g, m.chips[i * 4 + 2] + " LUFS   " + m.chips[i * 4 + 3] + " dBFS", { x, row, A - x - 50.0f, 24.0f },
                  VexaFonts::mono (10.5f), Palette::textFaint.withMultipliedAlpha (alpha),
                  juce::Justification::centredLeft);
        const float rest = 10.0f + A - x;
        if (! picked)
        {
            const int id = ChatHitId::pickVariant + i;
            // The button is 46 px wide when there is room. With A at 400 it starts at 356, just
            // after the box for the values, which ends at 350.
            const float pw = std::min (rest, 50.0f) - 4.0f;
            Rectangle<float> r (10.0f + A - 8.0f - pw, row + 3.0f, pw, 18.0f);
            g.setColour (Palette::green.withAlpha (hovered (id) ? 0.5f : 0.2f));
            g.fillRoundedRectangle (r, 9.0f);
            drawText (g, "PICK", r, VexaFonts::sans (10.0f, true), Palette::green, juce::Justification::centred);
            addHit (r, id);
        }
        else if (isPicked)
            drawText (g, "-> proposal", { 10.0f, row, A - 10.0f, 24.0f }, VexaFonts::sans (10.0f, true), Palette::green,
                      juce::Justification::centredRight);
    }
}

// Draws the laid out text at the message's origin, which the caller must have set in the same
// pass. A clip narrowed by the caller also decides which lines are visited.
void ChatPanel::Content::paintRuns (juce::Graphics& g, const Message& m)
{
    // Only the lines inside the clip: a long message has many thousands.
    const auto clip = g.getClipBounds().toFloat();
    // A binary search for the first line that reaches into the clip, about 14 steps for 10,000
    // lines. It relies on the lines being stored from top to bottom.
    auto line = std::partition_point (m.lines.begin(), m.lines.end(),
                                      [&] (const TextLine& l) { return m.originY + l.y + l.height < clip.getY(); });
    // The same order lets the loop end at the first line that starts below the clip.
    for (; line != m.lines.end() && m.originY + line->y <= clip.getBottom(); ++line)
        for (auto& run : line->runs)
        {
            g.setFont (run.font);
            g.setColour (run.colour);
            // The 3 px over the measured width keep a rounding difference from dropping the last
            // character, as text that doesn't fit its box is cut.
            g.drawText (run.text,
                        Rectangle<float> (m.originX + run.x, m.originY + line->y, run.width + 3.0f, line->height),
                        juce::Justification::centredLeft, false);
        }
}

void ChatPanel::Content::paintCopiedFlash (juce::Graphics& g, Rectangle<float> r, int index)
{
    // An index of -1 means nothing was copied and never matches a row; -2 is drawn by paint
    // instead. The badge shows for 1100 ms, and the panel has to repaint after that for it to go.
    if (index != copiedIndex || panel.now() - copiedAt > 1100)
        return;
    Rectangle<float> badge (r.getRight() - 58.0f, r.getY() - 8.0f, 54.0f, 16.0f);
    g.setColour (Palette::green.withAlpha (0.92f));
    g.fillRoundedRectangle (badge, 8.0f);
    drawText (g, "copied", badge, VexaFonts::sans (9.5f, true), Palette::ink, juce::Justification::centred);
}

//==============================================================================
namespace
{
// This font and the two after it are used both for measuring in chatHeaderLayout and for drawing
// in ChatPanel::paint. A change made in one place only would let a text overflow the box found for
// it.
juce::Font headerTitleFont()
{
    return VexaFonts::sans (12.0f, true);
}
juce::Font headerSmallFont (bool bold = false)
{
    return VexaFonts::sans (10.0f, bold);
}
juce::Font headerStatusFont()
{
    return VexaFonts::mono (8.5f);
}
} // namespace

ChatHeaderLayout chatHeaderLayout (float width, float height, bool composing, bool offline, const juce::String& caption,
                                   const juce::String& status)
{
    // Works from the left with a moving start, `free`, and from the right with the fixed margin,
    // so texts compete for the space between. Boxes that aren't assigned stay empty, which tells
    // paint to skip them.
    ChatHeaderLayout l;
    const float hh = std::min (height, 32.0f), mid = hh * 0.5f;
    const float right = width - 12.0f; // the header's right margin
    // The title is always given a box, limited to 130 px. At that limit it ends at 162, the dot
    // covers 168 to 174 and the next text can start at 182.
    l.title = { 32.0f, 0.0f, std::min (std::ceil (textWidth (headerTitleFont(), "PRODUCER AGENT")) + 2.0f, 130.0f),
                hh };
    l.dot = { l.title.getRight() + 6.0f, mid - 3.0f, 6.0f, 6.0f };
    float free = l.dot.getRight() + 8.0f; // where the next text may start
    // A text goes where it fits whole, else nowhere.
    const auto fit = [&] (const juce::String& text, const juce::Font& font, float from, float to, bool alignRight)
    {
        // Rounded up with 2 px to spare, so a text given a box isn't cut when drawn. In a header
        // 400 px wide with texts starting at 182 there are 206 px: a caption measuring 150.3 needs
        // 153 and lies from 235 to 388, while one of 210 gets an empty box.
        const float w = std::ceil (textWidth (font, text)) + 2.0f;
        if (text.isEmpty() || to - from < w)
            return juce::Rectangle<float>();
        return juce::Rectangle<float> (alignRight ? to - w : from, 0.0f, w, hh);
    };
    if (offline)
    {
        l.offlineNote = fit ("OFFLINE - restarting", headerSmallFont (true), free, right, false);
        // The start moves on only if the notice was placed; otherwise the caption may still use
        // that space.
        if (! l.offlineNote.isEmpty())
            free = l.offlineNote.getRight() + 8.0f;
    }
    // Being offline outranks composing: the caption is offered the room that is left, and no
    // composing parts are laid out.
    if (! composing || offline)
    {
        l.caption = fit (caption, headerSmallFont(), free, right, true);
        return l;
    }
    // The dots are reserved first, then the word, then the status, so a narrow header loses texts
    // before it loses the dots. Three dots of 4 px at steps of 9 make the 22 px.
    l.composingDots = { right - 26.0f, mid - 1.5f, 22.0f, 4.0f };
    l.composingWord = fit ("composing", headerSmallFont (true), free, l.composingDots.getX() - 6.0f, true);
    // When the word found no room, the status may extend to the dots in its place, since it can be
    // shorter.
    const float statusEnd = l.composingWord.isEmpty() ? l.composingDots.getX() - 6.0f : l.composingWord.getX() - 8.0f;
    l.status = fit (status, headerStatusFont(), free, statusEnd, true);
    return l;
}

void ChatPanel::paint (juce::Graphics& g)
{
    // The compact view draws nothing behind its children; paintOverChildren does its work instead.
    if (compact)
        return;
    const auto b = getLocalBounds().toFloat();
    g.setColour (Palette::panelHi);
    g.fillRoundedRectangle (b, 12.0f);
    g.setColour (juce::Colours::white.withAlpha (0.05f));
    g.drawRoundedRectangle (b.reduced (0.5f), 12.0f, 1.0f);

    // A large faint sparkle behind the welcome, shown while the transcript is at its very top
    // because it belongs to the panel and wouldn't scroll along. It grows with the gap up to 120
    // px: a gap of 200 gives 90.
    if (content.topGap > 140.0f && viewport.getViewPositionY() == 0)
    {
        const float gSize = std::min (content.topGap * 0.45f, 120.0f);
        const float top = (float)viewport.getY() + (content.topGap - gSize) * 0.42f + 40.0f;
        const float cx = b.getCentreX();
        drawSparkle (g, { cx - gSize * 0.5f, top, gSize, gSize }, Palette::magenta.withAlpha (0.055f));
        drawSparkle (g, { cx - 0.16f * gSize - 0.2f * gSize, top + 0.3f * gSize, 0.4f * gSize, 0.4f * gSize },
                     Palette::accent.withAlpha (0.045f));
    }

    const float x = b.getX(), width = b.getWidth();
    const float hh = std::min (b.getHeight(), 32.0f), mid = hh * 0.5f;
    g.setColour (Palette::surface.withAlpha (0.6f));
    g.fillRoundedRectangle (x + 1.0f, 1.0f, width - 2.0f, 31.0f, 11.0f);
    g.setGradientFill (juce::ColourGradient (Palette::accent.withAlpha (0.5f), x, 0.0f,
                                             Palette::violet.withAlpha (0.5f), x + width, 0.0f, false));
    g.fillRect (x + 1.0f, 30.5f, width - 2.0f, 1.5f);
    drawSparkle (g, { x + 12.0f, mid - 6.0f, 12.0f, 12.0f }, Palette::magenta);
    // The text is fetched once and used for both the layout and the drawing, so the box fits
    // exactly the words that are shown.
    const auto status = composing && ! offline ? statusText() : juce::String();
    const auto l = chatHeaderLayout (width, b.getHeight(), composing, offline, idleCaption, status);
    drawText (g, "PRODUCER AGENT", l.title.translated (x, 0.0f), headerTitleFont(), Palette::text,
              juce::Justification::centredLeft);
    g.setColour (offline ? Palette::pink : composing ? Palette::orange : Palette::green);
    g.fillEllipse (l.dot.translated (x, 0.0f));
    if (! l.offlineNote.isEmpty())
        drawText (g, "OFFLINE - restarting", l.offlineNote.translated (x, 0.0f), headerSmallFont (true),
                  Palette::pink.withAlpha (0.9f), juce::Justification::centredLeft);
    if (! composing || offline)
    {
        if (! l.caption.isEmpty())
            drawText (g, idleCaption, l.caption.translated (x, 0.0f), headerSmallFont(), Palette::textFaint,
                      juce::Justification::centredRight);
        return;
    }

    const auto t = now();
    // A sweep takes 1400 ms, counted from createdMs. After 3500 ms the phase is 0.5, which in a
    // header 400 px wide puts the head at 225 and the tail at 155.
    const float phase = (float)((t - createdMs) % 1400) / 1400.0f;
    const float head = x - 20.0f + (width + 90.0f) * phase;
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.0f), head - 70.0f, 0.0f,
                                             juce::Colours::white.withAlpha (0.55f), head, 0.0f, false));
    // Cuts the light to the header's inside, with zero width when it is entirely outside. That is
    // the case at phase 0, with the head at -20, and as the phase nears 1, with the tail at the
    // right edge, so the jump back to the start isn't seen.
    g.fillRect (juce::jmax (x + 1.0f, head - 70.0f), 30.5f,
                juce::jmax (0.0f, juce::jmin (head, x + width - 1.0f) - juce::jmax (x + 1.0f, head - 70.0f)), 1.5f);
    if (! l.composingWord.isEmpty())
        drawText (g, "composing", l.composingWord.translated (x, 0.0f), headerSmallFont (true),
                  Palette::orange.withAlpha (0.92f), juce::Justification::centredLeft);
    // The lit dot changes every 250 ms and comes round again after 750.
    const int lit = (int)((t / 250) % 3);
    for (int i = 0; i < 3; ++i)
    {
        g.setColour (Palette::orange.withAlpha (i == lit ? 0.95f : 0.3f));
        g.fillEllipse (x + l.composingDots.getX() + 9.0f * (float)i, l.composingDots.getY(), 4.0f, 4.0f);
    }
    if (! l.status.isEmpty())
        drawText (g, status, l.status.translated (x, 0.0f), headerStatusFont(),
                  status.startsWith ("quiet") ? Palette::orange.withAlpha (0.85f)
                                              : Palette::textFaint.withAlpha (0.85f),
                  juce::Justification::centredRight);
}

// Runs after the child components have painted, which is what puts the strip and the state pill on
// top of the transcript in the compact view.
void ChatPanel::paintOverChildren (juce::Graphics& g)
{
    if (! compact)
        return;
    const float w = (float)getWidth();
    // The dark edge at the top appears once the transcript has scrolled more than 4 px and so
    // hints at rows above.
    if (viewport.getViewPositionY() > 4)
    {
        const auto night = Colour (0xff0a0b12);
        g.setGradientFill (
            juce::ColourGradient (night.withAlpha (0.85f), 0.0f, 0.0f, night.withAlpha (0.0f), 0.0f, 26.0f, false));
        g.fillRect (0.0f, 0.0f, w, 26.0f);
    }
    // Called before the test for an idle state, because the strip still has to be drawn while it
    // fades out after composing has ended.
    paintComposing (g);
    if (! composing && ! offline)
        return;

    const auto stateColour = offline ? Palette::pink : Palette::orange;
    const juce::String label = offline ? "OFFLINE - restarting" : "composing";
    const auto sub = offline ? juce::String() : statusText();
    const auto labelFont = VexaFonts::sans (10.0f, true), subFont = VexaFonts::sans (8.5f);
    // The fixed part holds the sparkle, padding and, while composing, the dots. With a label of 52
    // and a status of 60 the pill is 60 + 52 + 72 = 184 px: the label covers 23 to 75, the status
    // 84 to 144, and the dots begin at 152.
    const float width = (offline ? 34.0f : 60.0f) + textWidth (labelFont, label) +
                        (sub.isNotEmpty() ? textWidth (subFont, sub) + 12.0f : 0.0f);
    const float x = w / 2.0f - width / 2.0f;
    Rectangle<float> pill (x, 6.0f, width, 22.0f);
    g.setColour (Palette::night.withAlpha (0.82f));
    g.fillRoundedRectangle (pill, 11.0f);
    g.setColour (juce::Colours::white.withAlpha (0.035f));
    g.fillRoundedRectangle (pill, 11.0f);
    g.setColour (stateColour.withAlpha (0.248f));
    g.drawRoundedRectangle (x + 0.5f, 6.5f, width - 1.0f, 21.0f, 11.0f, 1.0f);
    drawSparkle (g, { x + 8.0f, 12.0f, 10.0f, 10.0f }, Palette::magenta.withAlpha (0.9f));
    drawText (g, label, { x + 23.0f, 6.0f, width - 23.0f, 22.0f }, labelFont, stateColour.withAlpha (0.95f),
              juce::Justification::centredLeft);
    if (sub.isNotEmpty())
        drawText (g, sub, { x, 6.0f, width - 40.0f, 22.0f }, subFont,
                  sub.contains ("quiet") ? Palette::orange.withAlpha (0.9f) : Palette::textFaint.withAlpha (0.9f),
                  juce::Justification::centredRight);
    if (! offline)
    {
        const int lit = (int)((now() / 250) % 3);
        for (int i = 0; i < 3; ++i)
        {
            g.setColour (Palette::orange.withAlpha (i == lit ? 0.95f : 0.3f));
            g.fillEllipse (x + width - 32.0f + 8.0f * (float)i, 15.0f, 4.0f, 4.0f);
        }
    }
}

// Draws the moving strip as a pure function of the clock, the size and stateFade. Nothing is
// stored between frames, so a dropped frame does no harm, and the same time gives the same
// picture.
void ChatPanel::paintComposing (juce::Graphics& g)
{
    const float width = (float)getWidth(), height = (float)getHeight();
    // Skips the work when the strip has faded out, when the panel is narrower than 160 px, or when
    // less than 40 px of transcript would remain above it, which means a height under 148.
    if (stateFade <= 0.01f || width < 160.0f || height - 108.0f < 40.0f)
        return;
    const float b = height - 108.0f;
    juce::Graphics::ScopedSaveState save (g);
    // Glyphs drift and turn past the strip's edges, and this clip keeps them off the transcript
    // above.
    g.reduceClipRegion (0, (int)b, (int)width, 108);
    const float t = (float)(now() - createdMs) / 1000.0f;
    const float f = stateFade;
    // The sine is moved to the range 0 to 1 and scaled, so the colour sways between pure magenta
    // and a 55 percent blend with the blue.
    const auto base =
        Palette::magenta.interpolatedWith (Colour (0xff58b7ff), (std::sin (0.23f * t) * 0.5f + 0.5f) * 0.55f);

    for (int i = 0; i < 26; ++i)
    {
        // Odd dots form the near layer: full speed of 6 px per second, bigger and brighter. Even
        // ones move at 0.55 of that and are fainter, which gives depth.
        const float h = (i % 2 == 1) ? 1.0f : 0.55f;
        const float l = 2.399963f * (float)i;
        // The dots wrap over a range 24 px wider than the panel, shifted left by 12, so they leave
        // and return beyond the edges. The term with l spreads their starting places.
        const float x = std::fmod (6.0f * h * t + 97.0f * l, width + 24.0f) - 12.0f;
        const float y = b + 14.0f + (std::sin ((0.07f * h + 0.2f) * t + 3.1f * l) * 0.5f + 0.5f) * 80.0f;
        const float alpha = ((std::sin ((0.13f * (float)(i % 5) + 1.1f) * t + l) * 0.5f + 0.5f) * 0.1f + 0.04f) * f * h;
        const float r = h > 0.9f ? 1.6f : 1.0f;
        g.setColour (base.withAlpha (alpha));
        g.fillEllipse (x - r, y - r, 2.0f * r, 2.0f * r);
    }

    for (int j = -2; j <= 2; ++j)
    {
        juce::Path p;
        for (float x = -8.0f; x <= width + 8.0f; x += 14.0f)
        {
            const float y = b + 56.16f + 5.2f * (float)j + 7.0f * std::sin (0.011f * x + 0.7f * t) +
                            3.0f * std::sin (0.023f * x - 0.43f * t) +
                            1.3f * (float)j * std::sin (0.007f * x + 0.31f * t);
            if (x <= -8.0f)
                p.startNewSubPath (x, y);
            else
                p.lineTo (x, y);
        }
        g.setColour (base.withAlpha ((j == 0 ? 0.16f : 0.1f) * f));
        g.strokePath (p, juce::PathStrokeType (j == 0 ? 1.1f : 0.8f));
    }

    // One row for each of the nine drifting symbols: the code points of the glyph that fades out
    // and of the one that fades in. A row that holds the same code twice keeps showing one glyph.
    // The loop below must have as many turns as there are rows.
    static const juce::juce_wchar pairs[9][2] = { { 0xE050, 0xE050 }, { 0xECA5, 0xECA7 }, { 0xECA7, 0xECA9 },
                                                  { 0xECA9, 0xECA3 }, { 0xE4E5, 0xE4E6 }, { 0xECA5, 0xECA9 },
                                                  { 0xE262, 0xE262 }, { 0xECA7, 0xECA5 }, { 0xE0A4, 0xECA7 } };
    for (int k = 0; k < 9; ++k)
    {
        const float c = 0.777f * (float)k;
        // The speed is 9, 12.5 or 16 px per second, depending on k. The wrap is 45 px wider than
        // the panel at each side, enough for the biggest glyph size of 34 to be out of view when
        // it jumps.
        const float x = std::fmod (t * (3.5f * (float)(k % 3) + 9.0f) + 151.0f * c, width + 90.0f) - 45.0f;
        const float y =
            b + 56.16f + 16.0f * std::sin ((0.09f * (float)k + 0.5f) * t + 2.1f * c) + 9.0f * std::sin (0.012f * x + c);
        const float L = k == 0 ? 34.0f : 2.4f * (float)(k % 4) + 21.0f;
        const float J = std::sin (5.0f * c + 1.3f * t) * 0.5f + 0.5f;
        // The shadow is drawn before the rotation is applied, so it stays level while the glyph
        // above it tilts.
        g.setColour (juce::Colours::black.withAlpha (0.1f * f * J));
        g.fillEllipse (x - 0.42f * L, y + 0.18f * L, 0.84f * L, 0.2f * L);

        // Limits the rotation to this one symbol; without it the turns would add up from one to
        // the next.
        juce::Graphics::ScopedSaveState rotated (g);
        g.addTransform (juce::AffineTransform::rotation (0.16f * std::sin (3.0f * c + 0.8f * t), x, y));
        if (musicTypeface != nullptr)
        {
            // N moves between 0 and 1 and shares the opacity Q between the two glyphs, so one
            // fades in as the other fades out. At N = 0.25 the first has three quarters of it and
            // the second one quarter.
            const float N = std::sin ((0.05f * (float)k + 0.6f) * t + 1.7f * c) * 0.5f + 0.5f;
            const float Q = (0.3f * J + 0.24f) * f;
            const juce::Font font (musicTypeface);
            const Rectangle<float> box (x - L, y - L, 2.0f * L, 2.0f * L);
            // L is meant as the em size of the glyph, so the factor given to setMusicTypeface
            // converts it into the font height that JUCE expects.
            g.setFont (font.withHeight (L * musicHeightPerEm));
            g.setColour (base.withAlpha ((1.0f - N) * Q));
            g.drawText (juce::String::charToString (pairs[k][0]), box, juce::Justification::centred, false);
            g.setColour (base.withAlpha (N * Q));
            g.drawText (juce::String::charToString (pairs[k][1]), box, juce::Justification::centred, false);
        }
        else
        {
            // Without a music font each symbol becomes a plain oval with a stem, at the same place
            // and with the same tilt.
            g.setColour (base.withAlpha ((0.25f * J + 0.22f) * f));
            g.fillEllipse (x - 3.4f, y - 2.6f, 6.8f, 5.2f);
            g.drawLine (x + 3.2f, y, x + 3.2f, y - 14.0f, 1.1f);
        }
    }

    const auto shade = Colour (0xff0a0b12);
    // Darkens the top of the strip so that it doesn't start with a hard edge against the
    // transcript. The shade has run out after 43.2 px, and the rest of the filled area adds
    // nothing.
    g.setGradientFill (
        juce::ColourGradient (shade.withAlpha (0.2f * f), 0.0f, b, shade.withAlpha (0.0f), 0.0f, b + 43.2f, false));
    g.fillRect (0.0f, b, width, 54.0f);
}

//==============================================================================
ChatPanel::JumpPill::JumpPill()
    : juce::Button ("latest")
{
}

void ChatPanel::JumpPill::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    auto r = getLocalBounds().toFloat();
    // Inset by half a pixel at each side so that the 1 px outline lies wholly inside the button.
    // The limits keep the size from going negative while the button has no area yet.
    r = { r.getX() + 0.5f, r.getY() + 0.5f, std::max (0.0f, r.getWidth() - 1.0f),
          std::max (0.0f, r.getHeight() - 1.0f) };
    g.setColour (Palette::panelHi.withAlpha (highlighted ? 0.94f : 0.8f));
    g.fillRoundedRectangle (r, 11.0f);
    g.setColour (Palette::accent.withAlpha (highlighted ? 0.85f : 0.5f));
    g.drawRoundedRectangle (r, 11.0f, 1.0f);
    drawText (g, juce::String::charToString (0x2193) + "  LATEST", r,
              VexaFonts::sans (8.5f, true).withExtraKerningFactor (0.09f), Palette::text.withAlpha (0.92f),
              juce::Justification::centred, false);
}

} // namespace vexadaw
