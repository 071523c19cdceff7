/*
 * Translates region numbers of the AAL and Brodmann atlases into names and area numbers. Region
 * numbers start at 1, and two neighbours share one table entry, odd for left and even for right,
 * so (region - 1) / 2 is the index. AAL regions above 108 are the exception, with one entry each
 * and no side. The table order thus defines the numbering, and moving an entry would rename
 * regions.
 */
#include "velmoran_common/region_names.h"

#include <stdexcept>

namespace {

// Entry k serves regions 2k + 1 and 2k + 2, so the 54 entries cover 1 to 108: "Hippocampus" at
// index 18 is regions 37 and 38.
const char* const kAALStructures[54] = {
    "Precentral", "Frontal Sup", "Frontal Sup Orb", "Frontal Mid", "Frontal Mid Orb", "Frontal Inf Oper",
    "Frontal Inf Tri", "Frontal Inf Orb", "Rolandic Oper", "Supp Motor Area", "Olfactory", "Frontal Sup Medial",
    "Frontal Med Orb", "Rectus", "Insula", "Cingulum Ant", "Cingulum Mid", "Cingulum Post", "Hippocampus",
    "ParaHippocampal", "Amygdala", "Calcarine", "Cuneus", "Lingual", "Occipital Sup", "Occipital Mid",
    "Occipital Inf", "Fusiform", "Postcentral", "Parietal Sup", "Parietal Inf", "SupraMarginal", "Angular",
    "Precuneus", "Paracentral Lobule", "Caudate", "Putamen", "Pallidum", "Thalamus", "Heschl", "Temporal Sup",
    "Temporal Pole Sup", "Temporal Mid", "Temporal Pole Mid", "Temporal Inf", "Cerebelum Crus1", "Cerebelum Crus2",
    "Cerebelum 3", "Cerebelum 4 5", "Cerebelum 6", "Cerebelum 7b", "Cerebelum 8", "Cerebelum 9", "Cerebelum 10"};

// One region per entry: index 0 is region 109 and index 7 is region 116.
const char* const kAALVermis[8] = {"Vermis 1 2", "Vermis 3", "Vermis 4 5", "Vermis 6",
                                   "Vermis 7",   "Vermis 8", "Vermis 9",   "Vermis 10"};

std::string WithUnderscores(std::string name) {
    for (char& c : name)
        if (c == ' ') c = '_';
    return name;
}

}  // namespace

const std::array<BrodmannArea, kBrodmannAreaCount>& BrodmannAreaOrder() {
    // The areas are sorted as text, not by value, so 10 follows 1 and 2 comes after 19. Areas 12,
    // 14, 15, 16 and 26 have no entry.
    static const std::array<BrodmannArea, kBrodmannAreaCount> order = {{
        {1, "Primary Somatosensory Cortex"},      {10, "Anterior Prefrontal Cortex"},
        {11, "Orbitofrontal Cortex"},             {13, "Insular Cortex"},
        {17, "Primary Visual Cortex"},            {18, "Secondary Visual Cortex"},
        {19, "Associative Visual Cortex"},        {2, "Primary Somatosensory Cortex"},
        {20, "Inferior Temporal Gyrus"},          {21, "Middle Temporal Gyrus"},
        {22, "Superior Temporal Gyrus"},          {23, "Ventral Posterior Cingulate Cortex"},
        {24, "Ventral Anterior Cingulate Cortex"}, {25, "Subgenual cortex"},
        {27, "Piriform Cortex"},                  {28, "Posterior Entorhinal Cortex"},
        {29, "Retrosplenial Cingulate Cortex"},   {3, "Primary Somatosensory Cortex"},
        {30, "Cingulate Cortex"},                 {31, "Dorsal Posterior Cingulate Cortex"},
        {32, "Dorsal anterior Cingulate Cortex"}, {33, "Anterior Cingulate Cortex"},
        {34, "Anterior Entorhinal Cortex"},       {35, "Perirhinal cortex"},
        {36, "Parahippocampal cortex"},           {37, "Fusiform gyrus"},
        {38, "Temporopolar Area"},                {39, "Angular gyrus"},
        {4, "Primary Motor Cortex"},              {40, "Supramarginal Gyrus"},
        {41, "Primary Auditory Cortex"},          {42, "Primary Auditory Cortex"},
        {43, "Subcentral Area"},                  {44, "IFC pars opercularis"},
        {45, "IFC pars triangularis"},            {46, "Dorsolateral Prefrontal Cortex"},
        {47, "Inferior Prefrontal Gyrus"},        {5, "Somatosensory Association Cortex"},
        {6, "Premotor Cortex"},                   {7, "Somatosensory Association Cortex"},
        {8, "Dorsal Frontal Cortex"},             {9, "Dorsolateral Prefrontal Cortex"},
    }};
    return order;
}

int BrodmannOrderOfArea(int area) {
    const auto& order = BrodmannAreaOrder();
    // The position is counted from 1, which leaves 0 to mean that the area is not listed: area 2
    // gives 8, area 12 gives 0.
    for (int k = 0; k < kBrodmannAreaCount; ++k)
        if (order[k].area == area) return k + 1;
    return 0;
}

int BrodmannAreaOfRegion(int region) {
    if (region < 1 || region > kBrodmannRegionCount) return 0;
    // Regions 15 and 16 both reach index 7, which is area 2.
    return BrodmannAreaOrder()[(region - 1) / 2].area;
}

std::string BrodmannRegionName(int region) {
    if (region < 1 || region > kBrodmannRegionCount) throw std::out_of_range("Brodmann region number");
    // Names are not unique, because several areas share one: regions 1 and 15 both give "Primary
    // Somatosensory Cortex (L)". Use the region number as a key instead.
    return std::string(BrodmannAreaOrder()[(region - 1) / 2].name) + (region % 2 == 1 ? " (L)" : " (R)");
}

std::string AALStructureName(int region) {
    if (region < 1 || region > kAALRegionCount) throw std::out_of_range("AAL region number");
    // Region 109 must be index 0 of the vermis table, hence the offset of 109 and not 108.
    return region > 108 ? kAALVermis[region - 109] : kAALStructures[(region - 1) / 2];
}

std::string AALRegionName(int region) {
    // AALStructureName throws for a number out of range, so no second check is needed here. Region
    // 5 gives "Frontal_Sup_Orb_L" and region 109 gives "Vermis_1_2".
    const std::string structure = WithUnderscores(AALStructureName(region));
    return region > 108 ? structure : structure + (region % 2 == 1 ? "_L" : "_R");
}
