#include "console/Render.h"

#include "console/FileDigest.h"
#include "console/SongLoading.h"
#include "core/SafePaths.h"

#include <cstdio>
#include <iostream>

namespace vexadaw::console
{
namespace
{
void writeOut (const juce::String& line)
{
    std::cout << line.toRawUTF8() << "\n" << std::flush;
}

/** " (<why>)" for a render error: the system's reason at the end of a
    message such as "cannot write <file>: No space left on device", or the
    whole message when it has none; empty without a message. */
juce::String failureReason (const juce::String& error)
{
    if (error.isEmpty())
        return {};
    const auto reason = error.contains (": ") ? error.fromLastOccurrenceOf (": ", false, false) : error;
    return " (" + reason + ")";
}

bool renderRange (const juce::String& description, const juce::File& output, engine::Edit& edit,
                  const juce::BigInteger& tracks, juce::String& error)
{
    if (tracks.isZero() || edit.getLength() <= 0.0)
        return false;
    if (edit.getLength() > engine::RenderJob::maxLengthSeconds)
    {
        error = "the song is " + juce::String (edit.getLength() / 3600.0, 1) + " hours long; renders stop at " +
                juce::String ((int)(engine::RenderJob::maxLengthSeconds / 3600.0)) + " hours";
        return false;
    }
    return engine::Renderer::renderToFile (description, output, edit, { 0.0, edit.getLength() }, tracks);
}
} // namespace

juce::BigInteger mixTrackSet (engine::Edit& edit, const Song& song)
{
    juce::BigInteger set;
    const auto tracks = edit.getAudioTracks();
    for (int j = 0; j < tracks.size(); ++j)
        if (! (j < (int)song.tracks.size() && song.tracks[(size_t)j].muted))
            set.setBit (j);
    return set;
}

juce::String stemSafeName (const juce::String& trackName)
{
    if (trackName == "." || trackName == "..")
        return "_";
    juce::String safe;
    for (auto p = trackName.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        safe += (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) ? juce::juce_wchar ('_') : c;
    }
    return safe;
}

juce::String digestLine (const juce::File& file, const juce::String& digest)
{
    return "[k4] render_sha256=" + (digest.isNotEmpty() ? digest : sha256OfFile (file)) + " file=" + file.getFileName();
}

namespace
{
// The engine's renderToFile with the job driven here, so that a cancel is
// seen between two steps. The edit was built for this render alone, so the
// job renders it as it is instead of a copy. `digest` gets the SHA-256 of
// the file written: of its bytes as they are written, or, where the job
// finds those were not the file's after all, of the file read while it
// syncs to the disk.
bool renderMixCancellable (const juce::String& description, const juce::File& output,
                           std::unique_ptr<engine::Edit> edit, const juce::BigInteger& tracks,
                           const std::function<bool()>& cancelRequested, juce::String& error, juce::String& digest)
{
    if (tracks.isZero() || edit->getLength() <= 0.0)
        return false;

    engine::Renderer::Parameters p (*edit);
    p.taskDescription = description;
    p.destFile = output;
    p.time = { 0.0, edit->getLength() };
    p.tracksToDo = tracks;
    p.sampleRate = edit->getEngine().getRenderSettings().getSampleRate();
    p.blockSizeSamples = edit->getEngine().getRenderSettings().getBlockSize();
    p.addAcidMetadata = true;
    p.createMidiFile = output.hasFileExtension (".mid");
    Sha256 running;
    bool readBack = false;
    p.onFileBytes = [&running] (const void* data, size_t size) { running.update (data, size); };
    p.whileSyncing = [&digest, &readBack] (const juce::File& written)
    {
        digest = sha256OfFile (written);
        readBack = true;
    };

    auto job = engine::Renderer::createRenderJob (p, std::move (edit));
    if (job == nullptr)
        return false;

    bool stopSent = false;
    while (job->runJob() == juce::ThreadPoolJob::jobNeedsRunningAgain)
    {
        if (! stopSent && cancelRequested && cancelRequested())
        {
            job->signalJobShouldExit();
            stopSent = true;
        }
    }
    const bool ok = job->wasSuccessful() && output.existsAsFile();
    if (! job->wasSuccessful() && ! stopSent)
        error = job->getErrorMessage();
    job.reset();
    if (ok && ! readBack)
        digest = running.finish();
    return ok;
}

int renderWithHooks (engine::Engine& engine, const juce::File& songFile, const juce::File& outputFile,
                     const RenderJobHooks* hooks)
{
    const LineWriter out = hooks != nullptr && hooks->out ? hooks->out : LineWriter (writeStandardOutput);
    const auto finishAndCheckCancelled = [hooks]
    { return hooks != nullptr && hooks->finishAndCheckCancelled && hooks->finishAndCheckCancelled(); };

    // The stale-output step below would otherwise delete the song itself
    // (also when a linked folder gives it another name), and the rename of a
    // finished render would replace a device node with a WAV file.
    if (outputFile == songFile || isSameFile (outputFile, songFile))
    {
        finishAndCheckCancelled();
        std::cerr << "[k4] ERROR: the output " << outputFile.getFullPathName().toRawUTF8()
                  << " is the song file itself\n"
                  << std::flush;
        return 1;
    }
    if (! outputFile.isDirectory())
    {
        if (const auto problem = outputFileProblem (outputFile, {}); problem.isNotEmpty())
        {
            finishAndCheckCancelled();
            std::cerr << "[k4] ERROR: cannot write " << problem.toRawUTF8() << "\n" << std::flush;
            return 1;
        }
    }

    Song song;
    int errorCode = 0;
    // A cancel also stops a job whose song is still loading.
    auto edit = loadSongEdit (engine, songFile, song, errorCode, out,
                              hooks != nullptr ? hooks->cancelRequested : std::function<bool()>());
    if (edit == nullptr)
    {
        if (finishAndCheckCancelled() || errorCode == loadCancelledCode)
        {
            out ("[k4] render CANCELLED");
            return renderCancelledCode;
        }
        return errorCode;
    }

    const double length = edit->getLength();
    const auto tracks = mixTrackSet (*edit, song);
    juce::String renderError, digest;
    // A folder (an empty path names the working folder) is no file to render to.
    const bool ok =
        ! outputFile.isDirectory() &&
        renderMixCancellable (hooks != nullptr ? hooks->description : juce::String ("render"), outputFile,
                              std::move (edit), tracks,
                              hooks != nullptr ? hooks->cancelRequested : std::function<bool()>(), renderError, digest);

    // The output is replaced only by a whole render, so a cancelled one left
    // the previous file as it was. A cancel that came after the last step
    // found the render finished: the new file stands and the job succeeded.
    if (finishAndCheckCancelled() && ! ok)
    {
        out ("[k4] render CANCELLED");
        return renderCancelledCode;
    }

    // After a failure the file there is the previous one, not this render's.
    const auto bytes = ok && outputFile.existsAsFile() ? outputFile.getSize() : (juce::int64)0;
    out ("[k4] renderToFile ok=" + juce::String (ok ? 1 : 0) + " bytes=" + juce::String (bytes) + " -> " +
         outputFile.getFullPathName());
    if (ok && outputFile.existsAsFile())
    {
        out (digestLine (outputFile, digest));
        if (hooks != nullptr && hooks->digest && digest.isNotEmpty())
            hooks->digest (digest);
    }
    if (length <= 0.0)
        out ("[k4] empty song - nothing to render yet");
    if (! ok && renderError.isNotEmpty())
        std::cerr << "[k4] ERROR: " << renderError.toRawUTF8() << "\n" << std::flush;
    if (! ok)
        std::cerr << "[k4] ERROR: render failed" << failureReason (renderError).toRawUTF8()
                  << (outputFile.existsAsFile() ? ", the previous file is kept: " : ", no file written: ")
                  << outputFile.getFullPathName().toRawUTF8() << "\n"
                  << std::flush;
    return ok && (bytes > 1000 || length <= 0.0) ? 0 : 1;
}
} // namespace

int renderEdit (engine::Engine& engine, const juce::File& songFile, const juce::File& outputFile)
{
    return renderWithHooks (engine, songFile, outputFile, nullptr);
}

int renderEdit (engine::Engine& engine, const juce::File& songFile, const juce::File& outputFile,
                const RenderJobHooks& hooks)
{
    return renderWithHooks (engine, songFile, outputFile, &hooks);
}

int renderStems (const juce::File& songFile, const juce::File& outputFolder)
{
    juce::ScopedNoDenormals noDenormals;
    auto engine = createStandardEngine();
    Song song;
    int errorCode = 0;
    auto edit = loadSongEdit (*engine, songFile, song, errorCode);
    if (edit == nullptr)
        return errorCode;

    if (! outputFolder.createDirectory())
    {
        std::cerr << "[k4] ERROR: cannot create " << outputFolder.getFullPathName().toRawUTF8() << "\n" << std::flush;
        return 1;
    }

    int result = 0;
    const auto tracks = edit->getAudioTracks();
    for (int k = 0; k < tracks.size(); ++k)
    {
        juce::BigInteger one;
        one.setBit (k);
        char prefix[16];
        std::snprintf (prefix, sizeof (prefix), "%02d_", k);
        const auto file =
            outputFolder.getChildFile (juce::String (prefix) + stemSafeName (tracks[k]->getName()) + ".wav");
        auto problem = outputFileProblem (file, { songFile });
        const bool ok = problem.isEmpty() && renderRange ("stem", file, *edit, one, problem);
        if (problem.isNotEmpty())
            std::cerr << "[k4] ERROR: cannot write " << problem.toRawUTF8() << "\n" << std::flush;
        // An empty song has nothing to render; any other failed stem fails the command.
        if (! ok && edit->getLength() > 0.0)
            result = 1;
        const auto bytes = ok && file.existsAsFile() ? file.getSize() : (juce::int64)0;
        writeOut ("[k4] stem " + file.getFileName() + " ok=" + juce::String (ok ? 1 : 0) +
                  " bytes=" + juce::String (bytes));
        if (ok && file.existsAsFile())
            writeOut (digestLine (file));
    }
    return result;
}
} // namespace vexadaw::console
