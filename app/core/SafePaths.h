#pragma once

#include <juce_core/juce_core.h>

namespace vexadaw
{

/** Where files named by a song may come from. A song can be written by an
    agent, so the paths it names are confined: nothing here follows a name
    out of the folders it belongs to. Pure apart from reading the file
    system's links; any thread. */

/** The file a path names: an absolute path unchanged, any other path
    relative to base. */
juce::File resolveAgainst (const juce::File& base, const juce::String& path);

/** True when the file, after following links and removing "." and ".."
    parts, is the folder itself or lies below it (both need not exist). */
bool isInsideFolder (const juce::File& file, const juce::File& folder);

/** The folders that "nam:" and "clap:" effect slots may name files in: the
    project root, then the user's and the system's CLAP folders (~/.clap,
    /usr/local/lib/clap, /usr/lib/clap). */
juce::Array<juce::File> pluginFileFolders();

/** The file of a "nam:" or "clap:" slot path (trimmed, relative to the
    project root unless absolute), or a non-existent File with `problem` set
    to "path outside the project and plug-in folders: " + the path when it
    resolves outside pluginFileFolders(). */
juce::File resolvePluginFile (const juce::String& path, juce::String& problem);

/** The file a song's audio clip or slot names (relative to the project root
    unless absolute), or a non-existent File with `problem` set to "audio
    file outside the project: " + the path when it resolves outside the
    project root. */
juce::File resolveProjectAudioFile (const juce::String& path, juce::String& problem);

} // namespace vexadaw
