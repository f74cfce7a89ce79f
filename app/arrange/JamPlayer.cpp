/*
 * Reads phrase files into memory on the message thread and mixes them into one continuous stream
 * on the audio thread. enqueuePhrase appends to the queue and the first phrase starts playback;
 * getNextAudioBlock then walks the queue through current and position, switching to the armed
 * punch or adding the tail where needed. On a device, sourcePlayer pulls from the resampler, which
 * pulls from this object at the files' rate. Finished entries stay in the queue, so a phrase keeps
 * its index until stop.
 */
#include "JamPlayer.h"

#include "core/SafePaths.h"

#include <cmath>

namespace vexadaw
{

JamPlayer::JamPlayer (juce::AudioDeviceManager* dm)
    : deviceManager (dm)
{
    formatManager.registerBasicFormats();
    // The false means the resampler does not own this object and must not delete it.
    resampler = std::make_unique<juce::ResamplingAudioSource> (this, false, 2);
    queue.reserve (256);
    punchKeepers.reserve (64);
}

// sourcePlayer keeps a plain pointer to the resampler, so it has to let go before the resampler is
// destroyed.
JamPlayer::~JamPlayer()
{
    stop();
    sourcePlayer.setSource (nullptr);
    resampler.reset();
}

// Returns a two-channel buffer of the whole file, or null with nominal and rate untouched. On
// success nominal lies between 1 and the file's length, which the mixing code relies on when it
// reads up to it.
JamPlayer::Buffer JamPlayer::readFile (const juce::File& file, double durationSeconds, int& nominal, double& rate)
{
    if (! isRegularFile (file)) // a FIFO would block the reader's open
        return nullptr;
    std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (file));
    if (reader == nullptr)
        return nullptr;
    const auto length = reader->lengthInSamples;
    // AudioBuffer counts samples in int, so a longer file cannot be held.
    if (length < 1 || length > std::numeric_limits<int>::max())
        return nullptr;
    auto buffer = std::make_shared<juce::AudioBuffer<float>> (2, (int)length);
    reader->read (buffer.get(), 0, (int)length, 0, true, true);
    // The playing code reads channel 1 without checking, so a mono file fills both.
    if (reader->numChannels == 1)
        buffer->copyFrom (1, 0, *buffer, 0, 0, (int)length);
    rate = reader->sampleRate > 0.0 ? reader->sampleRate : 44100.0;
    nominal = (int)length;
    if (durationSeconds > 0.0)
    {
        // 2.0 seconds at 44100 gives 88200; in a file of 100000 samples the last 11800 become the
        // tail. A duration beyond the file is cut to the file's length.
        const auto n = std::llround (durationSeconds * rate);
        nominal = n > 0 ? (int)std::min<long long> (length, n) : 1;
    }
    return buffer;
}

bool JamPlayer::enqueuePhrase (const juce::File& file, double durationSeconds)
{
    int nominal = 0;
    double rate = 44100.0;
    auto buffer = readFile (file, durationSeconds, nominal, rate);
    if (buffer == nullptr)
        return false;

    std::vector<QueuedPhrase> old; // a grown queue's old storage is freed here, after the lock
    {
        const juce::SpinLock::ScopedLockType lock (queueLock);
        // Growing by hand keeps push_back from freeing the old storage under the lock. A full
        // queue of 256 moves into room for 528, and the old block leaves through the local
        // declared above.
        if (queue.size() == queue.capacity())
        {
            std::vector<QueuedPhrase> grown;
            grown.reserve (queue.capacity() * 2 + 16);
            for (auto& e : queue)
                grown.push_back (std::move (e));
            std::swap (queue, grown);
            old = std::move (grown);
        }
        queue.push_back ({ std::move (buffer), nominal });
        sourceRate = rate;
    }

    // The phrase is already queued here, so the first callback finds something to play.
    if (! started)
    {
        if (offline)
            deviceRate = rate;
        else
        {
            auto* device = deviceManager != nullptr ? deviceManager->getCurrentAudioDevice() : nullptr;
            deviceRate = device != nullptr ? device->getCurrentSampleRate() : 44100.0;
            // The ratio is source samples per device sample: 44100 into 48000 gives 0.91875. The
            // lower bound of 1.0 prevents a division by zero.
            resampler->setResamplingRatio (rate / std::max (deviceRate, 1.0));
            sourcePlayer.setSource (resampler.get());
            if (deviceManager != nullptr)
            {
                deviceManager->addAudioCallback (&sourcePlayer);
                attached = true;
            }
        }
        started = true;
    }
    else if (! offline)
        resampler->setResamplingRatio (rate / std::max (deviceRate, 1.0));
    return true;
}

bool JamPlayer::queuePunch (int phrase, double fraction, const juce::File& file, double durationSeconds)
{
    int nominal = 0;
    double rate = 44100.0;
    auto buffer = readFile (file, durationSeconds, nominal, rate);
    if (buffer == nullptr)
        return false;

    Buffer replaced;
    bool accepted = false;
    {
        const juce::SpinLock::ScopedLockType lock (queueLock);
        if (juce::isPositiveAndBelow (phrase, (int)queue.size()))
        {
            // The fraction is clamped, so start never passes the nominal length. For 88200 samples
            // and 0.5 it is 44100; at a sourceRate of 44100 the punch on the playing phrase is
            // accepted up to position 48510.
            const int start = (int)std::llround (queue[(size_t)phrase].length * juce::jlimit (0.0, 1.0, fraction));
            accepted = phrase > current || (phrase == current && start + (int)(0.1 * sourceRate) >= position);
            if (accepted)
            {
                // The keeper must have its reference before the lock is left, because the audio
                // thread resets punchBuffer when the punch ends.
                punchKeepers.push_back (buffer);
                replaced = std::move (punchBuffer);
                punchBuffer = std::move (buffer);
                punchLength = nominal;
                punchPhrase = phrase;
                punchStart = start;
                // -1 marks a punch that is armed but not yet sounding; the audio thread sets the
                // real position.
                punchPos = -1;
                fadeLeft = 0;
            }
        }
    }
    if (! accepted)
        return false;
    // Called only after the lock's scope has closed: collectFinished takes the same SpinLock,
    // which is not re-entrant, and would wait forever inside it.
    collectFinished();
    return true;
}

void JamPlayer::stop()
{
    // Detaching comes first, so no callback is pulling from the resampler while the state below is
    // cleared.
    if (started)
    {
        sourcePlayer.setSource (nullptr);
        if (attached && deviceManager != nullptr)
            deviceManager->removeAudioCallback (&sourcePlayer);
        attached = false;
        started = false;
    }
    // These locals outlive the lock's scope, so the sample memory is freed after the lock is
    // released.
    std::vector<QueuedPhrase> oldQueue;
    std::vector<Buffer> oldKeepers;
    Buffer oldPunch, oldTail;
    {
        const juce::SpinLock::ScopedLockType lock (queueLock);
        // The swap leaves a queue without storage, hence the new reserve. Phrase indices start
        // again from 0.
        std::swap (oldQueue, queue);
        queue.reserve (256);
        oldPunch = std::move (punchBuffer);
        punchPhrase = -1;
        punchPos = -1;
        fadeLeft = 0;
        oldTail = std::move (tailBuffer);
        tailPos = 0;
        current = 0;
        position = 0;
        std::swap (oldKeepers, punchKeepers);
        punchKeepers.reserve (64);
    }
    starved = false;
}

void JamPlayer::dropAfterCurrent()
{
    std::vector<Buffer> dropped;
    Buffer punch;
    {
        const juce::SpinLock::ScopedLockType lock (queueLock);
        // With five entries and current at 2, the last two go. When current has already passed the
        // end, nothing is dropped.
        while ((int)queue.size() > current + 1)
        {
            dropped.push_back (std::move (queue.back().buffer));
            queue.pop_back();
        }
        // A punch on the playing phrase stays, armed or sounding.
        if (punchBuffer != nullptr && punchPhrase > current)
        {
            punch = std::move (punchBuffer);
            punchPhrase = -1;
            punchPos = -1;
            fadeLeft = 0;
        }
    }
}

void JamPlayer::collectFinished()
{
    std::vector<Buffer> released;
    {
        const juce::SpinLock::ScopedLockType lock (queueLock);
        // Only entries before current are emptied, since the audio thread reads just the entry at
        // current. The emptied entries stay so that phrase indices and current keep their meaning.
        for (int i = 0; i < std::min (current, (int)queue.size()); ++i)
        {
            auto& e = queue[(size_t)i];
            // The last phrase's buffer may still be ringing as the tail; releasing it here would
            // leave the audio thread with the last reference. A later call takes it.
            if (e.buffer != nullptr && e.buffer != tailBuffer)
                released.push_back (std::move (e.buffer));
        }
        for (auto it = punchKeepers.begin(); it != punchKeepers.end();)
        {
            // Only the keeper holds it: neither the punch nor the tail can reach it any more.
            if (*it != punchBuffer && *it != tailBuffer)
            {
                released.push_back (std::move (*it));
                it = punchKeepers.erase (it);
            }
            else
                ++it;
        }
    }
}

double JamPlayer::phrasePosition() const
{
    const juce::SpinLock::ScopedLockType lock (queueLock);
    if (queue.empty())
        return 0.0;
    // current equals the queue size once everything has played, so the index is limited to the
    // last entry. Position is 0 then, and three finished phrases give 3.0. Halfway through the
    // third phrase the result is 2.5.
    const auto& e = queue[(size_t)std::min (current, (int)queue.size() - 1)];
    return current + position / (double)std::max (1, e.length);
}

int JamPlayer::queueSize() const
{
    const juce::SpinLock::ScopedLockType lock (queueLock);
    // Finished phrases count too, because their entries remain.
    return (int)queue.size();
}

int JamPlayer::heldPhraseBuffers() const
{
    const juce::SpinLock::ScopedLockType lock (queueLock);
    int n = 0;
    for (const auto& e : queue)
        n += e.buffer != nullptr ? 1 : 0;
    return n;
}

//==============================================================================
// The audio thread

void JamPlayer::mixTail (juce::AudioBuffer<float>& out, int start, int count) noexcept
{
    // Adds to what is already in the block, so it must run after the phrase or punch was written
    // to the same range. tailPos carries over between calls, which lets a tail span several chunks
    // and blocks.
    if (tailBuffer == nullptr || count <= 0)
        return;
    const int m = std::min (count, tailBuffer->getNumSamples() - tailPos);
    if (m > 0)
        for (int c = 0; c < out.getNumChannels(); ++c)
            out.addFrom (c, start, *tailBuffer, std::min (c, 1), tailPos, m);
    tailPos += std::max (0, m);
    if (tailPos >= tailBuffer->getNumSamples())
        tailBuffer.reset(); // never the last reference: the queue or a keeper holds it
}

void JamPlayer::copyFrom (juce::AudioBuffer<float>& out, int outStart, const juce::AudioBuffer<float>& src,
                          int srcStart, int count) noexcept
{
    // Samples wanted beyond the source's end leave the output as it was, which is silence because
    // the caller cleared the block.
    const int available = std::max (0, std::min (count, src.getNumSamples() - srcStart));
    for (int c = 0; c < out.getNumChannels(); ++c)
    {
        if (src.hasBeenCleared())
            out.clear (c, outStart, count);
        else if (available > 0)
            out.copyFrom (c, outStart, src, std::min (c, 1), srcStart, available);
    }
}

// Each pass of the loop either writes a chunk and advances w, or changes state and goes round
// again, so one block can cross phrase ends and punch points. Positions count samples at the
// files' rate, before resampling.
void JamPlayer::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    // Clearing first makes every early exit silent and gives mixTail a clean range to add to.
    info.clearActiveBufferRegion();
    auto& out = *info.buffer;
    const int n = info.numSamples, s0 = info.startSample;

    const juce::SpinLock::ScopedTryLockType lock (queueLock);
    if (! lock.isLocked())
        return;

    int w = 0;
    while (w < n)
    {
        if (current >= (int)queue.size())
        {
            // No phrase is left, but the last one's tail still rings out.
            mixTail (out, s0 + w, n - w);
            break;
        }
        const auto& entry = queue[(size_t)current];
        const auto& B = *entry.buffer;
        const int L = entry.length;

        int chunk = 0;
        const juce::AudioBuffer<float>* source = &B;
        int* readPos = &position;
        const bool punchHere = punchBuffer != nullptr && punchPhrase == current;
        if (punchHere)
        {
            if (punchPos < 0 && position >= punchStart)
            {
                fadeLeft = crossfadeSamples;
                // A punch accepted late starts inside its own audio to stay in time: with
                // punchStart 44100 and position 46000 it begins at sample 1900.
                punchPos = position - punchStart;
            }
            // The phrase plays alone up to the punch point; the next pass then begins the
            // crossfade.
            if (punchPos < 0)
                chunk = std::min (L - position, punchStart - position);
            else if (fadeLeft > 0)
            {
                const auto& P = *punchBuffer;
                // The fade may read the phrase past its nominal length, into the rest of its file.
                // When that file runs out, the lower bound of 1 keeps the fade going sample by
                // sample against silence.
                const int m = std::min (
                    { std::max (1, B.getNumSamples() - position), P.getNumSamples() - punchPos, n - w, fadeLeft });
                // The punch file is used up before the fade is over. Clearing fadeLeft sends the
                // next pass to the code that ends the punch.
                if (m <= 0)
                {
                    fadeLeft = 0;
                    continue;
                }
                for (int c = 0; c < out.getNumChannels(); ++c)
                {
                    const int sc = std::min (c, 1);
                    const float* ph = B.getReadPointer (sc);
                    const float* pu = P.getReadPointer (sc);
                    float* o = out.getWritePointer (c, s0 + w);
                    for (int k = 0; k < m; ++k)
                    {
                        // g is the punch's share and runs from 0 towards 1. It is worked out from
                        // fadeLeft, so a fade split over blocks carries on smoothly: with 384 of
                        // 768 samples left it resumes at 0.5.
                        const float g = (float)(k - fadeLeft + crossfadeSamples) / (float)crossfadeSamples;
                        const float phrase = position + k < B.getNumSamples() ? ph[position + k] : 0.0f;
                        o[k] = g * pu[punchPos + k] + (1.0f - g) * phrase;
                    }
                }
                mixTail (out, s0 + w, m);
                position += m;
                punchPos += m;
                w += m;
                fadeLeft -= m;
                continue;
            }
            else
            {
                // After the fade only the punch is read, and pointing readPos at punchPos makes
                // the shared code below advance the punch.
                chunk = punchLength - punchPos;
                source = punchBuffer.get();
                readPos = &punchPos;
            }
        }
        else
            chunk = L - position;

        if (chunk > 0)
        {
            const int l = std::min (n - w, chunk);
            copyFrom (out, s0 + w, *source, *readPos, l);
            mixTail (out, s0 + w, l);
            w += l;
            *readPos += l;
            continue;
        }

        if (punchHere && punchPos >= 0)
        {
            // A running punch ends; the rest of the replaced phrase is never heard.
            if (punchLength < punchBuffer->getNumSamples())
            {
                // The audio past the nominal length rings on under the next phrase. There is one
                // tail, so this cuts off any earlier one still sounding.
                tailBuffer = punchBuffer;
                tailPos = punchLength;
            }
            else
                tailBuffer.reset();
            ++current;
            position = 0;
            punchBuffer.reset(); // a keeper still holds it
            punchPhrase = -1;
            punchPos = -1;
        }
        else if (punchHere && position == punchStart)
        {
            // The phrase reached the punch point: the next pass begins the punch.
        }
        else
        {
            // The phrase ended normally. Sharing its buffer as the tail copies no samples, and the
            // queue entry keeps it alive until collectFinished sees the tail is done.
            if (L < B.getNumSamples())
            {
                tailBuffer = entry.buffer;
                tailPos = L;
            }
            else
                tailBuffer.reset();
            ++current;
            position = 0;
        }
    }

    // Loaded once, so the whole block gets the same gain even if the slider moves meanwhile.
    const float g = gain.load();
    if (g != 1.0f && ! out.hasBeenCleared())
        for (int c = 0; c < out.getNumChannels(); ++c)
            out.applyGain (c, s0, n, g);

    for (int c = 0; c < out.getNumChannels(); ++c)
    {
        // Runs after the gain, so a raised level is limited too. Up to 0.9 a sample is unchanged;
        // above that the curve starts with the same slope and bends towards 1.0, so 1.0 becomes
        // about 0.976.
        float* o = out.getWritePointer (c, s0);
        for (int k = 0; k < n; ++k)
        {
            const float x = o[k], a = std::abs (x);
            if (a > 0.9f)
                o[k] = std::copysign (0.9f + 0.1f * std::tanh (10.0f * (a - 0.9f)), x);
        }
    }

    // True only when phrases were queued and ran out before the block was full; an empty queue
    // does not count. A block skipped because of the lock leaves the last value standing.
    starved = w < n && current >= (int)queue.size() && ! queue.empty();
}

} // namespace vexadaw
