#pragma once
// The eleven graph measures of the network commands, by name: one call computes one measure of one
// network from its distance matrix and shortest path lengths (graph_measures.h and betweenness.h
// give each measure's definition and reference). The spreadsheet layer writes the values out.

#include <string>
#include <vector>

enum class NetworkMeasure {
    GlobalEfficiency,
    LocalEfficiency,
    CharacteristicPathLength,
    SmallWorldness,
    NodalPathLength,
    NodalGlobalEfficiency,
    NodalLocalEfficiency,
    Centrality,
    NetworkDegree,
    NetworkClustering,
    NodalDegree,
};

// The measure's name as its workbook carries it, e.g. "GlobalEfficiency", "NodalShortestPathLength".
std::string NetworkMeasureName(NetworkMeasure measure);
// True for the measures with one value per node.
bool IsNodalMeasure(NetworkMeasure measure);

// The measure of one network of n nodes: `lengths` is its distance matrix (10000 = no edge),
// `pathLengths` its all-pairs shortest path lengths (read only by the path and efficiency
// measures, may be null for the others). One value, or n for a nodal measure.
std::vector<float> ComputeNetworkMeasure(NetworkMeasure measure, const float* lengths, const float* pathLengths,
                                         int n);
