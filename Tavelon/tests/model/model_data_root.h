#pragma once
// The model tests on the data root that prepare-data-root writes from the real atlases (prepared once
// per build, Quorvel/tests/prepared_data_root.h), and the reference scripts of testdata/model that
// they run with Debian's Python.

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "prepared_data_root.h"
#include "velmoran_common/data_root.h"

namespace model_test {

// What `VELMORAN_PYTHON testdata/model/SCRIPT ARGUMENTS` prints on its standard output; status is its
// exit status (-1 when it could not be run).
inline std::string ReferenceScriptOutput(const std::string& script, const std::string& arguments, int& status) {
    const std::string command = std::string("'") + VELMORAN_PYTHON + "' '" + VELMORAN_TEST_DATA + "/model/" + script +
                                "' " + arguments;
    std::string output;
    status = -1;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
    const int result = pclose(pipe);
    status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return output;
}

// The "name value" lines a checking script prints, by name.
inline std::map<std::string, std::string> ReferenceScriptFacts(const std::string& script, const std::string& arguments) {
    int status = 0;
    std::istringstream lines(ReferenceScriptOutput(script, arguments, status));
    std::map<std::string, std::string> facts;
    std::string name, value;
    while (lines >> name && std::getline(lines >> std::ws, value)) facts[name] = value;
    facts["exit_status"] = std::to_string(status);
    return facts;
}

inline std::string Quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

}  // namespace model_test
