#include "app/CommandRunner.h"

#include "app/MainFrame.h"
#include "document/VelmoranDoc.h"
#include "platform/ConsolePrompts.h"
#include "platform/DialogControls.h"
#include "platform/NumberBoxes.h"
#include "platform/OwedNotes.h"
#include "platform/PathBytes.h"
#include "platform/ProgressWin.h"
#include "platform/UserPrompts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QMessageBox>
#include <QMetaObject>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {
void PrintErrorLine(const QString& line) {
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}
}  // namespace

CommandRunner::CommandRunner(CommandLine line, CMainFrame& frame, CVelmoranDoc& doc,
                             std::function<void(const QString&)> printOut,
                             std::function<void(const QString&)> printError)
    : m_line(std::move(line)),
      m_frame(frame),
      m_doc(doc),
      m_printOut(printOut ? std::move(printOut) : PrintConsoleLine),
      m_printError(printError ? std::move(printError) : PrintErrorLine) {
    for (size_t n = 0; n < m_line.steps.size(); ++n)
        if (m_line.steps[n].kind == RunnerStep::Kind::Press) m_lastPress = n + 1;
    connect(&m_doc.Jobs(), &JobTracker::BecameIdle, this, &CommandRunner::PostAdvance);
    // Watches which dialog a command shows, to fill and press it.
    QApplication::instance()->installEventFilter(this);
}

CommandRunner::~CommandRunner() { QApplication::instance()->removeEventFilter(this); }

void CommandRunner::Start() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!m_line.file.isEmpty()) m_doc.OpenImageFile(m_line.file);
            Advance();
        },
        Qt::QueuedConnection);
}

void CommandRunner::PostAdvance() { QMetaObject::invokeMethod(this, &CommandRunner::Advance, Qt::QueuedConnection); }

bool CommandRunner::ModalDialogOpen() const { return m_dialog && m_dialog->isVisible() && m_dialog->isModal(); }

void CommandRunner::Advance() {
    if (m_finished || m_pickPosted) return;
    const std::vector<RunnerStep>& steps = m_line.steps;
    for (;;) {
        if (m_picking) {
            // A pick has not returned: it waits in a modal dialog it opened. Its --set and --press
            // steps are carried out inside the dialog's own loop; with nothing left for it, a
            // headless run closes it (no one else can), a run with a window leaves it to the person.
            if (!ModalDialogOpen()) return;
            if (!m_stopped && m_next < steps.size() && steps[m_next].kind != RunnerStep::Kind::Command) {
                ApplyDialogStep();
                continue;
            }
            if (m_line.headless) {
                m_printError(QStringLiteral("velmoran: closing the dialog \"%1\"").arg(m_dialog->windowTitle()));
                m_dialog->reject();
            }
            return;
        }
        if (!m_doc.Jobs().IsIdle()) return;  // resumed when the last job has ended
        if (m_reportPending) {
            m_reportPending = false;
            if (m_reportDialog)
                if (const std::optional<QString> report = ReportBoxText(*m_reportDialog))
                    m_printOut(QStringLiteral("report:\n") + *report);
        }
        if (m_stopped || m_next >= steps.size()) {
            Finish();
            return;
        }
        if (steps[m_next].kind == RunnerStep::Kind::Command) {
            // Posted as a menu pick is: whatever is queued before it (a repaint, a job's last
            // lines) is handled first.
            const int id = steps[m_next++].id;
            m_pickPosted = true;
            QMetaObject::invokeMethod(
                &m_frame,
                [this, id] {
                    m_pickPosted = false;
                    if (!m_stoppedOnRequest) PickCommand(id);
                    Advance();
                },
                Qt::QueuedConnection);
            return;
        }
        ApplyDialogStep();
    }
}

void CommandRunner::ApplyDialogStep() {
    const RunnerStep step = m_line.steps[m_next++];
    if (step.kind == RunnerStep::Kind::Set)
        ApplySet(step);
    else
        ApplyPress(step);
}

void CommandRunner::PickCommand(int id) {
    m_pickedCommand = id;
    m_dialog = nullptr;
    const bool outer = std::exchange(m_picking, true);
    const DispatchResult result = m_frame.OnCommand(id);
    m_picking = outer;
    // A modal dialog has closed again when its command returns; a modeless one stays to be filled.
    if (m_dialog && !m_dialog->isVisible()) m_dialog = nullptr;
    if (result == DispatchResult::NotAvailable)
        Stop(QStringLiteral("Command %1 is not available").arg(id));
    else if (result == DispatchResult::Refused)
        Stop(QStringLiteral("Command %1 was refused: a job is running").arg(id));
}

void CommandRunner::ApplySet(const RunnerStep& step) {
    if (!m_dialog) {
        Stop(QStringLiteral("--set %1: command %2 showed no dialog").arg(step.label).arg(m_pickedCommand));
        return;
    }
    QWidget* editBox = FindLabelledEditBox(*m_dialog, step.label);
    if (editBox == nullptr) {
        Stop(QStringLiteral("no edit box labelled \"%1\" in the dialog \"%2\"").arg(step.label, m_dialog->windowTitle()));
        return;
    }
    if (FillEditBox(*editBox, step.value)) return;
    if (const std::optional<NumberKind> kind = NumberBoxKind(*editBox))
        Stop(QStringLiteral("the edit box labelled \"%1\" takes %2, not \"%3\"")
                 .arg(step.label, *kind == NumberKind::Integer ? QStringLiteral("an integer") : QStringLiteral("a number"),
                      step.value));
    else
        Stop(QStringLiteral("the edit box labelled \"%1\" does not take \"%2\"").arg(step.label, step.value));
}

void CommandRunner::ApplyPress(const RunnerStep& step) {
    if (!m_dialog) {
        Stop(QStringLiteral("--press %1: command %2 showed no dialog").arg(step.label).arg(m_pickedCommand));
        return;
    }
    QAbstractButton* button = FindButton(*m_dialog, step.label);
    if (button == nullptr) {
        Stop(QStringLiteral("no button \"%1\" in the dialog \"%2\"").arg(step.label, m_dialog->windowTitle()));
        return;
    }
    if (!button->isEnabled()) {
        Stop(QStringLiteral("the button \"%1\" in the dialog \"%2\" is disabled").arg(step.label, m_dialog->windowTitle()));
        return;
    }
    const QPointer<QDialog> dialog = m_dialog;
    const bool outer = std::exchange(m_picking, true);
    button->click();
    m_picking = outer;
    // A modal dialog the button opened has closed again; later steps go to this dialog.
    if (m_dialog != dialog && (!m_dialog || !m_dialog->isVisible())) m_dialog = dialog;
    if (m_next == m_lastPress) {
        m_reportDialog = dialog;
        m_reportPending = true;
    }
}

bool CommandRunner::eventFilter(QObject* watched, QEvent* event) {
    // A dialog shown (or raised again, when it was already shown) while a command or a button runs.
    if (m_picking && (event->type() == QEvent::Show || event->type() == QEvent::ZOrderChange)) {
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (dialog != nullptr && dialog->isWindow() && dialog->isVisible() &&
            qobject_cast<CProgressWin*>(dialog) == nullptr && qobject_cast<QMessageBox*>(dialog) == nullptr &&
            qobject_cast<QFileDialog*>(dialog) == nullptr) {
            m_dialog = dialog;
            if (dialog->isModal()) PostAdvance();  // its steps run inside its own loop
        }
    }
    return QObject::eventFilter(watched, event);
}

void CommandRunner::Stop(const QString& reason) {
    if (m_stopped) return;
    m_stopped = true;
    m_status = 2;
    m_printError(QStringLiteral("velmoran: ") + reason);
}

void CommandRunner::StopOnRequest() {
    if (m_finished || m_stoppedOnRequest) return;
    m_stoppedOnRequest = true;
    m_stopped = true;
    m_status = 3;
    PostAdvance();  // finishes at once, or when the running job has ended
    if (m_line.headless)
        QTimer::singleShot(kStopGraceSeconds * 1000, this, &CommandRunner::EndWithoutTheRunningJob);
}

void CommandRunner::EndWithoutTheRunningJob() {
    if (m_finished) return;
    m_printError(QStringLiteral("velmoran: the running job did not end within %1 seconds of the stop request; the "
                                "run ends without it")
                     .arg(kStopGraceSeconds));
    // Its closing message will not come: what it moved out of the fixed folders is told here, and
    // once it is out, no later run tells it again.
    const std::vector<OwedNote> owed = OwedNotes();
    for (const OwedNote& note : owed) m_doc.Prompts().ShowMessage(PathText(note.note), MessageSeverity::Warning);
    m_printOut(QStringLiteral("Stopped."));
    std::fflush(nullptr);
    for (const OwedNote& note : owed)
        if (note.told) note.told();
    // Not through the event loop's end: the window's teardown would wait for the job's thread.
    std::_Exit(3);
}

void CommandRunner::Finish() {
    m_finished = true;
    if (m_stoppedOnRequest) m_printOut(QStringLiteral("Stopped."));
    const bool settingRefused = m_messages != nullptr && m_messages->RefusedSettings() > 0;
    if (m_status == 0 && (m_frame.Commands().RefusedCount() > 0 || settingRefused)) m_status = 2;
    const bool failureShown = m_messages != nullptr && m_messages->FailureMessages() > 0;
    if (m_status == 0 &&
        (m_frame.Commands().FailedCount() > 0 || m_doc.Jobs().UnsuccessfulJobs() > 0 || failureShown))
        m_status = 3;
    emit Finished(m_status);
    if (m_line.headless) QCoreApplication::exit(m_status);
}
