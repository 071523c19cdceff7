/*
 * Sorts the files of a subject folder into roles by their names, and words the roles that stayed
 * empty for a message. A caller takes one of the two name sets and passes it to the search and
 * then, with the result, to the message, so that both use the same prefixes. An empty path is the
 * sign that a role found no file.
 */
#include "document/SubjectAtlasFiles.h"

#include "velmoran_common/folder_listing.h"

#include <QStringList>

SubjectAtlasNames AalCheckNames() {
    return {QStringLiteral("Waa"), QStringLiteral("aal"), QStringLiteral("Waal.nii")};
}

SubjectAtlasNames BrodmannMaskCheckNames() {
    return {QStringLiteral("WBA"), QStringLiteral("BAM"), QStringLiteral("WBAMask.nii")};
}

namespace {

// Whether `name` holds `part` at `position` counted from its end (a short name holds nothing there).
bool HoldsFromEnd(const QString& name, qsizetype position, const QString& part) {
    // The length test comes first so that the start cannot go below zero: a 5-character name at
    // position 7 would start at -2.
    return name.size() >= position && QStringView(name).mid(name.size() - position, part.size()) == part;
}

}  // namespace

SubjectAtlasFiles FindSubjectAtlasFiles(const std::filesystem::path& folder, const SubjectAtlasNames& names) {
    SubjectAtlasFiles files;
    for (const std::filesystem::path& entry : ListFolderSorted(folder, ListingKind::Files)) {
        // Lenient decoding: a name that is not UTF-8 still gets its code units compared, never throws.
        const QString name = QString::fromStdString(entry.filename().string());
        if (name.endsWith(QStringLiteral("mat"))) {
            // Position 10 is the 6 characters of "seg_sn" plus the 4 of ".mat": "T1_seg_sn.mat"
            // has 13, so the comparison starts at 3.
            if (HoldsFromEnd(name, 10, QStringLiteral("seg_sn"))) files.parameters = entry;
        } else if (name.startsWith(names.underlayPrefix)) {
            files.underlay = entry;
        } else if (name.startsWith(QStringLiteral("rco"))) {
            files.overlay = entry;
        } else if (name.startsWith(names.atlasPrefix)) {
            files.atlas = entry;
        } else if (HoldsFromEnd(name, 7, QStringLiteral("_01"))) {
            // In "rest_01.nii" the comparison starts at 11 - 7 = 4 and finds "_01"; in
            // "rest_01.nii.gz" it starts at 7 and finds ".ni", so that name takes no role.
            files.reference = entry;
        }
    }
    return files;
}

QString MissingSubjectAtlasFiles(const SubjectAtlasFiles& files, const SubjectAtlasNames& names) {
    QStringList missing;
    if (files.underlay.empty()) missing << QStringLiteral("the underlay image (%1...)").arg(names.underlayPrefix);
    if (files.overlay.empty()) missing << QStringLiteral("the overlay image (rco...)");
    if (files.atlas.empty()) missing << QStringLiteral("the atlas image (%1...)").arg(names.atlasPrefix);
    if (files.reference.empty()) missing << QStringLiteral("the first volume (..._01.nii)");
    if (files.parameters.empty()) missing << QStringLiteral("the segmentation parameters (...seg_sn.mat)");
    return missing.join(QStringLiteral(", "));
}
