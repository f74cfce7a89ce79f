/*
 * Names the files the program shares with the agent's sidecar, and replaces or deletes files with
 * errors reported. The exchange paths are worked out on each call from agentIpcDirectory(), so a
 * change of the environment takes effect at the next call. Replacing goes through a temporary
 * file, so a reader finds either the old content or the new, never a half-written file.
 */
#include "AgentFiles.h"

#include "core/JsonText.h"
#include "core/ProjectRoot.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexadaw
{

juce::File agentIpcDirectory()
{
    // A relative value is resolved against the working directory; an absolute one is used as it
    // is.
    const auto env = juce::SystemStats::getEnvironmentVariable ("VEXADAW_IPC", {});
    if (env.isNotEmpty())
        return juce::File::getCurrentWorkingDirectory().getChildFile (env);
    return projectRoot().getChildFile ("agent/ipc");
}

juce::File agentRequestFile()
{
    return agentIpcDirectory().getChildFile ("request.json");
}
juce::File agentCancelFile()
{
    return agentIpcDirectory().getChildFile ("cancel");
}
juce::File agentEventsFile()
{
    return agentIpcDirectory().getChildFile ("events.jsonl");
}
juce::File agentReceiptsFile()
{
    return agentIpcDirectory().getChildFile ("receipts.jsonl");
}
juce::File agentHeartbeatFile()
{
    return agentIpcDirectory().getChildFile ("alive");
}
// Fixed under the project root: unlike the exchange files, this one and the crash log do not
// follow VEXADAW_IPC.
juce::File sidecarPidFile()
{
    return projectRoot().getChildFile ("agent/ipc/sidecar.pid");
}
juce::File sidecarCrashLog()
{
    return projectRoot().getChildFile ("agent/ipc/sidecar_crash.log");
}
juce::File sidecarScript()
{
    return projectRoot().getChildFile ("agent/sidecar.py");
}
juce::File agentKeyFile()
{
    return projectRoot().getChildFile ("agent/.byok");
}

juce::File vexadawConfigDirectory()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("vexadaw");
}

// The result includes the surrounding quotes, so callers insert it into JSON text without adding
// their own.
juce::String jsonString (const juce::String& text)
{
    return toJsonText (juce::var (text), JsonLayout::singleLine);
}

juce::Result replaceFileAtomically (const juce::File& target, const juce::MemoryBlock& bytes, int mode)
{
    const auto fail = [&target] (const char* what, int err)
    {
        return juce::Result::fail ("cannot write " + target.getFullPathName() + ": " + what + " (" +
                                   juce::String (std::strerror (err)) + ")");
    };

    if (! target.getParentDirectory().createDirectory())
        return fail ("no folder", errno);

    // The temporary file sits beside the target because a rename cannot cross file systems.
    // Process id and random number keep concurrent writers apart, and O_EXCL makes a clash fail
    // instead of sharing a file.
    auto temp = target.getSiblingFile ("." + target.getFileName() + ".tmp-" + juce::String (::getpid()) + "-" +
                                       juce::String::toHexString (juce::Random::getSystemRandom().nextInt()));
    const auto tempPath = temp.getFullPathName().toStdString();
    const int fd = ::open (tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, (mode_t)mode);
    if (fd < 0)
        return fail ("cannot create a temporary file", errno);

    const auto* data = static_cast<const char*> (bytes.getData());
    size_t done = 0;
    int err = 0;
    // write() may take fewer bytes than offered, so the loop goes on from done. An interrupted
    // call is repeated; a return of 0 sets no errno and is reported as EIO.
    while (done < bytes.getSize())
    {
        const auto n = ::write (fd, data + done, bytes.getSize() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            err = n < 0 ? errno : EIO;
            break;
        }
        done += (size_t)n;
    }
    // The mode given to open() is reduced by the umask; this sets the exact bits.
    if (err == 0 && ::fchmod (fd, (mode_t)mode) != 0)
        err = errno;
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // incomplete content.
    if (err == 0 && ::fsync (fd) != 0)
        err = errno;
    struct stat st
    {
    };
    if (err == 0 && (::fstat (fd, &st) != 0 || (size_t)st.st_size != bytes.getSize()))
        err = EIO;
    // Closes after an error too, so the descriptor does not leak; the first error is the one kept.
    if (::close (fd) != 0 && err == 0)
        err = errno;
    // Replaces the target in one step. After any earlier error it is not reached, and the old file
    // stays as it was.
    if (err == 0 && ::rename (tempPath.c_str(), target.getFullPathName().toRawUTF8()) != 0)
        err = errno;
    if (err != 0)
    {
        ::unlink (tempPath.c_str());
        return fail ("write failed", err);
    }
    return juce::Result::ok();
}

juce::Result replaceFileAtomically (const juce::File& target, const juce::String& text, int mode)
{
    juce::MemoryBlock bytes (text.toRawUTF8(), text.getNumBytesAsUTF8());
    return replaceFileAtomically (target, bytes, mode);
}

juce::Result deleteFileChecked (const juce::File& file)
{
    // A file that is already gone counts as deleted.
    if (::unlink (file.getFullPathName().toRawUTF8()) == 0 || errno == ENOENT)
        return juce::Result::ok();
    return juce::Result::fail ("cannot delete " + file.getFullPathName() + " (" + juce::String (std::strerror (errno)) +
                               ")");
}

} // namespace vexadaw
