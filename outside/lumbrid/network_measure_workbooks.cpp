#include "lumbrid/network_measure_workbooks.h"

#include "lumbrid/KVQ_Excel.h"
#include "tavelon/tavelon_records.h"

#include "betweenness.h"
#include "graph_lengths.h"
#include "graph_measures.h"

#include <cstdio>

std::string NetworkMeasureName(NetworkMeasure measure) {
    switch (measure) {
        case NetworkMeasure::GlobalEfficiency: return "GlobalEfficiency";
        case NetworkMeasure::LocalEfficiency: return "LocalEfficiency";
        case NetworkMeasure::CharacteristicPathLength: return "ShortestPathLength";
        case NetworkMeasure::SmallWorldness: return "SmallWorldness";
        case NetworkMeasure::NodalPathLength: return "NodalShortestPathLength";
        case NetworkMeasure::NodalGlobalEfficiency: return "NodalGlobalEfficiency";
        case NetworkMeasure::NodalLocalEfficiency: return "NodalLocalEfficiency";
        case NetworkMeasure::Centrality: return "Centrality";
        case NetworkMeasure::NetworkDegree: return "Degree";
        case NetworkMeasure::NetworkClustering: return "Cluster";
        case NetworkMeasure::NodalDegree: return "NodalDegree";
    }
    return "Measure";
}

bool IsNodalMeasure(NetworkMeasure measure) {
    switch (measure) {
        case NetworkMeasure::NodalPathLength:
        case NetworkMeasure::NodalGlobalEfficiency:
        case NetworkMeasure::NodalLocalEfficiency:
        case NetworkMeasure::Centrality:
        case NetworkMeasure::NodalDegree: return true;
        default: return false;
    }
}

std::filesystem::path NetworkMeasureWorkbookPath(const std::filesystem::path& folder, NetworkMeasure measure,
                                                 const EXCELINPUTPAR& settings, float sparsity) {
    static const char* const kModes[] = {"BA", "AAL", "LocalBA"};
    const char* mode = settings.nNetworkMode >= 0 && settings.nNetworkMode <= 2 ? kModes[settings.nNetworkMode]
                                                                                 : "Network";
    char sparsityText[32];
    std::snprintf(sparsityText, sizeof sparsityText, "%g", static_cast<double>(sparsity));
    std::string name = NetworkMeasureName(measure) + "_" + mode + "_" + sparsityText;
    if (settings.nFirst == 1) name += "_Area" + std::to_string(settings.nFourth);
    return folder / (name + ".xlsx");
}

std::vector<float> ComputeNetworkMeasure(NetworkMeasure measure, const float* lengths, const float* pathLengths,
                                         int n) {
    std::vector<float> nodal(n > 0 ? n : 0);
    switch (measure) {
        case NetworkMeasure::GlobalEfficiency:
            return {static_cast<float>(ostrel::GlobalEfficiency(pathLengths, n))};
        case NetworkMeasure::LocalEfficiency: return {static_cast<float>(ostrel::LocalEfficiency(lengths, n))};
        case NetworkMeasure::CharacteristicPathLength:
            return {static_cast<float>(ostrel::CharacteristicPathLength(pathLengths, n))};
        case NetworkMeasure::SmallWorldness: return {static_cast<float>(ostrel::SmallWorldness(lengths, n))};
        case NetworkMeasure::NetworkDegree: return {static_cast<float>(ostrel::MeanDegree(lengths, n))};
        case NetworkMeasure::NetworkClustering: return {static_cast<float>(ostrel::MeanClustering(lengths, n))};
        case NetworkMeasure::NodalPathLength: ostrel::NodalPathLength(pathLengths, n, nodal.data()); break;
        case NetworkMeasure::NodalGlobalEfficiency: ostrel::NodalEfficiency(pathLengths, n, nodal.data()); break;
        case NetworkMeasure::NodalLocalEfficiency: ostrel::NodalLocalEfficiency(lengths, n, nodal.data()); break;
        case NetworkMeasure::NodalDegree: ostrel::NodalDegree(lengths, n, nodal.data()); break;
        case NetworkMeasure::Centrality: {
            ostrel::EdgeRows rows;
            ostrel::ReadEdgeRows(lengths, n, rows);
            if (n > 0) ostrel::BetweennessCentrality(rows, nodal.data());
            break;
        }
    }
    return nodal;
}

int NetworkMeasureWorkbooks::Output(NetworkMeasure measure, const float* lengths, const float* pathLengths,
                                    const EXCELINPUTPAR& settings, int record, int isLast) {
    const std::filesystem::path path = NetworkMeasureWorkbookPath(m_folder, measure, settings, m_sparsity);
    std::unique_ptr<KVQ_Excel>& excel = m_workbooks[path];
    if (!excel) {
        excel = std::make_unique<KVQ_Excel>();
        excel->SetMessageSink(m_sink);
        std::vector<std::string> records;
        for (int r = 0; r < m_recordCount; ++r) records.push_back("Record " + std::to_string(r + 1));
        std::error_code ignored;
        std::filesystem::create_directories(m_folder, ignored);  // a failure shows as the write's
        excel->BeginResultWorkbook(path, std::move(records));
    }
    std::vector<float> values = ComputeNetworkMeasure(measure, lengths, pathLengths, settings.nNodes);
    return excel->OutputMaskExcel(values.data(), static_cast<int>(values.size()), record, isLast);
}
