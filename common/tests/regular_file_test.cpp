// Reading what a person hands the program: only a regular file is opened, never waited on (a FIFO,
// a socket, a folder, a device behind a link are refused as no file); a text table's byte-order
// mark is no part of its text; a quoted word shows what does not print.
#include "velmoran_common/regular_file.h"
#include "velmoran_common/shown_text.h"
#include "velmoran_common/text_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class RegularFile : public testing::Test {
protected:
    void SetUp() override {
        std::string name = (fs::temp_directory_path() / "regular-file-XXXXXX").string();
        ASSERT_NE(nullptr, ::mkdtemp(name.data()));
        m_folder = name;
    }
    void TearDown() override {
        if (m_socket >= 0) ::close(m_socket);
        std::error_code ec;
        fs::remove_all(m_folder, ec);
    }
    fs::path Write(const std::string& name, const std::string& bytes) {
        std::ofstream(m_folder / name, std::ios::binary) << bytes;
        return m_folder / name;
    }
    // A listening Unix socket at `name`: open() itself refuses one.
    fs::path Socket(const std::string& name) {
        const fs::path path = m_folder / name;
        m_socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(0, ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address)) << path;
        return path;
    }

    fs::path m_folder;
    int m_socket = -1;
};

TEST_F(RegularFile, AnythingButARegularFileIsRefusedAtOnceAsNoFile) {
    const fs::path fifo = m_folder / "rp_fifo.txt";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    fs::create_directory(m_folder / "folder.txt");
    fs::create_symlink("/dev/null", m_folder / "device.txt");
    fs::create_symlink(fifo, m_folder / "link_to_fifo.txt");
    fs::create_symlink(m_folder / "gone.txt", m_folder / "broken.txt");
    const struct {
        fs::path path;
        std::string reason;
    } cases[] = {
        {fifo, "it is not a file"},  // opening it for reading waits for a writer that never comes
        {m_folder / "folder.txt", "it is not a file"},
        {Socket("socket.txt"), "it is not a file"},
        {m_folder / "device.txt", "it is not a file"},
        {m_folder / "link_to_fifo.txt", "it is not a file"},
        {m_folder / "missing.txt", "No such file or directory"},
        {m_folder / "broken.txt", "No such file or directory (a link to " + (m_folder / "gone.txt").string() + ")"},
    };
    for (const auto& c : cases) {
        std::string reason;
        EXPECT_EQ(-1, OpenRegularFileForReading(c.path, reason)) << c.path;
        EXPECT_EQ(c.reason, reason) << c.path;
        EXPECT_FALSE(IsReadableRegularFile(c.path)) << c.path;
        std::string bytes = "kept", why;
        EXPECT_FALSE(ReadRegularFile(c.path, bytes, why)) << c.path;
        EXPECT_EQ(c.reason, why) << c.path;
        EXPECT_EQ("kept", bytes) << "left as it was";
        RegularFileStream stream;
        EXPECT_FALSE(stream.Open(c.path, why)) << c.path;
        EXPECT_EQ(c.reason, why) << c.path;
        char byte = 0;
        EXPECT_FALSE(stream.read(&byte, 1)) << "a refused stream reads nothing";
    }
}

TEST_F(RegularFile, ARegularFileOrALinkToOneReadsWholeWithBlockingReads) {
    const std::string bytes("0123456789\0abc", 14);
    const fs::path file = Write("table.dat", bytes);
    fs::create_symlink(file, m_folder / "link.dat");
    for (const fs::path& path : {file, m_folder / "link.dat"}) {
        std::string reason;
        const int descriptor = OpenRegularFileForReading(path, reason);
        ASSERT_GE(descriptor, 0) << reason;
        EXPECT_EQ(0, ::fcntl(descriptor, F_GETFL) & O_NONBLOCK) << "reads block as on any file";
        EXPECT_NE(0, ::fcntl(descriptor, F_GETFD) & FD_CLOEXEC) << "a started program does not inherit it";
        ::close(descriptor);
        std::string read;
        ASSERT_TRUE(ReadRegularFile(path, read, reason)) << reason;
        EXPECT_EQ(bytes, read);
        RegularFileStream stream;
        ASSERT_TRUE(stream.Open(path, reason)) << reason;
        EXPECT_EQ(14u, stream.Size());
        stream.seekg(11);
        char tail[4] = {};
        stream.read(tail, 4);
        EXPECT_EQ(3, stream.gcount());
        EXPECT_EQ("abc", std::string(tail, 3));
    }
}

TEST_F(RegularFile, ALeadingByteOrderMarkIsNoPartOfAText) {
    const struct {
        std::string bytes, text;
    } cases[] = {
        {"\xEF\xBB\xBF" "1 2\r\n", "1 2\r\n"},
        {"1 2\r\n", "1 2\r\n"},
        {"\xEF\xBB\xBF", ""},
        {"\xEF\xBB\xBF\xEF\xBB\xBF" "1", "\xEF\xBB\xBF" "1"},  // one mark only: a second is text
        {"\xEF\xBB" "1", "\xEF\xBB" "1"},                        // no whole mark
        {" \xEF\xBB\xBF" "1", " \xEF\xBB\xBF" "1"},              // not at the start
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.text, WithoutByteOrderMark(c.bytes));
        std::string text, reason;
        ASSERT_TRUE(ReadTextFile(Write("t.txt", c.bytes), text, reason)) << reason;
        EXPECT_EQ(c.text, text);
        RegularFileStream stream;
        ASSERT_TRUE(stream.Open(m_folder / "t.txt", reason)) << reason;
        SkipByteOrderMark(stream);
        std::ostringstream rest;
        rest << stream.rdbuf();
        EXPECT_EQ(c.text, rest.str());
    }
}

TEST(ShownText, CharactersThatDoNotPrintAreWrittenOut) {
    const struct {
        std::string text, shown;
    } cases[] = {
        {"1.63224361e-01", "1.63224361e-01"},
        {"\xEF\xBB\xBF" "1.63224361e-01", "<U+FEFF>1.63224361e-01"},
        {"0.2\xC2\xA0" "0.3", "0.2<U+00A0>0.3"},          // no-break space
        {"a\xE2\x80\x8B" "b", "a<U+200B>b"},              // zero-width space
        {"x\x01y\x7F", "x\\x01y\\x7F"},                   // controls
        {"tab\there", "tab\\x09here"},
        {"caf\xE9", "caf\\xE9"},                          // Latin-1, no UTF-8
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},              // an encoded surrogate
        {"\xC0\xAF", "\\xC0\\xAF"},                       // an overlong slash
        {"\xEF\xBB", "\\xEF\\xBB"},                       // a cut sequence
        {"Prüfung \xF0\x9F\xA7\xA0", "Prüfung \xF0\x9F\xA7\xA0"},  // printing characters stand as they are
    };
    for (const auto& c : cases) EXPECT_EQ(c.shown, ShownText(c.text)) << c.text;
}

// A message quotes at most a line's worth of a text: its first 80 characters (each written out as
// above, a character cut in two never), then "…". A 31 MB spreadsheet cell makes no 31 MB message.
TEST(ShownText, ALongTextIsQuotedALinesWorth) {
    const std::string euro = "\xE2\x82\xAC", ellipsis = "\xE2\x80\xA6";
    std::string tabs;
    for (int k = 0; k < 80; ++k) tabs += "\\x09";
    const struct {
        std::string text, shown;
    } cases[] = {
        {std::string(80, 'x'), std::string(80, 'x')},
        {std::string(81, 'x'), std::string(80, 'x') + ellipsis},
        {std::string(31 << 20, '7'), std::string(80, '7') + ellipsis},
        {std::string(79, 'x') + euro + euro, std::string(79, 'x') + euro + ellipsis},
        {std::string(200, '\t'), tabs + ellipsis},
    };
    for (const auto& c : cases) EXPECT_EQ(c.shown, ShownText(c.text)) << c.text.substr(0, 100);
}

}  // namespace
