#include "WavWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace notegrab
{
namespace
{
void put16 (std::vector<uint8_t>& out, uint32_t value)
{
    out.push_back ((uint8_t)(value & 0xff));
    out.push_back ((uint8_t)((value >> 8) & 0xff));
}

void put32 (std::vector<uint8_t>& out, uint32_t value)
{
    put16 (out, value & 0xffff);
    put16 (out, value >> 16);
}

void putTag (std::vector<uint8_t>& out, const char* tag)
{
    out.insert (out.end(), tag, tag + 4);
}

bool writeAll (int fd, const uint8_t* data, size_t size)
{
    while (size > 0)
    {
        const ssize_t done = ::write (fd, data, size);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        data += done;
        size -= (size_t)done;
    }
    return true;
}

std::string folderOf (const std::string& path)
{
    const auto slash = path.find_last_of ('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr (0, slash);
}

// Opens a new file beside path that no other writer can be using; the caller
// renames it over path. Mode 0666 lets the umask decide, as for a plain fopen.
// The name is short and fixed, so that any legal output name has a legal
// temporary name beside it.
int createTemporaryBeside (const std::string& path, std::string& temporaryPath)
{
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        temporaryPath = folderOf (path) + "/.notegrab-" + std::to_string ((long)::getpid()) + "-" +
                        std::to_string (attempt) + ".tmp";
        const int fd = ::open (temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}
} // namespace

std::vector<uint8_t> makeWavHeader (int64_t frames)
{
    const auto dataBytes = (uint32_t)(4 * frames);
    std::vector<uint8_t> header;
    header.reserve (44);
    putTag (header, "RIFF");
    put32 (header, 36 + dataBytes);
    putTag (header, "WAVE");
    putTag (header, "fmt ");
    put32 (header, 16);
    put16 (header, 1);      // PCM
    put16 (header, 2);      // channels
    put32 (header, 44100);  // frames per second
    put32 (header, 176400); // bytes per second
    put16 (header, 4);      // bytes per frame
    put16 (header, 16);     // bits per sample
    putTag (header, "data");
    put32 (header, dataBytes);
    return header;
}

bool isWritableOutput (const std::string& output, const std::string& input)
{
    struct stat out;
    if (::stat (output.c_str(), &out) != 0)
        return errno == ENOENT;
    if (! S_ISREG (out.st_mode))
        return false;
    struct stat in;
    return ! (::stat (input.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino);
}

bool writeWavFile (const std::string& path, const int16_t* interleaved, int64_t frames)
{
    if (frames < 0 || frames > maxWavFrames)
        return false;

    std::string temporaryPath;
    const int fd = createTemporaryBeside (path, temporaryPath);
    if (fd < 0)
        return false;

    const std::vector<uint8_t> header = makeWavHeader (frames);
    bool ok = writeAll (fd, header.data(), header.size());

    // Samples go out in little-endian chunks so that a long note is not held
    // twice in memory.
    std::vector<uint8_t> chunk;
    const int64_t chunkSamples = 32768;
    for (int64_t start = 0; ok && start < 2 * frames; start += chunkSamples)
    {
        const int64_t end = std::min (2 * frames, start + chunkSamples);
        chunk.clear();
        for (int64_t i = start; i < end; ++i)
            put16 (chunk, (uint16_t)interleaved[i]);
        ok = writeAll (fd, chunk.data(), chunk.size());
    }

    // EINVAL: the file system cannot sync; the data is still written.
    ok = ok && (::fsync (fd) == 0 || errno == EINVAL);
    ok = (::close (fd) == 0) && ok;
    ok = ok && std::rename (temporaryPath.c_str(), path.c_str()) == 0;
    if (! ok)
        ::unlink (temporaryPath.c_str());

    // The rename is on the disk only once its folder is synced.
    if (ok)
    {
        const int folder = ::open (folderOf (path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ok = folder >= 0 && (::fsync (folder) == 0 || errno == EINVAL);
        if (folder >= 0)
            ::close (folder);
    }
    return ok;
}
} // namespace notegrab
