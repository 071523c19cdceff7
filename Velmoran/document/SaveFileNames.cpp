#include "document/SaveFileNames.h"

#include <QFileInfo>

std::optional<SaveFileNames> SaveFileNamesFor(const QString& path) {
    const QString fileName = QFileInfo(path).fileName();
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot <= 0) return std::nullopt;  // no extension, or a name that is only an extension
    const QString extension = fileName.mid(dot + 1).toLower();
    if (extension == u"nii") return SaveFileNames{path, path, 1};
    if (extension == u"hdr" || extension == u"img") {
        const QString stem = path.left(path.size() - 4);
        return SaveFileNames{stem + QStringLiteral(".hdr"), stem + QStringLiteral(".img"), 2};
    }
    return std::nullopt;
}
