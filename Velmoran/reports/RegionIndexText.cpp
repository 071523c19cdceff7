#include "reports/RegionIndexText.h"

#include "velmoran_common/region_names.h"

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
        text += BrodmannAreaOrder()[k - 1].name;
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
        text += AALStructureName(i);
        if (i <= 108) text += i % 2 == 1 ? " (L)" : " (R)";
        text += ";\r\n";
    }
    return text;
}
