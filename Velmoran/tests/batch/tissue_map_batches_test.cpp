// The regression batches on tissue maps stored otherwise than float32 (testdata/batch/cleaning_reference.py's
// MAPS stores): as the float32 to int16 conversion stores them (int16, slope max |v| / 32767), as uint8 with a
// slope and an intercept, and the three of a subject each of another type. Each batch reads the maps' values,
// stored x slope + intercept, so the reference's checks, which read every image's values with nibabel, hold as
// for float32 maps: the covariate and motion regressions against numpy's lstsq, the principal-component
// regression against numpy's working of the method.

#include "headless_run.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

const QString kRegressionProgram = QStringLiteral(VELMORAN_PROGRAM);
const QString kMapsReference = QStringLiteral(VELMORAN_TEST_DATA "/batch/cleaning_reference.py");

struct MapStoreCase {
    const char* maps;   // the reference's MAPS store
    const char* make;   // its study
    int id;             // the batch
    const char* check;  // its check of the batch's outputs
};

void PrintTo(const MapStoreCase& c, std::ostream* out) {
    *out << c.maps << " maps, " << c.make << ", command " << c.id << ", " << c.check;
}

class TissueMapBatchTest : public ::testing::TestWithParam<MapStoreCase> {
protected:
    QString Study() const { return m_dir.filePath(QStringLiteral("study")); }
    QString Root() const { return m_dir.filePath(QStringLiteral("root")); }
    HeadlessRun Python(const QStringList& arguments) {
        return RunProgram(QStringLiteral(VELMORAN_PYTHON), QStringList{kMapsReference} + arguments, m_dir.path(), Root());
    }

    QTemporaryDir m_dir;
};

TEST_P(TissueMapBatchTest, RegressesOnTheMapsValues) {
    const MapStoreCase c = GetParam();
    const HeadlessRun made =
        Python({QString::fromUtf8(c.make), Study(), QStringLiteral("int16"), QString::fromUtf8(c.maps)});
    ASSERT_EQ(0, made.exitCode) << Describe(made);
    const HeadlessRun run = RunProgram(kRegressionProgram,
                                       {QStringLiteral("--headless"), QStringLiteral("--command"), QString::number(c.id),
                                        QStringLiteral("--choose"), Study()},
                                       m_dir.path(), Root());
    // Sub3 is skipped in every study (a short motion table, or none), as with float32 maps.
    EXPECT_EQ(3, run.exitCode) << Describe(run);
    EXPECT_TRUE(MessageOf(run).contains(QStringLiteral("\n1 of 3 subjects skipped: Sub3 ("))) << Describe(run);
    const HeadlessRun checked = Python({QString::fromUtf8(c.check), Study()});
    EXPECT_EQ(0, checked.exitCode) << Describe(checked) << Describe(run);
}

INSTANTIATE_TEST_SUITE_P(
    MapStores, TissueMapBatchTest,
    ::testing::Values(MapStoreCase{"int16", "make-regression", 32863, "check-covariates"},
                      MapStoreCase{"mixed", "make-regression", 32863, "check-covariates"},
                      MapStoreCase{"int16", "make-regression", 32864, "check-motion"},
                      MapStoreCase{"uint8", "make-regression", 32864, "check-motion"},
                      MapStoreCase{"uint8", "make-pca", 32866, "check-pca"},
                      MapStoreCase{"mixed", "make-pca", 32866, "check-pca"}),
    [](const ::testing::TestParamInfo<MapStoreCase>& info) {
        std::string name = std::string(info.param.maps) + "_" + info.param.check + "_" + std::to_string(info.param.id);
        for (char& c : name)
            if (c == '-') c = '_';
        return name;
    });

}  // namespace
