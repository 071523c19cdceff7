#include "batch/OutputTimeSeriesDlg.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

float Coordinate(const QLineEdit* field) {
    bool ok = false;
    const float value = field->text().trimmed().toFloat(&ok);
    return ok ? value : 0.0f;
}

}  // namespace

COutputTimeSeriesDlg::COutputTimeSeriesDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Output time series dialog"));
    auto* layout = new QVBoxLayout(this);

    auto* coordinate = new QGroupBox(QStringLiteral("Coordinate"), this);
    auto* coordinateRows = new QFormLayout(coordinate);
    m_x = new QLineEdit(QStringLiteral("0"), coordinate);
    m_y = new QLineEdit(QStringLiteral("0"), coordinate);
    m_z = new QLineEdit(QStringLiteral("0"), coordinate);
    coordinateRows->addRow(QStringLiteral("X"), m_x);
    coordinateRows->addRow(QStringLiteral("Y"), m_y);
    coordinateRows->addRow(QStringLiteral("Z"), m_z);
    layout->addWidget(coordinate);

    auto* mode = new QGroupBox(QStringLiteral("Mode choice"), this);
    auto* modeRow = new QHBoxLayout(mode);
    m_mode4D = new QRadioButton(QStringLiteral("4D NIm"), mode);
    m_mode3D = new QRadioButton(QStringLiteral("3D NIm"), mode);
    m_mode4D->setChecked(true);
    modeRow->addWidget(m_mode4D);
    modeRow->addWidget(m_mode3D);
    layout->addWidget(mode);

    auto* prefixes = new QFormLayout;
    m_seriesPrefix = new QLineEdit(this);
    m_maskPrefix = new QLineEdit(this);
    prefixes->addRow(QStringLiteral("FPre"), m_seriesPrefix);
    prefixes->addRow(QStringLiteral("MPre"), m_maskPrefix);
    layout->addLayout(prefixes);

    auto* output = new QPushButton(QStringLiteral("Output Series"), this);
    output->setAutoDefault(false);
    layout->addWidget(output);
    connect(output, &QPushButton::clicked, this, [this] {
        if (onOutputSeries) onOutputSeries();
    });
}

OutputSeriesSettings COutputTimeSeriesDlg::Settings() const {
    OutputSeriesSettings settings;
    settings.x = Coordinate(m_x);
    settings.y = Coordinate(m_y);
    settings.z = Coordinate(m_z);
    settings.mode = m_mode3D->isChecked() ? 3 : 4;
    settings.seriesPrefix = m_seriesPrefix->text().toStdString();
    settings.maskPrefix = m_maskPrefix->text().toStdString();
    return settings;
}
