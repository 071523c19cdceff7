#pragma once
// Where the fixed "D:\..." folders of the system live on this machine. The data root is
// $VELMORAN_DATA_ROOT, else ~/VelmoranData. No other code spells a root.

#include <filesystem>
#include <string>

std::filesystem::path DataRoot();

// "D:\ZQV\Mask\BrainMask.img" -> <data root>/ZQV/Mask/BrainMask.img. Accepts '\' or '/' and an
// optional drive prefix; a path without a drive prefix is taken relative to the data root.
// Components "." and ".." are dropped, so the result always lies under the data root.
std::filesystem::path DataRootPath(const std::string& windowsPath);

// "The data root /x does not exist (VELMORAN_DATA_ROOT, else ~/VelmoranData)." when the data root
// folder is not there, for a message about a file under it that could not be read; else empty.
std::string MissingDataRootNote();

// The refusal of a command that writes under the data root when the data root folder is not there:
// the note above, that nothing was written, and how to get a data root. Empty when it is there.
// A mistyped VELMORAN_DATA_ROOT is never made into a new, empty data root.
std::string MissingDataRootRefusal();
