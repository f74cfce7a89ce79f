/*
 * Loads a kit folder into a sampler in two passes over kit.json: first the plain samples with
 * their note ranges, then, if a map is wanted, velocity layers whose files each get a private note
 * that the map records. Both passes confine paths and count sounds through one KitReader. A
 * refused path doesn't stop loading; the first one is returned at the end, so a non-empty result
 * can accompany a partly filled sampler.
 */
#include "KitFiles.h"

#include "SafePaths.h"
#include "core/JsonText.h"
#include "core/ProjectRoot.h"

#include <algorithm>

namespace vexadaw
{

juce::File kitsFolder()
{
    return projectRoot().getChildFile ("kits");
}

namespace
{
constexpr int firstPrivateNote = 100, lastPrivateNote = 127;

struct KitReader
{
    KitSampler& sampler;
    juce::File kits, folder;
    bool openEnded = false;
    // Index of the next sound in the sampler. It must advance once per successful add, or settings
    // would land on the wrong sound; it starts at 0, so the sampler is expected to be empty
    // beforehand.
    int soundIndex = 0;
    juce::String refusal;

    /** The sample file of a kit path, or a non-existent File when it is
        missing or leads out of the kits folder (the first such path is
        remembered as the refusal). */
    juce::File sampleFile (const juce::String& path)
    {
        if (path.isEmpty())
            return {};

        auto file = resolveAgainst (folder, path);

        // Paths start at the kit's own folder but may lead anywhere inside the kits folder, so
        // kits can share samples.
        if (! isInsideFolder (file, kits))
        {
            if (refusal.isEmpty())
                refusal = "sample path outside the kits folder: " + path;

            return {};
        }

        if (isRegularFile (file))
            return file;

        // A folder is simply no sample; a FIFO or a device is refused.
        if (file.exists() && ! file.isDirectory() && refusal.isEmpty())
            refusal = "kit sample is not a regular file: " + path;

        return {};
    }

    juce::String add (const juce::File& file, double gainDb)
    {
        return sampler.addSound (file.getFullPathName(), file.getFileNameWithoutExtension(), 0.0, 0.0, (float)gainDb);
    }
};
} // namespace

juce::String loadKit (KitSampler& sampler, const juce::String& kitName, KitNoteMap* map)
{
    KitReader reader{ sampler, kitsFolder(), {}, false, 0, {} };
    reader.folder = resolveAgainst (reader.kits, kitName);

    if (kitName.isEmpty() || ! isInsideFolder (reader.folder, reader.kits) || reader.folder == reader.kits)
        return "kit name outside the kits folder: " + kitName;

    juce::String text;
    juce::var kit;
    const auto kitFile = reader.folder.getChildFile ("kit.json");

    // A missing kit.json isn't reported here; the text stays empty and the "not found" line below
    // answers.
    if (auto read = readRegularTextFile (kitFile, maxKitFileBytes, text); read.failed() && kitFile.exists())
        return "kit " + kitName + " refused: " + read.getErrorMessage();

    if (text.isNotEmpty())
        if (auto parsed = parseJsonText (text, kit); parsed.failed())
            return "kit " + kitName + " refused: kit.json " + parsed.getErrorMessage();

    if (text.isEmpty() || ! kit["samples"].isArray())
        return "kit not found or empty: " + kitName;

    reader.openEnded = (bool)kit.getProperty ("openEnded", false);

    for (auto& sample : *kit["samples"].getArray())
    {
        const auto file = reader.sampleFile (sample.getProperty ("file", "").toString());

        if (file == juce::File())
            continue;

        // A failure here ends the load and leaves the earlier sounds in the sampler, whereas a
        // layer file that fails to load is merely skipped.
        const auto error = reader.add (file, (double)sample.getProperty ("gainDb", 0.0));

        if (error.isNotEmpty())
            return error;

        sampler.setSoundParams (reader.soundIndex, (int)sample.getProperty ("keyNote", 60),
                                (int)sample.getProperty ("minNote", 0), (int)sample.getProperty ("maxNote", 127));
        sampler.setSoundOpenEnded (reader.soundIndex, reader.openEnded);
        ++reader.soundIndex;
    }

    const auto* entries = map != nullptr ? kit["velLayers"].getArray() : nullptr;

    if (entries == nullptr)
        return reader.refusal;

    // Runs on across all entries, so no private note is given twice: if the first entry loads four
    // files they take 100 to 103, and the next entry starts at 104. Once 127 is used, further
    // files are left out.
    int nextNote = firstPrivateNote;

    for (auto& entry : *entries)
    {
        const int note = (int)entry.getProperty ("note", -1);
        const auto* layers = entry["layers"].getArray();

        if (note < 0 || layers == nullptr)
            continue;

        std::vector<KitLayer> kept;

        for (auto& layer : *layers)
        {
            juce::StringArray files{ layer.getProperty ("file", "").toString() };

            if (auto* rr = layer["rr"].getArray())
                for (auto& f : *rr)
                    files.add (f.toString());

            KitLayer loaded;
            const double gainDb = (double)layer.getProperty ("gainDb", 0.0);

            for (auto& path : files)
            {
                const auto file = reader.sampleFile (path);

                if (file == juce::File() || nextNote > lastPrivateNote)
                    continue;

                if (reader.add (file, gainDb).isNotEmpty())
                    continue;

                // With key, lowest and highest note all equal, the sound answers to its private
                // note alone, at its original pitch.
                sampler.setSoundParams (reader.soundIndex, nextNote, nextNote, nextNote);
                sampler.setSoundOpenEnded (reader.soundIndex, reader.openEnded);
                loaded.notes.push_back (nextNote);
                ++reader.soundIndex;
                ++nextNote;
            }

            if (! loaded.notes.empty())
            {
                const double velHi = (double)layer.getProperty ("velHi", 1.01);
                // A velHi of 2 becomes 1.01 and -1 becomes 0; one that isn't finite would break
                // the sort's ordering, so it becomes 1.01.
                loaded.velHi = std::isfinite (velHi) ? std::clamp (velHi, 0.0, 1.01) : 1.01;
                kept.push_back (std::move (loaded));
            }
        }

        // Layers end up from softest to loudest limit; those with equal limits keep their order in
        // the file.
        std::stable_sort (kept.begin(), kept.end(),
                          [] (const KitLayer& a, const KitLayer& b) { return a.velHi < b.velHi; });

        // A repeated note replaces the layers stored before, though the private notes those took
        // stay used.
        if (! kept.empty())
            (*map)[note] = std::move (kept);
    }

    return reader.refusal;
}

} // namespace vexadaw
