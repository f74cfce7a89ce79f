/*
 * Gathers the lists and labels the browser rail shows, from the Faust ids, the project folders and
 * the JSON files under the root. readRailSources drives the rest: it collects names, reads each
 * crate file and the groove library through readJson, and passes the parsed values to crateLabel
 * and grooveLabel. Label maps are keyed by name and hold non-empty labels only, so a name without
 * an entry simply has no detail to show.
 */
#include "RailSources.h"

#include "core/OutsideFiles.h"
#include "plugins/faust/BuiltinDsp.h"

#include <cmath>
#include <iostream>

namespace vexadaw
{

juce::StringArray placeableVoiceIds()
{
    juce::StringArray ids;
    for (const auto& id : faustIds())
    {
        const juce::String name (id);
        if (! name.startsWith ("fx_") && name != "master_limiter" && name != "test_sine")
            ids.add (name);
    }
    return ids;
}

juce::StringArray kitFolderNames (const juce::File& root)
{
    juce::StringArray names;
    for (const auto& entry :
         juce::RangedDirectoryIterator (root.getChildFile ("kits"), false, "*", juce::File::findDirectories))
        names.add (entry.getFile().getFileName());
    return names;
}

juce::Array<juce::File> crateFiles (const juce::File& root)
{
    auto files =
        root.getChildFile ("songs").getChildFile ("crate").findChildFiles (juce::File::findFiles, false, "*.json");
    // The order in which a directory is listed is not guaranteed, so the sort keeps the rail
    // stable between reads.
    std::sort (files.begin(), files.end(),
               [] (const juce::File& a, const juce::File& b)
               { return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0; });
    return files;
}

juce::String crateLabel (const juce::var& song)
{
    juce::String tempo, key;
    if (song.isObject())
    {
        const auto bpm = song.getProperty ("bpm", 0.0);
        // Only real numbers count as a tempo; the text "98" gives 0 and so no tempo. A bpm of 97.6
        // is shown as "98".
        const double value = bpm.isDouble() || bpm.isInt() || bpm.isInt64() ? (double)bpm : 0.0;
        if (value > 0.0 && std::isfinite (value))
            tempo = juce::String ((juce::int64)std::llround (value));
        const auto k = song.getProperty ("key", juce::var());
        if (k.isString())
            key = k.toString().replace (" minor", "m").replace (" major", "");
    }
    if (tempo.isNotEmpty() && key.isNotEmpty())
        return tempo + " - " + key;
    // At most one part is non-empty here, so joining them yields that part or an empty label.
    return tempo + key;
}

juce::String grooveLabel (const juce::String& prov)
{
    if (prov.startsWith ("extracted-audio:"))
    {
        auto name = prov.fromFirstOccurrenceOf (":", false, false);
        if (name.contains (".wav"))
            name = name.upToFirstOccurrenceOf (".wav", false, false);
        // The prefix goes before the cut, so it uses up none of the 14 characters:
        // "extracted-audio:import_MyLongLoopName01.wav" becomes "from MyLongLoopName".
        return "from " + name.replace ("import_", "").substring (0, 14);
    }
    if (! prov.contains ("("))
        return {};
    auto inner = prov.fromFirstOccurrenceOf ("(", false, false);
    // Each pass leaves the text whole when its stop is absent, so the result ends at whichever
    // stop comes first: "swing (funk break: bars 1-2)" gives "funk break".
    for (auto stop : { ":", ",", ")" })
        inner = inner.upToFirstOccurrenceOf (stop, false, false);
    inner = inner.trim();
    if (inner.length() > 18)
    {
        inner = inner.substring (0, 18);
        // Drops the word the cut may have split: "second line drummer groove" is cut to "second
        // line drumme" and then to "second line". A single long word keeps its 18 characters.
        if (inner.containsChar (' '))
            inner = inner.upToLastOccurrenceOf (" ", false, false);
    }
    return inner;
}

namespace
{

// A missing file gives a void var silently, while one that exists but cannot be read or parsed is
// also reported. Callers treat void as having no label or no grooves.
juce::var readJson (const juce::File& file)
{
    juce::var parsed;
    if (file.existsAsFile())
        if (auto read = readJsonFile (file, maxSongFileBytes, parsed); read.failed())
            reportOnce ("[rail] " + read.getErrorMessage());
    return parsed;
}

} // namespace

RailSources readRailSources (const juce::File& root, const juce::StringArray& pluginNames, bool printLines)
{
    RailSources s;
    s.instruments = placeableVoiceIds();
    s.kits = kitFolderNames (root);
    for (const auto& name : pluginNames)
        s.plugins.addIfNotAlreadyThere (name);

    for (const auto& file : crateFiles (root))
    {
        const auto name = file.getFileNameWithoutExtension();
        s.crate.add (name);
        const auto label = crateLabel (readJson (file));
        if (label.isNotEmpty())
            s.crateLabels[name] = label;
        if (printLines)
            std::cout << "[rail] crate " << name << " label \"" << label << "\"" << std::endl;
    }

    const auto grooves = readJson (root.getChildFile ("library").getChildFile ("grooves.json"));
    if (auto* object = grooves.getDynamicObject())
    {
        for (const auto& property : object->getProperties())
        {
            const auto name = property.name.toString();
            s.grooves.add (name);
            // A groove that is not an object, or has no "prov" text, is still listed, just without
            // a label.
            const auto prov = property.value.getProperty ("prov", juce::var());
            const auto label = prov.isString() ? grooveLabel (prov.toString()) : juce::String();
            if (label.isNotEmpty())
                s.grooveLabels[name] = label;
            if (printLines)
                std::cout << "[rail] groove " << name << " label \"" << label << "\"" << std::endl;
        }
        // Sorting after the loop is harmless to the labels, which are found by name and not by
        // position. The printed lines keep the file's order.
        std::sort (s.grooves.begin(), s.grooves.end(),
                   [] (const juce::String& a, const juce::String& b) { return a.compareIgnoreCase (b) < 0; });
    }
    return s;
}

} // namespace vexadaw
