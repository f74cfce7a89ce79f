#pragma once

#include <juce_core/juce_core.h>

namespace vexadaw
{

/** Where the program and the agent sidecar meet: the IPC folder is the one
    VEXADAW_IPC names when it is set, else agent/ipc under the project root
    (read on every call). The process id and crash log of the sidecar always
    live in agent/ipc under the root. None of these create anything. */
juce::File agentIpcDirectory();
juce::File agentRequestFile();   ///< request.json in the IPC folder
juce::File agentCancelFile();    ///< cancel in the IPC folder
juce::File agentEventsFile();    ///< events.jsonl in the IPC folder
juce::File agentReceiptsFile();  ///< receipts.jsonl in the IPC folder
juce::File agentHeartbeatFile(); ///< alive in the IPC folder
juce::File sidecarPidFile();     ///< agent/ipc/sidecar.pid under the root
juce::File sidecarCrashLog();    ///< agent/ipc/sidecar_crash.log under the root
juce::File sidecarScript();      ///< agent/sidecar.py under the root
juce::File agentKeyFile();       ///< agent/.byok under the root

/** The user's application-data folder of the program (~/.config/vexadaw). */
juce::File vexadawConfigDirectory();

/** The text as a JSON string literal, escaped by the program's JSON writer. */
juce::String jsonString (const juce::String& text);

/** Replaces a file's content with `bytes` so that a reader never sees a part
    of it: writes a temporary file beside it, flushes it, checks its size, sets
    the permission bits (`mode`, e.g. 0600) and renames it over the target.
    Creates the parent folder. On failure the target is untouched and the
    result names the file and the reason. Any thread. */
juce::Result replaceFileAtomically (const juce::File& target, const juce::MemoryBlock& bytes, int mode = 0644);
juce::Result replaceFileAtomically (const juce::File& target, const juce::String& text, int mode = 0644);

/** Deletes a file; succeeds when it is gone afterwards (also when it never
    existed). */
juce::Result deleteFileChecked (const juce::File& file);

} // namespace vexadaw
