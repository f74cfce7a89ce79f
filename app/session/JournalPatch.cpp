/*
 * Stores a text as its differences from an earlier text and rebuilds it from them. The writing
 * side cuts base and text by the same content rule, looks each text piece up in the base and emits
 * copy or literal steps. The reading side replays those steps into a fresh block and accepts it
 * only when size and hash match. It never cuts pieces itself, so the cutting rule decides which
 * matches are found, not whether a written patch can be read. readJournalEntry() joins this to
 * files: it takes the base's name from the patch and loads both.
 */
#include "JournalPatch.h"

#include "core/SafePaths.h"

#include <array>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace vexadaw
{

namespace
{
constexpr const char* patchMagic = "vexadaw journal patch 1";
constexpr size_t minPiece = 2 << 10, maxPiece = 64 << 10;

std::array<juce::uint64, 256> makeGear()
{
    // splitmix64 from a fixed seed: the cuts must fall in the same places
    // in every run, for the base and for the text.
    std::array<juce::uint64, 256> table{};
    juce::uint64 state = 0x9e3779b97f4a7c15ull;
    for (auto& value : table)
    {
        auto z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        value = z ^ (z >> 31);
    }
    return table;
}

// Built on the first call and shared from then on; the language makes this initialisation happen
// once even with several threads.
const std::array<juce::uint64, 256>& gear()
{
    static const auto table = makeGear();
    return table;
}

/** The length of the piece that starts at data. */
size_t pieceLength (const juce::uint8* data, size_t available)
{
    // A tail this short is one piece. The callers loop only while bytes remain, so the length is
    // at least 1 and they advance.
    if (available <= minPiece)
        return available;
    const auto& g = gear();
    const auto end = std::min (available, maxPiece);
    juce::uint64 h = 0;
    // The hash starts at zero in each piece, but no cut is tested before index 2048. By then the
    // piece's start has been shifted out, so base and text fall back into the same cuts after a
    // difference.
    for (size_t i = 0; i < end; ++i)
    {
        // Each step shifts the older bytes out: h depends on the last 64.
        h = (h << 1) + g[data[i]];
        // The top 13 bits: a cut about every 8 KiB past the smallest piece.
        if (i >= minPiece && (h >> 51) == 0)
            return i + 1;
    }
    return end;
}

// Serves both as the lookup key for pieces and as the hash line in the patch, so a change here
// would make patches already written fail their check.
juce::uint64 fnv (const void* data, size_t size)
{
    auto hash = (juce::uint64)14695981039346656037ull;
    for (size_t i = 0; i < size; ++i)
    {
        hash ^= static_cast<const juce::uint8*> (data)[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

// Keeps leading zeros: 255 gives fourteen zeros and "ff". applyJournalPatch() relies on it, since
// it wants a hash line of exactly 5 + 16 = 21 characters.
juce::String hex16 (juce::uint64 value)
{
    juce::String text;
    for (int shift = 60; shift >= 0; shift -= 4)
        text << "0123456789abcdef"[(value >> shift) & 15];
    return text;
}

struct Op
{
    bool copy;
    size_t offset, length; ///< offset in the base (copy) or the text (literal)
};

/** Reads one "\n"-ended line from pos on; false at the end or without one. */
bool readLine (const juce::MemoryBlock& block, size_t& pos, juce::String& line)
{
    const auto* data = static_cast<const char*> (block.getData());
    const auto size = block.getSize();
    const auto* feed = pos < size ? static_cast<const char*> (std::memchr (data + pos, '\n', size - pos)) : nullptr;
    // On failure pos stays where it was. A line may hold up to 400 bytes before its newline.
    if (feed == nullptr || feed - (data + pos) > 400)
        return false;
    line = juce::String::fromUTF8 (data + pos, (int)(feed - (data + pos)));
    pos = (size_t)(feed - data) + 1;
    return true;
}

/** A decimal count without sign, within the file sizes a journal holds. */
bool parseCount (const juce::String& text, juce::uint64& value)
{
    // Fifteen digits stay below 10^15, so the conversion cannot overflow a signed 64-bit value.
    if (text.isEmpty() || text.length() > 15 || ! text.containsOnly ("0123456789"))
        return false;
    value = (juce::uint64)text.getLargeIntValue();
    return true;
}
} // namespace

juce::MemoryBlock makeJournalPatch (const juce::MemoryBlock& base, const juce::String& baseName, const char* text,
                                    size_t textSize)
{
    const auto* baseBytes = static_cast<const juce::uint8*> (base.getData());
    std::unordered_map<juce::uint64, std::pair<size_t, size_t>> pieces;
    // emplace() keeps the first piece for a hash, so content repeated in the base is copied from
    // its first place.
    for (size_t at = 0; at < base.getSize();)
    {
        const auto length = pieceLength (baseBytes + at, base.getSize() - at);
        pieces.emplace (fnv (baseBytes + at, length), std::make_pair (at, length));
        at += length;
    }

    std::vector<Op> ops;
    size_t literal = 0;
    const auto* textBytes = reinterpret_cast<const juce::uint8*> (text);
    for (size_t at = 0; at < textSize;)
    {
        const auto length = pieceLength (textBytes + at, textSize - at);
        const auto found = pieces.find (fnv (textBytes + at, length));
        // Equal hashes do not prove equal bytes. The length is compared first, which keeps
        // memcmp() within both buffers.
        const bool same = found != pieces.end() && found->second.second == length &&
                          std::memcmp (baseBytes + found->second.first, textBytes + at, length) == 0;
        // Steps that continue each other are merged: a copy of 9000 bytes from 0, then a piece of
        // 5000 found at 9000, becomes "c 0 14000". A copy from elsewhere in the base needs its own
        // step.
        if (same && ! ops.empty() && ops.back().copy && ops.back().offset + ops.back().length == found->second.first)
            ops.back().length += length;
        else if (same)
            ops.push_back ({ true, found->second.first, length });
        else if (! ops.empty() && ! ops.back().copy)
            ops.back().length += length;
        else
            ops.push_back ({ false, at, length });
        if (! same)
            literal += length;
        at += length;
    }
    if (literal > textSize / 2)
        return {};

    juce::MemoryOutputStream out;
    out << patchMagic << "\nbase " << baseName << "\nsize " << juce::String ((juce::int64)textSize) << "\nhash "
        << hex16 (fnv (text, textSize)) << "\n";
    for (const auto& op : ops)
    {
        if (op.copy)
            out << "c " << juce::String ((juce::int64)op.offset) << " " << juce::String ((juce::int64)op.length)
                << "\n";
        else
        {
            // The length tells the reader where the raw bytes end, so they may hold newlines and
            // nothing is written after them.
            out << "l " << juce::String ((juce::int64)op.length) << "\n";
            out.write (text + op.offset, op.length);
        }
    }
    return out.getMemoryBlock();
}

juce::String journalPatchBase (const juce::MemoryBlock& patch)
{
    size_t pos = 0;
    juce::String magic, base;
    if (! readLine (patch, pos, magic) || magic != patchMagic || ! readLine (patch, pos, base) ||
        ! base.startsWith ("base "))
        return {};
    return base.substring (5);
}

bool applyJournalPatch (const juce::MemoryBlock& patch, const juce::MemoryBlock& base, juce::int64 limit,
                        juce::MemoryBlock& out, juce::String& error)
{
    const auto failed = [&out, &error] (const juce::String& why)
    {
        out.reset();
        error = why;
        return false;
    };
    // Cleared before anything is read, so `out` must not be the same block as `patch` or `base`.
    out.reset();
    size_t pos = 0;
    juce::String magic, baseLine, sizeLine, hashLine;
    juce::uint64 size = 0;
    if (! readLine (patch, pos, magic) || magic != patchMagic || ! readLine (patch, pos, baseLine) ||
        ! readLine (patch, pos, sizeLine) || ! sizeLine.startsWith ("size ") ||
        ! parseCount (sizeLine.substring (5), size) || ! readLine (patch, pos, hashLine) ||
        ! hashLine.startsWith ("hash ") || hashLine.length() != 21)
        return failed ("not a journal patch");
    // Tested before the block is allocated, so a header cannot ask for more memory than the limit;
    // a negative limit counts as 0.
    if (size > (juce::uint64)juce::jmax ((juce::int64)0, limit))
        return failed ("the patched text would be larger than " + juce::String (limit) + " bytes");

    // Written into its own block: `out` holds the text only once it is
    // whole and checked.
    juce::MemoryBlock built ((size_t)size);
    size_t written = 0;
    const auto append = [&built, &written] (const void* from, juce::uint64 count)
    {
        if (count > built.getSize() - written)
            return false;
        std::memcpy (static_cast<char*> (built.getData()) + written, from, (size_t)count);
        written += (size_t)count;
        return true;
    };
    const auto* patchBytes = static_cast<const char*> (patch.getData());
    while (pos < patch.getSize())
    {
        juce::String line;
        if (! readLine (patch, pos, line))
            return failed ("the patch is cut short");
        const auto words = juce::StringArray::fromTokens (line, " ", {});
        juce::uint64 a = 0, b = 0;
        bool ok = false;
        // The offset is checked first so that the subtraction cannot wrap. With a base of 100
        // bytes, "c 90 20" fails because 20 is more than the 10 left.
        if (words.size() == 3 && words[0] == "c" && parseCount (words[1], a) && parseCount (words[2], b) &&
            a <= base.getSize() && b <= base.getSize() - a)
            ok = append (static_cast<const char*> (base.getData()) + a, b);
        else if (words.size() == 2 && words[0] == "l" && parseCount (words[1], a) && a <= patch.getSize() - pos)
        {
            // pos stands just past the step's newline, on the literal's first byte, and must skip
            // them all before the next line is read.
            ok = append (patchBytes + pos, a);
            pos += (size_t)a;
        }
        if (! ok)
            return failed ("the patch holds a damaged step");
    }
    // The size test comes first: with too few steps the end of the block was never written, and it
    // is then not hashed.
    if ((juce::uint64)written != size || hex16 (fnv (built.getData(), built.getSize())) != hashLine.substring (5))
        return failed ("the patched text is not the one recorded (its base changed)");
    out.swapWith (built);
    return true;
}

juce::Result readJournalEntry (const juce::File& entry, juce::int64 limit, juce::MemoryBlock& out)
{
    out.reset();
    if (! entry.hasFileExtension ("patch"))
        return readRegularFile (entry, limit, out);

    juce::MemoryBlock patch, base;
    if (auto read = readRegularFile (entry, limit, patch); read.failed())
        return read;
    // The base is a full entry beside it, of the same song.
    const auto baseName = journalPatchBase (patch);
    const auto song = entry.getFileNameWithoutExtension().upToLastOccurrenceOf ("-", false, false);
    const auto digits = baseName.fromLastOccurrenceOf ("-", false, false).dropLastCharacters (5);
    // With song "my-song", "my-song-1600.json" fits: 7 + 1 + 4 + 5 = 17 characters.
    // "my-song-live-1600.json" has the right start and end but 22 characters, so another song's
    // entry is refused. Requiring ".json" also means a patch never rests on another patch.
    if (! baseName.startsWith (song + "-") || ! baseName.endsWith (".json") || digits.isEmpty() ||
        ! digits.containsOnly ("0123456789") || baseName.length() != song.length() + 1 + digits.length() + 5)
        return juce::Result::fail ("cannot read " + entry.getFullPathName() + ": it names no base entry of " + song);
    if (auto read = readRegularFile (entry.getSiblingFile (baseName), limit, base); read.failed())
        return read;
    juce::String error;
    if (! applyJournalPatch (patch, base, limit, out, error))
        return juce::Result::fail ("cannot read " + entry.getFullPathName() + ": " + error);
    return juce::Result::ok();
}

} // namespace vexadaw
