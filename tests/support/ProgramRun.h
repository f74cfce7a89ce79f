#pragma once

// Test helper: runs a built program in a child process with extra environment
// variables and captures its standard output and standard error separately.
// Header-only, POSIX.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vexadaw::testing
{
struct ProgramResult
{
    int exitCode = -1; ///< -1 when the program did not exit normally (signal, time-out)
    bool timedOut = false;
    std::string out, err; ///< standard output and standard error
};

/** Limits set in the child before it starts (0: none). With a file-size
    limit SIGXFSZ is ignored, so a write beyond it fails instead of killing. */
struct ProgramLimits
{
    size_t addressSpaceBytes = 0;
    size_t fileSizeBytes = 0;
};

/** Runs `program` with `args` in `workingFolder` (empty: the current one).
    `environment` entries are set in the child (an empty value unsets the
    variable). Standard input is /dev/null unless `input` is given. The child
    is killed after `timeoutSeconds`. */
inline ProgramResult runProgram (const std::string& program, const std::vector<std::string>& args,
                                 const std::map<std::string, std::string>& environment = {},
                                 const std::string& workingFolder = {}, double timeoutSeconds = 60.0,
                                 const std::string* input = nullptr, ProgramLimits limits = {})
{
    ProgramResult result;
    char outName[] = "/tmp/vexa_run_out_XXXXXX";
    char errName[] = "/tmp/vexa_run_err_XXXXXX";
    char inName[] = "/tmp/vexa_run_in_XXXXXX";
    const int outFd = ::mkstemp (outName);
    const int errFd = ::mkstemp (errName);
    int inFd = -1;
    if (input != nullptr)
    {
        inFd = ::mkstemp (inName);
        if (inFd >= 0 && ! input->empty())
            (void)! ::write (inFd, input->data(), input->size());
        if (inFd >= 0)
            ::lseek (inFd, 0, SEEK_SET);
    }
    if (outFd < 0 || errFd < 0)
        return result;

    const pid_t child = ::fork();
    if (child == 0)
    {
        ::dup2 (outFd, STDOUT_FILENO);
        ::dup2 (errFd, STDERR_FILENO);
        const int stdinFd = inFd >= 0 ? inFd : ::open ("/dev/null", O_RDONLY);
        ::dup2 (stdinFd, STDIN_FILENO);
        for (const auto& [name, value] : environment)
        {
            if (value.empty())
                ::unsetenv (name.c_str());
            else
                ::setenv (name.c_str(), value.c_str(), 1);
        }
        if (! workingFolder.empty() && ::chdir (workingFolder.c_str()) != 0)
            ::_exit (126);
        if (limits.addressSpaceBytes > 0)
        {
            const rlimit limit{ (rlim_t)limits.addressSpaceBytes, (rlim_t)limits.addressSpaceBytes };
            ::setrlimit (RLIMIT_AS, &limit);
        }
        if (limits.fileSizeBytes > 0)
        {
            ::signal (SIGXFSZ, SIG_IGN);
            const rlimit limit{ (rlim_t)limits.fileSizeBytes, (rlim_t)limits.fileSizeBytes };
            ::setrlimit (RLIMIT_FSIZE, &limit);
        }
        std::vector<char*> argv{ const_cast<char*> (program.c_str()) };
        for (const auto& a : args)
            argv.push_back (const_cast<char*> (a.c_str()));
        argv.push_back (nullptr);
        ::execv (program.c_str(), argv.data());
        ::_exit (127);
    }

    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (timeoutSeconds);
    for (;;)
    {
        const pid_t done = ::waitpid (child, &status, WNOHANG);
        if (done == child)
            break;
        if (done < 0)
            break;
        if (std::chrono::steady_clock::now() > deadline)
        {
            ::kill (child, SIGKILL);
            ::waitpid (child, &status, 0);
            result.timedOut = true;
            break;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    if (! result.timedOut && WIFEXITED (status))
        result.exitCode = WEXITSTATUS (status);

    auto slurp = [] (const char* name)
    {
        std::ifstream in (name, std::ios::binary);
        return std::string (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
    };
    result.out = slurp (outName);
    result.err = slurp (errName);
    ::close (outFd);
    ::close (errFd);
    ::unlink (outName);
    ::unlink (errName);
    if (inFd >= 0)
    {
        ::close (inFd);
        ::unlink (inName);
    }
    return result;
}
} // namespace vexadaw::testing
