#include "EditPlayer.h"

#include <algorithm>

namespace vexadaw::engine
{

void EditPlayer::process (juce::AudioBuffer<float>& output, int outputStartSample, int numSamples,
                          juce::int64 editStartSample, bool isPlaying)
{
    activePlan = handoff.acquire();

    if (activePlan == nullptr)
    {
        for (int ch = 0; ch < output.getNumChannels(); ++ch)
            output.clear (ch, outputStartSample, numSamples);

        return;
    }

    auto& plan = *activePlan;

    for (int done = 0; done < numSamples;)
    {
        const int n = juce::jmin (plan.blockSize, numSamples - done);
        processBlock (plan, output, outputStartSample + done, n, editStartSample + done, isPlaying);
        done += n;
    }
}

juce::AudioBuffer<float>* EditPlayer::getBusBuffer (int busNumber) noexcept
{
    if (activePlan == nullptr)
        return nullptr;

    auto& numbers = activePlan->busNumbers;
    auto it = std::lower_bound (numbers.begin(), numbers.end(), busNumber);

    if (it == numbers.end() || *it != busNumber)
        return nullptr;

    return &activePlan->busBuffers[(size_t)std::distance (numbers.begin(), it)];
}

void EditPlayer::gatherMidi (PlaybackPlan& plan, PlaybackPlan::TrackPlan& track, juce::int64 start, int numSamples,
                             bool jumped)
{
    auto& midi = plan.midiBuffer;
    midi.clear();

    auto& events = track.midi;
    auto& active = track.activeNotes;

    if (jumped)
    {
        for (int channel = 0; channel < 16; ++channel)
            for (int note = 0; note < 128; ++note)
                if ((active[(size_t)(channel * 2 + note / 64)] >> (note % 64)) & 1)
                    midi.addEvent (juce::MidiMessage::noteOff (channel + 1, note), 0);

        std::fill (active.begin(), active.end(), 0);
        track.midiCursor = (size_t)std::distance (
            events.begin(), std::lower_bound (events.begin(), events.end(), start,
                                              [] (const PlannedMidiEvent& e, juce::int64 s) { return e.sample < s; }));
    }

    const auto end = start + numSamples;
    auto& cursor = track.midiCursor;

    while (cursor < events.size() && events[cursor].sample < start)
        ++cursor;

    while (cursor < events.size() && events[cursor].sample < end)
    {
        const auto& e = events[cursor++];
        midi.addEvent (e.bytes, 3, (int)(e.sample - start));

        const int channel = e.bytes[0] & 0x0f;
        const int note = e.bytes[1] & 0x7f;
        auto& word = active[(size_t)(channel * 2 + note / 64)];
        const auto bit = (juce::uint64)1 << (note % 64);
        const int kind = e.bytes[0] & 0xf0;

        if (kind == 0x90 && e.bytes[2] > 0)
            word |= bit;
        else if (kind == 0x80 || kind == 0x90)
            word &= ~bit;
    }
}

void EditPlayer::runPlugin (PlaybackPlan& plan, Plugin& plugin, const PluginRenderContext& context)
{
    if (! plugin.isEnabled())
        return;

    if (! plan.measurePluginTime)
    {
        plugin.applyToBufferWithAutomation (context);
        return;
    }

    const auto before = juce::Time::getHighResolutionTicks();
    plugin.applyToBufferWithAutomation (context);
    plan.pluginTicks.fetch_add (juce::Time::getHighResolutionTicks() - before, std::memory_order_relaxed);
}

void EditPlayer::processBlock (PlaybackPlan& plan, juce::AudioBuffer<float>& output, int outputStart, int numSamples,
                               juce::int64 editStart, bool isPlaying)
{
    const bool jumped = plan.nextExpectedSample != editStart;
    plan.nextExpectedSample = editStart + numSamples;

    for (auto& bus : plan.busBuffers)
        bus.clear();

    plan.masterBuffer.clear();

    PluginRenderContext context;
    context.bufferStartSample = 0;
    context.bufferNumSamples = numSamples;
    context.editTime = { sampleToTime (editStart, plan.sampleRate),
                         sampleToTime (editStart + numSamples, plan.sampleRate) };
    context.isPlaying = isPlaying;
    context.isRendering = plan.isRendering;
    context.auxBuses = this;

    auto& trackBuffer = plan.trackBuffer;

    for (auto& track : plan.tracks)
    {
        trackBuffer.clear();
        gatherMidi (plan, track, editStart, numSamples, jumped);

        context.destBuffer = &trackBuffer;
        context.bufferForMidiMessages = &plan.midiBuffer;

        for (auto* plugin : track.plugins)
            runPlugin (plan, *plugin, context);

        for (auto* follower : track.followers)
            follower->processTrackOutput (trackBuffer, numSamples, editStart);

        if (track.compensationSamples > 0)
        {
            auto& line = track.delayLine;
            const int length = line.getNumSamples();

            for (int ch = 0; ch < 2; ++ch)
            {
                auto* io = trackBuffer.getWritePointer (ch);
                auto* store = line.getWritePointer (ch);
                int w = track.delayWritePos;

                for (int i = 0; i < numSamples; ++i)
                {
                    store[w] = io[i];
                    int r = w - track.compensationSamples;
                    io[i] = store[r < 0 ? r + length : r];

                    if (++w == length)
                        w = 0;
                }
            }

            track.delayWritePos = (track.delayWritePos + numSamples) % length;
        }

        if (! trackBuffer.hasBeenCleared())
            for (int ch = 0; ch < 2; ++ch)
                plan.masterBuffer.addFrom (ch, 0, trackBuffer, ch, 0, numSamples);
    }

    plan.emptyMidi.clear();
    context.destBuffer = &plan.masterBuffer;
    context.bufferForMidiMessages = &plan.emptyMidi;

    for (auto* plugin : plan.masterPlugins)
        runPlugin (plan, *plugin, context);

    for (int ch = 0; ch < output.getNumChannels(); ++ch)
    {
        if (ch < 2 && ! plan.masterBuffer.hasBeenCleared())
            output.copyFrom (ch, outputStart, plan.masterBuffer, ch, 0, numSamples);
        else
            output.clear (ch, outputStart, numSamples);
    }
}

} // namespace vexadaw::engine
