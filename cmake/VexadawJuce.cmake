# Compiles the JUCE modules once into one static library, vexa_juce, that
# every target of the project links.

find_package(JUCE CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)

pkg_check_modules(VEXA_SYSTEM_LIBS REQUIRED IMPORTED_TARGET
    alsa fontconfig x11 xrandr xinerama xcursor xext)
pkg_check_modules(VEXA_CODEC_LIBS REQUIRED IMPORTED_TARGET
    freetype2 libpng libjpeg zlib flac vorbis vorbisenc vorbisfile ogg rubberband)

# A program that starts often and briefly (k4: one process per command a
# script or the agent sends) sets the target property VEXA_STATIC_CODECS to
# link the font, image and audio codec libraries and Rubber Band from their
# archives: loading and relocating the shared ones was most of its start-up.
# Every other program links the shared libraries.
set(VEXA_CODEC_ARCHIVES)
foreach(name freetype brotlidec brotlicommon png16 jpeg FLAC vorbisenc vorbisfile vorbis ogg z rubberband)
    find_library(VEXA_ARCHIVE_${name} NAMES lib${name}.a)
    if(NOT VEXA_ARCHIVE_${name})
        message(STATUS "lib${name}.a not found: every program links the shared codec libraries")
        set(VEXA_CODEC_ARCHIVES)
        break()
    endif()
    list(APPEND VEXA_CODEC_ARCHIVES "${VEXA_ARCHIVE_${name}}")
endforeach()
if(VEXA_CODEC_ARCHIVES)
    # The archives reference each other (FLAC and vorbis need ogg, freetype
    # needs png, brotli and zlib): one group resolves them in any order.
    string(REPLACE ";" "$<COMMA>" vexa_codec_group "${VEXA_CODEC_ARCHIVES}")
    set(VEXA_CODEC_LINK
        "$<IF:$<BOOL:$<TARGET_PROPERTY:VEXA_STATIC_CODECS>>,-Wl$<COMMA>--start-group$<COMMA>${vexa_codec_group}$<COMMA>--end-group,PkgConfig::VEXA_CODEC_LIBS>")
else()
    set(VEXA_CODEC_LINK PkgConfig::VEXA_CODEC_LIBS)
endif()

add_library(vexa_juce STATIC)

# First in the link line, before the modules' own -lz and fontconfig's
# -lfreetype, so that archives resolve what they provide.
target_link_libraries(vexa_juce PUBLIC ${VEXA_CODEC_LINK})

# JUCE's optimisation and debug flags (-O3 in Release, -g -O0 in Debug), with
# two exceptions.
# - A target with the property VEXA_TEST_CODE (every test executable, see
#   VexadawTesting.cmake) compiles its own sources with -O1 in Release: what
#   the tests measure runs in the program's libraries, compiled with -O3,
#   while -O3 on the tests' own code took a quarter more compile time for
#   nothing a test notices. Floating-point results do not depend on the level
#   (ISO C++ mode: no contraction, no reassociation).
# - The ThreadSanitizer build (scripts/test.sh) compiles everything with -O0
#   -g1: line tables are all its reports need for their stacks, at a fraction
#   of the compile and link time of full debug information.
if(VEXADAW_TSAN)
    set(vexa_juce_config_flags)
    target_compile_options(vexa_juce PUBLIC -O0 -g1)
else()
    set(vexa_juce_config_flags)
    target_compile_options(vexa_juce PUBLIC
        $<$<CONFIG:Debug>:-g -O0>
        $<$<CONFIG:Release>:$<IF:$<BOOL:$<TARGET_PROPERTY:VEXA_TEST_CODE>>,-O1,-O3>>)
endif()

target_link_libraries(vexa_juce
    PRIVATE
        juce::juce_core
        juce::juce_cryptography
        juce::juce_data_structures
        juce::juce_events
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_gui_extra
        juce::juce_audio_basics
        juce::juce_audio_devices
        juce::juce_audio_formats
        juce::juce_audio_processors
        juce::juce_audio_utils
        juce::juce_dsp
    PUBLIC
        ${vexa_juce_config_flags}
        juce::juce_recommended_warning_flags
        PkgConfig::VEXA_SYSTEM_LIBS
        dl pthread rt)

# The codecs' headers, which only JUCE's own sources include.
target_include_directories(vexa_juce PRIVATE ${VEXA_CODEC_LIBS_INCLUDE_DIRS})
target_compile_options(vexa_juce PRIVATE ${VEXA_CODEC_LIBS_CFLAGS_OTHER})

target_compile_definitions(vexa_juce
    PUBLIC
        JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_PLUGINHOST_VST3=1
        JUCE_STANDALONE_APPLICATION=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_JACK=1
        JUCE_ALSA=1
        JUCE_USE_FLAC=1
        JUCE_USE_OGGVORBIS=1
        JUCE_INCLUDE_FLAC_CODE=0
        JUCE_INCLUDE_OGGVORBIS_CODE=0
        JUCE_INCLUDE_PNGLIB_CODE=0
        JUCE_INCLUDE_JPEGLIB_CODE=0
        JUCE_INCLUDE_ZLIB_CODE=0
        JUCE_USE_XSHM=1)

# Consumers see the module headers and the module definitions, but do not
# compile the module sources again.
target_include_directories(vexa_juce INTERFACE
    $<TARGET_PROPERTY:vexa_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(vexa_juce INTERFACE
    $<TARGET_PROPERTY:vexa_juce,COMPILE_DEFINITIONS>)

# JUCE's own sources are not ours to fix: keep their warnings out of the build log.
target_compile_options(vexa_juce PRIVATE -w)

# Each JUCE module source already gathers its module's files into one unit.
set_target_properties(vexa_juce PROPERTIES
    UNITY_BUILD OFF
    VISIBILITY_INLINES_HIDDEN TRUE
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)
