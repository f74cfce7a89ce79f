#pragma once

#include <memory>

namespace vexadaw::engine
{
class EditPlaybackContext;
}

namespace vexadaw
{

/** The audio device's health as the listening tap reports it. The engine's
    device layer provides one; the tap reads it from its analysis thread, so
    both calls must be safe on any thread and must not block for long. */
class DeviceStats
{
public:
    virtual ~DeviceStats() = default;

    /** Buffer under- and overruns counted since the device opened (-1 when unknown). */
    virtual int getXrunCount() const = 0;

    /** The engine's audio processing load, 0..1. */
    virtual double getCpuLoad() const = 0;
};

/** The provider every listening tap of the process reads; null (the start)
    reports 0 xruns and a load of 0. Any thread. */
void setDeviceStats (std::shared_ptr<const DeviceStats>);
std::shared_ptr<const DeviceStats> getDeviceStats();

/** The figures of a device playback context: its xrun count (the device's
    own plus callbacks that overran) and its callback load. The context must
    outlive the provider: replace it (setDeviceStats) before the context goes. */
std::shared_ptr<const DeviceStats> deviceStatsOf (const engine::EditPlaybackContext&);

} // namespace vexadaw
