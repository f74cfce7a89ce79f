/*
 * Sends MIDI clock from the engine's transport to the enabled output devices. MidiClockGenerator
 * turns a stream of positions into Start, Continue, Stop, song position and tick messages, and
 * MidiOutputDevices owns the open ports and a timer that feeds it. On each timer call the
 * transport is read under the lock, its position becomes quarter notes, and pump() sends the
 * resulting messages to the ports. The device list, transport and tempo map share that one lock,
 * and the timer is started or stopped only outside it.
 */
#include "MidiOutputDevices.h"

#include "../playback/TransportControl.h"

#include <cmath>

namespace vexadaw::engine
{

void MidiClockGenerator::jumpTo (double quarterNotes, std::vector<juce::MidiMessage>& out)
{
    // The small tolerance keeps a position that rounding left just under a sixteenth from dropping
    // to the one before. At 1.25 quarter notes this gives sixteenth 5, and nextTick below becomes
    // 30. The pointer has 14 bits, hence the limit of 16383.
    const auto sixteenths = (int)std::floor (quarterNotes * 4.0 + 1.0e-9);
    out.push_back (juce::MidiMessage::songPositionPointer (juce::jlimit (0, 16383, sixteenths)));
    nextTick = (juce::int64)std::ceil (quarterNotes * ticksPerQuarterNote - 1.0e-9);
}

void MidiClockGenerator::advance (double quarterNotes, bool playing, std::vector<juce::MidiMessage>& out)
{
    // Leaves before any state changes, so the next finite position carries on as if this call had
    // not happened.
    if (! std::isfinite (quarterNotes))
        return;

    if (! playing)
    {
        if (wasPlaying)
            out.push_back (juce::MidiMessage::midiStop());
        wasPlaying = false;
        lastQuarterNotes = quarterNotes;
        return;
    }

    if (! wasPlaying)
    {
        if (quarterNotes <= 1.0e-9)
        {
            out.push_back (juce::MidiMessage::midiStart());
            // Tick 0 is due at once, so the loop below sends the first clock right after Start.
            nextTick = 0;
        }
        else
        {
            jumpTo (quarterNotes, out);
            out.push_back (juce::MidiMessage::midiContinue());
        }
        wasPlaying = true;
    }
    else if (quarterNotes < lastQuarterNotes - 1.0e-9 || quarterNotes > lastQuarterNotes + 1.0)
    {
        jumpTo (quarterNotes, out);
    }

    // Sends every tick up to the position, so late calls catch up instead of losing ticks. With
    // ticks up to 48 sent at 2.0 quarter notes, a call at 2.1 (50.4 ticks) sends 49 and 50 and
    // leaves nextTick at 51.
    while ((double)nextTick <= quarterNotes * ticksPerQuarterNote + 1.0e-9)
    {
        out.push_back (juce::MidiMessage::midiClock());
        ++nextTick;
    }
    lastQuarterNotes = quarterNotes;
}

//==============================================================================
namespace
{
class FrameworkOutput : public MidiOutputPort
{
public:
    explicit FrameworkOutput (std::unique_ptr<juce::MidiOutput> o)
        : output (std::move (o))
    {
    }
    void send (const juce::MidiMessage& m) override { output->sendMessageNow (m); }

private:
    std::unique_ptr<juce::MidiOutput> output;
};
} // namespace

MidiOutputDevices::MidiOutputDevices (Enumerator e, Opener o)
    : enumerate (std::move (e))
    , open (std::move (o))
{
    if (! enumerate)
        enumerate = [] { return juce::MidiOutput::getAvailableDevices(); };
    if (! open)
        open = [] (const juce::MidiDeviceInfo& info) -> std::unique_ptr<MidiOutputPort>
        {
            if (auto output = juce::MidiOutput::openDevice (info.identifier))
                return std::make_unique<FrameworkOutput> (std::move (output));
            return nullptr;
        };
    // Needs the enumerator, so the defaults above are filled in first.
    rescan();
}

MidiOutputDevices::~MidiOutputDevices()
{
    // The callback uses the lock, ports and generator, so it has to end before those members are
    // destroyed.
    stopTimer();
}

void MidiOutputDevices::rescan()
{
    const auto available = enumerate();
    {
        const juce::ScopedLock sl (lock);
        std::vector<Entry> next;
        for (const auto& info : available)
        {
            Entry entry;
            entry.device.info = info;
            // A device still present takes over its old entry with the open port and its flags.
            // Entries nobody takes over are destroyed with the old list, which closes their ports.
            for (auto& old : entries)
                if (old.device.info.identifier == info.identifier)
                    entry = std::move (old);
            entry.device.info = info;
            next.push_back (std::move (entry));
        }
        entries = std::move (next);
    }
    updateClockThread();
}

std::vector<MidiOutputDevices::Device> MidiOutputDevices::getDevices() const
{
    const juce::ScopedLock sl (lock);
    std::vector<Device> devices;
    for (const auto& e : entries)
        devices.push_back (e.device);
    return devices;
}

bool MidiOutputDevices::setDeviceState (const juce::String& identifier, bool enabled, bool sendClock)
{
    bool found = false, ok = false;
    {
        const juce::ScopedLock sl (lock);
        for (auto& e : entries)
        {
            if (e.device.info.identifier != identifier)
                continue;
            found = true;
            // An open port is kept, so changing only the clock flag does not reopen the device.
            if (enabled && e.port == nullptr)
                e.port = open (e.device.info);
            if (! enabled || e.port == nullptr)
            {
                e.port.reset();
                e.device.enabled = false;
                e.device.sendingClock = false;
                // Reached both by a requested disable, which succeeds, and by a failed open, which
                // does not.
                ok = ! enabled;
            }
            else
            {
                e.device.enabled = true;
                e.device.sendingClock = sendClock;
                ok = true;
            }
            break;
        }
    }
    if (found)
        updateClockThread();
    return found && ok;
}

void MidiOutputDevices::setTransport (TransportControl* t)
{
    // The timer callback reads the transport only under this lock, so once this returns the
    // previous one is no longer used there.
    const juce::ScopedLock sl (lock);
    transport = t;
    tempoMap = t != nullptr ? t->getEdit().getTempoSequence().getTempoMap() : nullptr;
}

void MidiOutputDevices::refreshTempoMap()
{
    const juce::ScopedLock sl (lock);
    if (transport != nullptr)
        tempoMap = transport->getEdit().getTempoSequence().getTempoMap();
}

void MidiOutputDevices::pump (double quarterNotes, bool playing)
{
    const juce::ScopedLock sl (lock);
    pending.clear();
    clock.advance (quarterNotes, playing, pending);
    if (pending.empty())
        return;
    for (auto& e : entries)
        if (e.device.enabled && e.device.sendingClock && e.port != nullptr)
            for (const auto& m : pending)
                e.port->send (m);
}

void MidiOutputDevices::hiResTimerCallback()
{
    double quarterNotes = 0.0;
    bool playing = false;
    {
        const juce::ScopedLock sl (lock);
        if (transport == nullptr || tempoMap == nullptr)
            return;
        // A count-in counts as stopped, so Start or Continue goes out when it ends.
        playing = transport->isPlaying() && ! transport->isCountingIn();
        quarterNotes = tempoMap->beatsToQuarterNotes (tempoMap->timeToBeats (transport->getPosition()));
    }
    pump (quarterNotes, playing);
}

void MidiOutputDevices::setClockThreadRunning (bool shouldRun)
{
    threadAllowed = shouldRun;
    updateClockThread();
}

void MidiOutputDevices::updateClockThread()
{
    // Never under the lock: stopping waits for a running callback, which
    // may be waiting for the lock.
    bool anyClock = false;
    {
        const juce::ScopedLock sl (lock);
        for (const auto& e : entries)
            anyClock = anyClock || (e.device.enabled && e.device.sendingClock);
    }

    if (anyClock && threadAllowed)
    {
        // Restarting a running timer is avoided, so the interval goes on undisturbed when a second
        // device begins sending clock.
        if (! isTimerRunning())
            startTimer (1);
    }
    else if (isTimerRunning())
    {
        stopTimer();
    }
}

} // namespace vexadaw::engine
