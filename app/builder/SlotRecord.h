#pragma once

#include "engine/VexaEngine.h"

namespace vexadaw
{

/** Which effect slot of its chain a plug-in was made for.

    The builder (and the delta engine, when it makes a chain anew) writes the
    slot index into every effect plug-in it inserts. A slot that makes no
    plug-in (an unknown or quarantined VST3) leaves no record, so the slots
    after it still find their own plug-ins: a chain's plug-ins are never
    counted to find a slot.

    Message thread (the thread that owns the edit). */
void recordEffectSlot (engine::Plugin&, int slot);

/** The slot recorded on the plug-in, -1 when it has none (a source, a fader,
    a meter, a plug-in the builder did not make). */
int recordedEffectSlot (const engine::Plugin&);

/** The plug-in of the list made for that slot; null when the slot made none
    or the index is negative. */
engine::Plugin::Ptr pluginForEffectSlot (const engine::PluginList&, int slot);

} // namespace vexadaw
