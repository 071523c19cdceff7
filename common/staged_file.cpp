#include "velmoran_common/staged_file.h"

#include <atomic>
#include <string>
#include <system_error>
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

}  // namespace

StagedFile::StagedFile(std::filesystem::path target, StagedEnding ending)
    : m_target(std::move(target)), m_staged(StagedNameFor(m_target, ending)) {}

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
