/*
 * Draws an audio analysis as a heat map that can be clicked to seek, and runs the outside tools
 * that produce it on a worker thread. A request fills a single slot, raises a count and kills the
 * running tool. The worker empties the slot, renders a song to a temporary WAV if needed, runs the
 * analysis tool and stores the parsed JSON only if the count still matches. One lock guards the
 * slot, count, result, chip text, playhead and running tool pointer, and painting works on copies
 * taken under it. New results reach the screen through an async update on the message thread.
 */
#include "HearStrip.h"

#include "agent/link/ChildProcess.h"
#include "core/JsonText.h"
#include "core/ProjectRoot.h"
#include "look/Fonts.h"
#include "look/Painters.h"
#include "look/Palette.h"

#include <cmath>
#include <memory>
#include <utility>

namespace vexadaw
{

//==============================================================================
HearResult HearResult::parse (const juce::String& toolOutput)
{
    // Whatever fails below, the caller gets a usable object: without readable JSON it is empty,
    // and a missing or mistyped field leaves only its own part empty or zero.
    HearResult r;
    // Text the tool prints before the first brace is skipped, so "loading... {" still parses from
    // the brace on.
    const int brace = toolOutput.indexOfChar ('{');
    if (brace < 0)
        return r;
    juce::var json;
    if (parseJsonText (toolOutput.substring (brace), json).failed() || ! json.isObject())
        return r;

    // Other types count as 0, and so do infinities and NaN. The clamp comes before the cast
    // because casting a double outside the int range is undefined.
    const auto toInt = [] (const juce::var& v) -> int
    {
        if (! (v.isInt() || v.isInt64() || v.isDouble() || v.isBool()))
            return 0;
        const double d = (double)v;
        return std::isfinite (d) ? (int)juce::jlimit (-1.0e9, 1.0e9, d) : 0;
    };
    // Unlike toInt, this refuses booleans, so a true in place of a duration gives 0 and not 1
    // second.
    const auto toNumber = [] (const juce::var& v) -> double
    {
        if (! (v.isInt() || v.isInt64() || v.isDouble()))
            return 0.0;
        const double d = (double)v;
        return std::isfinite (d) ? d : 0.0;
    };

    if (const auto* rows = json["grid"].getArray())
        for (const auto& row : *rows)
        {
            std::vector<int> cells;
            // A row that is not an array still adds an empty row, so the rows above it keep their
            // place in the map.
            if (const auto* values = row.getArray())
                for (const auto& v : *values)
                    cells.push_back (toInt (v));
            r.grid.push_back (std::move (cells));
        }
    if (const auto* values = json["onsets"].getArray())
        for (const auto& v : *values)
            r.onsets.push_back (toInt (v));
    r.durSeconds = toNumber (json["dur_s"]);
    r.bpm = toNumber (json["bpm"]);
    return r;
}

// Minutes and seconds, then whole bars of four beats: 125 s at 120 bpm gives "2:05 | 62 BARS", as
// 120 * 125 / 240 is 62.5 and is rounded down. Without a positive tempo the bars are left out.
juce::String hearCaption (double durSeconds, double bpm)
{
    // Written as a negated comparison so that NaN also ends here, before the cast to an integer.
    if (! (durSeconds > 0.5))
        return "EARS";
    const auto whole = (juce::int64)std::floor (durSeconds);
    auto text = juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
    if (bpm > 0.0)
        text << " | " << juce::String ((juce::int64)std::floor (bpm * durSeconds / 240.0)) << " BARS";
    return text;
}

// Decides how a song can be heard: from an existing WAV if there is one, otherwise by rendering
// its JSON file. A plan returned early keeps its default kind and file.
HearPlan planSongHearing (const juce::String& songName, const juce::File& root, bool snapshotRun)
{
    HearPlan plan;
    if (songName.isEmpty())
        return plan;
    const auto songs = root.getChildFile ("songs");
    // Order matters: with both files present the "_master" one is taken and the plain WAV ignored.
    for (const auto& name : { songName + "_master.wav", songName + ".wav" })
        if (songs.getChildFile (name).existsAsFile())
        {
            plan.kind = HearPlan::analyseFile;
            plan.file = songs.getChildFile (name);
            return plan;
        }
    const auto songFile = songs.getChildFile (songName + ".json");
    // These conditions rule out only rendering. A song whose name starts with an underscore, or
    // any song in a snapshot run, is still analysed when its WAV was found above.
    if (songName.startsWithChar ('_') || snapshotRun || ! songFile.existsAsFile())
        return plan;
    plan.kind = HearPlan::renderSong;
    plan.file = songFile;
    return plan;
}

// Puts "/usr/bin/nice -n 10" in front of the command, so a render yields the processor to other
// work. nice replaces itself with the command, so killing the started process reaches the tool
// itself. Where nice is absent the command runs unchanged.
juce::StringArray atLowPriority (const juce::StringArray& args)
{
    const juce::File nice ("/usr/bin/nice");
    if (args.isEmpty() || ! nice.existsAsFile())
        return args;
    juce::StringArray niced{ nice.getFullPathName(), "-n", "10" };
    niced.addArray (args);
    return niced;
}

//==============================================================================
HearStrip::HearStrip()
    : juce::Thread ("hear")
{
    // The random part gives each strip its own file, so two strips rendering at once do not
    // overwrite or delete each other's WAV.
    tempWav = juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getChildFile ("vexadaw_strip_" + juce::Uuid().toString().substring (0, 8) + ".wav");
}

HearStrip::~HearStrip()
{
    stopForGood();
}

void HearStrip::stopForGood()
{
    // Set first, so that a request arriving from here on cannot start the thread again through
    // startOrWakeWorker().
    stopped = true;
    signalThreadShouldExit();
    {
        // The kill ends the tool's pipe, which lets runTool() leave its read loop. A tool not yet
        // registered is caught by that loop's own exit check.
        const juce::ScopedLock sl (lock);
        killRunningTool();
    }
    // Wakes a worker asleep in wait (-1), which would otherwise not see the exit signal.
    notify();
    stopThread (4000);
    // Only after the thread has ended, since until then the worker could still trigger an update
    // or write the temporary file again.
    cancelPendingUpdate();
    removeTempFiles();
}

// The caller must hold the lock. runTool() clears the pointer under the same lock before it
// destroys the process, so the object cannot vanish during the kill.
void HearStrip::killRunningTool()
{
    if (runningTool != nullptr)
        runningTool->kill();
}

void HearStrip::removeTempFiles()
{
    {
        // The name is cleared before the WAV goes, so getRenderedSong() does not name a song whose
        // file has already been deleted.
        const juce::ScopedLock sl (lock);
        renderedSong.clear();
    }
    tempWav.deleteFile();
    // A renderer killed mid-write leaves its hidden partial file beside the target.
    for (const auto& f : tempWav.getParentDirectory().findChildFiles (
             juce::File::findFiles, false, "." + tempWav.getFileNameWithoutExtension() + "_temp*"))
        f.deleteFile();
}

void HearStrip::startOrWakeWorker()
{
    if (stopped)
        return;
    if (! isThreadRunning())
        startThread();
    // The signal is kept if the worker is not waiting yet, so a request that lands between its
    // look at the slot and its wait is not lost.
    notify();
}

void HearStrip::listen (const juce::File& file, double bpm, const juce::String& chip, const juce::String& root)
{
    // A missing file changes nothing: the chip, the result and a tool already running all stay as
    // they are.
    if (! file.existsAsFile())
        return;
    request (file.getFullPathName(), {}, bpm, chip, root);
}

// Leaves the file part of the slot empty, which tells the worker to render before it analyses.
void HearStrip::requestSong (const juce::File& songFile, double bpm, const juce::String& chip, const juce::String& root)
{
    request ({}, songFile.getFullPathName(), bpm, chip, root);
}

// The slot holds one request, so a newer one replaces one not yet started. The old result stays on
// show until the new analysis is stored.
void HearStrip::request (const juce::String& file, const juce::String& songFile, double bpm, const juce::String& chip,
                         const juce::String& root)
{
    {
        const juce::ScopedLock sl (lock);
        requestFile = file;
        requestSongFile = songFile;
        requestBpm = bpm;
        requestRoot = root;
        chipText = chip;
        // Makes work already under way stale. The worker compares this count with the one it took
        // before it stores anything, so a tool that finishes despite the kill cannot overwrite the
        // newer request.
        ++requestCount;
        killRunningTool();
    }
    startOrWakeWorker();
}

void HearStrip::clearResult (const juce::String& chip)
{
    {
        const juce::ScopedLock sl (lock);
        result = {};
        chipText = chip;
        requestFile.clear();
        requestSongFile.clear();
        // Without the new count, an analysis in progress would bring a result back after the
        // clearing.
        ++requestCount;
        killRunningTool();
    }
    repaint();
}

// Sets the new playhead and returns the one before it, so the caller can tell whether it moved.
// Nothing is repainted here. A fraction outside 0 to 1 hides the line.
double HearStrip::exchangePlayhead (double fraction, bool& analysed)
{
    const juce::ScopedLock sl (lock);
    analysed = ! result.grid.empty() && ! result.grid.front().empty();
    return std::exchange (playhead, fraction);
}

double HearStrip::getPlayhead() const
{
    const juce::ScopedLock sl (lock);
    return playhead;
}

HearResult HearStrip::getResult() const
{
    const juce::ScopedLock sl (lock);
    return result;
}

juce::String HearStrip::getChipText() const
{
    const juce::ScopedLock sl (lock);
    return chipText;
}

juce::int64 HearStrip::getRequestCount() const
{
    const juce::ScopedLock sl (lock);
    return requestCount;
}

int HearStrip::getRunningToolPid() const
{
    const juce::ScopedLock sl (lock);
    return runningTool != nullptr ? runningTool->getPid() : 0;
}

bool HearStrip::isBusy() const
{
    const juce::ScopedLock sl (lock);
    // True from the request to the end of its work: the worker empties the slot and sets the
    // working flag under one lock, so there is no moment between them that looks idle.
    return working || requestFile.isNotEmpty() || requestSongFile.isNotEmpty();
}

juce::String HearStrip::getRenderedSong() const
{
    const juce::ScopedLock sl (lock);
    return renderedSong;
}

void HearStrip::handleAsyncUpdate()
{
    // Runs on the message thread, where components must be repainted; the worker itself only
    // triggers the update.
    repaint();
}

//==============================================================================
bool HearStrip::runTool (const juce::StringArray& args, const juce::File& root, juce::int64 count, juce::String& output)
{
    // Blocks the worker until the tool ends. False means only that it could not be started; a
    // killed or failing tool still returns true, so the caller must check the exit flag, the
    // request count and the output.
    auto process = std::make_unique<ChildProcess>();
    ChildProcess::Options options;
    options.workingDirectory = root;
    if (! process->start (atLowPriority (args), options))
        return false;
    {
        // A request that came while the tool started could not kill it yet.
        const juce::ScopedLock sl (lock);
        // Registering and comparing under one lock covers both orders: a later request finds the
        // pointer and kills the tool, an earlier one has already changed the count.
        runningTool = process.get();
        if (requestCount != count)
            process->kill();
    }

    // Non-blocking reads, so a hanging tool never holds the worker: a new
    // request or the destructor kills it and the pipe ends.
    juce::MemoryOutputStream collected;
    char buffer[8192];
    while (! threadShouldExit())
    {
        // Positive is a number of bytes, negative the end of the pipe, and zero means nothing yet.
        // The wait of at most 100 ms in that case keeps the exit flag checked about ten times a
        // second.
        const int n = process->readOutput (buffer, (int)sizeof (buffer));
        if (n > 0)
            collected.write (buffer, (size_t)n);
        else if (n < 0)
            break;
        else
            process->waitForOutput (100);
    }
    {
        const juce::ScopedLock sl (lock);
        // Must come before the process is destroyed below, or killRunningTool() could use a
        // dangling pointer.
        runningTool = nullptr;
    }
    if (! threadShouldExit())
        process->waitForProcessToFinish (20000);
    process.reset(); // kills and reaps a child that still runs
    output = decodeUtf8Lossy (static_cast<const char*> (collected.getData()), collected.getDataSize());
    return true;
}

void HearStrip::run()
{
    while (! threadShouldExit())
    {
        juce::String file, songFile, rootText;
        double bpm = 0.0;
        juce::int64 count = 0;
        {
            const juce::ScopedLock sl (lock);
            file = requestFile;
            songFile = requestSongFile;
            rootText = requestRoot;
            bpm = requestBpm;
            count = requestCount;
            // Emptied in the same locked step as the copy, so a request is taken once and one that
            // arrives later is seen in the next round.
            requestSongFile.clear();
            requestFile.clear();
            working = file.isNotEmpty() || songFile.isNotEmpty();
        }
        if (file.isEmpty() && songFile.isEmpty())
        {
            // Asleep until a request or stopForGood() notifies.
            wait (-1);
            continue;
        }
        // Whichever way this request ends, the worker is free for the next.
        const struct Done
        {
            HearStrip& strip;
            ~Done()
            {
                const juce::ScopedLock sl (strip.lock);
                strip.working = false;
            }
        } done{ *this };

        // The answer can be out of date as soon as the lock is released, so it only saves needless
        // work. The check that counts is made again where the result is stored.
        const auto stillCurrent = [this, count]
        {
            const juce::ScopedLock sl (lock);
            return requestCount == count;
        };

        // A relative path or a missing folder falls back to the working directory. The absolute
        // test comes first because juce::File expects a full path.
        const juce::File root = juce::File::isAbsolutePath (rootText) && juce::File (rootText).isDirectory()
                                    ? juce::File (rootText)
                                    : juce::File::getCurrentWorkingDirectory();
        const auto python = venvPython (root);

        if (songFile.isNotEmpty())
        {
            // With the old WAV gone, finding the file after the render shows that this run wrote
            // it.
            removeTempFiles();
            if (! stillCurrent())
                continue;
            // A root without the tool renders nothing: no interpreter is
            // started only to say that the script is missing.
            const auto renderTool = root.getChildFile ("tools/render_cache.py");
            juce::String ignored;
            const bool started = renderTool.existsAsFile() && runTool ({ python, renderTool.getFullPathName(), "render",
                                                                         songFile, tempWav.getFullPathName() },
                                                                       root, count, ignored);
            if (threadShouldExit())
                return;
            if (! started || ! tempWav.existsAsFile() || ! stillCurrent())
            {
                // A superseded render's WAV has no use. The result on show is left alone on this
                // path.
                if (! stillCurrent())
                    removeTempFiles();
                continue;
            }
            {
                const juce::ScopedLock sl (lock);
                renderedSong = songFile;
            }
            // From here a rendered song is handled exactly like a request for a file.
            file = tempWav.getFullPathName();
        }

        if (! stillCurrent())
            continue;
        // Without the analysis tool the strip is left empty, as a tool that
        // printed no analysis leaves it.
        const auto hearTool = root.getChildFile ("tools/hear.py");
        juce::StringArray args{ python, hearTool.getFullPathName(), file, "--json" };
        if (bpm > 0.0)
            args.addArray ({ "--bpm", juce::String (bpm) });
        juce::String output;
        const bool started = ! hearTool.existsAsFile() || runTool (args, root, count, output);
        if (threadShouldExit())
            return;
        // A tool that cannot start leaves the previous map in place, while one that ran without
        // printing JSON replaces it with an empty result.
        if (! started)
            continue;

        auto parsed = HearResult::parse (output);
        bool stored = false;
        {
            const juce::ScopedLock sl (lock);
            // Compared and stored under one lock, so no request or clearResult() can slip in
            // between and be overwritten by an older analysis.
            if (requestCount == count)
            {
                result = std::move (parsed);
                stored = true;
            }
        }
        if (stored)
            triggerAsyncUpdate();
    }
}

//==============================================================================
void HearStrip::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        return;
    std::function<void (double)> seek;
    double fraction = 0.0;
    {
        const juce::ScopedLock sl (lock);
        if (result.grid.empty() || ! onSeek)
            return;
        // Matches the plot's edges in paint(). With a width of 406 and a header of 100 the plot
        // runs from 100 to 400, so a click at 250 seeks to 0.5. Clicks on the header give 0.
        const int left = headerWidth >= 7 ? headerWidth : 6;
        fraction = juce::jlimit (0.0, 1.0, (double)(e.x - left) / juce::jmax (1, getWidth() - left - 6));
        seek = onSeek;
    }
    // Called outside the lock: the handler may ask the strip for more.
    seek (fraction);
}

void HearStrip::paintHeader (juce::Graphics& g, juce::Rectangle<float> column, bool hasResult, const juce::String& chip,
                             double dur, double tempo)
{
    auto font = VexaFonts::sans (7.5f, true);
    font.setExtraKerningFactor (0.09f);
    if (chip.isNotEmpty())
    {
        // The text plus 24 px, but 6 px less than the column at most. In a column narrower than 6
        // px that is negative, hence the floor of zero below.
        const float width = juce::jmin (column.getWidth() - 6.0f, textWidth (font, chip) + 24.0f);
        drawChip (g, { column.getX(), column.getY(), juce::jmax (0.0f, width), 12.0f }, Palette::violet, chip, font,
                  hasResult ? 0.14f : 0.1f, 1.0f, false);
    }
    g.setFont (font);
    g.setColour (Palette::textFaint.withAlpha (hasResult ? 0.8f : 0.55f));
    g.drawText (hasResult ? hearCaption (dur, tempo) : juce::String ("EARS"),
                column.withTrimmedTop (15.0f).reduced (2.0f), juce::Justification::topLeft, true);
}

void HearStrip::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const auto body = bounds.reduced (1.0f);
    g.setColour (Palette::ink);
    g.fillRoundedRectangle (body, 6.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.35f), 0.0f, body.getY(),
                                             juce::Colours::transparentBlack, 0.0f, body.getY() + 8.0f, false));
    g.fillRoundedRectangle (body.withHeight (juce::jmin (8.0f, body.getHeight())), 6.0f);
    g.setColour (Palette::violet.withAlpha (0.18f));
    g.drawRoundedRectangle (bounds.reduced (1.5f), 6.0f, 1.0f);

    auto plot = bounds.reduced (6.0f, 4.0f);
    juce::Rectangle<float> column;
    // The 6 px already trimmed from the left are taken off, so the plot begins at exactly
    // headerWidth. Below 7 there is no column, and the chip is drawn over the plot instead.
    if (headerWidth >= 7)
        column = plot.removeFromLeft (juce::jmin (plot.getWidth(), (float)headerWidth - 6.0f));

    HearResult r;
    juce::String chip;
    double head = -1.0;
    {
        // Copied so that the slow drawing does not hold the lock and keep the worker waiting.
        const juce::ScopedLock sl (lock);
        r = result;
        chip = chipText;
        head = playhead;
    }
    const bool hasResult = ! r.grid.empty() && ! r.grid.front().empty();
    if (! column.isEmpty())
        paintHeader (g, column, hasResult, chip, r.durSeconds, r.bpm);
    if (plot.getWidth() <= 1.0f || plot.getHeight() <= 1.0f)
        return;

    if (! hasResult)
    {
        // The placeholder uses cells of about 22 by 7 px: a plot of 550 by 70 gets 25 columns and
        // 10 rows.
        const int rows = juce::jmax (3, (int)plot.getHeight() / 7);
        const int columns = juce::jmax (24, (int)plot.getWidth() / 22);
        const float cw = plot.getWidth() / (float)columns, ch = plot.getHeight() / (float)rows;
        for (int c = 0; c < columns; ++c)
        {
            const float x = ((float)c + 0.5f) / (float)columns;
            for (int row = 0; row < rows; ++row)
            {
                // Two bell curves centred at 0.74 and 0.3 over a base of 0.3, less the row's
                // height. In a grid of 25 by 10, column 18 is centred at 0.74 and sums to about
                // 0.64, so its lowest seven rows are drawn.
                const float f = 0.34f * std::exp (-34.0f * (x - 0.74f) * (x - 0.74f)) +
                                0.42f * std::exp (-26.0f * (x - 0.3f) * (x - 0.3f)) + 0.3f - (float)row / (float)rows;
                if (f <= 0.02f)
                    continue;
                g.setColour (Palette::violet.withAlpha (juce::jmin (0.22f, 0.18f * f + 0.05f)));
                g.fillRect (plot.getX() + (float)c * cw + 0.5f, plot.getBottom() - (float)(row + 1) * ch + 0.5f,
                            cw - 1.0f, ch - 1.0f);
            }
        }
        g.setColour (Palette::violet.withAlpha (0.14f));
        g.fillRect (plot.getX(), plot.getBottom() - 1.0f, plot.getWidth(), 1.0f);
        if (column.isEmpty())
        {
            auto font = VexaFonts::sans (7.5f, true);
            font.setExtraKerningFactor (0.09f);
            if (chip.isNotEmpty())
                drawChip (
                    g,
                    { plot.getX(), plot.getY(), juce::jmin (plot.getWidth(), textWidth (font, chip) + 24.0f), 12.0f },
                    Palette::violet, chip, font, 0.1f, 1.0f, false);
            else
            {
                g.setColour (Palette::textFaint.withAlpha (0.8f));
                g.setFont (font);
                g.drawText ("EARS", plot.reduced (2.0f), juce::Justification::topLeft);
            }
        }
        return;
    }

    // A copy, because the chip's strip is cut from the map only; the playhead below still spans
    // the whole plot.
    auto map = plot;
    if (column.isEmpty())
    {
        auto font = VexaFonts::sans (7.5f, true);
        font.setExtraKerningFactor (0.09f);
        const auto top = map.removeFromTop (juce::jmin (11.0f, map.getHeight()));
        if (chip.isNotEmpty())
            drawChip (g, top.withWidth (juce::jmin (top.getWidth(), textWidth (font, chip) + 24.0f)), Palette::violet,
                      chip, font, 0.14f, 1.0f, false);
    }
    const bool marks = ! r.onsets.empty();
    const auto heat = marks ? map.withTrimmedBottom (juce::jmin (5.0f, map.getHeight())) : map;
    const int rows = (int)r.grid.size();
    // The first row sets the width. Longer rows are cut off and shorter ones leave blank cells.
    // Neither count can be zero here, as hasResult was checked above.
    const int columns = (int)r.grid.front().size();
    const float cw = heat.getWidth() / (float)columns, ch = heat.getHeight() / (float)rows;
    const juce::Colour low (0xff2437c8), mid (0xff8a4dff), high (0xffffe9ff);
    for (int row = 0; row < rows; ++row)
    {
        const auto& cells = r.grid[(size_t)row];
        for (int c = 0; c < columns && c < (int)cells.size(); ++c)
        {
            // Levels run from 0 to 9, and 0 is not drawn. Level 3 gives d = 0.33, a colour two
            // thirds of the way from low to mid, and an alpha of 0.5.
            const int v = juce::jlimit (0, 9, cells[(size_t)c]);
            if (v <= 0)
                continue;
            const float d = (float)v / 9.0f;
            const auto colour =
                d <= 0.5f ? low.interpolatedWith (mid, d / 0.5f) : mid.interpolatedWith (high, (d - 0.5f) / 0.5f);
            g.setColour (colour.withAlpha (0.25f + 0.75f * d));
            // Row 0 is at the bottom, so y is measured upwards from the lower edge.
            g.fillRect (heat.getX() + (float)c * cw + 0.25f, heat.getBottom() - (float)(row + 1) * ch + 0.25f,
                        juce::jmax (0.5f, cw - 0.5f), juce::jmax (0.5f, ch - 0.5f));
        }
    }
    g.setColour (juce::Colour (0xffffc24d).withAlpha (0.8f));
    // The marks spread over the width by their own number, whatever the grid's columns: 200 values
    // on 400 px get 2 px each. Only values above 4 are drawn.
    const float onsetW = heat.getWidth() / (float)juce::jmax (1, (int)r.onsets.size());
    for (size_t i = 0; i < r.onsets.size(); ++i)
        if (r.onsets[i] > 4)
            g.fillRect (heat.getX() + (float)i * onsetW, heat.getBottom() + 0.5f, juce::jmax (1.0f, onsetW - 0.5f),
                        4.0f);

    if (r.durSeconds > 0.5 && r.bpm > 0.0)
    {
        // Four beats of 60 / bpm seconds: at 120 bpm a bar lasts 2 s, so a song of 60 s has 30
        // bars.
        const double barSeconds = 240.0 / r.bpm;
        const double bars = r.durSeconds / barSeconds;
        // Less than one bar gives nothing to divide, and the upper limit also bounds the loop when
        // an odd tempo or duration comes out of the JSON.
        if (bars >= 1.0 && bars <= 400.0)
            for (int bar = 0; (double)bar * barSeconds <= r.durSeconds; ++bar)
            {
                const float x = heat.getX() + (float)((double)bar * barSeconds / r.durSeconds) * heat.getWidth();
                if (x > heat.getRight())
                    break;
                // Every fourth line, starting with bar 0, is brighter.
                g.setColour (juce::Colours::white.withAlpha (bar % 4 == 0 ? 0.2f : 0.075f));
                g.fillRect (x, heat.getY(), 1.0f, heat.getHeight());
            }
    }

    // The transport's place in the song, over the whole height of the map.
    if (head >= 0.0 && head <= 1.0)
    {
        // Uses the same left edge and width as the seek in mouseDown(), so the line appears where
        // a click asked for it.
        const float x = plot.getX() + (float)head * plot.getWidth();
        g.setColour (juce::Colours::white.withAlpha (0.9f));
        g.fillRect (x - 0.75f, plot.getY(), 1.5f, plot.getHeight());
    }
}

} // namespace vexadaw
