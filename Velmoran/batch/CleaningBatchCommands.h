#pragma once
// CleaningBatchCommands: the document's batches that clean every subject's volumes - band-pass and
// mask-mean removal of 4D series in place, covariate, principal-component and motion regression,
// normalisation to individual space, masking and float32-to-int16 conversion. None has a menu item;
// the command runner reaches them by id. Each runs in its own BatchJob (worker thread, progress
// window with the remaining time, a bad subject skipped and named in the closing message).

#include "batch/BatchCommandJobs.h"

#include <QObject>

class CVelmoranDoc;
class CVelmoranView;
class CommandTable;
class QWidget;

// Ids of these commands (no menu item carries them).
enum CleaningBatchCommand : int {
    ID_BATCH_BANDPASS_W4D = 32836,
    ID_BATCH_REGRESS_OUT_MASK_MEANS = 32837,
    ID_BATCH_NORM_TO_INDIVIDUAL_ALT = 32861,
    ID_BATCH_REGRESS_COVARIATES = 32863,
    ID_BATCH_REGRESS_MOTION = 32864,
    ID_BATCH_PCA_REGRESS_COVARIATES = 32866,
    ID_BATCH_NORM_TO_INDIVIDUAL = 32869,
    ID_BATCH_MASK_IMAGES = 32871,
    ID_BATCH_FLOAT32_TO_INT16 = 32874,
};

class CleaningBatchCommands : public QObject {
    Q_OBJECT
public:
    CleaningBatchCommands(CVelmoranDoc& doc, CVelmoranView& view, QWidget& window);

    void AddCommands(CommandTable& table);

private:
    CVelmoranDoc& m_doc;
    BatchCommandJobs m_jobs;
};
