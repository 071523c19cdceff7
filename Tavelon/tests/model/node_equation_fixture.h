#pragma once
// The image and lists of testdata/model/node_equation_reference.txt (make_node_equation_reference.py):
// 84 regions of two voxels, 40 volumes, ten regions with encoding lists; and the reader of the file.

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "model_fixture.h"

namespace model_test {

constexpr int kEquationRegions = 10;

inline RegionImage NodeEquationImage() {
    return MakeRegionImage(84, 2, 40, [](int r, int v, int t) {
        return 100.0f + 10.0f * r + ((t * t * (r + 1) + 7 * t + 3 * v + 5 * r) % 23) / 4.0f;
    });
}

// Lists 0 and 1 of the ten regions; the values are the encoding weights NewDCMFDomainREGPar copies.
inline std::vector<DCMIOBAENCODEPAR> NodeEquationLists() {
    const std::vector<std::pair<std::vector<int>, std::vector<int>>> lists = {
        {{1, 2}, {3}}, {{0}, {}}, {{}, {}}, {{4, 5, 6}, {7, 8}}, {{}, {9}},
        {{6}, {}},     {{7}, {}}, {{8}, {}}, {{9}, {}},          {{0}, {}}};
    std::vector<DCMIOBAENCODEPAR> records(kEquationRegions);
    for (int i = 0; i < kEquationRegions; ++i)
        for (int list = 0; list < 2; ++list) {
            const std::vector<int>& regions = list == 0 ? lists[i].first : lists[i].second;
            records[i].nCount[list] = static_cast<int>(regions.size());
            for (size_t k = 0; k < regions.size(); ++k) {
                records[i].nIndex[list][k] = regions[k];
                records[i].fValue[list][k] = 0.125f * (1 + static_cast<int>(k)) * (list == 0 ? 1 : 2);
            }
        }
    return records;
}

struct NodeEquationReference {
    std::map<int, std::vector<double>> series, spectral;       // region -> b0, list-0, list-1 coefficients
    std::map<std::pair<int, int>, std::pair<double, double>> input;  // (region, bin) -> residual spectrum
};

inline NodeEquationReference ReadNodeEquationReference() {
    std::ifstream in(std::string(VELMORAN_SOURCE_DIR) + "/testdata/model/node_equation_reference.txt");
    NodeEquationReference reference;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind;
        int region;
        fields >> kind >> region;
        if (kind == "input") {
            int bin;
            double re, im;
            fields >> bin >> re >> im;
            reference.input[{region, bin}] = {re, im};
        } else {
            std::vector<double>& x = kind == "series" ? reference.series[region] : reference.spectral[region];
            double value;
            while (fields >> value) x.push_back(value);
        }
    }
    return reference;
}

}  // namespace model_test
