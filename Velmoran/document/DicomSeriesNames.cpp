#include "document/DicomSeriesNames.h"

#include <algorithm>

namespace {

bool IsAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

}  // namespace

QString NextSeriesFileName(const QString& path) {
    const qsizetype nameStart = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\')) + 1;
    // The extension's digits (".dc3", ".001") are not the series number, so look before the last dot.
    qsizetype searchEnd = path.lastIndexOf(u'.');
    if (searchEnd < nameStart) searchEnd = path.size();
    qsizetype last = searchEnd - 1;
    while (last >= nameStart && !IsAsciiDigit(path[last])) --last;
    if (last < nameStart) {
        // No digit before the extension: a name like "scan.001" may carry its number after the dot.
        last = path.size() - 1;
        while (last >= nameStart && !IsAsciiDigit(path[last])) --last;
        if (last < nameStart) return QString();
    }
    QString next = path;
    qsizetype digit = last;
    while (digit >= nameStart && IsAsciiDigit(next[digit])) {
        if (next[digit] != u'9') {
            next[digit] = QChar(next[digit].unicode() + 1);
            return next;
        }
        next[digit] = u'0';
        --digit;
    }
    next.insert(digit + 1, u'1');
    return next;
}
