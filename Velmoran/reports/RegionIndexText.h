#pragma once
// The region numbering every region analysis uses, as the two index dialogs show it: the 84
// Brodmann regions (area, side, name) and the 116 AAL regions. Lines end with CR LF. The numbering
// and the names are the shared table of velmoran_common/region_names.h.

#include <string>

std::string BrodmannIndexesText();
std::string AalIndexesText();
