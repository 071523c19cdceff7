// Messages name the work an operation does, never the operation's name in the code: every method of
// the facade has its words, and a refusal of an operation's arguments starts with them.

#include "frame/facade_work.h"
#include "tavelon/KVQ_fMRIProcessing.h"
#include "velmoran_common/message_sink.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <set>
#include <string>

namespace {

// The name right before the first "(" of a declaration that starts one indent in ("    type name("
// or "    type* ~name("), or "" for any other line.
std::string DeclaredName(const std::string& line) {
    const auto isWordStart = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_'; };
    const auto isWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; };
    constexpr size_t kIndent = 4;
    if (line.size() <= kIndent || line.compare(0, kIndent, "    ") != 0 || !isWordStart(line[kIndent])) return {};
    const size_t open = line.find('(');
    if (open == std::string::npos) return {};
    size_t start = open;
    while (start > kIndent && isWord(line[start - 1])) --start;
    if (start == open || !isWordStart(line[start])) return {};
    size_t before = start;
    if (line[before - 1] == '~') --before;
    while (line[before - 1] == '*') --before;
    if (before - 1 <= kIndent || line[before - 1] != ' ') return {};
    return line.substr(start, open - start);
}

// The method names the facade's header declares.
std::set<std::string> DeclaredFacadeMethods() {
    std::ifstream header(std::string(VELMORAN_SOURCE_DIR) + "/Tavelon/include/tavelon/KVQ_fMRIProcessing.h");
    std::set<std::string> names;
    bool inFacade = false;
    for (std::string line; std::getline(header, line);) {
        if (line.rfind("class KVQ_fMRIProcessing", 0) == 0) inFacade = true;
        if (inFacade && line.rfind("private:", 0) == 0) break;
        if (!inFacade) continue;
        if (std::string name = DeclaredName(line); !name.empty()) names.insert(name);
    }
    return names;
}

}  // namespace

TEST(FacadeWork, EveryFacadeMethodHasWordsOfItsOwn) {
    const std::set<std::string> methods = DeclaredFacadeMethods();
    ASSERT_GT(methods.size(), 150u) << "the header was not read";
    const std::string unknown = FacadeWork("NoSuchOperation");
    for (const std::string& method : methods) {
        if (method == "Implementation") continue;  // the forwarding bodies' access, no operation
        EXPECT_NE(unknown, FacadeWork(method)) << method;
    }
    EXPECT_EQ("fit the covariate regression", FacadeWork("ObtainRegressCoefNew"));
}

// A refusal of an operation's arguments says what could not be done and why.
TEST(FacadeWork, ARefusedOperationSaysWhatItsWorkIs) {
    KVQ_fMRIProcessing processing;
    RecordingSink messages;
    processing.SetMessageSink(&messages);
    EXPECT_EQ(nullptr, processing.ObtainFreqEnergy(nullptr, nullptr, 0, 0, nullptr, nullptr, 0));
    EXPECT_EQ(std::vector<std::string>{"Could not compute the frequency energies: the region count 0 is outside 1 to "
                                       "512; nothing was simulated."},
              messages.messages);
}
