#include "core/MadeSubjectFolder.h"

#include <system_error>

#include <unistd.h>

MadeSubjectFolder::~MadeSubjectFolder() {
    // Only an empty folder goes: rmdir refuses one that holds anything.
    if (!m_made.empty()) ::rmdir(m_made.c_str());
}

bool MadeSubjectFolder::Make(const std::filesystem::path& folder) {
    std::error_code error;
    if (std::filesystem::create_directories(folder, error)) m_made = folder;
    return std::filesystem::is_directory(folder, error);
}
