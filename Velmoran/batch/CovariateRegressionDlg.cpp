/*
 * Builds the covariate dialog and hands its settings to whoever owns it. The button only calls
 * onStartingRegression; the dialog starts no work and reads none of its own boxes at that point.
 * The owner gets the choices from Covariates and the checked count from ReadNumberOfFiles, each
 * taken from the widgets as they stand at the call.
 */
#include "batch/CovariateRegressionDlg.h"

#include "platform/DialogTemplate.h"
#include "platform/NumberBoxes.h"
#include "platform/UserPrompts.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CcovariateRegressionDlg::CcovariateRegressionDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Covariate regression dialog"));
    // Widgets are parented to the dialog or the group, so Qt deletes them with it and the member
    // pointers own nothing.
    auto* group = new QGroupBox(QStringLiteral("Covariate choice"), this);
    auto* boxes = new QVBoxLayout(group);
    m_global = new QCheckBox(QStringLiteral("global mean signal"), group);
    m_whiteMatter = new QCheckBox(QStringLiteral("mean white matter signal"), group);
    m_csf = new QCheckBox(QStringLiteral("mean CSF signal"), group);
    m_motion = new QCheckBox(QStringLiteral("motion parameters"), group);
    m_other = new QCheckBox(QStringLiteral("other covariates"), group);
    for (QCheckBox* box : {m_global, m_whiteMatter, m_csf, m_motion, m_other}) boxes->addWidget(box);
    for (QCheckBox* box : {m_motion, m_whiteMatter, m_csf, m_global}) box->setChecked(true);

    m_fileCount = new QLineEdit(QStringLiteral("240"), this);
    MarkNumberBox(*m_fileCount, NumberKind::Integer);
    auto* start = new QPushButton(QStringLiteral("Starting regression"), this);
    // Push buttons in a QDialog are auto-default, so without this Enter in the number box could
    // start a run.
    start->setAutoDefault(false);
    auto* layout = new QFormLayout(this);
    layout->addRow(group);
    layout->addRow(QStringLiteral("Number of Files"), m_fileCount);
    layout->addRow(start);
    connect(start, &QPushButton::clicked, this, [this] {
        // Tested at each click, so the callback may be set after construction; calling an empty
        // std::function would throw.
        if (onStartingRegression) onStartingRegression();
    });
    KeepCaptionWhole(*this);
}

REGINFO CcovariateRegressionDlg::Covariates() const {
    REGINFO info;
    info.nMotion = m_motion->isChecked() ? 1 : 0;
    info.nGlobal = m_global->isChecked() ? 1 : 0;
    info.nWhiteMatter = m_whiteMatter->isChecked() ? 1 : 0;
    info.nCSF = m_csf->isChecked() ? 1 : 0;
    info.nOther = m_other->isChecked() ? 1 : 0;
    return info;
}

std::optional<int> CcovariateRegressionDlg::ReadNumberOfFiles(UserPrompts& prompts) {
    const std::optional<int> count = ExchangeInt(*m_fileCount, prompts);
    // An empty `count` skips this test and is returned as it is, its prompt already shown by
    // ExchangeInt. 0 and -3 are refused here, 1 passes.
    if (count && *count < 1) {
        prompts.RefuseSetting(QStringLiteral("Number of Files: %1 is no number of volumes; a subject holds at least one "
                                             "(each subject's own volumes are read from its folder). Nothing was read "
                                             "or written.")
                                  .arg(*count));
        // Puts the cursor back in the box to be corrected; the caller sees the same empty result
        // as for text that is no integer.
        m_fileCount->setFocus();
        return std::nullopt;
    }
    return count;
}
