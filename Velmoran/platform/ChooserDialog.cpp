#include "platform/ChooserDialog.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCompleter>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSignalBlocker>

ChooserDialog::ChooserDialog(QWidget* parent, const QString& title) : QFileDialog(parent, title) {
    setOption(QFileDialog::DontUseNativeDialog);
    // The widgets of Qt's own dialog, by the names its form gives them.
    m_nameBox = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (auto* list = findChild<QAbstractItemView*>(QStringLiteral("listView"))) m_listSelection = list->selectionModel();
    if (m_nameBox != nullptr) m_nameBox->installEventFilter(this);
    // Watched after the completer itself, so its keys and clicks come here first.
    if (m_nameBox != nullptr && m_nameBox->completer() != nullptr) {
        m_completionList = m_nameBox->completer()->popup();
        m_completionList->installEventFilter(this);
    }
    connect(this, &QFileDialog::filesSelected, this, [this](const QStringList& files) {
        if (m_chosen.isEmpty() && !files.isEmpty()) m_chosen = QDir::cleanPath(files.first());
    });
}

QString ChooserDialog::NameBoxText() const { return m_nameBox != nullptr ? m_nameBox->text() : QString(); }

void ChooserDialog::AcceptPath(const QString& path) {
    m_chosen = path;
    QDialog::accept();
}

void ChooserDialog::CloseCompletionList() {
    if (m_completionList != nullptr && m_completionList->isVisible()) m_completionList->hide();
}

void ChooserDialog::accept() {
    CloseCompletionList();
    if (!NameBoxText().isEmpty() && m_listSelection != nullptr) {
        // Qt's accept reads the list's selection first and the name box only when nothing is
        // selected; the selection is not redrawn, the dialog is closing or shows Qt's own answer.
        const QSignalBlocker quietSelection(m_listSelection);
        m_listSelection->clearSelection();
    }
    QFileDialog::accept();
}

QAbstractButton* ChooserDialog::AcceptButton() const {
    auto* buttons = findChild<QDialogButtonBox*>();
    if (buttons == nullptr) return nullptr;
    return buttons->button(acceptMode() == QFileDialog::AcceptSave ? QDialogButtonBox::Save : QDialogButtonBox::Open);
}

bool ChooserDialog::CompletionListEvent(QEvent* event) {
    if (!m_completionList->isVisible()) return false;
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        if (m_completionList->currentIndex().isValid()) return false;  // a completion picked: Qt fills it in
        CloseCompletionList();
        // As Enter in the name box: the dialog's button ("Open", "Save", "Choose"), when it may be pressed.
        if (QAbstractButton* button = AcceptButton()) {
            if (button->isEnabled()) button->click();
        } else {
            accept();
        }
        return true;
    }
    if (event->type() == QEvent::MouseButtonPress) {
        const QPoint at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        auto* buttons = findChild<QDialogButtonBox*>();
        if (buttons == nullptr) return false;
        for (QAbstractButton* button : buttons->buttons()) {
            if (!button->isVisible() || !button->rect().contains(button->mapFromGlobal(at))) continue;
            CloseCompletionList();
            if (button->isEnabled()) button->click();
            return true;
        }
    }
    return false;
}

bool ChooserDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_completionList && m_completionList != nullptr && CompletionListEvent(event)) return true;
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
