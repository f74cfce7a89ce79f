/*
 * Keeps a record on disk while a plug-in is being instantiated and turns a record left over from
 * an earlier run into a quarantine entry. The engine drives this through CrashGuard, which asks
 * the list first and then opens and closes the record. The two JSON files are the only state and
 * are read afresh on each query. Promotion has to run before the first instantiation, since a
 * left-over record that names a plug-in looks like a flight in progress and makes begin return
 * false. Loading the plug-in cache is independent of all this.
 */
#include "PluginGuard.h"

#include <core/OutsideFiles.h>
#include <core/ProjectRoot.h>
#include <engine/Engine.h>
#include <engine/plugins/PluginInstantiationGuard.h>
#include <cstdio>

namespace vexadaw
{

namespace
{
juce::File guardFolder()
{
    auto dir = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("vexadaw");
    dir.createDirectory();
    return dir;
}

bool replaceFileAtomically (const juce::File& target, const juce::String& text)
{
    // The temporary file sits beside the target, so the last step is a move within one folder and
    // a failed write leaves the old list in place.
    juce::TemporaryFile temp (target);
    if (! temp.getFile().replaceWithText (text, false, false, "\n"))
        return false;
    return temp.overwriteTargetFileWithTemporary();
}

// Keeps a file the guard cannot read, so that whatever the user had in it
// can still be recovered by hand.
bool keepAside (const juce::File& file, const char* what)
{
    // An earlier copy may still hold the only trace of an older list.
    auto aside = file.getSiblingFile (file.getFileName() + ".bad");

    // With ".bad" and ".bad2" already present, the loop stops at ".bad3".
    for (int n = 2; aside.exists(); ++n)
        aside = file.getSiblingFile (file.getFileName() + ".bad" + juce::String (n));

    if (! file.moveFileTo (aside))
    {
        std::fprintf (stderr, "[guard] %s %s is unreadable and cannot be kept aside - left as it is\n", what,
                      file.getFullPathName().toRawUTF8());
        return false;
    }
    std::fprintf (stderr, "[guard] %s %s is unreadable - kept aside as %s\n", what, file.getFullPathName().toRawUTF8(),
                  aside.getFullPathName().toRawUTF8());
    return true;
}

// A successful parse says nothing about the shape of the value: it may be any JSON type, so
// callers check for an array or a property themselves.
juce::var parseFile (const juce::File& file, bool& parsed)
{
    juce::var value;
    const auto read = readJsonFile (file, maxSettingsFileBytes, value);
    parsed = read.wasOk();
    if (read.failed())
        reportOnce ("[guard] " + read.getErrorMessage());
    return value;
}
} // namespace

juce::File flightFile()
{
    return guardFolder().getChildFile ("plugin_flight.json");
}
juce::File quarantineFile()
{
    return guardFolder().getChildFile ("plugin_quarantine.json");
}

juce::String flightTimestamp (juce::Time time)
{
    // The sign is printed apart from the digits, so both parts stay positive: -12600 seconds
    // become 210 minutes and print as "-03:30".
    const int offsetSeconds = time.getUTCOffsetSeconds();
    const int offsetMinutes = std::abs (offsetSeconds) / 60;
    const double seconds = time.getSeconds() + time.getMilliseconds() / 1000.0;
    char text[64];
    // JUCE counts months from 0, hence the + 1. The seconds are padded to six characters including
    // the point, so 5 s and 70 ms print as "05.070".
    std::snprintf (text, sizeof (text), "%04d-%02d-%02dT%02d:%02d:%06.03f%c%02d:%02d", time.getYear(),
                   time.getMonth() + 1, time.getDayOfMonth(), time.getHours(), time.getMinutes(), seconds,
                   offsetSeconds < 0 ? '-' : '+', offsetMinutes / 60, offsetMinutes % 60);
    return text;
}

void beginPluginFlight (const juce::String& plugin, const juce::String& phase)
{
    // The new object has no owner yet; the juce::var built from it below takes a reference and
    // frees it.
    auto* record = new juce::DynamicObject();
    record->setProperty ("plugin", plugin);
    record->setProperty ("phase", phase);
    record->setProperty ("t", flightTimestamp (juce::Time::getCurrentTime()));
    // Written in place rather than moved: the record must exist before the
    // plug-in runs, and a crash mid-write still leaves a file that names it.
    flightFile().replaceWithText (juce::JSON::toString (juce::var (record), false), false, false, "\n");
}

void endPluginFlight()
{
    flightFile().deleteFile();
}

// A record that cannot be read, or that names nothing, counts as no flight, so it does not stop
// begin from opening a new one.
juce::String currentPluginFlight()
{
    auto file = flightFile();
    if (! file.existsAsFile())
        return {};
    bool parsed = false;
    auto record = parseFile (file, parsed);
    auto name = record.getProperty ("plugin", {}).toString();
    if (! parsed || name.isEmpty())
        return {};
    return name + " (" + record.getProperty ("phase", {}).toString() + ")";
}

juce::var readQuarantine()
{
    auto file = quarantineFile();
    if (file.existsAsFile())
    {
        bool parsed = false;
        auto list = parseFile (file, parsed);
        if (parsed && list.isArray())
            return list;
    }
    // The result is an array in every case, which lets callers dereference getArray() without a
    // null check.
    return juce::var (juce::Array<juce::var>());
}

bool isQuarantined (const juce::String& pluginName)
{
    // The list must stay in a local variable during the loop, because getArray() points into it.
    auto list = readQuarantine();
    // Entries that are not strings are skipped here, but the promotion copies them along when it
    // rewrites the list.
    for (auto& entry : *list.getArray())
        if (entry.isString() && entry.toString() == pluginName)
            return true;
    return false;
}

bool writeQuarantine (const juce::Array<juce::var>& names)
{
    return replaceFileAtomically (quarantineFile(), juce::JSON::toString (juce::var (names), false));
}

juce::String promoteFlightToQuarantine()
{
    auto flight = flightFile();
    if (! flight.existsAsFile())
        return {};

    bool parsed = false;
    auto record = parseFile (flight, parsed);
    if (! parsed)
    {
        keepAside (flight, "flight record");
        return {};
    }
    auto name = record.getProperty ("plugin", {}).toString();
    // Deleted even when it names nothing or a listed plug-in; left in place, a named record would
    // count as an open flight.
    flight.deleteFile();

    // A name that is already listed is still returned, so start-up reports the crash without
    // adding a duplicate.
    if (name.isEmpty() || isQuarantined (name))
        return name;

    auto file = quarantineFile();
    if (file.existsAsFile())
    {
        // A missing file simply starts a new list; only a file that exists but holds no array has
        // to be moved away first.
        bool listParsed = false;
        auto existing = parseFile (file, listParsed);
        // Never write over a list that could not be kept: it is the user's.
        if ((! listParsed || ! existing.isArray()) && ! keepAside (file, "quarantine list"))
            return name;
    }

    // After a bad file was moved aside this reads an empty array. The copy is made before the
    // temporary it comes from is destroyed.
    auto names = *readQuarantine().getArray();
    names.add (name);
    writeQuarantine (names);
    return name;
}

juce::String lastSessionCrashLine (GuardProgram program, const juce::String& pluginName)
{
    // k4 writes an em dash where vexadaw writes a hyphen.
    const auto dash = program == GuardProgram::k4 ? juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94")) : "-";
    return "[guard] last session died inside plugin '" + pluginName + "' " + dash + " quarantined (retry: delete " +
           quarantineFile().getFullPathName() + ")\n";
}

juce::String promoteFlightAtStartup (GuardProgram program)
{
    const auto name = promoteFlightToQuarantine();

    if (name.isEmpty())
        return {};

    const auto line = lastSessionCrashLine (program, name);
    std::fputs (line.toRawUTF8(), stderr);
    std::fflush (stderr);
    return line;
}

bool loadPluginCache (juce::KnownPluginList& list)
{
    const auto file = projectRoot().getChildFile ("app/plugins_cache.xml");
    juce::String text;
    if (! file.existsAsFile())
        return false;
    if (auto read = readRegularTextFile (file, maxToolFileBytes, text); read.failed())
    {
        std::fprintf (stderr, "[guard] %s\n", read.getErrorMessage().toRawUTF8());
        return false;
    }
    auto xml = juce::XmlDocument::parse (text);
    if (xml == nullptr)
        return false;
    // The list is untouched up to this point; this call replaces its contents rather than adding
    // to them.
    list.recreateFromXml (*xml);
    return true;
}

bool loadPluginCache (engine::Engine& engine)
{
    return loadPluginCache (engine.getKnownPluginList());
}

namespace
{
struct CrashGuard : engine::PluginInstantiationGuard
{
    bool isRefused (const juce::String& pluginName) override { return isQuarantined (pluginName); }

    bool begin (const juce::String& pluginName, const juce::String& phase) override
    {
        // A second record would overwrite the one already open, and its end() would delete the
        // file while the outer flight is still running.
        if (currentPluginFlight().isNotEmpty())
            return false;

        beginPluginFlight (pluginName, phase);
        return true;
    }

    void end() override { endPluginFlight(); }
};
} // namespace

void installCrashGuard (engine::Engine& engine)
{
    // The engine takes ownership. The guard has no data members, since its state lives in the
    // files.
    engine.setPluginInstantiationGuard (std::make_unique<CrashGuard>());
}

} // namespace vexadaw
