#pragma once
// Folder listings sorted by name, case-insensitively, as Windows lists them, or as the names read
// (ListFolderAsRead: the order of a study's subjects and of a subject's volumes). Scanners use these
// and never depend on the order the file system returns.
//
// Hidden entries (a name beginning with ".") are left out, as a shell's listing and every file dialog
// leave them out: they are no subject, no volume and no input of any kind. A study copied through macOS
// holds an AppleDouble "._swr_001.nii" (a small blob of the file's metadata, no image) beside every
// file and a ".DS_Store" in every folder; a disk used on a Linux desktop holds ".Trash-1000" at its top.
// Read as entries they would be a second series beside the volumes and a subject before the first one.
// So are the folders a disk or a share keeps for itself in any folder of it: a NAS's index "@eaDir" and
// recycle bin "#recycle", a Linux file system's "lost+found", Windows' "$RECYCLE.BIN" and "System Volume
// Information" (IsSystemFolderName). They are the system's, never a subject: read as one, each would be
// skipped as a subject without volumes in every batch and count among the places that number the outputs.
// The program's own bookkeeping also carries dot names (a fixed folder's lock file ".<folder>.lock",
// the take-out's ".TakingOut" and ".TakenOut"): the take-out lists with ListFolderWithHidden, and the
// removal of what killed writers left (staged_file.h, RunLeftovers) walks its folders itself.

#include <filesystem>
#include <string>
#include <vector>

enum class ListingKind { Files, Folders, All };

// Entries directly inside `folder` but the hidden ones and the system's folders, sorted by name
// case-insensitively (ties by exact name).
// A missing or unreadable folder gives an empty list. An entry whose type cannot be read (a link
// to a drive that is not mounted) is listed with the files and with the folders: it may be either,
// and a scanner that meets it fails on it by name instead of leaving it out unseen.
std::vector<std::filesystem::path> ListFolderSorted(const std::filesystem::path& folder,
                                                    ListingKind kind = ListingKind::All);

// The same entries in the order their names read (velmoran_common/name_order.h): swr_2 before
// swr_10, swr_999 before swr_1000, Sub2 before Sub10. Every reader of a subject's volumes and of a
// study's subject folders lists them here, so a series is read in the order of its numbers however
// they are padded.
std::vector<std::filesystem::path> ListFolderAsRead(const std::filesystem::path& folder,
                                                   ListingKind kind = ListingKind::All);

// Why `entry` cannot be read, as the system says it ("Permission denied", "No such file or
// directory (a link to /mnt/scans/x.nii)"); empty when it can. A folder is read when it can be
// listed, anything else when it can be opened for reading.
std::string UnreadableReason(const std::filesystem::path& entry);

// Every entry directly inside `folder`, hidden ones and the system's folders included, sorted as
// ListFolderSorted sorts: for the program's own bookkeeping of what a folder holds (a take-out that
// moves everything there and puts back everything it gathered), never for what a person put there to
// be read.
std::vector<std::filesystem::path> ListFolderWithHidden(const std::filesystem::path& folder,
                                                       ListingKind kind = ListingKind::All);

// Whether a file or folder of this name is hidden by the system's convention: the name begins with ".".
bool IsHiddenName(const std::string& name);

// Whether a folder of this name is one a disk or a share keeps for itself ("@eaDir", "#recycle",
// "lost+found", "$RECYCLE.BIN", "System Volume Information"), in any case: Windows' own file systems
// ignore case, and their bin is "$Recycle.Bin" on a system drive.
bool IsSystemFolderName(const std::string& name);

// Case-insensitive (ASCII) ordering of two names, as the listing uses.
bool NameLessCaseInsensitive(const std::string& a, const std::string& b);
