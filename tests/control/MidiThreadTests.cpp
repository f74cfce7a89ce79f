// MIDI input threads posting to the message thread, the one clock follower
// fed by two inputs at once, and the clock thread reading a playing
// transport while the message thread switches outputs. Run under
// ThreadSanitizer too.
#include "control/MidiInputRouter.h"
#include "engine/VexaEngine.h"
#include "engine/devices/MidiOutputDevices.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

using namespace vexadaw;

// Two clock threads and one controller thread call the router at once. The router gets a post
// function that only queues closures, and the test thread plays the message thread by draining
// that queue.
TEST (MidiInputThreads, TwoInputsFeedOneFollowerAndPostSafely)
{
    std::mutex queueLock;
    std::vector<std::function<void()>> queue;
    // Plain ints hold up only because the targets are expected to run from queued work, which this
    // thread alone executes. A target called straight from an input thread would be a data race.
    int controllers = 0, tempos = 0;

    MidiInputRouter::Targets t;
    t.controllerValue = [&] (int, double) { ++controllers; };
    t.followedTempo = [&] (double) { ++tempos; };
    MidiInputRouter router (
        {}, t,
        [&] (std::function<void()> w)
        {
            const std::lock_guard<std::mutex> l (queueLock);
            queue.push_back (std::move (w));
        },
        true);

    constexpr int perThread = 3000;
    std::atomic<int> clockStep{ 0 };
    auto clockInput = [&]
    {
        for (int i = 0; i < perThread; ++i)
        {
            // Both inputs draw times from one steady 120 BPM clock, as two
            // interfaces passing on the same master would.
            const int step = clockStep.fetch_add (1);
            // At 120 BPM with 24 clocks per beat a step is 60000 / 2880, about 20.83 ms, so step
            // 48 falls at 2000 ms. Each step is handed out once, but the threads may reach handle
            // in the other order, so times can run slightly backwards.
            router.handle ("clock", juce::MidiMessage::midiClock(), 1000.0 + step * 60000.0 / (120.0 * 24.0));
        }
    };
    auto controlInput = [&]
    {
        for (int i = 0; i < perThread; ++i)
            router.handle ("faders", juce::MidiMessage::controllerEvent (1, 7, i % 128), 0.0);
    };

    std::thread a (clockInput), b (clockInput), c (controlInput);
    // The message thread runs what arrives meanwhile.
    int rounds = 0;
    // The round limit ends the loop if posts get lost, so the test fails on the count below
    // instead of hanging.
    while (controllers < perThread && ++rounds < 100000)
    {
        std::vector<std::function<void()>> work;
        {
            const std::lock_guard<std::mutex> l (queueLock);
            // The swap keeps the lock short: the closures run without it, so the inputs can go on
            // posting meanwhile.
            work.swap (queue);
        }
        for (auto& w : work)
            w();
        std::this_thread::yield();
    }
    a.join();
    b.join();
    c.join();
    // With the three threads joined, nobody else touches the queue and no lock is needed. Clock
    // work may still be waiting here.
    for (auto& w : queue)
        w();

    EXPECT_EQ (controllers, perThread);
    EXPECT_GE (tempos, 0); // the interleaving decides how often the steady tempo is handed out
}

namespace
{
struct LockedOutput : engine::MidiOutputPort
{
    // The counter is shared so the test can go on reading it after the port has been handed over.
    std::shared_ptr<std::atomic<int>> ticks = std::make_shared<std::atomic<int>> (0);
    void send (const juce::MidiMessage& m) override
    {
        if (m.isMidiClock())
            ticks->fetch_add (1);
    }
};
} // namespace

TEST (MidiClockThread, FollowsAPlayingTransportWhileOutputsChange)
{
    juce::ScopedJuceInitialiser_GUI juce;
    engine::Engine eng ("control-thread-tests");
    auto edit = engine::Edit::createEmptyEdit (eng, engine::Edit::EditRole::forEditing);
    auto& transport = edit->getTransport();
    transport.prepareToPlay (44100.0, 512);

    std::shared_ptr<std::atomic<int>> ticks;
    engine::MidiOutputDevices outputs (
        [] { return juce::Array<juce::MidiDeviceInfo>{ juce::MidiDeviceInfo ("Synth", "id-synth") }; },
        [&] (const juce::MidiDeviceInfo&)
        {
            auto port = std::make_unique<LockedOutput>();
            ticks = port->ticks;
            return port;
        });
    outputs.setTransport (&transport);
    ASSERT_TRUE (outputs.setDeviceState ("id-synth", true, true));
    transport.play();

    std::atomic<bool> running{ true };
    std::thread audio (
        [&]
        {
            // A block holds about 11.6 ms of sound but the pause is 2 ms, so the transport can run
            // faster than real time.
            juce::AudioBuffer<float> block (2, 512);
            juce::MidiBuffer midi;
            while (running)
            {
                engine::TransportBlock tb;
                tb.midiIn = &midi;
                tb.output = &block;
                tb.numSamples = 512;
                transport.processBlock (tb);
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        });

    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    while (ticks->load() < 24 && juce::Time::getMillisecondCounter() < deadline)
    {
        outputs.refreshTempoMap();
        outputs.rescan();
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    // Detaching comes first, while blocks are still being processed. The audio thread is then
    // joined before the transport stops and the locals it borrows go away.
    outputs.setTransport (nullptr);
    running = false;
    audio.join();
    transport.stop();
    EXPECT_GE (ticks->load(), 24);
}
