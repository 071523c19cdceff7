#include "batch/BandPassFilterDlg.h"

#include "platform/DialogTemplate.h"
#include "platform/NumberBoxes.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

CBandPassFilterDlg::CBandPassFilterDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Band pass filter Dialog"));
    const BandPassSettings defaults;
    m_low = new QLineEdit(QString::number(defaults.lowFrequency), this);
    m_high = new QLineEdit(QString::number(defaults.highFrequency), this);
    m_tr = new QLineEdit(QString::number(defaults.repetitionTime), this);
    for (QLineEdit* field : {m_low, m_high, m_tr}) MarkNumberBox(*field, NumberKind::Real);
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
    KeepCaptionWhole(*this);
}

std::optional<BandPassSettings> CBandPassFilterDlg::ReadSettings(UserPrompts& prompts) {
    // In the order of the dialog's fields; the first one refused stops the exchange.
    const std::optional<float> low = ExchangeFloat(*m_low, prompts);
    if (!low) return std::nullopt;
    const std::optional<float> high = ExchangeFloat(*m_high, prompts);
    if (!high) return std::nullopt;
    const std::optional<float> tr = ExchangeFloat(*m_tr, prompts);
    if (!tr) return std::nullopt;
    const BandPassSettings settings{*low, *high, *tr};
    if (const std::optional<BandPassRefusal> refusal = BandPassSettingsProblem(settings)) {
        QLineEdit* field = refusal->field == BandPassField::LowFrequency    ? m_low
                           : refusal->field == BandPassField::HighFrequency ? m_high
                                                                            : m_tr;
        RefuseBoxValue(*field, prompts, refusal->message);
        return std::nullopt;
    }
    return settings;
}
