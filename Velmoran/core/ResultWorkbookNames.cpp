/*
 * Builds result workbook names by plain lookup and string joining, and the message that tells
 * where one was written. The functions share no state, only the atlas tag that both model names
 * carry. A caller joins a name to its folder itself, so a name has to stay the same between runs
 * for a later run to find the earlier file.
 */
#include "core/ResultWorkbookNames.h"

#include "core/MenuCommands.h"
#include "velmoran_common/data_root.h"

std::string ResultWorkbookName(int commandId) {
    // No two cases return the same name, so two commands started on one study folder do not write
    // over each other's workbook.
    switch (commandId) {
        case ID_TOOL_WHITE_MATTER_VOLUME: return "WhiteMatterVolumeBA.xlsx";
        case ID_TOOL_GRAY_BAMASK: return "GrayMatterVolumeBA.xlsx";
        case ID_TOOL_GRAY_AALMASK: return "GrayMatterVolumeAAL.xlsx";
        case ID_TOOL_OUTPUT_TIME_SERIES: return "SeriesAtCoordinate.xlsx";
        case ID_OUTPUT_TIME_SERIES: return "TimeSeries.xlsx";
        case ID_OUTPUT_AVERAGE_TIME_SERIES: return "AverageTimeSeries.xlsx";
        case ID_OUTPUT_MOTION_PAR_SERIES: return "MotionParSeries.xlsx";
        case ID_BA_FIBRE_CONN_ANALYSIS: return "BAConnDistances.xlsx";
        case ID_NODAL_DEGREE_POSITIVE: return "NodalDegreeVoxelPositive.xlsx";
        case ID_NODAL_DEGREE_NEGATIVE: return "NodalDegreeVoxelNegative.xlsx";
        case ID_NEGATIVE_CENTRALITY_VOXEL: return "CentralityVoxelNegative.xlsx";
        case ID_CENTRALITY_VOXEL: return "CentralityVoxelBA77.xlsx";
        // This button id shares the switch with the menu ids: it has to differ from each of them,
        // or the switch does not compile.
        case kCentralityVoxelButton: return "CentralityVoxelBA79-84.xlsx";
        case ID_OUTPUT_BA_EULER_DIST_EXCEL: return "EulerDistBA79-84.xlsx";
        case ID_OUTPUT_LOCAL_EULER_DIST_EXCEL: return "EulerDistBA3.xlsx";
        case ID_OUTPUT_EULER_DIST_EXCEL: return "EuclDistBA.xlsx";
        case ID_OUTPUT_FCSC_CORRELATION: return "FCSCCorrelation.xlsx";
        case ID_OUTPUT_FCSC_CORRELATION_NEW: return "FCSCCorrelationRanks.xlsx";
        case ID_OUTPUT_FCSC_INTRAHEMISPHERIC: return "FCSCIntrahemispheric.xlsx";
        case ID_OUTPUT_FCSC_INTERHEMISPHERIC: return "FCSCInterhemispheric.xlsx";
        case ID_OUTPUT_BA_VOLUMES_EXCEL: return "VolumesBA.xlsx";
        case ID_OUTPUT_SINGLE_CCOEF_EXCEL: return "SingleCCoefCollection.xlsx";
        case ID_OUTPUT_FC_PROBABILITY: return "FCProbabilityCollection.xlsx";
        case ID_OUTPUT_GLOBAL_CCOEF: return "GlobalCCoefCollection.xlsx";
        // To be tested before joining: a folder joined with an empty name is still the folder.
        default: return {};
    }
}

std::filesystem::path NetworkMeasureFolder() { return DataRootPath("D:\\WorkSpace\\NetworkMeasures"); }

namespace {
// Whatever is not Brodmann is tagged "AAL", so a further atlas would need a tag of its own here.
std::string WorkbookAtlasTag(ModelAtlas atlas) { return atlas == ModelAtlas::Brodmann ? "BA" : "AAL"; }
}  // namespace

// The group goes into the name unchecked; Brodmann and group 2 give
// "NodalDegreeTest_BA_Grp2.xlsx".
std::string NodalDegreeTestWorkbookName(ModelAtlas atlas, int group) {
    return "NodalDegreeTest_" + WorkbookAtlasTag(atlas) + "_Grp" + std::to_string(group) + ".xlsx";
}

// AAL with outputs true and asynchronous false gives "RegressionListCounts_AAL_OutputSynch.xlsx".
std::string RegressionListCountsWorkbookName(ModelAtlas atlas, bool outputs, bool asynchronous) {
    return "RegressionListCounts_" + WorkbookAtlasTag(atlas) + "_" + (outputs ? "Output" : "Input") +
           (asynchronous ? "Asynch" : "Synch") + ".xlsx";
}

std::string WorkbookWrittenMessage(const std::string& completed, const std::filesystem::path& workbook) {
    return completed + ". The workbook is " + workbook.string();
}
