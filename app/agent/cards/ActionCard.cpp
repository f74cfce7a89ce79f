/*
 * Fills a card with a copy of what it shows from a song, sizes it for its rail, runs its entrance
 * and click, and turns stored ids and values into short names and 0..1 positions. A new card holds
 * only its texts; resync picks the data by kind, and the height methods and painters then read
 * that copy, never the song. The height follows the copied data, so it has to be asked for again
 * after a resync. All time stamps come from the same millisecond counter.
 */
#include "ActionCard.h"

#include "look/Palette.h"

#include <algorithm>
#include <cmath>

namespace vexadaw
{

ActionCard::ActionCard (int k, const juce::String& tool, const juce::String& tgt, const juce::String& det)
    : kind (k)
    , title (tool)
    , target (tgt)
    , detail (det)
    , updatedAt (now())
{
    // The card takes clicks over its whole area and keeps them from child components, so a click
    // always reaches mouseDown and mouseUp here.
    setInterceptsMouseClicks (true, false);
}

juce::uint32 ActionCard::now()
{
    return juce::Time::getMillisecondCounter();
}

void ActionCard::resync (const Song& song)
{
    if (state != live)
        return;
    // The first track with the target's name wins when names repeat. The pointer refers into the
    // caller's song and must not outlive this call, which is why the cases below copy.
    const SongTrack* track = nullptr;
    for (const auto& t : song.tracks)
        if (t.name == target)
        {
            track = &t;
            break;
        }

    switch (kind)
    {
        case fx:
            if (track != nullptr)
                chain = track->fx;
            break;
        case sound:
            if (track != nullptr)
            {
                sourceKind = track->source.kind;
                sourceId = track->source.id;
                preset = track->source.preset;
                params = track->source.params;
                sketch.clear();
                sketchLength = 0.0f;
                const auto n = track->notes.size();
                // Integer division thins long parts: 400 notes give a step of 2 and 200 dots. Up
                // to 319 notes the step stays 1, so the budget steers the density and is not a
                // hard limit. The minimum of 1 keeps the loop moving for short parts.
                const auto step = std::max<size_t> (1, n / (size_t)sketchBudget);
                for (size_t i = 0; i < n; i += step)
                {
                    const auto& note = track->notes[i];
                    sketch.push_back ({ (float)note.start, note.pitch, (float)note.vel });
                    // The maximum is needed because an early long note can end after a later short
                    // one.
                    sketchLength = std::max (sketchLength, (float)(note.start + note.len));
                }
            }
            break;
        case mix:
            if (track != nullptr)
            {
                gainDb = track->gainDb;
                pan = track->pan;
                hasLevels = true;
            }
            break;
        case sends:
            if (track != nullptr)
                sendList = track->sends;
            break;
        case motion:
            // Unlike the other track kinds, this one does not keep its old copy when no track
            // matches: it takes the song's own automation instead.
            automation = track != nullptr ? track->automation : song.automation;
            break;
        case master:
            chain = song.master;
            gainDb = song.masterGainDb;
            hasLevels = true;
            break;
        case busCard:
            buses = song.buses;
            break;
        default:
            break;
    }
    markChanged();
}

int ActionCard::itemRows (int width) const
{
    if (kind != fx && kind != master)
        return 0;
    if (chain.empty())
        return 1;
    // The 18 is the two 9 px side margins, so this counts columns as paintChain does. At width 300
    // that is 282 / 110 = 2 per row; three effects round up to two rows, and longer chains stay at
    // two.
    const int perRow = std::max (1, (width - 18) / 110);
    const int n = std::min ((int)chain.size(), 6);
    return std::min (2, (n + perRow - 1) / perRow);
}

int ActionCard::preferredHeight (int width) const
{
    // An empty list still takes one row, which holds the "cleared" or "no buses" message.
    const auto rowsOf = [] (size_t n, int most) { return std::min (std::max ((int)n, 1), most); };
    switch (kind)
    {
        case fx:
            return itemRows (width) * 59 + 43;
        case sound:
            // Knobs need the most room and win over the sketch, as in paintSound; with neither,
            // only the name panel remains.
            return ! params.empty() ? 95 : (sketch.empty() ? 75 : 89);
        case mix:
            return 73;
        case sends:
            return rowsOf (sendList.size(), 3) * 16 + 43;
        case motion:
            return rowsOf (automation.size(), 2) * 14 + 65;
        case master:
            return itemRows (width) * 59 + 61;
        case busCard:
            return rowsOf (buses.size(), 3) * 16 + 43;
        case ears:
            return 62;
        default:
            return 59;
    }
}

juce::Colour ActionCard::cardColour() const
{
    switch (state)
    {
        case live:
            return Palette::violet;
        case accepted:
            return Palette::green;
        case passed:
            return Palette::pink;
        case selection:
            return Palette::accent;
        default:
            return Palette::textFaint;
    }
}

void ActionCard::animateEntrance()
{
    // The unsigned difference stays right when the counter wraps. The smoothstep below eases both
    // ends: after 210 ms x and t are both 0.5, so the card is half opaque, at scale 0.9775 and 7
    // px low. entranceAt has to be stamped first.
    const float x = juce::jlimit (0.0f, 1.0f, (float)(now() - entranceAt) / 420.0f);
    const float t = x * x * (3.0f - 2.0f * x);
    setAlpha (t);
    if (t < 1.0f)
    {
        const float scale = 0.955f + 0.045f * t;
        const auto centre = getLocalBounds().toFloat().getCentre();
        setTransform (juce::AffineTransform::scale (scale, scale, centre.x, centre.y)
                          .translated ((1.0f - t) * entranceOffset, (1.0f - t) * 14.0f));
    }
    else
    {
        // The finished card gets the identity transform, so no leftover scale or offset affects
        // its drawing or hit testing.
        setTransform ({});
    }
    repaint();
}

void ActionCard::mouseDown (const juce::MouseEvent&)
{
    dragged = false;
}

void ActionCard::mouseUp (const juce::MouseEvent& e)
{
    // Only a plain click copies; releasing after a drag must leave the clipboard alone.
    if (dragged || e.mouseWasDraggedSinceMouseDown())
        return;
    const auto text = title + " " + target + ": " + detail;
    if (onCopy)
        onCopy (text);
    else
        juce::SystemClipboard::copyTextToClipboard (text);
    // This stamp makes paint show the "copied" note for 900 ms.
    copiedAt = now();
    repaint();
}

//==============================================================================

juce::String cardKindLabel (int kind)
{
    static const char* const labels[] = { "FX", "SOUND", "MIX", "SENDS", "MOTION", "MASTER", "BUSES", "EARS" };
    return kind >= 0 && kind < 8 ? juce::String (labels[kind]) : juce::String();
}

juce::String effectShortName (const juce::String& id)
{
    if (id.startsWith ("fx_"))
        return id.substring (3);
    if (id.startsWith ("vst3:"))
        return id.substring (5);
    // An id without a slash comes back whole. The prefixes are tested first, so a path after
    // "vst3:" keeps its slashes.
    return id.fromLastOccurrenceOf ("/", false, false);
}

juce::StringArray chainKnobNames (const SongFx& effect)
{
    static const char* const preferred[] = { "ceiling", "cutoff", "mix",  "level", "amount", "drive", "knob",    "gain",
                                             "res",     "time",   "size", "freq",  "width",  "depth", "feedback" };
    juce::StringArray chosen;
    for (const char* name : preferred)
        if (chosen.size() < 3 && effect.params.count (name) > 0)
            chosen.add (name);
    for (const auto& [name, value] : effect.params)
    {
        juce::ignoreUnused (value);
        if (chosen.size() >= 3)
            break;
        if (! chosen.contains (name))
            chosen.add (name);
    }
    return chosen;
}

float chainKnobNorm (const juce::String& name, float v)
{
    // Each group maps its own range and the final clamp catches the rest. A cutoff is logarithmic
    // from 20 Hz to 20 kHz, so about 632 Hz sits at 0.5; a level of 0 dB gives 24 / 30 = 0.8.
    // Unknown names use a curve that never leaves the range: 0 gives 0.5, 1 gives 0.75 and -1
    // gives 0.25.
    float n;
    if (name == "mix" || name == "amount" || name == "width" || name == "depth" || name == "feedback")
        n = v;
    else if (name == "ceiling")
        n = (v + 3.0f) / 3.0f;
    else if (name == "level" || name == "gain" || name == "makeup")
        n = (juce::jlimit (-24.0f, 6.0f, v) + 24.0f) / 30.0f;
    else if (name == "cutoff" || name == "freq")
        n = std::log (std::max (v, 20.0f) / 20.0f) / std::log (1000.0f);
    else if (name == "knob" || name == "pan")
        n = 0.5f * v + 0.5f;
    else if (name == "drive" || name == "res" || name == "size")
        n = v / 4.0f;
    else if (name == "time")
        n = v / 1.5f;
    else
        n = 0.5f * v / (std::abs (v) + 1.0f) + 0.5f;
    return juce::jlimit (0.0f, 1.0f, n);
}

juce::StringArray soundKnobNames (const SongParams& params)
{
    static const char* const keywords[] = { "cutoff", "filter", "reso",   "res", "env",    "osc",     "amp gain",
                                            "gain",   "drive",  "detune", "mix", "attack", "release", "pan" };
    juce::StringArray chosen;
    // Each keyword adds at most one name, matched anywhere and without regard to case. "Filter
    // Cutoff" is taken by "cutoff", so "filter" can then add a different parameter. Free places
    // are filled in map order.
    for (const char* keyword : keywords)
    {
        if (chosen.size() >= 4)
            break;
        for (const auto& [name, value] : params)
        {
            juce::ignoreUnused (value);
            if (! chosen.contains (name) && name.toLowerCase().contains (keyword))
            {
                chosen.add (name);
                break;
            }
        }
    }
    for (const auto& [name, value] : params)
    {
        juce::ignoreUnused (value);
        if (chosen.size() >= 4)
            break;
        if (! chosen.contains (name))
            chosen.add (name);
    }
    return chosen;
}

juce::String panText (double pan)
{
    if (std::abs (pan) < 0.005)
        return "pan C";
    return juce::String ("pan ") + (pan < 0.0 ? "L" : "R") + juce::String (juce::roundToInt (std::abs (pan) * 50.0));
}

float sendBarFraction (double levelDb)
{
    // 0 dB gives 30 * 0.94 / 36 + 0.06, about 0.84.
    return (float)((juce::jlimit (-30.0, 6.0, levelDb) + 30.0) * 0.94 / 36.0 + 0.06);
}

float gainTrackFraction (double gainDb)
{
    return (float)((juce::jlimit (-24.0, 6.0, gainDb) + 24.0) / 30.0);
}

} // namespace vexadaw
