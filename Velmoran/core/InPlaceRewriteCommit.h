#pragma once
// How a batch that rewrites files of a subject folder in place (the masking of Detrend's outputs, the
// conversions of data type) puts them in place: where Detrend's record there (core/DetrendRecord.h)
// vouches for a file rewritten, it is brought up to date for the file that replaces it and written
// with the renames (core/RecordedCommit.h: the record first, the earlier one back should the renames
// fail), so the program's own rewrite leaves a record that still vouches for Detrend's outputs.
// Elsewhere it is the plain commit of the subject's files.

#include <filesystem>
#include <string>

class SubjectOutputs;

// Commits `outputs`, staged for files of `folder`, as the header says. False, with why in `error`,
// when the record or the files could not be put in place (nothing of them then was).
bool CommitInPlaceRewrites(const std::filesystem::path& folder, SubjectOutputs& outputs, std::string& error);
