#pragma once

#include "song/Song.h"

namespace vexadaw::testing
{

/** A song that differs for every index: tempo, a track named "v<index>" and
    a number of notes that varies so that file sizes vary too. */
Song versionSong (int index);

/** The index of a song made by versionSong(), or -1. */
int versionOf (const Song& song);

} // namespace vexadaw::testing
