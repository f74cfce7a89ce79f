/*
 * Classifies a track by words in its text, then turns the resulting piece number into a staff
 * step, notehead and voice. That number is the only link between the functions, which keep no
 * state. Piece 12 gets no special case in the lookups (step 9, cross, voice 0), so test for it
 * first.
 */
#include "ScoreDrums.h"

#include <initializer_list>

namespace vexadaw::score
{
namespace
{
// Matches substrings, case-sensitively: the text must already be lower case, and "tom" is also
// found inside "custom".
bool containsAny (const juce::String& text, std::initializer_list<const char*> words)
{
    for (auto* w : words)
        if (text.contains (w))
            return true;
    return false;
}
} // namespace

int drumPieceOf (const SongTrack& track)
{
    // The spaces stop a false word forming across two fields, such as "to" + "m1" giving "tom".
    const auto text = (track.name + " " + track.source.id + " " + track.source.preset).toLowerCase();

    // The rules are tried in this order; the first that matches decides.
    if (containsAny (text, { "vox",   "vocal", "voice", "choir", "lead",   "bass",   "pad",    "key",
                             "pluck", "chord", "arp",   "piano", "organ",  "guitar", "string", "brass",
                             "flute", "bell",  "sax",   "synth", "melody", "sketch" }))
        return 12;
    if (containsAny (text, { "kick", "bd_" }))
        return 0;
    if (containsAny (text, { "snare", "rim" }))
        return 1;
    if (containsAny (text, { "clap" }))
        return 2;
    // Must stay ahead of the plain "hat" test, which "openhat" would also match and become 3.
    if (containsAny (text, { "openhat", "open_hat", "ohat" }))
        return 4;
    if (containsAny (text, { "hat", "hh" }))
        return 3;
    if (containsAny (text, { "ride" }))
        return 6;
    if (containsAny (text, { "crash", "cym", "china", "splash" }))
        return 7;
    if (containsAny (text, { "floor" }))
        return 10;
    if (containsAny (text, { "tom" }))
        return 9;
    if (containsAny (text, { "shaker", "tamb", "guira", "cabasa", "maraca", "noise" }))
        return 11;
    // "drum" is tested last so that "snare drum" is already 1 by then.
    if (containsAny (text, { "conga", "bongo", "darbuka", "dhol", "tabla", "djembe", "timbale", "block", "cowbell",
                             "perc", "drum" }))
        return 9;
    return 12;
}

int drumStepOf (int piece)
{
    switch (piece)
    {
        case 0:
            return 1;
        // Snare and clap share a step; drumNoteheadOf tells them apart, normal against cross.
        case 1:
        case 2:
            return 5;
        case 6:
            return 8;
        case 7:
            return 11;
        case 9:
            return 6;
        case 10:
            return 3;
        default:
            return 9; // hi-hats, shaker and anything unlisted
    }
}

int drumNoteheadOf (int piece)
{
    switch (piece)
    {
        case 0:
        case 1:
        case 9:
        case 10:
            return 0;
        case 4:
            return 2;
        default:
            return 1;
    }
}

int drumVoiceOf (int piece)
{
    return piece == 0 ? 1 : 0;
}
} // namespace vexadaw::score
