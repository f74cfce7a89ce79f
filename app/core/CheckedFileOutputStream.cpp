#include "core/CheckedFileOutputStream.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexadaw
{
namespace
{
juce::String errnoText()
{
    return juce::String (std::strerror (errno));
}

// EINVAL and ENOTSUP: the file system cannot sync this kind of file; what
// was written is there all the same.
bool syncDescriptor (int fd)
{
    return ::fsync (fd) == 0 || errno == EINVAL || errno == ENOTSUP;
}
} // namespace

CheckedFileOutputStream::CheckedFileOutputStream (const juce::File& f)
    : file (f)
    , buffer (bufferSize)
{
    handle = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (handle < 0)
    {
        status = juce::Result::fail ("cannot create " + file.getFullPathName() + ": " + errnoText());
        return;
    }

    // The lock tells removeStaleTemporaryFiles() that the file is being
    // written. Should a cleaner have taken it first and removed the new
    // file, the file has no name any more and this stream fails at once.
    while (::flock (handle, LOCK_EX) != 0 && errno == EINTR)
    {
    }
    struct stat info;
    if (::fstat (handle, &info) == 0 && info.st_nlink == 0)
    {
        errno = ENOENT;
        failWith ("cannot create");
    }
}

CheckedFileOutputStream::~CheckedFileOutputStream()
{
    close();
}

void CheckedFileOutputStream::failWith (const juce::String& what)
{
    if (status.wasOk())
        status = juce::Result::fail (what + " " + file.getFullPathName() + ": " + errnoText());
}

bool CheckedFileOutputStream::writeAll (const char* data, size_t numBytes)
{
    while (numBytes > 0)
    {
        const auto done = ::write (handle, data, numBytes);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
        {
            if (done == 0)
                errno = ENOSPC;
            failWith ("cannot write");
            return false;
        }
        data += done;
        numBytes -= (size_t)done;
    }
    return true;
}

void CheckedFileOutputStream::syncWrittenData()
{
    // A data sync, not only a write-back: it also settles where the blocks
    // go, which is most of what a final sync of a large new file waits for.
    if (handle >= 0 && ::fdatasync (handle) != 0 && errno != EINVAL && errno != ENOTSUP)
        syncError.store (errno);
}

bool CheckedFileOutputStream::writeBuffer()
{
    const auto n = bytesInBuffer;
    bytesInBuffer = 0;
    return n == 0 || writeAll (buffer.get(), n);
}

bool CheckedFileOutputStream::write (const void* data, size_t numBytes)
{
    if (handle < 0 || status.failed())
        return false;

    if (bytesInBuffer + numBytes <= bufferSize)
    {
        std::memcpy (buffer.get() + bytesInBuffer, data, numBytes);
        bytesInBuffer += numBytes;
    }
    else if (! writeBuffer() || ! writeAll (static_cast<const char*> (data), numBytes))
    {
        return false;
    }

    position += (juce::int64)numBytes;
    return true;
}

void CheckedFileOutputStream::flush()
{
    if (handle >= 0 && status.wasOk())
        writeBuffer();
}

bool CheckedFileOutputStream::setPosition (juce::int64 newPosition)
{
    if (handle < 0 || status.failed())
        return false;
    if (newPosition == position)
        return true;
    if (! writeBuffer())
        return false;
    if (::lseek (handle, (off_t)newPosition, SEEK_SET) < 0)
    {
        failWith ("cannot seek in");
        return false;
    }
    position = newPosition;
    return true;
}

juce::int64 CheckedFileOutputStream::getPosition()
{
    return position;
}

juce::Result CheckedFileOutputStream::close()
{
    if (handle < 0)
        return status;

    // A failed sync beside the writes reports its error once only: to that
    // sync, not to the final one.
    if (const int error = syncError.load(); error != 0 && status.wasOk())
    {
        errno = error;
        failWith ("cannot sync");
    }

    if (status.wasOk() && writeBuffer() && ! syncDescriptor (handle))
        failWith ("cannot sync");

    if (::close (handle) != 0 && errno != EINTR)
        failWith ("cannot close");

    handle = -1;
    closed = true;
    return status;
}

bool syncFolder (const juce::File& folder)
{
    const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = syncDescriptor (fd);
    ::close (fd);
    return ok;
}

juce::Result moveTemporaryOver (const juce::File& temporary, const juce::File& target)
{
    if (std::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        auto error = juce::Result::fail ("cannot replace " + target.getFullPathName() + ": " + errnoText());
        temporary.deleteFile();
        return error;
    }
    if (! syncFolder (target.getParentDirectory()))
        return juce::Result::fail ("cannot sync the folder of " + target.getFullPathName() + ": " + errnoText());
    return juce::Result::ok();
}

juce::File temporaryFileBeside (const juce::File& target)
{
    // Leaves room for ".", "_temp", eight digits and the extension within the
    // usual 255-byte name limit.
    constexpr int nameLimit = 255;
    const auto extension = target.getFileExtension().substring (0, 32);
    auto stem = target.getFileNameWithoutExtension();
    const int room = nameLimit - 1 - 5 - 8 - (int)extension.getNumBytesAsUTF8();
    while ((int)stem.getNumBytesAsUTF8() > room)
        stem = stem.dropLastCharacters (juce::jmax (1, ((int)stem.getNumBytesAsUTF8() - room) / 4));

    const auto folder = target.getParentDirectory();
    for (;;)
    {
        auto digits = juce::String::toHexString (juce::Random::getSystemRandom().nextInt());
        auto candidate = folder.getChildFile ("." + stem + "_temp" + digits + extension);
        if (! candidate.exists())
            return candidate;
    }
}

namespace
{
/** True for the name under which older versions of the render set the
    previous output aside: "." + name + ".old-" + 16 hex digits. */
bool isOldOutputAsideOf (const juce::String& fileName, const juce::String& targetName)
{
    const auto prefix = "." + targetName + ".old-";
    if (! fileName.startsWith (prefix))
        return false;
    const auto digits = fileName.substring (prefix.length());
    return digits.isNotEmpty() && digits.length() <= 16 && digits.containsOnly ("0123456789abcdef");
}
} // namespace

int removeStaleTemporaryFiles (const juce::File& target)
{
    const auto folder = target.getParentDirectory();
    DIR* dir = ::opendir (folder.getFullPathName().toRawUTF8());
    if (dir == nullptr)
        return 0;

    const auto targetName = target.getFileName();
    int removed = 0;
    while (const auto* entry = ::readdir (dir))
    {
        const auto name = juce::String::fromUTF8 (entry->d_name);
        if (! isTemporaryFileOf (name, target) && ! isOldOutputAsideOf (name, targetName))
            continue;

        // Only a regular file reached without a link, and one nobody holds
        // the lock of: a writer that is alive keeps its lock until it is done.
        const auto path = folder.getChildFile (name).getFullPathName();
        const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat info;
        if (::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && ::flock (fd, LOCK_EX | LOCK_NB) == 0 &&
            ::unlink (path.toRawUTF8()) == 0)
            ++removed;
        ::close (fd);
    }
    ::closedir (dir);
    return removed;
}

int openRegularFileToWrite (const juce::File& file, bool append, juce::String& problem)
{
    // O_NOFOLLOW: a link in the file's place is refused (ELOOP), never
    // written through; O_NONBLOCK: a FIFO cannot hang the writer. The file
    // is emptied only once it proved to be the program's own.
    const int fd = ::open (file.getFullPathName().toRawUTF8(),
                           O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (append ? O_APPEND : 0), 0644);
    if (fd < 0)
    {
        problem = errno == ELOOP ? juce::String ("it is a link") : errnoText();
        return -1;
    }

    struct stat info;
    if (::fstat (fd, &info) != 0)
        problem = errnoText();
    else if (! S_ISREG (info.st_mode))
        problem = "not a regular file";
    else if (info.st_nlink > 1)
        problem = "it has another name (a hard link)";
    else if (! append && ::ftruncate (fd, 0) != 0)
        problem = errnoText();
    else
    {
        // Writes wait for the disk again.
        ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) & ~O_NONBLOCK);
        return fd;
    }
    ::close (fd);
    return -1;
}

juce::Result appendToRegularFile (const juce::File& file, const void* data, size_t numBytes)
{
    juce::String problem;
    const int fd = openRegularFileToWrite (file, true, problem);
    if (fd >= 0)
    {
        // One write: with O_APPEND the kernel places it whole at the end,
        // whatever another process appends at the same time.
        ssize_t n;
        do
            n = ::write (fd, data, numBytes);
        while (n < 0 && errno == EINTR);
        if (n < 0)
            problem = errnoText();
        else if ((size_t)n != numBytes)
            problem = "short write";
        ::close (fd);
    }
    return problem.isEmpty() ? juce::Result::ok()
                             : juce::Result::fail ("cannot append to " + file.getFullPathName() + ": " + problem);
}

bool isTemporaryFileOf (const juce::String& fileName, const juce::File& target)
{
    const auto extension = target.getFileExtension();
    if (! fileName.startsWithChar ('.') || ! fileName.endsWith (extension))
        return false;

    const auto middle = fileName.substring (1, fileName.length() - extension.length());
    const int marker = middle.lastIndexOf ("_temp");
    if (marker < 0)
        return false;

    const auto digits = middle.substring (marker + 5);
    const auto stem = middle.substring (0, marker);
    return digits.isNotEmpty() && digits.length() <= 8 && digits.containsOnly ("0123456789abcdef") &&
           stem.isNotEmpty() && target.getFileNameWithoutExtension().startsWith (stem);
}

} // namespace vexadaw
