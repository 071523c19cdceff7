#pragma once
// CBandPassFilterDlg: the modeless "Band pass filter Dialog": low and high cut-off frequencies (Hz),
// the repetition time (s) and "Starting filter", which starts the band-pass batch.

#include "batch/BandPassJob.h"

#include <QDialog>

#include <functional>

class QLineEdit;

class CBandPassFilterDlg : public QDialog {
    Q_OBJECT
public:
    explicit CBandPassFilterDlg(QWidget* parent = nullptr);

    // The three fields as numbers; a field that is not a number keeps its default.
    BandPassSettings Settings() const;
    // Called by "Starting filter".
    std::function<void()> onStartingFilter;

private:
    QLineEdit* m_low = nullptr;
    QLineEdit* m_high = nullptr;
    QLineEdit* m_tr = nullptr;
};
