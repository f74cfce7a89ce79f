#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace vexadaw::engine
{

/** A lock-free queue of batches from one producer thread to one consumer
    thread (message thread to audio thread): a batch goes in whole or not at
    all, and the consumer takes everything queued at once, oldest first. */
template <typename Item, int capacity>
class BatchFifo
{
public:
    /** Producer: false (nothing queued) when the batch does not fit or is empty. */
    bool push (const Item* batch, int num)
    {
        if (num <= 0 || fifo.getFreeSpace() < num)
            return false;

        int start1, size1, start2, size2;
        fifo.prepareToWrite (num, start1, size1, start2, size2);

        for (int i = 0; i < size1; ++i)
            items[(size_t)(start1 + i)] = batch[i];

        for (int i = 0; i < size2; ++i)
            items[(size_t)(start2 + i)] = batch[size1 + i];

        fifo.finishedWrite (size1 + size2);
        return true;
    }

    /** Consumer: hands every queued item, oldest first, to f. */
    template <typename Function>
    void popAll (Function&& f) noexcept
    {
        // Most blocks find the queue empty: two loads then, and no store
        // (finishedRead's is sequentially consistent).
        const int ready = fifo.getNumReady();

        if (ready == 0)
            return;

        int start1, size1, start2, size2;
        fifo.prepareToRead (ready, start1, size1, start2, size2);

        for (int i = 0; i < size1; ++i)
            f (items[(size_t)(start1 + i)]);

        for (int i = 0; i < size2; ++i)
            f (items[(size_t)(start2 + i)]);

        fifo.finishedRead (size1 + size2);
    }

private:
    juce::AbstractFifo fifo{ capacity };
    std::array<Item, (size_t)capacity> items;
};

} // namespace vexadaw::engine
