// Saves versionSong(first), versionSong(first + 1), ... to a song file
// through SongSession until it is killed.
// Arguments: project root, song file, first index.
#include "SessionTestSongs.h"
#include "session/SongSession.h"

int main (int argc, char** argv)
{
    if (argc != 4)
        return 2;

    vexadaw::SongSession session{ juce::File (juce::String::fromUTF8 (argv[1])) };
    juce::File file (juce::String::fromUTF8 (argv[2]));
    int index = juce::String (argv[3]).getIntValue();

    session.setSong (vexadaw::testing::versionSong (index), file);
    for (;; ++index)
    {
        session.song() = vexadaw::testing::versionSong (index);
        if (! session.saveSong())
            return 1;
    }
}
