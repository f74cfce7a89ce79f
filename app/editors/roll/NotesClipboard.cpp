/*
 * Writes a note list as JSON text and reads it back, and compares two lists. Reading goes through
 * gates that run from cheap to costly: the prefix, the byte count, the parse, then the shape of
 * the parsed value. The byte count and the parse report a problem, while the others just give an
 * empty list. Past the gates a bad field is replaced or limited, so it does not stop the paste.
 */
#include "editors/roll/NotesClipboard.h"

#include "core/JsonText.h"
#include "core/OutsideFiles.h"

#include <cmath>

namespace vexadaw::roll
{
namespace
{
const juce::String clipboardPrefix = "{\"vexadaw_notes\"";

// Booleans count as numbers (true reads as 1), while a numeric string takes the fallback.
double numberOr (const juce::var& object, const juce::Identifier& key, double fallback)
{
    if (auto* o = object.getDynamicObject(); o != nullptr && o->hasProperty (key))
    {
        const auto v = o->getProperty (key);
        if (v.isInt() || v.isInt64() || v.isDouble() || v.isBool())
        {
            const auto d = (double)v;
            // NaN and infinity must stop here, because the limits and the cast to int in
            // notesFromJson need a finite value.
            return std::isfinite (d) ? d : fallback;
        }
        return fallback;
    }
    return fallback;
}
} // namespace

juce::String notesToJson (const std::vector<SongNote>& notes)
{
    juce::Array<juce::var> entries;
    for (const auto& n : notes)
    {
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("s", n.start);
        entry->setProperty ("l", n.len);
        entry->setProperty ("p", n.pitch);
        entry->setProperty ("v", n.vel);
        // A note without "c" reads back as chance 1, so leaving it out loses nothing.
        if (n.chance < 1.0)
            entry->setProperty ("c", n.chance);
        entries.add (juce::var (entry));
    }
    auto* root = new juce::DynamicObject();
    root->setProperty ("vexadaw_notes", entries);
    return juce::JSON::toString (juce::var (root), true, 15);
}

std::vector<SongNote> notesFromJson (const juce::String& text, juce::String* problem)
{
    std::vector<SongNote> notes;
    if (! text.startsWith (clipboardPrefix))
        return notes;

    juce::var parsed;
    const auto refuse = [problem] (const juce::String& why)
    {
        if (problem != nullptr)
            *problem = why;
    };
    // Checked before parsing, so the size of a huge text costs no parse.
    if (text.getNumBytesAsUTF8() > (size_t)maxClipboardJsonBytes)
    {
        refuse ("clipboard text of more than " + juce::String (maxClipboardJsonBytes) + " bytes not pasted");
        return notes;
    }
    if (auto read = parseJsonText (text, parsed); read.failed())
    {
        refuse ("clipboard text not pasted: " + read.getErrorMessage());
        return notes;
    }
    if (! parsed.isObject())
        return notes;
    const auto* list = parsed.getProperty ("vexadaw_notes", {}).getArray();
    if (list == nullptr)
        return notes;

    for (const auto& entry : *list)
    {
        if (! entry.isObject())
            continue;
        SongNote n;
        n.start = numberOr (entry, "s", 0.0);
        n.len = std::max (numberOr (entry, "l", 0.0), 0.05);
        // Limited while still a double, so the cast cannot overflow: 60.9 gives 60, 1e12 gives
        // 127.
        n.pitch = (int)juce::jlimit (0.0, 127.0, std::trunc (numberOr (entry, "p", 0.0)));
        n.vel = juce::jlimit (0.0, 1.0, numberOr (entry, "v", 0.0));
        // A pasted chance outside 0..1 would reach the song file as written.
        n.chance = juce::jlimit (0.0, 1.0, numberOr (entry, "c", 1.0));
        notes.push_back (n);
    }
    return notes;
}

bool sameNotes (const std::vector<SongNote>& a, const std::vector<SongNote>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        if (std::abs (a[i].start - b[i].start) > 1.0e-9 || std::abs (a[i].len - b[i].len) > 1.0e-9 ||
            std::abs (a[i].vel - b[i].vel) > 1.0e-9 || a[i].pitch != b[i].pitch)
            return false;
    }
    return true;
}

} // namespace vexadaw::roll
