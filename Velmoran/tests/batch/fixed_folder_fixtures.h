#pragma once
// What the tests of the fixed folders changing hands share: an md5 inventory of a folder and a hold
// on a fixed folder's lock file taken as another run would take it.

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QString>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// Every file under `folder` (hidden ones too) by its path below it, with its md5.
inline QMap<QString, QByteArray> Inventory(const QString& folder) {
    QMap<QString, QByteArray> files;
    QDirIterator entries(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        files.insert(QDir(folder).relativeFilePath(path), QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5));
    }
    return files;
}

// Holds a lock file as another run would: shared (a reader) or alone (a writer), its text given.
class OtherRunsHold {
public:
    OtherRunsHold(const QString& lockFile, int how, const QByteArray& text) {
        m_descriptor = ::open(lockFile.toLocal8Bit().constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        EXPECT_GE(m_descriptor, 0);
        EXPECT_EQ(0, ::flock(m_descriptor, how | LOCK_NB));
        EXPECT_EQ(static_cast<ssize_t>(text.size()), ::pwrite(m_descriptor, text.constData(), size_t(text.size()), 0));
    }
    ~OtherRunsHold() { ::close(m_descriptor); }
    OtherRunsHold(const OtherRunsHold&) = delete;
    OtherRunsHold& operator=(const OtherRunsHold&) = delete;

private:
    int m_descriptor = -1;
};
