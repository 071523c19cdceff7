#pragma once
// ConsolePrompts: UserPrompts for the command runner. The folder, open and save choosers take their
// answers in order from the run's `--choose` arguments (an empty answer is Cancel) and every
// message box is printed as "message: <text>" (and counted when it tells of a failure). When the
// answers run out, a chooser is cancelled and the run says which one; with a window, the person is
// asked instead (the fallback prompts).

#include "platform/UserPrompts.h"

#include <QStringList>

#include <deque>
#include <functional>
#include <utility>

// Writes one line to the standard output at once, so a script or a test reading the output sees
// the lines as they happen and in order.
void PrintConsoleLine(const QString& line);

class ConsolePrompts : public UserPrompts {
public:
    // print: where lines go (the standard output unless a test listens). fallback: asked when the
    // answers run out, and shows the message boxes too; null when there is no window.
    explicit ConsolePrompts(QStringList answers, UserPrompts* fallback = nullptr,
                            std::function<void(const QString&)> print = PrintConsoleLine);

    QString ChooseFolder(const QString& title) override;
    QString ChooseOpenFile(const QString& filter) override;
    QString ChooseSaveFile(const QString& filter) override;
    void ShowMessage(const QString& text, MessageSeverity severity = MessageSeverity::Warning,
                     const QString& caption = QString()) override;
    void RefuseSetting(const QString& text) override;

    // Runs before each message line is printed (the progress printer writes what it held back, so
    // a job's last line stands before its finish message).
    void SetBeforeMessage(std::function<void()> hook) { m_beforeMessage = std::move(hook); }

    // Choosers that found no answer left.
    int UnansweredChoosers() const { return m_unanswered; }
    // Messages that told of a failure (every severity but Information), refused settings aside.
    int FailureMessages() const { return m_failureMessages; }
    // Settings refused before a command touched any file (printed as messages too).
    int RefusedSettings() const { return m_refusedSettings; }

private:
    // The next answer, or the fallback's, or Cancel with a line naming the chooser.
    QString Answer(const QString& chooser, const std::function<QString(UserPrompts&)>& askPerson);

    std::deque<QString> m_answers;
    UserPrompts* m_fallback = nullptr;
    std::function<void(const QString&)> m_print;
    std::function<void()> m_beforeMessage;
    int m_unanswered = 0;
    int m_failureMessages = 0;
    int m_refusedSettings = 0;
};
