/*
 * Renders the current transport from the audio device callback. Each callback drains the queued
 * MIDI, cuts the block into pieces that fit the prepared buffers, renders each piece, mixes in the
 * extra source, and copies the result to the device outputs and the tap. To change transports
 * while the device runs, the control side publishes `incoming`. The callback picks it up at the
 * start of a piece, keeps the old transport as `outgoing` for a crossfade, then sets
 * `handoverDone`. With no callback running, the control side performs the same switch itself,
 * without a fade.
 */
#include "EditPlaybackContext.h"
#include "TransportControl.h"
#include "../util/Denormals.h"

namespace vexadaw::engine
{

namespace
{
// Devices that announce no block size still get buffers large enough for
// typical callbacks; longer callbacks are rendered in pieces of this size.
constexpr int fallbackBlockSize = 1024;
} // namespace

EditPlaybackContext::EditPlaybackContext (TransportControl& t, juce::AudioDeviceManager& dm)
    : transport (&t)
    , deviceManager (dm)
{
    // The slots are allocated once here, so neither injectMidi() nor the callback has to grow the
    // queue.
    midiQueue.resize ((size_t)midiFifoSize);
    // The piece loop of the callback advances by the size of `output`, so the buffers need a
    // length above zero even before a device has announced one.
    prepareBuffers (fallbackBlockSize);
}

EditPlaybackContext::~EditPlaybackContext()
{
    // The device must have let go of this callback before the members it uses are destroyed.
    detach();
}

// Repeated calls do nothing. When a device is already running, addAudioCallback() calls
// audioDeviceAboutToStart() before it returns, so the transport is prepared by then.
void EditPlaybackContext::attach()
{
    if (attached)
        return;

    attached = true;
    deviceManager.addAudioCallback (this);
}

void EditPlaybackContext::detach()
{
    if (! attached)
        return;

    // removeAudioCallback returns once the device has left this callback and
    // calls audioDeviceStopped.
    deviceManager.removeAudioCallback (this);
    attached = false;

    // A handover under way ends here: with no callback running, the new
    // transport takes over at once.
    if (handoverPending)
    {
        // Still set means no callback took the request, so the switch is made here. When it is
        // null, the new transport is already the current one and just the rest of its fade is
        // dropped.
        if (auto* next = incoming.load())
        {
            carryLauncher (*transport.load(), *next);
            transport = next;
            next->continueAt (handover.toSample);
        }

        incoming = nullptr;
        outgoing = nullptr;
        handoverDone = true;
        handoverPending = false;
    }
}

// Does the allocating for the callback. The block size given here is also the longest piece the
// callback renders in one go.
void EditPlaybackContext::prepareBuffers (int blockSize)
{
    output.setSize (2, blockSize, false, true, false);
    extraBuffer.setSize (2, blockSize, false, true, false);
    fadeBuffer.setSize (2, blockSize, false, true, false);
    midiBlock.ensureSize ((size_t)midiFifoSize * 4);
    midiChunk.ensureSize ((size_t)midiFifoSize * 4);
    fadeMidi.ensureSize ((size_t)midiFifoSize * 4);
    // Room for a note-on of every key on every channel besides the block's own MIDI.
    monitorChunk.ensureSize ((size_t)(midiFifoSize + (int)heldKeys.size()) * 12);
}

void EditPlaybackContext::audioDeviceAboutToStart (juce::AudioIODevice* newDevice)
{
    const double rate = newDevice != nullptr ? newDevice->getCurrentSampleRate() : 44100.0;
    int block = newDevice != nullptr ? newDevice->getCurrentBufferSizeSamples() : 0;

    if (block <= 0)
        block = fallbackBlockSize;

    // A device announcing 16384 samples gets buffers of 8192, and its callbacks are then rendered
    // in two pieces.
    block = juce::jmin (block, 8192);
    prepareBuffers (block);
    const int inputs = newDevice != nullptr ? newDevice->getActiveInputChannels().countNumberOfSetBits() : 0;
    // A transport prepared for this format already (an edit built and
    // prepared on the build worker) keeps its plan: compiling it again here
    // would cost the message thread what the worker did.
    if (auto* t = transport.load(); ! t->isPreparedFor (rate, block, inputs))
        t->prepareToPlay (rate, block, inputs);
    deviceInputs = inputs;
    loadMeasurer.reset (rate, block);
    deviceRate = rate;
    deviceBlock = block;
    // Set after the rate, block size and input count: other methods take a non-null device as the
    // sign that those values are valid.
    device = newDevice;

    // Covers a source installed while no device was running; setExtraSource() prepares one that
    // arrives later.
    if (auto* extra = extraSource.load())
        extra->prepareToPlay (block, rate);
}

// Does nothing without a device, since audioDeviceAboutToStart() prepares the current transport.
// While a device runs, handOverTo() prepares nothing itself, so a transport not yet set up for the
// device's format needs this call first.
void EditPlaybackContext::prepareTransport (TransportControl& t)
{
    if (device.load() != nullptr && ! t.isPreparedFor (deviceRate.load(), deviceBlock.load(), deviceInputs.load()))
        t.prepareToPlay (deviceRate.load(), deviceBlock.load(), deviceInputs.load());
}

// Switches without a crossfade. Taking the callback off the device first makes it possible to
// change the transport pointers and the handover state together, with no piece rendered halfway
// through.
void EditPlaybackContext::switchNow (TransportControl& next, juce::int64 toSample)
{
    // No callback runs while detached; attaching again prepares `next` for
    // the device.
    const bool wasAttached = attached;

    if (wasAttached)
    {
        deviceManager.removeAudioCallback (this);
        attached = false;
    }

    // Comes before continueAt() because it reads the old transport's player and position at the
    // moment of the switch.
    carryLauncher (*transport.load(), next);
    outgoing = nullptr;
    incoming = nullptr;
    transport = &next;
    next.continueAt (toSample);
    handoverDone = true;
    handoverPending = false;

    if (wasAttached)
        attach();
}

// The two are the same when finishHandover() gives up during a fade and switches to the transport
// that is already current; there is nothing to carry then.
void EditPlaybackContext::carryLauncher (TransportControl& from, TransportControl& to) noexcept
{
    if (&from != &to)
        to.getPlayer().carryLauncherFrom (from.getPlayer(), from.getPositionSample());
}

// An earlier handover is completed first, so at most one is under way. With a running device this
// returns before the switch has happened; finishHandover() waits for it.
void EditPlaybackContext::handOverTo (TransportControl& next, Handover where)
{
    finishHandover();

    if (&next == transport.load())
        return;

    if (! attached || device.load() == nullptr)
    {
        switchNow (next, where.toSample);
        return;
    }

    handover = where;
    // Cleared before `incoming` is published. The other way round, a callback could finish the
    // whole fade first and its signal would be overwritten, leaving finishHandover() to wait for
    // its deadline.
    handoverDone = false;
    handoverPending = true;
    // The release store pairs with the acquire load in switchToIncoming(), so the callback sees
    // the complete `handover` values once it sees the pointer.
    incoming.store (&next, std::memory_order_release);
}

// Blocks the caller, polling every millisecond for up to two seconds. Once it returns, the
// callback no longer renders the previous transport.
void EditPlaybackContext::finishHandover()
{
    if (! handoverPending)
        return;

    // The switch and the fade take a few callbacks; a device that stopped
    // calling back (a hung or closing device) is switched by detaching.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 2000.0;

    while (! handoverDone.load (std::memory_order_acquire))
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline || ! attached)
        {
            // A remaining `incoming` was never taken, so the switch is still to be made. Otherwise
            // the new transport already plays and just the fade is stuck: switching to it at its
            // own position drops `outgoing`.
            if (auto* next = incoming.load())
                switchNow (*next, handover.toSample);
            else
                switchNow (*transport.load(), transport.load()->getPositionSample());

            break;
        }

        juce::Thread::sleep (1);
    }

    handoverPending = false;
}

// Runs at the start of each piece and returns true just for the piece in which the switch happens.
// A request that arrives during a fade stays pending until `outgoing` is free.
bool EditPlaybackContext::switchToIncoming() noexcept
{
    auto* next = incoming.load (std::memory_order_acquire);

    if (next == nullptr || outgoing != nullptr)
        return false;

    auto* previous = transport.load();
    // The old transport kept playing between the request and this piece, so the new one has to
    // start further on by the same music. With fromSample 48000, toSample 24000 and ratio 0.5, an
    // old position of 48960 gives 960 samples played and a start at 24000 + 480 = 24480.
    const auto played = previous->getPositionSample() - handover.fromSample;
    const auto rate = deviceRate.load();

    // A jump or loop wrap since the request: start where the request mapped.
    const bool steady = played >= 0 && (double)played < rate * 2.0;
    next->continueAt (handover.toSample + (steady ? (juce::int64)std::llround ((double)played * handover.ratio) : 0));
    next->continueLoopPasses (previous->getLoopPassCount());
    carryLauncher (*previous, *next);

    outgoing = previous;
    transport.store (next);
    incoming.store (nullptr);
    fadeDone = 0;
    // At least one sample, because fadeFromOutgoing() divides by it.
    fadeLength = juce::jmax (1, (int)std::lround (handoverFadeSeconds * rate));
    return true;
}

// Keeps one velocity per key and channel, 0 meaning released. Channel nibble 2, key 60 is stored
// at 2 * 128 + 60 = 316.
void EditPlaybackContext::trackHeldKeys (const juce::MidiBuffer& block) noexcept
{
    for (const auto m : block)
    {
        // The second byte is read below for every message, so shorter ones are skipped.
        if (m.numBytes < 2)
            continue;

        const int status = m.data[0] & 0xf0, channel = m.data[0] & 0x0f, key = m.data[1] & 0x7f;

        // A note-on with velocity 0 is a release by the MIDI standard and falls through to the
        // next branch. Controllers 120 (all sound off) and 123 (all notes off) release the whole
        // channel.
        if (status == 0x90 && m.numBytes == 3 && m.data[2] > 0)
            heldKeys[(size_t)(channel * 128 + key)] = m.data[2];
        else if (status == 0x80 || status == 0x90)
            heldKeys[(size_t)(channel * 128 + key)] = 0;
        else if (status == 0xb0 && (key == 120 || key == 123))
            std::fill_n (heldKeys.begin() + channel * 128, 128, (juce::uint8)0);
    }
}

// Rebuilds note-ons from the table: index 316 becomes status 0x92, key 60, with the velocity it
// was struck at.
void EditPlaybackContext::addHeldKeys (juce::MidiBuffer& dest, const juce::MidiBuffer& block) const noexcept
{
    dest.clear();

    for (int i = 0; i < (int)heldKeys.size(); ++i)
        if (const auto velocity = heldKeys[(size_t)i]; velocity > 0)
        {
            const juce::uint8 on[3] = { (juce::uint8) (0x90 | (i / 128)), (juce::uint8) (i % 128), velocity };
            dest.addEvent (on, 3, 0);
        }

    // Added after the held keys: events at equal positions keep the order they were added in, so a
    // release at sample 0 still follows its note-on.
    dest.addEvents (block, 0, -1, 0);
}

void EditPlaybackContext::addReleases (juce::MidiBuffer& dest, const juce::MidiBuffer& block) noexcept
{
    dest.clear();

    for (const auto m : block)
    {
        const int status = m.numBytes > 0 ? (m.data[0] & 0xf0) : 0;
        const bool release = status == 0x80 || (status == 0x90 && m.numBytes == 3 && m.data[2] == 0) ||
                             (status == 0xb0 && m.numBytes == 3 && (m.data[1] == 120 || m.data[1] == 123));

        if (release)
            dest.addEvent (m.data, m.numBytes, m.samplePosition);
    }
}

// Expects the new transport's audio for this piece in `output` already, and blends the old one
// into it in place.
void EditPlaybackContext::fadeFromOutgoing (int n) noexcept
{
    // The old transport plays on under a linear crossfade: the two carry
    // mostly the same music, so the gains sum to one. Of the input it hears
    // only the releases: a key let go now ends there too.
    TransportBlock block;
    block.midiIn = &fadeMidi;
    block.output = &fadeBuffer;
    block.numSamples = n;
    block.fadingOut = true;
    outgoing->processBlock (block);

    for (int ch = 0; ch < 2; ++ch)
    {
        auto* out = output.getWritePointer (ch);
        const auto* old = fadeBuffer.getReadPointer (ch);

        for (int i = 0; i < n; ++i)
        {
            // The ramp continues across pieces through fadeDone. With a fade of 480 samples and
            // pieces of 256, the second piece starts at 256 / 480 = 0.53 and reaches 1 at its
            // sample 224; the limit keeps the remaining 32 samples purely new.
            const float in = juce::jmin (1.0f, (float)(fadeDone + i) / (float)fadeLength);
            out[i] = out[i] * in + old[i] * (1.0f - in);
        }
    }

    fadeDone += n;

    if (fadeDone >= fadeLength)
    {
        outgoing = nullptr;
        // Stored after `outgoing` is cleared and its last block rendered, since the waiting thread
        // takes this as the end of the old transport's use.
        handoverDone.store (true, std::memory_order_release);
    }
}

void EditPlaybackContext::audioDeviceStopped()
{
    // From here on handOverTo() switches directly instead of waiting for a callback.
    device = nullptr;

    if (auto* extra = extraSource.load())
        extra->releaseResources();
}

void EditPlaybackContext::audioDeviceError (const juce::String& message)
{
    const juce::SpinLock::ScopedLockType lock (errorLock);
    lastError = message;
}

juce::String EditPlaybackContext::getLastError() const
{
    const juce::SpinLock::ScopedLockType lock (errorLock);
    return lastError;
}

int EditPlaybackContext::getXRunCount() const
{
    const auto* d = device.load();
    const int deviceXRuns = d != nullptr ? d->getXRunCount() : 0;
    // JUCE devices that cannot count xruns report -1, which must not lower the sum.
    return juce::jmax (0, deviceXRuns) + loadMeasurer.getXRunCount();
}

// Null removes the source. When this returns, the callback has left the previous source and it has
// been released, unless the same one was passed again.
void EditPlaybackContext::setExtraSource (juce::AudioSource* source)
{
    // Prepared before the exchange, because the callback may pull audio from it right afterwards.
    if (source != nullptr && device.load() != nullptr)
        source->prepareToPlay (deviceBlock.load(), deviceRate.load());

    auto* previous = extraSource.exchange (source);

    // A callback that started before the exchange may still be inside the
    // previous source; wait for it to leave before handing it back.
    while (inCallback.load())
        juce::Thread::yield();

    if (previous != nullptr && previous != source)
        previous->releaseResources();
}

// The callback uses the tap without a lock, so it can be set up or removed just while detached. A
// capacity of 0 or less turns it off.
void EditPlaybackContext::enableOutputTap (int capacity)
{
    jassert (! attached);
    tapFifo = nullptr;
    tapFifoStorage.reset();

    if (capacity > 0)
    {
        // AbstractFifo holds one item fewer than its size, hence the extra slot. The channels lie
        // one after the other: with a capacity of 1000, channel 1 starts at index 1001.
        tapCapacity = capacity + 1;
        tap.assign ((size_t)(2 * tapCapacity), 0.0f);
        tapFifoStorage = std::make_unique<juce::AbstractFifo> (capacity + 1);
        tapFifo = tapFifoStorage.get();
    }
}

// Returns at once with what is there, possibly fewer samples than asked for. The samples count as
// read for both channels, even when dest has just one.
int EditPlaybackContext::readOutputTap (juce::AudioBuffer<float>& dest, int maxSamples)
{
    if (tapFifo == nullptr)
        return 0;

    maxSamples = juce::jmin (maxSamples, dest.getNumSamples());
    const auto scope = tapFifo->read (juce::jmin (maxSamples, tapFifo->getNumReady()));

    for (int ch = 0; ch < juce::jmin (2, dest.getNumChannels()); ++ch)
    {
        const auto* source = tap.data() + (size_t)ch * (size_t)tapCapacity;

        if (scope.blockSize1 > 0)
            dest.copyFrom (ch, 0, source + scope.startIndex1, scope.blockSize1);

        if (scope.blockSize2 > 0)
            dest.copyFrom (ch, scope.blockSize1, source + scope.startIndex2, scope.blockSize2);
    }

    return scope.blockSize1 + scope.blockSize2;
}

bool EditPlaybackContext::injectMidi (const juce::MidiMessage& message, int sampleOffset)
{
    const int size = message.getRawDataSize();

    // Only short messages reach the engine; SysEx and meta events are not played.
    if (size < 1 || size > 3)
        return false;

    // The fifo allows a single writer at a time, so producers on different threads take turns
    // here. The callback reads without this lock.
    const juce::SpinLock::ScopedLockType lock (midiProducerLock);
    const auto scope = midiFifo.write (1);

    if (scope.blockSize1 + scope.blockSize2 == 0)
    {
        ++midiDropped;
        return false;
    }

    // The one reserved slot may be reported in either range. It becomes visible to the callback
    // when `scope` ends, after the bytes, size and offset are filled in.
    auto& slot = midiQueue[(size_t)(scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)];
    std::memcpy (slot.bytes, message.getRawData(), (size_t)size);
    slot.size = size;
    slot.offset = juce::jmax (0, sampleOffset);
    return true;
}

void EditPlaybackContext::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    injectMidi (message, 0);
}

//==============================================================================
void EditPlaybackContext::audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                                            float* const* outputChannelData, int numOutputChannels,
                                                            int numSamplesInBlock,
                                                            const juce::AudioIODeviceCallbackContext&)
{
    const ScopedDspThreadFlags flags;
    const juce::AudioProcessLoadMeasurer::ScopedTimer timer (loadMeasurer, numSamplesInBlock);
    // Raised before the extra source is loaded: setExtraSource() exchanges the pointer and then
    // checks this flag, so either this callback sees the new source or that method waits for it.
    inCallback = true;
    auto* extra = extraSource.load();

    midiBlock.clear();

    {
        // The slots are handed back to the producers when this scope ends, after their contents
        // have been copied.
        const auto scope = midiFifo.read (midiFifo.getNumReady());
        const auto take = [&] (int start, int count)
        {
            for (int i = start; i < start + count; ++i)
            {
                const auto& m = midiQueue[(size_t)i];
                // An offset beyond the block is moved to its last sample: 600 in a callback of 512
                // plays at 511.
                midiBlock.addEvent (m.bytes, m.size, juce::jmin (m.offset, juce::jmax (0, numSamplesInBlock - 1)));
            }
        };
        take (scope.startIndex1, scope.blockSize1);
        take (scope.startIndex2, scope.blockSize2);
    }

    const int capacity = output.getNumSamples();
    const float* inputs[maxInputChannels] = {};
    const int numInputs = juce::jmin (numInputChannels, maxInputChannels);

    // With buffers of 1024, a callback of 2500 samples is rendered as 1024, 1024 and 452.
    for (int done = 0; done < numSamplesInBlock;)
    {
        const int n = juce::jmin (capacity, numSamplesInBlock - done);

        for (int ch = 0; ch < numInputs; ++ch)
            inputs[ch] = inputChannelData[ch] != nullptr ? inputChannelData[ch] + done : nullptr;

        midiChunk.clear();

        // Positions become relative to the piece: an event at 1100 lands on sample 76 of the
        // second piece of 1024.
        for (const auto m : midiBlock)
            if (m.samplePosition >= done && m.samplePosition < done + n)
                midiChunk.addEvent (m.data, m.numBytes, m.samplePosition - done);

        TransportBlock block;
        block.inputs = inputs;
        block.numInputs = numInputs;
        block.midiIn = &midiChunk;
        block.output = &output;
        block.numSamples = n;

        // The keys held as the device switches sound on in the new transport.
        if (switchToIncoming())
        {
            // Uses the table as it stood before this piece; the piece's own note-ons come from
            // midiChunk.
            addHeldKeys (monitorChunk, midiChunk);
            block.monitorMidi = &monitorChunk;
        }

        transport.load()->processBlock (block);

        if (outgoing != nullptr)
        {
            addReleases (fadeMidi, midiChunk);
            fadeFromOutgoing (n);
        }

        // Comes after addHeldKeys(), otherwise a key pressed in this piece would be sent to the
        // new transport twice.
        trackHeldKeys (midiChunk);

        // Mixed in after the crossfade, so a handover does not fade the extra source.
        if (extra != nullptr)
        {
            extraBuffer.clear (0, n);
            const juce::AudioSourceChannelInfo info (&extraBuffer, 0, n);
            extra->getNextAudioBlock (info);

            for (int ch = 0; ch < 2; ++ch)
                output.addFrom (ch, 0, extraBuffer, ch, 0, n);
        }

        // Device channels beyond the first two are cleared, since whatever the buffer holds would
        // be played. Inactive channels come as null pointers.
        for (int ch = 0; ch < numOutputChannels; ++ch)
            if (auto* dest = outputChannelData[ch])
            {
                if (ch < 2)
                    juce::FloatVectorOperations::copy (dest + done, output.getReadPointer (ch), n);
                else
                    juce::FloatVectorOperations::clear (dest + done, n);
            }

        if (tapFifo != nullptr)
        {
            // The tap gets the final mix, extra source included. When the reader falls behind, the
            // samples that do not fit are dropped, so the callback does not wait.
            const auto scope = tapFifo->write (juce::jmin (n, tapFifo->getFreeSpace()));

            for (int ch = 0; ch < 2; ++ch)
            {
                auto* dest = tap.data() + (size_t)ch * (size_t)tapCapacity;
                const auto* source = output.getReadPointer (ch);

                if (scope.blockSize1 > 0)
                    juce::FloatVectorOperations::copy (dest + scope.startIndex1, source, scope.blockSize1);

                if (scope.blockSize2 > 0)
                    juce::FloatVectorOperations::copy (dest + scope.startIndex2, source + scope.blockSize1,
                                                       scope.blockSize2);
            }
        }

        done += n;
    }

    ++numCallbacks;
    numSamples += numSamplesInBlock;
    inCallback = false;
}

} // namespace vexadaw::engine
