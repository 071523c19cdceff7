#pragma once
// A folder known by what it is, however it is reached: through a link of its own, by the real path
// of a data root set through a link, or through a bind mount. The fixed folders of the data root
// are held, recorded and taken out as themselves (core/fixedfolders/FixedFolderHold.h). Two folders that are
// there are one when the system gives them one device and inode; a folder that is not there is
// known by its spelling.

#include <filesystem>

// A folder's path in one spelling: absolute, without "." and ".." and without a final separator.
std::filesystem::path AbsoluteFolder(const std::filesystem::path& folder);
// The folder with its links resolved as far as it is there, in AbsoluteFolder's spelling.
std::filesystem::path RealFolder(const std::filesystem::path& folder);
// Whether `inner` is `outer` or lies within it: one of the folders on the way to `inner`, spelled
// as given or with its links resolved (tried first), is `outer`. `below` is the part below it in
// that spelling; empty when `inner` is `outer`.
bool FolderWithin(const std::filesystem::path& inner, const std::filesystem::path& outer, std::filesystem::path& below);
