#pragma once
// The document's modeless dialogs (information, the two region-index lists, the activation report,
// the structural network, the Olvessa model) are made here, above the rooms they come from, and handed to the
// document to keep.

class CVelmoranDoc;

// Makes the dialogs once; a second call leaves the document's dialogs as they are.
void MakeModelessDialogs(CVelmoranDoc& doc);
