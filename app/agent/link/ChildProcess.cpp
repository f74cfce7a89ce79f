/*
 * Runs one outside program through posix_spawn and gives its owner the output and exit status.
 * start() prepares arguments, environment and descriptors, then publishes the pipe's read end and
 * the process id the other methods work from. isRunning(), the exit getters and the waits all go
 * through reap(), which collects the exit status under stateLock; kill() and detach() are the two
 * ways of letting go of the child. readOutput() and waitForOutput() touch only the pipe, while
 * readAllOutput() looks at both pipe and process to decide when the output is complete.
 * decodeUtf8Lossy() turns the raw bytes into text.
 */
#include "ChildProcess.h"
#include "core/CheckedFileOutputStream.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vexadaw
{

namespace
{
/** The program's path: args[0] itself when it holds a slash, else the
    first executable file of that name on the PATH. */
std::string resolveProgram (const juce::String& name)
{
    // A name with a slash is not checked here: if it cannot be executed, posix_spawn reports that
    // and start() fails with its reason.
    if (name.containsChar ('/'))
        return name.toStdString();

    const char* pathEnv = std::getenv ("PATH");
    juce::StringArray dirs;
    dirs.addTokens (pathEnv != nullptr ? pathEnv : "/usr/local/bin:/usr/bin:/bin", ":", "");
    for (auto dir : dirs)
    {
        // An empty PATH entry, as in "/bin::/usr/bin", means the current folder.
        if (dir.isEmpty())
            dir = ".";
        const auto candidate = (dir + "/" + name).toStdString();
        if (::access (candidate.c_str(), X_OK) == 0)
        {
            // access() with X_OK also succeeds for a folder that may be entered, so only a regular
            // file counts as a match.
            struct stat st
            {
            };
            if (::stat (candidate.c_str(), &st) == 0 && S_ISREG (st.st_mode))
                return candidate;
        }
    }
    return {};
}

// Copies our environment without the variables that `options` sets, then appends those. Dropping
// the inherited entry first matters: with two entries of one name, the child could see the old
// value.
std::vector<std::string> buildEnvironment (const ChildProcess::Options& options)
{
    std::vector<std::string> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e)
    {
        const std::string entry (*e);
        const auto name = entry.substr (0, entry.find ('='));
        bool replaced = false;
        for (const auto& [key, value] : options.environment)
            replaced = replaced || name == key.toStdString();
        if (! replaced)
            env.push_back (entry);
    }
    for (const auto& [key, value] : options.environment)
        env.push_back (key.toStdString() + "=" + value.toStdString());
    return env;
}

// Builds the null-terminated pointer array that exec-style calls expect. The pointers lead into
// `strings`, which must stay alive and unchanged until the spawn call has returned.
std::vector<char*> pointersTo (std::vector<std::string>& strings)
{
    std::vector<char*> ptrs;
    for (auto& s : strings)
        ptrs.push_back (s.data());
    ptrs.push_back (nullptr);
    return ptrs;
}

// Folds a waitpid() status into one number the way a shell does: exit code 3 gives 3, death by
// SIGKILL (9) gives 128 + 9 = 137.
int statusToCode (int status)
{
    if (WIFEXITED (status))
        return WEXITSTATUS (status);
    if (WIFSIGNALED (status))
        return 128 + WTERMSIG (status);
    return -1;
}

// Writes one code point as one to four UTF-8 bytes. For U+FFFD the three-byte branch gives EF BF
// BD.
void appendUtf8 (juce::uint32 c, std::string& out)
{
    if (c < 0x80)
        out += (char)c;
    else if (c < 0x800)
    {
        out += (char)(0xc0 | (c >> 6));
        out += (char)(0x80 | (c & 0x3f));
    }
    else if (c < 0x10000)
    {
        out += (char)(0xe0 | (c >> 12));
        out += (char)(0x80 | ((c >> 6) & 0x3f));
        out += (char)(0x80 | (c & 0x3f));
    }
    else
    {
        out += (char)(0xf0 | (c >> 18));
        out += (char)(0x80 | ((c >> 12) & 0x3f));
        out += (char)(0x80 | ((c >> 6) & 0x3f));
        out += (char)(0x80 | (c & 0x3f));
    }
}
} // namespace

juce::String decodeUtf8Lossy (const char* data, size_t numBytes)
{
    std::string clean;
    clean.reserve (numBytes);
    const auto* p = reinterpret_cast<const unsigned char*> (data);
    size_t i = 0;
    while (i < numBytes)
    {
        const unsigned char b = p[i];
        // The lead byte tells how many continuation bytes follow, and `minimum` is the smallest
        // code point that needs that length. `extra` stays -1 for a byte that cannot start a
        // sequence, such as a stray 0x80.
        int extra = -1;
        juce::uint32 c = 0, minimum = 0;
        if (b < 0x80)
            extra = 0, c = b;
        else if ((b & 0xe0) == 0xc0)
            extra = 1, c = b & 0x1f, minimum = 0x80;
        else if ((b & 0xf0) == 0xe0)
            extra = 2, c = b & 0x0f, minimum = 0x800;
        else if ((b & 0xf8) == 0xf0)
            extra = 3, c = b & 0x07, minimum = 0x10000;

        size_t used = 1;
        bool valid = extra >= 0 && b != 0;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC. `used`
        // counts only the bytes that fitted, so in E2 82 41 it stops at 2 and the 41 is decoded
        // afresh as "A".
        for (int k = 1; valid && k <= extra; ++k)
        {
            if (i + (size_t)k >= numBytes || (p[i + (size_t)k] & 0xc0) != 0x80)
                valid = false;
            else
            {
                c = (c << 6) | (p[i + (size_t)k] & 0x3f);
                used = (size_t)k + 1;
            }
        }
        // Well-formed bits can still be no character: overlong forms (C0 80 gives 0, below 0x80),
        // values above 0x10FFFF and UTF-16 surrogates are refused.
        if (valid && (c < minimum || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)))
            valid = false;

        if (valid)
        {
            clean.append (reinterpret_cast<const char*> (p + i), used);
            i += used;
        }
        else
        {
            // A NUL byte would end the text early; it is replaced like a
            // broken sequence. The bytes of a broken sequence that were
            // consumed are replaced together.
            appendUtf8 (0xfffd, clean);
            i += (extra > 0 && used > 1) ? used : 1;
        }
    }
    return juce::String::fromUTF8 (clean.data(), (int)clean.size());
}

ChildProcess::ChildProcess() = default;

// kill() waits until the child is reaped, so this may block briefly. After detach() the process id
// is 0 and the pipe closed, and both calls do nothing.
ChildProcess::~ChildProcess()
{
    kill();
    closePipe();
}

bool ChildProcess::start (const juce::StringArray& args)
{
    return start (args, Options{});
}

bool ChildProcess::start (const juce::StringArray& args, const Options& options)
{
    {
        // The lock is released before isRunning(), which takes it again inside reap(); std::mutex
        // is not recursive, so holding it here would deadlock. The same goes for every call of
        // `fail`.
        std::lock_guard<std::mutex> g (stateLock);
        lastError.clear();
    }
    auto fail = [this] (const juce::String& why)
    {
        std::lock_guard<std::mutex> g (stateLock);
        lastError = why;
        return false;
    };

    if (isRunning())
        return fail ("a process is still running");
    if (args.isEmpty() || args[0].isEmpty())
        return fail ("no program given");

    const auto program = resolveProgram (args[0]);
    if (program.empty())
        return fail ("cannot run " + args[0] + ": not found");

    // Only now is the earlier child's pipe given up, so a start() refused by the checks above
    // leaves its unread output readable.
    closePipe();

    std::vector<std::string> argStrings;
    for (const auto& a : args)
        argStrings.push_back (a.toStdString());
    auto argv = pointersTo (argStrings);
    auto envStrings = buildEnvironment (options);
    auto envp = pointersTo (envStrings);
    const auto workDir = options.workingDirectory.getFullPathName().toStdString();

    // Both ends close on exec, and the copies dup2 makes for the child do not. Our write end has
    // to be closed after the spawn, or the reader would never see the end of the pipe. The pipe is
    // made even when nothing is captured; with no writer left, readOutput() then returns -1 at
    // once.
    int out[2];
    if (::pipe2 (out, O_CLOEXEC) != 0)
        return fail (juce::String ("cannot open a pipe: ") + juce::String (std::strerror (errno)));

    // Output into a file: opened here, so a path that cannot be written is
    // reported by start() and the child only has to take it as its output.
    int fileFd = -1;
    if (options.outputFile != juce::File())
    {
        options.outputFile.getParentDirectory().createDirectory();
        juce::String problem;
        fileFd = openRegularFileToWrite (options.outputFile, options.appendToFile, problem);
        if (fileFd < 0)
        {
            ::close (out[0]);
            ::close (out[1]);
            return fail ("cannot open " + options.outputFile.getFullPathName() + ": " + problem);
        }
    }

    const bool captureErr = options.captureStdErr;
    const bool captureOut = options.captureOutput && fileFd < 0;

    // posix_spawn, not fork: the parent is a big program with many threads,
    // and a fork copies its page tables and makes every thread pay for
    // copy-on-write faults until the child has exec'd. glibc starts the
    // child in the parent's memory and reports a failed chdir or exec as
    // the call's result.
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    ::posix_spawnattr_init (&attr);
    ::posix_spawn_file_actions_init (&actions);

    // A blocked signal mask and ignored signals survive exec. The child therefore starts with an
    // empty mask and the default SIGPIPE, whatever the calling thread had set.
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    sigset_t none, defaults;
    sigemptyset (&none);
    sigemptyset (&defaults);
    sigaddset (&defaults, SIGPIPE);
    ::posix_spawnattr_setsigmask (&attr, &none);
    ::posix_spawnattr_setsigdefault (&attr, &defaults);
    // Group 0 means a new group whose id is the child's own process id, which is why kill() can
    // address it as -pid.
    if (options.newProcessGroup)
    {
        flags |= POSIX_SPAWN_SETPGROUP;
        ::posix_spawnattr_setpgroup (&attr, 0);
    }
    ::posix_spawnattr_setflags (&attr, flags);

    ::posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    // The actions run in the order they were added, so the output must be duplicated onto 1 and 2
    // before every descriptor from 3 up is closed. Without captureErr, descriptor 2 is left as
    // inherited.
    if (fileFd >= 0)
    {
        ::posix_spawn_file_actions_adddup2 (&actions, fileFd, 1);
        if (captureErr)
            ::posix_spawn_file_actions_adddup2 (&actions, fileFd, 2);
    }
    else if (captureOut)
    {
        ::posix_spawn_file_actions_adddup2 (&actions, out[1], 1);
        if (captureErr)
            ::posix_spawn_file_actions_adddup2 (&actions, out[1], 2);
    }
    // Nothing of ours but the output may reach the child: a pipe end held
    // by a grandchild would keep another job's drain waiting.
    ::posix_spawn_file_actions_addclosefrom_np (&actions, 3);
    if (! workDir.empty())
        ::posix_spawn_file_actions_addchdir_np (&actions, workDir.c_str());

    pid_t child = -1;
    const int failure = ::posix_spawn (&child, program.c_str(), &actions, &attr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy (&actions);
    ::posix_spawnattr_destroy (&attr);

    ::close (out[1]);
    if (fileFd >= 0)
        ::close (fileFd);
    // posix_spawn returns the error number instead of setting errno, so the message is made from
    // `failure`.
    if (failure != 0)
    {
        ::close (out[0]);
        return fail ("cannot run " + args[0] + ": " + juce::String (std::strerror (failure)));
    }

    ::fcntl (out[0], F_SETFL, ::fcntl (out[0], F_GETFL) | O_NONBLOCK);
    {
        std::lock_guard<std::mutex> g (stateLock);
        exited = false;
        exitCode = -1;
        exitSignal = 0;
        ownGroup = options.newProcessGroup;
    }
    outputFd.store (out[0]);
    pid.store (child);
    return true;
}

juce::String ChildProcess::getLastError() const
{
    std::lock_guard<std::mutex> g (stateLock);
    return lastError;
}

// Collects the child's exit status if there is one, and returns true when no child is left to wait
// for. The lock is held across waitpid() so that two threads cannot both reap; with `block` set,
// other callers wait here until the child has gone.
bool ChildProcess::reap (bool block)
{
    std::lock_guard<std::mutex> g (stateLock);
    const int p = pid.load();
    if (exited || p <= 0)
        return true;
    int status = 0;
    pid_t r;
    do
        r = ::waitpid (p, &status, block ? 0 : WNOHANG);
    while (r < 0 && errno == EINTR);
    // With WNOHANG a result of 0 means the child still runs, and neither branch is taken.
    if (r == p)
    {
        exited = true;
        exitCode = statusToCode (status);
        exitSignal = WIFSIGNALED (status) ? WTERMSIG (status) : 0;
    }
    else if (r < 0)
    {
        // The status is lost in this case, so exitCode keeps the -1 that start() gave it.
        exited = true; // not our child any more (reaped elsewhere)
    }
    return exited;
}

bool ChildProcess::isRunning()
{
    return ! reap (false);
}

int ChildProcess::getExitCode()
{
    reap (false);
    std::lock_guard<std::mutex> g (stateLock);
    return exited ? exitCode : -1;
}

int ChildProcess::getExitSignal()
{
    reap (false);
    std::lock_guard<std::mutex> g (stateLock);
    return exited ? exitSignal : 0;
}

bool ChildProcess::waitForProcessToFinish (int timeoutMs)
{
    // The unsigned difference stays right when the millisecond counter wraps. The child is checked
    // before the clock, so a timeout of 0 still returns true for one that has ended.
    const auto startMs = juce::Time::getMillisecondCounter();
    int pauseMs = 1;
    while (isRunning())
    {
        if (timeoutMs >= 0 && (int)(juce::Time::getMillisecondCounter() - startMs) >= timeoutMs)
            return false;
        juce::Thread::sleep (pauseMs);
        // The pauses grow 1, 2, 4, 8, 16 and then stay at 20 ms: a short job is noticed quickly, a
        // long one costs few wake-ups.
        pauseMs = juce::jmin (pauseMs * 2, 20);
    }
    return true;
}

bool ChildProcess::kill()
{
    const int p = pid.load();
    if (p <= 0)
        return true;
    bool group = false;
    {
        std::lock_guard<std::mutex> g (stateLock);
        group = ownGroup;
        if (exited && ! group)
            return true;
    }
    // The group outlives its leader while a grandchild is in it.
    if (group)
    {
        ::kill (-p, SIGKILL);
        std::lock_guard<std::mutex> g (stateLock);
        ownGroup = false; // signalled once; the id may be reused later
    }
    // An unreaped child keeps its process id, so `p` still names our child whenever isRunning()
    // says true.
    if (isRunning())
        ::kill (p, SIGKILL);
    reap (true);
    return true;
}

void ChildProcess::detach()
{
    // Taking the id out first turns a later kill(), also the destructor's, into a no-op.
    const int p = pid.exchange (0);
    {
        std::lock_guard<std::mutex> g (stateLock);
        // Someone must still wait for the child, or it would stay a zombie after its exit. The
        // thread captures only the number, never `this`, because the object may be gone long
        // before.
        if (! exited && p > 0)
            std::thread ([p] { ::waitpid (p, nullptr, 0); }).detach();
        exited = true;
        exitCode = -1;
        exitSignal = 0;
        ownGroup = false;
    }
    closePipe();
}

bool ChildProcess::stopWithin (int timeoutMs)
{
    // kill() follows even when the child ended by itself, since its group may still hold
    // grandchildren.
    const bool byItself = waitForProcessToFinish (timeoutMs);
    kill();
    return byItself;
}

int ChildProcess::readOutput (void* dest, int maxBytes)
{
    const int fd = outputFd.load();
    if (fd < 0)
        return -1;
    ssize_t n;
    do
        n = ::read (fd, dest, (size_t)juce::jmax (0, maxBytes));
    while (n < 0 && errno == EINTR);
    if (n > 0)
        return (int)n;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return 0;
    return -1;
}

bool ChildProcess::waitForOutput (int timeoutMs)
{
    const int fd = outputFd.load();
    // A closed pipe counts as ready because readOutput() answers -1 for it without waiting.
    if (fd < 0)
        return true;
    pollfd pfd{ fd, POLLIN, 0 };
    int r;
    do
        r = ::poll (&pfd, 1, timeoutMs);
    while (r < 0 && errno == EINTR);
    return r > 0;
}

juce::String ChildProcess::readAllOutput (int timeoutMs)
{
    const auto startMs = juce::Time::getMillisecondCounter();
    juce::MemoryBlock bytes;
    char buffer[16384];
    for (;;)
    {
        const int n = readOutput (buffer, (int)sizeof (buffer));
        if (n > 0)
        {
            bytes.append (buffer, (size_t)n);
            continue;
        }
        if (n < 0)
            break;
        // The exit is sampled before the pipe is polled once more. In the other order the child
        // could write and exit between the two checks, and its last output would be lost.
        const bool ended = ! isRunning();
        if (timeoutMs >= 0 && (int)(juce::Time::getMillisecondCounter() - startMs) >= timeoutMs)
            break;
        // Once the child has exited everything it wrote is in the pipe; a
        // grandchild keeping the pipe open must not keep us here.
        if (ended && ! waitForOutput (0))
            break;
        // The wait is kept short so that the child's exit is noticed even while a grandchild holds
        // the pipe open in silence.
        waitForOutput (50);
    }
    return decodeUtf8Lossy (static_cast<const char*> (bytes.getData()), bytes.getSize());
}

void ChildProcess::closePipe()
{
    // The exchange hands the descriptor to one caller only, so it is not closed twice.
    const int fd = outputFd.exchange (-1);
    if (fd >= 0)
        ::close (fd);
}

} // namespace vexadaw
