/*
 * Builds the report dialog and answers each of its buttons with a one-line text. A handler reads
 * the number boxes into members, checks that the images it needs are loaded, lets parvane
 * functions fill local records for the positive and then the negative sign, and gives the
 * formatted result to SetReport, which replaces the previous report. The handlers share only the
 * members behind the boxes and the document m_pDoc. That pointer must be set before a button has
 * any effect, and ReadFields uses it unchecked, so its callers test it first.
 */
#include "reports/ActivationShowDlg.h"

#include "document/VelmoranDoc.h"
#include "parvane/activation_report.h"
#include "platform/DialogTemplate.h"
#include "platform/NumberBoxes.h"
#include "platform/UserPrompts.h"
#include "reports/ActivationReportText.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <vector>

CActivationShowDlg::CActivationShowDlg() {
    setWindowTitle(QStringLiteral("Activation Show Dialog"));
    // Dialog 138: Times New Roman 14, 380 x 296 units, its controls where the template puts them;
    // the two "New" report buttons are three units wider, up to the BA field, so "Show Activity New"
    // stands on one line.
    const DialogUnits units = ApplyTemplateFrame(*this, QStringLiteral("Times New Roman"), 14, 380, 296);
    m_report = new QPlainTextEdit(this);
    m_report->setGeometry(units.Pixels({3, 7, 370, 232}));
    m_report->setLineWrapMode(QPlainTextEdit::WidgetWidth);  // one long line, wrapped to be read

    // The controls are created with the dialog as parent, so Qt deletes them with it and the
    // member pointers own nothing.
    const auto field = [this, &units](const DialogRect& place) {
        auto* edit = new QLineEdit(this);
        edit->setGeometry(units.Pixels(place));
        return edit;
    };
    const auto label = [this, &units](const QString& text, const DialogRect& place, QLineEdit* edit) {
        auto* caption = new QLabel(text, this);
        caption->setGeometry(units.Pixels(place));
        caption->setBuddy(edit);  // the field the label names, above or beside it
    };
    m_threshold = field({40, 241, 33, 14});
    m_clusterSize = field({40, 260, 33, 14});
    m_x = field({78, 260, 27, 14});
    m_y = field({109, 260, 27, 14});
    m_z = field({140, 260, 27, 14});
    m_ba = field({288, 260, 24, 14});
    m_totalVoxelNumber = field({70, 280, 40, 14});
    label(QStringLiteral("Threshold"), {3, 242, 31, 8}, m_threshold);
    label(QStringLiteral("Cluster size"), {3, 266, 35, 8}, m_clusterSize);
    label(QStringLiteral("X"), {85, 246, 8, 8}, m_x);
    label(QStringLiteral("Y"), {117, 246, 8, 8}, m_y);
    label(QStringLiteral("Z"), {151, 246, 8, 8}, m_z);
    label(QStringLiteral("BA"), {291, 245, 11, 8}, m_ba);
    label(QStringLiteral("Total Voxel Number"), {3, 286, 61, 8}, m_totalVoxelNumber);
    // The kind marked here must match how ReadFields reads the box: Real through ExchangeFloat,
    // Integer through ExchangeInt.
    for (QLineEdit* real : {m_threshold, m_x, m_y, m_z}) MarkNumberBox(*real, NumberKind::Real);
    for (QLineEdit* whole : {m_clusterSize, m_ba, m_totalVoxelNumber}) MarkNumberBox(*whole, NumberKind::Integer);

    // One row per button: its text, place, handler and whether its caption may take several lines.
    // A new report needs only a handler and a row here.
    const struct {
        const char* text;
        DialogRect place;
        void (CActivationShowDlg::*handler)();
        bool multiLine;
    } buttons[] = {
        {"Show Value", {172, 241, 55, 15}, &CActivationShowDlg::OnShowValue, true},
        {"Show Activity", {172, 259, 55, 15}, &CActivationShowDlg::OnShowActivity, true},
        {"Show Value New", {229, 241, 58, 15}, &CActivationShowDlg::OnShowValueNew, true},
        {"Show Activity New", {229, 259, 58, 15}, &CActivationShowDlg::OnShowActivityNew, true},
        {"Show BA", {318, 242, 55, 15}, &CActivationShowDlg::OnShowBA, true},
        {"Show BA New", {318, 259, 55, 15}, &CActivationShowDlg::OnShowBANew, true},
        {"Show Total Voxel Number", {115, 280, 87, 14}, &CActivationShowDlg::OnShowTotalVoxelNumber, false},
    };
    for (const auto& b : buttons) {
        const QString text = QString::fromUtf8(b.text);
        // MakeMultiLineButton is given its rectangle at creation; a plain button gets its geometry
        // on the next line.
        QPushButton* push = b.multiLine ? MakeMultiLineButton(text, *this, units.Pixels(b.place)) : new QPushButton(text, this);
        if (!b.multiLine) push->setGeometry(units.Pixels(b.place));
        // Enter typed in a number box must not run a report, as it could with an auto-default
        // button in a Qt dialog.
        push->setAutoDefault(false);
        // The handler is captured by value because b refers to the local table, which is gone once
        // the constructor returns, long before a click.
        connect(push, &QPushButton::clicked, this, [this, handler = b.handler] { (this->*handler)(); });
    }
    // Fills the new boxes from the members, so the first ReadFields finds numbers rather than
    // empty text.
    ShowFields();
}

void CActivationShowDlg::ShowFields() {
    // Six significant digits: 0.1234567 is shown as 0.123457, and the next ReadFields stores that
    // shorter value in the member.
    m_threshold->setText(QString::number(double(m_fThreshold), 'g', 6));
    m_clusterSize->setText(QString::number(m_nClusterSize));
    m_x->setText(QString::number(double(m_fX), 'g', 6));
    m_y->setText(QString::number(double(m_fY), 'g', 6));
    m_z->setText(QString::number(double(m_fZ), 'g', 6));
    m_ba->setText(QString::number(m_nBA));
    m_totalVoxelNumber->setText(QString::number(m_nTotalVoxelNumber));
}

// Each helper changes its member only when the exchange gives a value, and tells the chain below
// whether it did.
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
    // Boxes are read in this order up to the first that gives no value. If Y fails, threshold,
    // cluster size and X are already stored, while Y, Z, BA and the total keep their former
    // values. Nothing is returned, so the calling handler goes on with that mixture.
    readFloat(m_threshold, m_fThreshold) && readInt(m_clusterSize, m_nClusterSize) && readFloat(m_x, m_fX) &&
        readFloat(m_y, m_fY) && readFloat(m_z, m_fZ) && readInt(m_ba, m_nBA) &&
        readInt(m_totalVoxelNumber, m_nTotalVoxelNumber);
}

// The guard of the six reports that need both the statistic and the atlas image. The document is
// tested first because ReadFields takes its prompts from there. The boxes are read before the
// images are checked, so typed values are kept even when the report is refused with a message.
bool CActivationShowDlg::ReadFieldsForStatReport() {
    if (m_pDoc == nullptr) return false;
    ReadFields();
    if (m_pDoc->m_pStatImage != nullptr && m_pDoc->m_pAtlasImage != nullptr) return true;
    m_pDoc->Prompts().ShowMessage(kReportNeedsStatAndAtlas);
    return false;
}

void CActivationShowDlg::SetReport(const std::string& text) { m_report->setPlainText(QString::fromStdString(text)); }

QString CActivationShowDlg::ReportText() const { return m_report->toPlainText(); }

void CActivationShowDlg::OnShowActivity() {
    if (!ReadFieldsForStatReport()) return;
    ACTIVINFOPAR info{};
    std::vector<CLUSTEINFOPAR> positive, negative;
    int positiveCount = 0, negativeCount = 0;
    // The positive and the negative pass use the same threshold and cluster size members and share
    // info, which is not printed; only the lists and their counts reach the text.
    parvane::ActivationShowingBuf(m_pDoc->m_pStatImage, m_pDoc->m_pAtlasImage, m_fThreshold, m_nClusterSize, info,
                                  positive, positiveCount);
    parvane::NegActivationShowingBuf(m_pDoc->m_pStatImage, m_pDoc->m_pAtlasImage, m_fThreshold, m_nClusterSize,
                                     info, negative, negativeCount);
    SetReport(ShowActivityText(positive, positiveCount, negative, negativeCount));
}

void CActivationShowDlg::OnShowActivityNew() {
    if (!ReadFieldsForStatReport()) return;
    ACTIVINFOPAR info{};
    std::vector<CLUSTEINFOPAR> positive, negative;
    int positiveCount = 0, negativeCount = 0;
    parvane::ActivationShowingBufNew(m_pDoc->m_pStatImage, m_pDoc->m_pAtlasImage, m_fThreshold, m_nClusterSize,
                                     info, positive, positiveCount);
    parvane::NegActivationShowingBufNew(m_pDoc->m_pStatImage, m_pDoc->m_pAtlasImage, m_fThreshold, m_nClusterSize,
                                        info, negative, negativeCount);
    int negativeVoxels = 0, positiveVoxels = 0;
    // The voxel counts come from the atlas image here, and they form the denominator of the false
    // positive probability; OnShowTotalVoxelNumber takes them from the current image instead.
    parvane::OutputNumberVoxel(m_pDoc->m_pAtlasImage, negativeVoxels, positiveVoxels);
    SetReport(ShowActivityNewText(positive, positiveCount, negative, negativeCount, negativeVoxels, positiveVoxels));
}

void CActivationShowDlg::OnShowValue() {
    if (!ReadFieldsForStatReport()) return;
    parvane::PointValues positive, negative;
    // Looks up the point typed in X, Y and Z under the threshold; the cluster size box plays no
    // part in this report.
    parvane::ObtainValue(m_pDoc->m_pStatImage, m_pDoc->m_pAtlasImage, m_fX, m_fY, m_fZ, m_fThreshold, positive);
    parvane::ObtainNegValue(m_pDoc->m_pStatImage, m_pDoc->m_pAtlasImage, m_fX, m_fY, m_fZ, m_fThreshold, negative);
    SetReport(ShowValueText(positive, negative, false));
}

void CActivationShowDlg::OnShowValueNew() {
    if (!ReadFieldsForStatReport()) return;
    parvane::PointValues positive, negative;
    parvane::ObtainValueNew(m_pDoc->m_pStatImage, m_pDoc->m_pAtlasImage, m_fX, m_fY, m_fZ, m_fThreshold, positive);
    parvane::ObtainNegValueNew(m_pDoc->m_pStatImage, m_pDoc->m_pAtlasImage, m_fX, m_fY, m_fZ, m_fThreshold,
                               negative);
    // The same text as OnShowValue except for the last flag, which replaces the bare BA number
    // with the region's description.
    SetReport(ShowValueText(positive, negative, true));
}

void CActivationShowDlg::OnShowBA() {
    if (!ReadFieldsForStatReport()) return;
    // Zeroed, so fields that the calls below leave alone print as 0, and their averages as 0.00.
    CLUSTEINFOPAR positive{}, negative{};
    parvane::ObtainBACluster(m_pDoc->m_pStatImage, m_pDoc->m_pAtlasImage, m_fThreshold, m_nBA, positive);
    parvane::ObtainNegBACluster(m_pDoc->m_pStatImage, m_pDoc->m_pAtlasImage, m_fThreshold, m_nBA, negative);
    SetReport(ShowBAText(m_nBA, positive, negative));
}

void CActivationShowDlg::OnShowBANew() {
    if (!ReadFieldsForStatReport()) return;
    CLUSTEINFOPAR positive{}, negative{};
    parvane::ObtainBAClusterNew(m_pDoc->m_pStatImage, m_pDoc->m_pAtlasImage, m_fThreshold, m_nBA, positive);
    parvane::ObtainNegBAClusterNew(m_pDoc->m_pStatImage, m_pDoc->m_pAtlasImage, m_fThreshold, m_nBA, negative);
    // The BA box is used here as a region index with separate left and right values, not as the
    // area number that OnShowBA prints: 5 is described as the left side of the third table entry,
    // 6 as its right side.
    SetReport(ShowBANewText(m_nBA, positive, negative));
}

// Needs only the current image, so it makes its own checks instead of using
// ReadFieldsForStatReport: a missing document ends it silently, a missing image with a message,
// after the boxes have been read.
void CActivationShowDlg::OnShowTotalVoxelNumber() {
    if (m_pDoc == nullptr) return;
    ReadFields();
    if (m_pDoc->m_pImage == nullptr) {
        m_pDoc->Prompts().ShowMessage(kReportNeedsCurrentImage);
        return;
    }
    int falsePositive = 0, falseNegative = 0, negativeVoxels = 0, positiveVoxels = 0;
    // Threshold and cluster size affect only the false counts; the voxel counts on the next line
    // are taken from the image alone.
    parvane::OutputVoxNumActivated(m_pDoc->m_pImage, m_fThreshold, m_nClusterSize, falsePositive, falseNegative);
    parvane::OutputNumberVoxel(m_pDoc->m_pImage, negativeVoxels, positiveVoxels);
    SetReport(TotalVoxelNumberText(falsePositive, falseNegative, negativeVoxels, positiveVoxels));
}
