#pragma once
// The files of one subject folder that the atlas checks use, found by fixed name patterns in one
// listing of the folder (sorted by name, as Windows lists it; for each role the last match wins):
//   parameters  a name ending "seg_sn" + ".mat" (a ".mat" name takes no other role)
//   underlay    a name beginning with the check's underlay prefix ("Waa" or "WBA")
//   overlay     a name beginning "rco"
//   atlas       a name beginning with the check's atlas prefix ("aal" or "BAM")
//   reference   a name with "_01" before a four-character extension ("rest_01.nii")
// Any other name takes the first of underlay, overlay, atlas and reference whose rule it meets.
// The tests compare exact (case-sensitive) UTF-16 code units of the name.

#include <QString>

#include <filesystem>

struct SubjectAtlasNames {
    QString underlayPrefix;  // "Waa" or "WBA"
    QString atlasPrefix;     // "aal" or "BAM"
    QString outputName;      // the warp's file name in the folder: "Waal.nii" or "WBAMask.nii"
};

// The names of the AAL check (32818) and of the Brodmann mask check (32819).
SubjectAtlasNames AalCheckNames();
SubjectAtlasNames BrodmannMaskCheckNames();

struct SubjectAtlasFiles {
    std::filesystem::path parameters;
    std::filesystem::path underlay;
    std::filesystem::path overlay;
    std::filesystem::path atlas;
    std::filesystem::path reference;
};

SubjectAtlasFiles FindSubjectAtlasFiles(const std::filesystem::path& folder, const SubjectAtlasNames& names);

// The roles without a file, named for a person ("the overlay image (rco...)", ...), joined by
// ", "; empty when every role has its file.
QString MissingSubjectAtlasFiles(const SubjectAtlasFiles& files, const SubjectAtlasNames& names);
