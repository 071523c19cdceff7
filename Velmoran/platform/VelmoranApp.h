#pragma once
// CVelmoranApp: what the program keeps beside its one document: the path of the image last opened
// (drawn as the caption of the three-pane picture) and the recent-file list.

#include "platform/RecentFileList.h"

#include <QString>

class CVelmoranApp {
public:
    QString m_strLastImagePath;  // written by File Open; starts empty, never cleared
    RecentFileList m_recentFiles;
};

// The application's title: the caption of every message box.
inline const QString kApplicationTitle = QStringLiteral("Velmoran");
// The main window's fixed title.
inline const QString kMainFrameTitle = QStringLiteral("Olvessa (ZQV1.1)--Brellmark");
