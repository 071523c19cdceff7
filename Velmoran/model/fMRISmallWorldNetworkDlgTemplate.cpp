// The Olvessa dialog's controls, made where its dialog template places them: the template's group
// boxes, radio buttons, push buttons and edit fields as tables, laid out in dialog units of the
// template's font (DialogTemplate.h).

#include "model/fMRISmallWorldNetworkDlg.h"

#include "platform/DialogTemplate.h"
#include "platform/NumberBoxes.h"

#include <QComboBox>
#include <QDoubleValidator>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

// The template's group boxes, by index; -1 is the dialog itself. Frames without a title hold a
// labelled field each.
enum Box : int {
    kNoBox = -1,
    kMaskChoice,
    kModeChoice,
    kNodalDegree,
    kDataAcquisition,
    kMultipleComparisons,
    kConstructing,
    kTaskModes,
    kOutputModes,
    kBrainRegions,
    kGroupChoice,
    k3DViews,
    kSubjectFrame,
    kSPFrame,
    kParticipants,
    kActivationAnalysis,
    kOutputChoice,
    kBoxCount
};

struct TemplateBox {
    const char* title;
    DialogRect place;
};

const TemplateBox kBoxes[kBoxCount] = {
    {"Mask Choice", {4, 2, 50, 23}},
    {"Mode Choice", {58, 2, 124, 23}},
    {"Choice of nodal degree", {4, 27, 90, 23}},
    {"Data acquisiton", {98, 27, 84, 23}},
    {"Multiple comparisons", {4, 52, 178, 24}},
    {"Constructing Olvessa", {4, 78, 178, 40}},
    {"Modal choice of tasks", {4, 120, 120, 23}},
    {"Output modes", {128, 120, 54, 23}},
    {"Choice of brain regions", {4, 145, 96, 25}},
    {"Group choice", {104, 145, 78, 25}},
    {"3D views", {4, 172, 38, 28}},
    {"", {44, 172, 66, 28}},
    {"", {114, 172, 68, 28}},
    {"Number of participants", {4, 202, 178, 38}},
    {"Activation analysis", {4, 242, 178, 40}},
    {"Output choice", {4, 284, 178, 26}},
};

struct TemplateControl {
    int id;
    const char* text;
    DialogRect place;
    Box box;
};

using Dlg = CfMRISmallWorldNetworkDlg;

// Radio buttons in pairs: the first of each pair is checked when the dialog starts.
const TemplateControl kRadios[] = {
    {Dlg::IDC_BA, "BA", {8, 12, 20, 10}, kMaskChoice},
    {Dlg::IDC_AAL, "AAL", {29, 12, 24, 10}, kMaskChoice},
    {Dlg::IDC_SYNCHRONOUS, "Synchronous", {62, 12, 58, 10}, kModeChoice},
    {Dlg::IDC_ASYNCHRONOUS, "Asynchronous", {121, 12, 60, 10}, kModeChoice},
    {Dlg::IDC_INPUT, "Input", {8, 37, 36, 10}, kNodalDegree},
    {Dlg::IDC_OUTPUT, "Output", {46, 37, 44, 10}, kNodalDegree},
    {Dlg::IDC_SINGLE_MODE, "Single mode", {8, 130, 52, 10}, kTaskModes},
    {Dlg::IDC_MULTIPLE_MODES, "Multiple modes", {61, 130, 60, 10}, kTaskModes},
    {Dlg::IDC_3D, "3D", {131, 130, 20, 10}, kOutputModes},
    {Dlg::IDC_EXCEL, "Excel", {152, 130, 29, 10}, kOutputModes},
};

const TemplateControl kPushButtons[] = {
    {Dlg::IDC_CAUSAL_CONNECTIVITY, "Obtain  Causal Connectivity", {10, 88, 166, 13}, kConstructing},
    {Dlg::IDC_REGRESS_COEFFICIENT, "Obtain Regress Coefficient", {10, 103, 166, 13}, kConstructing},
    {Dlg::IDC_SINGLE_SUBJECT, "Single subject", {8, 252, 84, 13}, kActivationAnalysis},
    {Dlg::IDC_SINGLE_GROUP, "Single group", {94, 252, 84, 13}, kActivationAnalysis},
    {Dlg::IDC_TWO_GROUPS, "Two groups(Post hoc)", {8, 267, 84, 13}, kActivationAnalysis},
    {Dlg::IDC_MULTIPLE_GROUPS, "Multiple groups(ANOVA)", {94, 267, 84, 13}, kActivationAnalysis},
    {Dlg::IDC_ACTIVATION, "Activation", {7, 294, 46, 13}, kOutputChoice},
    {Dlg::IDC_NODAL_DEGREE, "Nodal degree", {55, 294, 54, 13}, kOutputChoice},
    {Dlg::IDC_SHORTEST_PATH, "Shortest Path(SP)", {111, 294, 69, 13}, kOutputChoice},
};

// What an edit field holds, for the data exchange and the characters it takes.
enum class FieldKind { Integer, Number, Text };

// An edit field; `label` names it (its buddy), or is null for a field that its group box names.
struct TemplateField {
    int id;
    FieldKind kind;
    const char* label;
    DialogRect labelPlace;
    DialogRect place;
    Box box;
};

// The places are the template's, but the labels of the two untitled frames stand two units lower,
// below the frame's top line (drawn through the middle of a title's height) rather than across it.
const TemplateField kFields[] = {
    {Dlg::IDC_TIME_POINTS, FieldKind::Integer, "Time Points", {104, 39, 40, 8}, {146, 37, 30, 12}, kDataAcquisition},
    {Dlg::IDC_CORRECT, FieldKind::Number, "Correct ", {10, 64, 28, 8}, {40, 62, 30, 12}, kMultipleComparisons},
    {Dlg::IDC_BRAIN_REGIONS, FieldKind::Text, nullptr, {}, {10, 155, 84, 12}, kBrainRegions},
    {Dlg::IDC_GROUP_CHOICE, FieldKind::Text, nullptr, {}, {110, 155, 66, 12}, kGroupChoice},
    {Dlg::IDC_3D_VIEWS, FieldKind::Integer, nullptr, {}, {8, 184, 28, 12}, k3DViews},
    {Dlg::IDC_SUBJECT, FieldKind::Integer, "Choice of subject", {47, 177, 62, 8}, {47, 185, 36, 12}, kSubjectFrame},
    {Dlg::IDC_SP_REGIONS, FieldKind::Text, "Brain regions of SP", {117, 177, 64, 8}, {117, 185, 60, 12}, kSPFrame},
    {Dlg::IDC_GROUP_ONE, FieldKind::Integer, "Group one", {10, 214, 40, 8}, {52, 212, 30, 12}, kParticipants},
    {Dlg::IDC_GROUP_TWO, FieldKind::Integer, "Group two", {92, 214, 40, 8}, {134, 212, 30, 12}, kParticipants},
    {Dlg::IDC_GROUP_THREE, FieldKind::Integer, "Group three", {10, 227, 40, 8}, {52, 225, 30, 12}, kParticipants},
    {Dlg::IDC_GROUP_FOUR, FieldKind::Integer, "Group four", {92, 227, 40, 8}, {134, 225, 30, 12}, kParticipants},
};

const DialogRect kCorrectionPlace{76, 62, 100, 13};

}  // namespace

void CfMRISmallWorldNetworkDlg::BuildTemplate() {
    const DialogUnits units = ApplyTemplateFrame(*this, QStringLiteral("Microsoft Sans Serif"), 10, 186, 312);

    QGroupBox* boxes[kBoxCount] = {};
    for (int b = 0; b < kBoxCount; ++b)
        boxes[b] = MakeTemplateGroupBox(QString::fromUtf8(kBoxes[b].title), *this, units.Pixels(kBoxes[b].place));
    // A control of a group box is the box's child, placed relative to it.
    const auto place = [&](QWidget* control, const DialogRect& where, Box box) {
        QRect pixels = units.Pixels(where);
        if (box != kNoBox) pixels.translate(-boxes[box]->geometry().topLeft());
        control->setGeometry(pixels);
    };
    const auto parentOf = [&](Box box) -> QWidget* { return box == kNoBox ? static_cast<QWidget*>(this) : boxes[box]; };

    for (const TemplateControl& radio : kRadios) {
        auto* button = new QRadioButton(QString::fromUtf8(radio.text), parentOf(radio.box));
        place(button, radio.place, radio.box);
        m_buttons[radio.id] = button;
    }
    for (const TemplateControl& push : kPushButtons) {
        auto* button = new QPushButton(QString::fromUtf8(push.text), parentOf(push.box));
        place(button, push.place, push.box);
        button->setAutoDefault(false);
        m_buttons[push.id] = button;
    }
    for (const TemplateField& field : kFields) {
        auto* edit = new QLineEdit(parentOf(field.box));
        place(edit, field.place, field.box);
        if (field.kind == FieldKind::Integer) {
            edit->setValidator(new QIntValidator(edit));
            MarkNumberBox(*edit, NumberKind::Integer);
        } else if (field.kind == FieldKind::Number) {
            auto* validator = new QDoubleValidator(edit);
            validator->setLocale(QLocale::c());
            validator->setNotation(QDoubleValidator::StandardNotation);
            edit->setValidator(validator);
            MarkNumberBox(*edit, NumberKind::Real);
        }
        if (field.label != nullptr) {
            auto* label = new QLabel(QString::fromUtf8(field.label), parentOf(field.box));
            place(label, field.labelPlace, field.box);
            label->setBuddy(edit);
        }
        m_fields[field.id] = edit;
    }
    // The correction method is chosen, never typed: a typed text would select no method.
    m_correction = new QComboBox(boxes[kMultipleComparisons]);
    place(m_correction, kCorrectionPlace, kMultipleComparisons);
    m_correction->setEditable(false);
    // The template gives the box no label: its accessible name is what the command runner's --set
    // and a screen reader know it by.
    m_correction->setAccessibleName(kCorrectionName);

    connect(m_buttons[IDC_CAUSAL_CONNECTIVITY], &QPushButton::clicked, this, [this] { OnObtainCausalConnectivity(); });
    connect(m_buttons[IDC_REGRESS_COEFFICIENT], &QPushButton::clicked, this, [this] { OnObtainRegressCoefficient(); });
    for (const int analysis : kAnalyses) {
        connect(m_buttons[analysis], &QPushButton::clicked, this, [this, id = analysis] {
            const auto handler = m_analysisHandlers.find(id);
            if (handler != m_analysisHandlers.end() && handler->second) handler->second();
        });
    }
    // "Multiple groups(ANOVA)" has no handler: pressing it does nothing.
    EnableButtons();
}
