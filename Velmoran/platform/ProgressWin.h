#pragma once
// CProgressWin: the one progress window every long job reports to: a step line, a remaining-time
// line and a progress bar. Its operations may be called from any thread: a call from a job thread
// is queued to the window's thread and applied there in the order the calls were made.

#include <QDialog>

#include <optional>

class UserPrompts;

class CVelmoranDoc;
class QLabel;
class QProgressBar;

class CProgressWin : public QDialog {
    Q_OBJECT
public:
    // parent: the main window. The document makes its progress window before the main window
    // exists, and the main window then takes it as its own (CMainFrame's constructor).
    explicit CProgressWin(QWidget* parent = nullptr);
    CVelmoranDoc* m_pDoc = nullptr;

    // Range lo..hi (any int range), then the position lo.
    void SetProgressRange(int lo, int hi);
    void SetProgressPos(int pos);
    void SetProgressText(const QString& text);
    void SetRemainTimeText(const QString& text);
    // A job's start: its range lo..hi at lo (then `firstPosition`, when given) and its own two lines
    // (empty: the job shows none), so nothing of an earlier job's stays on screen. What prints the
    // lines starts afresh (JobBegun).
    void BeginJob(int lo, int hi, std::optional<int> firstPosition, const QString& stepText,
                  const QString& remainTimeText);
    // Shows the window centred on `over` (window thread only). Its native window is made on first
    // use, counted in `shownCount`; when it cannot be made, says so through `prompts` and returns false.
    bool ShowCentredOn(const QWidget& over, int& shownCount, UserPrompts& prompts);
    // A run without a window (--headless) never shows this one, so nothing paints it: its lines
    // reach the console through its signals all the same.
    void KeepHidden() { m_keptHidden = true; }

    QProgressBar* Bar() const { return m_bar; }
    // The whole lines last set (a line too long for the window shows cut at its end).
    QString StepText() const;
    QString RemainTimeText() const;
    QLabel* StepLabel() const { return m_step; }
    QLabel* RemainTimeLabel() const { return m_remainTime; }

signals:
    // What the operations did, on the window's thread and in the order they were called (the
    // command runner prints them). BeginJob emits JobBegun, then what its range, position and lines
    // emit.
    void JobBegun();
    void StepTextSet(const QString& text);
    void RemainTimeTextSet(const QString& text);
    // The bar's position within its range lo..hi.
    void PositionSet(int position, int lo, int hi);

private:
    // Runs the call here when on the window's thread, else queues it there.
    template <class Call>
    void OnWindowThread(Call&& call);

    QString m_stepText = QStringLiteral("Progress");
    QString m_remainTimeText = QStringLiteral("remain time");
    QLabel* m_step = nullptr;
    QLabel* m_remainTime = nullptr;
    QProgressBar* m_bar = nullptr;
    bool m_keptHidden = false;
};
