#include "platform/ChooserDialog.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QScopedValueRollback>
#include <QSignalBlocker>

ChooserDialog::ChooserDialog(QWidget* parent, const QString& title) : QFileDialog(parent, title) {
    setOption(QFileDialog::DontUseNativeDialog);
    // The widgets of Qt's own dialog, by the names its form gives them.
    m_nameBox = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (auto* list = findChild<QAbstractItemView*>(QStringLiteral("listView"))) m_listSelection = list->selectionModel();
    if (m_nameBox != nullptr) m_nameBox->installEventFilter(this);
    connect(this, &QFileDialog::filesSelected, this, [this](const QStringList& files) {
        if (m_chosen.isEmpty() && !files.isEmpty()) m_chosen = QDir::cleanPath(files.first());
    });
}

QString ChooserDialog::NameBoxText() const { return m_nameBox != nullptr ? m_nameBox->text() : QString(); }

void ChooserDialog::AcceptPath(const QString& path) {
    m_chosen = path;
    QDialog::accept();
}

bool ChooserDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_nameBox && event->type() == QEvent::KeyPress && !m_nameBox->hasFocus() && !m_redeliveringKey &&
        m_listSelection != nullptr) {
        const QSignalBlocker quietSelection(m_listSelection);
        // What earlier text selected goes; the key's own text selects what it names (Enter finds
        // the selection of the whole text).
        m_listSelection->clearSelection();
        const QScopedValueRollback redelivering(m_redeliveringKey, true);
        QCoreApplication::sendEvent(m_nameBox, event);  // Enter may accept and close the dialog
        return true;
    }
    return QFileDialog::eventFilter(watched, event);
}
