# Sources that cannot share a batch with the other sources of their target
# in the unity build (see VEXADAW_UNITY_BUILD in the top-level
# CMakeLists.txt): each defines a helper (in an anonymous namespace, static,
# or a namespace-scope constant) under the same name as another source of its
# target. A "redefinition of" error in a Unity/unity_*_cxx.cxx file names the
# second of such a pair: add it here.
#
# The sources named in one call form a batch of their own, apart from the
# target's other sources, which are batched as before (in order, eight to a
# batch): a batch costs mostly the JUCE and window headers it reads, so the
# sources set apart share one instead of reading them once each. Two of them
# that clash with each other go into separate calls; a source alone in its
# call compiles alone.

function(vexa_compile_alone target)
    if(NOT TARGET ${target})
        return()
    endif()
    get_target_property(apart ${target} VEXA_APART_BATCHES)
    if(NOT apart)
        set(apart 0)
        set_property(GLOBAL APPEND PROPERTY VEXA_APART_TARGETS ${target})
    endif()
    list(TRANSFORM ARGN PREPEND "${PROJECT_SOURCE_DIR}/")
    set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target}
        PROPERTIES UNITY_GROUP apart_${apart})
    math(EXPR apart "${apart} + 1")
    set_property(TARGET ${target} PROPERTY VEXA_APART_BATCHES ${apart})
    set_property(TARGET ${target} APPEND PROPERTY VEXA_APART_SOURCES ${ARGN})
endfunction()

# A target with sources set apart builds its batches by groups: its other C++
# sources go into groups of the batch size, in order, as the batch mode would
# put them (a source in no group would compile alone).
function(vexa_batch_the_rest target)
    get_target_property(sources ${target} SOURCES)
    get_target_property(dir ${target} SOURCE_DIR)
    get_target_property(apart ${target} VEXA_APART_SOURCES)
    get_target_property(size ${target} UNITY_BUILD_BATCH_SIZE)
    set(index 0)
    foreach(source IN LISTS sources)
        if(source MATCHES "\\$<")
            continue()
        endif()
        get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${dir}")
        if(NOT path MATCHES "\\.(cpp|cc|cxx)$" OR path IN_LIST apart)
            continue()
        endif()
        math(EXPR batch "${index} / ${size}")
        set_source_files_properties("${path}" TARGET_DIRECTORY ${target}
            PROPERTIES UNITY_GROUP batch_${batch})
        math(EXPR index "${index} + 1")
    endforeach()
    set_property(TARGET ${target} PROPERTY UNITY_BUILD_MODE GROUP)
endfunction()

vexa_compile_alone(agent_link_tests
    tests/agent/PipeDrainTests.cpp)
vexa_compile_alone(agent_tools_tests
    tests/agent/tools/ToolCommandsTests.cpp)
vexa_compile_alone(arrange_tests
    tests/arrange/ClipEditsTests.cpp
    tests/arrange/LaneHeightsTests.cpp
    tests/arrange/TrackLaneBodyTests.cpp
    tests/arrange/FactoryPortTests.cpp)
vexa_compile_alone(audio_jack_tests
    tests/audio/JackBufferSizeTests.cpp)
vexa_compile_alone(builder_tests
    tests/builder/NoteRuleTests.cpp)
vexa_compile_alone(control_tests
    tests/control/ShippedDataTests.cpp)
vexa_compile_alone(effect_tests
    tests/effects/BandEffectTests.cpp)
vexa_compile_alone(effect_tests
    tests/effects/SaturationTests.cpp)
vexa_compile_alone(effect_tests
    tests/effects/ModulationUtilityTests.cpp)
vexa_compile_alone(engine_render_tests
    tests/engine/PlaybackCoreTests.cpp
    tests/engine/SleepTests.cpp)
vexa_compile_alone(engine_render_tests
    tests/engine/AutomationRenderTests.cpp)
vexa_compile_alone(engine_render_tests
    tests/engine/LauncherPlaybackTests.cpp)
vexa_compile_alone(engine_transport_tests
    tests/engine/ClickTests.cpp)
vexa_compile_alone(engine_transport_tests
    tests/engine/RecordingTests.cpp)
vexa_compile_alone(lead_tests
    tests/leads/SupersawLegatoTests.cpp)
vexa_compile_alone(lead_tests
    tests/leads/FlutePluckTests.cpp)
vexa_compile_alone(live_tests
    tests/live/RebuildWhilePlayingTests.cpp)
vexa_compile_alone(live_tests
    tests/live/TrackIdentityTests.cpp)
vexa_compile_alone(own_plugin_tests
    tests/own/SpectralVoiceTests.cpp)
vexa_compile_alone(pad_tests
    tests/pads/SectionTests.cpp)
vexa_compile_alone(pad_tests
    tests/pads/FormantStringTests.cpp)
vexa_compile_alone(plugin_tests
    tests/plugins/SleepTests.cpp)
vexa_compile_alone(session_tests
    tests/session/SongDiffTests.cpp)
vexa_compile_alone(session_tests
    tests/session/TakeMergeTests.cpp)
vexa_compile_alone(song_tests
    tests/song/SongWriterTests.cpp)
vexa_compile_alone(vexa_arrange
    app/arrange/ClipEdits.cpp
    app/arrange/LanePanel.cpp
    app/arrange/RulerGestures.cpp)
vexa_compile_alone(vexa_console
    app/console/K4.cpp)
vexa_compile_alone(vexa_console
    app/console/Render.cpp)
vexa_compile_alone(vexa_editors_score
    app/editors/score/ScorePage_Overlays.cpp)
vexa_compile_alone(vexa_engine
    app/engine/model/MidiClip.cpp
    app/engine/plugins/EqualiserPlugin.cpp)
vexa_compile_alone(vexa_engine
    app/engine/plugins/CompressorPlugin.cpp
    app/engine/plugins/SamplerPlugin.cpp)
vexa_compile_alone(vexa_look
    app/look/SevenSegment.cpp)
vexa_compile_alone(vexa_score
    app/score/ScoreRhythm.cpp)
vexa_compile_alone(vexa_window
    app/window/MainComponent_Browser.cpp
    app/window/MainComponent_Rigs.cpp
    app/window/SnapshotRigs.cpp)
vexa_compile_alone(wind_tests
    tests/winds/FluteReedTests.cpp)
vexa_compile_alone(window_hand_tests
    tests/window/JourneyScoreTests.cpp)
vexa_compile_alone(window_journey_play_tests
    tests/window/JourneyEnginePlaysTests.cpp
    tests/window/JourneyFixesTests.cpp
    tests/window/JourneyHostTests.cpp)
vexa_compile_alone(window_take_tests
    tests/window/MainComponentHistoryTests.cpp)

get_property(vexa_apart_targets GLOBAL PROPERTY VEXA_APART_TARGETS)
foreach(target IN LISTS vexa_apart_targets)
    vexa_batch_the_rest(${target})
endforeach()
