#include "document/SaveFileNames.h"

#include <QFileInfo>

std::optional<SaveFileNames> SaveFileNamesFor(const QString& path) {
    const QString fileName = QFileInfo(path).fileName();
    // A ".gz" ending asks for both files gzip-compressed; the NIfTI writer compresses by that ending.
    const bool gzip = fileName.endsWith(QStringLiteral(".gz"), Qt::CaseInsensitive);
    const QString plainPath = gzip ? path.left(path.size() - 3) : path;
    const QString plainName = gzip ? fileName.left(fileName.size() - 3) : fileName;
    const QString gz = gzip ? path.right(3) : QString();
    const qsizetype dot = plainName.lastIndexOf(u'.');
    if (dot <= 0) return std::nullopt;  // no extension, or a name that is only an extension
    const QString extension = plainName.mid(dot + 1).toLower();
    if (extension == u"nii") return SaveFileNames{path, path, 1};
    if (extension == u"hdr" || extension == u"img") {
        const QString stem = plainPath.left(plainPath.size() - 4);
        return SaveFileNames{stem + QStringLiteral(".hdr") + gz, stem + QStringLiteral(".img") + gz, 2};
    }
    return std::nullopt;
}
