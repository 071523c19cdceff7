// The document: File Open and File Save with their bad inputs, the cursor at the origin, and the
// start-up join of split render templates.

#include "platform/VelmoranApp.h"
#include "document/RenderTemplateJoin.h"
#include "document/VelmoranDoc.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "parvane/file_parts.h"
#include "temp_folder.h"
#include "test_support.h"
#include "velmoran_common/file_names.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// A real 181 x 217 x 181 head image, which must be installed on the machine that runs these tests.
const QString kDocumentTemplate = QStringLiteral("/usr/share/mricron/templates/ch2bet.nii.gz");

// Members are built in this order and destroyed in reverse, so m_environment exists before the
// application object and outlives it. Each test makes its document as a local, which therefore
// goes before the m_app and m_prompts it was given. Answers for the file dialogs are queued in
// openFiles and saveFiles, and the texts shown to the user collect in messages.
class DocumentTest : public ::testing::Test {
protected:
    QtTestEnvironment m_environment;
    QTemporaryDir m_dir;
    CVelmoranApp m_app;
    ScriptedPrompts m_prompts;
};

// Gives consecutive values from start, so a voxel's value tells its index: Bytes(24, 100) ends in
// 123. The cast wraps past 255 back to 0.
std::vector<unsigned char> Bytes(int count, int start = 0) {
    std::vector<unsigned char> bytes(count);
    for (int n = 0; n < count; ++n) bytes[n] = static_cast<unsigned char>(start + n);
    return bytes;
}

}  // namespace

TEST_F(DocumentTest, OpeningTheTemplatePutsTheCursorOnTheVoxelOfWorldOrigin) {
    // nibabel's inverse affine gives the voxel of world (0, 0, 0).
    const std::string reference = RunPython(
        "import nibabel, numpy; a = nibabel.load(\"" + kDocumentTemplate.toStdString() +
        "\").affine; v = numpy.linalg.inv(a) @ [0, 0, 0, 1]; print(*[int(round(x)) for x in v[:3]])");
    std::istringstream in(reference);
    // If Python prints nothing, i stays at -1 and the assertion below stops the test before the
    // cursor is compared with a made-up voxel.
    int i = -1, j = -1, k = -1;
    in >> i >> j >> k;
    ASSERT_GE(i, 0) << reference;

    CVelmoranDoc doc(m_app, m_prompts);
    m_prompts.openFiles.push_back(kDocumentTemplate);
    doc.OnFileOpen();
    EXPECT_EQ(doc.Cursor(), (VoxelIndex{i, j, k}));
    EXPECT_EQ(doc.m_nOriginX, i);
    EXPECT_EQ(doc.m_bImageShown, 1);
    EXPECT_EQ(m_app.m_strLastImagePath, kDocumentTemplate);
    // The newest entry comes first. value(0) gives an empty string on an empty list, so a missing
    // entry fails the comparison and does not crash.
    EXPECT_EQ(m_app.m_recentFiles.Entries().value(0), kDocumentTemplate);
    // The axial pane is nx by ny, the coronal one nx by nz and the sagittal one ny by nz. Only ny
    // is 217 here, so a swapped axis shows up in the axial and sagittal sizes.
    EXPECT_EQ(doc.m_SliceBitmaps.AxialWidth(), 181);
    EXPECT_EQ(doc.m_SliceBitmaps.AxialHeight(), 217);
    EXPECT_EQ(doc.m_SliceBitmaps.CoronalHeight(), 181);
    EXPECT_EQ(doc.m_SliceBitmaps.SagittalWidth(), 217);
    EXPECT_TRUE(m_prompts.messages.isEmpty());
}

TEST_F(DocumentTest, CursorIsClampedWhenTheOriginLiesOutsideTheVolume) {
    struct Case {
        float ox, oy, oz;
        VoxelIndex expected;
    };
    // Origins: world 0 at voxel (-ox, -oy, -oz). A negative k goes to nz / 2 first.
    const Case cases[] = {
        {25, -3, -2, {0, 3, 2}},      // i = -25 -> 0
        {-3, -40, -2, {3, 5, 2}},     // j = 40 -> ny - 1
        {-3, -2, 4, {3, 2, 2}},       // k = -4 -> nz / 2
        {-3, -2, -30, {3, 2, 4}},     // k = 30 -> nz - 1
    };
    for (const Case& c : cases) {
        // Each pass writes the same path again and opens it in a new document, so no cursor
        // carries over from the case before.
        const QString path = m_dir.filePath(QStringLiteral("origin.nii"));
        WriteTestImage(path.toStdString(), 7, 6, 5, 1, 2, 1, Bytes(7 * 6 * 5), c.ox, c.oy, c.oz);
        CVelmoranDoc doc(m_app, m_prompts);
        ASSERT_TRUE(doc.OpenImageFile(path));
        EXPECT_EQ(doc.Cursor(), c.expected) << c.ox << " " << c.oy << " " << c.oz;
    }
}

TEST_F(DocumentTest, UnreadableFileKeepsThePreviousImageAndSaysSo) {
    CVelmoranDoc doc(m_app, m_prompts);
    const QString good = m_dir.filePath(QStringLiteral("good.nii"));
    WriteTestImage(good.toStdString(), 4, 3, 2, 1, 2, 1, Bytes(24));
    ASSERT_TRUE(doc.OpenImageFile(good));
    // Kept to compare the address later: the failed open must leave this very object in place, not
    // a fresh copy of the good file.
    nifti_image* before = doc.m_pImage;
    const QString bad = m_dir.filePath(QStringLiteral("bad.nii"));
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not an image");
    // Closing flushes the 12 bytes to disk; the expected message below names that size against the
    // 348 of a NIfTI-1 header.
    file.close();
    m_prompts.openFiles.push_back(bad);
    doc.OnFileOpen();
    EXPECT_EQ(doc.m_pImage, before);
    EXPECT_EQ(m_app.m_strLastImagePath, good);
    // This must be an ASSERT, as the next check indexes messages[0].
    ASSERT_EQ(m_prompts.messages.size(), 1);
    // The reason follows the path.
    EXPECT_EQ(m_prompts.messages[0].toStdString(),
              bad.toStdString() + " could not be read: the file is shorter than a header (12 of 348 bytes)");
    EXPECT_FALSE(m_app.m_recentFiles.Entries().contains(bad));
}

TEST_F(DocumentTest, OpeningAgainReleasesThePreviousImage) {
    CVelmoranDoc doc(m_app, m_prompts);
    const QString path = m_dir.filePath(QStringLiteral("a.nii"));
    WriteTestImage(path.toStdString(), 4, 3, 2, 1, 2, 1, Bytes(24));
    for (int n = 0; n < 3; ++n) ASSERT_TRUE(doc.OpenImageFile(path));
    // The document's NIfTI object counts the images it holds, so three opens that leave one show
    // that the earlier two were released.
    EXPECT_EQ(doc.m_pNiftiIO->OwnedImageCount(), 1u);
}

TEST_F(DocumentTest, SavingAsHdrWritesAPairThatReadsBackEqual) {
    CVelmoranDoc doc(m_app, m_prompts);
    ASSERT_TRUE(doc.OpenImageFile(kDocumentTemplate));
    const QString out = m_dir.filePath(QStringLiteral("out.hdr"));
    m_prompts.saveFiles.push_back(out);
    doc.OnFileSave();
    // Comparing the whole list also proves that opening the template showed no message.
    EXPECT_EQ(m_prompts.messages, QStringList{"Saving nifti image is completed"});
    ASSERT_TRUE(QFileInfo::exists(out));
    ASSERT_TRUE(QFileInfo::exists(m_dir.filePath(QStringLiteral("out.img"))));
    KVQ_NIFTI_IO io;
    // A separate reader is used, so the check rests on the files and not on what the document
    // holds in memory. The argument 1 asks for the voxels as well as the header.
    nifti_image* back = io.nifti_image_read(out.toStdString(), 1);
    ASSERT_NE(back, nullptr);
    // Type 2 is a NIfTI-1 header and image pair; a single .nii file has type 1.
    EXPECT_EQ(back->nifti_type, 2);
    EXPECT_EQ(back->nx, 181);
    EXPECT_EQ(back->datatype, doc.m_pImage->datatype);
    // The sizes must match before memcmp runs, or it could read past the end of the shorter
    // buffer.
    ASSERT_EQ(NiftiDataBytes(back), NiftiDataBytes(doc.m_pImage));
    EXPECT_EQ(std::memcmp(back->data, doc.m_pImage->data, NiftiDataBytes(back)), 0);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(back->sto_xyz[r][c], doc.m_pImage->sto_xyz[r][c]);
    // An independent reader agrees: nibabel sees a pair with the template's voxels.
    const std::string check = RunPython("import nibabel, numpy; a = nibabel.load(\"" + out.toStdString() +
                                        "\"); b = nibabel.load(\"" + kDocumentTemplate.toStdString() +
                                        "\"); print(a.header[\"magic\"].item().decode(), "
                                        "numpy.array_equal(a.get_fdata(), b.get_fdata()))");
    // ni1 is the magic text of a two-file image, where a single file carries n+1. The line break
    // comes from Python's print.
    EXPECT_EQ(check, "ni1 True\n");
}

TEST_F(DocumentTest, SavingAsNiiInAnyCaseWritesOneFile) {
    CVelmoranDoc doc(m_app, m_prompts);
    const QString in = m_dir.filePath(QStringLiteral("in.nii"));
    WriteTestImage(in.toStdString(), 4, 3, 2, 1, 2, 1, Bytes(24, 100));
    ASSERT_TRUE(doc.OpenImageFile(in));
    const QString out = m_dir.filePath(QStringLiteral("copy.NII"));
    ASSERT_TRUE(doc.SaveImageFile(out));
    KVQ_NIFTI_IO io;
    nifti_image* back = io.nifti_image_read(out.toStdString(), 1);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->nifti_type, 1);
    // The last of the 24 voxels, 100 + 23, so the data must have been written and read to its end.
    EXPECT_EQ(static_cast<unsigned char*>(back->data)[23], 123);
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files).size(), 2);  // in.nii and copy.NII, nothing else
}

TEST_F(DocumentTest, SaveWithoutImageOrWithAnotherExtensionWritesNothing) {
    CVelmoranDoc doc(m_app, m_prompts);
    EXPECT_FALSE(doc.SaveImageFile(m_dir.filePath(QStringLiteral("none.nii"))));
    ASSERT_EQ(m_prompts.messages.size(), 1);
    const QString in = m_dir.filePath(QStringLiteral("in.nii"));
    WriteTestImage(in.toStdString(), 4, 3, 2, 1, 2, 1, Bytes(24));
    ASSERT_TRUE(doc.OpenImageFile(in));
    // Each name fails for its extension or its lack of a stem: .gz needs an image extension before
    // it, x.hd is only close to one, and .nii alone leaves no name. Every refusal shows one
    // message, so with the one for the missing image the count reaches 1 + 7 = 8.
    for (const char* name : {"x.txt", "x", "x.gz", "x.txt.gz", "x.hd", ".nii", ".nii.gz"})
        EXPECT_FALSE(doc.SaveImageFile(m_dir.filePath(QString::fromUtf8(name)))) << name;
    EXPECT_EQ(m_prompts.messages.size(), 8);
    EXPECT_FALSE(m_prompts.messages.contains(QStringLiteral("Saving nifti image is completed")));
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{"in.nii"});
    m_prompts.saveFiles.push_back(QString());  // Cancel: nothing written, nothing shown
    doc.OnFileSave();
    EXPECT_EQ(m_prompts.messages.size(), 8);
}

TEST_F(DocumentTest, AFailedSaveSaysThePathAndTheSystemsReason) {
    CVelmoranDoc doc(m_app, m_prompts);
    const QString in = m_dir.filePath(QStringLiteral("in.nii"));
    WriteTestImage(in.toStdString(), 4, 3, 2, 1, 2, 1, Bytes(24));
    ASSERT_TRUE(doc.OpenImageFile(in));
    // A folder that bears the name of the output file makes the last case fail, although its name
    // and its parent folder are valid.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("taken.nii")));
    // The three causes come from the operating system: a parent folder that does not exist, a name
    // of 252 + 4 = 256 bytes where common Linux file systems allow 255, and a target that is a
    // folder.
    const struct {
        QString path;
        const char* cause;
    } cases[] = {
        {m_dir.filePath(QStringLiteral("missing/out.nii")), "No such file or directory"},
        {m_dir.filePath(QString(252, u'n') + QStringLiteral(".nii")), "File name too long"},
        {m_dir.filePath(QStringLiteral("taken.nii")), "Is a directory"},
    };
    for (const auto& c : cases) {
        // Cleared on each pass so that the comparison below sees the message of this case alone.
        m_prompts.messages.clear();
        EXPECT_FALSE(doc.SaveImageFile(c.path)) << c.cause;
        EXPECT_EQ(m_prompts.messages,
                  QStringList{QStringLiteral("Saving nifti image failed: %1: %2").arg(c.path, QString::fromUtf8(c.cause))});
    }
}

// A name that is not valid UTF-8 (written by a system with another encoding) is opened and saved
// under its own bytes. (In a folder removed by its bytes: QTemporaryDir cannot remove such a name.)
TEST_F(DocumentTest, AFileNamedInAnotherEncodingOpensAndSavesUnderItsBytes) {
    CVelmoranDoc doc(m_app, m_prompts);
    // Declared after doc, so the folder is removed before the document is destroyed.
    const TempFolder scratch;
    const std::string folder = scratch.Path().string();
    // The byte E9 is an accented e in Latin-1, but followed by a dot it is not valid UTF-8.
    WriteTestImage(folder + "/img\xe9.nii", 4, 3, 2, 1, 2, 1, Bytes(24, 7));
    // Utf8ToUtf16 has to carry the stray byte through the QString in a form that can be turned
    // back. A conversion that puts U+FFFD in its place would lose the byte, and the file would not
    // be found.
    ASSERT_TRUE(doc.OpenImageFile(QString::fromStdU16String(Utf8ToUtf16(folder + "/img\xe9.nii"))))
        << m_prompts.messages.join(u'\n').toStdString();
    EXPECT_EQ(static_cast<unsigned char*>(doc.m_pImage->data)[0], 7);
    ASSERT_TRUE(doc.SaveImageFile(QString::fromStdU16String(Utf8ToUtf16(folder + "/Dimg\xe9.nii"))));
    EXPECT_TRUE(std::filesystem::exists(folder + "/Dimg\xe9.nii"));
    // EF BF BD is U+FFFD in UTF-8, the name the file would get if the stray byte had been replaced
    // on the way.
    EXPECT_FALSE(std::filesystem::exists(folder + "/Dimg\xEF\xBF\xBD.nii"));
}

TEST_F(DocumentTest, FileSaveWithoutImageSaysSoBeforeAnyFileDialog) {
    CVelmoranDoc doc(m_app, m_prompts);
    // An answer lies ready, so a dialog opened too early would use it up and write never.nii; the
    // size of 1 below shows that it was not taken.
    m_prompts.saveFiles.push_back(m_dir.filePath(QStringLiteral("never.nii")));
    doc.OnFileSave();
    EXPECT_EQ(m_prompts.messages, QStringList{"There is no image to save"});
    EXPECT_EQ(m_prompts.saveFiles.size(), 1u);  // the file dialog was not asked
    EXPECT_TRUE(QDir(m_dir.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(DocumentTest, SavingCompressedWritesGzipFilesThatReadBackEqual) {
    CVelmoranDoc doc(m_app, m_prompts);
    ASSERT_TRUE(doc.OpenImageFile(kDocumentTemplate));
    // Choosing either half of a pair writes both. The third case picks the voxel file in upper
    // case, and the header appears beside it with both extensions in lower case. One file and two
    // pairs make the five files counted at the end.
    const struct {
        const char* chosen;
        const char* header;
        const char* voxels;
    } cases[] = {{"one.nii.gz", "one.nii.gz", "one.nii.gz"},
                 {"pair.hdr.gz", "pair.hdr.gz", "pair.img.gz"},
                 {"other.IMG.gz", "other.hdr.gz", "other.img.gz"}};
    for (const auto& c : cases) {
        m_prompts.saveFiles.push_back(m_dir.filePath(QString::fromUtf8(c.chosen)));
        doc.OnFileSave();
        const QString header = m_dir.filePath(QString::fromUtf8(c.header));
        ASSERT_TRUE(QFileInfo::exists(header)) << c.chosen;
        ASSERT_TRUE(QFileInfo::exists(m_dir.filePath(QString::fromUtf8(c.voxels)))) << c.chosen;
        // The first two bytes are read raw, because an image reader may accept plain data under a
        // .gz name and hide a save that did not compress.
        QFile raw(header);
        ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
        const QByteArray magic = raw.read(2);
        EXPECT_EQ(magic, QByteArray("\x1f\x8b", 2)) << c.chosen;  // gzip, not a plain file named .gz
        KVQ_NIFTI_IO io;
        nifti_image* back = io.nifti_image_read(header.toStdString(), 1);
        ASSERT_NE(back, nullptr) << c.chosen;
        ASSERT_EQ(NiftiDataBytes(back), NiftiDataBytes(doc.m_pImage));
        EXPECT_EQ(std::memcmp(back->data, doc.m_pImage->data, NiftiDataBytes(back)), 0) << c.chosen;
        const std::string check = RunPython("import nibabel, numpy; a = nibabel.load(\"" + header.toStdString() +
                                            "\"); b = nibabel.load(\"" + kDocumentTemplate.toStdString() +
                                            "\"); print(numpy.array_equal(a.get_fdata(), b.get_fdata()), "
                                            "numpy.allclose(a.affine, b.affine))");
        EXPECT_EQ(check, "True True\n") << c.chosen;
    }
    // The messages are not cleared between the cases, so each of the three saves must have added
    // its own.
    EXPECT_EQ(m_prompts.messages.count(QStringLiteral("Saving nifti image is completed")), 3);
    // Written through a temporary name and renamed: no temporary is left beside them.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files).size(), 5);
}

TEST_F(DocumentTest, PanesKeepTheirSlicesWhenTheLibraryRebuildsItsPlaneBuffersForAnotherCaller) {
    CVelmoranDoc doc(m_app, m_prompts);
    ASSERT_TRUE(doc.OpenImageFile(kDocumentTemplate));
    // A reference, not a copy: the later checks through panes must see what the document's bitmaps
    // hold at that time.
    const CSliceBitmaps& panes = doc.m_SliceBitmaps;
    // Rows are copied with their padding. A 24-bit bitmap row is filled up to a multiple of 4
    // bytes, so 181 pixels take 544 bytes and not 543.
    auto copyOf = [](const unsigned char* bits, int w, int h) {
        return std::vector<unsigned char>(bits, bits + static_cast<size_t>(DibRowBytes(w)) * h);
    };
    const std::vector<unsigned char> axial = copyOf(panes.AxialBits(), panes.AxialWidth(), panes.AxialHeight());
    const std::vector<unsigned char> coronal =
        copyOf(panes.CoronalBits(), panes.CoronalWidth(), panes.CoronalHeight());
    const std::vector<unsigned char> sagittal =
        copyOf(panes.SagittalBits(), panes.SagittalWidth(), panes.SagittalHeight());

    // Another caller of the document's NIfTI object: a small image overwrites the start of each
    // plane buffer, a wider one makes the library reallocate the axial and coronal buffers.
    std::vector<unsigned char> smallVoxels(3 * 2 * 2, 200), wideVoxels(300 * 250 * 2, 90);
    // The small image goes first, while the buffers still have the template's size, and the wide
    // one second. In the other order the buffers would already have been replaced before the small
    // image could overwrite them.
    for (std::vector<unsigned char>* voxels : {&smallVoxels, &wideVoxels}) {
        nifti_image other;
        other.nx = voxels == &smallVoxels ? 3 : 300;
        other.ny = voxels == &smallVoxels ? 2 : 250;
        other.nz = 2;
        other.nt = 1;
        // Must equal nx * ny * nz * nt: 12 for the small image and 150000 for the wide one.
        other.nvox = static_cast<int64_t>(voxels->size());
        other.datatype = DT_UINT8_CODE;
        other.nbyper = 1;
        (*voxels)[0] = 0;  // a range for the grey window
        // The image only borrows the vector's memory, so both vectors are declared outside the
        // loop and outlive the calls.
        other.data = voxels->data();
        unsigned char* bits = nullptr;
        int w = 0, h = 0;
        ASSERT_EQ(doc.m_pNiftiIO->ObtainAxial24BitsBmp(&other, 1, 750, 500, &bits, w, h), 1);
        ASSERT_EQ(doc.m_pNiftiIO->ObtainCoronal24BitsBmp(&other, 1, 750, 500, &bits, w, h), 1);
        ASSERT_EQ(doc.m_pNiftiIO->ObtainSagittal24BitsBmp(&other, 1, 750, 500, &bits, w, h), 1);
    }

    // If the panes kept pointers into the library's plane buffers, these reads would find the
    // other images' pixels or released memory. Equal bytes show that the panes hold their own
    // copies.
    EXPECT_EQ(copyOf(panes.AxialBits(), 181, 217), axial);
    EXPECT_EQ(copyOf(panes.CoronalBits(), 181, 181), coronal);
    EXPECT_EQ(copyOf(panes.SagittalBits(), 217, 181), sagittal);
    // The three-pane picture composed now is the one composed from the slices as they were built.
    CSliceBitmaps reference;
    reference.SetAxialBitmap(axial.data(), 181, 217);
    reference.SetCoronalBitmap(coronal.data(), 181, 181);
    reference.SetSagittalBitmap(sagittal.data(), 217, 181);
    // Each record starts with the width and height of its slice and ends with a point. On the 1000
    // x 800 picture the points are the centres of three quarters: upper left, upper right and
    // lower left.
    const PaneRecord coronalPane{181, 181, 0, 250, 200}, sagittalPane{217, 181, 0, 750, 200},
        axialPane{181, 217, 0, 250, 600};
    // Composing changes the object, so it needs this non-const reference beside the const panes.
    CSliceBitmaps& shown = doc.m_SliceBitmaps;
    shown.ComposeThreePanes(1000, 800, shown.CoronalBits(), coronalPane, shown.SagittalBits(), sagittalPane,
                            shown.AxialBits(), axialPane);
    reference.ComposeThreePanes(1000, 800, reference.CoronalBits(), coronalPane, reference.SagittalBits(),
                                sagittalPane, reference.AxialBits(), axialPane);
    EXPECT_TRUE(shown.ComposedBits() == reference.ComposedBits());
}

// ---- Render-template join ----

namespace {

void WriteBytes(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Reads the raw bytes without skipping white space. A file that cannot be opened gives an empty
// vector, which then fails the caller's comparison.
std::vector<unsigned char> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// Splits an image into the three parts of a family beside it.
void MakeImageParts(const std::filesystem::path& folder, const std::string& stem) {
    const std::filesystem::path whole = folder / "whole.nii";
    // 6 * 5 * 4 = 120 voxels with the values 7 to 126, so the last voxel of a joined image shows
    // whether the third part is in its place.
    WriteTestImage(whole.string(), 6, 5, 4, 1, 2, 1, Bytes(120, 7));
    // A failed ASSERT leaves only this helper, which must return void for that; the calling test
    // goes on.
    ASSERT_TRUE(parvane::SplitFileIntoParts(whole.string(), (folder / (stem + "1.nii")).string(),
                                            (folder / (stem + "2.nii")).string(), (folder / (stem + "3.nii")).string()));
    // The whole image has to go, or it would add to the file count that the start-up join looks
    // at.
    std::filesystem::remove(whole);
}

}  // namespace

TEST_F(DocumentTest, TemplateJoinJoinsCompleteFamiliesAndThenDeletesTheirParts) {
    const std::filesystem::path folder = RenderTemplateFolder();
    std::filesystem::create_directories(folder);
    MakeImageParts(folder, "AALMNI2multi181217181Mas");
    MakeImageParts(folder, "ch2bet2multi181217181Mas");
    WriteBytes(folder / "GWCMask1.dat", Bytes(10, 0));
    WriteBytes(folder / "GWCMask2.dat", Bytes(10, 10));
    // The parts hold 0 to 9, 10 to 19 and 20 to 24, so joined in order they equal Bytes(25). A
    // wrong order or a dropped short part would show.
    WriteBytes(folder / "GWCMask3.dat", Bytes(5, 20));
    // An incomplete Brodmann family: its two parts stay, no joined file is made.
    WriteBytes(folder / "BAMNI2mut181217181Mas1.nii", Bytes(50));
    WriteBytes(folder / "BAMNI2mut181217181Mas2.nii", Bytes(50));
    // Three complete families of three parts and the two Brodmann parts: 9 + 2 = 11.
    ASSERT_EQ(CountFolderFiles(folder), 11);

    // Constructing the document runs the join. m_nFileCount keeps the number of files found before
    // it, so 11 is expected although five remain afterwards.
    CVelmoranDoc doc(m_app, m_prompts);
    EXPECT_EQ(doc.m_nFileCount, 11);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    // A directory is listed in no fixed order. The sort is by byte value, which puts the capital
    // letters before ch2bet2.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"AALMNI2multi181217181Mask.nii", "BAMNI2mut181217181Mas1.nii",
                                               "BAMNI2mut181217181Mas2.nii", "GWCMask.dat",
                                               "ch2bet2multi181217181Mask.nii"}));
    EXPECT_EQ(ReadBytes(folder / "GWCMask.dat"), Bytes(25));
    nifti_image* joined = doc.m_pNiftiIO->nifti_image_read((folder / "AALMNI2multi181217181Mask.nii").string(), 1);
    ASSERT_NE(joined, nullptr);
    // Voxel 119 is the last one: 7 + 119 = 126.
    EXPECT_EQ(static_cast<unsigned char*>(joined->data)[119], 126);

    // The joined files alone (fewer than six) are left as they are at the next start.
    std::filesystem::remove(folder / "BAMNI2mut181217181Mas1.nii");
    // An unchanged write time shows that the second start did not write the joined file again,
    // which equal contents alone would not.
    const auto before = std::filesystem::last_write_time(folder / "GWCMask.dat");
    CVelmoranDoc again(m_app, m_prompts);
    EXPECT_EQ(again.m_nFileCount, 4);
    EXPECT_EQ(std::filesystem::last_write_time(folder / "GWCMask.dat"), before);
    std::filesystem::remove_all(folder);
}

TEST_F(DocumentTest, TemplateJoinThatFailsKeepsTheParts) {
    const std::filesystem::path folder = RenderTemplateFolder();
    std::filesystem::create_directories(folder);
    // Three parts that do not make an image: the join's check fails, so nothing is deleted.
    for (int n = 1; n <= 3; ++n) WriteBytes(folder / ("ch2bet2multi181217181Mas" + std::to_string(n) + ".nii"), Bytes(9));
    // These bring the folder to six files. With fewer the join is not tried at all, and the parts
    // would survive without its check ever having run.
    for (int n = 0; n < 3; ++n) WriteBytes(folder / ("other" + std::to_string(n) + ".txt"), Bytes(1));
    CVelmoranDoc doc(m_app, m_prompts);
    for (int n = 1; n <= 3; ++n)
        EXPECT_TRUE(std::filesystem::exists(folder / ("ch2bet2multi181217181Mas" + std::to_string(n) + ".nii")));
    std::filesystem::remove_all(folder);
}
