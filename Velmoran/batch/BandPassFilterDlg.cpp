#include "batch/BandPassFilterDlg.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

float FieldValue(const QLineEdit* field, float fallback) {
    bool ok = false;
    const float value = field->text().trimmed().toFloat(&ok);
    return ok ? value : fallback;
}

}  // namespace

CBandPassFilterDlg::CBandPassFilterDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Band pass filter Dialog"));
    const BandPassSettings defaults;
    m_low = new QLineEdit(QString::number(defaults.lowFrequency), this);
    m_high = new QLineEdit(QString::number(defaults.highFrequency), this);
    m_tr = new QLineEdit(QString::number(defaults.repetitionTime), this);
    auto* layout = new QFormLayout(this);
    layout->addRow(QStringLiteral("Low frequency"), m_low);
    layout->addRow(QStringLiteral("High frequency"), m_high);
    layout->addRow(new QLabel(QStringLiteral("_______"), this));
    layout->addRow(QStringLiteral("TR"), m_tr);
    auto* start = new QPushButton(QStringLiteral("Starting filter"), this);
    start->setAutoDefault(false);
    layout->addRow(start);
    connect(start, &QPushButton::clicked, this, [this] {
        if (onStartingFilter) onStartingFilter();
    });
}

BandPassSettings CBandPassFilterDlg::Settings() const {
    const BandPassSettings defaults;
    return BandPassSettings{FieldValue(m_low, defaults.lowFrequency), FieldValue(m_high, defaults.highFrequency),
                            FieldValue(m_tr, defaults.repetitionTime)};
}
