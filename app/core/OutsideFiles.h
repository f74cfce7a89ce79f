#pragma once

#include "core/SafePaths.h"

#include <vector>

namespace vexadaw
{

/** Reading the files that a user, an agent or another program can leave
    where the program looks: preferences, key maps, conversations, requests,
    answers and reports of tools. Every such read goes through
    readRegularFile() (opened without blocking, regular files only, a size
    limit per role) and every JSON text through parseJsonText() (nesting
    limited), so a FIFO, a device, a huge or a deeply nested file is refused
    with its reason instead of hanging or crashing the reader. */

/** The largest files read whole, by role (bytes); songs, captures, presets
    and kits have theirs in SafePaths.h. */
/// Preferences, view state, key maps, personas, controller profiles, genres,
/// the skills registry, model lists and other small settings files.
constexpr juce::int64 maxSettingsFileBytes = (juce::int64)4 << 20;
/// A conversation's JSON lines (songs/.chat/...).
constexpr juce::int64 maxChatFileBytes = (juce::int64)64 << 20;
/// What an agent or a tool leaves for the program: requests, answers,
/// progress, candidates, reports, logs and lists.
constexpr juce::int64 maxToolFileBytes = (juce::int64)16 << 20;
/// One line of a JSON-lines file; a longer line is skipped.
constexpr juce::int64 maxJsonLineBytes = (juce::int64)1 << 20;
/// Clipboard text that is parsed as JSON; longer text is not pasted.
constexpr int maxClipboardJsonBytes = 16 << 20;

/** Reads a whole file through readRegularTextFile() and parses it with
    parseJsonText(). On failure `result` is void and the message names the
    file and the reason: "cannot read <path>: not a regular file", "...:
    larger than N bytes", "...: 1:7: error: ..." (a missing file says "No such
    file or directory"). Any thread. */
juce::Result readJsonFile (const juce::File& file, juce::int64 maxBytes, juce::var& result);

/** Reads a JSON-lines file whole through readRegularFile() and parses each
    line (LF or CR LF ends, UTF-8) with parseJsonText(). A line longer than
    maxJsonLineBytes or one that does not parse is skipped (and counted in
    `skippedLines` when given); blank lines are skipped without counting.
    Fails only when the file cannot be read, with `values` empty. Any
    thread. */
juce::Result readJsonLinesFile (const juce::File& file, juce::int64 maxBytes, std::vector<juce::var>& values,
                                int* skippedLines = nullptr);

/** Reads at most maxBytes bytes of a regular file from byte `offset` on (a
    file that another process appends to), opened without blocking. On
    success `fileSize` is the file's size when it was read and `content`
    holds the bytes read (empty when offset is at or past the end). On
    failure `content` is empty and the result says why ("cannot read <path>:
    ..."). Any thread. */
juce::Result readRegularFileRange (const juce::File& file, juce::int64 offset, juce::int64 maxBytes,
                                   juce::MemoryBlock& content, juce::int64& fileSize);

/** Writes the line to standard error, once per distinct text for the life of
    the process: for readers that run often and whose callers have no other
    place to report (a preference is read each time it is asked for). Any
    thread. */
void reportOnce (const juce::String& line);

} // namespace vexadaw
