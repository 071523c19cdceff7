#pragma once
// What the harnoch tests share: where pydicom's sample files are, a sink that records messages,
// and a scratch folder per test.

#include "velmoran_common/message_sink.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

inline const std::filesystem::path kPydicomFiles = "/usr/lib/python3/dist-packages/pydicom/data/test_files";

class RecordedMessages : public MessageSink {
public:
    void ShowMessage(const std::string& text, const std::string&, MessageSeverity) override { texts.push_back(text); }
    std::vector<std::string> texts;
};

// A fresh empty folder under the test's temporary directory, removed with the object. Its name
// carries the process id: two runs of the tests at once (two build trees, a shard of each) must
// not clear each other's files.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& name)
        : m_path(std::filesystem::path(::testing::TempDir()) /
                 ("harnoch_" + name + "_" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};
