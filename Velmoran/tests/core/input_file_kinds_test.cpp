// Every reader of a person's files takes a regular file only: a FIFO (which would keep the read
// waiting for a writer that never comes), a folder, a socket or a device behind a link, put where
// a motion table, a text table, a model file, a task signal file or an area file belongs, is
// refused at once, naming the file and saying "it is not a file".
#include "core/ModelFiles.h"
#include "core/MotionTable.h"
#include "core/StructuralConnectivityFiles.h"
#include "core/TaskSignalFiles.h"
#include "core/TextNumberTable.h"

#include "../temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A listening Unix socket at `path`, closed with the object.
class BoundSocket {
public:
    explicit BoundSocket(const fs::path& path) : m_socket(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        m_bound = ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~BoundSocket() { ::close(m_socket); }
    bool Bound() const { return m_bound; }

private:
    int m_socket;
    bool m_bound = false;
};

// What a reader itself said about `file`: its error, or "read" when it took the file.
using Reader = std::function<std::string(const fs::path& file)>;

TEST(InputFileKinds, AFifoAFolderASocketOrADeviceIsRefusedAsNoFileByEveryReader) {
    const struct {
        const char* name;
        Reader read;
    } readers[] = {
        {"motion table", [](const fs::path& file) {
             std::vector<MOTIONPAR> table;
             std::string error;
             return ReadMotionTableOfSeries(file, 1, table, error) ? "read" : error;
         }},
        {"text table", [](const fs::path& file) {
             std::vector<float> values;
             std::string error, unreadable;
             return ReadColumnMajorNumbers(file, 1, 1, values, error, unreadable) ? "read" : error + unreadable;
         }},
        {"activation file", [](const fs::path& file) {
             std::vector<ACTIVEPAR> values;
             std::string error;
             return ReadActivationFile(file, 84, values, error) ? "read" : error;
         }},
        {"causal connectivity file", [](const fs::path& file) {
             int subjects = 0;
             std::string error;
             return CountSubjects(file, 84 * 84 * sizeof(PBCONNPR), subjects, error) ? "read" : error;
         }},
        {"task signal file", [](const fs::path& file) {
             TASKPARSSINGLEMODE paradigm;
             std::string error;
             return ReadTaskSignalSingleMode(file, paradigm, error) ? "read" : error;
         }},
        {"area Pixels file", [](const fs::path& file) {
             AreaVoxelCounts counts;
             std::string problem;
             return ReadAreaVoxelCounts(file, counts, problem) ? "read" : problem;
         }},
        {"area matrix file", [](const fs::path& file) {
             AreaMatrixReader reader;
             std::string problem;
             return reader.Open(file, AreaVoxelCounts{{1}}, problem) ? "read" : problem;
         }},
    };
    TempFolder folder;
    const fs::path fifo = folder.Path() / "fifo.dat";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    fs::create_directory(folder.Path() / "folder.dat");
    const BoundSocket socket(folder.Path() / "socket.dat");
    ASSERT_TRUE(socket.Bound());
    fs::create_symlink("/dev/null", folder.Path() / "device.dat");
    for (const auto& reader : readers) {
        for (const char* kind : {"fifo.dat", "folder.dat", "socket.dat", "device.dat"}) {
            const std::string said = reader.read(folder.Path() / kind);
            EXPECT_NE(std::string::npos, said.find(kind)) << reader.name << " names the file: " << said;
            EXPECT_NE(std::string::npos, said.find("it is not a file")) << reader.name << ", " << kind << ": " << said;
        }
    }
    // The whole-brain records' reader names the file that is none.
    ConnectivityRecordReader records;
    std::string problem;
    EXPECT_FALSE(records.Open(fifo, 84, problem));
    EXPECT_EQ(fifo.string() + " (it is not a file)", problem);
    EXPECT_EQ(0, records.RecordCount());
}

}  // namespace
