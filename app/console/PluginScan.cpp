/*
 * Scans VST3 plug-ins in this process while surviving plug-ins that take the process down. State
 * is carried from one run to the next by a marker file, which exists only around a plug-in's scan.
 * A run that finds one left over turns its content into a blacklist entry before scanning. The
 * cache grows file by file, so a crash loses at most the result of the plug-in that caused it.
 */
#include "console/PluginScan.h"

#include "console/SongLoading.h"
#include "core/CheckedFileOutputStream.h"
#include "core/OutsideFiles.h"
#include "core/ProjectRoot.h"
#include "engine/VexaEngine.h"
#include "program/VexadawEngineBehaviour.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>

namespace vexadaw::console
{
namespace
{
int writeFailed (const juce::File& file)
{
    std::cerr << "[k4] ERROR: cannot write " << file.getFullPathName().toRawUTF8() << "\n" << std::flush;
    return 1;
}
} // namespace

juce::File scanMarkerFile()
{
    return projectRoot().getChildFile ("app/plugins_scan_current.txt");
}

juce::File scanBlacklistFile()
{
    return projectRoot().getChildFile ("app/plugins_blacklist.txt");
}

juce::File pluginCacheFile()
{
    return projectRoot().getChildFile ("app/plugins_cache.xml");
}

juce::StringArray readScanBlacklist (const juce::File& file)
{
    juce::StringArray lines;
    juce::String text;
    if (! file.existsAsFile())
        return lines;
    if (auto read = readRegularTextFile (file, maxToolFileBytes, text); read.failed())
    {
        std::cerr << "[k4] " << read.getErrorMessage() << std::endl;
        return lines;
    }
    for (auto line : juce::StringArray::fromTokens (text, "\n", {}))
    {
        // Only the CR of a CR LF end goes; other white space stays, because the scan compares
        // whole paths exactly.
        if (line.endsWithChar ('\r'))
            line = line.dropLastCharacters (1);
        if (line.trim().isNotEmpty())
            lines.add (line);
    }
    return lines;
}

int scanPlugins()
{
    auto engine = std::make_unique<engine::Engine> ("vexadaw", std::make_unique<VexadawEngineBehaviour>());
    auto& known = engine->getKnownPluginList();
    juce::VST3PluginFormat format;
    const auto searchPath = format.getDefaultLocationsToSearch();

    const auto marker = scanMarkerFile();
    const auto blacklistFile = scanBlacklistFile();
    const auto cache = pluginCacheFile();
    if (marker.getParentDirectory().createDirectory().failed())
        return writeFailed (marker.getParentDirectory());

    // The order matters: the path is appended before the marker is deleted, so a failed append
    // leaves the marker for the next run to try again. A blank marker adds nothing and is just
    // removed.
    if (marker.existsAsFile())
    {
        juce::String crashedOn;
        if (auto read = readRegularTextFile (marker, maxToolFileBytes, crashedOn); read.failed())
            std::cerr << "[k4] " << read.getErrorMessage() << std::endl;
        crashedOn = crashedOn.trim();
        if (crashedOn.isNotEmpty())
        {
            // Through the checked writer: a link in the list's place is
            // refused, never written through.
            const auto line = crashedOn + "\r\n";
            if (auto appended = appendToRegularFile (blacklistFile, line.toRawUTF8(), line.getNumBytesAsUTF8());
                appended.failed())
            {
                std::cerr << "[k4] ERROR: " << appended.getErrorMessage().toRawUTF8() << "\n" << std::flush;
                return 1;
            }
            writeStandardOutput ("[k4] previous scan crashed on: " + crashedOn + " -> blacklisted");
        }
        if (! marker.deleteFile())
            return writeFailed (marker);
    }

    // Read only now, so that a path appended just above is already skipped in this run.
    const auto blacklist = readScanBlacklist (blacklistFile);
    // Searches subfolders; the empty File turns off the framework's own crash record, as the
    // marker does that work here.
    juce::PluginDirectoryScanner scanner (known, format, searchPath, true, juce::File(), false);
    // Not reset between files: a file that reports no name shows the last one.
    juce::String name;

    for (;;)
    {
        const auto next = scanner.getNextPluginFileThatWillBeScanned();
        if (blacklist.contains (next))
        {
            writeStandardOutput ("[scan] SKIP (blacklisted): " + next);
            // False means the skipped file was the last one. A skip touches neither marker nor
            // cache.
            if (! scanner.skipNextFile())
                break;
            continue;
        }

        // Whatever happens inside the plug-in, the marker names it until its
        // scan returns; scanning without that record would lose the crash.
        if (! marker.replaceWithText (next, false, false, nullptr))
            return writeFailed (marker);
        const bool more = scanner.scanNextFile (true, name);
        // Deleted before the cache is written, so that a failure there is not blamed on the
        // plug-in at the next start.
        if (! marker.deleteFile())
            return writeFailed (marker);
        writeStandardOutput ("[scan] " + name);

        const auto xml = known.createXml();
        // An empty folder in the cache's place would silently be replaced.
        if (xml == nullptr || cache.isDirectory() || ! xml->writeTo (cache))
            return writeFailed (cache);
        // Tested only after the cache is written, since the call that scans the last file already
        // returns false.
        if (! more)
            break;
    }

    writeStandardOutput ("[k4] plugins found: " + juce::String (known.getNumTypes()) + " -> " +
                         cache.getFullPathName());
    for (const auto& type : known.getTypes())
        writeStandardOutput ("  " + type.name + " (" + type.pluginFormatName + ")");
    return 0;
}
} // namespace vexadaw::console
