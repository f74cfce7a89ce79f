#include "SidecarRecord.h"

#include "AgentFiles.h"
#include "core/ProjectRoot.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace vexadaw
{

namespace
{
/** The start of a regular file (at most maxBytes), read without following a
    link at the end of the path and without waiting on a pipe; empty when it
    cannot be read. /proc files report no size, so the file is read to its
    end instead of by its size. */
std::string readSmallFile (const juce::String& path, size_t maxBytes)
{
    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return {};
    std::string text;
    struct stat st
    {
    };
    if (::fstat (fd, &st) == 0 && S_ISREG (st.st_mode))
    {
        char buffer[1024];
        while (text.size() < maxBytes)
        {
            const auto n = ::read (fd, buffer, std::min (sizeof (buffer), maxBytes - text.size()));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            text.append (buffer, (size_t)n);
        }
    }
    ::close (fd);
    return text;
}

/** The fields of /proc/<pid>/stat after the command name (which is in
    parentheses and may hold blanks and parentheses itself): field 3 first. */
juce::StringArray statFieldsAfterName (int pid)
{
    if (pid <= 0)
        return {};
    const auto text = readSmallFile ("/proc/" + juce::String (pid) + "/stat", 4096);
    const auto close = text.rfind (')');
    if (close == std::string::npos)
        return {};
    return juce::StringArray::fromTokens (juce::String (text.substr (close + 1)).trim(), " ", "");
}

bool isDecimal (const juce::String& s)
{
    return s.isNotEmpty() && s.length() <= 18 && s.containsOnly ("0123456789");
}
} // namespace

juce::int64 processStartTime (int pid)
{
    const auto fields = statFieldsAfterName (pid);
    // Field 22 of the whole line is the 20th after the name.
    return fields.size() >= 20 && isDecimal (fields[19]) ? fields[19].getLargeIntValue() : -1;
}

char processState (int pid)
{
    const auto fields = statFieldsAfterName (pid);
    return fields.isEmpty() || fields[0].isEmpty() ? (char)0 : (char)fields[0][0];
}

bool processRuns (int pid, juce::int64 startTime)
{
    if (pid <= 0 || startTime < 0)
        return false;
    const auto fields = statFieldsAfterName (pid);
    if (fields.size() < 20 || ! isDecimal (fields[19]) || fields[19].getLargeIntValue() != startTime)
        return false;
    // A zombie has ended; 'X' is one being taken away.
    return fields[0] != "Z" && fields[0] != "X";
}

bool stopProcess (int pid, juce::int64 startTime, int graceMs)
{
    if (! processRuns (pid, startTime))
        return true;
    if (pid <= 1 || pid == ::getpid())
        return false;
    // Its whole group when it leads one (what it started goes with it), but
    // never the group this program is in.
    const auto group = ::getpgid (pid);
    const bool wholeGroup = group == pid && group != ::getpgrp();
    auto signal = [&] (int sig)
    {
        // Checked again right before: the id must still be the same process.
        if (processRuns (pid, startTime))
            ::kill (wholeGroup ? -pid : pid, sig);
    };
    auto gone = [&]
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)juce::jmax (0, graceMs);
        while (processRuns (pid, startTime))
        {
            if (juce::Time::getMillisecondCounter() >= end)
                return false;
            juce::Thread::sleep (10);
        }
        return true;
    };
    signal (SIGTERM);
    if (gone())
        return true;
    signal (SIGKILL);
    return gone();
}

juce::File sidecarRecordFile()
{
    return projectRoot().getChildFile ("agent/ipc/sidecar_child.pid");
}

std::optional<SidecarRecord> SidecarRecord::forChild (int childPid)
{
    SidecarRecord r;
    r.pid = childPid;
    r.startTime = processStartTime (childPid);
    r.ownerPid = (int)::getpid();
    r.ownerStartTime = processStartTime (r.ownerPid);
    if (r.pid <= 0 || r.startTime < 0 || r.ownerStartTime < 0)
        return std::nullopt;
    return r;
}

std::optional<SidecarRecord> SidecarRecord::read (const juce::File& file)
{
    const auto fields =
        juce::StringArray::fromTokens (juce::String (readSmallFile (file.getFullPathName(), 256)).trim(), " ", "");
    if (fields.size() != 4)
        return std::nullopt;
    for (const auto& f : fields)
        if (! isDecimal (f))
            return std::nullopt;
    const auto pid = fields[0].getLargeIntValue(), ownerPid = fields[2].getLargeIntValue();
    if (pid <= 0 || ownerPid <= 0 || pid > std::numeric_limits<int>::max() ||
        ownerPid > std::numeric_limits<int>::max())
        return std::nullopt;
    SidecarRecord r;
    r.pid = (int)pid;
    r.startTime = fields[1].getLargeIntValue();
    r.ownerPid = (int)ownerPid;
    r.ownerStartTime = fields[3].getLargeIntValue();
    return r;
}

juce::Result SidecarRecord::write (const juce::File& file) const
{
    return replaceFileAtomically (file, juce::String (pid) + " " + juce::String (startTime) + " " +
                                            juce::String (ownerPid) + " " + juce::String (ownerStartTime) + "\n");
}

bool SidecarRecord::isOwnedByThisProcess() const
{
    return ownerPid == (int)::getpid() && ownerStartTime == processStartTime (ownerPid);
}

bool SidecarRecord::ownerRuns() const
{
    return processRuns (ownerPid, ownerStartTime);
}

bool SidecarRecord::sidecarRuns() const
{
    return processRuns (pid, startTime);
}

} // namespace vexadaw
