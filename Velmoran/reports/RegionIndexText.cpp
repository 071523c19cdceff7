#include "reports/RegionIndexText.h"

#include "reports/BrodmannAreas.h"

const std::array<const char*, 42> kBrodmannAreaNames = {
    "Primary Somatosensory Cortex",       "Anterior Prefrontal Cortex",
    "Orbitofrontal Cortex",               "Insular Cortex",
    "Primary Visual Cortex",              "Secondary Visual Cortex",
    "Associative Visual Cortex",          "Primary Somatosensory Cortex",
    "Inferior Temporal Gyrus",            "Middle Temporal Gyrus",
    "Superior Temporal Gyrus",            "Ventral Posterior Cingulate Cortex",
    "Ventral Anterior Cingulate Cortex",  "Subgenual cortex",
    "Piriform Cortex",                    "Posterior Entorhinal Cortex",
    "Retrosplenial Cingulate Cortex",     "Primary Somatosensory Cortex",
    "Cingulate Cortex",                   "Dorsal Posterior Cingulate Cortex",
    "Dorsal anterior Cingulate Cortex",   "Anterior Cingulate Cortex",
    "Anterior Entorhinal Cortex",         "Perirhinal cortex",
    "Parahippocampal cortex",             "Fusiform gyrus",
    "Temporopolar Area",                  "Angular gyrus",
    "Primary Motor Cortex",               "Supramarginal Gyrus",
    "Primary Auditory Cortex",            "Primary Auditory Cortex",
    "Subcentral Area",                    "IFC pars opercularis",
    "IFC pars triangularis",              "Dorsolateral Prefrontal Cortex",
    "Inferior Prefrontal Gyrus",          "Somatosensory Association Cortex",
    "Premotor Cortex",                    "Somatosensory Association Cortex",
    "Dorsal Frontal Cortex",              "Dorsolateral Prefrontal Cortex",
};

const std::array<const char*, 54> kAalPairedNames = {
    "Precentral",       "Frontal Sup",       "Frontal Sup Orb",    "Frontal Mid",       "Frontal Mid Orb",
    "Frontal Inf Oper", "Frontal Inf Tri",   "Frontal Inf Orb",    "Rolandic Oper",     "Supp Motor Area",
    "Olfactory",        "Frontal Sup Medial", "Frontal Med Orb",   "Rectus",            "Insula",
    "Cingulum Ant",     "Cingulum Mid",      "Cingulum Post",      "Hippocampus",       "ParaHippocampal",
    "Amygdala",         "Calcarine",         "Cuneus",             "Lingual",           "Occipital Sup",
    "Occipital Mid",    "Occipital Inf",     "Fusiform",           "Postcentral",       "Parietal Sup",
    "Parietal Inf",     "SupraMarginal",     "Angular",            "Precuneus",         "Paracentral Lobule",
    "Caudate",          "Putamen",           "Pallidum",           "Thalamus",          "Heschl",
    "Temporal Sup",     "Temporal Pole Sup", "Temporal Mid",       "Temporal Pole Mid", "Temporal Inf",
    "Cerebelum Crus1",  "Cerebelum Crus2",   "Cerebelum 3",        "Cerebelum 4 5",     "Cerebelum 6",
    "Cerebelum 7b",     "Cerebelum 8",       "Cerebelum 9",        "Cerebelum 10",
};

const std::array<const char*, 8> kAalVermisNames = {"Vermis 1 2", "Vermis 3", "Vermis 4 5", "Vermis 6",
                                                    "Vermis 7",   "Vermis 8", "Vermis 9",   "Vermis 10"};

std::string BrodmannIndexesText() {
    std::string text = "Indexes of brain regions and corresponding Brodmann Areas:\r\n";
    for (int i = 1; i <= 84; ++i) {
        const int k = (i + 1) / 2;
        const char* side = i % 2 == 1 ? "(L)" : "(R)";
        text += ' ';
        text += std::to_string(i);
        text += "-->";
        text += std::to_string(BrodmannAreaOfRegion(i));
        // The list as it has always been printed: no space before the side on line 1, no ';' on
        // lines 67 to 70 (areas 44 and 45), no line break after the last line.
        if (i != 1) text += " ";
        text += side;
        text += ". ";
        text += kBrodmannAreaNames[k - 1];
        if (i < 67 || i > 70) text += ";";
        if (i != 84) text += "\r\n";
    }
    return text;
}

std::string AalIndexesText() {
    std::string text = "Indexes of AAL and corresponding brain regions:\r\n";
    for (int i = 1; i <= 116; ++i) {
        text += "  ";
        text += std::to_string(i);
        text += "-->";
        if (i <= 108) {
            text += kAalPairedNames[(i + 1) / 2 - 1];
            text += i % 2 == 1 ? " (L)" : " (R)";
        } else {
            text += kAalVermisNames[i - 109];
        }
        text += ";\r\n";
    }
    return text;
}
