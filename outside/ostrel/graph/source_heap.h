#pragma once
// The frontier of a Dijkstra search: a binary min-heap of (distance, node) entries, ordered by
// distance and then node, so equal distances come out in node order as a scan over the nodes would
// give them. Entries are never updated in place: a shorter distance pushes a new entry and the
// search skips the old one when it comes up. At the sparsities brain networks are thresholded to,
// this visits each edge once and few entries, where a scan for the nearest node reads every node
// once per settled node.

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace ostrel {

class SourceHeap {
public:
    using Entry = std::pair<double, int>;

    void Clear() { m_entries.clear(); }
    bool Empty() const { return m_entries.empty(); }
    void Push(double distance, int node) {
        m_entries.emplace_back(distance, node);
        std::push_heap(m_entries.begin(), m_entries.end(), std::greater<Entry>());
    }
    Entry Pop() {
        std::pop_heap(m_entries.begin(), m_entries.end(), std::greater<Entry>());
        const Entry top = m_entries.back();
        m_entries.pop_back();
        return top;
    }

private:
    std::vector<Entry> m_entries;
};

}  // namespace ostrel
