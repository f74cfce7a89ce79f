/*
 * Draws the card for the latest mastering verdict and turns its failures into a request for the
 * agent. paintMasterCheck cuts strips off one shrinking rectangle, from the top for text and from
 * the bottom for chips, and appends a hit area for each chip that can be clicked. The two running
 * flags and masterReport decide what appears. masterFixPrompt reads the same report without the
 * card's limit on height, and askToFixMaster hands its text to onAskAgent.
 */
#include "FxRackPanel.h"

#include "RackRules.h"
#include "look/Fonts.h"
#include "look/Painters.h"
#include "look/Palette.h"

namespace vexadaw
{

namespace
{
// Doubles get two decimals, so -9.5 reads -9.50, and other scalars keep their plain text. Objects
// and arrays depend on the reader: the card has room for a placeholder only, while the prompt gets
// the values as JSON on one line.
juce::String measuredText (const juce::var& got, bool forCard)
{
    if (got.isDouble())
        return juce::String ((double)got, 2);
    if (forCard && (got.isObject() || got.isArray()))
        return "(bands)";
    if (got.isObject() || got.isArray())
        return juce::JSON::toString (got, true);
    return got.toString();
}

// Falls back only on a void value, which is what a missing property yields here; an empty string
// is kept.
juce::String textOr (const juce::var& v, const juce::String& fallback)
{
    return v.isVoid() ? fallback : v.toString();
}
} // namespace

void FxRackPanel::paintMasterCheck (juce::Graphics& g, juce::Rectangle<float> card)
{
    drawGlassCard (g, card, Palette::panelHi, 9.0f, 1.0f);
    auto body = juce::Rectangle<float> (card.getX() + 10.0f, card.getY() + 7.0f, card.getWidth() - 20.0f,
                                        card.getHeight() - 14.0f);
    auto title = body.removeFromTop (juce::jmin (card.getHeight() - 14.0f, 16.0f));
    g.setFont (trackedFont (8.5f));
    g.setColour (Palette::textFaint);
    g.drawText ("MASTER CHECK", title, juce::Justification::centredLeft, false);

    const auto buttonFont = VexaFonts::sans (9.5f, true);
    // Draws a chip that ends at the given right edge, as wide as its text plus 22 px. The returned
    // area serves twice: as the hit box and as the anchor for the next chip to its left.
    auto button = [&] (float right, const juce::String& text, juce::Colour c, float fill)
    {
        const float width = textWidth (buttonFont, text) + 22.0f;
        const juce::Rectangle<float> area (right - width, title.getY() - 2.0f, width, title.getHeight() + 4.0f);
        drawChip (g, area, c, text, buttonFont, fill, 0.95f, false);
        return area;
    };
    const auto check = button (title.getRight(), checkRunning ? "CHECKING" : "CHECK",
                               checkRunning ? Palette::orange : Palette::accent, checkRunning ? 0.3f : 0.16f);
    const auto autoButton = button (check.getX() - 5.0f, autoRunning ? "MASTERING" : "AUTO",
                                    autoRunning ? Palette::orange : Palette::violet, autoRunning ? 0.3f : 0.16f);
    // A running job cannot be started twice from the card.
    if (! checkRunning && ! autoRunning)
    {
        hits.push_back ({ check, "check", 0 });
        hits.push_back ({ autoButton, "auto", 0 });
    }
    body.removeFromTop (3.0f);

    // A running tool is stopped from the card that shows it.
    if ((checkRunning || autoRunning) && body.getHeight() > 20.0f)
    {
        // The chip takes 18 px and the gap above it 2 px. Cutting both off the bottom before any
        // report text is laid out keeps that text clear of the chip.
        const auto cancel = body.removeFromBottom (18.0f);
        drawChip (g, cancel, Palette::pink, autoRunning ? "CANCEL AUTO-MASTER" : "CANCEL CHECK",
                  VexaFonts::sans (9.5f, true), 0.18f, 0.85f, false);
        hits.push_back ({ cancel, "cancel", 0 });
        body.removeFromBottom (2.0f);
    }

    // Null for anything but an object, which leads to the waiting or idle text. A report from an
    // earlier run stays on show while a new job is running.
    auto* report = masterReport.getDynamicObject();
    if (report == nullptr)
    {
        g.setFont (VexaFonts::sans (10.5f));
        g.setColour (Palette::textDim);
        const juce::String line = autoRunning    ? "auto-master: converging (renders + measures)..."
                                  : checkRunning ? "rendering + measuring..."
                                                 : "CHECK judges vs the genre target;";
        // A line goes where it has its whole height, never over the CANCEL chip.
        if (body.getHeight() >= 14.0f)
            g.drawText (line, body.removeFromTop (juce::jmin (16.0f, body.getHeight())),
                        juce::Justification::centredLeft, true);
        if (! autoRunning && ! checkRunning && body.getHeight() >= 14.0f)
            g.drawText ("AUTO converges the chain until it passes", body.removeFromTop (14.0f),
                        juce::Justification::centredLeft, true);
        return;
    }

    const bool pass = (bool)report->getProperty ("pass");
    auto verdict = body.removeFromTop (juce::jmin (body.getHeight(), 20.0f));
    const auto bold = VexaFonts::sans (10.5f, true);
    drawChip (g, verdict.removeFromLeft (52.0f), pass ? Palette::green : Palette::orange, pass ? "PASS" : "FIX", bold,
              0.3f, 0.95f, false);
    verdict.removeFromLeft (10.0f);
    g.setFont (bold);
    g.setColour (Palette::text);
    // The score is a fraction: 0.875 is shown as 87.5%.
    g.drawText (rack::generalNumber ((double)report->getProperty ("score") * 100.0) + "%",
                verdict.removeFromLeft (44.0f), juce::Justification::centredLeft, false);
    g.setFont (VexaFonts::sans (8.5f));
    g.setColour (Palette::textDim);
    g.drawText (report->getProperty ("target").toString(), verdict, juce::Justification::centredRight, true);

    const auto fixFirst = report->getProperty ("fix_first").toString();
    juce::String hint;
    // Kept apart from the hint itself: the first failed row settles the matter even if its hint is
    // empty, so a later check does not supply one.
    bool hintTaken = false;
    if (auto* checks = report->getProperty ("checks").getArray())
        for (auto& c : *checks)
        {
            // A row takes 13 px and needs more than 25 px left, so 60 px hold three rows (at 60,
            // 47 and 34) and the loop stops at 21. Checks that do not fit are not considered for
            // the hint either.
            if (body.getHeight() <= 25.0f)
                break;
            auto row = body.removeFromTop (13.0f);
            // A check without an ok property counts as failed.
            const bool ok = (bool)c.getProperty ("ok", false);
            const auto name = textOr (c.getProperty ("name", {}), "?");
            const bool first = ! ok && name == fixFirst;
            if (! ok && ! hintTaken)
            {
                hint = c.getProperty ("hint", {}).toString();
                hintTaken = true;
            }
            g.setColour (ok ? Palette::green : Palette::pink);
            g.fillEllipse (juce::Rectangle<float> (5.0f, 5.0f).withCentre ({ row.getX() + 4.0f, row.getCentreY() }));
            g.setFont (VexaFonts::sans (9.5f, first));
            g.setColour (first ? Palette::text : ok ? Palette::textDim : Palette::orange);
            g.drawText (name, juce::Rectangle<float> (row.getX() + 20.0f, row.getY(), 92.0f, row.getHeight()),
                        juce::Justification::centredLeft, true);
            g.setFont (VexaFonts::sans (8.5f));
            g.setColour (ok ? Palette::textFaint : Palette::text);
            g.drawText (measuredText (c.getProperty ("got", {}), true) + "  " +
                            c.getProperty ("want", {}).toString().substring (0, 14),
                        row.withTrimmedLeft (114.0f), juce::Justification::centredLeft, true);
        }

    if (! pass && body.getHeight() > 21.0f)
    {
        const auto fix = body.removeFromBottom (18.0f);
        drawChip (g, fix, Palette::magenta, "ASK AGENT TO FIX", VexaFonts::sans (9.5f, true), 0.18f, 0.85f, false);
        hits.push_back ({ fix, "fix", 0 });
        body.removeFromBottom (2.0f);
    }
    // The hint gets what remains. If the rows stopped for lack of height, at most 25 px are left
    // and the fix chip would leave 5 of them, so both appear together only on a card with room to
    // spare.
    if (hint.isNotEmpty() && body.getHeight() > 20.0f)
    {
        g.setFont (VexaFonts::sans (8.5f));
        g.setColour (Palette::textDim);
        g.drawFittedText (hint, body.reduced (1.0f, 0.0f).withTrimmedTop (2.0f).toNearestInt(),
                          juce::Justification::topLeft, 3, 1.0f);
    }
}

// Lists failed checks in the form "loudness (got -9.50, want -14)", joined with commas. It goes
// through the whole checks array, including rows the card had no height for, and skips entries
// that are not objects. Without a report the result is empty.
juce::String FxRackPanel::masterFixPrompt() const
{
    auto* report = masterReport.getDynamicObject();
    if (report == nullptr)
        return {};
    juce::StringArray failed;
    if (auto* checks = report->getProperty ("checks").getArray())
        for (auto& c : *checks)
            if (c.isObject() && ! (bool)c.getProperty ("ok", false))
                failed.add (textOr (c.getProperty ("name", {}), "?") + " (got " +
                            measuredText (c.getProperty ("got", {}), false) + ", want " +
                            c.getProperty ("want", {}).toString() + ")");
    const auto target = report->getProperty ("target");
    return "MASTER CHECK failed on " + failed.joinIntoString (", ") +
           ". Fix at the source per the mastering-verdict and mix-headroom skills, then run master_report after each "
           "change until pass is true. Genre lane: " +
           (target.isVoid() ? juce::String ("generic") : target.toString()) + ".";
}

// Needs both a report and a listener. Without the report test the agent would be sent the empty
// prompt.
void FxRackPanel::askToFixMaster()
{
    if (masterReport.getDynamicObject() != nullptr && onAskAgent)
        onAskAgent (masterFixPrompt());
}

} // namespace vexadaw
