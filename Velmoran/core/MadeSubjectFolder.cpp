/*
 * Makes a subject's output folder and, on destruction, removes it if it was made here and is still
 * empty.
 */
#include "core/MadeSubjectFolder.h"

#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

MadeSubjectFolder::~MadeSubjectFolder() {
    // Only an empty folder goes: rmdir refuses one that holds anything.
    if (!m_made.empty()) ::rmdir(m_made.c_str());
}

bool MadeSubjectFolder::Make(const std::filesystem::path& folder) {
    m_failure.clear();
    struct stat status {};
    // lstat looks at the link itself; stat would follow it and the refusal would not trigger.
    if (::lstat(folder.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
        std::error_code ignored;
        const std::filesystem::path target = std::filesystem::read_symlink(folder, ignored);
        m_failure = folder.string() + " is a link to " + target.string() +
                    ": the subject's outputs would be written there, over what it holds. Remove the link (what it "
                    "leads to stays as it is) and run the batch again";
        return false;
    }
    std::error_code error;
    // The call returns true only when it created the folder, so one already there is not noted in
    // m_made and the destructor leaves it alone.
    if (std::filesystem::create_directories(folder, error)) m_made = folder;
    if (std::filesystem::is_directory(folder)) return true;
    m_failure = "could not create " + folder.string() + (error ? ": " + error.message() : std::string());
    return false;
}
