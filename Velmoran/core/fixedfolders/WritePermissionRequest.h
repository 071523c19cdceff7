#pragma once
// What a user of a data root several users share asks for when another user's file or folder stands
// in the way of a run: whom to ask (the owner, by name) and the chmod that lets the run go on. One
// wording for every such refusal of the fixed folders: the lock file this user may not write
// (core/fixedfolders/FixedFolderLock.h), and the folders a take-out may neither make nor move
// (core/fixedfolders/FixedFolderTakeOut.h).

#include <filesystem>
#include <string>
#include <vector>

// The owner of `path` by name ("user 1001" where the system knows no name; "" where it is not there).
std::string OwnerName(const std::filesystem::path& path);

// "ask nobody to let you write it (chmod g+w <path>)"; for two paths "... and <owner> to let you
// write both (chmod g+w <path> <path>)", each owner named once. `everyone` asks for a+w: the folder
// they lie in lets every user write, not its group alone.
std::string AskToLetYouWrite(const std::vector<std::filesystem::path>& paths, bool everyone);

// Why this user may not make or change something in or as `blocking`, another user's file or folder,
// and what to ask: "<blocking> belongs to nobody, so ask nobody to let you write it (chmod a+w
// <blocking>)", a+w where the folder it lies in lets every user write. Empty where `blocking` is not
// there or is this user's own.
std::string WritePermissionRequest(const std::filesystem::path& blocking);
// The same for several at once, one command for them all: "<a>, <b> and <c> belong to alice, so ask
// alice to let you write them (chmod g+w <a> <b> <c>)", a+w where a folder one lies in lets every
// user write. Those that are not there or are this user's own are left out; empty when none is left.
std::string WritePermissionRequest(const std::vector<std::filesystem::path>& blocking);
