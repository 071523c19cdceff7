// Messages name the work an operation does, never the operation's name in the code: every method of
// the facade has its words, and a refusal of an operation's arguments starts with them.

#include "frame/facade_work.h"
#include "tavelon/KVQ_fMRIProcessing.h"
#include "velmoran_common/message_sink.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>

namespace {

// The method names the facade's header declares.
std::set<std::string> DeclaredFacadeMethods() {
    std::ifstream header(std::string(VELMORAN_SOURCE_DIR) + "/Tavelon/include/tavelon/KVQ_fMRIProcessing.h");
    // A declaration starts one indent in; its name is the word right before the first "(".
    const std::regex declaration(R"(^    [A-Za-z_][^(]* \**~?([A-Za-z_][A-Za-z_0-9]*)\()");
    std::set<std::string> names;
    bool inFacade = false;
    for (std::string line; std::getline(header, line);) {
        if (line.rfind("class KVQ_fMRIProcessing", 0) == 0) inFacade = true;
        if (inFacade && line.rfind("private:", 0) == 0) break;
        std::smatch match;
        if (inFacade && std::regex_search(line, match, declaration)) names.insert(match[1]);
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
