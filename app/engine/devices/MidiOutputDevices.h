#pragma once

#include "../model/TempoMap.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>
#include <vector>

namespace vexadaw::engine
{

class TransportControl;

/** MIDI clock for a transport: 24 ticks per quarter note while it plays.

    advance() is given the transport's position in quarter notes and its
    playing state, as often as the caller likes (the clock thread asks every
    millisecond), and appends what is due since the previous call:
    - playing starts: Start (0xFA) at position 0, else a Song Position
      Pointer (sixteenths) and Continue (0xFB);
    - playing: one Timing Clock (0xF8) per 1/24 quarter note crossed;
    - the position jumps back (a loop wrap, a seek) or forward by more than a
      quarter note: a Song Position Pointer, and the ticks go on from there;
    - playing stops: Stop (0xFC).
    One thread at a time. */
class MidiClockGenerator
{
public:
    void advance (double quarterNotes, bool playing, std::vector<juce::MidiMessage>& out);

    static constexpr int ticksPerQuarterNote = 24;

private:
    void jumpTo (double quarterNotes, std::vector<juce::MidiMessage>& out);

    bool wasPlaying = false;
    juce::int64 nextTick = 0;
    double lastQuarterNotes = 0.0;
};

/** A MIDI output as the engine sends to it; the framework's MidiOutput
    unless a test stands in. send() is called on the clock thread. */
class MidiOutputPort
{
public:
    virtual ~MidiOutputPort() = default;
    virtual void send (const juce::MidiMessage&) = 0;
};

/** The engine's MIDI output devices: which are enabled and which send clock
    from the transport.

    The clock thread (a 1 ms high-resolution timer, running while any device
    sends clock) reads the transport's position and playing state (atomics)
    and converts with the tempo map last handed over by refreshTempoMap(),
    then sends each enabled clock device what MidiClockGenerator gives.

    Threads: everything except the clock thread's pump is message thread. The
    device list and the transport are guarded by one lock that the clock
    thread takes for a pump; setTransport (nullptr) returns only when no
    pump uses the old transport any more. */
class MidiOutputDevices : private juce::HighResolutionTimer
{
public:
    using Enumerator = std::function<juce::Array<juce::MidiDeviceInfo>()>;
    using Opener = std::function<std::unique_ptr<MidiOutputPort> (const juce::MidiDeviceInfo&)>;

    /** Null arguments use the framework's device list and outputs. */
    explicit MidiOutputDevices (Enumerator = {}, Opener = {});
    ~MidiOutputDevices() override;

    struct Device
    {
        juce::MidiDeviceInfo info;
        bool enabled = false;
        bool sendingClock = false;
    };

    /** Re-reads the available outputs, keeping the state of those still
        there (a device that went away is closed). */
    void rescan();
    std::vector<Device> getDevices() const;

    /** Enables a device (opening it) or disables it (closing it), and sets
        whether it sends clock. False when no device has that identifier, or
        it could not be opened (it stays disabled). */
    bool setDeviceState (const juce::String& identifier, bool enabled, bool sendClock);

    /** The transport the clock follows (null: none), and its tempo map. */
    void setTransport (TransportControl*);
    /** Hands the clock thread the transport's current tempo map. */
    void refreshTempoMap();

    /** One step of the clock at a position: what the clock thread does each
        millisecond with the transport's values. */
    void pump (double quarterNotes, bool playing);

    /** The clock thread's interval (1 ms); tests stop it to pump by hand. */
    void setClockThreadRunning (bool shouldRun);

private:
    void hiResTimerCallback() override;
    void updateClockThread();

    struct Entry
    {
        Device device;
        std::unique_ptr<MidiOutputPort> port;
    };

    Enumerator enumerate;
    Opener open;
    mutable juce::CriticalSection lock;
    std::vector<Entry> entries;
    TransportControl* transport = nullptr;
    std::shared_ptr<const TempoMap> tempoMap;
    MidiClockGenerator clock;
    std::vector<juce::MidiMessage> pending;
    bool threadAllowed = true;

    JUCE_DECLARE_NON_COPYABLE (MidiOutputDevices)
};

} // namespace vexadaw::engine
