/*
 * Sorts tracks into families by name, finds runs of neighbouring lanes that share one, and draws
 * the bar that heads such a run. trackFamily yields one family string per track, and
 * findLaneGroups takes a list of such strings in lane order and returns each run's name, first
 * index and length. GroupBar shows values set on it from outside and reports clicks and wheel
 * turns through callbacks, without changing its own fold, mute or solo state.
 */
#include "arrange/LaneGroups.h"

#include "look/Painters.h"
#include "look/Palette.h"

namespace vexadaw
{

juce::String trackFamily (const SongTrack& track)
{
    // An empty family means that the track joins no group.
    if (track.source.kind == "bus")
        return {};
    // The first match wins, so the order matters: "Sketch Kick" goes to the sketches, not to the
    // kit. Apart from "spectral", which must begin the name, a word also counts inside a longer
    // one, as in "HiHat 2".
    const auto name = track.name.toLowerCase();
    if (name.contains ("sketch"))
        return "sketches";
    if (name.startsWith ("spectral"))
        return "spectral";
    static const char* const drumWords[] = { "kick",  "snare",   "hat",   "clap",  "perc",   "cymbal",
                                             "tom",   "ride",    "crash", "rim",   "shaker", "conga",
                                             "bongo", "cowbell", "tamb",  "clave", "808" };
    for (const auto* word : drumWords)
        if (name.contains (word))
            return "kit";
    for (const auto* word : { "vocal", "vox", "choir", "adlib" })
        if (name.contains (word))
            return "vocals";
    return {};
}

std::vector<LaneGroup> findLaneGroups (const std::vector<juce::String>& families)
{
    std::vector<LaneGroup> groups;
    const int count = (int)families.size();
    // Up to 12 lanes there are no groups at all, however many share a family.
    if (count <= 12)
        return groups;
    for (int i = 0; i < count;)
    {
        const auto& f = families[(size_t)i];
        int j = i + 1;
        // Extends the run while the family stays the same. An empty family stops at once, so
        // unrelated tracks that lie side by side are not joined.
        while (f.isNotEmpty() && j < count && families[(size_t)j] == f)
            ++j;
        // A lone lane makes no group. Families kit, kit, kit, none, kit give one group from index
        // 0 with 3 lanes; the last kit stays single.
        if (f.isNotEmpty() && j - i >= 2)
            groups.push_back ({ f, i, j - i });
        // Going on from the end of the run keeps a lane from landing in two groups.
        i = j;
    }
    return groups;
}

bool touchedByTake (const TrackDiff* diff)
{
    // A missing diff counts as untouched; one entry of any of the four kinds is enough.
    return diff != nullptr && (! diff->added.empty() || ! diff->removed.empty() || ! diff->changes.isEmpty() ||
                               ! diff->automation.empty());
}

//==============================================================================
void GroupBar::paint (juce::Graphics& g)
{
    const auto r = getLocalBounds().toFloat().reduced (1.0f);
    const float cy = r.getCentreY();
    // The bar takes the colour of the middle member, index 2 of 5, or a neutral one when it has no
    // members.
    const auto base = memberColours.empty() ? Palette::textDim : memberColours[memberColours.size() / 2];

    g.setGradientFill (juce::ColourGradient::horizontal (base.withAlpha (folded ? 0.11f : 0.055f), r.getX(),
                                                         base.withAlpha (0.015f), r.getRight()));
    g.fillRoundedRectangle (r, 7.0f);
    g.setColour (base.withAlpha (folded ? 0.45f : 0.22f));
    g.drawRoundedRectangle (r, 7.0f, 1.0f);

    juce::Path chevron;
    if (folded)
        chevron.addTriangle (10.5f, cy - 4.5f, 10.5f, cy + 4.5f, 17.5f, cy);
    else
        chevron.addTriangle (8.5f, cy - 2.5f, 17.5f, cy - 2.5f, 13.0f, cy + 4.5f);
    g.setColour (Palette::text.withAlpha (0.85f));
    g.fillPath (chevron);

    const auto nameFont = trackedFont (9.0f);
    const auto label = name.toUpperCase();
    const int nameWidth = (int)textWidth (nameFont, label);
    g.setFont (nameFont);
    g.setColour (Palette::text.withAlpha (0.92f));
    g.drawText (label, juce::Rectangle<int> (24, 0, nameWidth + 4, getHeight()), juce::Justification::centredLeft,
                true);

    const juce::Font countFont (juce::Font::getDefaultMonospacedFontName(), 8.5f, juce::Font::bold);
    const auto count = juce::String (laneCount);
    g.setFont (countFont);
    g.setColour (Palette::textFaint);
    g.drawText (count, juce::Rectangle<int> (nameWidth + 32, 0, 26, getHeight()), juce::Justification::centredLeft,
                false);

    // The dots follow the measured widths of name and count, so x carries the layout on to the
    // GHOST chip. Ten dots at most are drawn.
    float x = 24.0f + (float)(nameWidth + 4) + 4.0f + textWidth (countFont, count) + 10.0f;
    for (size_t i = 0; i < memberColours.size() && i < 10; ++i)
    {
        g.setColour (memberColours[i].withAlpha (0.95f));
        g.fillEllipse (x, cy - 2.2f, 4.4f, 4.4f);
        x += 7.0f;
    }

    if (touchedByTake)
    {
        const auto ghostFont = trackedFont (8.0f);
        drawChip (g, { x + 4.0f, cy - 5.5f, textWidth (ghostFont, "GHOST") + 14.0f, 11.0f }, Palette::green, "GHOST",
                  ghostFont, 0.18f, 0.5f, false);
    }

    const auto chip = [&] (juce::Rectangle<int> box, const char* letter, juce::Colour colour, bool lit)
    {
        g.setColour (lit ? colour.withAlpha (0.85f) : Palette::ink.withAlpha (0.6f));
        g.fillRoundedRectangle (box.toFloat(), 4.0f);
        g.setColour (juce::Colours::white.withAlpha (lit ? 0.95f : 0.45f));
        g.setFont (juce::Font (9.0f, juce::Font::bold));
        g.drawText (letter, box, juce::Justification::centred, false);
    };
    chip (muteChip(), "M", Palette::orange, allMuted);
    chip (soloChip(), "S", Palette::violet, anySoloed);
}

void GroupBar::mouseUp (const juce::MouseEvent& e)
{
    // Acting on the release lets the user cancel by moving off the bar first.
    if (e.mods.isRightButtonDown() || ! getLocalBounds().contains (e.getPosition()))
        return;
    const int x = e.x, y = e.y;
    // The chips' hit area is written out here, apart from muteChip() and soloChip(), which paint
    // uses, so a change to one needs the other. Left of 183 is mute, from there on solo.
    if (x >= 166 && x < 200 && y >= getHeight() / 2 - 8 && y < getHeight() / 2 + 8)
    {
        if (x < 183)
        {
            // Sends the wanted state, not a toggle: a partly muted group becomes fully muted, and
            // one soloed lane is enough for the solo chip to switch solo off.
            if (onMute)
                onMute (! allMuted);
        }
        else if (onSolo)
            onSolo (! anySoloed);
        return;
    }
    // A left release anywhere else on the bar asks for folding or unfolding.
    if (onFold)
        onFold();
}

void GroupBar::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Uses the horizontal delta, with its sign turned, when there is no vertical one.
    const double delta = wheel.deltaY != 0.0f ? wheel.deltaY : -wheel.deltaX;
    if (onWheel)
        onWheel (delta, e.mods.isCtrlDown());
}

} // namespace vexadaw
