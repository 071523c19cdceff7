#pragma once
// The recent-file list of the File menu: at most four paths, newest first, kept in QSettings under
// "Local AppWizard-Generated Applications" / "Velmoran", section "Recent File List", keys File1..File4.

#include <QString>
#include <QStringList>

#include <functional>

class RecentFileList {
public:
    static constexpr int kSize = 4;

    RecentFileList();  // reads the stored list
    const QStringList& Entries() const { return m_entries; }
    // Puts path first (removing an equal entry) and stores the list.
    void Add(const QString& path);
    // Drops path (an entry that could no longer be opened) and stores the list.
    void Remove(const QString& path);

    std::function<void()> onChanged;  // the menu rebuilds its entries

private:
    void Store();
    QStringList m_entries;
};

// Organisation and application names of the program's settings.
inline const QString kSettingsOrganization = QStringLiteral("Local AppWizard-Generated Applications");
inline const QString kSettingsApplication = QStringLiteral("Velmoran");
