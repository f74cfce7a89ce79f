#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace vexadaw
{

/** One producer model of the model box: the label shown and the id sent in
    every request ("codex:" + slug for the Codex models; empty for AUTO). */
struct ModelChoice
{
    juce::String label, id;
    bool operator== (const ModelChoice& o) const { return label == o.label && id == o.id; }
};

/** The Codex entries of a parsed .codex/models_cache.json: every element of
    "models" whose "visibility" is "list" and whose "slug" begins with "gpt-"
    or "codex-", labelled by "display_name" (the slug when empty) with each
    "-Codex-" turned into "-". */
std::vector<ModelChoice> parseCodexModels (const juce::var& cache);

/** The seven Codex entries used when the cache yields none. */
std::vector<ModelChoice> builtInCodexModels();

/** AUTO, the five built-in models, then the Codex entries of
    `home`/.codex/models_cache.json (or the built-in ones). */
std::vector<ModelChoice> producerModelList (const juce::File& home);

/** model_choice in the program's application-data folder. */
juce::File modelChoiceFile();

/** The chosen producer model and its file.

    Message thread only. */
class ModelSelection
{
public:
    explicit ModelSelection (std::vector<ModelChoice> models);

    std::function<void (const juce::String&)> onStatus;

    const std::vector<ModelChoice>& getModels() const noexcept { return models; }

    /** Reads the stored choice (model_choice, trimmed; else the older
        fable_mode marker, which selects claude-fable-5 and is deleted) and
        applies it without announcement. */
    void loadStoredChoice();

    /** Makes the id (trimmed) the current choice; an id that no entry has
        becomes AUTO. Writes model_choice (AUTO deletes it); a failed write is
        reported in the status line. With announce, the status line names the
        model. Returns whether the file is as chosen. */
    bool setModelChoice (const juce::String& id, bool announce);

    const juce::String& getCurrentId() const noexcept { return currentId; }
    /** The combo box item of the current choice: list index + 1 (1 for AUTO). */
    int getSelectedItemId() const;
    /** The current entry's label, or the id itself when no entry has it. */
    juce::String currentModelLabel() const;
    /** The request fragment of the current choice (see modelRequestFields). */
    juce::String requestFields() const;

private:
    void status (const juce::String& text);

    std::vector<ModelChoice> models;
    juce::String currentId;
};

/** The program's own Claude Code login (~/.config/vexadaw/claude_home). */
juce::File dawAccountHome();

/** True when that login exists: .credentials.json or armed.marker in it. */
bool isDawAccountArmed();

/** The login script: bash, exporting CLAUDE_CONFIG_DIR (single-quoted, each
    ' written as '\'') and running `claude setup-token`, which leaves
    armed.marker behind when the login succeeded. */
juce::String accountLoginScript (const juce::File& claudeHome);

/** Writes the login script into a new private folder (0700) in the system's
    temporary folder (the script created exclusively, 0700) and opens it in a
    terminal: gnome-terminal ("--") or else x-terminal-emulator ("-e"), found
    on the PATH. Returns the status line: "DAW login opened in a terminal -
    ..." or "no terminal found - run: ...". */
juce::String openAccountLogin();

/** Account menu: item 1 logs in, item 2 logs out (deletes the two marker
    files); returns the status line, empty for any other item. */
juce::String accountMenuResult (int itemId);

} // namespace vexadaw
