#pragma once

#include <juce_core/juce_core.h>

#include <map>

namespace vexadaw
{

/** What the browser rail lists, read from the project root: the built-in
    voices, the kit folders, the known plug-ins, the crate's loops and the
    groove library, with the detail labels of crate loops and grooves. */
struct RailSources
{
    juce::StringArray instruments, kits, plugins, crate, grooves;
    std::map<juce::String, juce::String> crateLabels, grooveLabels;
};

/** The built-in voices a user can place: every Faust id except the
    effects ("fx_..."), "master_limiter" and "test_sine", in id order. */
juce::StringArray placeableVoiceIds();

/** The names of every sub-folder of root/kits, in the order the file system
    lists them (a folder counts whether or not it holds a kit.json). */
juce::StringArray kitFolderNames (const juce::File& root);

/** The "*.json" files directly inside songs/crate, sorted by path ignoring
    case. */
juce::Array<juce::File> crateFiles (const juce::File& root);

/** A crate loop's label from its song document: its tempo rounded ("98"),
    " - ", its key with " minor" as "m" and " major" dropped ("Am"); either
    part alone when the other is missing; empty when neither is there. */
juce::String crateLabel (const juce::var& songDocument);

/** A groove's label from its "prov" text: "from " and up to 14 characters
    of an imported file's name for "extracted-audio:" sources, else the
    parenthesised source (at most 18 characters, cut at a blank); empty when
    the text says neither. */
juce::String grooveLabel (const juce::String& prov);

/** Reads every list from the root (plugins are given by the caller: the
    engine's known plug-ins, each name kept once). Missing or malformed
    files give empty lists. With printLines each crate loop and groove
    prints a "[rail] ..." line on standard output. */
RailSources readRailSources (const juce::File& root, const juce::StringArray& pluginNames, bool printLines);

} // namespace vexadaw
