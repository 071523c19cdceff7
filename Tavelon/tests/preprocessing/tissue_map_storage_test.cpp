// Tissue maps stored as segmentations and conversions store them: float32, uint8 as bytes, uint8 scaled
// by 1/255 or with an intercept, int16 scaled as the float32 to int16 conversion scales a map of
// probabilities, uint16, float64, and two maps of different types. The regressions and the series
// outputs read a map as its values (stored x slope + intercept, which numpy computes here from the
// stored numbers), so each gives, bit for bit, what it gives with float32 maps of those values.
#include "QZ_fMRIProcessing.h"
#include "regression_fixture.h"
#include "support/python_reference.h"
#include "velmoran_common/message_sink.h"
#include "velmoran_common/voxel_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

// How a map's values are stored: its datatype and header scaling (a slope of 0: unscaled); `unit`
// is the value a probability of 1 takes (255 for a map of bytes).
struct MapStorage {
    const char* name;
    int32_t datatype;
    float slope;
    float intercept;
    double unit;
};

constexpr MapStorage kFloat32{"float32", DT_FLOAT32_CODE, 0.0f, 0.0f, 1.0};
constexpr MapStorage kBytes{"uint8", DT_UINT8_CODE, 0.0f, 0.0f, 255.0};
constexpr MapStorage kScaledBytes{"uint8 scaled 1/255", DT_UINT8_CODE, 1.0f / 255.0f, 0.0f, 1.0};
constexpr MapStorage kBytesWithIntercept{"uint8 with an intercept", DT_UINT8_CODE, 1.0f / 128.0f, -0.25f, 1.0};
constexpr MapStorage kScaledInt16{"int16 scaled", DT_INT16_CODE, 1.0f / 32767.0f, 0.0f, 1.0};
constexpr MapStorage kUint16{"uint16", DT_UINT16_CODE, 0.0f, 0.0f, 1000.0};
constexpr MapStorage kFloat64{"float64", DT_FLOAT64_CODE, 0.0f, 0.0f, 1.0};

// One row of the table: the storage of the first map (white matter; grey matter for the motion
// regression) and of the second (CSF).
struct StorageRow {
    MapStorage first;
    MapStorage second;
};

void PrintTo(const StorageRow& row, std::ostream* out) { *out << row.first.name << " and " << row.second.name; }

// Probabilities to store under a storage.
struct StoreRequest {
    MapStorage storage;
    std::vector<double> p;
};

// The stored numbers of each request's probabilities (the nearest number the type holds, as a
// segmentation writes them) and their values as a NIfTI reader reads them: stored x slope +
// intercept in double, then float. numpy's working, one run for all requests.
struct StoredMap {
    std::vector<double> stored;
    std::vector<double> values;
};
std::vector<StoredMap> StoreWithNumpy(const std::vector<StoreRequest>& requests) {
    std::vector<double> input{static_cast<double>(requests.size())};
    for (const StoreRequest& r : requests) {
        const MapStorage& s = r.storage;
        input.insert(input.end(), {static_cast<double>(s.datatype), s.slope, s.intercept, s.unit,
                                   static_cast<double>(r.p.size())});
        input.insert(input.end(), r.p.begin(), r.p.end());
    }
    const std::vector<double> output = RunPythonReference(
        "import sys, numpy as np\n"
        "d = np.fromfile(sys.argv[1]); at = 1; out = []\n"
        "types = {2: np.uint8, 4: np.int16, 512: np.uint16, 16: np.float32, 64: np.float64}\n"
        "for _ in range(int(d[0])):\n"
        "    code, slope, inter, unit, n = d[at:at + 5]; p = d[at + 5:at + 5 + int(n)]; at += 5 + int(n)\n"
        "    dtype = types[int(code)]\n"
        "    slope, inter = (slope, inter) if slope != 0 else (1.0, 0.0)\n"
        "    target = p * unit\n"
        "    if np.issubdtype(dtype, np.integer):\n"
        "        info = np.iinfo(dtype)\n"
        "        stored = np.clip(np.round((target - inter) / slope), info.min, info.max).astype(dtype)\n"
        "    else:\n"
        "        stored = ((target - inter) / slope).astype(dtype)\n"
        "    values = (stored.astype(np.float64) * slope + inter).astype(np.float32)\n"
        "    out += [stored.astype(np.float64), values.astype(np.float64)]\n"
        "np.concatenate(out).tofile(sys.argv[2])\n",
        input);
    std::vector<StoredMap> maps;
    size_t at = 0;
    for (const StoreRequest& r : requests) {
        if (output.size() < at + 2 * r.p.size()) return {};
        StoredMap map;
        map.stored.assign(output.begin() + at, output.begin() + at + r.p.size());
        map.values.assign(output.begin() + at + r.p.size(), output.begin() + at + 2 * r.p.size());
        at += 2 * r.p.size();
        maps.push_back(std::move(map));
    }
    return maps;
}

// An image of `datatype` holding `numbers` on a grid of nx x ny x nz, with the given scaling.
ImagePtr MapImage(int nx, int ny, int nz, int32_t datatype, const std::vector<double>& numbers, float slope,
                  float intercept) {
    ImagePtr image = MakeImage(nx, ny, nz, 1, DT_UINT8_CODE);
    image->datatype = datatype;
    image->nbyper = PlainNumberBytes(datatype);
    std::free(image->data);
    image->data = std::calloc(static_cast<size_t>(NiftiDataBytes(image.get())), 1);
    image->scl_slope = slope;
    image->scl_inter = intercept;
    for (size_t v = 0; v < numbers.size(); ++v) {
        const double n = numbers[v];
        switch (datatype) {
            case DT_UINT8_CODE: static_cast<uint8_t*>(image->data)[v] = static_cast<uint8_t>(n); break;
            case DT_INT16_CODE: static_cast<int16_t*>(image->data)[v] = static_cast<int16_t>(n); break;
            case DT_UINT16_CODE: static_cast<uint16_t*>(image->data)[v] = static_cast<uint16_t>(n); break;
            case DT_FLOAT32_CODE: static_cast<float*>(image->data)[v] = static_cast<float>(n); break;
            case DT_FLOAT64_CODE: static_cast<double*>(image->data)[v] = n; break;
            default: ADD_FAILURE() << "no storage of datatype " << datatype;
        }
    }
    return image;
}

// A map as stored, and a float32 map of the values it holds.
struct StoredAndValues {
    ImagePtr stored;
    ImagePtr values;
};
StoredAndValues MapsOf(int nx, int ny, int nz, const MapStorage& storage, const StoredMap& map) {
    return {MapImage(nx, ny, nz, storage.datatype, map.stored, storage.slope, storage.intercept),
            MapImage(nx, ny, nz, DT_FLOAT32_CODE, map.values, 0.0f, 0.0f)};
}

// What a run gives: every output value in order, and the library's messages.
struct RunResult {
    std::vector<float> outputs;
    std::vector<std::string> messages;
};

void AppendVolume(RunResult& result, const nifti_image* out) {
    if (out == nullptr) {
        result.outputs.push_back(-12345.0f);  // told apart from any output
        return;
    }
    const float* values = static_cast<const float*>(out->data);
    result.outputs.insert(result.outputs.end(), values, values + int64_t{out->nx} * out->ny * out->nz);
}

void AppendSeries(RunResult& result, const float* series, int length) {
    if (series == nullptr) {
        result.outputs.push_back(-12345.0f);
        return;
    }
    result.outputs.insert(result.outputs.end(), series, series + length);
}

// The regression subject of regression_fixture.h with tissue probabilities of its own: white matter
// and CSF with some negative values (a segmentation's noise puts those voxels outside), and grey
// matter that is negative outside the brain mask, as a segment is, with a few 0 and negative values
// inside it.
struct TissueSubject {
    static constexpr int kNt = RegressionSubject::kNt;
    RegressionSubject subject;
    std::vector<double> white, csf, grey;

    TissueSubject() {
        std::mt19937 rng(23);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        for (int v = 0; v < RegressionSubject::kVoxels; ++v) {
            const bool inMask = Voxels<uint8_t>(subject.mask)[v] != 0;
            white.push_back(v % 7 == 3 ? -0.1 : unit(rng));
            csf.push_back(v % 11 == 4 ? -0.2 : unit(rng));
            grey.push_back(!inMask ? -0.2 : v % 13 == 6 ? -0.05 : v % 17 == 2 ? 0.0 : unit(rng));
        }
    }
};

// The 32875 and 32863 regressions (the covariates chosen, and the fixed nine), the motion regression
// and the principal-component regression over the whole series: every regressed volume.
enum class Regression { CovOut, Covariates, Motion, PrincipalComponents };

RunResult Regress(Regression kind, const TissueSubject& s, nifti_image* first, nifti_image* second) {
    const RegressionSubject& subject = s.subject;
    QZ_fMRIProcessing processing;
    RecordingSink sink;
    processing.SetMessageSink(&sink);
    std::vector<MOTIONPAR> motion = subject.motion;
    REGINFO all{1, 1, 1, 1, 0};
    nifti_image* mask = subject.mask.get();
    REGRESSPAR* par = nullptr;
    for (int t = 0; t < TissueSubject::kNt; ++t) {
        ImagePtr volume = subject.Volume(t);
        MOTIONPAR* m = motion.data();
        switch (kind) {
            case Regression::CovOut:
                processing.ObtainRegressCoefNew(&all, volume.get(), mask, first, second, t, TissueSubject::kNt, m,
                                                &par);
                break;
            case Regression::Covariates:
                processing.ObtainRegressCoef(volume.get(), mask, first, second, t, TissueSubject::kNt, m, &par);
                break;
            case Regression::Motion:
                processing.ObtainGrayRegressCoef(volume.get(), mask, first, t, TissueSubject::kNt, m, &par);
                break;
            case Regression::PrincipalComponents:
                processing.CorrelationMatrix(volume.get(), mask, first, second, t, TissueSubject::kNt, m, &par);
                break;
        }
    }
    RunResult result;
    for (int t = 0; t < TissueSubject::kNt && par != nullptr; ++t) {
        ImagePtr volume = subject.Volume(t);
        MOTIONPAR* m = motion.data();
        switch (kind) {
            case Regression::CovOut:
                AppendVolume(result, processing.RegressOutCovNew(&all, volume.get(), mask, first, second, t, m, par));
                break;
            case Regression::Covariates:
                AppendVolume(result, processing.RegressOutCov(volume.get(), mask, first, second, t, m, par));
                break;
            case Regression::Motion:
                AppendVolume(result, processing.RegressOutMotionPar(volume.get(), mask, first, t, m, par));
                break;
            case Regression::PrincipalComponents:
                AppendVolume(result, processing.PCARegressOutCov(volume.get(), mask, first, second, t, m, par));
                break;
        }
    }
    result.messages = sink.messages;
    return result;
}

// The series outputs on a grid that holds their fixed voxels (48, 41, 45) and (48, 41, 5): three
// int16 volumes, a mask of bytes 0, 1 and 2 (inside: 1), and two maps of probabilities with
// negative values here and there (outside the tissue-weighted means).
struct SeriesSubject {
    static constexpr int kNx = 50, kNy = 43, kNz = 46, kNt = 3;
    static constexpr int kVoxels = kNx * kNy * kNz;
    ImagePtr mask = MakeImage(kNx, kNy, kNz, 1, DT_UINT8_CODE);
    std::vector<ImagePtr> volumes;
    std::vector<double> map1, map2;

    SeriesSubject() {
        std::mt19937 rng(29);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        std::uniform_int_distribution<int> value(-300, 2000);
        for (int v = 0; v < kVoxels; ++v) {
            Voxels<uint8_t>(mask)[v] = static_cast<uint8_t>(v % 5 == 0 ? 0 : v % 9 == 0 ? 2 : 1);
            map1.push_back(v % 6 == 1 ? -0.3 : unit(rng));
            map2.push_back(v % 10 == 7 ? -0.4 : unit(rng));
        }
        for (int t = 0; t < kNt; ++t) {
            volumes.push_back(MakeImage(kNx, kNy, kNz, 1, DT_INT16_CODE));
            for (int v = 0; v < kVoxels; ++v) Voxels<int16_t>(volumes.back())[v] = static_cast<int16_t>(value(rng));
        }
    }

    // The average series (fixed voxel, mask mean, both maps' weighted means), then the series of
    // OutputTimeSeries (its weighted value at the fixed voxel, mask mean, value).
    RunResult Outputs(nifti_image* first, nifti_image* second) const {
        QZ_fMRIProcessing processing;
        RecordingSink sink;
        processing.SetMessageSink(&sink);
        float *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
        for (int t = 0; t < kNt; ++t)
            processing.OutputAverageTimeSeries(volumes[t].get(), mask.get(), first, second, t, kNt, &a, &b, &c, &d);
        RunResult result;
        for (const float* series : {a, b, c, d}) AppendSeries(result, series, kNt);
        short* voxel = nullptr;
        float *mean = nullptr, *weighted = nullptr, *value = nullptr;
        for (int t = 0; t < kNt; ++t)
            processing.OutputTimeSeries(volumes[t].get(), mask.get(), first, second, t, kNt, &voxel, &mean, &weighted,
                                        &value);
        for (const float* series : {weighted, mean, value}) AppendSeries(result, series, kNt);
        result.messages = sink.messages;
        return result;
    }
};

class TissueMapStorage : public ::testing::TestWithParam<StorageRow> {
protected:
    static void SetUpTestSuite() {
        s_regression = new TissueSubject();
        s_series = new SeriesSubject();
    }
    static void TearDownTestSuite() {
        delete s_regression;
        delete s_series;
    }
    static TissueSubject* s_regression;
    static SeriesSubject* s_series;
};
TissueSubject* TissueMapStorage::s_regression = nullptr;
SeriesSubject* TissueMapStorage::s_series = nullptr;

// The outputs hold numbers (not all 0): the equal runs are no two empty ones.
void ExpectSomeNonZero(const RunResult& run) {
    EXPECT_TRUE(std::any_of(run.outputs.begin(), run.outputs.end(), [](float v) { return v != 0.0f; }));
}

TEST_P(TissueMapStorage, RegressionsAndSeriesOutputsGiveWhatFloatMapsOfTheSameValuesGive) {
    const StorageRow row = GetParam();
    const TissueSubject& s = *s_regression;
    const std::vector<StoredMap> maps = StoreWithNumpy({{row.first, s.white},
                                                        {row.second, s.csf},
                                                        {row.first, s.grey},
                                                        {row.first, s_series->map1},
                                                        {row.second, s_series->map2}});
    ASSERT_EQ(maps.size(), 5u);
    constexpr int nx = RegressionSubject::kNx, ny = RegressionSubject::kNy, nz = RegressionSubject::kNz;
    const StoredAndValues white = MapsOf(nx, ny, nz, row.first, maps[0]);
    const StoredAndValues csf = MapsOf(nx, ny, nz, row.second, maps[1]);
    const StoredAndValues grey = MapsOf(nx, ny, nz, row.first, maps[2]);

    const struct {
        const char* name;
        Regression kind;
        nifti_image* first;
        nifti_image* second;
        nifti_image* firstValues;
        nifti_image* secondValues;
    } regressions[] = {
        {"Cov Out", Regression::CovOut, white.stored.get(), csf.stored.get(), white.values.get(), csf.values.get()},
        {"covariates", Regression::Covariates, white.stored.get(), csf.stored.get(), white.values.get(),
         csf.values.get()},
        {"motion", Regression::Motion, grey.stored.get(), nullptr, grey.values.get(), nullptr},
        {"principal components", Regression::PrincipalComponents, white.stored.get(), csf.stored.get(),
         white.values.get(), csf.values.get()},
    };
    for (const auto& r : regressions) {
        SCOPED_TRACE(r.name);
        const RunResult expected = Regress(r.kind, s, r.firstValues, r.secondValues);
        const RunResult got = Regress(r.kind, s, r.first, r.second);
        ASSERT_EQ(expected.outputs.size(), static_cast<size_t>(TissueSubject::kNt) * RegressionSubject::kVoxels);
        ExpectSomeNonZero(expected);
        EXPECT_EQ(got.messages, expected.messages);
        EXPECT_TRUE(got.outputs == expected.outputs);
    }

    SCOPED_TRACE("series outputs");
    constexpr int sx = SeriesSubject::kNx, sy = SeriesSubject::kNy, sz = SeriesSubject::kNz;
    const StoredAndValues map1 = MapsOf(sx, sy, sz, row.first, maps[3]);
    const StoredAndValues map2 = MapsOf(sx, sy, sz, row.second, maps[4]);
    const RunResult expected = s_series->Outputs(map1.values.get(), map2.values.get());
    const RunResult got = s_series->Outputs(map1.stored.get(), map2.stored.get());
    ASSERT_EQ(expected.outputs.size(), 7u * SeriesSubject::kNt);
    ExpectSomeNonZero(expected);
    EXPECT_TRUE(expected.messages.empty());
    EXPECT_EQ(got.messages, expected.messages);
    EXPECT_EQ(got.outputs, expected.outputs);
}

// The motion regression's inside voxels: with a uint8 grey-matter map, of any scaling, those of g > 0
// (the brain mask is not read); with a map of any other type a nonzero mask byte and g >= 0, so
// without a mask it refuses the volume, naming the mask.
TEST(TissueMapStorages, TheMotionRegressionReadsTheMaskWithAGreyMapOfAnyTypeButUint8) {
    const TissueSubject s;
    const MapStorage storages[] = {kFloat32,     kBytes,  kScaledBytes, kBytesWithIntercept,
                                   kScaledInt16, kUint16, kFloat64};
    std::vector<StoreRequest> requests;
    for (const MapStorage& storage : storages) requests.push_back({storage, s.grey});
    const std::vector<StoredMap> maps = StoreWithNumpy(requests);
    ASSERT_EQ(maps.size(), std::size(storages));
    for (size_t i = 0; i < std::size(storages); ++i) {
        const MapStorage& storage = storages[i];
        SCOPED_TRACE(storage.name);
        const StoredAndValues grey =
            MapsOf(RegressionSubject::kNx, RegressionSubject::kNy, RegressionSubject::kNz, storage, maps[i]);
        QZ_fMRIProcessing processing;
        RecordingSink sink;
        processing.SetMessageSink(&sink);
        std::vector<MOTIONPAR> motion = s.subject.motion;
        REGRESSPAR* par = nullptr;
        for (int t = 0; t < TissueSubject::kNt; ++t) {
            ImagePtr volume = s.subject.Volume(t);
            processing.ObtainGrayRegressCoef(volume.get(), nullptr, grey.stored.get(), t, TissueSubject::kNt,
                                             motion.data(), &par);
        }
        if (storage.datatype == DT_UINT8_CODE) {
            EXPECT_NE(par, nullptr);
            EXPECT_TRUE(sink.messages.empty());
        } else {
            EXPECT_EQ(par, nullptr);
            ASSERT_FALSE(sink.messages.empty());
            EXPECT_EQ(sink.messages[0],
                      "The brain mask is missing, not uint8 or not on the volume's grid; the volume was not used.");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Storages, TissueMapStorage,
    ::testing::Values(StorageRow{kFloat32, kFloat32}, StorageRow{kBytes, kBytes},
                      StorageRow{kScaledBytes, kScaledBytes}, StorageRow{kBytesWithIntercept, kBytesWithIntercept},
                      StorageRow{kScaledInt16, kScaledInt16}, StorageRow{kUint16, kUint16},
                      StorageRow{kFloat64, kFloat64}, StorageRow{kBytes, kScaledInt16}, StorageRow{kFloat32, kBytes}),
    [](const ::testing::TestParamInfo<StorageRow>& info) {
        std::string name = std::string(info.param.first.name) + "_and_" + info.param.second.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

}  // namespace
