/*
 * Shows one activation value per atlas region as a coloured slice of the template brain. The show
 * button takes the typed offset, asks for an activation file, reads the atlas and the template,
 * and replaces what the dialog holds only when all of that has succeeded. The slider then redraws
 * from those held images and values, so a show has to come first. The values, the private atlas
 * copy and the region count belong to one show and are replaced together, while the finished
 * picture is stored in the document for the view to draw.
 */
#include "model/ZQVVisualizationDlg.h"

#include "core/ModelFiles.h"
#include "document/VelmoranDoc.h"
#include "parvane/KVQ_NIFTI_IO.h"
#include "platform/DialogTemplate.h"
#include "platform/UserPrompts.h"
#include "velmoran_common/data_root.h"
#include "velmoran_common/nifti_image.h"
#include "velmoran_common/regular_file.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QPushButton>
#include <QSlider>

#include <algorithm>

namespace {

struct TemplateButton {
    int id;
    const char* text;
    DialogRect place;
};

using Dlg = CZQVVisualizationDlg;

const TemplateButton kRadios[] = {
    {Dlg::IDC_BA, "BA", {16, 18, 34, 10}},
    {Dlg::IDC_AAL, "AAL", {62, 18, 40, 10}},
    {Dlg::IDC_AXIAL, "Axial Image", {16, 52, 86, 10}},
    {Dlg::IDC_CORONAL, "Coronal Image", {16, 64, 86, 10}},
    {Dlg::IDC_SAGITTAL, "Sagittal Image", {16, 76, 86, 10}},
};

// Positions count downwards while millimetres count upwards, so the offset is the middle minus the
// position: 0 gives +150, 150 gives 0 and 300 gives -150.
constexpr int kSliderTop = 0, kSliderBottom = 300, kSliderMiddle = 150;

std::filesystem::path MaskPath(bool aal) {
    return DataRootPath(aal ? "D:\\ZQV\\RenderTemplate\\AALMNI2multi181217181Mask.nii"
                            : "D:\\ZQV\\RenderTemplate\\BAMNI2mut181217181Mask.nii");
}
std::filesystem::path TemplatePath() { return DataRootPath("D:\\ZQV\\RenderTemplate\\ch2bet2multi181217181Mask.nii"); }

}  // namespace

CZQVVisualizationDlg::CZQVVisualizationDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("ZQV Visualization Dialog"));
    // A caption and a close box, nothing more: the narrow window keeps its caption's room.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    const DialogUnits units = ApplyTemplateFrame(*this, QStringLiteral("Microsoft Sans Serif"), 10, 117, 270);
    // The template's width is narrower than the caption under a title bar with its buttons: the
    // window grows to show the caption whole, the controls keep their places.
    setFixedWidth(std::max(width(), CaptionWidth(*this)));
    MakeTemplateGroupBox(QStringLiteral("Mask Choice"), *this, units.Pixels({7, 6, 103, 28}));
    MakeTemplateGroupBox(QStringLiteral("Show mode choice"), *this, units.Pixels({7, 40, 103, 50}));
    for (const TemplateButton& radio : kRadios) {
        auto* button = new QRadioButton(QString::fromUtf8(radio.text), this);
        button->setGeometry(units.Pixels(radio.place));
        // The id distance is the slot: 1282 goes to 0 and 1288 to 6. Slot 2, the slider's id,
        // stays null because the slider is kept in ctlSlider.
        m_buttons[radio.id - IDC_BA] = button;
    }
    // The mask pair and the show-mode buttons are separate choices.
    auto* masks = new QButtonGroup(this);
    // Radio buttons under one parent would otherwise exclude each other, and choosing a direction
    // would uncheck the atlas.
    for (const int id : {IDC_BA, IDC_AAL}) masks->addButton(Button(id));
    auto* modes = new QButtonGroup(this);
    for (const int id : {IDC_AXIAL, IDC_CORONAL, IDC_SAGITTAL}) modes->addButton(Button(id));
    auto* show = new QPushButton(QStringLiteral("Activation Show"), this);
    show->setGeometry(units.Pixels({20, 98, 77, 14}));
    // Otherwise Enter in the offset field could press this button and open the file chooser.
    show->setAutoDefault(false);
    m_buttons[IDC_ACTIVATION_SHOW - IDC_BA] = show;
    connect(show, &QPushButton::clicked, this, [this] { OnActivationShow(); });

    auto* xyz = new QLabel(QStringLiteral("XYZ adjustment"), this);
    xyz->setGeometry(units.Pixels({7, 120, 70, 8}));
    ctlSlider = new QSlider(Qt::Vertical, this);
    ctlSlider->setGeometry(units.Pixels({44, 132, 16, 104}));
    ctlSlider->setTickPosition(QSlider::NoTicks);
    auto* adjustment = new QLabel(QStringLiteral("Adjustment"), this);
    adjustment->setGeometry(units.Pixels({64, 180, 46, 8}));
    // Position 0 at the top, as the platform's vertical trackbar has it.
    ctlSlider->setInvertedAppearance(true);
    // Keys and wheel are turned round with the picture: moving up still moves the thumb up, which
    // lowers the position and raises the offset.
    ctlSlider->setInvertedControls(true);
    connect(ctlSlider, &QSlider::valueChanged, this, [this](int position) { OnVScroll(position); });

    m_offsetField = new QLineEdit(this);
    m_offsetField->setGeometry(units.Pixels({30, 244, 40, 12}));
    m_offsetField->setAlignment(Qt::AlignCenter);
    m_offsetField->setValidator(new QIntValidator(-32768, 32767, m_offsetField));
    auto* mm = new QLabel(QStringLiteral("mm"), this);
    mm->setGeometry(units.Pixels({74, 246, 16, 8}));
    mm->setBuddy(m_offsetField);
    // Comes last because it uses the slider, the offset field and the radio buttons made above.
    OnInitDialog();
}

CZQVVisualizationDlg::~CZQVVisualizationDlg() {
    FreeNiftiImage(pMaskCopy);
    // pTemplate and pMask belong to the document's NIfTI object, which frees them with itself.
}

QAbstractButton* CZQVVisualizationDlg::Button(int controlId) const {
    const int slot = controlId - IDC_BA;  // 1282 .. 1288
    return slot >= 0 && slot < 7 ? m_buttons[slot] : nullptr;
}

void CZQVVisualizationDlg::OnInitDialog() {
    {
        // The slider is already connected, and an unblocked setValue would run OnVScroll in the
        // middle of the setup.
        const QSignalBlocker quiet(ctlSlider);
        ctlSlider->setRange(kSliderTop, kSliderBottom);
        ctlSlider->setValue(kSliderMiddle);
    }
    nOffset = static_cast<int16_t>(kSliderMiddle - ctlSlider->value());
    UpdateData(false);
    Button(IDC_BA)->setChecked(true);
    Button(IDC_AXIAL)->setChecked(true);
    // These are cleared without being freed, so this may only run before the dialog holds an
    // image, as it does from the constructor.
    pTemplate = pMask = pMaskCopy = nullptr;
    pActivation.reset();
    nActivationRegions = 0;
}

void CZQVVisualizationDlg::UpdateData(bool saveAndValidate) {
    if (!saveAndValidate) {
        m_offsetField->setText(QString::asprintf("%d", nOffset));
        return;
    }
    bool ok = false;
    const int value = m_offsetField->text().trimmed().toInt(&ok);
    // An empty field or a lone minus sign passes the validator as unfinished input, but toInt
    // fails on it and the last good offset stays. The range test keeps the cast from wrapping a
    // number such as 40000.
    if (ok && value >= INT16_MIN && value <= INT16_MAX) nOffset = static_cast<int16_t>(value);
}

int CZQVVisualizationDlg::SliceAxis() const {
    if (Button(IDC_CORONAL)->isChecked()) return 2;
    if (Button(IDC_SAGITTAL)->isChecked()) return 3;
    return 1;
}

void CZQVVisualizationDlg::DrawSlice() {
    if (pDoc == nullptr || !pActivation || pMaskCopy == nullptr || pTemplate == nullptr) return;
    CVelmoranDoc& doc = *pDoc;
    doc.m_nSliceRegionCount = nActivationRegions;
    doc.m_pSliceImage = doc.m_SliceBitmaps.RenderRegionValueSlice(
        pActivation.get(), nActivationRegions, pMaskCopy, pTemplate, SliceAxis(), nOffset, doc.m_nSliceWidth,
        doc.m_nSliceHeight, doc.m_fMinValue, doc.m_fMaxValue, &doc.m_pRegionLabels);
    doc.m_nDisplayMode = kDisplayRegionValueSlice;
    if (drawSliceView) drawSliceView();
}

void CZQVVisualizationDlg::ReleaseHeldImages() {
    // The images an earlier show read go back to the NIfTI object: each show reads them anew.
    if (pDoc == nullptr) return;
    for (nifti_image** image : {&pTemplate, &pMask}) {
        // An image that is also the document's current one is only forgotten here, because the
        // document still refers to it.
        if (*image != nullptr && *image != pDoc->m_pImage) pDoc->m_pNiftiIO->ReleaseImage(*image);
        *image = nullptr;
    }
}

void CZQVVisualizationDlg::OnActivationShow() {
    // Takes an offset typed by hand: with 40 in the field the slice is drawn at 40 mm, wherever
    // the slider stands.
    UpdateData(true);
    if (pDoc == nullptr) return;
    CVelmoranDoc& doc = *pDoc;
    const bool aal = Button(IDC_AAL)->isChecked();
    const int n = aal ? 116 : 84;
    const std::string path = doc.Prompts().ChooseOpenFile(QStringLiteral("All Files (*.dat)|*.dat||")).toStdString();
    if (path.empty() || !IsReadableRegularFile(path)) {
        doc.Prompts().ShowMessage(QStringLiteral("Opening file failed "));
        return;
    }
    std::vector<ACTIVEPAR> values;
    std::string error;
    if (!ReadActivationFile(path, n, values, error)) {
        doc.Prompts().ShowMessage(QString::fromStdString(error));
        return;
    }
    KVQ_NIFTI_IO& io = *doc.m_pNiftiIO;
    const auto read = [&](const std::filesystem::path& file) -> nifti_image* {
        nifti_image* image = io.nifti_image_read(file.string(), 1);
        if (image != nullptr && image->data != nullptr) return image;
        const std::string reason = image == nullptr ? io.LastReadFailure() : std::string("it has no voxels");
        io.ReleaseImage(image);
        doc.Prompts().ShowMessage(QString::fromStdString(file.string() + " could not be read: " + reason));
        return nullptr;
    };
    nifti_image* mask = read(MaskPath(aal));
    nifti_image* templ = mask != nullptr ? read(TemplatePath()) : nullptr;
    nifti_image* copy = nullptr;
    // A failed copy may have left a partly built image, so it is freed, and the null pointer tells
    // the next test to give up.
    if (templ != nullptr && FullCopyInto(copy, mask) == nullptr) {
        doc.Prompts().ShowMessage(QStringLiteral("There is not enough memory for a copy of the atlas."));
        FreeNiftiImage(copy);
        copy = nullptr;
    }
    if (copy == nullptr) {  // what was shown stays as it was
        io.ReleaseImage(mask);
        io.ReleaseImage(templ);
        return;
    }
    // The file, both images and the copy are there by now, so the old images may go. Releasing
    // them earlier would lose the picture when a read fails.
    ReleaseHeldImages();
    pMask = mask;
    pTemplate = templ;
    FreeNiftiImage(pMaskCopy);
    pMaskCopy = copy;
    pActivation = std::make_unique<ACTIVEPAR[]>(static_cast<size_t>(n));
    std::copy(values.begin(), values.end(), pActivation.get());
    nActivationRegions = n;
    DrawSlice();
}

void CZQVVisualizationDlg::OnVScroll(int position) {
    // What was typed is read first but replaced at once, since the slider position alone sets the
    // offset: position 100 gives 50.
    UpdateData(true);
    nOffset = static_cast<int16_t>(kSliderMiddle - position);
    UpdateData(false);
    DrawSlice();
}

// pTemplate and pMask stay until the next show or the document releases them. With the values and
// the copy gone, DrawSlice returns at once until a new show.
void CZQVVisualizationDlg::OnClose() {
    FreeNiftiImage(pMaskCopy);
    pMaskCopy = nullptr;
    pActivation.reset();
    nActivationRegions = 0;
    hide();
}

void CZQVVisualizationDlg::closeEvent(QCloseEvent* event) {
    OnClose();
    event->accept();
}
