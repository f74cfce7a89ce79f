#pragma once

#include <memory>
#include <string>
#include <vector>

class dsp;

namespace vexadaw
{
/** The path of the first readable Faust source for the id, or "" when none:
    1. $VEXADAW_ROOT/instruments/<id>.dsp (only when VEXADAW_ROOT is set);
    2. instruments/<id>.dsp relative to the working directory;
    3. $APPDIR/usr/share/vexadaw-payload/instruments/<id>.dsp (only when
       APPDIR is set).
    Paths are joined as text. An id holding '/', '\\' or a NUL byte names no
    file (""), so an id from a song cannot reach outside these folders.
    Any thread. */
std::string findDspFile (const std::string& id);

/** Compiles the id's source (see findDspFile) with libfaust's interpreter and
    returns a new, uninitialised instance, or null with a one-line reason in
    `error`.

    Compiled factories are cached per id for the life of the process and
    reused while the source's modification time is unchanged; a changed time
    compiles again. A source that fails to compile is remembered with its
    time stamp: the first call prints "[fxdbg] JIT <id> FAILED: <message>" to
    stderr, and every call returns libfaust's message in `error` without
    compiling again until the file's time changes (saving it again, or
    touching it after adding a library it imports, retries).

    Import path: the Faust library path ($VEXADAW_FAUST_LIB_PATH, else
    /usr/share/faust, fixed at the first compilation), the project's voice
    block library folder, and the source's own folder.

    Compiling is slow and takes a process-wide lock: NEVER call this on the
    audio thread; call it from the message thread or a worker. An instance
    keeps its compiled factory alive until it is deleted, also after the cache
    has replaced that factory; delete instances off the audio thread too. */
std::unique_ptr<::dsp> createJitDsp (const std::string& id, std::string& error);

/** Compiles Faust source text with the interpreter under the same lock and
    returns a new instance, or null with libfaust's message in `error`. No
    caching and no output. `importDirs` are added (in order) after the Faust
    library path and the voice block folder. Not for the audio thread. */
std::unique_ptr<::dsp> compileFaustSource (const std::string& name, const std::string& text,
                                           const std::vector<std::string>& importDirs, std::string& error);

/** The folder that holds the project's voice block library (vexa_voice.lib):
    <project root>/app/faust_generated when it holds the library, else the
    folder fixed at build time. */
std::string faustBlocksDir();
} // namespace vexadaw
