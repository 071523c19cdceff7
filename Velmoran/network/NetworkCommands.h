#pragma once
// NetworkCommands: the structural-network commands of the command table. Command 32806 (no menu
// item) shows the document's "Small world network dialog", making its window on first use.

#include <QObject>

class CVelmoranDoc;
class CommandTable;

class NetworkCommands : public QObject {
    Q_OBJECT
public:
    NetworkCommands(CVelmoranDoc& doc, QObject* parent) : QObject(parent), m_doc(doc) {}

    void AddCommands(CommandTable& table);
    // Makes the dialog's window once (counted by the document) and shows it; without the dialog
    // object nothing happens.
    void OnSmallWorldNetwork();

private:
    CVelmoranDoc& m_doc;
};
