#pragma once
// CActivationShowDlg: "Activation Show Dialog", one-line reports of the clusters, point values,
// area halves and voxel counts of the document's statistic image against its atlas image.

#include <QDialog>

class CVelmoranDoc;
class QLineEdit;
class QPlainTextEdit;

inline const QString kReportNeedsStatAndAtlas =
    QStringLiteral("The report needs a statistic image and an atlas image.");
inline const QString kReportNeedsCurrentImage = QStringLiteral("The report needs the current image.");

class CActivationShowDlg : public QDialog {
    Q_OBJECT
public:
    CActivationShowDlg();
    CVelmoranDoc* m_pDoc = nullptr;

    float m_fThreshold = 4.84f;
    int m_nClusterSize = 100;
    float m_fX = 0, m_fY = 0, m_fZ = 0;
    int m_nBA = 0;
    int m_nTotalVoxelNumber = 0;

    void OnShowActivity();
    void OnShowValue();
    void OnShowBA();
    void OnShowActivityNew();
    void OnShowValueNew();
    void OnShowBANew();
    void OnShowTotalVoxelNumber();

    QString ReportText() const;

private:
    // Fields to members in the exchange order; stops at the first field that does not parse (its
    // message shown), leaving it and the later members as they were.
    void ReadFields();
    // Members to fields.
    void ShowFields();
    // The start of a report on the statistics and atlas images: with a document, reads the fields;
    // true when both images are there, otherwise the message is shown.
    bool ReadFieldsForStatReport();
    void SetReport(const std::string& text);

    QPlainTextEdit* m_report = nullptr;
    QLineEdit* m_threshold = nullptr;
    QLineEdit* m_clusterSize = nullptr;
    QLineEdit* m_x = nullptr;
    QLineEdit* m_y = nullptr;
    QLineEdit* m_z = nullptr;
    QLineEdit* m_ba = nullptr;
    QLineEdit* m_totalVoxelNumber = nullptr;
};
