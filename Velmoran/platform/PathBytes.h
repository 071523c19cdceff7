#pragma once
// Paths between Qt's text and the file system's bytes. A name that is not valid UTF-8 (written by a
// system with another encoding) keeps its bytes through a QString as the records' names keep them
// (file_names.h); QString's own UTF-8 conversions would replace them.

#include "velmoran_common/file_names.h"

#include <QString>

#include <string>

inline std::string PathBytes(const QString& path) { return Utf16ToUtf8(path.toStdU16String()); }
inline QString PathText(const std::string& bytes) { return QString::fromStdU16String(Utf8ToUtf16(bytes)); }
