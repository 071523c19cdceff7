// velmoran-grab as a script runs it, on the offscreen platform with no one to answer: an image that
// cannot be opened ends it with the reason on the standard error and status 1, nothing written; an
// image that opens gives the window's picture at the size asked for.

#include "headless_run.h"

#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kGrab = QStringLiteral(VELMORAN_GRAB);

TEST(VelmoranGrab, AnImageThatCannotBeOpenedEndsItWithTheReason) {
    QTemporaryDir work, root;
    ASSERT_TRUE(work.isValid() && root.isValid());
    const QString picture = work.filePath(QStringLiteral("out.png"));
    const QString missing = work.filePath(QStringLiteral("missing.nii"));
    const HeadlessRun run = RunProgram(kGrab, {picture, missing}, work.path(), root.path());
    EXPECT_EQ(1, run.exitCode) << Describe(run);
    EXPECT_TRUE(run.error.contains(QStringLiteral("velmoran-grab: message: ") + missing +
                                   QStringLiteral(" could not be read: the file does not exist")))
        << Describe(run);
    EXPECT_FALSE(QFileInfo::exists(picture));

    const HeadlessRun grabbed = RunProgram(
        kGrab, {picture, QStringLiteral("/usr/share/mricron/templates/ch2bet.nii.gz"), QStringLiteral("640x480")},
        work.path(), root.path());
    EXPECT_EQ(0, grabbed.exitCode) << Describe(grabbed);
    EXPECT_EQ(QSize(640, 480), QImage(picture).size());
}

}  // namespace
