#pragma once

#include "song/Song.h"

namespace vexadaw::score
{
/** Drum pieces: 0 kick, 1 snare, 2 clap, 3 closed hi-hat, 4 open hi-hat,
    6 ride, 7 crash, 9 tom and hand drums, 10 floor tom, 11 shaker; 12 means
    a pitched track. Chosen from words in the track's name, source id and
    preset (pitched words first). */
int drumPieceOf (const SongTrack& track);

/** Staff step of a piece on the percussion staff (0 the bottom line). */
int drumStepOf (int piece);

/** Notehead of a piece: 0 normal, 1 cross, 2 circled cross. */
int drumNoteheadOf (int piece);

/** Voice of a piece: 1 (lower) for the kick, else 0. */
int drumVoiceOf (int piece);
} // namespace vexadaw::score
