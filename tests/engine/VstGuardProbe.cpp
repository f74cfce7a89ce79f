// Child process of the hosting tests: starts like the programs do (the crash
// guard installed in the engine) and instantiates the plug-in described by
// the XML file given as the only argument. Exit code 0 when an instance was
// made (and "instantiated" on standard output), 1 when none was, 2 for bad
// arguments; a crashing plug-in kills it.

#include <engine/VexaEngine.h>
#include <plugins/guard/PluginGuard.h>

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc != 2)
        return 2;

    juce::ScopedJuceInitialiser_GUI juce;
    auto xml = juce::XmlDocument::parse (juce::File (argv[1]));
    juce::PluginDescription description;

    if (xml == nullptr || ! description.loadFromXml (*xml))
        return 2;

    vexadaw::engine::Engine engine ("probe");
    vexadaw::installCrashGuard (engine);
    auto edit = vexadaw::engine::Edit::createEmptyEdit (engine, vexadaw::engine::Edit::EditRole::forEditing);
    auto plugin = edit->createNewPlugin (vexadaw::engine::ExternalPlugin::xmlTypeName, description);
    if (plugin == nullptr)
        return 1;

    std::printf ("instantiated\n");
    return 0;
}
