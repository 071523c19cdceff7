#pragma once
// COutputTimeSeriesDlg: the modeless "Output time series dialog": a coordinate (X, Y, Z), the mode
// ("4D NIm": each series file is a 4D series; "3D NIm": each file is one volume), the series and
// mask name prefixes (FPre, MPre) and "Output Series", which starts the batch of OutputSeriesJob.h.

#include "batch/OutputSeriesJob.h"

#include <QDialog>

#include <functional>
#include <optional>

class QLineEdit;
class QRadioButton;
class UserPrompts;

class COutputTimeSeriesDlg : public QDialog {
    Q_OBJECT
public:
    explicit COutputTimeSeriesDlg(QWidget* parent = nullptr);

    // The dialog's data exchange: the fields as typed, the mode from the radio buttons at each call.
    // A coordinate that is not a number ("Please enter a number.") or is negative is told through
    // `prompts` with its field focused, and gives none.
    std::optional<OutputSeriesSettings> ReadSettings(UserPrompts& prompts);
    // Called by "Output Series".
    std::function<void()> onOutputSeries;

private:
    QLineEdit* m_x = nullptr;
    QLineEdit* m_y = nullptr;
    QLineEdit* m_z = nullptr;
    QRadioButton* m_mode4D = nullptr;
    QRadioButton* m_mode3D = nullptr;
    QLineEdit* m_seriesPrefix = nullptr;
    QLineEdit* m_maskPrefix = nullptr;
};
