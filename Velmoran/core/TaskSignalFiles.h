#pragma once
// The two task signal files that give the task analyses their paradigm: raw little-endian files of
// a header, one block-kind byte per block and the stimulus values (one signal in single mode, three
// in multiple modes). They are prepared outside the analyses; prepare-data-root writes defaults.
//
//   single mode:    16-byte header, B block kinds, V float32             (16 + B + 4V bytes)
//   multiple modes: 20-byte header, B block kinds, 3 x V float32          (20 + B + 12V bytes)

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tavelon/tavelon_records.h"

// "D:\ZQV\Task\TaskSignalSingleMode.dat" and "D:\ZQV\Task\TaskSignalMultipleModes.dat" under the
// data root.
std::filesystem::path TaskSignalSingleModePath();
std::filesystem::path TaskSignalMultipleModesPath();

// Read a task signal file into `paradigm`, replacing its arrays. A file that does not open, is
// shorter than its header says, has no blocks or steps, or gives fewer stimulus values than its task
// blocks need (task blocks x steps) is refused: `error` then names the file and the fault and
// `paradigm` is left as it was. Nothing is allocated before the file's length has vouched for it.
bool ReadTaskSignalSingleMode(const std::filesystem::path& file, TASKPARSSINGLEMODE& paradigm, std::string& error);
bool ReadTaskSignalMultipleModes(const std::filesystem::path& file, TASKPARSMULTIPLEMODES& paradigm,
                                 std::string& error);

// The bytes of a task signal file holding `paradigm` (its arrays must hold nBlocks kinds and
// nValues values each).
std::vector<uint8_t> TaskSignalSingleModeBytes(const TASKPARSSINGLEMODE& paradigm);
std::vector<uint8_t> TaskSignalMultipleModesBytes(const TASKPARSMULTIPLEMODES& paradigm);

// The default paradigms: 250 blocks of 4 steps alternating rest and task (rest first), 4000 values.
// The single-mode stimulus is a unit boxcar (1.0 at every step of a task block); the three
// multiple-mode signals are boxcars of height 1.0, 0.5 and 0.25, so the modes can be told apart.
TASKPARSSINGLEMODE DefaultSingleModeParadigm();
TASKPARSMULTIPLEMODES DefaultMultipleModesParadigm();
