/*
 * Builds the dialog that gathers one voxel coordinate, the series mode and two name prefixes, and
 * turns them into batch settings on request. The button only fires a callback; whoever handles it
 * calls ReadSettings, which reads the widgets afresh and gives either complete settings or none.
 */
#include "batch/OutputTimeSeriesDlg.h"

#include "platform/DialogTemplate.h"
#include "platform/NumberBoxes.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

COutputTimeSeriesDlg::COutputTimeSeriesDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Output time series dialog"));
    auto* layout = new QVBoxLayout(this);

    auto* coordinate = new QGroupBox(QStringLiteral("Coordinate"), this);
    auto* coordinateRows = new QFormLayout(coordinate);
    m_x = new QLineEdit(QStringLiteral("0"), coordinate);
    m_y = new QLineEdit(QStringLiteral("0"), coordinate);
    m_z = new QLineEdit(QStringLiteral("0"), coordinate);
    for (QLineEdit* field : {m_x, m_y, m_z}) MarkNumberBox(*field, NumberKind::Real);
    coordinateRows->addRow(QStringLiteral("X"), m_x);
    coordinateRows->addRow(QStringLiteral("Y"), m_y);
    coordinateRows->addRow(QStringLiteral("Z"), m_z);
    layout->addWidget(coordinate);

    auto* mode = new QGroupBox(QStringLiteral("Mode choice"), this);
    auto* modeRow = new QHBoxLayout(mode);
    m_mode4D = new QRadioButton(QStringLiteral("4D NIm"), mode);
    m_mode3D = new QRadioButton(QStringLiteral("3D NIm"), mode);
    // Both buttons share one parent, so Qt keeps them exclusive and ReadSettings needs to look at
    // only one.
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
    // Otherwise Enter in a text field could press this button and start the batch.
    output->setAutoDefault(false);
    layout->addWidget(output);
    // The callback is looked up at each click, so it may be set after construction; while it is
    // empty a click does nothing.
    connect(output, &QPushButton::clicked, this, [this] {
        if (onOutputSeries) onOutputSeries();
    });
    KeepCaptionWhole(*this);
}

std::optional<OutputSeriesSettings> COutputTimeSeriesDlg::ReadSettings(UserPrompts& prompts) {
    OutputSeriesSettings settings;
    const struct {
        QLineEdit* field;
        const char* axis;
        float* value;
    } coordinates[] = {{m_x, "X", &settings.x}, {m_y, "Y", &settings.y}, {m_z, "Z", &settings.z}};
    // Fields are checked in X, Y, Z order and the first bad one ends the reading, so the user sees
    // one refusal at a time.
    for (const auto& c : coordinates) {
        const std::optional<float> value = ExchangeFloat(*c.field, prompts);
        if (!value) return std::nullopt;
        // The check precedes truncation: -0.5 is refused although it would truncate to voxel 0.
        if (const QString problem = CoordinateProblem(QString::fromLatin1(c.axis), *value); !problem.isEmpty()) {
            RefuseBoxValue(*c.field, prompts, problem);
            return std::nullopt;
        }
        *c.value = *value;
    }
    settings.mode = m_mode3D->isChecked() ? 3 : 4;
    // Prefixes are taken as typed, even empty; OutputSeriesSettingsProblem is the check that
    // refuses empty ones.
    settings.seriesPrefix = m_seriesPrefix->text().toStdString();
    settings.maskPrefix = m_maskPrefix->text().toStdString();
    return settings;
}
