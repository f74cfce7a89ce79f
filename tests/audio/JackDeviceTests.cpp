// Our JACK device on a real JACK server, started by run_with_jack.sh with the
// dummy back end (two capture and two playback ports): the devices it lists,
// its ports and connections, audio through it, many open/close cycles while
// the callback works, and the server going away under it.
#include "audio/DeviceManager.h"
#include "audio/JackClientOpener.h"
#include "audio/JackDevice.h"
#include "audio/JackDeviceType.h"

#include <gtest/gtest.h>
#include <jack/jack.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace vexadaw::audio;

namespace
{
/** Pumps the message loop until done() or the timeout. */
bool waitFor (std::function<bool()> done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;

    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        if (auto* mm = juce::MessageManager::getInstanceWithoutCreating())
            mm->runDispatchLoopUntil (5);
        else
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    return true;
}

/** Counts its cycles, does some work in each and copies input 1 to every
    output; cycles reported after `stopped` says it was stopped are faults. */
struct WorkingCallback : juce::AudioIODeviceCallback
{
    void audioDeviceIOCallbackWithContext (const float* const* in, int numIn, float* const* out, int numOut, int n,
                                           const juce::AudioIODeviceCallbackContext&) override
    {
        if (! started.load())
            ++cyclesWhileStopped;

        // Busy for about half the period, so that a close at a random moment
        // often finds the cycle inside the callback.
        const auto busyUntil =
            juce::Time::getHighResolutionTicks() + juce::Time::secondsToHighResolutionTicks (0.5 * n / 44100.0);
        float phase = lastPhase;
        while (juce::Time::getHighResolutionTicks() < busyUntil)
            for (int i = 0; i < 64; ++i)
                phase = std::fmod (phase + std::sin ((float)i * 0.001f) * 0.5f + 0.01f, 6.28f);
        lastPhase = phase;

        for (int c = 0; c < numOut; ++c)
            for (int i = 0; i < n; ++i)
                out[c][i] = numIn > 0 ? in[0][i] : 0.0f;

        if (sleepOnceMs.load() > 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (sleepOnceMs.exchange (0)));

        ++cycles;
        lastBlock = n;
        lastIn = numIn;
        lastOut = numOut;
    }

    void audioDeviceAboutToStart (juce::AudioIODevice*) override
    {
        ++starts;
        started = true;
    }

    void audioDeviceStopped() override
    {
        started = false;
        ++stops;
    }

    void audioDeviceError (const juce::String&) override { ++errors; }

    float lastPhase = 0.0f;
    std::atomic<bool> started{ false };
    std::atomic<int> cycles{ 0 }, cyclesWhileStopped{ 0 }, starts{ 0 }, stops{ 0 }, errors{ 0 };
    std::atomic<int> lastBlock{ 0 }, lastIn{ 0 }, lastOut{ 0 }, sleepOnceMs{ 0 };
};

/** A plain JACK client of the test: plays a ramp that never touches zero
    from "probe:ramp" and records what reaches "probe:heard". */
struct Probe
{
    static constexpr int period = 997;

    static float rampValue (juce::int64 index) { return (float)(index % period + 1) / 1000.0f; }
    static int rampIndex (float value) { return (int)std::lround (value * 1000.0f) - 1; }

    Probe()
    {
        jack_status_t status{};
        client = openJackClient ("probe", status);
        if (client == nullptr)
            return;
        recorded.assign (44100 * 6, 0.0f);
        ramp = jack_port_register (client, "ramp", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        heard = jack_port_register (client, "heard", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback (client, process, this);
        jack_activate (client);
    }

    ~Probe()
    {
        if (client != nullptr)
        {
            jack_deactivate (client);
            closeJackClient (client);
        }
    }

    static int process (jack_nframes_t n, void* arg)
    {
        auto& probe = *static_cast<Probe*> (arg);
        auto* out = static_cast<float*> (jack_port_get_buffer (probe.ramp, n));
        auto* in = static_cast<const float*> (jack_port_get_buffer (probe.heard, n));

        for (jack_nframes_t i = 0; i < n; ++i)
            out[i] = rampValue (probe.played++);

        const auto at = probe.written.load();
        const auto room = std::min<size_t> (n, probe.recorded.size() - at);
        std::copy (in, in + room, probe.recorded.begin() + (std::ptrdiff_t)at);
        probe.written.store (at + room);
        return 0;
    }

    jack_client_t* client = nullptr;
    jack_port_t *ramp = nullptr, *heard = nullptr;
    juce::int64 played = 0;
    std::vector<float> recorded;
    std::atomic<size_t> written{ 0 };
};

/** A client of the test's own for looking at the server's graph. */
struct Observer
{
    Observer()
    {
        jack_status_t status{};
        client = openJackClient ("observer", status);
    }
    ~Observer() { closeJackClient (client); }

    bool connected (const juce::String& a, const juce::String& b) const
    {
        auto* port = jack_port_by_name (client, a.toRawUTF8());
        return port != nullptr && jack_port_connected_to (port, b.toRawUTF8()) != 0;
    }

    juce::StringArray ports (const juce::String& pattern) const
    {
        juce::StringArray names;
        if (auto** found = jack_get_ports (client, pattern.toRawUTF8(), nullptr, 0))
        {
            for (auto** p = found; *p != nullptr; ++p)
                names.add (*p);
            jack_free (found);
        }
        return names;
    }

    jack_client_t* client = nullptr;
};

std::unique_ptr<JackDevice> makeDevice (JackDeviceType& type, const juce::String& output, const juce::String& input)
{
    type.scanForDevices();
    return std::unique_ptr<JackDevice> (dynamic_cast<JackDevice*> (type.createDevice (output, input)));
}

juce::BigInteger bits (int mask)
{
    juce::BigInteger b;
    b.setBitRangeAsInt (0, 8, (juce::uint32)mask);
    return b;
}
} // namespace

TEST (JackDevice, ListsTheServersClientsWithTheHardwareFirstAndNeverItself)
{
    JackDeviceType type;
    type.scanForDevices();
    ASSERT_FALSE (type.getDeviceNames (false).isEmpty()) << "no JACK server to list";
    Probe probe;
    auto device = makeDevice (type, "system", "system");
    ASSERT_NE (device, nullptr);

    type.scanForDevices();
    EXPECT_EQ (type.getDeviceNames (false)[0], "system");
    EXPECT_EQ (type.getDeviceNames (true)[0], "system");
    EXPECT_TRUE (type.getDeviceNames (false).contains ("probe"));
    EXPECT_TRUE (type.getDeviceNames (true).contains ("probe"));
    EXPECT_FALSE (type.getDeviceNames (false).contains (device->getClientName()));
    EXPECT_EQ (type.getIndexOfDevice (device.get(), false), 0);
    EXPECT_EQ (type.createDevice ("no-such-client", "no-such-client"), nullptr);

    // Replacing JUCE's type keeps the name saved settings use.
    DeviceManager manager;
    int ours = 0;
    for (auto* t : manager.getAvailableDeviceTypes())
        if (t->getTypeName() == "JACK")
            ours += dynamic_cast<JackDeviceType*> (t) != nullptr ? 1 : 100;
    EXPECT_EQ (ours, 1);
}

TEST (JackDevice, RegistersOnePortPerChannelAndConnectsTheRequestedChannels)
{
    JackDeviceType type;
    Observer observer;
    ASSERT_NE (observer.client, nullptr);
    auto device = makeDevice (type, "system", "system");
    ASSERT_NE (device, nullptr);
    const auto me = device->getClientName();

    EXPECT_EQ (device->getOutputChannelNames(), juce::StringArray ({ "playback_1", "playback_2" }));
    EXPECT_EQ (device->getInputChannelNames(), juce::StringArray ({ "capture_1", "capture_2" }));
    const juce::StringArray ownPorts{ me + ":in_1", me + ":in_2", me + ":out_1", me + ":out_2" };
    EXPECT_EQ (observer.ports (me + ":.*"), ownPorts);
    EXPECT_EQ (device->getCurrentSampleRate(), (double)jack_get_sample_rate (observer.client));
    EXPECT_EQ (device->getCurrentBufferSizeSamples(), (int)jack_get_buffer_size (observer.client));
    EXPECT_EQ (device->getAvailableBufferSizes(), juce::Array<int> ({ device->getCurrentBufferSizeSamples() }));

    struct Case
    {
        int inputs, outputs;
    };
    for (auto c : { Case{ 0, 3 }, Case{ 1, 2 }, Case{ 3, 1 }, Case{ 2, 0 } })
    {
        SCOPED_TRACE (juce::String ("inputs ") + juce::String (c.inputs) + ", outputs " + juce::String (c.outputs));
        ASSERT_EQ (device->open (bits (c.inputs), bits (c.outputs), 48000.0, 128), "");
        WorkingCallback callback;
        device->start (&callback);
        EXPECT_TRUE (waitFor ([&] { return callback.cycles.load() > 2; }, 5000));

        EXPECT_EQ (device->getActiveInputChannels(), bits (c.inputs));
        EXPECT_EQ (device->getActiveOutputChannels(), bits (c.outputs));
        EXPECT_EQ (callback.lastIn.load(), bits (c.inputs).countNumberOfSetBits());
        EXPECT_EQ (callback.lastOut.load(), bits (c.outputs).countNumberOfSetBits());
        EXPECT_EQ (callback.lastBlock.load(), device->getCurrentBufferSizeSamples());

        for (int ch = 0; ch < 2; ++ch)
        {
            const auto n = juce::String (ch + 1);
            EXPECT_EQ (observer.connected (me + ":out_" + n, "system:playback_" + n), ((c.outputs >> ch) & 1) != 0)
                << ch;
            EXPECT_EQ (observer.connected ("system:capture_" + n, me + ":in_" + n), ((c.inputs >> ch) & 1) != 0) << ch;
        }

        // The server works the latency out after the connections are made.
        if (c.outputs != 0)
        {
            EXPECT_TRUE (waitFor ([&] { return device->getOutputLatencyInSamples() > 0; }, 5000));
        }

        device->close();
        EXPECT_FALSE (device->isOpen());
        EXPECT_FALSE (device->isPlaying());
        EXPECT_EQ (callback.stops.load(), 1);

        // Closing disconnects (the client leaves the graph) until reopened.
        EXPECT_FALSE (observer.connected (me + ":out_1", "system:playback_1"));
    }
}

TEST (JackDevice, PassesAnotherClientsAudioThroughUnchanged)
{
    Probe probe;
    ASSERT_NE (probe.client, nullptr);
    JackDeviceType type;
    // The probe is both devices: its ramp plays into in_1, out_1 into its ears.
    auto device = makeDevice (type, "probe", "probe");
    ASSERT_NE (device, nullptr);
    ASSERT_EQ (device->getInputChannelNames(), juce::StringArray ({ "ramp" }));
    ASSERT_EQ (device->open (bits (1), bits (1), 44100.0, 512), "");
    WorkingCallback callback;
    device->start (&callback);

    const auto block = (size_t)device->getCurrentBufferSizeSamples();
    auto firstHeard = [&probe]
    {
        const auto written = probe.written.load();
        size_t first = 0;
        while (first < written && probe.recorded[first] == 0.0f)
            ++first;
        return std::make_pair (first, written);
    };
    ASSERT_TRUE (waitFor (
        [&]
        {
            const auto heard = firstHeard();
            return heard.first < heard.second;
        },
        10000))
        << "nothing came through";
    const auto first = firstHeard().first;
    ASSERT_TRUE (waitFor ([&] { return probe.written.load() > first + block * 40; }, 10000));
    const auto written = probe.written.load();
    device->close();

    // From the first sample heard on, every sample follows the one before
    // in the ramp: no gap, no repeat, no change of level.
    size_t breaks = 0;
    for (size_t i = first; i + 1 < written - block * 2; ++i)
        if ((Probe::rampIndex (probe.recorded[i + 1]) - Probe::rampIndex (probe.recorded[i]) + Probe::period) %
                Probe::period !=
            1)
            ++breaks;
    EXPECT_EQ (breaks, 0u) << "of " << written - first << " samples";
}

TEST (JackDevice, CountsTheXrunsTheServerReports)
{
    JackDeviceType type;
    auto device = makeDevice (type, "system", "");
    ASSERT_NE (device, nullptr);
    ASSERT_EQ (device->open ({}, bits (3), 44100.0, 512), "");
    WorkingCallback callback;
    device->start (&callback);
    ASSERT_TRUE (waitFor ([&] { return callback.cycles.load() > 2; }, 5000));
    // A cycle five periods long cannot be in time.
    callback.sleepOnceMs = 5 * 1000 * device->getCurrentBufferSizeSamples() / (int)device->getCurrentSampleRate();
    EXPECT_TRUE (waitFor ([&] { return device->getXRunCount() > 0; }, 5000));
    device->close();

    // Reopening starts the count again.
    ASSERT_EQ (device->open ({}, bits (3), 44100.0, 512), "");
    EXPECT_EQ (device->getXRunCount(), 0);
}

// Deactivating a JACK client cancels its process thread wherever it stands;
// a cancellation inside the callback's C++ code ends the whole program. Many
// closes at random points of a working cycle must neither abort nor let a
// cycle reach the callback once stop() or close() has returned.
TEST (JackDevice, OpensAndClosesManyTimesWhileTheCallbackWorksWithNoCycleAfterStop)
{
    JackDeviceType type;
    std::unique_ptr<JackDevice> device;
    WorkingCallback first, second;
    juce::Random random (4711);
    const int rounds = 120;

    for (int round = 0; round < rounds; ++round)
    {
        SCOPED_TRACE (round);

        if (round % 20 == 0)
        {
            device.reset();
            device = makeDevice (type, "system", "system");
            ASSERT_NE (device, nullptr);
        }

        ASSERT_EQ (device->open (bits (3), bits (3), 44100.0, 512), "");
        const auto periodUs = 1000000 * device->getCurrentBufferSizeSamples() / (int)device->getCurrentSampleRate();
        device->start (&first);
        const auto before = first.cycles.load();
        ASSERT_TRUE (waitFor ([&] { return first.cycles.load() > before; }, 5000));
        std::this_thread::sleep_for (std::chrono::microseconds (random.nextInt (periodUs)));

        switch (round % 3)
        {
            case 0: // stop, then close
                device->stop();
                break;
            case 1: // close while playing
                break;
            default: // hand over to another callback, then close
                device->start (&second);
                std::this_thread::sleep_for (std::chrono::microseconds (random.nextInt (periodUs)));
                break;
        }

        device->close();
        const auto atClose = first.cycles.load() + second.cycles.load();
        std::this_thread::sleep_for (std::chrono::microseconds (2 * periodUs));
        EXPECT_EQ (first.cycles.load() + second.cycles.load(), atClose);
        EXPECT_FALSE (device->isPlaying());
    }

    EXPECT_EQ (first.cyclesWhileStopped.load(), 0);
    EXPECT_EQ (second.cyclesWhileStopped.load(), 0);
    EXPECT_EQ (first.starts.load(), rounds);
    EXPECT_EQ (first.stops.load(), rounds);
    EXPECT_EQ (second.starts.load(), second.stops.load());
}

namespace
{
/** Starts a program with the given environment and pipes: its standard input
    reads from `in`, its standard output writes to `out`, its standard error
    to `err` (or to ours, so that what libjack says there shows in the test's
    output and never mixes with the program's answers); `closeInChild` are
    the parent's ends. Returns its process id, or -1. */
pid_t spawn (const std::vector<std::string>& args, const std::vector<std::string>& env, int in, int out, int err,
             std::initializer_list<int> closeInChild)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    if (in >= 0)
        posix_spawn_file_actions_adddup2 (&actions, in, STDIN_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, out, STDOUT_FILENO);
    if (err >= 0)
        posix_spawn_file_actions_adddup2 (&actions, err, STDERR_FILENO);
    for (auto fd : closeInChild)
        posix_spawn_file_actions_addclose (&actions, fd);

    std::vector<char*> argv, envp;
    for (auto& a : args)
        argv.push_back (const_cast<char*> (a.c_str()));
    argv.push_back (nullptr);
    for (auto& e : env)
        envp.push_back (const_cast<char*> (e.c_str()));
    envp.push_back (nullptr);

    pid_t pid = -1;
    const auto spawned = posix_spawnp (&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);
    return spawned == 0 ? pid : -1;
}

/** This process's environment with JACK_DEFAULT_SERVER set to `server`. */
std::vector<std::string> environmentFor (const juce::String& server)
{
    std::vector<std::string> env;
    for (auto** e = environ; *e != nullptr; ++e)
        if (! juce::String (*e).startsWith ("JACK_DEFAULT_SERVER="))
            env.push_back (*e);
    env.push_back (("JACK_DEFAULT_SERVER=" + server).toStdString());
    return env;
}

/** Waits up to timeoutMs for the process to end (then ends it); its exit
    code, 128 + the signal's number when a signal ended it, or -1 when it
    had to be ended. */
int reap (pid_t pid, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    int status = 0;
    while (::waitpid (pid, &status, WNOHANG) == 0)
    {
        if (juce::Time::getMillisecondCounter() > deadline)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
}

/** A second dummy JACK server next to the wrapper's, for as long as it lives. */
struct SecondServer
{
    SecondServer()
    {
        // Named after the wrapper's server, so that the next run reuses the
        // name: JACK frees a dead server's entry in its table of servers only
        // when one of the same name starts again.
        name = "vexadaw-second-" +
               juce::SystemStats::getEnvironmentVariable ("JACK_DEFAULT_SERVER", juce::String (::getpid()));
        const auto quiet = ::open ("/dev/null", O_WRONLY | O_CLOEXEC);
        pid = spawn ({ "jackd", "-n", name.toStdString(), "-d", "dummy", "-r", "44100", "-p", "512" },
                     environmentFor (name), -1, quiet, quiet, {});
        const auto waiter = spawn ({ "jack_wait", "-w", "-t", "15", "-n", ("wait-" + name).toStdString() },
                                   environmentFor (name), -1, quiet, quiet, {});
        ::close (quiet);
        running = pid > 0 && waiter > 0 && reap (waiter, 20000) == 0;
    }

    ~SecondServer()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGTERM);
            if (reap (pid, 10000) < 0)
                std::fprintf (stderr, "the second JACK server had to be killed\n");
        }
    }

    juce::String name;
    pid_t pid = -1;
    bool running = false;
};

/** The next line from fd, or "" when none comes within the timeout. */
juce::String readLine (int fd, int timeoutMs)
{
    std::string line;
    char c = 0;
    pollfd ready{ fd, POLLIN, 0 };
    while (::poll (&ready, 1, timeoutMs) == 1 && ::read (fd, &c, 1) == 1 && c != '\n')
        line += c;
    return juce::String (line);
}
} // namespace

/** Programs of our own opening their JACK clients at the same moment, half
    of them on the wrapper's server and half on a second one, as test
    programs running side by side do: libjack names a client's socket after
    the client and the user, not the server. Once every program is ready, one
    pipe starts them all; each scans, opens the device and holds its client
    until the pipe closes, then closes it. Every one must get a client of its
    own on its server, and close it again. */
TEST (JackDevice, ProgramsOpeningAtTheSameMomentEachGetAClientOfTheirOwn)
{
    const auto firstServer = juce::SystemStats::getEnvironmentVariable ("JACK_DEFAULT_SERVER", "default");
    SecondServer second;
    ASSERT_TRUE (second.running) << "the second JACK server did not start";
    const juce::String servers[] = { firstServer, second.name };
    constexpr int programs = 6;

    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE (round);
        int start[2];
        ASSERT_EQ (::pipe (start), 0);
        std::vector<pid_t> pids;
        std::vector<int> answers;

        for (int i = 0; i < programs; ++i)
        {
            int answer[2];
            ASSERT_EQ (::pipe (answer), 0);
            const auto pid = spawn ({ VEXA_JACK_OPEN_CHILD }, environmentFor (servers[i % 2]), start[0], answer[1], -1,
                                    { start[1], answer[0] });
            ::close (answer[1]);
            ASSERT_GT (pid, 0);
            pids.push_back (pid);
            answers.push_back (answer[0]);
        }

        ::close (start[0]);
        for (auto fd : answers)
            ASSERT_EQ (readLine (fd, 60000), "READY");
        const char go[programs] = {};
        ASSERT_EQ (::write (start[1], go, programs), programs);

        juce::StringArray names[2], failures;
        for (int i = 0; i < programs; ++i)
        {
            const auto answer = readLine (answers[(size_t)i], 30000);
            ::close (answers[(size_t)i]);
            if (answer.startsWith ("OPEN "))
                names[i % 2].addIfNotAlreadyThere (answer.fromFirstOccurrenceOf ("OPEN ", false, false));
            else
                failures.add (answer.isNotEmpty() ? answer : "no answer");
        }

        // A program whose client was mixed up with another's can hang in
        // jack_client_close(): it is given a while, then ended.
        ::close (start[1]);
        for (auto pid : pids)
            if (const auto code = reap (pid, 30000); code != 0)
                failures.add (code < 0      ? "a program hung closing its client"
                              : code >= 128 ? "a program was ended by signal " + juce::String (code - 128)
                                            : "a program exited with " + juce::String (code));

        EXPECT_TRUE (failures.isEmpty()) << failures.joinIntoString ("; ");
        EXPECT_EQ (names[0].size(), programs / 2) << names[0].joinIntoString (" ");
        EXPECT_EQ (names[1].size(), programs / 2) << names[1].joinIntoString (" ");
    }
}

namespace
{
/** Another program's hold on the machine-wide open lock, as the test's own:
    it takes a turn (as a holder does) and, while `busy`, keeps taking turns,
    as a queue of programs that each open and close a client does. */
struct ForeignHolder
{
    ForeignHolder()
    {
        const auto path = "/dev/shm/vexadaw-jack-open-" + juce::String ((int)::getuid()) + ".lock";
        fd = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        held = fd >= 0 && ::flock (fd, LOCK_EX) == 0;
        takeTurn();
    }

    ~ForeignHolder()
    {
        busy = false;
        if (turns.joinable())
            turns.join();
        if (fd >= 0)
            ::close (fd);
    }

    void takeTurn()
    {
        std::uint64_t count = 0;
        if (::pread (fd, &count, sizeof (count), 0) != (ssize_t)sizeof (count))
            count = 0;
        ++count;
        [[maybe_unused]] const auto written = ::pwrite (fd, &count, sizeof (count), 0);
    }

    void keepTakingTurns()
    {
        busy = true;
        turns = std::thread (
            [this]
            {
                while (busy.load())
                {
                    takeTurn();
                    std::this_thread::sleep_for (std::chrono::milliseconds (20));
                }
            });
    }

    void release()
    {
        busy = false;
        if (turns.joinable())
            turns.join();
        released = true;
        ::flock (fd, LOCK_UN);
    }

    int fd = -1;
    bool held = false;
    std::atomic<bool> busy{ false }, released{ false };
    std::thread turns;
};
} // namespace

/** Opening waits its turn behind a queue that moves however long it takes,
    goes ahead without the lock only when the holder has been stuck for the
    whole wait, and returns only once libjack has removed the socket the
    server reached the client through (else its late removal could take the
    next program's). Closing takes its turn too. */
TEST (JackOpenLock, WaitsBehindAMovingQueueAndGoesAheadOnlyPastAStuckHolder)
{
    constexpr int patienceMs = 2000;
    const auto socketOf = [] (jack_client_t* client)
    {
        return "/dev/shm/jack_" + juce::String::fromUTF8 (jack_get_client_name (client)) + "_" +
               juce::String ((int)::getuid()) + "_0";
    };

    {
        SCOPED_TRACE ("a queue that moves for longer than the patience");
        ForeignHolder other;
        ASSERT_TRUE (other.held);
        other.keepTakingTurns();
        std::atomic<bool> openedBeforeRelease{ false };
        jack_client_t* client = nullptr;
        std::thread opener (
            [&]
            {
                jack_status_t status{};
                client = openJackClient ("lock-queue", status, patienceMs);
                openedBeforeRelease = ! other.released.load();
            });
        std::this_thread::sleep_for (std::chrono::milliseconds (patienceMs * 3 / 2));
        other.release();
        opener.join();
        ASSERT_NE (client, nullptr);
        EXPECT_FALSE (openedBeforeRelease.load());
        EXPECT_NE (::access (socketOf (client).toRawUTF8(), F_OK), 0) << socketOf (client);

        // The close waits for the lock as well.
        ForeignHolder closer;
        ASSERT_TRUE (closer.held);
        closer.keepTakingTurns();
        std::atomic<bool> closedBeforeRelease{ false };
        std::thread closing (
            [&]
            {
                closeJackClient (client, patienceMs);
                closedBeforeRelease = ! closer.released.load();
            });
        std::this_thread::sleep_for (std::chrono::milliseconds (patienceMs * 3 / 2));
        closer.release();
        closing.join();
        EXPECT_FALSE (closedBeforeRelease.load());
    }

    {
        SCOPED_TRACE ("a holder that is stuck");
        ForeignHolder stuck;
        ASSERT_TRUE (stuck.held);
        jack_status_t status{};
        auto* client = openJackClient ("lock-stuck", status, patienceMs);
        EXPECT_NE (client, nullptr);
        EXPECT_FALSE (stuck.released.load());
        EXPECT_EQ (closeJackClient (client, patienceMs), 0);
    }
}

// Ends the server the wrapper started: the device reports itself stopped and
// closed, the manager lets it go, and nothing crashes or hangs.
TEST (JackServerLoss, TheDeviceReportsItStoppedWhenTheServerQuits)
{
    const auto pid = juce::SystemStats::getEnvironmentVariable ("VEXADAW_JACK_PID", {}).getIntValue();
    if (pid <= 0)
        GTEST_SKIP() << "the server is not the wrapper's own";

    juce::ScopedJuceInitialiser_GUI juce;
    DeviceManager manager;
    manager.getAvailableDeviceTypes(); // creates the types
    manager.setCurrentAudioDeviceType ("JACK", true);
    auto setup = manager.getAudioDeviceSetup();
    setup.outputDeviceName = "system";
    setup.inputDeviceName = {};
    setup.useDefaultOutputChannels = true;
    ASSERT_EQ (manager.setAudioDeviceSetup (setup, true), "");
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    WorkingCallback managed;
    manager.addAudioCallback (&managed);

    // A second device held directly, without the manager.
    JackDeviceType type;
    auto device = makeDevice (type, "system", "");
    ASSERT_NE (device, nullptr);
    ASSERT_EQ (device->open ({}, bits (3), 44100.0, 512), "");
    WorkingCallback direct;
    device->start (&direct);
    ASSERT_TRUE (waitFor ([&] { return managed.cycles.load() > 2 && direct.cycles.load() > 2; }, 5000));

    ASSERT_EQ (::kill (pid, SIGTERM), 0);

    EXPECT_TRUE (waitFor ([&] { return device->hasLostServer() && direct.errors.load() > 0; }, 10000));
    EXPECT_FALSE (device->isPlaying());
    EXPECT_FALSE (device->isOpen());
    EXPECT_TRUE (device->getLastError().contains ("JACK server has shut down")) << device->getLastError();
    EXPECT_NE (device->open ({}, bits (3), 44100.0, 512), "");
    EXPECT_EQ (direct.stops.load(), 1);

    EXPECT_TRUE (waitFor ([&] { return manager.getCurrentAudioDevice() == nullptr; }, 10000));
    EXPECT_EQ (managed.stops.load(), 1);

    device.reset();
    manager.removeAudioCallback (&managed);

    // The server could not remove our clients' semaphores; tidy them away.
    const auto server = juce::SystemStats::getEnvironmentVariable ("JACK_DEFAULT_SERVER", {});
    if (server.isNotEmpty())
        for (auto& file :
             juce::File ("/dev/shm").findChildFiles (juce::File::findFiles, false, "jack_sem.*_" + server + "_*"))
            file.deleteFile();
}
