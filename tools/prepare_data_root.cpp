// prepare-data-root: builds the fixed folders of the data root from the public MNI atlases that
// Debian's mricron-data installs (/usr/share/mricron/templates: the skull-stripped Colin 27 brain
// ch2bet, the Brodmann atlas brodmann and the AAL atlas aal with its label table aal.nii.txt; all
// 181 x 217 x 181 voxels of 1 mm in MNI space).

#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>

#include "atlas_labels.h"
#include "data_root_builder/data_root_writer.h"
#include "data_root_builder/opacity_volume.h"
#include "data_root_builder/region_colors.h"
#include "data_root_builder/visual_stimulus.h"
#include "lumbrid/region_coord_sheet.h"
#include "lumbrid/workbook_error.h"
#include "lumbrid/xlsx_writer.h"
#include "mni_grid.h"
#include "core/TaskSignalFiles.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "region_centres.h"
#include "velmoran_common/region_names.h"
#include "velmoran_common/data_root.h"
#include "velmoran_common/voxel_values.h"

namespace {

// Goes to stdout for --help and to stderr after an unknown argument. Nothing ties the file table
// to Run, so a path or size changed there has to be changed here by hand.
const char* kUsage = R"(Usage: prepare-data-root [--force] [--templates FOLDER]

Writes the data root ($VELMORAN_DATA_ROOT, else ~/VelmoranData) from the MNI atlases in FOLDER
(default /usr/share/mricron/templates: ch2bet.nii.gz, brodmann.nii.gz, aal.nii.gz, aal.nii.txt):

  ZQV/RenderTemplate/ch2bet2multi181217181Mask.nii  brain template, 1 mm, as shipped
  ZQV/RenderTemplate/BAMNI2mut181217181Mask.nii     Brodmann regions 1..84 (odd left, even right)
  ZQV/RenderTemplate/AALMNI2multi181217181Mask.nii  AAL regions 1..116
  ZQV/RenderTemplate/GWCMask.dat                    opacity byte per template voxel
  ZQV/BrainRegionColors/BrainRegionColors.dat       120 region colour records
  ZQV/ExcelTemplate/BACoord.xlsx                    region centres, sheets "BA" and "AAL"
  ZQV/NormTemplate/WBA.nii, WAAL.nii                the two label images on the 3 mm grid
  ZQV/Mask/BrainMask.hdr + .img                     brain mask on the 3 mm grid
  WorkSpace/Template/BAMask.nii                     Brodmann regions on the 2 mm grid
  WorkSpace/Template/RGB.hdr, DTIFA.hdr             headers of the 2 mm grid (RGB24, float32)
  ZQV/Task/TaskSignalSingleMode.dat                 default task paradigm, one stimulus signal
  ZQV/Task/TaskSignalMultipleModes.dat              default task paradigm, three mode signals
  ZQV/Task/VisualStimulus.bmp                       visual stimulus, 16 x 16 grey 24-bit bitmap
  ZQV/CausalConnectivity, RegressCoefficient, Activation   empty folders for the model's files

A fixed path "D:\A\B.x" of the program is <data root>/A/B.x.

Both task paradigms have 250 blocks of 4 time points alternating rest and task, rest first, and
4000 stimulus values. The drive is a boxcar: every step of a task block is driven with 1.0 in single
mode, and with 1.0, 0.5 and 0.25 by the three signals of the multiple modes; rest blocks take none. The visual stimulus bitmap's pixels, row by row from the bottom, are the
256 samples of the model's built-in visual time course.

A file that exists with the same bytes is left alone; one that differs is kept unless --force is
given. Each file is reported on its own line. The exit status is 1 when a file could not be made.
)";

// The fixed creation time stored in the workbook, so that its bytes depend on its cells alone.
constexpr std::time_t kWorkbookCreated = 946684800;  // 2000-01-01 00:00:00 UTC

// In the order x, y, z; the product is 7,109,137 voxels.
constexpr int kAtlasSize[3] = {181, 217, 181};

// The atlases are passed around as const references; a step that rewrites voxels or the
// description works on such a copy, which the returned pointer releases.
OwnedImage CopyOf(const nifti_image& image) {
    nifti_image* copy = nullptr;
    FullCopyInto(copy, &image);
    return OwnedImage(copy);
}

// Reads one source atlas and checks that it is the 8-bit 1 mm MNI volume this tool expects.
const nifti_image& ReadAtlas(KVQ_NIFTI_IO& io, const std::filesystem::path& path) {
    // The result refers to the record that io handed out; it is neither copied nor freed here. Run
    // therefore declares io first and keeps it alive for as long as it uses the atlases.
    nifti_image* image = io.nifti_image_read(path.string(), 1);
    if (image == nullptr) throw std::runtime_error("Cannot read the atlas " + path.string());
    // An nt of 0 or 1 both pass as a single volume; only a real time series is turned away. The
    // type check matters because later steps read the data as uint8_t without converting it.
    if (image->datatype != DT_UINT8_CODE || image->nx != kAtlasSize[0] || image->ny != kAtlasSize[1] ||
        image->nz != kAtlasSize[2] || image->nt > 1)
        throw std::runtime_error(path.string() + " is not an 8-bit 181 x 217 x 181 volume");
    // Labels and grey levels are taken as the bytes hold them; a header that scales them to other
    // values would be resampled and written as what it does not hold.
    if (IsScaled(*image)) {
        const VoxelScaling scaling = ScalingOf(*image);
        throw std::runtime_error(path.string() + " scales its bytes (scl_slope " + std::to_string(scaling.slope) +
                                 ", scl_inter " + std::to_string(scaling.intercept) +
                                 "); the atlases are read as unscaled 8-bit volumes");
    }
    return *image;
}

// Builds the rows of one coordinate sheet. The voxel list is indexed from 1 with element 0 unused,
// while the rows start at 0, so region r lands in row r - 1. A region without voxels keeps its
// row, with centre (0, 0, 0) and a remark in its name, so that later regions do not move up.
// nameOf selects the numbering whose names are used.
std::vector<RegionCentre> CentresOf(const nifti_image& regions, int count, std::string (*nameOf)(int)) {
    std::vector<bool> found;
    const std::vector<BACOORdPAR> voxels = RegionCentreVoxels(regions, count, found);
    std::vector<RegionCentre> centres;
    for (int r = 1; r <= count; ++r)
        centres.push_back({r, voxels[r], found[r] ? nameOf(r) : nameOf(r) + " (no voxel in the atlas)"});
    return centres;
}

// Resamples one label volume and hands it to the writer. Taking the nearest voxel keeps labels
// whole: averaging neighbours 3 and 5 would give 4, a different region. The new image starts with
// the description of its source, so the text is replaced before the image is written.
void PutLabelsOnGrid(KVQ_NIFTI_IO& io, DataRootWriter& out, const nifti_image& labels, const MniGrid& grid,
                     const char* description, const char* windowsPath) {
    OwnedImage resampled = MakeGridImage(labels, grid, DT_UINT8_CODE);
    ResampleNearest(labels, *resampled);
    SetDescription(resampled.get(), description);
    out.PutImage(io, *resampled, DataRootPath(windowsPath));
}

// All four inputs are read and checked before the writer is created, so a bad atlas or label table
// throws while the data root is still untouched. After that the order follows the data: the two
// region volumes come first, because the workbook and the coarse label images are made from them.
// The result is the exit status.
int Run(bool force, const std::filesystem::path& templates) {
    KVQ_NIFTI_IO io;
    const nifti_image& brain = ReadAtlas(io, templates / "ch2bet.nii.gz");
    const nifti_image& brodmann = ReadAtlas(io, templates / "brodmann.nii.gz");
    const nifti_image& aal = ReadAtlas(io, templates / "aal.nii.gz");
    const std::vector<int> aalValues = ReadAALLabelValues(templates / "aal.nii.txt");

    std::cout << "Data root: " << DataRoot().string() << '\n';
    DataRootWriter out(force, std::cout);

    OwnedImage brainTemplate = CopyOf(brain);
    out.PutImage(io, *brainTemplate, DataRootPath(R"(D:\ZQV\RenderTemplate\ch2bet2multi181217181Mask.nii)"));

    // This split volume, not the atlas, is also the source of the region centres and of the 3 mm
    // and 2 mm Brodmann images below, so they all share the numbering 1-84.
    OwnedImage baRegions = CopyOf(brodmann);
    SplitBrodmannAtMidline(brodmann, *baRegions);
    SetDescription(baRegions.get(), "Brodmann regions 1-84, odd left, even right");
    out.PutImage(io, *baRegions, DataRootPath(R"(D:\ZQV\RenderTemplate\BAMNI2mut181217181Mask.nii)"));

    OwnedImage aalRegions = CopyOf(aal);
    MapAALLabels(aal, aalValues, *aalRegions);
    SetDescription(aalRegions.get(), "AAL regions 1-116");
    out.PutImage(io, *aalRegions, DataRootPath(R"(D:\ZQV\RenderTemplate\AALMNI2multi181217181Mask.nii)"));

    // Written as bare bytes without a header, in the voxel order of the template; a reader has to
    // know the grid size from elsewhere.
    const std::vector<uint8_t> opacity = OpacityFromBrainTemplate(brain);
    out.PutBytes(DataRootPath(R"(D:\ZQV\RenderTemplate\GWCMask.dat)"), opacity.data(), opacity.size());

    const std::vector<uint8_t> colours = RegionColorBytes(MakeRegionColors());
    out.PutBytes(DataRootPath(R"(D:\ZQV\BrainRegionColors\BrainRegionColors.dat)"), colours.data(), colours.size());

    // The centres are taken from the renumbered volumes, so row numbers match the labels in the
    // two region files written above.
    const std::vector<WorkbookSheet> sheets = {
        MakeRegionCoordSheet(kBrodmannCoordSheet, CentresOf(*baRegions, kBrodmannRegionCount, BrodmannRegionName)),
        MakeRegionCoordSheet(kAALCoordSheet, CentresOf(*aalRegions, kAALRegionCount, AALRegionName))};
    // The callback writes to the staged path it is given and tells the writer by its result
    // whether that worked. A WorkbookError is printed and becomes false instead of passing through
    // the writer; other exceptions are not caught here.
    out.PutMadeFile(DataRootPath(R"(D:\ZQV\ExcelTemplate\BACoord.xlsx)"), [&](const std::filesystem::path& staged) {
        try {
            WriteWorkbook(staged, sheets, {kWorkbookCreated});
            return true;
        } catch (const WorkbookError& error) {
            std::cerr << error.what() << '\n';
            return false;
        }
    });

    PutLabelsOnGrid(io, out, *baRegions, kMni3mm, "Brodmann regions 1-84 on the 3 mm grid", R"(D:\ZQV\NormTemplate\WBA.nii)");
    PutLabelsOnGrid(io, out, *aalRegions, kMni3mm, "AAL regions 1-116 on the 3 mm grid", R"(D:\ZQV\NormTemplate\WAAL.nii)");

    OwnedImage brainMask = CopyOf(brain);
    auto* mask = static_cast<uint8_t*>(brainMask->data);
    // Every nonzero intensity becomes 1, so 0, 7 and 255 turn into 0, 1 and 1. Nearest-neighbour
    // sampling afterwards copies single voxels, which leaves the coarse mask with just these two
    // values.
    for (int64_t v = 0; v < brainMask->nvox; ++v) mask[v] = mask[v] > 0 ? 1 : 0;
    PutLabelsOnGrid(io, out, *brainMask, kMni3mm, "brain mask, 1 inside", R"(D:\ZQV\Mask\BrainMask.hdr)");

    PutLabelsOnGrid(io, out, *baRegions, kMni2mm, "Brodmann regions 1-84 on the 2 mm grid", R"(D:\WorkSpace\Template\BAMask.nii)");
    // Made only for its header: passing true to PutImage leaves RGB.hdr without an RGB.img beside
    // it, so the 91 x 109 x 91 x 3 zero bytes of voxels are not stored.
    OwnedImage rgb = MakeGridImage(brain, kMni2mm, DT_RGB24_CODE);
    SetDescription(rgb.get(), "RGB24 header of the 2 mm grid");
    out.PutImage(io, *rgb, DataRootPath(R"(D:\WorkSpace\Template\RGB.hdr)"), true);
    OwnedImage fa = MakeGridImage(brain, kMni2mm, DT_FLOAT32_CODE);
    SetDescription(fa.get(), "float32 header of the 2 mm grid");
    out.PutImage(io, *fa, DataRootPath(R"(D:\WorkSpace\Template\DTIFA.hdr)"), true);

    const std::vector<uint8_t> singleMode = TaskSignalSingleModeBytes(DefaultSingleModeParadigm());
    out.PutBytes(TaskSignalSingleModePath(), singleMode.data(), singleMode.size());
    const std::vector<uint8_t> multipleModes = TaskSignalMultipleModesBytes(DefaultMultipleModesParadigm());
    out.PutBytes(TaskSignalMultipleModesPath(), multipleModes.data(), multipleModes.size());
    const std::vector<uint8_t> stimulus = VisualStimulusBitmapBytes();
    out.PutBytes(DataRootPath(R"(D:\ZQV\Task\VisualStimulus.bmp)"), stimulus.data(), stimulus.size());
    for (const char* folder : {R"(D:\ZQV\CausalConnectivity)", R"(D:\ZQV\RegressCoefficient)", R"(D:\ZQV\Activation)"})
        out.PutFolder(DataRootPath(folder));

    std::cout << out.Written() << " written, " << out.Unchanged() << " unchanged, " << out.Kept() << " kept, "
              << out.Failed() << " failed\n";
    // A file kept because its bytes differ does not count as a failure; only files that could not
    // be made raise the status to 1.
    return out.Failed() > 0 ? 1 : 0;
}

}  // namespace

// Exit status 0 means success or --help, 1 a failed file or an exception from Run, 2 an unknown
// argument. Arguments are handled from left to right, so --help ends the program before later ones
// are looked at, and the last of several --templates wins.
int main(int argc, char** argv) {
    bool force = false;
    std::filesystem::path templates = "/usr/share/mricron/templates";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--force") == 0) {
            force = true;
        } else if (std::strcmp(argv[i], "--templates") == 0 && i + 1 < argc) {
            // The increment steps over the folder, so the loop does not take it for an option.
            // When --templates is the last argument there is no folder to take, and it is reported
            // as unknown.
            templates = argv[++i];
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::cout << kUsage;
            return 0;
        } else {
            std::cerr << "Unknown argument: " << argv[i] << "\n\n" << kUsage;
            return 2;
        }
    }
    // Failed checks of the atlases and the label table arrive here as exceptions and end as one
    // line on stderr.
    try {
        return Run(force, templates);
    } catch (const std::exception& error) {
        std::cerr << "prepare-data-root: " << error.what() << '\n';
        return 1;
    }
}
