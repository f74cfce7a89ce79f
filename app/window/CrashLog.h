#pragma once

#include <juce_core/juce_core.h>

namespace vexadaw
{

/** The crash log of vexadaw: agent/ipc/app_crash.log under the project root
    gets one entry per crash, appended and never truncated:

        "== CRASH " date-time ["  exe ino=N size=N mtime=N"] " ==\n"
        the crashing thread's backtrace, "\n"

    and agent/ipc/app_crash.maps is replaced with the process's memory map
    (/proc/self/maps, "\r\n" line ends). The date and time are local, on a
    12-hour clock with seconds ("12 Dec 2026 5:08:10pm").

    A crash may happen inside the allocator, so the handler neither allocates
    nor takes a lock: installCrashHandler() resolves the paths, creates the
    folder, fixes the time-zone offset and loads the unwinder up front; the
    handler writes with write(2) and backtrace_symbols_fd(), then lets the
    signal end the process with its default action.

    The handler runs on an alternate signal stack of the thread that called
    installCrashHandler(), so a stack overflow there (deeply nested input on
    the message thread) is logged too; other threads run it on their own
    stack.

    installCrashHandler() on the message thread at start-up (again to move
    the log, e.g. in tests); the handler runs on whichever thread crashed. */
void installCrashHandler (const juce::File& projectRoot);

/** The log and maps files of a project root. */
juce::File crashLogFile (const juce::File& projectRoot);
juce::File crashMapsFile (const juce::File& projectRoot);

/** Writes one entry for the signal now (what the handler does); for tests. */
void writeCrashLog (int signalNumber);

/** The entry's date and time text of a moment given as seconds since 1970
    shifted into local time: "12 Dec 2026 5:08:10pm". Writes into `out`
    (at least 32 bytes), returns the length. Allocation-free. */
int formatCrashTime (long long localSeconds, char* out);

} // namespace vexadaw
