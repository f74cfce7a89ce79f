#pragma once

#include "engine/VexaEngine.h"
#include "faces/FaustFace.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <vector>

namespace vexadaw::selftest
{

/** One item of VEXADAW_SNAP_FACES: a track name (exact match, blanks
    around it trimmed) and an effect slot, -1 for the track's instrument. */
struct FaceRequestItem
{
    juce::String trackName;
    int slot = -1;
};

/** "name[:slot],name[:slot],...": the name is the text before the first
    ":", the slot the integer after it. Empty items are skipped. */
std::vector<FaceRequestItem> parseFaceRequest (const juce::String& value);

/** What a face shot is called and framed as: the id (file "face_<id>.png"
    and chrome title), the kind ("faust voice", "faust fx" or "engine
    plugin") and the face's kind title ("FAUST DSP" or "ENGINE PLUGIN"). */
struct FaceIdentity
{
    juce::String id, kind, title;
};

/** Names the face of a plug-in, building a Faust plug-in's DSP when it has
    none yet (the plug-in keeps it). `sourceId` is the track's source id,
    the name of an instrument's face. Message thread. */
FaceIdentity identifyFace (engine::Plugin&, const juce::String& sourceId);

/** The knob sections of a face: "<section>=<knobs> ..." in section-name
    order (blanks as "_", "/" as "-"; empty sections left out), then
    "hero=<name>" when the face has a hero knob; trimmed. */
juce::String faceSummary (const faces::FaustFace&);

/** What writing one face produced: the "[face] <id> | <summary>" line, and
    "[snapshot] wrote <path>" when the PNG was written. */
struct FaceShot
{
    juce::String faceLine;
    std::optional<juce::String> wroteLine;
    int width = 0, height = 0;
};

/** Builds the face of the plug-in in its chrome (the chrome's own sizing: a
    face of 761 px or taller scrolls, the chrome then 794 px high and 10 px
    wider), paints it at scale 1 and writes "face_<id>.png" into the folder,
    replacing an older one. The face and chrome are gone on return.
    Message thread. */
FaceShot writeFaceShot (engine::Plugin::Ptr, const FaceIdentity&, const juce::String& trackName,
                        const juce::File& folder);

} // namespace vexadaw::selftest
