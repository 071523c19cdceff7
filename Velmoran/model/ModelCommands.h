#pragma once
// ModelCommands: the model's commands of the command table. Command 32808 (menu "ZQV",
// "Construction and Analysis") shows the document's Olvessa dialog at the top right of the view's
// client area, making its window on first use. While it lives, the dialog's analyses render in its
// view.

#include <QObject>

class CVelmoranDoc;
class CommandTable;
class CVelmoranView;

class ModelCommands : public QObject {
    Q_OBJECT
public:
    ModelCommands(CVelmoranDoc& doc, CVelmoranView& view, QObject* parent);
    ~ModelCommands() override;

    void AddCommands(CommandTable& table);
    // Without the dialog object nothing happens. The first time makes the dialog's window (counted
    // by the document; failure: "Creating fMRI small world network dialog is failure"); then moves
    // the dialog, keeping its size, so that its top edge lies at the top of the view's client area
    // and its right edge at the client area's right edge, and shows it.
    void OnConstructionAndAnalysis();

private:
    CVelmoranDoc& m_doc;
    CVelmoranView& m_view;
};
