#pragma once
// The program's name and version, as the About box and `velmoran --version` say them.

#include <QString>

inline const QString kProgramVersion = QStringLiteral("Velmoran, Version 1.0");
