#pragma once
// The model behind an activation file, as the activation display and the shortest-path analysis
// read it: the subject or group the file's name tags, that slice of the three model files, the
// asynchronous links folded into the synchronous ones, the links the model's output lists keep
// and, for a group, those that pass the group's one-sample test. No widgets: the dialog's buttons
// run these with the settings their fields give, the tests call them directly.

#include "core/ModelFiles.h"
#include "tavelon/tavelon_records.h"
#include "velmoran_common/records.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class KVQ_fMRIProcessing;

// What the Olvessa dialog's fields and buttons give the two analyses.
struct ModelAnalysisSettings {
    ModelAtlas atlas = ModelAtlas::Brodmann;
    bool asynchronous = false;   // "Asynchronous" checked: the render flag 1
    bool excel = false;          // output "Excel"; otherwise "3D"
    bool multipleModes = false;  // task mode "Multiple modes"; otherwise "Single mode"
    int correctionMethod = 1;    // 0 Bonferroni, 1 FDR, 2 none
    float alpha = 0.05f;
    int32_t groupSizes[4] = {12, 12, 0, 0};
    std::string regions = "1";      // "Choice of brain regions"
    std::string groupChoice = "1";  // "Group choice"
    std::string spRegions = "1";    // "Brain regions of SP"
    int views = 1;                  // "3D views"
};

// The analysis tag of an activation file's name: "Sub" (one subject), "Grp" (one group), "Trp" (one
// group of a two-group file) or "Mrp", each followed by a decimal number.
enum class AnalysisTagKind { None, Subject, Group, TwoGroups, Multiple };
struct AnalysisTag {
    AnalysisTagKind kind = AnalysisTagKind::None;
    int number = 0;  // the subject or group; for "Trp" the leading number of "Group choice"
};

// The first of "Sub", "Grp", "Trp", "Mrp" (case-sensitive) in the name, scanning the positions p
// with p < length - 3, and the digits right after it (held as a 16-bit signed number, as the file
// names were always read). "Trp" takes its group from `groupChoice` when a digit follows the tag,
// else 0.
AnalysisTag ScanAnalysisTag(const std::string& fileName, const std::string& groupChoice);


// The two-region rule: the entry before the text's last comma gives `first`, the entry after it
// `last`, each its number - 1 (so "3,17" gives 2 and 16; "2,5,9" gives 4 and 8). Refuses, with a
// text naming `field`, a text without two entries and a number outside 1 .. regions.
bool ReadTwoRegions(const std::string& text, int regions, const std::string& field, int& first, int& last,
                    std::string& error);

// A run's records. After LoadActivationModel the first n x n records of `asynchronous` hold the
// matrix the tables are made of: the subject's restricted links, or the group's test values as
// weights.
struct ActivationModel {
    int regions = 0;
    AnalysisTag tag;
    SubjectSlice slice;
    std::vector<ACTIVEPAR> activation;
    std::vector<MLREGPAR> regression;
    std::vector<PBCONNPR> synchronous;
    std::vector<PBCONNPR> asynchronous;
    PBCONNPR* Matrix() { return asynchronous.data(); }
};

// The failure texts the program has always shown.
inline constexpr const char* kOpeningFileFailed = "Opening file failed ";
inline constexpr const char* kRegressionFileNotOpened = "The File of regress parameters could not be opened";
inline constexpr const char* kSynchronousFileNotOpened = "The File of Synchoronous connectivity could not be opened";
inline constexpr const char* kAsynchronousFileNotOpened = "The File of Asynchoronous connectivity could not be opened";

// The analysis settings record of the display (connection type 1, both alphas from the field, the
// group-stage method from the combo box, the four group sizes, the region count).
CORRECTPAR DisplayCorrection(const ModelAnalysisSettings& settings);

// The settings a group's file needs, checked from its name before any file is read: the four sizes
// of "Number of participants" usable and giving the group subjects, a "Correct " level in (0, 1)
// and the group's subjects within the model's. A subject's file and a name tagging a group outside
// 1..4 pass: the name, not a setting, is at fault, and LoadActivationModel says so.
bool CheckDisplayedGroup(const std::filesystem::path& activationFile, const ModelAnalysisSettings& settings,
                         std::string& error);

// Reads the activation file and the model of the subject or group its name tags, and makes the
// matrix (see ActivationModel). False with `error` (the program's own texts where it has one) when the
// file does not open ("Opening file failed "), its name has no usable tag ("Mrp", none, a group
// outside 1..4, a group without subjects), its length is not the atlas's, the model files are not of
// one run or the activation file was made from another study's (ModelResultOrigins.h), a model file
// is missing, the slice lies past a model file's end (naming its subject count), or the library
// refused the records (its message said why; `error` is then empty).
bool LoadActivationModel(const std::filesystem::path& activationFile, const ModelAnalysisSettings& settings,
                         KVQ_fMRIProcessing& processing, ActivationModel& model, std::string& error);
