/*
 * Starts a program with fork and execv and connects its standard input and output to two pipes
 * that the test process holds. send() writes requests, and readLine() hands out whole lines from a
 * buffer it fills as output arrives; readUntil() builds on it to wait for a certain line. After
 * closeInput() the child sees the end of its input, and wait() collects its exit code. The
 * destructor kills a child that wait() has not collected. The memory readings come from /proc, so
 * they need Linux and a child that is still running.
 */
#pragma once

// Test helper: a program running in a child process with its standard input
// and standard output on pipes, so a test can talk to it line by line (the
// serve protocol). Standard error goes to a file. POSIX.

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vexadaw::testing
{
class PipedProgram
{
public:
    PipedProgram (const std::string& program, const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& environment, const std::string& workingFolder)
    {
        int in[2], out[2];
        if (::pipe (in) != 0 || ::pipe (out) != 0)
            return;
        // mkstemp replaces the X characters in place, so the template has to be a writable array,
        // and the final name is known only after the call.
        char errTemplate[] = "/tmp/vexa_pipe_err_XXXXXX";
        const int errFd = ::mkstemp (errTemplate);
        errName = errTemplate;

        pid = ::fork();
        if (pid == 0)
        {
            ::dup2 (in[0], STDIN_FILENO);
            ::dup2 (out[1], STDOUT_FILENO);
            ::dup2 (errFd, STDERR_FILENO);
            ::close (in[1]);
            ::close (out[0]);
            for (const auto& [name, value] : environment)
            {
                // An empty value removes the variable from the child; inherited variables not
                // named here stay as they are.
                if (value.empty())
                    ::unsetenv (name.c_str());
                else
                    ::setenv (name.c_str(), value.c_str(), 1);
            }
            // Exit code 126, for a working folder that cannot be entered, and 127, for a program
            // that could not be started, reach the test through wait().
            if (! workingFolder.empty() && ::chdir (workingFolder.c_str()) != 0)
                ::_exit (126);
            std::vector<char*> argv{ const_cast<char*> (program.c_str()) };
            for (const auto& a : args)
                argv.push_back (const_cast<char*> (a.c_str()));
            argv.push_back (nullptr);
            ::execv (program.c_str(), argv.data());
            ::_exit (127);
        }
        ::close (in[0]);
        ::close (out[1]);
        ::close (errFd);
        // The child's ends were closed just above. Had the parent kept out[1] open, read() would
        // not report the end of output after the child's exit.
        toChild = in[1];
        fromChild = out[0];
        ::signal (SIGPIPE, SIG_IGN);
    }

    ~PipedProgram()
    {
        closeInput();
        if (pid > 0 && exitCode == notExited)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }
        if (fromChild >= 0)
            ::close (fromChild);
        if (! errName.empty())
            ::unlink (errName.c_str());
    }

    int processId() const { return pid; }

    // A pipe may take part of the text at a time, hence the loop. With SIGPIPE ignored, writing to
    // a child that has gone returns -1, and the result is false.
    bool send (const std::string& text)
    {
        size_t done = 0;
        while (done < text.size())
        {
            const auto n = ::write (toChild, text.data() + done, text.size() - done);
            if (n <= 0)
                return false;
            done += (size_t)n;
        }
        return true;
    }

    void closeInput()
    {
        if (toChild >= 0)
            ::close (toChild);
        // The -1 lets the destructor call this again without closing a descriptor that has since
        // been reused.
        toChild = -1;
    }

    /** The next output line without its line end; empty optional at the end
        of output or after the time-out. */
    std::optional<std::string> readLine (double timeoutSeconds = 120.0)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (timeoutSeconds);
        for (;;)
        {
            // Buffered lines go first, so one chunk with three lines serves three calls, even
            // after the child has closed its output.
            const auto end = buffer.find ('\n');
            if (end != std::string::npos)
            {
                auto line = buffer.substr (0, end);
                buffer.erase (0, end + 1);
                return line;
            }
            if (finished)
                return std::nullopt;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now())
                    .count();
            if (left <= 0)
                return std::nullopt;
            // Waits at most a second at a time, then goes round to check the deadline again.
            pollfd p{ fromChild, POLLIN, 0 };
            if (::poll (&p, 1, (int)std::min<long long> (left, 1000)) <= 0)
                continue;
            char chunk[65536];
            const auto n = ::read (fromChild, chunk, sizeof (chunk));
            if (n <= 0)
                finished = true;
            else
                buffer.append (chunk, (size_t)n);
        }
    }

    /** Reads lines until one starts with `prefix`; every line read is
        appended to `seen` when given. */
    std::optional<std::string> readUntil (const std::string& prefix, std::vector<std::string>* seen = nullptr,
                                          double timeoutSeconds = 120.0)
    {
        // The time-out holds for each line, not for the whole search.
        for (;;)
        {
            auto line = readLine (timeoutSeconds);
            if (! line)
                return line;
            if (seen != nullptr)
                seen->push_back (*line);
            if (line->rfind (prefix, 0) == 0)
                return line;
        }
    }

    /** Waits for the exit; -1 after a time-out or a signal. */
    int wait (double timeoutSeconds = 120.0)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (timeoutSeconds);
        while (exitCode == notExited)
        {
            int status = 0;
            const auto done = ::waitpid (pid, &status, WNOHANG);
            // The code is kept, so later calls return at once and the destructor leaves the child
            // alone.
            if (done == pid)
                exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
            else if (std::chrono::steady_clock::now() > deadline)
                return -1;
            else
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        return exitCode;
    }

    std::string standardError() const
    {
        std::ifstream in (errName, std::ios::binary);
        return std::string (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
    }

    /** Resident memory of the running child in kB (0 when unknown). */
    long residentKb() const { return statusKb ("VmRSS:"); }

    /** The most resident memory the running child has had, in kB. */
    long peakResidentKb() const { return statusKb ("VmHWM:"); }

private:
    long statusKb (const std::string& field) const
    {
        std::ifstream status ("/proc/" + std::to_string (pid) + "/status");
        std::string line;
        // stol skips the blanks before the number and stops at the unit, so "VmRSS:  5120 kB"
        // gives 5120.
        while (std::getline (status, line))
            if (line.rfind (field, 0) == 0)
                return std::stol (line.substr (field.size()));
        return 0;
    }

    // Lies outside 0 to 255 and differs from -1, so no collected exit can look like it.
    static constexpr int notExited = -1000;
    pid_t pid = -1;
    int toChild = -1, fromChild = -1;
    int exitCode = notExited;
    bool finished = false;
    std::string buffer, errName;
};
} // namespace vexadaw::testing
