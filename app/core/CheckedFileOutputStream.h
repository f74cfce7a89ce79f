#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace vexadaw
{

/** A file output stream that notices every byte that did not reach the disk.

    The framework's FileOutputStream records an error only when a write
    returns -1, so a short write on a filling disk (the usual first sign)
    passes unnoticed when its buffer is flushed. This stream writes with
    plain POSIX calls, retries short writes until they fail outright and
    keeps the first failure: once anything failed, every later call fails
    too and getStatus() says why. close() writes what is buffered, syncs the
    file to the disk and closes it; only a close() that returns ok means the
    whole file is there.

    The file is created new (it must not exist; mode 0666 less the umask)
    and stays locked (flock) while the stream holds it open, which tells
    removeStaleTemporaryFiles() that it is being written.
    One thread at a time, but for syncWrittenData(). */
class CheckedFileOutputStream final : public juce::OutputStream
{
public:
    explicit CheckedFileOutputStream (const juce::File& file);

    /** Closes the file if close() was not called (its outcome is lost). */
    ~CheckedFileOutputStream() override;

    bool openedOk() const noexcept { return handle >= 0 || closed; }
    const juce::File& getFile() const noexcept { return file; }

    /** The first failure, or ok. */
    juce::Result getStatus() const { return status; }

    /** Writes the buffer, syncs the file and closes it; returns the first
        failure of the stream's whole life. Calling it again returns the same. */
    juce::Result close();

    /** Writes the data written so far (not what is still buffered) to the
        disk, so that close() then waits only for what came after: for a
        large file, called now and then while it grows. Unlike every other
        call, this one may run on another thread while the owner writes (but
        not while it closes). A failure is kept and close() reports it. */
    void syncWrittenData();

    void flush() override;
    bool setPosition (juce::int64 newPosition) override;
    juce::int64 getPosition() override;
    bool write (const void* data, size_t numBytes) override;

private:
    bool writeBuffer();
    bool writeAll (const char* data, size_t numBytes);
    void failWith (const juce::String& what);

    juce::File file;
    int handle = -1;
    bool closed = false;
    juce::Result status = juce::Result::ok();
    juce::int64 position = 0;
    juce::HeapBlock<char> buffer;
    size_t bytesInBuffer = 0;
    static constexpr size_t bufferSize = 1 << 16;
    std::atomic<int> syncError{ 0 }; ///< errno of a failed syncWrittenData()

    JUCE_DECLARE_NON_COPYABLE (CheckedFileOutputStream)
};

/** Syncs a folder's entries to the disk, so that a rename into it survives a
    power cut. False when the folder cannot be opened or synced (a file system
    that cannot sync folders counts as synced). */
bool syncFolder (const juce::File& folder);

/** Moves a finished temporary file over its target (a rename within one
    folder) and syncs the folder; the temporary file is removed when the move
    fails. */
juce::Result moveTemporaryOver (const juce::File& temporary, const juce::File& target);

/** A new hidden temporary name beside target that fits the folder's name
    limit: "." + the target's name (shortened when long) + "_temp" + 8 hex
    digits + the target's extension. The file does not exist yet. */
juce::File temporaryFileBeside (const juce::File& target);

/** True for a name that temporaryFileBeside() makes for target. */
bool isTemporaryFileOf (const juce::String& fileName, const juce::File& target);

/** Removes what a writer of target that was killed left beside it: the
    files named by temporaryFileBeside() for target, and those older
    versions set the previous target aside under ("." + name + ".old-" + hex
    digits). Only regular files are removed, never through a link, and only
    those no live CheckedFileOutputStream holds open. Returns how many. */
int removeStaleTemporaryFiles (const juce::File& target);

/** The one way the program appends to a file outside the song path (logs
    and JSON lines shared with the agent): the bytes are written with one
    write at the file's end, the file created (0644) when missing. A link in
    the file's place, a file with another name (a hard link), a FIFO, a
    device or a folder is refused and left as it is; the result says why. */
juce::Result appendToRegularFile (const juce::File& file, const void* data, size_t numBytes);

/** The open under appendToRegularFile(), for a writer that needs the
    descriptor (a child process's output): the file opened for writing,
    created (0644) when missing, at its end with `append`, else emptied. The
    same files are refused: -1 and `problem` says why. The caller closes the
    descriptor. */
int openRegularFileToWrite (const juce::File& file, bool append, juce::String& problem);

} // namespace vexadaw
