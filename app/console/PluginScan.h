#pragma once

#include <juce_core/juce_core.h>

namespace vexadaw::console
{
/** The scan files, all in "app" below the project root: the marker that
    holds the plug-in file being scanned, the blacklist (one path a line,
    CR LF) and the known-plug-in cache (the framework's known-list XML). */
juce::File scanMarkerFile();
juce::File scanBlacklistFile();
juce::File pluginCacheFile();

/** The blacklist's lines: LF or CR LF line ends; empty and white-space-only
    lines left out; the other lines as they stand. A missing file gives none. */
juce::StringArray readScanBlacklist (const juce::File&);

/** k4 scan-plugins: scans the standard VST3 folders with a bare engine into
    its known-plug-in list and rewrites the cache after every file. Before a
    file is opened its path is written to the marker, which is deleted when
    the scan of that file returns; a marker found at the start names the file
    a previous scan died in, which is appended to the blacklist and skipped
    from then on (exact, case-sensitive match). Progress and the list of
    known types go to standard output. Exit code 0; 1 with a line on
    standard error when "app", the marker, the blacklist or the cache cannot
    be written. Message thread. */
int scanPlugins();
} // namespace vexadaw::console
