#pragma once
// StopSignals: SIGTERM, SIGINT and SIGHUP (the terminal closed; left ignored where the run was
// started to ignore it, as nohup does) while the program runs commands without a window. The first
// of them asks the process's work to stop (velmoran_common/run_stop.h: the loop helper and the batch
// frame take no further chunk or item, so the running job unwinds and its staged files go) and is
// told on the window thread as Received(), where the command runner ends the run. The signal's
// default action is back after it, so a second one ends the process at once.
//
// The handler only sets the stop request and writes one byte into a pipe, both safe in a signal
// handler; the pipe wakes the event loop.

#include <QObject>

class QSocketNotifier;

class StopSignals : public QObject {
    Q_OBJECT
public:
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;  // the handlers that were there before come back

signals:
    void Received();

private:
    void OnWake();

    QSocketNotifier* m_notifier = nullptr;
};
