#pragma once

/** The engine layer in one include: engine, model, plug-ins, playback, render. */

#include "Engine.h"
#include "EngineBehaviour.h"
#include "model/AudioTrack.h"
#include "model/Edit.h"
#include "model/MidiClip.h"
#include "model/PluginList.h"
#include "model/TempoMap.h"
#include "model/TempoSequence.h"
#include "playback/EditPlayer.h"
#include "playback/PlaybackPlan.h"
#include "plugins/AutomatableParameter.h"
#include "plugins/AuxPlugins.h"
#include "plugins/LevelMeasurer.h"
#include "plugins/LevelMeterPlugin.h"
#include "plugins/Plugin.h"
#include "plugins/PluginManager.h"
#include "plugins/ToneGeneratorPlugin.h"
#include "plugins/VolumeAndPanPlugin.h"
#include "render/RenderJob.h"
#include "render/Renderer.h"
