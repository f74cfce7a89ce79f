#include "core/CheckedFileOutputStream.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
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
        status = juce::Result::fail ("cannot create " + file.getFullPathName() + ": " + errnoText());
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
