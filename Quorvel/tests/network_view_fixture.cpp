#include "network_view_fixture.h"

#include <cstdio>

std::vector<std::string> RunNetworkViewReference(const std::string& arguments) {
    const std::string command = std::string("'") + VELMORAN_PYTHON + "' '" + VELMORAN_TEST_DATA +
                                "/quorvel/network_view_reference.py' " + arguments;
    std::vector<std::string> lines;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return lines;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) lines.emplace_back(buffer);
    if (::pclose(pipe) != 0) lines.clear();
    return lines;
}

void NetworkViewTest::SetUp() {
    std::string why;
    if (UsePreparedDataRoot(why).empty()) GTEST_SKIP() << why;
    templ = ReadDataRootImage(kRenderTemplate);
    labels = ReadDataRootImage(labelsFile_);
    ASSERT_TRUE(templ && labels);
    facade.SetMessageSink(&messages);
}
