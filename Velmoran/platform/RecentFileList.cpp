/*
 * Reads the stored paths once at construction, and rewrites the whole settings section whenever
 * Add runs or Remove finds its path.
 */
#include "platform/RecentFileList.h"

#include <QSettings>

namespace {
const QString kSection = QStringLiteral("Recent File List");
QString KeyOf(int n) { return QStringLiteral("File%1").arg(n); }
}  // namespace

RecentFileList::RecentFileList() {
    QSettings settings(kSettingsOrganization, kSettingsApplication);
    settings.beginGroup(kSection);
    for (int n = 1; n <= kSize; ++n) {
        const QString path = settings.value(KeyOf(n)).toString();
        // Gaps and repeats are skipped, so File1 and File3 alone load as entries 0 and 1.
        if (!path.isEmpty() && !m_entries.contains(path)) m_entries.append(path);
    }
}

void RecentFileList::Add(const QString& path) {
    m_entries.removeAll(path);
    m_entries.prepend(path);
    while (m_entries.size() > kSize) m_entries.removeLast();
    Store();
}

void RecentFileList::Remove(const QString& path) {
    if (m_entries.removeAll(path) > 0) Store();
}

void RecentFileList::Store() {
    QSettings settings(kSettingsOrganization, kSettingsApplication);
    settings.beginGroup(kSection);
    // Clears the section first; otherwise a list shrunk from four to three would leave its old
    // File4.
    settings.remove(QString());
    for (int n = 1; n <= m_entries.size(); ++n) settings.setValue(KeyOf(n), m_entries[n - 1]);
    settings.endGroup();
    settings.sync();
    if (onChanged) onChanged();
}
