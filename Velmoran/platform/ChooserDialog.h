#pragma once
// ChooserDialog: the dialog of the folder, open and save choosers, Qt's own file dialog on every
// desktop, whose name box keeps what is typed into it.
//
// Qt's dialog selects in its list the files and folders the name box names as it is typed. With
// the box holding the focus it keeps that selection to what the text names; keys that reach the
// box before the dialog is the active window (typed right after it opened) leave every name the
// text passed through selected (the folders of a full path among them), and the selected names
// are written over the text. Its accept then takes that selection before the text: the open and
// save choosers went into a folder of the typed path and emptied the box, the folder chooser
// returned another folder. Here such a key is delivered with the list's selection quiet and
// narrowed to what the text names, as the focused box has it.
//
// The answer is what the dialog accepts (filesSelected), not what Qt's static choosers read again
// from the closed dialog.

#include <QFileDialog>
#include <QString>

class QItemSelectionModel;
class QLineEdit;

class ChooserDialog : public QFileDialog {
public:
    // An empty title is Qt's own for the accept mode and file mode ("Open", "Save As").
    ChooserDialog(QWidget* parent, const QString& title);

    // The path accepted: absolute, without a trailing separator; empty until accepted.
    QString ChosenPath() const { return m_chosen; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

    // What the name box holds; empty when there is no name box.
    QString NameBoxText() const;
    // Accepts `path` as the answer, without asking Qt's dialog.
    void AcceptPath(const QString& path);

private:
    QLineEdit* m_nameBox = nullptr;
    QItemSelectionModel* m_listSelection = nullptr;
    bool m_redeliveringKey = false;
    QString m_chosen;
};
