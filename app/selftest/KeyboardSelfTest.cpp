/*
 * Keeps a self-test away from the user's data: it makes and removes a scratch song in the
 * temporary folder, deletes that song's journal copies, and holds a file's bytes to put them back.
 * KeptFile::keep must run before the file is changed, and restore after.
 */
#include "KeyboardSelfTest.h"

#include "core/OutsideFiles.h"

namespace vexadaw::selftest
{

ScratchSong ScratchSong::make (const juce::String& name)
{
    ScratchSong s;
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);
    auto folder = temp.getNonexistentChildFile ("vexadaw-selftest", {}, false);
    // Returning the untouched object leaves the file unset, which is what isValid() tests.
    if (! folder.createDirectory())
        return s;
    s.folder = folder;
    s.file = folder.getChildFile (name + ".json");
    return s;
}

void ScratchSong::remove() const
{
    if (file != juce::File())
        file.deleteFile();
    // The recursive delete runs only for a folder directly inside the temporary folder, so a
    // wrongly set member cannot wipe a tree elsewhere.
    if (folder != juce::File() &&
        folder.getParentDirectory() == juce::File::getSpecialLocation (juce::File::tempDirectory))
        folder.deleteRecursively();
}

int removeJournalCopies (const juce::File& journalFolder, const juce::String& name)
{
    // An empty name would turn the pattern into "-*.json" and match files that belong to no
    // scratch song.
    if (name.isEmpty() || ! journalFolder.isDirectory())
        return 0;
    int removed = 0;
    for (const auto& f : journalFolder.findChildFiles (juce::File::findFiles, false, name + "-*.json"))
        if (f.deleteFile())
            ++removed;
    return removed;
}

KeptFile KeptFile::keep (const juce::File& f)
{
    KeptFile k;
    k.file = f;
    k.existed = f.existsAsFile();
    // A file that cannot be read back (not a regular file, too large) is
    // left alone: restore() will not touch it.
    if (k.existed && readRegularFile (f, maxSettingsFileBytes, k.bytes).failed())
        k.file = juce::File();
    return k;
}

bool KeptFile::restore() const
{
    if (file == juce::File())
        return false;
    // The file was absent when kept, so one that is still absent counts as restored.
    if (! existed)
        return ! file.exists() || file.deleteFile();
    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    if (! temporary.getFile().replaceWithData (bytes.getData(), bytes.getSize()))
        return false;
    return temporary.overwriteTargetFileWithTemporary();
}

} // namespace vexadaw::selftest
