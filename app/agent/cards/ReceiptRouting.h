#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace vexadaw
{

/** One inspector card a receipt asks for. */
struct RoutedCard
{
    int rail = 0; ///< 0 the track rail, 1 the master rail
    int kind = 0; ///< ActionCard::Kind
    juce::String tool, target, detail;

    bool operator== (const RoutedCard& o) const
    {
        return rail == o.rail && kind == o.kind && tool == o.tool && target == o.target && detail == o.detail;
    }
};

/** The cards an agent receipt of receipts.jsonl turns into: BUSES, MASTER
    or master MOTION cards on the master rail from its song-wide fields, and
    one card per (track, kind) on the track rail from its "track:" fields,
    the kind by the field's aspect. Hand receipts, receipts of another song
    and anything that is not an object give none. Pure. */
std::vector<RoutedCard> routeReceipt (const juce::var& receipt, const juce::String& currentSong);

} // namespace vexadaw
