// Song files chosen from outside the program's own lists: a file from
// anywhere becomes a song of the project before it opens.
#include "MainComponent.h"

#include "core/ProjectRoot.h"
#include "session/SongImport.h"

namespace vexadaw
{

bool MainComponent::openChosenSong (const juce::File& file, const juce::String& statusPrefix)
{
    const auto toOpen = songFileToOpen (projectRoot().getChildFile ("songs"), file);
    if (toOpen.error.isNotEmpty())
    {
        reportError (2, toOpen.error);
        return false;
    }
    if (! loadSong (toOpen.file))
    {
        // The copy was checked before it was written; should it still not
        // open, it is not left behind as a song nobody asked for.
        if (toOpen.imported)
            toOpen.file.deleteFile();
        reportError (2, "can't read " + file.getFileName());
        return false;
    }
    if (toOpen.imported)
    {
        refreshSongList();
        setStatus (statusPrefix + "imported " + file.getFileName() + " as songs/" + toOpen.file.getFileName() +
                   " (edits go to the copy; the original stays as it was)");
    }
    else if (statusPrefix.isNotEmpty())
        setStatus (statusPrefix + "opened " + file.getFileNameWithoutExtension());
    return true;
}

} // namespace vexadaw
