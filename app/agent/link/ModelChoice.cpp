/*
 * Offers the models a request can name, remembers the chosen one and manages the program's own
 * account login. The list joins fixed entries with those from a local cache file, or a built-in
 * set when that yields none. ModelSelection keeps the chosen id, mirrors it to a small file in the
 * config folder and turns it into request fields. The login part writes a shell script to a
 * private folder and opens it in a terminal; the files this leaves in the account folder are later
 * the sign that the account is armed.
 */
#include "ModelChoice.h"

#include "AgentFiles.h"
#include "AgentRequests.h"
#include "ChildProcess.h"
#include "core/JsonText.h"
#include "core/OutsideFiles.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexadaw
{

// Keeps the entries marked "list" whose slug has one of the two known prefixes, and returns an
// empty list when "models" is no array. The "codex:" put before the slug is what setModelChoice()
// later looks for when it words its status.
std::vector<ModelChoice> parseCodexModels (const juce::var& cache)
{
    std::vector<ModelChoice> result;
    const auto* models = cache.getProperty ("models", {}).getArray();
    if (models == nullptr)
        return result;
    for (const auto& m : *models)
    {
        if (! m.isObject() || m.getProperty ("visibility", {}).toString() != "list")
            continue;
        const auto slug = m.getProperty ("slug", {}).toString();
        if (! slug.startsWith ("gpt-") && ! slug.startsWith ("codex-"))
            continue;
        auto label = m.getProperty ("display_name", {}).toString();
        if (label.isEmpty())
            label = slug;
        // "GPT-5.3-Codex-Spark" is shortened to "GPT-5.3-Spark"; only the label changes, the id
        // keeps the full slug.
        result.push_back ({ label.replace ("-Codex-", "-"), "codex:" + slug });
    }
    return result;
}

std::vector<ModelChoice> builtInCodexModels()
{
    return { { "GPT-5.6-Sol", "codex:gpt-5.6-sol" },
             { "GPT-5.6-Terra", "codex:gpt-5.6-terra" },
             { "GPT-5.6-Luna", "codex:gpt-5.6-luna" },
             { "GPT-5.5", "codex:gpt-5.5" },
             { "GPT-5.4", "codex:gpt-5.4" },
             { "GPT-5.4-Mini", "codex:gpt-5.4-mini" },
             { "GPT-5.3-Spark", "codex:gpt-5.3-codex-spark" } };
}

std::vector<ModelChoice> producerModelList (const juce::File& home)
{
    // AUTO must stay first: getSelectedItemId() falls back to item 1 for an id it cannot find.
    std::vector<ModelChoice> list{ { "AUTO", "" },
                                   { "Fable 5 MAX", "claude-fable-5" },
                                   { "Opus 4.8", "claude-opus-4-8" },
                                   { "Sonnet 5", "claude-sonnet-5" },
                                   { "Haiku 4.5", "claude-haiku-4-5-20251001" },
                                   { "Grok 4.3", "x-ai/grok-4.3" } };
    std::vector<ModelChoice> codex;
    const auto cache = home.getChildFile (".codex/models_cache.json");
    juce::var parsed;
    if (cache.existsAsFile())
    {
        if (auto read = readJsonFile (cache, maxSettingsFileBytes, parsed); read.wasOk())
            codex = parseCodexModels (parsed);
        else
            reportOnce ("[ui] " + read.getErrorMessage() + " (built-in model list used)");
    }
    // This covers a missing cache, an unreadable one and one without a usable entry alike.
    if (codex.empty())
        codex = builtInCodexModels();
    list.insert (list.end(), codex.begin(), codex.end());
    return list;
}

juce::File modelChoiceFile()
{
    return vexadawConfigDirectory().getChildFile ("model_choice");
}

ModelSelection::ModelSelection (std::vector<ModelChoice> modelList)
    : models (std::move (modelList))
{
}

void ModelSelection::status (const juce::String& text)
{
    if (onStatus)
        onStatus (text);
}

void ModelSelection::loadStoredChoice()
{
    const auto file = modelChoiceFile();
    juce::String id;
    if (file.existsAsFile())
        if (auto read = readRegularTextFile (file, maxSettingsFileBytes, id); read.failed())
            status ("model choice ignored: " + read.getErrorMessage());
    id = id.trim();
    const auto fable = vexadawConfigDirectory().getChildFile ("fable_mode");
    // The marker file "fable_mode" stands for a choice only when no id was stored. It is used
    // once: it is deleted here, and setModelChoice() writes the id to the regular file.
    if (id.isEmpty() && fable.existsAsFile())
    {
        id = "claude-fable-5";
        fable.deleteFile();
    }
    if (id.isNotEmpty())
        setModelChoice (id, false);
}

// Makes `rawId` the current choice and stores it. An id that is not in the list becomes the empty
// one, AUTO, which is stored by deleting the file. Returns false when the file could not be
// changed; the choice then still holds for this run, and that is reported even without `announce`.
bool ModelSelection::setModelChoice (const juce::String& rawId, bool announce)
{
    auto id = rawId.trim();
    bool known = false;
    for (const auto& m : models)
        known = known || m.id == id;
    if (! known)
        id = {};
    currentId = id;

    const auto result =
        id.isNotEmpty() ? replaceFileAtomically (modelChoiceFile(), id) : deleteFileChecked (modelChoiceFile());
    if (result.failed())
    {
        status ("model: " + currentModelLabel() + " for this run only - " + result.getErrorMessage());
        return false;
    }
    if (announce)
    {
        if (id.isEmpty())
            status ("model: AUTO - the agent routes each ask itself");
        else
            status ("model: every ask rides " + currentModelLabel() +
                    (id == "claude-fable-5"     ? " at max effort"
                     : id.startsWith ("codex:") ? " through Codex"
                                                : ""));
    }
    return true;
}

// Item numbers are the list position plus one, because JUCE menus and combo boxes keep 0 for
// "nothing selected".
int ModelSelection::getSelectedItemId() const
{
    for (size_t i = 0; i < models.size(); ++i)
        if (models[i].id == currentId)
            return (int)i + 1;
    return 1;
}

juce::String ModelSelection::currentModelLabel() const
{
    for (const auto& m : models)
        if (m.id == currentId)
            return m.label;
    return currentId;
}

juce::String ModelSelection::requestFields() const
{
    return modelRequestFields (currentId);
}

juce::File dawAccountHome()
{
    return vexadawConfigDirectory().getChildFile ("claude_home");
}

// Either file is enough, because the login script writes the marker also when the login command
// succeeds without leaving a credentials file.
bool isDawAccountArmed()
{
    const auto home = dawAccountHome();
    return home.getChildFile (".credentials.json").existsAsFile() || home.getChildFile ("armed.marker").existsAsFile();
}

juce::String accountLoginScript (const juce::File& claudeHome)
{
    // Inside single quotes the shell expands nothing, and a quote in the path is closed, escaped
    // and reopened: /a'b becomes '/a'\''b'.
    const auto quoted = "'" + claudeHome.getFullPathName().replace ("'", "'\\''") + "'";
    // The exit code is saved in rc right after the login command, since the next echo would
    // overwrite $?. The final read keeps the window open until the user has seen the result.
    juce::StringArray lines{
        "#!/bin/bash",
        "export CLAUDE_CONFIG_DIR=" + quoted,
        "echo 'VEXA DAW - its OWN Anthropic login (separate from Claude Code on this machine).'",
        "echo 'A browser window will open; log in with the account the DAW should use.'",
        "echo",
        "export PATH=\"$HOME/.local/bin:$HOME/.claude/local:/opt/homebrew/bin:/usr/local/bin:$HOME/.bun/bin:$PATH\"",
        "if ! command -v claude >/dev/null 2>&1; then",
        "  echo 'the claude CLI is not installed on this machine. Install it, then click Acct again:'",
        "  echo '    curl -fsSL https://claude.ai/install.sh | bash'",
        "  read -r -n1 -p 'press any key to close'; exit 1",
        "fi",
        "claude setup-token",
        "rc=$?",
        "echo",
        "if [ -f \"$CLAUDE_CONFIG_DIR/.credentials.json\" ] || [ \"$rc\" -eq 0 ]; then",
        "  : > \"$CLAUDE_CONFIG_DIR/armed.marker\"",
        "  echo 'DAW ACCOUNT ARMED - you can close this window.'",
        "else",
        "  echo 'no credentials landed - retry, or run claude (then /login) in THIS terminal.'",
        "fi",
        "read -r -n1 -p 'press any key to close'",
    };
    return lines.joinIntoString ("\n") + "\n";
}

namespace
{
/** The account folder holds the login's credentials: made readable by its
    owner only (0700), and an existing folder with wider bits is narrowed. */
bool makePrivateFolder (const juce::File& folder)
{
    if (! folder.getParentDirectory().createDirectory())
        return false;
    const auto path = folder.getFullPathName();
    // mkdir sets the mode as it creates the folder, so there is no moment with wider access.
    // EEXIST is let through, and the stat below checks what is there.
    if (::mkdir (path.toRawUTF8(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info;
    if (::stat (path.toRawUTF8(), &info) != 0 || ! S_ISDIR (info.st_mode))
        return false;
    // For 0755 the test gives 055, so the mode is cut to 0700. A folder that cannot be narrowed
    // counts as a failure, and no login is opened.
    return (info.st_mode & 077) == 0 || ::chmod (path.toRawUTF8(), info.st_mode & 0700) == 0;
}

/** A new private folder (0700) for the login script: the shared
    temporary folder is writable by every user, so a fixed name there
    could be planted or swapped by someone else. */
juce::File writeLoginScript (const juce::String& text)
{
    auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile ("vexadaw-login-XXXXXX")
                       .getFullPathName()
                       .toStdString();
    // mkdtemp replaces the six X in place, so `pattern` must be a writable string and holds the
    // real path afterwards.
    if (::mkdtemp (pattern.data()) == nullptr)
        return {};
    const juce::File script = juce::File (juce::String (pattern)).getChildFile ("vexadaw_acct_login.sh");
    const int fd = ::open (script.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
    if (fd < 0)
        return {};
    const auto* data = text.toRawUTF8();
    const auto size = text.getNumBytesAsUTF8();
    // A short write counts as a failure, so a script cut off in the middle is never run.
    const bool ok = ::write (fd, data, size) == (ssize_t)size;
    // The file has to be closed before the terminal starts it, since Linux refuses to execute a
    // file that is open for writing.
    if (::close (fd) != 0 || ! ok)
        return {};
    return script;
}
} // namespace

// Returns the text to show the user: that a terminal was opened, or the command to type by hand
// when any step failed.
juce::String openAccountLogin()
{
    const juce::String manual =
        "no terminal found - run: CLAUDE_CONFIG_DIR=~/.config/vexadaw/claude_home claude setup-token";
    const auto home = dawAccountHome();
    if (! makePrivateFolder (home))
        return manual;
    const auto script = writeLoginScript (accountLoginScript (home));
    if (script == juce::File())
        return manual;

    const auto path = script.getFullPathName();
    ChildProcess::Options options;
    options.captureOutput = false;
    options.newProcessGroup = false;
    // The two terminals take the command to run differently, after "--" or after "-e". The second
    // is tried only when the first cannot be started.
    for (const auto& args :
         { juce::StringArray{ "gnome-terminal", "--", path }, juce::StringArray{ "x-terminal-emulator", "-e", path } })
    {
        ChildProcess terminal;
        if (terminal.start (args, options))
        {
            // Without this the ChildProcess destructor would kill the terminal on return. The
            // script's folder stays in place here because the shell still has to read it.
            terminal.detach();
            return "DAW login opened in a terminal - the Acct button re-checks on click";
        }
    }
    script.getParentDirectory().deleteRecursively();
    return manual;
}

// Item 1 opens the login and item 2 logs out; other ids, such as the 0 of a dismissed menu, give
// an empty text. Logging out removes both files, as one left behind would keep isDawAccountArmed()
// true.
juce::String accountMenuResult (int itemId)
{
    if (itemId == 1)
        return openAccountLogin();
    if (itemId == 2)
    {
        const auto home = dawAccountHome();
        home.getChildFile (".credentials.json").deleteFile();
        home.getChildFile ("armed.marker").deleteFile();
        return "DAW account logged out - runs use the machine's Claude Code login";
    }
    return {};
}

} // namespace vexadaw
