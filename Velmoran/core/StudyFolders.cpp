/*
 * Sorts the files of a study's folders into FileTable entries by the beginnings and endings of
 * their names. The scanners take files in the order ListFolderAsRead gives, put volumes one after
 * another into the listed slot, and put files expected once into fixed slots, where a later match
 * replaces an earlier one. Because the table also keeps the replaced matches, a caller can ask it
 * afterwards for a problem text, which is empty when nothing is wrong. Listed volumes and fixed
 * slots share the same entries, so the number of entries can exceed the count of listed files.
 */
#include "StudyFolders.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <set>
#include <utility>

#include "core/VolumeFileNames.h"
#include "core/fixedfolders/FixedFolderTakeOut.h"
#include "velmoran_common/counted_noun.h"
#include "velmoran_common/folder_listing.h"

namespace {

// Holds a number at the nearest 32-bit limit, where a plain cast would turn a long run of digits
// into an unrelated number.
int32_t Saturated(int64_t value) {
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// The digits of `text`, in order, read as one number (other characters dropped); no digits give 0.
int32_t DigitsAsNumber(const std::string& text) {
    int64_t value = 0;
    for (char c : text) {
        // The cap leaves room for one more step of times ten plus a digit without 64-bit overflow,
        // and is still far above INT32_MAX, so an overlong number ends at that limit. "12a3" gives
        // 123.
        if (std::isdigit(static_cast<unsigned char>(c))) value = std::min<int64_t>(value * 10 + (c - '0'), INT64_MAX / 20);
    }
    return Saturated(value);
}

// Looking backwards from position 0 tests the start alone, without searching the rest of the name.
// An empty prefix matches every name, so callers that must not allow this test for it themselves.
bool StartsWith(const std::string& name, const char* prefix) { return name.rfind(prefix, 0) == 0; }

// The name without a four-character extension; a name of four characters or fewer leaves nothing.
std::string WithoutFourCharacterExtension(const std::string& name) { return name.size() > 4 ? name.substr(0, name.size() - 4) : ""; }

// A name that reads the same for both files of a ".hdr"/".img" pair: the image's ending as the header's.
std::string PairKey(std::string name) {
    // Only the four characters of ".img" are replaced, so "a.img.gz" becomes "a.hdr.gz" and meets
    // its own compressed header, not "a.hdr".
    for (const char* image : {".img", ".img.gz"}) {
        const size_t length = std::char_traits<char>::length(image);
        if (name.size() > length && name.compare(name.size() - length, length, image) == 0) {
            name.replace(name.size() - length, 4, ".hdr");
            break;
        }
    }
    return name;
}

// The files' names, a ".hdr" and its ".img" as one file named by the first met (the listing puts the
// header first).
std::vector<std::string> NamesPairsOnce(const std::vector<std::filesystem::path>& files) {
    std::vector<std::string> names;
    std::set<std::string> met;
    for (const auto& file : files) {
        const std::string name = file.filename().string();
        // The key decides whether a file is new, but the name as found is what goes into the
        // message.
        if (met.insert(PairKey(name)).second) names.push_back(name);
    }
    return names;
}

// Puts `file` into a fixed slot of a single named file, the last match winning, and keeps it among
// the slot's matches.
void PlaceSingleFile(FileTable& table, size_t entry, int slot, const std::string& rule,
                     const std::filesystem::path& file) {
    // Callers may name an entry beyond those made so far. The table grows to hold it, and existing
    // entries stay.
    if (table.entries.size() <= entry) table.entries.resize(entry + 1);
    table.entries[entry].slotPath[slot] = file;
    // A slot is known by its entry and number together. The first match adds it with its rule;
    // later ones only add their file, which is how SeveralFilesProblem learns of matches that
    // slotPath no longer shows.
    for (FileTable::SingleFileSlot& filled : table.singleFileSlots) {
        if (filled.entry == entry && filled.slot == slot) {
            filled.matched.files.push_back(file);
            return;
        }
    }
    table.singleFileSlots.push_back({entry, slot, {rule, {file}}});
}

// Lists files in slot 2 with their numbers, in the order their names read (ListFolderAsRead: a
// series in the order of its numbers, padded or not), skipping a file numbered as the previous
// listed one: the ".img" beside its ".hdr", which reads just after it. `numberOf(name, listedSoFar)`
// gives a file's number; `placeOther(table, name, path)` true takes a file that is no volume.
template <typename NumberOf, typename PlaceOther>
FileTable ListVolumes(const std::filesystem::path& folder, size_t fixedEntries, NumberOf numberOf,
                      PlaceOther placeOther) {
    FileTable table;
    table.entries.resize(fixedEntries);
    std::vector<std::pair<std::filesystem::path, int32_t>> volumes;
    for (const auto& file : ListFolderAsRead(folder, ListingKind::Files)) {
        const std::string name = file.filename().string();
        // Must come first, so that a file taken here neither counts as an image of the series nor
        // uses up a number.
        if (placeOther(table, name, file)) continue;
        // Noted before the test on numbers below, so seriesImages also holds images that are left
        // out of the list.
        if (IsImageFileName(name)) table.seriesImages.push_back(file);
        const int32_t number = numberOf(name, static_cast<int>(volumes.size()));
        // Only the volume listed last is compared. Numbers 1, 1, 2 list two files, while 1, 2, 1
        // list all three.
        if (!volumes.empty() && volumes.back().second == number) continue;
        volumes.emplace_back(file, number);
    }
    table.count = static_cast<int>(volumes.size());
    // Grows but never shrinks: one volume with three fixed entries gives three entries and a count
    // of 1, so loops over volumes must go by count.
    if (table.entries.size() < volumes.size()) table.entries.resize(volumes.size());
    for (size_t i = 0; i < volumes.size(); ++i) {
        table.entries[i].slotPath[file_slot::kListed] = volumes[i].first;
        table.entries[i].nNumber = volumes[i].second;
    }
    return table;
}

}  // namespace

// The leading :: is needed because inside the class the bare name finds this member, which takes
// no arguments, and hides the free function.
std::string FileTable::MoreThanOneFourDSeries() const { return ::MoreThanOneFourDSeries(fourDSeriesFiles, "W4D"); }

std::string FileTable::NotTimePointsProblem(const std::string& batch) const {
    return ::NotTimePointsProblem(batch, notTimePoints);
}

// Reports crowded slots only for files the caller is about to read. Since a slot holds its last
// match, `read` must contain that very path for the slot's rule to be considered.
std::string FileTable::SeveralFilesProblem(const std::vector<std::filesystem::path>& read) const {
    std::vector<NameRuleMatches> rules;
    for (const SingleFileSlot& filled : singleFileSlots) {
        const std::filesystem::path held = PathAt(filled.entry, filled.slot);
        if (std::find(read.begin(), read.end(), held) != read.end()) rules.push_back(filled.matched);
    }
    return SeveralFilesRefusal(rules);
}

std::string SeveralFilesRefusal(const std::vector<NameRuleMatches>& rules) {
    std::vector<std::string> crowded;
    for (const NameRuleMatches& rule : rules) {
        // A header and its image count as one file here, so an ordinary pair is no reason to
        // refuse.
        const std::vector<std::string> names = NamesPairsOnce(rule.files);
        if (names.size() < 2) continue;
        crowded.push_back(Counted(static_cast<int64_t>(names.size()), "file") + " " + rule.rule + " (" +
                          NamedList(names, names.size()) + ")");
    }
    if (crowded.empty()) return {};
    return NamedList(crowded, crowded.size()) + ", where one " + (crowded.size() == 1 ? "such file" : "file of each") +
           " is read and no name tells which is the subject's, so none is taken: keep the subject's own and move the "
           "others (an earlier run's file, a copy, an editor's backup) out of the folder, then run again";
}

// An entry beyond the table gives an empty path, the same as a slot not filled. The slot itself is
// not checked and must be a valid index.
std::filesystem::path FileTable::PathAt(size_t entry, int slot) const {
    return entry < entries.size() ? entries[entry].slotPath[slot] : std::filesystem::path();
}

// Skips blanks, takes one sign and reads digits up to the first other character: "-12abc" gives
// -12, "007_x" gives 7, and a text that starts with a letter gives 0. DigitsAsNumber, in contrast,
// gathers digits from the whole text.
int32_t ReadLeadingNumber(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    // The increment steps over the sign whichever it is, and the comparison sees the character
    // before the step.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    // The same cap as in DigitsAsNumber; the sign is applied afterwards, so negative numbers are
    // held at INT32_MIN.
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), INT64_MAX / 20);
    return Saturated(negative ? -value : value);
}

std::vector<FOLDERINFOPAR> ListSubjectFolders(const std::filesystem::path& studyFolder) {
    std::vector<FOLDERINFOPAR> folders;
    // A number read in the name never counts before the letters in front of it, so folders named by
    // group run group by group (HC01..HC03, then PT01..PT03).
    for (const auto& folder : ListFolderAsRead(studyFolder, ListingKind::Folders))
        if (!IsTakeOutFolder(folder)) folders.push_back({folder});
    return folders;
}

// Gathers the label images and the 4D series in one entry. The count rises for each matching file,
// including repeated ones and both halves of a pair, so it tells whether something was found, not
// how many slots are filled.
FileTable FindSubjectImages(const std::filesystem::path& subjectFolder) {
    FileTable table;
    table.entries.resize(file_entry::kSubjectImages + 1);
    for (const auto& file : ListFolderAsRead(subjectFolder, ListingKind::Files)) {
        const std::string name = file.filename().string();
        if (StartsWith(name, "WAA")) {
            PlaceSingleFile(table, file_entry::kSubjectImages, file_slot::kAalLabels, "begin with WAA", file);
        } else if (StartsWith(name, "WBA")) {
            PlaceSingleFile(table, file_entry::kSubjectImages, file_slot::kSingleFile, "begin with WBA", file);
        } else if (StartsWith(name, "W4D")) {
            table.fourDSeriesFiles.push_back(file);
            // The last series wins the slot, while the list above keeps all of them for
            // MoreThanOneFourDSeries.
            table.entries[file_entry::kSubjectImages].slotPath[file_slot::kListed] = file;
        } else {
            continue;
        }
        ++table.count;
    }
    return table;
}

FileTable ListFolderVolumes(const std::filesystem::path& folder) {
    auto numberOf = [](const std::string& name, int listedSoFar) -> int32_t {
        const size_t length = name.size();
        // An underscore eight places from the end leaves three characters before a four-character
        // extension: in "rest_005.nii" they are "005", so the number is 5.
        if (length >= 8 && name[length - 8] == '_') return DigitsAsNumber(name.substr(length - 7, 3));
        // Without that underscore all digits run together, wherever they stand: "sub2_rest12.nii"
        // reads as 212.
        return DigitsAsNumber(listedSoFar == 0 ? name : WithoutFourCharacterExtension(name));
    };
    auto placeAtlas = [](FileTable& table, const std::string& name, const std::filesystem::path& file) {
        // Only images are volumes: a text or MAT file beside them is passed over, and so is the
        // atlas the subject-atlas warp writes into the same folder (Waal.nii).
        if (!IsImageFileName(name) || StartsWith(name, "Waa")) return true;
        const struct {
            const char* prefix;
            size_t entry;
        } atlases[] = {{"aal", file_entry::kAalAtlas}, {"WBA", file_entry::kBrodmannAtlas},
                       {"WAA", file_entry::kWarpedAalAtlas}};
        // An atlas goes to its own slot and returns true, which keeps it out of the numbered
        // volumes. The comparison minds upper and lower case, so "WAA" is placed here while "Waa"
        // was passed over above.
        for (const auto& atlas : atlases) {
            if (!StartsWith(name, atlas.prefix)) continue;
            const std::string rule = std::string("begin with ") + atlas.prefix;
            PlaceSingleFile(table, atlas.entry, file_slot::kSingleFile, rule, file);
            return true;
        }
        // Noted before a volume of the same number can hide it (rest_005.nii.gz after rest_005.nii).
        if (!IsTimePointFileName(name)) table.notTimePoints.push_back(file);
        return false;
    };
    return ListVolumes(folder, 3, numberOf, placeAtlas);
}

FileTable ListNumberedVolumes(const std::filesystem::path& folder) {
    // Only digits at the start of the name count: "007.nii" gives 7. Neighbouring files whose
    // names start with no number all give 0, so the first of them stands for the run.
    auto numberOf = [](const std::string& name, int) { return ReadLeadingNumber(WithoutFourCharacterExtension(name)); };
    // Nothing is set aside, so files that are no images are listed as well.
    auto none = [](FileTable&, const std::string&, const std::filesystem::path&) { return false; };
    return ListVolumes(folder, 0, numberOf, none);
}

std::string MoreThanOneFourDSeries(const std::vector<std::filesystem::path>& files, const std::string& prefix) {
    // A ".img" whose ".hdr" was met is that header's series.
    const std::vector<std::string> series = NamesPairsOnce(files);
    // Two files are not enough for a message if they are the header and image of one series.
    if (series.size() < 2) return {};
    return std::to_string(series.size()) + " series files begin with " + prefix + ": " + NamedList(series) +
           "; one 4D series was expected";
}

// ---- name-pattern scanners ---------------------------------------------------------------------

namespace {

// Whether the characters of `name` that start `fromEnd` places before its end read `text`
// (TailIs("rest_01.hdr", 7, "_01")). A name too short for the position does not match.
bool TailIs(const std::string& name, size_t fromEnd, const std::string& text) {
    // The length is tested first because the subtraction would otherwise wrap around and compare
    // would throw. The text may be shorter than the tail, which lets callers look at characters
    // before the extension.
    return name.size() >= fromEnd && name.compare(name.size() - fromEnd, text.size(), text) == 0;
}

// Whether the first `count` characters of `prefix` (all of it when shorter) begin the name.
bool BeginsWithFirst(const std::string& name, const std::string& prefix, size_t count) {
    // With count 4, "rp_sub" is matched by its "rp_s". The test for an empty head keeps a prefix
    // left blank from matching every file.
    const std::string head = prefix.substr(0, count);
    return !head.empty() && StartsWith(name, head.c_str());
}

// The rule of BeginsWithFirst as a message says it: "begin with rp".
std::string BeginWith(const std::string& prefix, size_t count) { return "begin with " + prefix.substr(0, count); }

// The rule of a prefix and a character before a four-character extension: "begin with c2r and have A
// as their fifth character from the end".
std::string FifthFromTheEnd(const char* prefix, char fifth) {
    return std::string("begin with ") + prefix + " and have " + fifth + " as their fifth character from the end";
}

// Overwrites the slot without recording the match, so SeveralFilesProblem knows nothing of files
// placed this way. PlaceSingleFile is the one that records.
void Place(FileTable& table, size_t entry, int slot, const std::filesystem::path& file) {
    if (table.entries.size() <= entry) table.entries.resize(entry + 1);
    table.entries[entry].slotPath[slot] = file;
}

// The count is also the index of the next free entry. Listing therefore starts at entry 0, beside
// whatever fixed slots that entry holds.
void List(FileTable& table, const std::filesystem::path& file) {
    Place(table, static_cast<size_t>(table.count), file_slot::kListed, file);
    ++table.count;
}

// Calls visit(table, name, path) for every file of the folder in the order the names read.
template <typename Visit>
FileTable Scan(const std::filesystem::path& folder, size_t fixedEntries, Visit visit) {
    FileTable table;
    // Made even when no file matches, so callers can look at the fixed entries of an empty folder.
    table.entries.resize(fixedEntries);
    for (const auto& file : ListFolderAsRead(folder, ListingKind::Files)) visit(table, file.filename().string(), file);
    return table;
}

// Taking the header but not the ".img" lists a pair once. The test is on the last three
// characters, so a name ending in ".nii.gz" does not pass.
bool IsHeaderOrOneFile(const std::string& name) { return TailIs(name, 3, "hdr") || TailIs(name, 3, "nii"); }

// Notes a file the scanner takes for a volume when it is an image no batch reads as a time point.
// Every image it takes for a volume is one of the series' images.
void NoteUnlessTimePoint(FileTable& table, const std::string& name, const std::filesystem::path& file) {
    if (!IsImageFileName(name)) return;
    table.seriesImages.push_back(file);
    if (!IsTimePointFileName(name)) table.notTimePoints.push_back(file);
}

}  // namespace

// Notes each W4D file for MoreThanOneFourDSeries and leaves the last in the slot. The count goes
// up per file, so a pair gives 2.
FileTable FindSeriesImage(const std::filesystem::path& folder) {
    return Scan(folder, 2, [](FileTable& table, const std::string& name, const std::filesystem::path& file) {
        if (!StartsWith(name, "W4D")) return;
        Place(table, file_entry::kSeries, file_slot::kListed, file);
        table.fourDSeriesFiles.push_back(file);
        ++table.count;
    });
}

// Fills the same slot as FindSeriesImage but leaves the count at 0, so a caller must look at the
// slot or at fourDSeriesFiles.
FileTable ScanW4DSeries(const std::filesystem::path& folder) {
    return Scan(folder, 2, [](FileTable& table, const std::string& name, const std::filesystem::path& file) {
        if (!StartsWith(name, "W4D")) return;
        Place(table, file_entry::kSeries, file_slot::kListed, file);
        table.fourDSeriesFiles.push_back(file);
    });
}

FileTable ScanFirstVolumeFiles(const std::filesystem::path& folder) {
    return Scan(folder, 0, [](FileTable& table, const std::string& name, const std::filesystem::path& file) {
        // Tests the two characters before a four-character extension, so "rest_01.hdr" matches and
        // so does "rest_101.hdr".
        if (TailIs(name, 6, "01")) List(table, file);
    });
}

FileTable ScanSegSnMatFiles(const std::filesystem::path& folder) {
    return Scan(folder, 0, [](FileTable& table, const std::string& name, const std::filesystem::path& file) {
        // The ten characters of "seg_sn.mat" are tested in two parts; whatever stands before them
        // is free.
        if (TailIs(name, 3, "mat") && TailIs(name, 10, "seg_sn")) List(table, file);
    });
}

FileTable ScanAALFiles(const std::filesystem::path& folder) {
    return Scan(folder, 0, [](FileTable& table, const std::string& name, const std::filesystem::path& file) {
        // In "aal.nii" the two tests overlap on the middle letter. They also accept other
        // characters between "aa" and "al", as in "aa_al.nii".
        if (StartsWith(name, "aa") && TailIs(name, 6, "al")) List(table, file);
    });
}

FileTable ListFolderFiles(const std::filesystem::path& folder) {
    return Scan(folder, 0, [](FileTable& table, const std::string&, const std::filesystem::path& file) { List(table, file); });
}

FileTable ListSeriesFiles(const std::filesystem::path& folder) {
    return Scan(folder, 1, [](FileTable& table, const std::string& name, const std::filesystem::path& file) {
        NoteUnlessTimePoint(table, name, file);
        // A name with "_01" before its extension stays out of the list whatever its type, and only
        // its header fills the slot. The other headers and one-file images are listed.
        if (TailIs(name, 7, "_01")) {
            if (TailIs(name, 3, "hdr")) PlaceSingleFile(table, 0, file_slot::kSingleFile, "end in _01.hdr", file);
        } else if (IsHeaderOrOneFile(name)) {
            List(table, file);
        }
    });
}

FileTable ListNormalisationFiles(const std::filesystem::path& folder) {
    return Scan(folder, 2, [](FileTable& table, const std::string& name, const std::filesystem::path& file) {
        // This test comes first, so "C1_sn.mat" goes to the slot for "_sn.mat" and is not looked
        // at as a file beginning with C.
        if (TailIs(name, 7, "_sn")) {
            if (TailIs(name, 3, "mat")) PlaceSingleFile(table, 0, file_slot::kSingleFile, "end in _sn.mat", file);
        } else if (StartsWith(name, "rrW")) {
            if (IsHeaderOrOneFile(name)) PlaceSingleFile(table, 1, file_slot::kSingleFile, "begin with rrW", file);
        } else if (StartsWith(name, "C")) {
            NoteUnlessTimePoint(table, name, file);
            if (IsHeaderOrOneFile(name)) List(table, file);
        }
    });
}

FileTable ScanA2Files(const std::filesystem::path& folder) {
    FileTable table = Scan(folder, 0, [](FileTable& t, const std::string& name, const std::filesystem::path& file) {
        // The length test protects the substr below, whose start would otherwise wrap around for a
        // name shorter than seven characters.
        if (!StartsWith(name, "a2") || name.size() < 7) return;
        // Done before the test on numbers, so images left out of the list still belong to the
        // series.
        if (IsImageFileName(name)) t.seriesImages.push_back(file);
        // Takes the three characters before a four-character extension: "a2_005.nii" gives 5.
        const int32_t number = DigitsAsNumber(name.substr(name.size() - 7, 3));
        // The number of the last listed file, or 0 before the first, so a file that reads as 0 is
        // not listed at the start.
        const int32_t previous = t.count > 0 ? t.entries[static_cast<size_t>(t.count) - 1].nNumber : 0;
        if (number == previous) return;
        List(t, file);
        // List has just raised the count, so the entry it filled is the one before it.
        t.entries[static_cast<size_t>(t.count) - 1].nNumber = number;
    });
    return table;
}

FileTable ScanFirstSeriesFiles(const std::filesystem::path& folder) {
    return Scan(folder, 0, [](FileTable& table, const std::string& name, const std::filesystem::path& file) {
        // Unlike ScanFirstVolumeFiles this asks for the underscore too, so "rest_101.hdr" is left
        // out. Header and image of a pair are both listed.
        if (TailIs(name, 7, "_01")) List(table, file);
    });
}

FileTable ListFilesByPrefixes(const std::filesystem::path& folder, const std::string& series, const std::string& mask,
                              const std::string& segment1, const std::string& segment2, const std::string& motion) {
    return Scan(folder, 1, [&](FileTable& table, const std::string& name, const std::filesystem::path& file) {
        if (BeginsWithFirst(name, series, 4)) NoteUnlessTimePoint(table, name, file);
        // Here the header is left out and its ".img" stands for the pair, the reverse of
        // IsHeaderOrOneFile. Other endings are not filtered.
        if (BeginsWithFirst(name, series, 4) && !TailIs(name, 3, "hdr")) List(table, file);
        // The tests do not exclude each other: prefixes that share their first four characters put
        // one file into several slots. All four slots are in entry 0, which also holds the first
        // listed file.
        const auto single = [&](const std::string& prefix, int slot) {
            if (BeginsWithFirst(name, prefix, 4)) PlaceSingleFile(table, 0, slot, BeginWith(prefix, 4), file);
        };
        single(mask, file_slot::kSingleFile);
        single(segment1, file_slot::kFirstSegment);
        single(segment2, file_slot::kSecondSegment);
        single(motion, file_slot::kMotion);
    });
}

FileTable ListFilesByShortPrefixes(const std::filesystem::path& folder, const std::string& series,
                                   const std::string& segment1, const std::string& segment2,
                                   const std::string& motion) {
    // Works as ListFilesByPrefixes does, but compares two characters and has no mask. Prefixes
    // that differ only from the third character on select the same files here.
    return Scan(folder, 1, [&](FileTable& table, const std::string& name, const std::filesystem::path& file) {
        if (BeginsWithFirst(name, series, 2)) NoteUnlessTimePoint(table, name, file);
        if (BeginsWithFirst(name, series, 2) && !TailIs(name, 3, "hdr")) List(table, file);
        const auto single = [&](const std::string& prefix, int slot) {
            if (BeginsWithFirst(name, prefix, 2)) PlaceSingleFile(table, 0, slot, BeginWith(prefix, 2), file);
        };
        single(segment1, file_slot::kFirstSegment);
        single(segment2, file_slot::kSecondSegment);
        single(motion, file_slot::kMotion);
    });
}

FileTable ListPrefixedImages(const std::filesystem::path& folder, const std::string& series, const std::string& mask) {
    return Scan(folder, 1, [&](FileTable& table, const std::string& name, const std::filesystem::path& file) {
        // The whole prefix must match, not only its first characters, and headers stand for their
        // pairs. An empty prefix matches every name here, as BeginsWithFirst is not used.
        if (StartsWith(name, series.c_str())) NoteUnlessTimePoint(table, name, file);
        if (StartsWith(name, series.c_str()) && IsHeaderOrOneFile(name)) List(table, file);
        if (StartsWith(name, mask.c_str())) 
            PlaceSingleFile(table, 0, file_slot::kSingleFile, "begin with " + mask, file);
    });
}

FileTable ScanCovariateSegments(const std::filesystem::path& folder) {
    return Scan(folder, 4, [](FileTable& table, const std::string& name, const std::filesystem::path& file) {
        const char* segments[] = {"c1r", "c2r", "c3r"};
        // Segment s goes to entry s + 1, because entry 0 is kept for the WBA file: "c2r" has s = 1
        // and lands in entry 2. The A must stand just before a four-character extension, as in
        // "c2rT1A.nii". The count stays 0, so callers look at the entries.
        for (size_t s = 0; s < 3; ++s)
            if (StartsWith(name, segments[s]) && TailIs(name, 5, "A"))
                PlaceSingleFile(table, s + 1, file_slot::kListed, FifthFromTheEnd(segments[s], 'A'), file);
        if (StartsWith(name, "WBA") && TailIs(name, 5, "k"))
            PlaceSingleFile(table, 0, file_slot::kSingleFile, FifthFromTheEnd("WBA", 'k'), file);
    });
}

FileTable ScanGrayMatterFiles(const std::filesystem::path& folder) {
    return Scan(folder, 5, [](FileTable& table, const std::string& name, const std::filesystem::path& file) {
        const char* segments[] = {"c1w", "c2w", "c3w"};
        // The entries are laid out as in ScanCovariateSegments, with no demand on the fifth
        // character from the end.
        for (size_t s = 0; s < 3; ++s)
            if (StartsWith(name, segments[s]))
                PlaceSingleFile(table, s + 1, file_slot::kListed, std::string("begin with ") + segments[s], file);
        if (StartsWith(name, "WBA")) PlaceSingleFile(table, 0, file_slot::kSingleFile, "begin with WBA", file);
        // Comes after the three segments, which is why this scan asks for five entries.
        if (StartsWith(name, "WAA")) PlaceSingleFile(table, 4, file_slot::kSingleFile, "begin with WAA", file);
    });
}

FileTable ScanWhiteMatterFiles(const std::filesystem::path& folder) {
    return Scan(folder, 2, [](FileTable& table, const std::string& name, const std::filesystem::path& file) {
        // The one segment used here is in entry 1, not in entry 2 as in the scans that take all
        // three.
        if (StartsWith(name, "c2w")) PlaceSingleFile(table, 1, file_slot::kListed, "begin with c2w", file);
        if (StartsWith(name, "WBA") && TailIs(name, 5, "k"))
            PlaceSingleFile(table, 0, file_slot::kSingleFile, FifthFromTheEnd("WBA", 'k'), file);
    });
}

// ---- output folders ----------------------------------------------------------------------------

std::string GetStringTail(const std::string& text, size_t start) {
    // The test is needed because substr throws for a start beyond the end; such a start gives an
    // empty text.
    return start < text.size() ? text.substr(start) : std::string();
}

bool CreateFolderPath(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // The answer comes from the folder itself, since create_directories also returns false when
    // the folder was already there. With the error code neither call throws for a file system
    // error, so a path blocked by a file simply gives false.
    return std::filesystem::is_directory(folder, error);
}
