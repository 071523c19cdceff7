#pragma once
// ChooserDialog: the dialog of the folder, open and save choosers, Qt's own file dialog on every
// desktop. What the person typed into its name box is the answer.
//
// Qt's dialog selects in its list the files and folders the name box names as it is typed, and its
// accept takes that selection before the text. Keys that reach the box while it lacks the focus
// (typed right after the dialog opened, before it is the active window) would leave every name the
// text passed through selected (the folders of a full path among them) and write the selected
// names over the text: such a key is delivered with the list's selection quiet and narrowed to what
// the text names, as the focused box has it. The accept itself takes the name box's text whenever
// it holds one.
//
// Qt's completion list opens under the name box as a path is typed at a person's pace, and takes
// the keys and clicks while it is up: Enter there, or a click on the dialog's button, would only
// close the list. Here Enter with no completion picked, or a click on one of the dialog's buttons,
// closes the list and goes on as it would without the list (the dialog accepts the typed path, or
// the clicked button does its work). A completion picked in the list (arrow keys, then Enter)
// fills the name box, as Qt has it.
//
// The answer is what the dialog accepts (filesSelected), not what Qt's static choosers read again
// from the closed dialog.

#include <QFileDialog>
#include <QString>

class QAbstractButton;
class QAbstractItemView;
class QItemSelectionModel;
class QLineEdit;

class ChooserDialog : public QFileDialog {
public:
    // An empty title is Qt's own for the accept mode and file mode ("Open", "Save As").
    ChooserDialog(QWidget* parent, const QString& title);

    // The path accepted: absolute, without a trailing separator; empty until accepted.
    QString ChosenPath() const { return m_chosen; }

    // Closes the completion list; with text in the name box, Qt's dialog takes that text (as a path
    // relative to the folder shown, or a full one) instead of the names selected in its list.
    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Closes Qt's completion list under the name box, if it is up.
    void CloseCompletionList();

    // What the name box holds; empty when there is no name box.
    QString NameBoxText() const;
    // Accepts `path` as the answer, without asking Qt's dialog.
    void AcceptPath(const QString& path);

private:
    // A key or a click that reaches the completion list while it is up; true when handled here.
    bool CompletionListEvent(QEvent* event);
    // The dialog's "Open", "Save" or "Choose" button; null when it has none.
    QAbstractButton* AcceptButton() const;

    QLineEdit* m_nameBox = nullptr;
    QAbstractItemView* m_completionList = nullptr;
    QItemSelectionModel* m_listSelection = nullptr;
    bool m_redeliveringKey = false;
    QString m_chosen;
};
