#include "velmoran_common/staged_file.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <system_error>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<StagedCommitHook> g_commitHook{nullptr};

constexpr char kTag[] = ".staged";
constexpr size_t kTagLength = sizeof(kTag) - 1;
constexpr size_t kHostLength = 6;
constexpr size_t kRandomLength = 4;
// Lower case letters and digits only: the name reads the same on a file system that ignores case.
constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz234567";

bool InAlphabet(char c) { return (c >= 'a' && c <= 'z') || (c >= '2' && c <= '7'); }

std::string Encode(uint64_t value, size_t length) {
    std::string text(length, 'a');
    for (size_t i = 0; i < length; ++i, value >>= 5) text[i] = kAlphabet[value & 31];
    return text;
}

// What a staged name carries to tell this machine's boot and process-id namespace from others: a
// hash of the boot id and of the namespace's inode. Empty when either cannot be read; staged files
// are then never proven abandoned. Worked out again in a child forked into another namespace.
std::string HostTag() {
    static std::mutex mutex;
    static pid_t madeBy = 0;
    static std::string tag;
    std::lock_guard<std::mutex> lock(mutex);
    if (madeBy == ::getpid()) return tag;
    madeBy = ::getpid();
    tag.clear();
    std::string boot;
    std::ifstream("/proc/sys/kernel/random/boot_id") >> boot;
    struct stat space {};
    if (boot.empty() || ::stat("/proc/self/ns/pid", &space) != 0) return tag;
    const std::string identity = boot + ":" + std::to_string(space.st_dev) + ":" + std::to_string(space.st_ino);
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (unsigned char c : identity) hash = (hash ^ c) * 1099511628211ull;
    tag = Encode(hash ^ (hash >> 32), kHostLength);
    return tag;
}

std::string RandomPart() {
    thread_local std::mt19937_64 generator{std::random_device{}() ^ (uint64_t(::getpid()) << 32)};
    return Encode(generator(), kRandomLength);
}

// The tag for a process; a host that cannot be told gives the letters "zzzzzz", which
// StagedFileProcess never takes for this machine's.
std::string TagOf(long pid) {
    std::string host = HostTag();
    if (host.empty()) host.assign(kHostLength, 'z');
    return kTag + host + std::to_string(pid) + "_" + RandomPart();
}

// Cuts `text` to at most `length` bytes, not inside a UTF-8 sequence, keeping at least one byte.
std::string CutAtCharacter(const std::string& text, size_t length) {
    if (text.size() <= length) return text;
    length = std::max<size_t>(length, 1);
    while (length > 1 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    return text.substr(0, length);
}

// The staged name for a target: its name (or, keeping the extension, its stem), the tag and the
// extension. A name long enough to hold the tag gives up the end of its stem so that the staged
// name is no longer than the target's; a short name keeps up to 16 bytes. The whole path stays
// below PATH_MAX where the folder leaves room.
std::filesystem::path StagedNameFor(const std::filesystem::path& target, StagedEnding ending, const std::string& tag) {
    const std::string name = target.filename().string();
    const std::string extension = target.filename().extension().string();
    const bool keepExtension = ending == StagedEnding::KeepExtension && !extension.empty();
    const std::string ext = keepExtension ? extension : std::string();
    const std::string kept = keepExtension ? name.substr(0, name.size() - extension.size()) : name;

    size_t limit = std::max(name.size(), std::min<size_t>(kept.size(), 16) + tag.size() + ext.size());
    const size_t folderLength = target.parent_path().string().size() + 1;
    if (folderLength + limit >= PATH_MAX && folderLength < PATH_MAX) limit = std::max(name.size(), PATH_MAX - 1 - folderLength);
    const size_t keptLength = limit > tag.size() + ext.size() ? limit - tag.size() - ext.size() : 1;
    return target.parent_path() / (CutAtCharacter(kept, keptLength) + tag + ext);
}

// The path a writer reaches the staged file `staged` by. A short name deep down a long folder path
// can make the staged path longer than the system takes (PATH_MAX) where its target's still fits:
// then the path goes through `folderDescriptor`, opened on the folder, as /proc/self/fd/<n>/<name>.
std::filesystem::path ReachablePath(const std::filesystem::path& staged, int& folderDescriptor) {
    if (staged.native().size() < PATH_MAX) return staged;
    if (folderDescriptor < 0) {
        const std::filesystem::path folder = staged.parent_path();
        folderDescriptor = ::open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (folderDescriptor < 0) return staged;  // fails as the long path would
    }
    return std::filesystem::path("/proc/self/fd") / std::to_string(folderDescriptor) / staged.filename();
}

// Follows symbolic links from `path` to the file they finally name (which need not exist).
std::filesystem::path FollowLinks(std::filesystem::path path) {
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) return path;
        const std::filesystem::path link = std::filesystem::read_symlink(path, ec);
        if (ec) return path;
        path = link.is_absolute() ? link : path.parent_path() / link;
    }
    return path;  // a loop: the rename fails as a write through it would
}

// Why this process may not write into an existing `file` as an in-place write would find it, or
// empty when it may (or when the file does not exist).
std::string RefusalOfExisting(const std::filesystem::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) return errno == ENOENT ? std::string() : SystemErrorText(errno);
    if (S_ISDIR(status.st_mode)) return SystemErrorText(EISDIR);
    if (::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0) return SystemErrorText(errno);
    return {};
}

// Gives the staged file the replaced file's permission bits, and its owner and group as far as this
// process may (a user may hand a file to one of its own groups; only root may give it away).
void TakeOverModeAndOwner(const std::filesystem::path& staged, const std::filesystem::path& replaced) {
    struct stat status {};
    if (::stat(replaced.c_str(), &status) != 0) return;
    if (::chown(staged.c_str(), status.st_uid, status.st_gid) != 0 &&
        ::chown(staged.c_str(), static_cast<uid_t>(-1), status.st_gid) != 0) {
        // Neither may be set here: the file is this user's, in its default group.
    }
    ::chmod(staged.c_str(), status.st_mode & 0777);
}

// Reads the digits at `at`; false when there are none.
bool ReadDigits(const std::string& text, size_t& at, long& value) {
    const size_t first = at;
    value = 0;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) != 0 && at - first < 18)
        value = value * 10 + (text[at++] - '0');
    return at > first;
}

bool ReadLetters(const std::string& text, size_t& at, size_t count) {
    for (size_t i = 0; i < count; ++i, ++at)
        if (at >= text.size() || !InAlphabet(text[at])) return false;
    return true;
}

bool ProcessHasEnded(long pid) {
    if (pid <= 0 || pid == static_cast<long>(::getpid())) return false;
    // kill with signal 0 only asks whether the process exists. EPERM: it exists, owned by another user.
    return ::kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH;
}

// Each folder is looked at once per process: the first staged file made there.
void RemoveStaleStagedFilesOnce(const std::filesystem::path& folder) {
    static std::mutex mutex;
    static std::set<std::filesystem::path> swept;
    std::error_code ec;
    std::filesystem::path key = std::filesystem::absolute(folder.empty() ? "." : folder, ec).lexically_normal();
    if (ec) return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!swept.insert(key).second) return;
    }
    RemoveStaleStagedFiles(key);
}

}  // namespace

std::string SystemErrorText(int error) { return std::generic_category().message(error); }

long StagedFileProcess(const std::string& fileName) {
    const size_t tag = fileName.rfind(kTag);
    if (tag == std::string::npos || tag == 0) return 0;
    size_t at = tag + kTagLength;
    const size_t hostAt = at;
    long pid = 0;
    if (!ReadLetters(fileName, at, kHostLength) || !ReadDigits(fileName, at, pid)) return 0;
    if (at >= fileName.size() || fileName[at] != '_') return 0;
    ++at;
    if (!ReadLetters(fileName, at, kRandomLength)) return 0;
    // Nothing follows, or one extension the writer kept (".gz", ".xlsx").
    if (at < fileName.size()) {
        if (fileName[at] != '.' || at + 1 == fileName.size()) return 0;
        if (fileName.find_first_of("./", at + 1) != std::string::npos) return 0;
    }
    const std::string host = HostTag();
    if (host.empty() || fileName.compare(hostAt, kHostLength, host) != 0) return 0;
    return pid;
}

bool IsAbandonedStagedFile(const std::string& fileName) { return ProcessHasEnded(StagedFileProcess(fileName)); }

int RemoveStaleStagedFiles(const std::filesystem::path& folder) {
    int removed = 0;
    std::error_code ec;
    std::filesystem::directory_iterator entries(folder, ec);
    if (ec) return 0;
    for (const std::filesystem::directory_entry& entry : entries) {
        std::error_code entryError;
        if (!entry.is_regular_file(entryError)) continue;
        if (!IsAbandonedStagedFile(entry.path().filename().string())) continue;
        if (std::filesystem::remove(entry.path(), entryError)) ++removed;
    }
    return removed;
}

std::string StagedNameOfProcess(const std::string& targetName, long pid) {
    return StagedNameFor(targetName, StagedEnding::Tagged, TagOf(pid)).string();
}

StagedFile::StagedFile(std::filesystem::path target, StagedEnding ending)
    : m_target(std::move(target)), m_replaced(FollowLinks(m_target)) {
    m_staged = ReachablePath(StagedNameFor(m_replaced, ending, TagOf(::getpid())), m_folderDescriptor);
    m_failure = RefusalOfExisting(m_replaced);
    if (!m_failure.empty()) return;
    RemoveStaleStagedFilesOnce(m_replaced.parent_path());
    // A new file gets the default mode; the file standing in for an existing one stays private to
    // its writer until it takes over the replaced file's mode at the commit.
    std::error_code ignored;
    const mode_t mode = std::filesystem::exists(m_replaced, ignored) ? 0600 : 0666;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int made = ::open(m_staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (made >= 0) {
            ::close(made);
            return;
        }
        if (errno != EEXIST) break;
        m_staged = ReachablePath(StagedNameFor(m_replaced, ending, TagOf(::getpid())), m_folderDescriptor);
    }
    m_failure = SystemErrorText(errno);
    m_staged.clear();  // nothing of ours to write or remove
}

StagedFile::~StagedFile() {
    Discard();
    if (m_folderDescriptor >= 0) ::close(m_folderDescriptor);
}

bool StagedFile::Commit() {
    if (m_settled) return false;
    if (StagedCommitHook hook = g_commitHook.load()) hook(m_staged, m_target);
    // The target may have been protected while the work ran.
    if (m_failure.empty()) m_failure = RefusalOfExisting(m_replaced);
    if (!m_failure.empty()) {
        Discard();
        return false;
    }
    TakeOverModeAndOwner(m_staged, m_replaced);
    if (::rename(m_staged.c_str(), m_replaced.c_str()) != 0) {
        m_failure = SystemErrorText(errno);
        Discard();
        return false;
    }
    m_settled = true;
    return true;
}

void StagedFile::Discard() {
    if (m_settled) return;
    m_settled = true;
    if (m_staged.empty()) return;
    std::error_code ignored;
    std::filesystem::remove(m_staged, ignored);
}

void SetStagedCommitHookForTesting(StagedCommitHook hook) { g_commitHook.store(hook); }
