#pragma once
// The render templates ship split in three parts each (the AAL and Brodmann-area label masks, the
// brain template and the grey/white/CSF opacity mask). At start-up, when the template folder holds
// six or more plain files, each family whose three parts are all present is joined, and its parts
// are deleted only after the joined file has been written and checked.

#include <filesystem>

class KVQ_NIFTI_IO;

// Number of plain files directly inside the folder (0 for a missing folder). The process's current
// directory is left alone.
int CountFolderFiles(const std::filesystem::path& folder);

// Joins the families in the order AAL mask, Brodmann-area mask, brain template, grey/white/CSF
// mask. Returns the number of families joined.
int JoinRenderTemplates(KVQ_NIFTI_IO& niftiIO, const std::filesystem::path& folder);
