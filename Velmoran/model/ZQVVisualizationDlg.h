#pragma once
// CZQVVisualizationDlg: the modeless "ZQV Visualization Dialog" (menu "ZQV", "Visualization"). It
// shows a region activation file of the model as a coloured slice of the template brain in the
// view (display mode 5): every voxel of a region takes the colour of the region's activation
// value. The atlas, the slice direction and, with the vertical slider, the slice position in
// millimetres (top +150, bottom -150) are chosen here; "Activation Show" asks for the file.
//
// A slider move redraws from what the last "Activation Show" read, with that show's atlas: before
// the first show and after the dialog was closed there is nothing to draw and nothing happens, and
// an atlas changed since takes effect at the next show.

#include "velmoran_common/records.h"

#include <QDialog>

#include <cstdint>
#include <functional>
#include <memory>

class CVelmoranDoc;
class QAbstractButton;
class QLineEdit;
class QSlider;
struct nifti_image;

class CZQVVisualizationDlg : public QDialog {
    Q_OBJECT
public:
    enum ControlId : int {
        IDC_OFFSET = 1245,
        IDC_BA = 1282,
        IDC_AAL = 1283,
        IDC_SLIDER = 1284,
        IDC_ACTIVATION_SHOW = 1285,
        IDC_AXIAL = 1286,
        IDC_CORONAL = 1287,
        IDC_SAGITTAL = 1288,
    };

    explicit CZQVVisualizationDlg(QWidget* parent = nullptr);
    ~CZQVVisualizationDlg() override;  // releases the copies it made

    CVelmoranDoc* pDoc = nullptr;
    QSlider* ctlSlider = nullptr;
    int16_t nOffset = 0;                    // slice position in millimetres (control 1245)
    nifti_image* pTemplate = nullptr;       // the template as the NIfTI object read it
    nifti_image* pMask = nullptr;           // the atlas as the NIfTI object read it
    nifti_image* pMaskCopy = nullptr;       // the dialog's own copy of the atlas
    std::unique_ptr<ACTIVEPAR[]> pActivation;  // the activation values of the last show
    int nActivationRegions = 0;             // regions of pActivation and pMaskCopy (84 or 116)

    // Draws the document's slice bitmap in the view (the view's DrawZQVSliceView); set by the
    // command that shows the dialog.
    std::function<void()> drawSliceView;

    // Data exchange: true reads control 1245 into nOffset (a field that is no number keeps the
    // member), false writes nOffset into it with "%d".
    void UpdateData(bool saveAndValidate = true);
    // Button 1285: n and the atlas from the mask pair, the axis from the show-mode pair, the file
    // from the file chooser; then the slice. "Opening file failed " for a cancelled or unopenable
    // file; a file of another length than the atlas's, or a template or atlas that cannot be read,
    // gives its reason; each leaves what was shown as it was.
    void OnActivationShow();
    // A slider position (0 top .. 300 bottom): nOffset = 150 - position, shown in the field, and the
    // slice redrawn when a show's values are held.
    void OnVScroll(int position);
    // Releases the activation values and the atlas copy; the dialog hides.
    void OnClose();

    // 1 axial, 2 coronal, 3 sagittal, by the checked show-mode button.
    int SliceAxis() const;
    QAbstractButton* Button(int controlId) const;
    QLineEdit* OffsetField() const { return m_offsetField; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void OnInitDialog();
    void DrawSlice();
    void ReleaseHeldImages();

    QAbstractButton* m_buttons[7] = {};  // controls 1282 .. 1288
    QLineEdit* m_offsetField = nullptr;
};
