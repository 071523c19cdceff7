#pragma once
// The model's files under the data root: per atlas one causal connectivity file of each kind, one
// regression matrix file, and the activation files. They are raw little-endian records with no
// header, one block per subject in subject-folder order; the subjects of group one come first, then
// those of groups two, three and four.
//
//   causal connectivity  "D:\ZQV\CausalConnectivity\{BA,AAL}Matrix{Synch,Asynch}CConn.dat"  n x n PBCONNPR
//   regression matrix    "D:\ZQV\RegressCoefficient\{BA,AAL}RegressMatrix.dat"              n MLREGPAR
//   activation           "D:\ZQV\Activation\..."                                            n ACTIVEPAR, one block
//
// Every reader checks the length before it reads and refuses with a text that names the file and
// the fault; nothing is read past a file's end and nothing is allocated from an unchecked count.
// Beside each file the model's steps keep a record of what it came from (core/ModelResultRecord.h);
// the files themselves hold nothing else.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "velmoran_common/records.h"

class StagedFile;

enum class ModelAtlas { Brodmann, AAL };
enum class CausalKind { Synchronous, Asynchronous };

// 84 regions for the Brodmann atlas, 116 for AAL.
int RegionCount(ModelAtlas atlas);

std::filesystem::path CausalConnectivityPath(ModelAtlas atlas, CausalKind kind);
std::filesystem::path RegressionMatrixPath(ModelAtlas atlas);
std::filesystem::path ActivationFolder();

// Bytes of one subject's block: n x n x 28 and n x 6424.
size_t CausalBlockBytes(int regions);
size_t RegressionBlockBytes(int regions);

// A run of subjects in file order: `first` counted from 0.
struct SubjectSlice {
    int first = 0;
    int count = 0;
};

// Subject s (counted from 1) alone.
SubjectSlice SingleSubject(int subject);

// The subjects of group 1..4: they follow the subjects of the groups before it. Refuses negative
// group sizes and a group number outside 1..4.
bool GroupSlice(const int32_t groupSizes[4], int group, SubjectSlice& slice, std::string& error);

// Empty when the model file `file` opens for reading; else `text`, the model's own words for that
// file, then the path looked for with the system's reason, and the data root when it is missing
// itself (a data root set to a folder that is not there).
std::string ModelFileNotOpened(const std::filesystem::path& file, const char* text);

// The number of subject blocks a model file holds; refuses a file that does not open or whose
// length is not a whole number of blocks.
bool CountSubjects(const std::filesystem::path& file, size_t blockBytes, int& subjects, std::string& error);

// Refuses, with the readers' text, a slice that begins before subject 1 or ends past the file's last
// subject (blocks of blockBytes), without reading it.
bool CheckSubjectSlice(const std::filesystem::path& file, size_t blockBytes, SubjectSlice slice, std::string& error);

// Reads the slice's blocks of a causal connectivity file (slice.count x n x n records). Refuses a
// slice that begins before subject 1 or ends past the file's last subject.
bool ReadCausalConnectivity(const std::filesystem::path& file, int regions, SubjectSlice slice,
                            std::vector<PBCONNPR>& pairs, std::string& error);

// Reads the slice's blocks of a regression matrix file (slice.count x n records), and refuses a
// record whose list counts lie outside 0..200 or whose listed region indexes lie outside 0..n - 1:
// the library indexes its region tables with them.
bool ReadRegressionMatrix(const std::filesystem::path& file, int regions, SubjectSlice slice,
                          std::vector<MLREGPAR>& records, std::string& error);

// Folds the asynchronous matrices into the synchronous ones: where an asynchronous pair has a p
// value (not 100000), the synchronous pair takes that p value and minus the asynchronous weight.
// The two arrays are of equal length.
void MergeAsynchronousIntoSynchronous(std::vector<PBCONNPR>& synchronous, const std::vector<PBCONNPR>& asynchronous);

// An activation file holds exactly n records of 8 bytes; any other length is refused (its length
// tells which atlas it was made for).
bool ReadActivationFile(const std::filesystem::path& file, int regions, std::vector<ACTIVEPAR>& values,
                        std::string& error);

// Puts a complete staged model file in place (StagedFile::Commit when none is given); false with a
// message naming the file and the cause, the target then left as it was. The model's steps give one
// that writes the record of the result beside it (core/ModelResultRecord.h).
using ModelFileCommit = std::function<bool(StagedFile& staged, std::string& error)>;

bool WriteActivationFile(const std::filesystem::path& file, const ACTIVEPAR* values, int regions, std::string& error,
                         const ModelFileCommit& commit = {});

// Hands out subject i's block (i from 0), or null with a message when it could not be made.
template <typename Record>
using SubjectBlockSource = std::function<const Record*(int subject, std::string& error)>;

// Write a model file of `subjects` blocks, asked for one after another: the blocks go to a
// temporary file beside the target, which replaces the target (through `commit`) only when every
// block was written. A source that fails, or a write that fails, leaves any earlier file exactly as
// it was. A missing model folder is created.
bool WriteCausalConnectivityFile(const std::filesystem::path& file, int regions, int subjects,
                                 const SubjectBlockSource<PBCONNPR>& block, std::string& error,
                                 const ModelFileCommit& commit = {});
bool WriteRegressionMatrixFile(const std::filesystem::path& file, int regions, int subjects,
                               const SubjectBlockSource<MLREGPAR>& block, std::string& error,
                               const ModelFileCommit& commit = {});
