// Which cards an agent receipt makes, on which rail.
#include "agent/cards/ActionCard.h"
#include "agent/cards/ReceiptRouting.h"

#include <gtest/gtest.h>

using namespace vexadaw;

namespace
{
juce::var receipt (const juce::String& json)
{
    // Malformed text gives a void var instead of an error, so a row that expects no cards proves
    // something only if its JSON is valid.
    return juce::JSON::parse (json);
}
} // namespace

TEST (ReceiptRouting, FieldsTable)
{
    struct Case
    {
        const char* json;
        std::vector<RoutedCard> cards;
    };
    const RoutedCard fxKeys{ 0, ActionCard::fx, "set_fx", "keys", "s" };
    // Each row gives the receipt and its exact cards. Repeated fields, or several of one kind such
    // as gainDb, pan and slots, make one card. A bare "track:pad" is a sound card for add_track
    // but a mix card for another tool. A filled track_wild suppresses the mix card for notes; an
    // empty one does not. Song-wide fields go to rail 1, where buses win over automation. A field
    // with an empty track name makes nothing.
    const Case cases[] = {
        { R"({"song":"demo","tool":"set_fx","summary":"s","fields":["track:keys:fx","track:keys:fx"]})", { fxKeys } },
        { R"({"song":"demo","tool":"edit","summary":"s","fields":["track:keys:notes"],"track_wild":[]})",
          { { 0, ActionCard::mix, "edit", "keys", "s" } } },
        { R"({"song":"demo","tool":"edit","summary":"s","fields":["track:keys:notes"],"track_wild":["bass"]})", {} },
        { R"({"song":"demo","tool":"add_track","summary":"s","fields":["track:pad"]})",
          { { 0, ActionCard::sound, "add_track", "pad", "s" } } },
        { R"({"song":"demo","tool":"t","summary":"s","fields":["automation"]})",
          { { 1, ActionCard::motion, "t", "master", "s" } } },
        { R"({"song":"demo","tool":"t","summary":"s","fields":["automation","buses"]})",
          { { 1, ActionCard::busCard, "t", "buses", "s" } } },
        { R"({"song":"demo","tool":"t","summary":"s","fields":["meta:master.chain","masterGainDb"]})",
          { { 1, ActionCard::master, "t", "master", "s" } } },
        { R"({"song":"demo","tool":"t","summary":"s","fields":["track:a:source","track:a:sends","track:a:automation",
              "track:a:gainDb","track:a:pan","track:a:slots","track::fx"]})",
          { { 0, ActionCard::sound, "t", "a", "s" },
            { 0, ActionCard::sends, "t", "a", "s" },
            { 0, ActionCard::motion, "t", "a", "s" },
            { 0, ActionCard::mix, "t", "a", "s" } } },
        // A track named "fx" without an aspect is not an effect change.
        { R"({"song":"demo","tool":"t","summary":"s","fields":["track:fx"]})",
          { { 0, ActionCard::mix, "t", "fx", "s" } } },
        // Ignored: hand receipts, other songs, non-objects.
        { R"({"song":"demo","origin":"hand","tool":"t","fields":["track:keys:fx"]})", {} },
        { R"({"song":"other","tool":"t","fields":["track:keys:fx"]})", {} },
        { R"(["track:keys:fx"])", {} },
    };
    // The lists are compared in order, so the sequence of the cards counts as well.
    for (const auto& c : cases)
        EXPECT_EQ (routeReceipt (receipt (c.json), "demo"), c.cards) << c.json;
}
