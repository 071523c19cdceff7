/*
 * Answers the program's choosers from a queue given up front and prints its messages as lines. The
 * three choosers draw on the one queue through Answer, in the order they are called and whatever
 * their kind, and turn to the fallback once it is empty. Messages and refused settings are printed
 * first, then passed to the fallback when there is one.
 */
#include "platform/ConsolePrompts.h"

#include <cstdio>
#include <utility>

void PrintConsoleLine(const QString& line) {
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

ConsolePrompts::ConsolePrompts(QStringList answers, UserPrompts* fallback,
                               std::function<void(const QString&)> print)
    : m_answers(answers.begin(), answers.end()), m_fallback(fallback), m_print(std::move(print)) {}

QString ConsolePrompts::Answer(const QString& chooser, const std::function<QString(UserPrompts&)>& askPerson) {
    // An empty answer is used up and returned like any other, so a cancel given in the queue does
    // not reach the fallback.
    if (!m_answers.empty()) {
        QString answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }
    if (m_fallback != nullptr) return askPerson(*m_fallback);
    ++m_unanswered;
    m_print(QStringLiteral("no answer left for the %1 chooser: cancelled").arg(chooser));
    return {};
}

QString ConsolePrompts::ChooseFolder(const QString& title) {
    return Answer(QStringLiteral("folder"), [&title](UserPrompts& person) { return person.ChooseFolder(title); });
}

QString ConsolePrompts::ChooseOpenFile(const QString& filter) {
    return Answer(QStringLiteral("open"), [&filter](UserPrompts& person) { return person.ChooseOpenFile(filter); });
}

QString ConsolePrompts::ChooseSaveFile(const QString& filter) {
    return Answer(QStringLiteral("save"), [&filter](UserPrompts& person) { return person.ChooseSaveFile(filter); });
}

void ConsolePrompts::ShowMessage(const QString& text, MessageSeverity severity, const QString& caption) {
    // A call that leaves the severity out counts too, since it defaults to Warning.
    if (severity != MessageSeverity::Information) ++m_failureMessages;
    if (m_beforeMessage) m_beforeMessage();
    m_print(QStringLiteral("message: ") + text);
    if (m_fallback != nullptr) m_fallback->ShowMessage(text, severity, caption);
}

void ConsolePrompts::RefuseSetting(const QString& text) {
    // Counted apart from m_failureMessages, and printed without running m_beforeMessage.
    ++m_refusedSettings;
    m_print(QStringLiteral("message: ") + text);
    if (m_fallback != nullptr) m_fallback->RefuseSetting(text);
}
