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
    resolves outside pluginFileFolders(), or "plug-in file is not a regular
    file: " + the path when it names a folder, FIFO, device or socket. */
juce::File resolvePluginFile (const juce::String& path, juce::String& problem);

/** The file a song's audio clip or slot names (relative to the project root
    unless absolute), or a non-existent File with `problem` set to "audio
    file outside the project: " + the path when it resolves outside the
    project root, or to "audio file is not a regular file: " + the path when
    it names a folder, a FIFO, a device or a socket. */
juce::File resolveProjectAudioFile (const juce::String& path, juce::String& problem);

/** True when the file, after following links, is a regular file (not a
    folder, FIFO, device or socket). */
bool isRegularFile (const juce::File& file);

/** The largest files read whole from what a song names (bytes): a song
    itself, a spectral capture or a plug-in preset, and a kit's "kit.json". */
constexpr juce::int64 maxSongFileBytes = (juce::int64)256 << 20;
constexpr juce::int64 maxCaptureFileBytes = (juce::int64)64 << 20;
constexpr juce::int64 maxPresetFileBytes = (juce::int64)64 << 20;
constexpr juce::int64 maxKitFileBytes = (juce::int64)4 << 20;

/** Reads a whole file named by a song or a project file: opened without
    blocking (a FIFO cannot hang the reader), and only when it is a regular
    file of at most maxBytes bytes. On failure `content` is empty and the
    result says why ("cannot read <path>: ..."). Any thread. */
juce::Result readRegularFile (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& content);

/** The read under readRegularFile() and readRegularFileRange(): opened
    without blocking, regular files only, at most maxBytes bytes from the
    offset; with refuseLarger a file of more than maxBytes bytes is refused
    instead. `fileSize` is the file's size when it was read (0 on failure). */
juce::Result readRegularFilePart (const juce::File& file, juce::int64 offset, juce::int64 maxBytes, bool refuseLarger,
                                  juce::MemoryBlock& content, juce::int64& fileSize);

/** As readRegularFile(), as text decoded like juce::File::loadFileAsString()
    (UTF-8, a byte-order mark dropped; UTF-16 with a byte-order mark). */
juce::Result readRegularTextFile (const juce::File& file, juce::int64 maxBytes, juce::String& text);

/** True when both name one existing file (same device and inode, links
    followed). */
bool isSameFile (const juce::File& a, const juce::File& b);

/** Why a program may not write its output to this file, or an empty text:
    "<output> is not a regular file" when it exists (links followed) and is
    a folder, device, FIFO or socket, which a rename would replace; "<output>
    is the input file <input>" when it is the same file (same device and
    inode, so links and hard links count) as one of the inputs. */
juce::String outputFileProblem (const juce::File& output, const juce::Array<juce::File>& inputs);

} // namespace vexadaw
