#include "reports/ActivationShowDlg.h"

#include "document/VelmoranDoc.h"
#include "parvane/activation_report.h"
#include "platform/NumberBoxes.h"
#include "platform/UserPrompts.h"
#include "reports/ActivationReportText.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <vector>

CActivationShowDlg::CActivationShowDlg() {
    setWindowTitle(QStringLiteral("Activation Show Dialog"));
    setFont(QFont(QStringLiteral("Times New Roman"), 10));
    resize(760, 600);
    auto* layout = new QVBoxLayout(this);
    m_report = new QPlainTextEdit(this);
    m_report->setLineWrapMode(QPlainTextEdit::WidgetWidth);  // one long line, wrapped to be read
    layout->addWidget(m_report, 1);

    auto* grid = new QGridLayout;
    layout->addLayout(grid);
    const auto field = [this, grid](const QString& label, int row, int column) {
        auto* caption = new QLabel(label, this);
        auto* edit = new QLineEdit(this);
        edit->setMaximumWidth(80);
        caption->setBuddy(edit);
        grid->addWidget(caption, row, column);
        grid->addWidget(edit, row, column + 1);
        return edit;
    };
    m_threshold = field(QStringLiteral("Threshold"), 0, 0);
    m_clusterSize = field(QStringLiteral("Cluster size"), 1, 0);
    m_x = field(QStringLiteral("X"), 0, 2);
    m_y = field(QStringLiteral("Y"), 0, 4);
    m_z = field(QStringLiteral("Z"), 0, 6);
    m_ba = field(QStringLiteral("BA"), 1, 2);
    m_totalVoxelNumber = field(QStringLiteral("Total Voxel Number"), 2, 0);
    for (QLineEdit* real : {m_threshold, m_x, m_y, m_z}) MarkNumberBox(*real, NumberKind::Real);
    for (QLineEdit* whole : {m_clusterSize, m_ba, m_totalVoxelNumber}) MarkNumberBox(*whole, NumberKind::Integer);

    const auto button = [this, grid](const QString& text, int row, int column, void (CActivationShowDlg::*handler)(),
                                     int columnSpan = 1) {
        auto* push = new QPushButton(text, this);
        push->setAutoDefault(false);
        grid->addWidget(push, row, column, 1, columnSpan);
        connect(push, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
    };
    button(QStringLiteral("Show Value"), 0, 8, &CActivationShowDlg::OnShowValue);
    button(QStringLiteral("Show Activity"), 1, 8, &CActivationShowDlg::OnShowActivity);
    button(QStringLiteral("Show Value New"), 0, 9, &CActivationShowDlg::OnShowValueNew);
    button(QStringLiteral("Show Activity New"), 1, 9, &CActivationShowDlg::OnShowActivityNew);
    button(QStringLiteral("Show BA"), 0, 10, &CActivationShowDlg::OnShowBA);
    button(QStringLiteral("Show BA New"), 1, 10, &CActivationShowDlg::OnShowBANew);
    button(QStringLiteral("Show Total Voxel Number"), 2, 2, &CActivationShowDlg::OnShowTotalVoxelNumber, 6);
    grid->setColumnStretch(11, 1);
    ShowFields();
}

void CActivationShowDlg::ShowFields() {
    m_threshold->setText(QString::number(double(m_fThreshold), 'g', 6));
    m_clusterSize->setText(QString::number(m_nClusterSize));
    m_x->setText(QString::number(double(m_fX), 'g', 6));
    m_y->setText(QString::number(double(m_fY), 'g', 6));
    m_z->setText(QString::number(double(m_fZ), 'g', 6));
    m_ba->setText(QString::number(m_nBA));
    m_totalVoxelNumber->setText(QString::number(m_nTotalVoxelNumber));
}

void CActivationShowDlg::ReadFields() {
    const auto readFloat = [this](QLineEdit* edit, float& member) {
        const std::optional<float> value = ExchangeFloat(*edit, m_pDoc->Prompts());
        if (value) member = *value;
        return value.has_value();
    };
    const auto readInt = [this](QLineEdit* edit, int& member) {
        const std::optional<int> value = ExchangeInt(*edit, m_pDoc->Prompts());
        if (value) member = *value;
        return value.has_value();
    };
    readFloat(m_threshold, m_fThreshold) && readInt(m_clusterSize, m_nClusterSize) && readFloat(m_x, m_fX) &&
        readFloat(m_y, m_fY) && readFloat(m_z, m_fZ) && readInt(m_ba, m_nBA) &&
        readInt(m_totalVoxelNumber, m_nTotalVoxelNumber);
}

bool CActivationShowDlg::HasStatAndAtlas() {
    if (m_pDoc->m_pStatImage != nullptr && m_pDoc->m_pAtlasImage != nullptr) return true;
    m_pDoc->Prompts().ShowMessage(kReportNeedsStatAndAtlas);
    return false;
}

void CActivationShowDlg::SetReport(const std::string& text) { m_report->setPlainText(QString::fromStdString(text)); }

QString CActivationShowDlg::ReportText() const { return m_report->toPlainText(); }

void CActivationShowDlg::OnShowActivity() {
    if (m_pDoc == nullptr) return;
    ReadFields();
    if (!HasStatAndAtlas()) return;
    ACTIVINFOPAR info{};
    std::vector<CLUSTEINFOPAR> positive, negative;
    int positiveCount = 0, negativeCount = 0;
    parvane::ActivationShowingBuf(m_pDoc->m_pStatImage, m_pDoc->m_pAtlasImage, m_fThreshold, m_nClusterSize, info,
                                  positive, positiveCount);
    parvane::NegActivationShowingBuf(m_pDoc->m_pStatImage, m_pDoc->m_pAtlasImage, m_fThreshold, m_nClusterSize,
                                     info, negative, negativeCount);
    SetReport(ShowActivityText(positive, positiveCount, negative, negativeCount));
}

void CActivationShowDlg::OnShowActivityNew() {
    if (m_pDoc == nullptr) return;
    ReadFields();
    if (!HasStatAndAtlas()) return;
    ACTIVINFOPAR info{};
    std::vector<CLUSTEINFOPAR> positive, negative;
    int positiveCount = 0, negativeCount = 0;
    parvane::ActivationShowingBufNew(m_pDoc->m_pStatImage, m_pDoc->m_pAtlasImage, m_fThreshold, m_nClusterSize,
                                     info, positive, positiveCount);
    parvane::NegActivationShowingBufNew(m_pDoc->m_pStatImage, m_pDoc->m_pAtlasImage, m_fThreshold, m_nClusterSize,
                                        info, negative, negativeCount);
    int negativeVoxels = 0, positiveVoxels = 0;
    parvane::OutputNumberVoxel(m_pDoc->m_pAtlasImage, negativeVoxels, positiveVoxels);
    SetReport(ShowActivityNewText(positive, positiveCount, negative, negativeCount, negativeVoxels, positiveVoxels));
}

void CActivationShowDlg::OnShowValue() {
    if (m_pDoc == nullptr) return;
    ReadFields();
    if (!HasStatAndAtlas()) return;
    parvane::PointValues positive, negative;
    parvane::ObtainValue(m_pDoc->m_pStatImage, m_pDoc->m_pAtlasImage, m_fX, m_fY, m_fZ, m_fThreshold, positive);
    parvane::ObtainNegValue(m_pDoc->m_pStatImage, m_pDoc->m_pAtlasImage, m_fX, m_fY, m_fZ, m_fThreshold, negative);
    SetReport(ShowValueText(positive, negative, false));
}

void CActivationShowDlg::OnShowValueNew() {
    if (m_pDoc == nullptr) return;
    ReadFields();
    if (!HasStatAndAtlas()) return;
    parvane::PointValues positive, negative;
    parvane::ObtainValueNew(m_pDoc->m_pStatImage, m_pDoc->m_pAtlasImage, m_fX, m_fY, m_fZ, m_fThreshold, positive);
    parvane::ObtainNegValueNew(m_pDoc->m_pStatImage, m_pDoc->m_pAtlasImage, m_fX, m_fY, m_fZ, m_fThreshold,
                               negative);
    SetReport(ShowValueText(positive, negative, true));
}

void CActivationShowDlg::OnShowBA() {
    if (m_pDoc == nullptr) return;
    ReadFields();
    if (!HasStatAndAtlas()) return;
    CLUSTEINFOPAR positive{}, negative{};
    parvane::ObtainBACluster(m_pDoc->m_pStatImage, m_pDoc->m_pAtlasImage, m_fThreshold, m_nBA, positive);
    parvane::ObtainNegBACluster(m_pDoc->m_pStatImage, m_pDoc->m_pAtlasImage, m_fThreshold, m_nBA, negative);
    SetReport(ShowBAText(m_nBA, positive, negative));
}

void CActivationShowDlg::OnShowBANew() {
    if (m_pDoc == nullptr) return;
    ReadFields();
    if (!HasStatAndAtlas()) return;
    CLUSTEINFOPAR positive{}, negative{};
    parvane::ObtainBAClusterNew(m_pDoc->m_pStatImage, m_pDoc->m_pAtlasImage, m_fThreshold, m_nBA, positive);
    parvane::ObtainNegBAClusterNew(m_pDoc->m_pStatImage, m_pDoc->m_pAtlasImage, m_fThreshold, m_nBA, negative);
    SetReport(ShowBANewText(m_nBA, positive, negative));
}

void CActivationShowDlg::OnShowTotalVoxelNumber() {
    if (m_pDoc == nullptr) return;
    ReadFields();
    if (m_pDoc->m_pImage == nullptr) {
        m_pDoc->Prompts().ShowMessage(kReportNeedsCurrentImage);
        return;
    }
    int falsePositive = 0, falseNegative = 0, negativeVoxels = 0, positiveVoxels = 0;
    parvane::OutputVoxNumActivated(m_pDoc->m_pImage, m_fThreshold, m_nClusterSize, falsePositive, falseNegative);
    parvane::OutputNumberVoxel(m_pDoc->m_pImage, negativeVoxels, positiveVoxels);
    SetReport(TotalVoxelNumberText(falsePositive, falseNegative, negativeVoxels, positiveVoxels));
}
