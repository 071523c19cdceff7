/*
 * Registers the document's cleaning batches in a command table, one entry per command id. Each
 * entry pairs captions, made at registration, with a lambda that builds the batch's work only when
 * called. The lambdas all work on the document's one processing object, so its state is shared
 * between the batches.
 */
#include "batch/CleaningBatchCommands.h"

#include "batch/ImageOperationBatches.h"
#include "batch/NuisanceRegressionBatches.h"
#include "batch/SeriesInPlaceBatches.h"
#include "document/VelmoranDoc.h"

#include <QWidget>

// The window becomes the Qt parent and deletes this object with itself, so an instance must be on
// the heap or be destroyed before the window. The document is held by reference and must outlive
// it.
CleaningBatchCommands::CleaningBatchCommands(CVelmoranDoc& doc, CVelmoranView& view, QWidget& window)
    : QObject(&window), m_doc(doc), m_jobs(doc, view) {}

void CleaningBatchCommands::AddCommands(CommandTable& table) {
    // The pointer is followed here, at registration, so the processing object must already exist.
    // The lambdas refer to that object, not to the local name: they stay valid after this method
    // returns, but not if the document replaces the object.
    KVQ_fMRIProcessing& processing = *m_doc.m_pfMRIProcessing;
    m_jobs.Add(table, ID_BATCH_BANDPASS_W4D, "filter the series", SeriesBandPassCaptions(),
               [&processing] { return SeriesBandPassWork(processing); });
    m_jobs.Add(table, ID_BATCH_REGRESS_OUT_MASK_MEANS, "remove the mask means", MaskMeanRemovalCaptions(),
               [&processing] { return MaskMeanRemovalWork(processing); });
    // This and the next two commands share one pair of functions, told apart by the enumerator. It
    // is given twice per command, and both must agree, or the captions would describe another
    // regression than the one run.
    m_jobs.Add(table, ID_BATCH_REGRESS_COVARIATES, "regress out the covariates",
               NuisanceRegressionCaptions(NuisanceRegression::Covariates),
               [&processing] { return NuisanceRegressionWork(processing, NuisanceRegression::Covariates); });
    m_jobs.Add(table, ID_BATCH_PCA_REGRESS_COVARIATES, "regress out the covariates' principal components",
               NuisanceRegressionCaptions(NuisanceRegression::PrincipalComponents),
               [&processing] { return NuisanceRegressionWork(processing, NuisanceRegression::PrincipalComponents); });
    m_jobs.Add(table, ID_BATCH_REGRESS_MOTION, "regress out the motion parameters",
               NuisanceRegressionCaptions(NuisanceRegression::MotionParameters),
               [&processing] { return NuisanceRegressionWork(processing, NuisanceRegression::MotionParameters); });
    // The two normalisation commands run the same steps.
    for (int id : {ID_BATCH_NORM_TO_INDIVIDUAL, ID_BATCH_NORM_TO_INDIVIDUAL_ALT})
        m_jobs.Add(table, id, "normalise the volumes to individual space", NormaliseToIndividualCaptions(),
                   [&processing] { return NormaliseToIndividualWork(processing); });
    m_jobs.Add(table, ID_BATCH_MASK_IMAGES, "mask the volumes", MaskVolumesCaptions(),
               [&processing] { return MaskVolumesWork(processing); });
    m_jobs.Add(table, ID_BATCH_FLOAT32_TO_INT16, "convert the images from float32 to int16", Float32ToInt16Captions(),
               [&processing] { return Float32ToInt16Work(processing); });
}
