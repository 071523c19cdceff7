// Runs prepare-data-root into temporary data roots and checks the files against the public atlases,
// through the independent nibabel/openpyxl checker testdata/tools/check_data_root.py.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "data_root_builder/region_colors.h"
#include "lumbrid/KVQ_Excel.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "velmoran_common/file_names.h"

namespace fs = std::filesystem;

namespace {

// A fresh folder for one test or for the whole process. The destructor deletes the tree, so the
// object has to outlive every use of its path.
class TempRoot {
public:
    TempRoot() {
        // mkdtemp replaces the six X characters in place, so the pattern holds the real folder
        // name only after the call.
        std::string pattern = (fs::temp_directory_path() / "data-root-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    // remove_all deletes symbolic links without following them, so the shipped atlases that some
    // tests link into the folder stay where they are.
    ~TempRoot() { fs::remove_all(m_path); }
    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

// What a finished command left behind: its exit status, or -1 when it did not exit normally, and
// its stdout and stderr in one text.
struct ToolRun {
    int status;
    std::string output;
};

// Runs the command through the shell. The redirection sends stderr into the same pipe, so tests
// can look for error messages in the output. Reading goes on to the end of the pipe before pclose,
// so a command with much output cannot block on a full pipe.
ToolRun RunCommand(const std::string& command) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
    std::string output;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
    // pclose returns a wait status, not the exit code: the macros unpack it, and a command ended
    // by a signal becomes -1, which equals none of the expected statuses.
    int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// The data root is set for this one command only. The arguments are passed on unquoted so that
// they can hold several words; callers put paths in single quotes themselves.
ToolRun RunTool(const fs::path& root, const std::string& arguments = "") {
    return RunCommand("VELMORAN_DATA_ROOT='" + root.string() + "' '" PREPARE_DATA_ROOT_TOOL "' " + arguments);
}

// A file that cannot be opened gives an empty string rather than an error, so a test that compares
// two files should also check a size.
std::string FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file under the root, by relative path.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
    // Only regular files are listed; a root that holds nothing but empty folders gives an empty
    // map.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files[fs::relative(entry.path(), root).string()] = FileBytes(entry.path());
    return files;
}

// One data root prepared per test process.
const fs::path& PreparedRoot() {
    // Both statics are set up on the first call, the folder before the run that fills it; the
    // folder is deleted when the process ends.
    static TempRoot root;
    static const ToolRun run = RunTool(root.Path());
    // Stands outside the static initialiser, so after a failed run every caller reports it, not
    // just the first.
    EXPECT_EQ(run.status, 0) << run.output;
    return root.Path();
}

// The checker's facts about the prepared root, by name.
const std::map<std::string, std::string>& Facts() {
    static const std::map<std::string, std::string> facts = [] {
        ToolRun run = RunCommand(std::string("'") + VELMORAN_PYTHON + "' '" + VELMORAN_TEST_DATA +
                             "/tools/check_data_root.py' '" + PreparedRoot().string() + "'");
        EXPECT_EQ(run.status, 0) << run.output;
        std::map<std::string, std::string> parsed;
        std::istringstream lines(run.output);
        // The first word of a line is the name and the rest, blanks included, the value. Skipping
        // white space also skips line ends, so a name without a value would swallow the next line.
        // A repeated name keeps its last value.
        std::string name, value;
        while (lines >> name && std::getline(lines >> std::ws, value)) parsed[name] = value;
        return parsed;
    }();
    return facts;
}

// An unknown name gives a text that matches no expected value, so the test fails with a readable
// message instead of stopping.
std::string Fact(const std::string& name) {
    auto found = Facts().find(name);
    return found == Facts().end() ? "(missing)" : found->second;
}

}  // namespace

// The checker works out the expected split from the atlas itself, so these facts do not rest on
// the tool's own code.
TEST(PreparedDataRoot, BrodmannRegionsSplitAtTheMidlineWithNoListedVoxelLost) {
    EXPECT_EQ(Fact("ba_dtype"), "uint8");
    EXPECT_EQ(Fact("ba_shape"), "181x217x181");
    EXPECT_EQ(Fact("ba_affine_equal"), "1");
    EXPECT_EQ(Fact("ba_mismatch"), "0") << "voxels that differ from the atlas split at x = 0 mm";
    EXPECT_EQ(Fact("ba_lost_voxels"), "0");
    EXPECT_EQ(Fact("ba_labelled_voxels"), Fact("ba_listed_voxels"));
    EXPECT_EQ(Fact("ba_labels_expected"), "1");
    // 39 of the 42 listed areas are in the atlas (13, 31 and 33 are not), each with both halves.
    EXPECT_EQ(Fact("ba_label_count"), "78");
    // A split with the two sides swapped would still have 78 labels; these two facts tell it
    // apart.
    EXPECT_EQ(Fact("ba_odd_right_of_midline"), "0");
    EXPECT_EQ(Fact("ba_even_left_of_midline"), "0");
    // The atlas's areas that the 84-region numbering has no index for.
    EXPECT_EQ(Fact("ba_unlisted_areas"), "26,48");
}

TEST(PreparedDataRoot, AALAndBrainTemplatesHoldTheAtlasValues) {
    EXPECT_EQ(Fact("aal_dtype"), "uint8");
    EXPECT_EQ(Fact("aal_equal_atlas"), "1");
    // 116 different labels with a maximum of 116 leave no gap in 1..116.
    EXPECT_EQ(Fact("aal_label_count"), "116");
    EXPECT_EQ(Fact("aal_max"), "116");
    EXPECT_EQ(Fact("brain_equal"), "1");
}

TEST(PreparedDataRoot, OpacityVolumeIsZeroOutsideTheBrain) {
    // The file has no header, so its size must be exactly one byte for each of the 181 x 217 x 181
    // voxels.
    EXPECT_EQ(fs::file_size(PreparedRoot() / "ZQV/RenderTemplate/GWCMask.dat"), 7109137u);
    EXPECT_EQ(Fact("gwc_bytes"), "7109137");
    EXPECT_EQ(Fact("gwc_nonzero_outside_brain"), "0");
    EXPECT_EQ(Fact("gwc_rises_with_intensity"), "1");
    EXPECT_EQ(Fact("gwc_brain_voxels_opaque_half"), "1");
}

// Compares the file with bytes made by the same functions in this process, so it tests the
// writing, not the choice of colours. 120 records of 48 bytes make 5760.
TEST(PreparedDataRoot, ColourFileReadsBackAsTheRecordsWritten) {
    const std::string bytes = FileBytes(PreparedRoot() / "ZQV/BrainRegionColors/BrainRegionColors.dat");
    ASSERT_EQ(bytes.size(), 5760u);
    const auto expected = RegionColorBytes(MakeRegionColors());
    // char may be signed: a byte of 144 would read as -112 and differ from the uint8_t value
    // without the cast.
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), expected.begin(), expected.end(),
                           [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }));
}

// Reads the workbook back with the program's own Excel reader and looks each centre up in the
// label image written by the same run. The checker's facts at the end repeat this through
// openpyxl, so an error shared by writer and reader would still show.
TEST(PreparedDataRoot, RegionCentresOfTheWorkbookLieInsideTheirRegions) {
    const fs::path workbook = PreparedRoot() / "ZQV/ExcelTemplate/BACoord.xlsx";
    KVQ_NIFTI_IO io;
    KVQ_Excel excel;
    struct Atlas {
        const char* file;
        int count;
        bool brodmann;
    };
    for (const Atlas& atlas : {Atlas{"BAMNI2mut181217181Mask.nii", 84, true}, Atlas{"AALMNI2multi181217181Mask.nii", 116, false}}) {
        nifti_image* labels = io.nifti_image_read((PreparedRoot() / "ZQV/RenderTemplate" / atlas.file).string(), 1);
        ASSERT_NE(labels, nullptr);
        BACOORdPAR* centres = atlas.brodmann ? excel.ReadBACoordExcel(workbook) : excel.ReadAALCoordExcel(workbook);
        // Checked before the loop, which reads centres[1] to centres[count].
        ASSERT_EQ(excel.RegionCoordCount(), atlas.count);
        std::vector<int64_t> voxelsOf(atlas.count + 1, 0);
        const auto* voxels = static_cast<const uint8_t*>(labels->data);
        for (int64_t v = 0; v < labels->nvox; ++v) ++voxelsOf[voxels[v]];
        int inside = 0;
        for (int r = 1; r <= atlas.count; ++r) {
            const BACOORdPAR& c = centres[r];
            // For Brodmann these are six regions, both halves of areas 13, 31 and 33; they have
            // rows but no voxel to lie in.
            if (voxelsOf[r] == 0) {
                EXPECT_TRUE(c.x == 0 && c.y == 0 && c.z == 0) << "empty region " << r;
                continue;
            }
            // An ASSERT, because the next line uses the coordinates as an index.
            ASSERT_TRUE(c.x >= 0 && c.x < labels->nx && c.y >= 0 && c.y < labels->ny && c.z >= 0 && c.z < labels->nz);
            // x runs fastest, then y, then z: on this grid (1, 2, 3) is voxel 1 + 181 * (2 + 217 *
            // 3) = 118194.
            EXPECT_EQ(voxels[c.x + labels->nx * (c.y + static_cast<int64_t>(labels->ny) * c.z)], r) << atlas.file << " region " << r;
            ++inside;
        }
        EXPECT_EQ(inside, atlas.brodmann ? 78 : 116);
    }
    EXPECT_EQ(Fact("BA_rows"), "84");
    EXPECT_EQ(Fact("AAL_rows"), "116");
    EXPECT_EQ(Fact("BA_centres_outside"), "0") << "as openpyxl reads the workbook";
    EXPECT_EQ(Fact("AAL_centres_outside"), "0");
    EXPECT_EQ(Fact("BA_regions_numbered"), "1");
    EXPECT_EQ(Fact("AAL_regions_numbered"), "1");
}

// The loop covers the four resampled label images, whose facts share suffixes; the two header
// templates have no voxels to compare, so only their header fields are checked.
TEST(PreparedDataRoot, CoarseGridsAreNearestNeighbourSamples) {
    for (const char* name : {"wba", "waal", "brainmask", "bamask"}) {
        EXPECT_EQ(Fact(std::string(name) + "_shape_ok"), "1") << name;
        EXPECT_EQ(Fact(std::string(name) + "_affine_ok"), "1") << name;
        EXPECT_EQ(Fact(std::string(name) + "_mismatch"), "0") << name;
    }
    // NIfTI-1 datatype codes: 128 is RGB24, 16 is float32.
    EXPECT_EQ(Fact("RGB_datatype"), "128");
    EXPECT_EQ(Fact("DTIFA_datatype"), "16");
    for (const char* name : {"RGB", "DTIFA"}) {
        EXPECT_EQ(Fact(std::string(name) + "_dims"), "91x109x91") << name;
        EXPECT_EQ(Fact(std::string(name) + "_voxel"), "2x2x2") << name;
        // The magic of a separate header and image pair; a single .nii file carries "n+1".
        EXPECT_EQ(Fact(std::string(name) + "_magic"), "ni1") << name;
    }
    EXPECT_FALSE(fs::exists(PreparedRoot() / "WorkSpace/Template/RGB.img")) << "a header template only";

    // Read the way the program reads them: the mask by its image-file name, the header templates
    // as 348 header bytes.
    KVQ_NIFTI_IO io;
    nifti_image* mask = io.nifti_image_read((PreparedRoot() / "ZQV/Mask/BrainMask.img").string(), 1);
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask->nx * mask->ny * mask->nz, 61 * 73 * 61);
    EXPECT_EQ(mask->datatype, DT_UINT8_CODE);
    const std::string rgbHeader = FileBytes(PreparedRoot() / "WorkSpace/Template/RGB.hdr");
    // The file may be longer than the header struct, as NIfTI-1 allows extension bytes after it;
    // only the struct's bytes are copied out.
    ASSERT_GE(rgbHeader.size(), sizeof(nifti_1_header));
    nifti_1_header header;
    std::memcpy(&header, rgbHeader.data(), sizeof header);
    nifti_image* rgb = io.nifti_hdr_read(header, (PreparedRoot() / "WorkSpace/Template/RGB.hdr").string());
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(rgb->datatype, DT_RGB24_CODE);
    EXPECT_EQ(rgb->nx, 91);
    EXPECT_EQ(rgb->nbyper, 3);
}

// Uses its own root, because both runs have to start from a known state.
TEST(PreparedDataRoot, ASecondRunChangesNoByte) {
    TempRoot root;
    ToolRun first = RunTool(root.Path());
    ASSERT_EQ(first.status, 0) << first.output;
    const auto before = Snapshot(root.Path());
    EXPECT_EQ(before.size(), 16u);
    ToolRun second = RunTool(root.Path());
    ASSERT_EQ(second.status, 0) << second.output;
    // The 19 are the 16 files of the snapshot, with the mask's .hdr and .img counted apart, plus
    // the three empty folders, which Snapshot does not list.
    EXPECT_NE(second.output.find("0 written, 19 unchanged, 0 kept, 0 failed"), std::string::npos) << second.output;
    // A plain truth test; EXPECT_EQ would print the contents of the files on a mismatch.
    EXPECT_TRUE(Snapshot(root.Path()) == before);
}

// Three runs on one root: the first fills it, the second meets an edited file and must leave it,
// the third gets --force and must restore the original bytes.
TEST(PreparedDataRoot, AChangedFileIsKeptUnlessForced) {
    TempRoot root;
    ASSERT_EQ(RunTool(root.Path()).status, 0);
    const fs::path colours = root.Path() / "ZQV/BrainRegionColors/BrainRegionColors.dat";
    const std::string original = FileBytes(colours);
    // The temporary stream closes at the end of the statement, so the new text is on disk before
    // the tool starts.
    std::ofstream(colours, std::ios::binary) << "edited by hand";

    ToolRun kept = RunTool(root.Path());
    EXPECT_EQ(kept.status, 0);
    // The blanks after the word belong to the report's column layout; changing that layout breaks
    // this search and the one for "replaced".
    EXPECT_NE(kept.output.find("kept       " + colours.string()), std::string::npos) << kept.output;
    EXPECT_EQ(FileBytes(colours), "edited by hand");

    ToolRun forced = RunTool(root.Path(), "--force");
    EXPECT_EQ(forced.status, 0);
    EXPECT_NE(forced.output.find("replaced   " + colours.string()), std::string::npos) << forced.output;
    EXPECT_TRUE(FileBytes(colours) == original);
}

TEST(PreparedDataRoot, MissingAtlasesStopTheToolBeforeItWritesAnything) {
    TempRoot root;
    ToolRun run = RunTool(root.Path(), "--templates '" + (root.Path() / "nowhere").string() + "'");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("Cannot read the atlas"), std::string::npos) << run.output;
    EXPECT_TRUE(Snapshot(root.Path()).empty());
    // The option is refused while arguments are parsed, so the status is 2 rather than the 1 of a
    // failed run.
    EXPECT_EQ(RunTool(root.Path(), "--frobnicate").status, 2);
}

TEST(PreparedDataRoot, AnAtlasWhoseHeaderScalesItsBytesIsRefusedBeforeAnythingIsWritten) {
    // The labels are taken as the bytes hold them: an atlas whose values are other numbers would be
    // written as labels it does not hold.
    TempRoot root;
    const fs::path shipped = "/usr/share/mricron/templates";
    const fs::path templates = root.Path() / "templates";
    fs::create_directory(templates);
    for (const char* atlas : {"ch2bet.nii.gz", "aal.nii.gz", "aal.nii.txt"})
        fs::create_symlink(shipped / atlas, templates / atlas);
    {
        KVQ_NIFTI_IO io;
        nifti_image* brodmann = io.nifti_image_read((shipped / "brodmann.nii.gz").string(), 1);
        ASSERT_NE(brodmann, nullptr);
        // With slope 1 and intercept 5 a stored 4 means 9. The slope must not be 0, which NIfTI-1
        // defines as no scaling.
        brodmann->scl_slope = 1.0f;
        brodmann->scl_inter = 5.0f;
        const std::u16string name = Utf8ToUtf16((templates / "brodmann.nii.gz").string());
        // Points both the header and the image name at the temporary folder; otherwise the write
        // would aim at the shipped atlas the record was read from.
        SetNiftiNames(brodmann, name, name);
        ASSERT_EQ(io.nifti_image_write(brodmann), 1) << io.LastOperationFailure();
    }
    // Kept apart from the templates folder, so the snapshot sees only what the tool wrote.
    const fs::path dataRoot = root.Path() / "data";
    fs::create_directory(dataRoot);
    const ToolRun run = RunTool(dataRoot, "--templates '" + templates.string() + "'");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("brodmann.nii.gz scales its bytes"), std::string::npos) << run.output;
    EXPECT_TRUE(Snapshot(dataRoot).empty());
}

// The voxels of one region in a label image on disk.
int64_t VoxelsOfRegion(const fs::path& labels, int region) {
    KVQ_NIFTI_IO io;
    const nifti_image* image = io.nifti_image_read(labels.string(), 1);
    // -1 can never equal a voxel count, so an unreadable image fails the comparison.
    if (image == nullptr || image->datatype != DT_UINT8_CODE) return -1;
    const auto* voxels = static_cast<const uint8_t*>(image->data);
    return std::count(voxels, voxels + image->nvox, static_cast<uint8_t>(region));
}

TEST(PreparedDataRoot, TheCleanLabelTableGivesTheLeftPrecentralGyrusItsVoxels) {
    // nibabel's nearest samples of the public atlas's value 1 (Precentral_L) on the 3 mm grid.
    EXPECT_EQ(VoxelsOfRegion(PreparedRoot() / "ZQV/NormTemplate/WAAL.nii", 1), 1028);
}

// Each case breaks the table's one-to-one match of names and values in another way. The refusal
// must name the file and both lines in conflict, and come before the first write.
TEST(PreparedDataRoot, ALabelTableThatNamesARegionTwiceIsRefusedAndNothingIsWritten) {
    const fs::path shipped = "/usr/share/mricron/templates";
    const std::string clean = FileBytes(shipped / "aal.nii.txt");
    const std::string firstTwoLines = "1 Precentral_L 2001\r\n2 Precentral_R 2002\r\n";
    // rfind from position 0 tests for a prefix. The second case cuts these two lines off by
    // length, so the shipped table has to begin with exactly them.
    ASSERT_EQ(clean.rfind(firstTwoLines, 0), 0u);
    const std::string appendedLine = std::to_string(std::count(clean.begin(), clean.end(), '\n') + 1);
    const struct {
        const char* fault;
        std::string table;
        std::vector<std::string> named;  // what the refusal must say
    } cases[] = {
        {"one name, two values", clean + "99 Precentral_L 2001\n",
         {"Precentral_L two values", "line 1 (1 Precentral_L)", "line " + appendedLine + " (99 Precentral_L)"}},
        {"two names, one value", "1 Precentral_L 2001\r\n1 Precentral_R 2002\r\n" + clean.substr(firstTwoLines.size()),
         {"the value 1 to two names", "line 1 (1 Precentral_L)", "line 2 (1 Precentral_R)"}},
    };
    for (const auto& c : cases) {
        TempRoot root;
        const fs::path templates = root.Path() / "templates";
        fs::create_directory(templates);
        for (const char* atlas : {"ch2bet.nii.gz", "brodmann.nii.gz", "aal.nii.gz"})
            fs::create_symlink(shipped / atlas, templates / atlas);
        std::ofstream(templates / "aal.nii.txt", std::ios::binary) << c.table;
        const fs::path dataRoot = root.Path() / "data";
        fs::create_directory(dataRoot);

        const ToolRun run = RunTool(dataRoot, "--templates '" + templates.string() + "'");
        EXPECT_EQ(run.status, 1) << c.fault << ": " << run.output;
        EXPECT_NE(run.output.find((templates / "aal.nii.txt").string()), std::string::npos) << c.fault << ": " << run.output;
        for (const std::string& words : c.named)
            EXPECT_NE(run.output.find(words), std::string::npos) << c.fault << ": " << words << " in " << run.output;
        EXPECT_TRUE(Snapshot(dataRoot).empty()) << c.fault;
    }
}

TEST(PreparedDataRoot, TaskFilesAreTheDefaultParadigmsAndTheModelFoldersExist) {
    // The same bytes as testdata/model/make_task_files.py writes with Python's struct module.
    const fs::path fixtures = fs::path(VELMORAN_TEST_DATA) / "model";
    const std::string single = FileBytes(PreparedRoot() / "ZQV/Task/TaskSignalSingleMode.dat");
    const std::string multiple = FileBytes(PreparedRoot() / "ZQV/Task/TaskSignalMultipleModes.dat");
    // The sizes also keep two missing files, both read as empty strings, from passing as equal
    // below.
    EXPECT_EQ(16266u, single.size());
    EXPECT_EQ(48270u, multiple.size());
    EXPECT_TRUE(single == FileBytes(fixtures / "single_default.dat"));
    EXPECT_TRUE(multiple == FileBytes(fixtures / "multiple_default.dat"));
    for (const char* folder : {"CausalConnectivity", "RegressCoefficient", "Activation"})
        EXPECT_TRUE(fs::is_directory(PreparedRoot() / "ZQV" / folder)) << folder;
}

// A row of 16 pixels takes 48 bytes, already a multiple of the 4 that bitmap rows are padded to,
// so the file is exactly 54 + 768 = 822 bytes.
TEST(PreparedDataRoot, VisualStimulusIsAGrey24BitBitmapOfTheVisualTimeCourse) {
    // As the checker reads it with struct: 16 x 16, bottom-up, uncompressed, pixel rows after the
    // 54 header bytes, no padding; blue bytes in file order are the course's given samples rounded.
    EXPECT_EQ(fs::file_size(PreparedRoot() / "ZQV/Task/VisualStimulus.bmp"), 54u + 16 * 16 * 3);
    EXPECT_EQ(Fact("bmp_magic"), "BM");
    // The 40 is the size of the info header; with the 14-byte file header before it, the pixels
    // start at 54.
    EXPECT_EQ(Fact("bmp_layout"), "40 16x16 planes 1 bits 24 compression 0 offset 54");
    EXPECT_EQ(Fact("bmp_size_ok"), "1");
    EXPECT_EQ(Fact("bmp_grey"), "1");
    EXPECT_EQ(Fact("bmp_given_samples_off"), "0");
    EXPECT_EQ(Fact("bmp_smallest_at"), "1") << "the course's smallest sample, 11.561";
}
