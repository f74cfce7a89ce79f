#pragma once

// Test helper: a tiny file system for disk-full tests. A tmpfs of a given
// number of 4 KiB pages is mounted on a fresh folder under /tmp (this needs
// root and a kernel that lets the process mount); it is unmounted and the
// folder removed at destruction. Where no mount is possible, isMounted() is
// false and reason() says why, so the caller can fall back to a file-size
// limit or skip with that message. Header-only, Linux.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace vexadaw::testing
{
class SmallDisk
{
public:
    explicit SmallDisk (size_t pages)
    {
        char name[] = "/tmp/vexa_small_disk_XXXXXX";
        if (::mkdtemp (name) == nullptr)
        {
            why = std::string ("cannot make a mount folder: ") + std::strerror (errno);
            return;
        }
        folder = name;
        const auto options = "size=" + std::to_string (pages * 4096) + ",nr_inodes=256,mode=0755";
        if (::mount ("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
            why = std::string ("cannot mount a tmpfs here: ") + std::strerror (errno);
        else
            mounted = true;
    }

    ~SmallDisk()
    {
        if (mounted)
            ::umount2 (folder.c_str(), MNT_DETACH);
        if (! folder.empty())
            ::rmdir (folder.c_str());
    }

    bool isMounted() const { return mounted; }
    const std::string& reason() const { return why; }
    const std::string& path() const { return folder; }
    std::string file (const std::string& name) const { return folder + "/" + name; }

    /** Bytes a new file can still take (whole pages). */
    size_t freeBytes() const
    {
        struct statvfs info;
        return ::statvfs (folder.c_str(), &info) == 0 ? (size_t)info.f_bavail * info.f_frsize : 0;
    }

    /** Fills the disk with a filler file until only `bytes` (rounded down to
        whole pages) are free. False when that much is not free now. */
    bool leaveFree (size_t bytes)
    {
        const size_t page = 4096;
        const size_t now = freeBytes();
        bytes = bytes / page * page;
        if (now < bytes)
            return false;
        const int fd = ::open (file ("filler" + std::to_string (fillers++)).c_str(), O_WRONLY | O_CREAT, 0644);
        if (fd < 0)
            return false;
        std::vector<char> block (page, 'x');
        bool ok = true;
        for (size_t left = now - bytes; left > 0 && ok; left -= page)
            ok = ::write (fd, block.data(), page) == (ssize_t)page;
        ::close (fd);
        return ok && freeBytes() == bytes;
    }

private:
    std::string folder, why;
    bool mounted = false;
    int fillers = 0;
};
} // namespace vexadaw::testing
