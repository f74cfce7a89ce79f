/*
 * Turns path text into files, confines them to chosen folders and reads them under a size limit.
 * The two resolvers build a path with resolveAgainst(), test it with isInsideFolder() and return
 * an empty File plus a reason when it is refused. Reading is a separate step that ends in
 * readRegularFilePart(), which checks file type and size but not the folder, so a caller resolves
 * first and reads second. Nothing is kept between calls; answers reflect the disk at that moment.
 */
#include "core/SafePaths.h"

#include "core/ProjectRoot.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexadaw
{

juce::File resolveAgainst (const juce::File& base, const juce::String& path)
{
    if (juce::File::isAbsolutePath (path))
        return juce::File (path);

    return base.getChildFile (path);
}

namespace
{
std::filesystem::path normalised (const juce::File& file)
{
    std::error_code error;
    // weakly_canonical() resolves links in the part of the path that exists and tidies the rest as
    // text, so a file yet to be created can be compared too.
    auto path = std::filesystem::weakly_canonical (std::filesystem::path (file.getFullPathName().toStdString()), error);

    if (error)
        path = std::filesystem::path (file.getFullPathName().toStdString()).lexically_normal();

    return path;
}
} // namespace

bool isInsideFolder (const juce::File& file, const juce::File& folder)
{
    if (file == juce::File() || folder == juce::File())
        return false;

    const auto f = normalised (file);
    const auto d = normalised (folder);
    auto fi = f.begin();

    // Comparing whole path elements keeps /a/bc out of /a/b: the elements "bc" and "b" differ,
    // where a text prefix test would accept them.
    for (auto di = d.begin(); di != d.end(); ++di)
    {
        // A trailing separator shows up as an empty last element.
        if (di->empty())
            continue;

        if (fi == f.end() || *fi != *di)
            return false;

        ++fi;
    }

    return true;
}

juce::Array<juce::File> pluginFileFolders()
{
    return { projectRoot(), juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".clap"),
             juce::File ("/usr/local/lib/clap"), juce::File ("/usr/lib/clap") };
}

juce::File resolvePluginFile (const juce::String& path, juce::String& problem)
{
    const auto trimmed = path.trim();

    if (trimmed.isNotEmpty())
    {
        const auto file = resolveAgainst (projectRoot(), trimmed);

        for (auto& folder : pluginFileFolders())
        {
            if (! isInsideFolder (file, folder))
                continue;

            // A missing file inside the folder is returned as it is, and has to be let through
            // before isRegularFile(), which is false for it. The first folder that holds the file
            // settles the answer.
            if (! file.exists() || isRegularFile (file))
                return file;

            problem = "plug-in file is not a regular file: " + path;
            return {};
        }
    }

    problem = "path outside the project and plug-in folders: " + path;
    return {};
}

// Unlike resolvePluginFile(), this uses the text untrimmed and allows the project root alone. An
// empty path skips the block and ends at the "outside" message. On success `problem` is left as it
// was.
juce::File resolveProjectAudioFile (const juce::String& path, juce::String& problem)
{
    const auto root = projectRoot();

    if (path.isNotEmpty())
    {
        const auto file = resolveAgainst (root, path);

        if (isInsideFolder (file, root))
        {
            if (! file.exists() || isRegularFile (file))
                return file;

            problem = "audio file is not a regular file: " + path;
            return {};
        }
    }

    problem = "audio file outside the project: " + path;
    return {};
}

bool isRegularFile (const juce::File& file)
{
    struct stat info;
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

juce::Result readRegularFilePart (const juce::File& file, juce::int64 offset, juce::int64 maxBytes, bool refuseLarger,
                                  juce::MemoryBlock& content, juce::int64& fileSize)
{
    content.reset();
    fileSize = 0;
    const auto failure = [&file] (const juce::String& why)
    { return juce::Result::fail ("cannot read " + file.getFullPathName() + ": " + why); };

    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return failure (std::strerror (errno));

    struct stat info;
    juce::Result result = juce::Result::ok();
    // Asking the open descriptor instead of the path means the checks and the read concern the
    // same file, even if the name is replaced meanwhile.
    if (::fstat (fd, &info) != 0)
        result = failure (std::strerror (errno));
    else if (! S_ISREG (info.st_mode))
        result = failure ("not a regular file");
    else if (refuseLarger && (juce::int64)info.st_size > maxBytes)
        result = failure ("larger than " + juce::String (maxBytes) + " bytes");
    else
    {
        fileSize = (juce::int64)info.st_size;
        // Bytes left after the offset, held between 0 and maxBytes: a 100-byte file at offset 80
        // with a limit of 50 gives 20, and offset 120 gives 0, a successful empty read.
        const auto wanted = juce::jlimit ((juce::int64)0, juce::jmax ((juce::int64)0, maxBytes), fileSize - offset);
        content.setSize ((size_t)wanted);
        size_t done = 0;
        while (done < content.getSize())
        {
            // pread() may return fewer bytes than asked, so the loop advances by what arrived; a
            // call interrupted by a signal is repeated.
            const auto n = ::pread (fd, static_cast<char*> (content.getData()) + done, content.getSize() - done,
                                    (off_t)(offset + (juce::int64)done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
            {
                result = failure (std::strerror (errno));
                break;
            }
            if (n == 0)
                break;
            done += (size_t)n;
        }
        // A file that shrank while being read is read as far as it goes.
        content.setSize (done);
    }

    ::close (fd);
    // Drops bytes gathered before a read error, so a failure hands out no partial content.
    if (result.failed())
        content.reset();
    return result;
}

juce::Result readRegularFile (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& content)
{
    juce::int64 fileSize = 0;
    return readRegularFilePart (file, 0, maxBytes, true, content, fileSize);
}

juce::Result readRegularTextFile (const juce::File& file, juce::int64 maxBytes, juce::String& text)
{
    juce::MemoryBlock content;
    auto result = readRegularFile (file, maxBytes, content);
    // Decoded as the framework decodes a file's text (what its streams'
    // readEntireStreamAsString() does, without their copies): a UTF-8
    // byte-order mark is dropped, UTF-16 with its mark is read as such.
    text = result.wasOk() ? juce::String::createStringFromData (content.getData(), (int)content.getSize())
                          : juce::String();
    return result;
}

bool isSameFile (const juce::File& a, const juce::File& b)
{
    struct stat first, second;
    // Inode numbers are unique only within one device, so both values are compared. If either file
    // cannot be examined, the answer is false.
    return ::stat (a.getFullPathName().toRawUTF8(), &first) == 0 &&
           ::stat (b.getFullPathName().toRawUTF8(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

juce::String outputFileProblem (const juce::File& output, const juce::Array<juce::File>& inputs)
{
    struct stat out;
    if (::stat (output.getFullPathName().toRawUTF8(), &out) != 0)
        return {};

    if (! S_ISREG (out.st_mode))
        return output.getFullPathName() + " is not a regular file";

    for (const auto& input : inputs)
        if (isSameFile (output, input))
            return output.getFullPathName() + " is the input file " + input.getFullPathName();
    return {};
}

} // namespace vexadaw
