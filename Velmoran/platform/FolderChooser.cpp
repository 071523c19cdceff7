#include "platform/FolderChooser.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QScopedValueRollback>
#include <QSignalBlocker>

FolderChooser::FolderChooser(QWidget* parent, const QString& title) : QFileDialog(parent, title) {
    setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    setFileMode(QFileDialog::Directory);
    // The widgets of Qt's own dialog, by the names its form gives them.
    m_nameBox = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (auto* list = findChild<QAbstractItemView*>(QStringLiteral("listView"))) m_listSelection = list->selectionModel();
    if (m_nameBox != nullptr) m_nameBox->installEventFilter(this);
    connect(this, &QFileDialog::filesSelected, this, [this](const QStringList& files) {
        if (m_chosen.isEmpty() && !files.isEmpty()) m_chosen = QDir::cleanPath(files.first());
    });
}

void FolderChooser::accept() {
    m_chosen.clear();
    if (m_nameBox != nullptr) {
        const QString typed = ExistingFolderNamed(m_nameBox->text());
        if (!typed.isEmpty()) {
            m_chosen = typed;
            QDialog::accept();
            return;
        }
    }
    QFileDialog::accept();  // its answer arrives through filesSelected
}

bool FolderChooser::eventFilter(QObject* watched, QEvent* event) {
    // A key for the name box while the dialog is not yet the active window: Qt's dialog selects the
    // folders the text names as it is typed and, the box not holding the focus, writes their names
    // over the text. Delivered with the selection's signals held, the box keeps what is typed.
    if (watched == m_nameBox && event->type() == QEvent::KeyPress && !m_nameBox->hasFocus() && !m_redeliveringKey &&
        m_listSelection != nullptr) {
        const QSignalBlocker quietSelection(m_listSelection);
        const QScopedValueRollback redelivering(m_redeliveringKey, true);
        QCoreApplication::sendEvent(m_nameBox, event);  // Enter may accept and close the dialog
        return true;
    }
    return QFileDialog::eventFilter(watched, event);
}

QString FolderChooser::ExistingFolderNamed(const QString& text) const {
    // ".." keeps Qt's meaning in the name box: go up one folder.
    if (text.isEmpty() || text == QStringLiteral("..")) return {};
    QString path = text;
    if (path == QStringLiteral("~") || path.startsWith(QStringLiteral("~/"))) path = QDir::homePath() + path.mid(1);
    const QFileInfo info(QDir(directory().absolutePath()), path);
    if (!info.isDir()) return {};
    return QDir::cleanPath(info.absoluteFilePath());
}

QString ChooseFolderByDialog(QWidget* parent, const QString& title) {
    FolderChooser chooser(parent, title);
    if (chooser.exec() != QDialog::Accepted) return {};
    return chooser.ChosenFolder();
}
