#include "velmoran_common/staged_file.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <csignal>
#include <unistd.h>

namespace {

std::atomic<StagedCommitHook> g_commitHook{nullptr};

std::filesystem::path StagedNameFor(const std::filesystem::path& target, StagedEnding ending) {
    static std::atomic<unsigned long> counter{0};
    const std::string tag = ".staged" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    const std::filesystem::path name = target.filename();
    const std::filesystem::path extension = name.extension();
    if (ending == StagedEnding::KeepExtension && !extension.empty())
        return target.parent_path() / (name.stem().string() + tag + extension.string());
    return target.parent_path() / (name.string() + tag);
}

// Reads the digits at `at`; false when there are none.
bool ReadDigits(const std::string& text, size_t& at, long& value) {
    const size_t first = at;
    value = 0;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) != 0 && at - first < 18)
        value = value * 10 + (text[at++] - '0');
    return at > first;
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

long StagedFileProcess(const std::string& fileName) {
    const size_t tag = fileName.rfind(".staged");
    if (tag == std::string::npos || tag == 0) return 0;
    size_t at = tag + 7;
    long pid = 0, count = 0;
    if (!ReadDigits(fileName, at, pid) || at >= fileName.size() || fileName[at] != '_') return 0;
    ++at;
    if (!ReadDigits(fileName, at, count)) return 0;
    // Nothing follows, or one extension the writer kept (".gz", ".xlsx").
    if (at < fileName.size()) {
        if (fileName[at] != '.' || at + 1 == fileName.size()) return 0;
        if (fileName.find_first_of("./", at + 1) != std::string::npos) return 0;
    }
    return pid;
}

int RemoveStaleStagedFiles(const std::filesystem::path& folder) {
    int removed = 0;
    std::error_code ec;
    std::filesystem::directory_iterator entries(folder, ec);
    if (ec) return 0;
    for (const std::filesystem::directory_entry& entry : entries) {
        std::error_code entryError;
        if (!entry.is_regular_file(entryError)) continue;
        if (!ProcessHasEnded(StagedFileProcess(entry.path().filename().string()))) continue;
        if (std::filesystem::remove(entry.path(), entryError)) ++removed;
    }
    return removed;
}

StagedFile::StagedFile(std::filesystem::path target, StagedEnding ending)
    : m_target(std::move(target)), m_staged(StagedNameFor(m_target, ending)) {
    RemoveStaleStagedFilesOnce(m_staged.parent_path());
}

StagedFile::~StagedFile() { Discard(); }

bool StagedFile::Commit() {
    if (m_settled) return false;
    if (StagedCommitHook hook = g_commitHook.load()) hook(m_staged, m_target);
    std::error_code ec;
    std::filesystem::rename(m_staged, m_target, ec);
    if (ec) {
        Discard();
        return false;
    }
    m_settled = true;
    return true;
}

void StagedFile::Discard() {
    if (m_settled) return;
    m_settled = true;
    std::error_code ignored;
    std::filesystem::remove(m_staged, ignored);
}

void SetStagedCommitHookForTesting(StagedCommitHook hook) { g_commitHook.store(hook); }
