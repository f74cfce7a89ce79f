/*
 * Presents a playback context's xrun count and CPU usage as DeviceStats, asking the context afresh
 * at each call.
 */
#include "DeviceStats.h"

#include "engine/playback/EditPlaybackContext.h"

namespace vexadaw
{
namespace
{
class PlaybackContextStats final : public DeviceStats
{
public:
    explicit PlaybackContextStats (const engine::EditPlaybackContext& c)
        : context (c)
    {
    }

    int getXrunCount() const override { return context.getXRunCount(); }
    double getCpuLoad() const override { return context.getCpuUsage(); }

private:
    // Not owned: holding the shared provider does not keep the context alive.
    const engine::EditPlaybackContext& context;
};
} // namespace

std::shared_ptr<const DeviceStats> deviceStatsOf (const engine::EditPlaybackContext& context)
{
    return std::make_shared<PlaybackContextStats> (context);
}

} // namespace vexadaw
