#pragma once
// Small hand-made models and paradigms for the task activation and simulation tests.

#include <vector>

#include "QZ_fMRIProcessing.h"
#include "tavelon/tavelon_records.h"
#include "velmoran_common/records.h"
#include "velmoran_common/windows_rand.h"

namespace model_test {

// n regions with the given initial values and constant terms, inputs added one by one; Finish()
// derives the output lists as the regression does.
struct ToyModel {
    std::vector<MLREGPAR> records;

    explicit ToyModel(int n, float initial = 0.0f, float constant = 0.0f) : records(n) {
        for (MLREGPAR& r : records) {
            r.fInitial = initial;
            r.fConstant = constant;
        }
    }
    ToyModel& Input(int target, int source, float coefficient, int list = 0) {
        MLREGPAR& r = records[target];
        r.fCoef[list][r.nCount[list]] = coefficient;
        r.nIndex[list][r.nCount[list]++] = source;
        return *this;
    }
    ToyModel& Finish() {
        QZ_fMRIProcessing q;
        q.DeriveOutputLists(static_cast<int>(records.size()), records.data());
        return *this;
    }
    int n() const { return static_cast<int>(records.size()); }
    MLREGPAR* data() { return records.data(); }
};

// A random model: every region has up to `inputs` list-0 inputs (and one list-1 input every third
// region) with positive coefficients, initial values and constants in [0, 1).
inline ToyModel RandomModel(int n, int inputs, uint32_t seed) {
    WindowsRandom random(seed);
    auto uniform = [&random] { return random.Next() / 32768.0f; };
    ToyModel m(n);
    for (int i = 0; i < n; ++i) {
        m.records[i].fInitial = uniform();
        m.records[i].fConstant = 0.2f * uniform();
        const int count = random.Next() % (inputs + 1);
        for (int k = 0; k < count; ++k) m.Input(i, random.Next() % n, 0.5f * uniform() / inputs);
        if (i % 3 == 0) m.Input(i, random.Next() % n, 0.1f * uniform(), 1);
    }
    return m.Finish();
}

inline TASKPARSSINGLEMODE SingleParadigm(std::vector<uint8_t> kinds, int steps, std::vector<float> stimulus) {
    TASKPARSSINGLEMODE p;
    p.nBlocks = static_cast<int16_t>(kinds.size());
    p.nSteps = static_cast<int16_t>(steps);
    p.blockKinds = std::move(kinds);
    p.stimulus = std::move(stimulus);
    return p;
}

inline MASKPAR Chosen(int n, const std::vector<int>& regions) {
    MASKPAR m;
    m.nRegionCount = n;
    m.nChosen = static_cast<int>(regions.size());
    for (size_t k = 0; k < regions.size(); ++k) m.nIndex[k] = regions[k];
    return m;
}

// Alternating task and rest blocks, a smooth stimulus.
inline TASKPARSSINGLEMODE AlternatingParadigm(int blocks, int steps) {
    std::vector<uint8_t> kinds(blocks);
    for (int b = 0; b < blocks; ++b) kinds[b] = b % 2 == 0 ? 1 : 0;
    std::vector<float> stimulus((blocks + 1) / 2 * steps);
    for (size_t t = 0; t < stimulus.size(); ++t) stimulus[t] = 0.5f + 0.4f * static_cast<float>((t * 7) % 11) / 11.0f;
    return SingleParadigm(kinds, steps, stimulus);
}

}  // namespace model_test
