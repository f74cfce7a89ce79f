/*
 * Pulls the pitch of a voice towards permitted notes. For each block, feedRing stores a filtered
 * mono copy at half rate, yinPitch estimates the fundamental from it, and chooseTarget picks a
 * note from the grid cell at the current beat and the key. The resulting ratio is smoothed, and
 * shiftChunk sends the full-rate audio through the Rubber Band shifter and an output ring that
 * hides its uneven delivery. Grid and key changes reach the audio thread as whole new tables from
 * parseGrid. Processing does nothing until initialise has built the shifter.
 */
#include "RetunePlugin.h"

#include "engine/model/Edit.h"
#include "engine/model/TempoMap.h"
#include "engine/model/TempoSequence.h"

#include <rubberband/RubberBandStretcher.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace vexadaw
{

namespace
{
const juce::Identifier amountId ("amount"), retuneMsId ("retuneMs"), keyRootId ("keyRoot"), keyMinorId ("keyMinor"),
    gridId ("grid");

constexpr int windowSize = 768, maxLag = 3326, retrieveFrames = 8192;

// The lag of a 60 Hz tone in half-rate samples, the lowest pitch searched: at 44.1 kHz the half
// rate is 22050 and the lag 367.
int longestLag (double halfRate)
{
    return juce::jmin ((int)(halfRate / 60.0), maxLag);
}
} // namespace

//==============================================================================
juce::uint16 RetuneGrid::cellAt (double quarterBeat) const noexcept
{
    // Two cells cover one quarter note, so beat 3.7 falls in cell 7.
    const double index = std::floor (2.0 * quarterBeat);

    // Written as a negation so that NaN is refused too; zero means the cell names no notes.
    if (! (index >= 0.0) || index >= (double)cells.size())
        return 0;

    return cells[(size_t)index];
}

std::vector<juce::uint16> RetuneGrid::parseCells (const juce::String& text)
{
    std::vector<juce::uint16> cells;

    if (text.isEmpty())
        return cells;

    auto p = text.getCharPointer();

    for (;;)
    {
        if ((int)cells.size() >= maxCells)
            break;

        // One token: blanks, a sign, digits; the rest up to the comma is ignored.
        while (! p.isEmpty() && *p != ',' && juce::CharacterFunctions::isWhitespace (*p))
            ++p;

        bool negative = false;

        if (*p == '-' || *p == '+')
        {
            negative = *p == '-';
            ++p;
        }

        unsigned value = 0; // kept modulo 2^16: the cell keeps the low 16 bits

        while (*p >= '0' && *p <= '9')
        {
            // Masking at each digit keeps long numbers from overflowing: 70000 ends as 4464.
            value = (value * 10u + (unsigned)(*p - '0')) & 0xffffu;
            ++p;
        }

        // A negative number wraps as in two's complement, so -1 sets all 16 bits.
        cells.push_back ((juce::uint16) (negative ? (0u - value) & 0xffffu : value));

        while (! p.isEmpty() && *p != ',')
            ++p;

        if (p.isEmpty())
            break;

        ++p; // the comma; a trailing one makes a last empty cell
    }

    return cells;
}

juce::uint16 RetuneGrid::keyMaskFor (int root, bool minor)
{
    if (root < 0)
        return 0;

    // Both tables need the same length, or the conditional in the loop below would yield a pointer
    // that a range-for cannot walk.
    static constexpr int majorDegrees[] = { 0, 2, 4, 5, 7, 9, 11 };
    static constexpr int minorDegrees[] = { 0, 2, 3, 5, 7, 8, 10 };
    juce::uint16 mask = 0;

    // Degrees wrap within the octave: root 9 minor sets pitch classes 9, 11, 0, 2, 4, 5 and 7, the
    // same mask (0xab5) as root 0 major.
    for (int d : minor ? minorDegrees : majorDegrees)
        mask = (juce::uint16) (mask | (1u << ((root + d) % 12)));

    return mask;
}

//==============================================================================
RetunePlugin::RetunePlugin (const engine::PluginCreationInfo& info)
    : Plugin (info)
{
    amount.referTo (state, amountId, getUndoManager(), 1.0f);
    retuneMs.referTo (state, retuneMsId, getUndoManager(), 8.0f);
    keyRoot.referTo (state, keyRootId, getUndoManager(), -1);
    keyMinor.referTo (state, keyMinorId, getUndoManager(), 0);
    grid.referTo (state, gridId, getUndoManager(), juce::String());

    amountParam = addParam ("amount", "amount", { 0.0f, 1.0f }, 1.0f);
    retuneMsParam = addParam ("retuneMs", "retuneMs", { 0.0f, 400.0f }, 8.0f);
    amountParam->setParameter (amount.get(), juce::dontSendNotification);
    retuneMsParam->setParameter (retuneMs.get(), juce::dontSendNotification);
}

RetunePlugin::~RetunePlugin()
{
    notifyListenersOfDeletion();
}

void RetunePlugin::parseGrid()
{
    // Read from the tree: a cached value may not have heard of the change yet
    // when this runs from a property-change callback.
    RetuneGrid::Ptr table = new RetuneGrid();
    table->cells = RetuneGrid::parseCells (state.getProperty (gridId).toString());
    table->keyMask = RetuneGrid::keyMaskFor (state.hasProperty (keyRootId) ? (int)state[keyRootId] : -1,
                                             state.hasProperty (keyMinorId) && (int)state[keyMinorId] != 0);
    // Each parse builds a new table, so one the audio thread is reading is not edited under it.
    latestGrid = table;
    gridHandoff.publish (table);
}

void RetunePlugin::statePropertyChanged (const juce::Identifier& property)
{
    if (property == gridId || property == keyRootId || property == keyMinorId)
        parseGrid();
}

void RetunePlugin::restorePluginStateFromValueTree (const juce::ValueTree& tree)
{
    auto copy = [&tree] (auto& value, const juce::Identifier& id)
    {
        // A property absent from the tree returns to its default, so nothing of the earlier state
        // survives a restore.
        if (tree.hasProperty (id))
            value = juce::VariantConverter<std::decay_t<decltype (value.get())>>::fromVar (tree[id]);
        else
            value.resetToDefault();
    };

    copy (amount, amountId);
    copy (retuneMs, retuneMsId);
    copy (keyRoot, keyRootId);
    copy (keyMinor, keyMinorId);
    copy (grid, gridId);
    // An assignment that changes nothing raises no property callback, so the table is rebuilt here
    // once all the values are in.
    parseGrid();
}

void RetunePlugin::setParams (const std::map<juce::String, float>& params)
{
    for (auto& [name, value] : params)
    {
        if (! std::isfinite (value))
            continue;

        if (name == "amount")
        {
            amount = value;
            amountParam->setParameter (value, juce::sendNotification);
        }
        else if (name == "retuneMs")
        {
            retuneMs = value;
            retuneMsParam->setParameter (value, juce::sendNotification);
        }
    }
}

void RetunePlugin::initialise (const engine::PluginInitialisationInfo& info)
{
    using RB = RubberBand::RubberBandStretcher;

    sampleRate = info.sampleRate > 0.0 ? info.sampleRate : 44100.0;
    debug = std::getenv ("VEXADAW_FX_DEBUG") != nullptr;
    // Sets the largest piece handed to the shifter; applyToBuffer cuts longer blocks to this size.
    maxChunk = juce::jmax (512, info.blockSizeSamples);

    if (auto* owner = getEdit())
        tempoMap = owner->getTempoSequence().getTempoMap();

    stretcher = std::make_unique<RB> ((size_t)std::lround (sampleRate), 2,
                                      RB::OptionProcessRealTime | RB::OptionEngineFiner | RB::OptionFormantPreserved |
                                          RB::OptionPitchHighConsistency | RB::OptionChannelsTogether |
                                          RB::OptionThreadingNever);
    stretcher->setMaxProcessSize ((size_t)maxChunk);
    stretcher->setPitchScale (1.0);

    const int pad = (int)stretcher->getPreferredStartPad();
    const int delay = (int)stretcher->getStartDelay();

    // The shifter delivers its output in hops, up to about twice its start
    // delay behind the input (measured over block sizes 32..4096 and rates
    // 22.05..192 kHz with the ratio jumping between its limits). Holding the
    // output back by that much plus a margin lets every block come out whole.
    const int held = 2 * delay + juce::jmax (1024, delay / 2);
    latencySeconds = held / sampleRate;

    for (int ch = 0; ch < 2; ++ch)
    {
        inScratch[ch].assign ((size_t)maxChunk, 0.0f);
        retrieveScratch[ch].assign ((size_t)retrieveFrames, 0.0f);
        outRing[ch].assign ((size_t)(held + 4 * maxChunk + 2 * retrieveFrames), 0.0f);
    }

    outRead = 0;
    // The ring starts with this many zeros counted as ready, which is what delays the output by
    // the reported latency.
    outCount = held;
    // The shifter's first samples are its start delay; dropping them lines its output up with the
    // input behind the held zeros.
    discardRemaining = delay;

    // Feeds the start padding as silence from the freshly cleared scratch. The ring counters must
    // be set before this, since drainStretcher already moves them.
    for (int done = 0; done < pad;)
    {
        const int n = juce::jmin (maxChunk, pad - done);
        const float* in[2] = { inScratch[0].data(), inScratch[1].data() };
        stretcher->process (in, (size_t)n, false);
        drainStretcher();
        done += n;
    }

    ring.fill (0.0f);
    ringWrite = 0;
    currentRatio = 1.0;
    const int l1 = longestLag (sampleRate / 2.0);
    diffTable.assign ((size_t)l1 + 1, 1.0);
    rawDiffTable.assign ((size_t)l1 + 1, 0.0);

    for (size_t k = 0; k < antiAlias.size(); ++k)
    {
        // Fourth-order Butterworth: two sections with these Q values.
        const double q = k == 0 ? 0.54119610 : 1.30656296;
        // The decimated ring can hold frequencies up to a quarter of the full rate. The cutoff
        // stays below that, at 3000 Hz or, for rates under 15 kHz, a fifth of the rate.
        const double w0 = 2.0 * juce::MathConstants<double>::pi * juce::jmin (3000.0, 0.2 * sampleRate) / sampleRate;
        const double c = std::cos (w0), alpha = std::sin (w0) / (2.0 * q), a0 = 1.0 + alpha;
        auto& f = antiAlias[k];
        f.b0 = f.b2 = (1.0 - c) / 2.0 / a0;
        f.b1 = (1.0 - c) / a0;
        f.a1 = -2.0 * c / a0;
        f.a2 = (1.0 - alpha) / a0;
        f.s1 = f.s2 = 0.0;
    }
    // Holds the analysis window plus room in front of it for the longest lag.
    history.assign ((size_t)(l1 + windowSize + 1), 0.0f);

    parseGrid();

    if (debug)
        std::fprintf (stderr, "[retune] init fs=%.0f latency=%.1fms grid=%d cells key=%d/%d\n", sampleRate,
                      latencySeconds * 1000.0, (int)latestGrid->cells.size(), keyRoot.get(), keyMinor.get());
}

void RetunePlugin::drainStretcher()
{
    const int capacity = (int)outRing[0].size();

    // Asks again after each retrieve, since one call takes at most retrieveFrames and more may be
    // waiting.
    for (int available = stretcher->available(); available > 0; available = stretcher->available())
    {
        const int n = juce::jmin (available, retrieveFrames);
        float* out[2] = { retrieveScratch[0].data(), retrieveScratch[1].data() };
        const int got = (int)stretcher->retrieve (out, (size_t)n);

        if (got <= 0)
            break;

        // The discard may span several calls: with 1000 left and 600 retrieved, all 600 go, and
        // the next call drops 400 more.
        int from = juce::jmin (got, discardRemaining);
        discardRemaining -= from;

        // When the ring is full the newest samples are dropped, leaving unread ones intact.
        for (; from < got && outCount < capacity; ++from)
        {
            const int slot = (outRead + outCount) % capacity;
            outRing[0][(size_t)slot] = retrieveScratch[0][(size_t)from];
            outRing[1][(size_t)slot] = retrieveScratch[1][(size_t)from];
            ++outCount;
        }
    }
}

float RetunePlugin::LowPass::process (float x) noexcept
{
    const double y = b0 * x + s1;
    // Must run before the next line, because it needs the previous value of s2.
    s1 = b1 * x - a1 * y + s2;
    s2 = b2 * x - a2 * y;
    return (float)y;
}

void RetunePlugin::feedRing (const juce::AudioBuffer<float>& dest, int start, int n, int channels, bool silent)
{
    const int used = juce::jmin (2, channels);

    // Every sample passes the low-pass, every second one enters the ring:
    // harmonics folded back by the decimation would pull the detector off
    // the fundamental (by cents on a sawtooth, by octaves above 600 Hz).
    for (int i = 0; i < n; ++i)
    {
        float sum = 0.0f;

        // Silence still runs through the filters as zeros, so their tails decay and old pitch
        // material leaves the ring.
        if (! silent)
            for (int ch = 0; ch < used; ++ch)
                sum += dest.getSample (ch, start + i);

        const float filtered = antiAlias[1].process (antiAlias[0].process (sum / (float)used));

        if ((i & 1) == 0)
        {
            ring[(size_t)ringWrite] = filtered;
            ringWrite = (ringWrite + 1) % ringSize;
        }
    }
}

float RetunePlugin::yinPitchOf (const float* x, double h, double* table, double* differences, float& confidence)
{
    confidence = 0.0f;
    // The shortest lag sets the highest pitch, about 1300 Hz: a half rate of 22050 gives 16.
    const int l0 = juce::jmax (2, (int)(h / 1300.0));
    const int l1 = longestLag (h);

    if (l1 <= l0)
        return 0.0f;

    // Starting this far in keeps window[k - t] inside the list even at the longest lag.
    const float* window = x + l1 + 1;
    double energy = 0.0;

    for (int k = 0; k < windowSize; ++k)
        energy += (double)window[k] * window[k];

    // Below an RMS of 0.0001, or -80 dB, the block counts as having no pitch.
    if (std::sqrt (energy / windowSize) < 1.0e-4)
        return 0.0f;

    // Lags below the shortest one are skipped later and keep this neutral value.
    for (int t = 0; t <= l1; ++t)
        table[t] = 1.0;

    double total = 0.0, smallest = std::numeric_limits<double>::max();
    int smallestLag = l0;

    // The running mean starts at lag 1, as in YIN: started at the shortest
    // lag it holds only the slope into the first dip for high voices, which
    // inflates that dip and sends notes above about 900 Hz an octave down.
    for (int t = 1; t <= l1; ++t)
    {
        double d = 0.0;

        for (int k = 0; k < windowSize; ++k)
        {
            const double diff = (double)window[k - t] - (double)window[k];
            d += diff * diff;
        }

        // Lags too short to be candidates still count towards the running mean.
        total += d;
        differences[t] = d;

        if (t < l0)
            continue;

        // Divides the difference by its mean over lags 1 to t: near 0 at a true period, around 1
        // where nothing repeats. The floor prevents a division by zero.
        table[t] = t * d / juce::jmax (total, 1.0e-12);

        if (table[t] < smallest)
        {
            smallest = table[t];
            smallestLag = t;
        }
    }

    // Even the best lag repeats too poorly, as in noise or breath.
    if (smallest > 0.35)
        return 0.0f;

    // A signal also repeats at multiples of its period, and a multiple may score slightly better.
    // Taking the first dip close to the best avoids landing an octave low: a best of 0.2 accepts
    // dips under 0.27, a best of 0.02 those under 0.1.
    const double threshold = juce::jmax (1.35 * smallest, 0.1);
    int lag = smallestLag;

    for (int t = l0 + 1; t < smallestLag; ++t)
    {
        if (table[t] < threshold && table[t] <= table[t - 1] && table[t] <= table[t + 1])
        {
            lag = t;
            break;
        }
    }

    double refined = lag;

    // The parabola goes through the plain differences: the normalisation
    // tilts the dip and biases the refined lag by a cent or more.
    if (lag > l0 && lag < l1)
    {
        const double* e = differences;
        const double den = e[lag + 1] + e[lag - 1] - 2.0 * e[lag];

        // Differences of 3, 1 and 2 around the lag move it by 0.5 * (3 - 2) / 3, about 0.17,
        // towards the lower neighbour.
        if (std::abs (den) > 1.0e-12)
            refined = lag + juce::jlimit (-1.0, 1.0, 0.5 * (e[lag - 1] - e[lag + 1]) / den);
    }

    // Because of the 0.35 limit above, a returned pitch carries a confidence of about 0.65 or
    // more.
    confidence = (float)(1.0 - smallest);
    return (float)(h / refined);
}

float RetunePlugin::yinPitch (float& confidence)
{
    confidence = 0.0f;

    if (history.empty())
        return 0.0f;

    const int count = (int)history.size();

    // Copies the newest samples, oldest first. Adding twice the ring size keeps the index from
    // going negative, which % would preserve.
    for (int k = 0; k < count; ++k)
        history[(size_t)k] = ring[(size_t)((ringWrite - count + k + 2 * ringSize) % ringSize)];

    return yinPitchOf (history.data(), sampleRate / 2.0, diffTable.data(), rawDiffTable.data(), confidence);
}

int RetunePlugin::chooseTarget (double v, juce::uint16 cellMask, juce::uint16 keyMask)
{
    unsigned allowed = (unsigned)(cellMask | keyMask) & 0xfffu;

    // With neither a cell nor a key, all twelve notes are allowed.
    if ((cellMask | keyMask) == 0)
        allowed = 0xfffu;

    if (! std::isfinite (v))
        return -1;

    const double nearest = std::round (v);

    if (nearest < -1000.0 || nearest > 1000.0)
        return -1;

    const int n = (int)nearest;
    int best = -1;
    double bestCost = std::numeric_limits<double>::max();

    // Eleven semitones either way reach every pitch class at least once.
    for (int c = n - 11; c <= n + 11; ++c)
    {
        // Also keeps c positive, so c % 12 is a valid bit number.
        if (c < 24 || c > 108)
            continue;

        const int pc = c % 12;

        if (((allowed >> pc) & 1u) == 0)
            continue;

        double cost = std::abs (c - v);

        // A note found only in the key pays extra, so the cell's notes win unless clearly farther.
        // With 62 in the cell and 60 in the key, a voice at 61.2 goes to 62 (0.8 against 1.8),
        // while one at 60.4 goes to 60 (1.0 against 1.6).
        if (cellMask != 0 && ((cellMask >> pc) & 1u) == 0)
            cost += 0.6;

        // The strict comparison gives a tie to the lower note.
        if (cost < bestCost)
        {
            bestCost = cost;
            best = c;
        }
    }

    return best;
}

void RetunePlugin::shiftChunk (juce::AudioBuffer<float>& dest, int start, int n, int channels, bool silent)
{
    for (int ch = 0; ch < 2; ++ch)
    {
        auto* in = inScratch[ch].data();

        // The shifter is fed during silence too, so audio still inside it comes out on time.
        if (silent)
            juce::FloatVectorOperations::clear (in, n);
        else
            juce::FloatVectorOperations::copy (in, dest.getReadPointer (juce::jmin (ch, channels - 1), start), n);
    }

    const float* in[2] = { inScratch[0].data(), inScratch[1].data() };
    stretcher->process (in, (size_t)n, false);
    drainStretcher();

    const int capacity = (int)outRing[0].size();
    // Normally equals n, thanks to the zeros held in the ring since initialise.
    const int ready = juce::jmin (n, outCount);
    const int used = juce::jmin (2, channels);

    for (int ch = 0; ch < used; ++ch)
    {
        auto* out = dest.getWritePointer (ch, start);

        for (int i = 0; i < ready; ++i)
            out[i] = outRing[ch][(size_t)((outRead + i) % capacity)];

        // Never expected with the held-back margin; silence rather than stale audio.
        for (int i = ready; i < n; ++i)
            out[i] = 0.0f;
    }

    // The read position moves only after both channels have read the same slots.
    outRead = (outRead + ready) % capacity;
    outCount -= ready;
}

void RetunePlugin::applyToBuffer (const engine::PluginRenderContext& rc)
{
    if (rc.destBuffer == nullptr || rc.bufferNumSamples <= 0 || stretcher == nullptr)
        return;

    auto& dest = *rc.destBuffer;
    const int channels = dest.getNumChannels();

    if (channels < 1)
        return;

    const auto* table = gridHandoff.acquire();
    const int n = rc.bufferNumSamples;
    // Taken once up front, because shiftChunk asks for write pointers, which end the buffer's
    // cleared state before later chunks are read.
    const bool silent = dest.hasBeenCleared();

    // Has to come before shiftChunk, which overwrites the input in place.
    feedRing (dest, rc.bufferStartSample, n, channels, silent);

    float confidence = 0.0f;
    const float f = yinPitch (confidence);
    // These values stand when no pitch is found: the ratio glides back to 1 over 30 ms instead of
    // jumping.
    double target = 1.0, timeConstantMs = 30.0, beat = -1.0;
    juce::uint16 cellMask = 0, keyMask = table != nullptr ? table->keyMask : 0;
    int winner = -1;

    if (f > 0.0f && confidence > 0.55f)
    {
        const double v = 12.0 * std::log2 (f / 440.0) + 69.0;
        // The block start decides the note for the whole block. Without a tempo map, two quarter
        // notes per second are assumed, so 3 s is beat 6.
        const double t0 = rc.editTime.getStart();

        // The builder lays the grid out on quarter-note beats.
        beat = tempoMap != nullptr ? tempoMap->beatsToQuarterNotes (tempoMap->timeToBeats (t0)) : t0 * 2.0;
        cellMask = table != nullptr ? table->cellAt (beat) : 0;
        winner = chooseTarget (v, cellMask, keyMask);

        if (winner >= 0)
        {
            const double wanted = 440.0 * std::pow (2.0, (winner - 69) / 12.0) / f;
            const double strength = juce::jlimit (0.0, 1.0, (double)amountParam->getCurrentValue());
            // The strength works as an exponent, so it scales the correction in semitones: a
            // wanted ratio of 0.978 at 0.5 becomes about 0.989. The limits allow seven semitones
            // either way.
            target =
                juce::jlimit (std::pow (2.0, -7.0 / 12.0), std::pow (2.0, 7.0 / 12.0), std::pow (wanted, strength));
        }

        timeConstantMs = juce::jmax (1.0, (double)retuneMsParam->getCurrentValue());
    }

    // One smoothing step scaled to the block's duration, so the glide speed does not depend on
    // block size: 10 ms with a constant of 8 ms covers about 71 percent of the distance.
    currentRatio += (1.0 - std::exp (-(n / sampleRate) * 1000.0 / timeConstantMs)) * (target - currentRatio);
    stretcher->setPitchScale (currentRatio);

    double inRms = 0.0;

    // Measured before the chunks replace the input.
    if (debug)
        inRms = silent ? 0.0 : dest.getRMSLevel (0, rc.bufferStartSample, n);

    for (int done = 0; done < n;)
    {
        const int chunk = juce::jmin (maxChunk, n - done);
        shiftChunk (dest, rc.bufferStartSample + done, chunk, channels, silent);
        done += chunk;
    }

    if (debug && (debugBlocks++ % 40) == 0)
    {
        // Shows the mask that took effect, or 0 when no pitch was found and beat kept its -1.
        const unsigned shownMask = beat < 0.0 ? 0u : cellMask != 0 ? cellMask : keyMask != 0 ? keyMask : 0xfffu;
        std::fprintf (stderr,
                      "[retune] blk=%d f0=%.1f conf=%.2f beat=%.2f mask=%x target=%d ratio=%.4f in=%.3f out=%.3f\n",
                      debugBlocks, (double)f, (double)confidence, beat, shownMask, winner, currentRatio, inRms,
                      (double)dest.getRMSLevel (0, rc.bufferStartSample, n));
    }
}

} // namespace vexadaw
