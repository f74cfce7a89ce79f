#include "console/K4.h"

#include "console/DeltaNull.h"
#include "console/Faces.h"
#include "console/Listings.h"
#include "console/MidiSource.h"
#include "console/PluginScan.h"
#include "console/Render.h"
#include "console/Serve.h"
#include "console/SongLoading.h"

#include "builder/LibrarySections.h"
#include "engine/Engine.h"
#include "plugins/faust/BuiltinDsp.h"
#include "plugins/guard/PluginGuard.h"
#include "score/ScoreProbe.h"
#include "song/SongReader.h"
#include "song/SongWriter.h"
#include "core/SafePaths.h"
#include "core/TemporaryFileCleanup.h"
#include "program/VexadawEngineBehaviour.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <iostream>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace vexadaw::console
{
namespace
{
/** Drops every framework and engine log message: k4's output is its own. */
class QuietLogger : public juce::Logger
{
    void logMessage (const juce::String&) override {}
};

struct LoggerInstallation
{
    QuietLogger logger;
    LoggerInstallation() { juce::Logger::setCurrentLogger (&logger); }
    ~LoggerInstallation() { juce::Logger::setCurrentLogger (nullptr); }
};

void writeOut (const juce::String& line)
{
    std::cout << line.toRawUTF8() << "\n" << std::flush;
}

void writeError (const juce::String& line)
{
    std::cerr << line.toRawUTF8() << "\n" << std::flush;
}

/** Renders carry a fixed origination date unless the caller chose one. */
void pinRenderDate()
{
    if (std::getenv ("VEXADAW_RENDER_EPOCH") != nullptr)
        return;
    setenv ("VEXADAW_RENDER_EPOCH", "0", 1);
    setenv ("TZ", "UTC", 1);
    tzset();
}

/** An engine with the program's behaviour and nothing registered: what the
    plug-in scan and the boot test use. */
std::unique_ptr<engine::Engine> createBareEngine()
{
    return std::make_unique<engine::Engine> ("vexadaw", std::make_unique<VexadawEngineBehaviour>());
}

int bootTest()
{
    auto engine = createBareEngine();
    writeOut ("[k4] Tracktion Engine booted OK.");
    return 0;
}

int listInstruments()
{
    // One write for the whole list: a flush per line was a system call per id.
    std::string list;
    for (const auto& id : faustIds())
        list += id + "\n";
    std::cout << list << std::flush;
    return 0;
}

/** k4 library <file>: writes the sound library the window's Sounds rail
    lists, one entry per built-in voice (effects, the master limiter and the
    test sine left out) under the plug-in name "__faust__", in id order, with
    its library section as the category. Written through a temporary file;
    exit code 1 with one line on standard error when it cannot be written. */
int writeLibrary (const juce::String& outputPath)
{
    const auto output = juce::File::getCurrentWorkingDirectory().getChildFile (outputPath);
    juce::Array<juce::var> voices;
    for (const auto& id : faustIds())
    {
        const juce::String name (id);
        if (name.startsWith ("fx_") || name == "master_limiter" || name == "test_sine")
            continue;
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("plugin", "__faust__");
        entry->setProperty ("name", name);
        entry->setProperty ("category", juce::String (librarySectionOf (name)));
        voices.add (juce::var (entry));
    }
    auto* library = new juce::DynamicObject();
    library->setProperty ("vst_presets", voices);
    const auto text = juce::JSON::toString (juce::var (library), false) + "\n";

    auto error = outputFileProblem (output, {});
    if (error.isEmpty())
    {
        juce::TemporaryFile temporary (output);
        if (! temporary.getFile().replaceWithText (text, false, false, "\n") ||
            ! temporary.overwriteTargetFileWithTemporary())
            error = "the file could not be written";
    }
    if (error.isNotEmpty())
    {
        writeError ("[k4] ERROR: cannot write " + output.getFullPathName() + ": " + error);
        return 1;
    }
    std::cout << "[k4] library: " << voices.size() << " voices -> " << output.getFullPathName() << std::endl;
    return 0;
}

int resave (const juce::String& inputPath, const juce::String& outputPath)
{
    const auto input = juce::File::getCurrentWorkingDirectory().getChildFile (inputPath);
    const auto output = juce::File::getCurrentWorkingDirectory().getChildFile (outputPath);
    Song song;
    if (! readSongFile (input, song))
        return 1;

    // Writing the input over itself is fine (the write is atomic); writing
    // through a device or FIFO name would replace the node.
    juce::String error = output.isDirectory() ? juce::String() : outputFileProblem (output, {});
    if (error.isNotEmpty() || ! saveSongFile (song, output, &error))
    {
        writeError ("[k4] ERROR: cannot write " + output.getFullPathName() + (error.isNotEmpty() ? ": " + error : ""));
        return 1;
    }
    writeOut ("[k4] resave ok -> " + output.getFullPathName());
    return 0;
}

/** Prints the score model's counts and engraving checks of a song as one
    "SCORE_JSON " line; exit 1 without output when the song does not parse. */
int scoreProbe (const juce::String& songPath)
{
    Song song;
    if (! parseSong (juce::File::getCurrentWorkingDirectory().getChildFile (songPath), song))
        return 1;
    writeOut ("SCORE_JSON " + score::scoreProbeJson (song));
    return 0;
}

juce::File pathArgument (const char* text)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (juce::CharPointer_UTF8 (text)));
}

/** render: the one command whose engine main creates, with the denormal guard
    set around the engine's whole life. */
int renderCommand (const char* songPath, const char* outputPath)
{
    juce::ScopedNoDenormals noDenormals;
    auto engine = createStandardEngine();
    return renderEdit (*engine, pathArgument (songPath), pathArgument (outputPath));
}

struct Command
{
    const char* word;
    int minimumArgc;
    std::function<int (char**)> run;
};

// In the order the words are compared: the first row whose word is equal and
// whose minimum argc is met runs.
std::vector<Command> commandTable()
{
    return {
        { "instruments", 2, [] (char**) { return listInstruments(); } },
        { "library", 3, [] (char** argv) { return writeLibrary (juce::CharPointer_UTF8 (argv[2])); } },
        { "scan-plugins", 2, [] (char**) { return scanPlugins(); } },
        { "resave", 4,
          [] (char** argv) { return resave (juce::CharPointer_UTF8 (argv[2]), juce::CharPointer_UTF8 (argv[3])); } },
        { "score-probe", 3, [] (char** argv) { return scoreProbe (juce::CharPointer_UTF8 (argv[2])); } },
        { "render", 4, [] (char** argv) { return renderCommand (argv[2], argv[3]); } },
        { "delta-null", 6,
          [] (char** argv)
          {
              return deltaNull (pathArgument (argv[2]), pathArgument (argv[3]), pathArgument (argv[4]),
                                pathArgument (argv[5]));
          } },
        { "serve", 2, [] (char**) { return serveLoop(); } },
        { "render-stems", 4,
          [] (char** argv) { return renderStems (pathArgument (argv[2]), pathArgument (argv[3])); } },
        { "faces", 4, [] (char** argv) { return renderFaces (pathArgument (argv[2]), pathArgument (argv[3])); } },
        { "list-params", 3, [] (char** argv) { return listParams (pathArgument (argv[2])); } },
        { "list-launcher", 3, [] (char** argv) { return listLauncher (pathArgument (argv[2])); } },
        { "capture-state", 5,
          [] (char** argv)
          { return captureState (pathArgument (argv[2]), juce::CharPointer_UTF8 (argv[3]), pathArgument (argv[4])); } },
        { "list-programs", 4,
          [] (char** argv) { return listPrograms (pathArgument (argv[2]), juce::CharPointer_UTF8 (argv[3])); } },
        { "midi-src", 3,
          [] (char** argv)
          {
              return midiSource (juce::CharPointer_UTF8 (argv[2]), argv[3] != nullptr ? intArgument (argv[3]) : 4,
                                 argv[3] != nullptr && argv[4] != nullptr ? intArgument (argv[4]) : 40);
          } },
    };
}

int dispatch (int argc, char* argv[])
{
    const juce::String word = argc >= 2 ? juce::String (juce::CharPointer_UTF8 (argv[1])) : juce::String();
    for (const auto& command : commandTable())
    {
        if (word != command.word)
            continue;
        // An equal word with too few arguments matches no later row.
        if (argc < command.minimumArgc)
            break;
        return command.run (argv);
    }
    return bootTest();
}
} // namespace

int runK4 (int argc, char* argv[])
{
    // Descriptors 0 to 2 must be taken before anything opens a file or a
    // socket: started with standard output closed, k4 would otherwise write
    // its replies into whatever got descriptor 1.
    for (int fd = 0; fd <= 2; ++fd)
        if (::fcntl (fd, F_GETFD) < 0)
            ::open ("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);

    // A reader that went away is no reason to end a render half-way; the
    // writes to it simply fail.
    std::signal (SIGPIPE, SIG_IGN);
    removeTemporaryFilesOnSignals();

    juce::ScopedJuceInitialiser_GUI runtime;
    LoggerInstallation quiet;
    pinRenderDate();
    promoteFlightAtStartup (GuardProgram::k4);
    return dispatch (argc, argv);
}
} // namespace vexadaw::console
