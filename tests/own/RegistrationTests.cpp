/*
 * Creates one plug-in of each listed type in an edit, saves the edit as XML and loads it into a
 * second engine, expecting the same types in the same order.
 */
#include "OwnTestSupport.h"

namespace vexadaw::owntest
{

TEST (OwnPluginTypes, EveryTypeIsRegisteredInOrderAndLoadsBackFromASavedEdit)
{
    const juce::StringArray types{ "toneGenerator", "faustInstrument", "spectralVoice", "faustFx",
                                   "vexaRetune",    "earsTap",         "namCapture",    "clapHost" };
    juce::String saved;

    {
        auto engine = makeEngine();
        auto names = engine->getPluginManager().getBuiltInTypeNames();
        names.removeString (SignalSourcePlugin::xmlTypeName);
        auto own = names;
        // Only the tail of the registry is compared, so other types may be registered ahead of
        // these eight but not among or after them.
        own.removeRange (0, names.size() - types.size());
        EXPECT_EQ (own, types);

        auto edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
        edit->ensureNumberOfAudioTracks (1);

        for (auto& type : types)
        {
            auto plugin = edit->createNewPlugin (type);
            ASSERT_NE (plugin, nullptr) << type;
            EXPECT_EQ (plugin->getPluginType(), type);
            edit->getAudioTracks()[0]->getPluginList().insertPlugin (plugin, -1);
        }

        // The XML text is all that outlives this scope; the first edit and engine are gone before
        // loading.
        saved = edit->getState().toXmlString();
    }

    auto engine = makeEngine();
    auto edit = Edit::createEditFromState (*engine, juce::ValueTree::fromXml (saved), Edit::EditRole::forRendering);
    ASSERT_NE (edit, nullptr);
    juce::StringArray loaded;

    // Plug-ins of other types on the track are skipped.
    for (auto* plugin : edit->getAudioTracks()[0]->getPluginList().getPlugins())
        if (types.contains (plugin->getPluginType()))
            loaded.add (plugin->getPluginType());

    EXPECT_EQ (loaded, types);
}

} // namespace vexadaw::owntest
