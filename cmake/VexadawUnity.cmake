# Sources that compile alone in the unity build (see VEXADAW_UNITY_BUILD in
# the top-level CMakeLists.txt): each defines a helper (in an anonymous
# namespace, static, or a namespace-scope constant) under the same name as
# another source of its target, so the two cannot share one batch. A
# "redefinition of" error in a Unity/unity_*_cxx.cxx file names the second of
# such a pair: add it here.

function(vexa_compile_alone target)
    if(NOT TARGET ${target})
        return()
    endif()
    list(TRANSFORM ARGN PREPEND "${PROJECT_SOURCE_DIR}/")
    set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target}
        PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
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
    tests/effects/BandEffectTests.cpp
    tests/effects/SaturationTests.cpp
    tests/effects/ModulationUtilityTests.cpp)
vexa_compile_alone(engine_render_tests
    tests/engine/PlaybackCoreTests.cpp
    tests/engine/AutomationRenderTests.cpp
    tests/engine/LauncherPlaybackTests.cpp
    tests/engine/SleepTests.cpp)
vexa_compile_alone(engine_transport_tests
    tests/engine/ClickTests.cpp
    tests/engine/RecordingTests.cpp)
vexa_compile_alone(lead_tests
    tests/leads/SupersawLegatoTests.cpp
    tests/leads/FlutePluckTests.cpp)
vexa_compile_alone(live_tests
    tests/live/RebuildWhilePlayingTests.cpp
    tests/live/TrackIdentityTests.cpp)
vexa_compile_alone(own_plugin_tests
    tests/own/SpectralVoiceTests.cpp)
vexa_compile_alone(pad_tests
    tests/pads/SectionTests.cpp
    tests/pads/FormantStringTests.cpp)
vexa_compile_alone(plugin_tests
    tests/plugins/SleepTests.cpp)
vexa_compile_alone(session_tests
    tests/session/SongDiffTests.cpp
    tests/session/TakeMergeTests.cpp)
vexa_compile_alone(song_tests
    tests/song/SongWriterTests.cpp)
vexa_compile_alone(vexa_arrange
    app/arrange/ClipEdits.cpp
    app/arrange/LanePanel.cpp
    app/arrange/RulerGestures.cpp)
vexa_compile_alone(vexa_console
    app/console/K4.cpp
    app/console/Render.cpp)
vexa_compile_alone(vexa_editors_score
    app/editors/score/ScorePage_Overlays.cpp)
vexa_compile_alone(vexa_engine
    app/engine/model/MidiClip.cpp
    app/engine/plugins/EqualiserPlugin.cpp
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
