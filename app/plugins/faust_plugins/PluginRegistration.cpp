/*
 * Registers the built-in plug-in classes with one engine's plug-in manager. Each class is passed
 * as a template argument, so its full definition must be included here, and a new plug-in needs
 * both an include and a call. No state is kept between calls.
 */
#include "PluginRegistration.h"
#include "FaustFxPlugin.h"
#include "FaustInstrumentPlugin.h"
#include "plugins/own/ClapPlugin.h"
#include "plugins/own/EarsTapPlugin.h"
#include "plugins/own/NamPlugin.h"
#include "plugins/own/RetunePlugin.h"
#include "plugins/own/SpectralVoicePlugin.h"

#include "engine/Engine.h"
#include "engine/plugins/PluginManager.h"
#include "engine/plugins/ToneGeneratorPlugin.h"

namespace vexadaw
{

void registerBuiltinPlugins (engine::Engine& engine)
{
    auto& manager = engine.getPluginManager();

    // Registration order is part of the program's contract.
    manager.registerBuiltInType<engine::ToneGeneratorPlugin>();
    manager.registerBuiltInType<FaustInstrumentPlugin>();
    manager.registerBuiltInType<SpectralVoicePlugin>();
    manager.registerBuiltInType<FaustFxPlugin>();
    manager.registerBuiltInType<RetunePlugin>();
    manager.registerBuiltInType<EarsTapPlugin>();
    manager.registerBuiltInType<NamPlugin>();
    manager.registerBuiltInType<ClapPlugin>();
}

} // namespace vexadaw
