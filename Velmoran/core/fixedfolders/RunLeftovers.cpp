/*
 * Walks a fixed folder and removes the regular files whose names mark them as abandoned staged
 * files, returning the count; an error in the walk itself ends it early with the count so far.
 */
#include "core/fixedfolders/RunLeftovers.h"

#include "core/fixedfolders/FixedFolderTakeOut.h"
#include "velmoran_common/staged_file.h"

#include <system_error>

int RemoveStagedFilesOfEndedRuns(const std::filesystem::path& fixedFolder) {
    int removed = 0;
    std::error_code ec;
    // A folder that cannot be listed is passed over: what it holds is left, never guessed at.
    std::filesystem::recursive_directory_iterator entry(fixedFolder, std::filesystem::directory_options::skip_permission_denied, ec);
    for (const std::filesystem::recursive_directory_iterator end; !ec && entry != end; entry.increment(ec)) {
        std::error_code typeError;
        const std::filesystem::file_status type = entry->symlink_status(typeError);
        if (std::filesystem::is_directory(type)) {
            // Only at the top are these names the take-out's own; deeper ones are walked.
            // Recursion must be turned off before the next increment, which would enter the
            // folder.
            if (entry.depth() == 0 && IsTakeOutFolder(entry->path())) entry.disable_recursion_pending();
            continue;
        }
        if (!std::filesystem::is_regular_file(type) || !IsAbandonedStagedFile(entry->path().filename().string()))
            continue;
        // The separate error code lets the walk go on after a failed removal, which is not
        // counted.
        if (std::filesystem::remove(entry->path(), typeError)) ++removed;
    }
    return removed;
}
