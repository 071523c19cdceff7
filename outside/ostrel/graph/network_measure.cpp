/*
 * Maps each network measure to its result name, to whether it is per node, and to the graph
 * routine that computes it. ComputeNetworkMeasure works from two inputs, the direct edge lengths
 * and the finished shortest-path lengths, and each case passes on the one its routine takes.
 * Whole-network measures come back as a single float, nodal ones as n floats in node order.
 * IsNodalMeasure has to list exactly the cases that fill the nodal buffer, or a caller relying on
 * it would misjudge the result's size.
 */
#include "ostrel/network_measure.h"

#include "graph/betweenness.h"
#include "graph/graph_lengths.h"
#include "graph/graph_measures.h"

// The strings do not always match the enumerators: CharacteristicPathLength gives
// "ShortestPathLength" and NetworkClustering gives "Cluster", so neither can be derived from the
// other.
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
        // A new nodal measure counts as whole-network until it is added above.
        default: return false;
    }
}

std::vector<float> ComputeNetworkMeasure(NetworkMeasure measure, const float* lengths, const float* pathLengths,
                                         int n) {
    // A negative n would convert to a huge size, so it yields an empty buffer instead.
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
            // Betweenness works on edge lists, so the rows are built from the direct lengths and
            // pathLengths is not used.
            ostrel::EdgeRows rows;
            ostrel::ReadEdgeRows(lengths, n, rows);
            if (n > 0) ostrel::BetweennessCentrality(rows, nodal.data());
            break;
        }
    }
    // A value matching no case also ends here, with n zeros.
    return nodal;
}
