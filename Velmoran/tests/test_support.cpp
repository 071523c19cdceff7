/*
 * Sets up the process-wide state the viewer tests rely on and supplies their input images, event
 * waiting and reference values. The application object and both temporary folders are function
 * statics, so repeated fixture set-ups share them. Environment variables and settings paths must
 * be in place before the code that reads them runs, which is why QtTestEnvironment calls these
 * functions from its constructor.
 */
#include "test_support.h"

#include "parvane/KVQ_NIFTI_IO.h"
#include "velmoran_common/file_names.h"
#include "shell_quoted.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

void EnsureQtApplication() {
    if (QApplication::instance() != nullptr) return;
    // A platform already in the environment wins, such as the xcb that rendering_gl_test.cpp sets
    // during static initialisation.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // QApplication keeps references to argc and argv, so they must outlive it.
    static int argc = 1;
    static char name[] = "velmoran_tests";
    static char* argv[] = {name, nullptr};
    // Kept until the process ends: destroying it among the other static objects at exit would run
    // after parts of Qt are already gone.
    static QApplication* application = new QApplication(argc, argv);
    (void)application;
}

void WriteTestImage(const std::string& path, int nx, int ny, int nz, int nt, int datatype, int nbyper,
                    const std::vector<unsigned char>& bytes, float ox, float oy, float oz) {
    auto* image = new nifti_image();
    image->ndim = nt > 1 ? 4 : 3;
    image->nx = nx;
    image->ny = ny;
    image->nz = nz;
    image->nt = nt;
    image->nu = image->nv = image->nw = 1;
    // dim[0] holds the number of dimensions and the sizes follow: 4 x 3 x 2 with nt 1 gives {3, 4,
    // 3, 2, 1, 1, 1, 1} and nvox 24.
    const int dims[8] = {image->ndim, nx, ny, nz, nt, 1, 1, 1};
    std::memcpy(image->dim, dims, sizeof dims);
    image->nvox = nx * ny * nz * nt;
    image->nbyper = nbyper;
    image->datatype = datatype;
    image->dx = image->dy = image->dz = image->dt = 1.0f;
    for (float& p : image->pixdim) p = 1.0f;
    image->pixdim[0] = 1.0f;
    image->qfac = 1.0f;
    image->scl_slope = 1.0f;
    image->sform_code = 1;
    const float sform[4][4] = {{1, 0, 0, ox}, {0, 1, 0, oy}, {0, 0, 1, oz}, {0, 0, 0, 1}};
    // With unit axes the inverse only negates the offset: for ox = 10, voxel 0 lies at x = 10 and
    // x = 10 maps back to 0.
    const float inverse[4][4] = {{1, 0, 0, -ox}, {0, 1, 0, -oy}, {0, 0, 1, -oz}, {0, 0, 0, 1}};
    std::memcpy(image->sto_xyz, sform, sizeof sform);
    std::memcpy(image->sto_ijk, inverse, sizeof inverse);
    image->xyz_units = 2;
    image->nifti_type = 1;
    const std::u16string name = Utf8ToUtf16(path);
    SetNiftiNames(image, name, name);
    // The buffer is sized from `bytes`, not from the header, so the caller must pass nvox * nbyper
    // bytes.
    image->data = std::calloc(bytes.size(), 1);
    std::memcpy(image->data, bytes.data(), bytes.size());
    KVQ_NIFTI_IO io;
    ASSERT_EQ(io.nifti_image_write(image), 1) << path;
    FreeNiftiImage(image);
}

bool ProcessEventsUntil(const std::function<bool()>& condition, std::chrono::milliseconds guard) {
    const QDeadlineTimer deadline(guard);
    while (!condition() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Asked once more after the loop, so `condition` must bear repeated calls.
    return condition();
}

std::string RunPython(const std::string& script) {
    const std::string command = ShellQuoted(VELMORAN_PYTHON) + " -c " + ShellQuoted(script);
    // A failed popen leaves the pointer null, pclose is not called and the result is empty; the
    // exit status is dropped, so callers check the text.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string output;
    std::array<char, 4096> buffer{};
    while (pipe && std::fgets(buffer.data(), buffer.size(), pipe.get()) != nullptr) output += buffer.data();
    return output;
}

void UseTemporaryDataRootAndSettings() {
    static QTemporaryDir root;
    static QTemporaryDir settings;
    setenv("VELMORAN_DATA_ROOT", root.path().toUtf8().constData(), 1);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    // The folders are reused by later calls, so clearing gives each fixture empty settings; files
    // under the data root stay.
    QSettings(QStringLiteral("Local AppWizard-Generated Applications"), QStringLiteral("Velmoran")).clear();
}

QString TestPicturesFolder(const QString& name) {
    const QString folder = QStringLiteral(VELMORAN_TEST_PICTURES "/") + name;
    QDir().mkpath(folder);
    return folder;
}

// LeakSanitizer (the sanitizer build of the tests) asks for this: fontconfig keeps a few small
// blocks for the life of the process when Qt first lays out text; they are not the program's.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    // Matches as a substring of the module name, so versioned library names are covered too.
    return "leak:libfontconfig.so\n";
}
