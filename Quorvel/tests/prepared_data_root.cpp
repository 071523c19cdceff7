/*
 * Prepares the data root on demand and reads images from it. The work runs under a file lock and
 * is recorded in a stamp file, so a process that waited for the lock finds the stamp and skips the
 * tool. UsePreparedDataRoot has to succeed before ReadDataRootImage is called, because it sets the
 * environment variable that names the root.
 */
#include "prepared_data_root.h"

#include "parvane/KVQ_NIFTI_IO.h"
#include "velmoran_common/data_root.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// What the stamp file records: the tool binary the data root was made with.
std::string ToolIdentity() {
    // The write time makes a rebuilt tool count as a different one, which causes the root to be
    // prepared again; if the time cannot be read, 0 stands in for it.
    std::error_code error;
    const auto written = fs::last_write_time(PREPARE_DATA_ROOT_TOOL, error);
    std::ostringstream identity;
    identity << PREPARE_DATA_ROOT_TOOL << ' ' << (error ? 0 : written.time_since_epoch().count());
    return identity.str();
}

std::string FileText(const fs::path& path) {
    // A missing file gives an empty string, which cannot equal an identity, so a root without a
    // stamp is prepared.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

fs::path UsePreparedDataRoot(std::string& why) {
    if (!fs::exists("/usr/share/mricron/templates/ch2bet.nii.gz")) {
        why = "mricron-data is not installed";
        return {};
    }
    const fs::path root = QUORVEL_PREPARED_DATA_ROOT;
    // The lock file lies beside the root, and open() creates the file but not its directory.
    fs::create_directories(root.parent_path());
    const int lock = ::open((root.string() + ".lock").c_str(), O_CREAT | O_RDWR, 0644);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
        why = "cannot lock " + root.string();
        if (lock >= 0) ::close(lock);
        return {};
    }
    const fs::path stamp = root / "prepared-by.txt";
    const std::string identity = ToolIdentity();
    // Compared only once the lock is held; an earlier check could miss a stamp another process was
    // about to write.
    if (FileText(stamp) != identity) {
        const std::string command = "VELMORAN_DATA_ROOT='" + root.string() + "' '" PREPARE_DATA_ROOT_TOOL
                                    "' --force > '" + root.string() + ".log' 2>&1";
        const int status = std::system(command.c_str());
        if (status != 0) {
            why = "prepare-data-root failed; see " + root.string() + ".log";
            ::close(lock);
            return {};
        }
        // Written only after the tool succeeded, so a failed run is tried again next time. The
        // temporary stream closes at the end of this statement, before the lock is released.
        std::ofstream(stamp) << identity;
    }
    ::close(lock);
    setenv("VELMORAN_DATA_ROOT", root.c_str(), 1);
    return root;
}

ImagePtr ReadDataRootImage(const char* windowsPath) {
    // The reader keeps what it reads; the test keeps a copy of its own.
    KVQ_NIFTI_IO io;
    const nifti_image* read = io.nifti_image_read(DataRootPath(windowsPath).string());
    if (!read) return nullptr;
    nifti_image* copy = nullptr;
    FullCopyInto(copy, read);
    return ImagePtr(copy);
}
