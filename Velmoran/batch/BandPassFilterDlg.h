#pragma once
// CBandPassFilterDlg: the modeless "Band pass filter Dialog": low and high cut-off frequencies (Hz),
// the repetition time (s) and "Starting filter", which starts the band-pass batch.

#include "batch/BandPassJob.h"

#include <QDialog>

#include <functional>
#include <optional>

class QLineEdit;
class UserPrompts;

class CBandPassFilterDlg : public QDialog {
    Q_OBJECT
public:
    explicit CBandPassFilterDlg(QWidget* parent = nullptr);

    // The dialog's data exchange: the three fields as numbers, checked before anything runs. A field
    // that is not a number ("Please enter a number.") or a band the filter refuses
    // (BandPassSettingsProblem) is told through `prompts` with that field focused, and gives none.
    std::optional<BandPassSettings> ReadSettings(UserPrompts& prompts);
    // Called by "Starting filter".
    std::function<void()> onStartingFilter;

private:
    QLineEdit* m_low = nullptr;
    QLineEdit* m_high = nullptr;
    QLineEdit* m_tr = nullptr;
};
