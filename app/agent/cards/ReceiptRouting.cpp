/*
 * Translates one agent receipt into the inspector cards it should raise. Song-wide fields are
 * collected into flags first and give the master rail cards, then the "track:" fields are walked
 * in order for the track rail. It keeps no state between calls.
 */
#include "ReceiptRouting.h"

#include "ActionCard.h"

#include <set>
#include <utility>

namespace vexadaw
{

std::vector<RoutedCard> routeReceipt (const juce::var& receipt, const juce::String& currentSong)
{
    std::vector<RoutedCard> out;
    if (! receipt.isObject() || receipt.getProperty ("origin", {}).toString() == "hand" ||
        receipt.getProperty ("song", {}).toString() != currentSong)
        return out;

    const auto tool = receipt.getProperty ("tool", {}).toString();
    const auto summary = receipt.getProperty ("summary", {}).toString();
    juce::StringArray fields;
    if (const auto* list = receipt.getProperty ("fields", {}).getArray())
        for (const auto& field : *list)
            if (field.isString())
                fields.add (field.toString());
    const auto* wildList = receipt.getProperty ("track_wild", {}).getArray();
    const bool wild = wildList != nullptr && ! wildList->isEmpty();

    // Flags rather than direct pushes, so several master fields still give one card. Automation
    // gets its own card only when neither buses nor master has one.
    bool buses = false, master = false, automation = false;
    for (const auto& field : fields)
    {
        if (field == "buses")
            buses = true;
        else if (field == "master" || field == "masterGainDb" || field.startsWith ("meta:master"))
            master = true;
        else if (field == "meta:automation" || field == "automation")
            automation = true;
    }
    if (buses)
        out.push_back ({ 1, ActionCard::busCard, tool, "buses", summary });
    if (master)
        out.push_back ({ 1, ActionCard::master, tool, "master", summary });
    if (automation && ! buses && ! master)
        out.push_back ({ 1, ActionCard::motion, tool, "master", summary });

    std::set<std::pair<juce::String, int>> seen;
    for (const auto& field : fields)
    {
        if (! field.startsWith ("track:"))
            continue;
        // "track:Bass:fx" leaves "Bass:fx", which splits into the name "Bass" and the aspect
        // ":fx".
        const auto rest = field.substring (6);
        const auto name = rest.upToFirstOccurrenceOf (":", false, false);
        if (name.isEmpty())
            continue;
        // The aspect is what follows the name's colon: a track called "fx"
        // with no aspect is not an effect change.
        const auto aspect = rest.containsChar (':') ? rest.fromLastOccurrenceOf (":", true, false) : juce::String();
        // A known aspect decides before the tool does. Slot changes give no card, and any other
        // field falls back to a mix card unless the receipt has wildcard tracks.
        int kind;
        if (aspect == ":fx")
            kind = ActionCard::fx;
        else if (aspect == ":source")
            kind = ActionCard::sound;
        else if (aspect == ":sends")
            kind = ActionCard::sends;
        else if (aspect == ":automation")
            kind = ActionCard::motion;
        else if (aspect == ":gainDb" || aspect == ":pan")
            kind = ActionCard::mix;
        else if (aspect == ":slots")
            continue;
        else if (tool == "add_track" || tool == "use_preset")
            kind = ActionCard::sound;
        else if (! wild)
            kind = ActionCard::mix;
        else
            continue;
        // insert reports false for a pair already seen, so gainDb and pan changes on one track
        // share a single mix card.
        if (seen.insert ({ name, kind }).second)
            out.push_back ({ 0, kind, tool, name, summary });
    }
    return out;
}

} // namespace vexadaw
