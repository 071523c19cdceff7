#pragma once
// Runs a reference computation in Debian's Python (numpy / scipy) at test time. The script gets the
// path of a float64 input file as sys.argv[1] and writes float64 values to sys.argv[2].

#include "shell_quoted.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

inline std::vector<double> RunPythonReference(const std::string& script, const std::vector<double>& input) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("tavelon_ref_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path scriptPath = dir / "reference.py";
    const fs::path inPath = dir / "input.f64";
    const fs::path outPath = dir / "output.f64";
    std::ofstream(scriptPath) << script;
    {
        std::ofstream in(inPath, std::ios::binary);
        in.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size() * sizeof(double)));
    }
    fs::remove(outPath);
    const std::string command = ShellQuoted(VELMORAN_PYTHON) + " " + ShellQuoted(scriptPath.string()) + " " +
                                ShellQuoted(inPath.string()) + " " + ShellQuoted(outPath.string());
    std::vector<double> output;
    if (std::system(command.c_str()) == 0) {
        std::ifstream out(outPath, std::ios::binary | std::ios::ate);
        const auto bytes = static_cast<size_t>(out.tellg());
        output.resize(bytes / sizeof(double));
        out.seekg(0);
        out.read(reinterpret_cast<char*>(output.data()), static_cast<std::streamsize>(bytes));
    }
    fs::remove_all(dir);
    return output;
}

// Writes `folder`/`name` with scipy.io.savemat; `variables` is a Python dict expression such as
// "{'Affine': np.eye(4)}". Returns the file's path (the file is missing if Python failed).
inline std::filesystem::path WriteMatFileWithScipy(const std::filesystem::path& folder, const std::string& name,
                                                   const std::string& variables) {
    const std::filesystem::path path = folder / name;
    const std::filesystem::path script = folder / "save_mat.py";
    std::ofstream(script) << "import sys, numpy as np, scipy.io\nscipy.io.savemat(sys.argv[1], " << variables << ")\n";
    const std::string command =
        ShellQuoted(VELMORAN_PYTHON) + " " + ShellQuoted(script.string()) + " " + ShellQuoted(path.string());
    if (std::system(command.c_str()) != 0) std::filesystem::remove(path);
    return path;
}
