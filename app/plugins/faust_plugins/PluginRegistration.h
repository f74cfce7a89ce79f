#pragma once

namespace vexadaw
{

namespace engine
{
class Engine;
}

/** Registers the program's plug-in types with the engine's plug-in manager, in
    this fixed order: "toneGenerator" (the engine's own), "faustInstrument",
    "spectralVoice", "faustFx", "vexaRetune", "earsTap", "namCapture",
    "clapHost".

    Call once per engine, on the message thread (k4's main thread), right after
    creating the engine and before any edit exists; the engine then creates these
    plug-ins wherever an edit's state names the type, including when a saved
    edit is loaded. A second call registers nothing new. */
void registerBuiltinPlugins (engine::Engine&);

} // namespace vexadaw
