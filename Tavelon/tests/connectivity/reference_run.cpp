/*
 * Hands a series and its region table to the Python reference script and returns the numbers it
 * prints. The samples and a label volume built from the table go to raw files in a temporary
 * directory, and the grid, time points, region count and any int16 scaling go on the command line.
 * The printed numbers are read back through a pipe, and the directory is removed before returning.
 */
#include "reference_run.h"
#include "shell_quoted.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

std::vector<double> RunConnectivityReference(const std::string& mode, const nifti_image* image, const BAMASKPAR* table,
                                             int n, int timePoints) {
    // The process id keeps test processes that run at the same time out of each other's files.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("connectivity_reference_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const int volume = image->nx * image->ny * image->nz;
    {
        // The inner block closes both streams, and so flushes them, before the script opens the
        // files.
        std::ofstream data(dir / "data.raw", std::ios::binary);
        const std::streamsize bytes = image->datatype == DT_INT16_CODE ? sizeof(int16_t) : sizeof(float);
        data.write(static_cast<const char*>(image->data), bytes * volume * timePoints);
        std::vector<int32_t> labels(volume, 0);
        // Slot k holds label k, so slot 0 is passed over and 0 stays the background.
        for (int k = 1; k <= n; ++k)
            for (int v = 0; v < table[k].nVoxels; ++v) {
                const BACOORdPAR& c = table[k].pstVoxels[v];
                labels[c.x + image->nx * (c.y + image->ny * c.z)] = k;
            }
        std::ofstream out(dir / "labels.raw", std::ios::binary);
        out.write(reinterpret_cast<const char*>(labels.data()), static_cast<std::streamsize>(sizeof(int32_t)) * volume);
    }
    std::string command =
        ShellQuoted(VELMORAN_PYTHON) + " " + ShellQuoted(VELMORAN_TEST_DATA "/connectivity/connectivity_reference.py") +
        " " + mode + " " + ShellQuoted((dir / "data.raw").string()) + " " + ShellQuoted((dir / "labels.raw").string()) +
        " " + std::to_string(image->nx) + " " + std::to_string(image->ny) + " " + std::to_string(image->nz) + " " +
        std::to_string(timePoints) + " " + std::to_string(n);
    if (image->datatype == DT_INT16_CODE) {
        // The stored numbers with the header's scaling, which the script reads by NIfTI's rule.
        char scaling[64];
        // Nine significant digits bring a float back unchanged.
        std::snprintf(scaling, sizeof scaling, " int16 %.9g %.9g", image->scl_slope, image->scl_inter);
        command += scaling;
    }
    std::vector<double> values;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        // Reading ends at the first text that is not a number, or at the end of the output.
        double v = 0.0;
        while (std::fscanf(pipe, "%lf", &v) == 1) values.push_back(v);
        pclose(pipe);
    }
    std::filesystem::remove_all(dir);
    return values;
}
