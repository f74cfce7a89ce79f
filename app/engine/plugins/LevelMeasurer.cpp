/*
 * Passes block peaks from the audio thread to meters through atomics. processBuffer() measures
 * each channel once and offers the result to the registered clients, which hold the largest value
 * until getAndClearAudioLevel() takes it. A client must stay alive until removeClient() returns,
 * since that call waits for a pass that may still be using it.
 */
#include "LevelMeasurer.h"

#include <thread>

namespace vexadaw::engine
{

LevelMeasurer::Client::Client()
{
    reset();
}

void LevelMeasurer::Client::reset() noexcept
{
    for (auto& p : peaks)
        p.store (0.0f);

    for (auto& t : times)
        t.store (0.0);
}

LevelMeasurer::DbTimePair LevelMeasurer::Client::getAndClearAudioLevel (int channel) noexcept
{
    if (channel < 0 || channel >= maxChannels)
        return {};

    // Reading and clearing in one step loses no peak that arrives in between. A peak of 0.5 reads
    // as about -6 dB, silence as -100.
    const float peak = peaks[(size_t)channel].exchange (0.0f);
    return { times[(size_t)channel].load(), juce::Decibels::gainToDecibels (peak, -100.0f) };
}

void LevelMeasurer::Client::update (int channel, float peakGain, double time) noexcept
{
    auto& slot = peaks[(size_t)channel];
    float current = slot.load (std::memory_order_relaxed);

    // A failed exchange reloads current, so the loop ends once this peak is stored or a larger one
    // is found.
    while (peakGain > current && ! slot.compare_exchange_weak (current, peakGain))
    {
    }

    // The time belongs to the block that holds the peak, not to the latest block.
    if (peakGain >= current)
        times[(size_t)channel].store (time, std::memory_order_relaxed);
}

LevelMeasurer::LevelMeasurer()
{
    for (auto& c : clients)
        c.store (nullptr);
}

LevelMeasurer::~LevelMeasurer() = default;

bool LevelMeasurer::addClient (Client& client)
{
    for (auto& c : clients)
        if (c.load() == &client)
            return true;

    for (auto& c : clients)
    {
        Client* expected = nullptr;

        if (c.compare_exchange_strong (expected, &client))
            return true;
    }

    return false;
}

void LevelMeasurer::removeClient (Client& client)
{
    bool found = false;

    for (auto& c : clients)
    {
        Client* expected = &client;
        // The exchange stands left of || so that it runs for each slot, even after a match.
        found = c.compare_exchange_strong (expected, nullptr) || found;
    }

    if (! found)
        return;

    // The audio thread may have loaded the pointer before it was cleared: wait
    // until the pass that might hold it has finished.
    const auto pass = passCount.load();

    // A changed count also ends the wait, as passes in quick succession could show processing as
    // true each time; a later pass finds the slot empty.
    while (processing.load() && passCount.load() == pass)
        std::this_thread::yield();
}

void LevelMeasurer::processBuffer (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                                   double editTime) noexcept
{
    // Set before the slots are read: removeClient() relies on this order to notice a pass that may
    // hold its pointer.
    processing.store (true);

    const int numChannels = juce::jmin (maxChannels, buffer.getNumChannels());
    float channelPeaks[maxChannels]{};
    bool anyClient = false;

    for (auto& slot : clients)
        anyClient = anyClient || slot.load() != nullptr;

    // Nobody listens: the meter costs nothing.
    if (anyClient && ! buffer.hasBeenCleared())
        for (int ch = 0; ch < numChannels; ++ch)
            channelPeaks[ch] = buffer.getMagnitude (ch, startSample, numSamples);

    for (auto& slot : clients)
        if (auto* c = slot.load())
            for (int ch = 0; ch < numChannels; ++ch)
                c->update (ch, channelPeaks[ch], editTime);

    passCount.fetch_add (1);
    processing.store (false);
}

} // namespace vexadaw::engine
