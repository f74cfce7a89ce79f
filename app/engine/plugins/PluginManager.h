#pragma once

#include "Plugin.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace vexadaw::engine
{

/** The registry of plug-in types by type name. Registration happens on the
    message thread right after the Engine is created and before any edit
    exists; creation happens on the thread that owns the edit. */
class PluginManager
{
public:
    /** A registered type: its name and a factory for its class. */
    struct BuiltInType
    {
        explicit BuiltInType (const juce::String& typeName)
            : type (typeName)
        {
        }
        virtual ~BuiltInType() = default;
        virtual Plugin::Ptr create (const PluginCreationInfo&) = 0;

        const juce::String type;
    };

    template <typename PluginClass>
    struct BuiltInTypeFor : BuiltInType
    {
        BuiltInTypeFor()
            : BuiltInType (PluginClass::xmlTypeName)
        {
        }
        Plugin::Ptr create (const PluginCreationInfo& info) override { return new PluginClass (info); }
    };

    /** Adds a type. Returns false (and keeps the first) when the name is empty or
        already registered. Types keep their registration order. */
    bool registerBuiltInType (std::unique_ptr<BuiltInType>);

    /** Registers PluginClass under its xmlTypeName (see registerBuiltInType). */
    template <typename PluginClass>
    bool registerBuiltInType()
    {
        return registerBuiltInType (std::make_unique<BuiltInTypeFor<PluginClass>>());
    }

    /** Type names in registration order. */
    juce::StringArray getBuiltInTypeNames() const;

    /** A new plug-in of the type with a fresh state node, not yet in any list;
        null for an unknown type. */
    Plugin::Ptr createNewPlugin (Edit&, const juce::String& type);

    /** The same for a type that needs a plug-in description: for "vst" a hosted
        plug-in of the description, or null when it could not be instantiated
        (refused by the crash guard, missing, failed). Other types ignore the
        description. Message thread. */
    Plugin::Ptr createNewPlugin (Edit&, const juce::String& type, const juce::PluginDescription&);

    /** A plug-in for an existing "PLUGIN" state node (its "type" property picks
        the class); null for an unknown type or a node of another kind. */
    Plugin::Ptr createPlugin (Edit&, const juce::ValueTree& state, bool isNew);

    static const juce::Identifier pluginNodeType;

private:
    BuiltInType* findType (const juce::String&) const;

    std::vector<std::unique_ptr<BuiltInType>> types;
};

} // namespace vexadaw::engine
