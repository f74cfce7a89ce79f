/*
 * Renders held MIDI notes as raw waveforms into a mono scratch buffer, then mixes that into the
 * destination channels. applyToBuffer cuts each block at its MIDI messages: it renders the voices
 * up to a message, lets that message start or stop voices, and carries on from there. Voice state
 * lives across blocks, so a held note continues without a jump. initialise has to come first,
 * because it sizes the scratch buffer and sets the sample rate that startVoice derives pitch from.
 */
#include "ToneGeneratorPlugin.h"

namespace vexadaw::engine
{

ToneGeneratorPlugin::ToneGeneratorPlugin (const PluginCreationInfo& info)
    : Plugin (info)
{
    levelParam = addParam ("level", "Level", { 0.0f, 1.0f }, 0.5f);
    oscTypeParam = addParam ("oscType", "Oscillator", { 0.0f, 3.0f, 1.0f }, 0.0f);
}

ToneGeneratorPlugin::~ToneGeneratorPlugin()
{
    notifyListenersOfDeletion();
}

void ToneGeneratorPlugin::initialise (const PluginInitialisationInfo& info)
{
    sampleRate = info.sampleRate;
    // Running voices hold rotation steps computed for the previous sample rate, so they cannot be
    // carried over.
    voices = {};
    nextAge = 0;
    scratch.setSize (1, juce::jmax (1, info.blockSizeSamples));
    scratch.clear();
}

void ToneGeneratorPlugin::clearAudioState() noexcept
{
    voices = {};
    nextAge = 0;
}

// Picks a voice in three steps: the one already playing this note and channel, else the first idle
// one, else the one with the lowest age. Reusing the matching voice means a repeated note restarts
// rather than doubling up.
void ToneGeneratorPlugin::startVoice (int note, int channel, int velocity)
{
    Voice* target = nullptr;

    for (auto& v : voices)
        if (v.active && v.note == note && v.channel == channel)
            target = &v;

    if (target == nullptr)
    {
        for (auto& v : voices)
        {
            if (! v.active)
            {
                target = &v;
                break;
            }
        }
    }

    if (target == nullptr)
    {
        target = &voices[0];

        for (auto& v : voices)
            if (v.age < target->age)
                target = &v;
    }

    // Cycles per sample: note 81 is 12 semitones above 69, so 880 Hz, or about 0.0183 at 48000 Hz.
    const double delta = 440.0 * std::pow (2.0, (note - 69) / 12.0) / sampleRate;
    const double angle = juce::MathConstants<double>::twoPi * delta;

    auto& v = *target;
    v.active = true;
    v.note = note;
    v.channel = channel;
    v.age = nextAge++;
    // Fixed for the life of the note, so a later level change affects new notes only. Level 0.5 at
    // velocity 64 gives about 0.252.
    v.amplitude = levelParam->getCurrentValue() * velocity / 127.0;
    v.phase = 0.0;
    v.phaseDelta = delta;
    v.re = 1.0;
    v.im = 0.0;
    v.sinceNormalised = 0;
    v.rotRe = std::cos (angle);
    v.rotIm = std::sin (angle);
}

// A negative note matches every active voice, whatever its channel.
void ToneGeneratorPlugin::stopVoices (int note, int channel)
{
    for (auto& v : voices)
        if (v.active && (note < 0 || (v.note == note && v.channel == channel)))
            v.active = false;
}

namespace
{
/** Samples of a voice between two renormalisations of its phasor: counted
    from the note's start, so where blocks are cut does not move them. */
constexpr int normaliseInterval = 256;

template <typename Shape>
void renderShape (float* out, int num, double amplitude, double& phase, double delta, double& re, double& im,
                  double rotRe, double rotIm, int& sinceNormalised, Shape shape) noexcept
{
    for (int i = 0; i < num; ++i)
    {
        out[i] += (float)(amplitude * shape (phase, im));

        // Rotates (re, im) by one sample's angle, which avoids a sine call per sample. The new re
        // is held back because the im line still needs the old one.
        const double nextRe = re * rotRe - im * rotIm;
        im = re * rotIm + im * rotRe;
        re = nextRe;
        phase += delta;

        // One subtraction is enough while delta stays below 1; note 127 at 44100 Hz is about 0.28.
        if (phase >= 1.0)
            phase -= 1.0;

        // Renormalise now and then so rounding cannot make the phasor grow or shrink.
        if (++sinceNormalised == normaliseInterval)
        {
            const double mag = std::sqrt (re * re + im * im);
            re /= mag;
            im /= mag;
            sinceNormalised = 0;
        }
    }
}
} // namespace

bool ToneGeneratorPlugin::renderVoices (float* out, int num, int oscType) noexcept
{
    bool any = false;

    for (auto& v : voices)
    {
        // num is 0 when two messages share a sample offset.
        if (! v.active || num <= 0)
            continue;

        any = true;
        // The shape is chosen once per voice, outside the sample loop. Phase and phasor both
        // advance for every shape, so a new oscType picks up at the same point in the cycle.
        auto run = [&] (auto shape) {
            renderShape (out, num, v.amplitude, v.phase, v.phaseDelta, v.re, v.im, v.rotRe, v.rotIm, v.sinceNormalised,
                         shape);
        };

        switch (oscType)
        {
            case square:
                run ([] (double p, double) { return p < 0.5 ? 1.0 : -1.0; });
                break;
            case saw:
                run ([] (double p, double) { return 2.0 * p - 1.0; });
                break;
            case triangle:
                // Rises from -1 at p = 0 to 1 at p = 0.5, then falls back.
                run ([] (double p, double) { return p < 0.5 ? 4.0 * p - 1.0 : 3.0 - 4.0 * p; });
                break;
            default:
                run ([] (double, double sine) { return sine; });
                break;
        }
    }

    return any;
}

void ToneGeneratorPlugin::applyToBuffer (const PluginRenderContext& rc)
{
    if (rc.destBuffer == nullptr || rc.bufferNumSamples <= 0 || rc.destBuffer->getNumChannels() == 0 ||
        scratch.getNumSamples() == 0)
        return;

    levelParam->updateToFollowCurve (rc.editTime.getStart());
    oscTypeParam->updateToFollowCurve (rc.editTime.getStart());
    const int oscType = juce::roundToInt (oscTypeParam->getCurrentValue());

    auto& dest = *rc.destBuffer;
    const int capacity = scratch.getNumSamples();
    // Declared outside the chunk loop so that each chunk resumes at the first unhandled message.
    auto midiIter =
        rc.bufferForMidiMessages != nullptr ? rc.bufferForMidiMessages->cbegin() : juce::MidiBufferIterator();
    const auto midiEnd =
        rc.bufferForMidiMessages != nullptr ? rc.bufferForMidiMessages->cend() : juce::MidiBufferIterator();

    // Work in chunks of the scratch size, so a block longer than promised at
    // initialise is still rendered in full and without allocating.
    for (int chunkStart = 0; chunkStart < rc.bufferNumSamples; chunkStart += capacity)
    {
        const int chunkLength = juce::jmin (capacity, rc.bufferNumSamples - chunkStart);
        auto* out = scratch.getWritePointer (0);
        juce::FloatVectorOperations::clear (out, chunkLength);
        bool anyOutput = false;
        int position = 0;

        while (midiIter != midiEnd && (*midiIter).samplePosition < chunkStart + chunkLength)
        {
            const auto metadata = *midiIter;
            // Offset within the chunk: with a capacity of 512, a message at sample 700 lands at
            // 188 of the second chunk.
            const int at = juce::jlimit (0, chunkLength, metadata.samplePosition - chunkStart);
            // renderVoices stays on the left of ||, otherwise a true anyOutput would skip the
            // rendering.
            anyOutput = renderVoices (out + position, at - position, oscType) || anyOutput;
            position = juce::jmax (position, at);

            const auto msg = metadata.getMessage();

            // JUCE reports a note-on with velocity 0 as a note-off, so it takes the second branch.
            if (msg.isNoteOn())
                startVoice (msg.getNoteNumber(), msg.getChannel(), msg.getVelocity());
            else if (msg.isNoteOff())
                stopVoices (msg.getNoteNumber(), msg.getChannel());
            else if (msg.isAllNotesOff() || msg.isAllSoundOff())
                stopVoices (-1, 0);

            ++midiIter;
        }

        anyOutput = renderVoices (out + position, chunkLength - position, oscType) || anyOutput;

        if (anyOutput)
            for (int ch = 0; ch < dest.getNumChannels(); ++ch)
                dest.addFrom (ch, rc.bufferStartSample + chunkStart, scratch, 0, 0, chunkLength);
    }
}

} // namespace vexadaw::engine
