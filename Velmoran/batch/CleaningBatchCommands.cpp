#include "batch/CleaningBatchCommands.h"

#include "platform/CommandTable.h"
#include "batch/ImageOperationBatches.h"
#include "batch/NuisanceRegressionBatches.h"
#include "batch/SeriesInPlaceBatches.h"
#include "document/VelmoranDoc.h"
#include "platform/ProgressWin.h"
#include "viewer/VelmoranView.h"

CleaningBatchCommands::CleaningBatchCommands(CVelmoranDoc& doc, CVelmoranView& view, QObject* parent)
    : QObject(parent), m_doc(doc), m_view(view) {}

CleaningBatchCommands::~CleaningBatchCommands() = default;  // each job waits for its worker

void CleaningBatchCommands::Add(CommandTable& table, int id, const char* whatItDoes, BatchCaptions captions,
                                std::function<BatchWork()> makeWork) {
    BatchEnvironment environment{m_doc.Prompts(), m_doc.Jobs(), m_doc.m_pProgressWin.get(),
                                 [this] { m_view.ShowProgressWin(); }};
    m_jobs.push_back(std::make_unique<BatchJob>(environment, std::move(captions)));
    BatchJob* job = m_jobs.back().get();
    table.Add(CommandTarget::Document, id, whatItDoes,
              [job, makeWork = std::move(makeWork)] { job->Start(makeWork()); });
}

void CleaningBatchCommands::AddCommands(CommandTable& table) {
    KVQ_fMRIProcessing& processing = *m_doc.m_pfMRIProcessing;
    Add(table, ID_BATCH_BANDPASS_W4D, "filter the series", SeriesBandPassCaptions(),
        [&processing] { return SeriesBandPassWork(processing); });
    Add(table, ID_BATCH_REGRESS_OUT_MASK_MEANS, "remove the mask means", MaskMeanRemovalCaptions(),
        [&processing] { return MaskMeanRemovalWork(processing); });
    Add(table, ID_BATCH_REGRESS_COVARIATES, "regress out the covariates",
        NuisanceRegressionCaptions(NuisanceRegression::Covariates),
        [&processing] { return NuisanceRegressionWork(processing, NuisanceRegression::Covariates); });
    Add(table, ID_BATCH_PCA_REGRESS_COVARIATES, "regress out the covariates' principal components",
        NuisanceRegressionCaptions(NuisanceRegression::PrincipalComponents),
        [&processing] { return NuisanceRegressionWork(processing, NuisanceRegression::PrincipalComponents); });
    Add(table, ID_BATCH_REGRESS_MOTION, "regress out the motion parameters",
        NuisanceRegressionCaptions(NuisanceRegression::MotionParameters),
        [&processing] { return NuisanceRegressionWork(processing, NuisanceRegression::MotionParameters); });
    // The two normalisation commands run the same steps.
    for (int id : {ID_BATCH_NORM_TO_INDIVIDUAL, ID_BATCH_NORM_TO_INDIVIDUAL_ALT})
        Add(table, id, "normalise the volumes to individual space", NormaliseToIndividualCaptions(),
            [&processing] { return NormaliseToIndividualWork(processing); });
    Add(table, ID_BATCH_MASK_IMAGES, "mask the volumes", MaskVolumesCaptions(),
        [&processing] { return MaskVolumesWork(processing); });
    Add(table, ID_BATCH_FLOAT32_TO_INT16, "convert the images from float32 to int16", Float32ToInt16Captions(),
        [&processing] { return Float32ToInt16Work(processing); });
}
