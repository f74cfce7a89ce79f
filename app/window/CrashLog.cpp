/*
 * Appends a crash entry to a log when a fatal signal arrives, and saves the process's memory map
 * beside it. Installation does the work a signal handler must not do: it copies the paths into
 * static buffers, fixes the UTC offset, runs a first backtrace and only then registers the
 * handler. At crash time the code reads that static state, formats text by hand into stack buffers
 * and uses direct system calls. The log entry is written and closed before the maps are copied, so
 * trouble with the maps can't cost the entry.
 */
#include "CrashLog.h"

#include <csignal>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexadaw
{
namespace
{
// Everything the handler needs, prepared before any crash can happen.
char logPath[4096] = {};
// An empty string here switches the maps copy off while the log still works.
char mapsPath[4096] = {};
char mapsTempPath[4096] = {};
long utcOffsetSeconds = 0;

const int crashSignals[] = { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT };

// The handler's own stack: a thread that overflowed its stack has none left
// to run the handler on. Static, so that a crash never needs the allocator.
alignas (16) char alternateStack[256 * 1024];

// Needs room for the terminator: with 4096 bytes, a path of 4095 fits and one of 4096 is refused.
// On false the target is untouched, so the caller empties it.
bool copyPath (const juce::File& file, char* target, size_t size)
{
    auto text = file.getFullPathName().toStdString();
    if (text.size() + 1 > size)
        return false;
    std::memcpy (target, text.c_str(), text.size() + 1);
    return true;
}

// A write may take only part of the data, so this loops over the rest. On an error or zero it
// drops what remains.
void writeAll (int fd, const char* data, size_t length)
{
    while (length > 0)
    {
        auto n = ::write (fd, data, length);
        if (n <= 0)
            return;
        data += n;
        length -= (size_t)n;
    }
}

void writeText (int fd, const char* text)
{
    writeAll (fd, text, std::strlen (text));
}

// Digits come out last first and are then reversed: 407 is collected as 7, 0, 4 and stored as
// "407", returning 3. Zero still gives one digit. No terminator is added, so callers must use the
// returned length.
int formatUnsigned (unsigned long long value, char* out)
{
    char digits[24];
    int n = 0;
    do
    {
        digits[n++] = (char)('0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (int i = 0; i < n; ++i)
        out[i] = digits[n - 1 - i];
    return n;
}

void writeNumber (int fd, unsigned long long value)
{
    char text[24];
    writeAll (fd, text, (size_t)formatUnsigned (value, text));
}

// Replaces the maps file through a temporary one, turning "\n" into "\r\n".
void writeMaps()
{
    if (mapsPath[0] == 0)
        return;
    int in = ::open ("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return;
    int out = ::open (mapsTempPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out >= 0)
    {
        // Twice the input size, since a chunk made only of newlines doubles in length.
        char buffer[2048], converted[4096];
        for (;;)
        {
            auto n = ::read (in, buffer, sizeof (buffer));
            if (n <= 0)
                break;
            size_t m = 0;
            for (ssize_t i = 0; i < n; ++i)
            {
                if (buffer[i] == '\n')
                    converted[m++] = '\r';
                converted[m++] = buffer[i];
            }
            writeAll (out, converted, m);
        }
        ::close (out);
        ::rename (mapsTempPath, mapsPath);
    }
    ::close (in);
}

void crashSignalHandler (int signalNumber)
{
    writeCrashLog (signalNumber);
    // Default action: the process ends (and dumps core where allowed).
    ::signal (signalNumber, SIG_DFL);
    ::raise (signalNumber);
}
} // namespace

juce::File crashLogFile (const juce::File& root)
{
    return root.getChildFile ("agent/ipc/app_crash.log");
}
juce::File crashMapsFile (const juce::File& root)
{
    return root.getChildFile ("agent/ipc/app_crash.maps");
}

// Writes text such as "1 Jan 1970 12:00:00am" and returns its length without the terminator. Input
// is seconds already shifted to local time.
int formatCrashTime (long long localSeconds, char* out)
{
    static const char* const months[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    long long days = localSeconds / 86400;
    long long secondsOfDay = localSeconds % 86400;
    // Division rounds toward zero, so times before 1970 need a borrow: -1 becomes day -1, second
    // 86399.
    if (secondsOfDay < 0)
    {
        secondsOfDay += 86400;
        --days;
    }

    // Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
    long long z = days + 719468;
    // An era is 400 years, or 146097 days. Day 0 gives z 719468, era 4 and day 135080 of that era,
    // hence year 369 of it and y 1969.
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    long long doe = z - era * 146097;
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long y = yoe + era * 400;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March, which puts the leap day at the year's end. For day 0, doy 306 gives
    // mp 10 and d 1, which is January; January and February belong to the next civil year, so y
    // becomes 1970.
    long long mp = (5 * doy + 2) / 153;
    long long d = doy - (153 * mp + 2) / 5 + 1;
    long long m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2)
        ++y;

    const int hour24 = (int)(secondsOfDay / 3600);
    const int minute = (int)(secondsOfDay / 60 % 60);
    const int second = (int)(secondsOfDay % 60);
    const int hour12 = hour24 % 12 == 0 ? 12 : hour24 % 12;

    int n = formatUnsigned ((unsigned long long)d, out);
    out[n++] = ' ';
    std::memcpy (out + n, months[m - 1], 3);
    n += 3;
    out[n++] = ' ';
    n += formatUnsigned ((unsigned long long)(y < 0 ? 0 : y), out + n);
    out[n++] = ' ';
    n += formatUnsigned ((unsigned long long)hour12, out + n);
    out[n++] = ':';
    out[n++] = (char)('0' + minute / 10);
    out[n++] = (char)('0' + minute % 10);
    out[n++] = ':';
    out[n++] = (char)('0' + second / 10);
    out[n++] = (char)('0' + second % 10);
    out[n++] = hour24 < 12 ? 'a' : 'p';
    out[n++] = 'm';
    out[n] = 0;
    return n;
}

void writeCrashLog (int)
{
    // An empty path means no usable log, and skips the maps as well.
    if (logPath[0] == 0)
        return;

    // As appendToRegularFile() opens (which a signal handler cannot call): never
    // through a link in the log's place, never waiting on a FIFO.
    int fd = ::open (logPath, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0)
        return;

    writeText (fd, "== CRASH ");
    char when[48];
    writeAll (fd, when, (size_t)formatCrashTime ((long long)::time (nullptr) + utcOffsetSeconds, when));

    // Inode, size and modification time tell which build of the program crashed; they are left out
    // if stat fails.
    struct stat exe;
    if (::stat ("/proc/self/exe", &exe) == 0)
    {
        writeText (fd, "  exe ino=");
        writeNumber (fd, (unsigned long long)exe.st_ino);
        writeText (fd, " size=");
        writeNumber (fd, (unsigned long long)exe.st_size);
        writeText (fd, " mtime=");
        writeNumber (fd, (unsigned long long)exe.st_mtime);
    }
    writeText (fd, " ==\n");

    // At most 64 frames are kept, and their symbols go straight to the descriptor because
    // backtrace_symbols() would allocate.
    void* frames[64];
    const int count = ::backtrace (frames, 64);
    ::backtrace_symbols_fd (frames, count, fd);
    writeText (fd, "\n");
    ::close (fd);

    writeMaps();
}

void installCrashHandler (const juce::File& root)
{
    auto log = crashLogFile (root);
    log.getParentDirectory().createDirectory();
    if (! copyPath (log, logPath, sizeof (logPath)))
        logPath[0] = 0;
    if (! copyPath (crashMapsFile (root), mapsPath, sizeof (mapsPath)) ||
        ! copyPath (crashMapsFile (root).withFileExtension ("maps.tmp"), mapsTempPath, sizeof (mapsTempPath)))
        mapsPath[0] = 0;

    // localtime_r is not safe in a signal handler: fix the offset now.
    const std::time_t now = std::time (nullptr);
    std::tm local{};
    ::localtime_r (&now, &local);
    utcOffsetSeconds = local.tm_gmtoff;

    // The first backtrace() loads the unwinder, which allocates: do it here.
    void* frames[4];
    ::backtrace (frames, 4);

    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof (alternateStack);
    ::sigaltstack (&stack, nullptr);

    struct sigaction action
    {
    };
    action.sa_handler = crashSignalHandler;
    sigemptyset (&action.sa_mask);
    // SA_RESETHAND restores the default action on entry, so the same signal raised inside the
    // handler ends the process instead of looping. SA_NODEFER leaves it unblocked, so the final
    // raise() acts at once. SA_ONSTACK selects the alternate stack registered above.
    action.sa_flags = (int)(SA_RESETHAND | SA_NODEFER | SA_ONSTACK);
    for (int s : crashSignals)
        ::sigaction (s, &action, nullptr);
}

} // namespace vexadaw
