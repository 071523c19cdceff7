#pragma once
// COutputTimeSeriesDlg: the modeless "Output time series dialog": a coordinate (X, Y, Z), the mode
// ("4D NIm": each series file is a 4D series; "3D NIm": each file is one volume), the series and
// mask name prefixes (FPre, MPre) and "Output Series", which starts the batch of OutputSeriesJob.h.

#include "batch/OutputSeriesJob.h"

#include <QDialog>

#include <functional>

class QLineEdit;
class QRadioButton;

class COutputTimeSeriesDlg : public QDialog {
    Q_OBJECT
public:
    explicit COutputTimeSeriesDlg(QWidget* parent = nullptr);

    // The fields as typed; a coordinate that is not a number counts as 0. The mode is read from the
    // radio buttons at each call.
    OutputSeriesSettings Settings() const;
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
