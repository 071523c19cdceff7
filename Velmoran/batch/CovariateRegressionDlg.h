#pragma once
// CcovariateRegressionDlg: the modeless "Covariate regression dialog": which covariates go (global
// mean, white-matter mean, CSF mean and motion parameters checked at first; "other covariates" is
// offered but no regression reads it), "Number of Files", and "Starting regression", which starts
// the covariate regression batch.

#include "tavelon/tavelon_records.h"

#include <QDialog>

#include <functional>
#include <optional>

class QCheckBox;
class QLineEdit;
class UserPrompts;

class CcovariateRegressionDlg : public QDialog {
    Q_OBJECT
public:
    explicit CcovariateRegressionDlg(QWidget* parent = nullptr);

    // The checked boxes as a REGINFO (1 = regressed out).
    REGINFO Covariates() const;
    // The dialog's data exchange before a run: "Number of Files" as an integer, or none after
    // "Please enter an integer." was told through `prompts` with the field focused, or after a
    // count below 1 was refused (no run can use it).
    std::optional<int> ReadNumberOfFiles(UserPrompts& prompts);
    std::function<void()> onStartingRegression;

private:
    QCheckBox* m_global = nullptr;
    QCheckBox* m_whiteMatter = nullptr;
    QCheckBox* m_csf = nullptr;
    QCheckBox* m_motion = nullptr;
    QCheckBox* m_other = nullptr;
    QLineEdit* m_fileCount = nullptr;
};
