#pragma once
// The files one subject's step writes in one batch, committed together once the subject is complete.
// Each file is written whole under a staged name beside its target (common/staged_file.h); none
// carries its final name until Commit, which renames them all. A subject that fails part-way (a
// full disk at its 20th volume, a volume that cannot be read, a stop request) is discarded: its
// staged files go, and the outputs an earlier run left stay as they were, never a partial set.
//
//     SubjectOutputs outputs;
//     for (...) if (!outputs.WriteImage(io, *volume, error)) return error;  // staged only
//     if (!outputs.Commit(error)) return error;                              // all or nothing
//
// Commit renames the files one after the other. Should a rename fail part-way, the files already
// renamed are taken back: an earlier run's file is restored from a hard link kept beside it, a new
// one removed. Where that fails too (a disk error), the subject's files are partly this run's, and
// PartlyInPlace says so: a record written for them stays (core/RecordedCommit.h).
//
// A subject folder the subject makes through MakeFolder goes again when the subject ends with
// nothing in it (core/MadeSubjectFolder.h).
//
// Given the batch's numbering of a subject's outputs, Commit also removes from the targets' folder
// what an earlier run of the batch wrote there under a number this run does not write again
// ("Dswr_021.nii" beside a new "Dswr_001.nii" ... "Dswr_020.nii", "W4D02.nii" beside a new
// "W4D01.nii" once the subject is numbered first), by the rules of core/EarlierOutputs.h: a file
// of that numbering alone, a regular file this user may write, none the subject's step read, none in
// a fixed folder whose record named no earlier run.

#include "core/EarlierOutputs.h"
#include "core/MadeSubjectFolder.h"
#include "core/RecordedCommit.h"
#include "velmoran_common/staged_file.h"

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class KVQ_NIFTI_IO;
struct nifti_image;

class SubjectOutputs {
public:
    // `earlierOutputs`: how the batch numbers the subject's outputs; what an earlier run wrote under
    // that numbering and this one does not write again goes at Commit. None: nothing goes.
    // `earlierRuns`: what the records of the fixed folders the run writes said of earlier runs (the
    // batch item's, batch/BatchItem.h): nothing goes in one whose record named none.
    explicit SubjectOutputs(std::vector<OutputNumbering> earlierOutputs = {}, EarlierRunFolders earlierRuns = {})
        : m_earlierOutputs(std::move(earlierOutputs)), m_earlierRuns(std::move(earlierRuns)) {}
    // Discards every file not committed; the folder MakeFolder made goes when it is empty.
    ~SubjectOutputs();
    SubjectOutputs(const SubjectOutputs&) = delete;
    SubjectOutputs& operator=(const SubjectOutputs&) = delete;

    // Makes the subject's output folder and every missing folder above it; false, with why in
    // `error`, when it is not there afterwards or is a link (core/MadeSubjectFolder.h). The folder
    // itself, when made here, is removed at the end if it is empty.
    bool MakeFolder(const std::filesystem::path& folder, std::string& error);

    // Writes `image` (one .nii, or a .hdr/.img pair) to staged names for the files its names give;
    // the image keeps its names. False, with the target and why in `error`, when the write failed.
    bool WriteImage(KVQ_NIFTI_IO& io, nifti_image& image, std::string& error);

    // Stages a copy of `source` for `target`, unless `target` is already there (it is then kept as
    // it is, and nothing is staged). False, with why in `error`, when the source is missing or the
    // copy failed (the subject's staged files are then discarded).
    bool CopyUnlessPresent(const std::filesystem::path& source, const std::filesystem::path& target,
                           std::string& error);

    // Renames every staged file onto its target, as the header says. False, with why in `error`,
    // when a rename failed: nothing of this subject was then committed, or, where the files renamed
    // could not be taken back, some were (PartlyInPlace).
    bool Commit(std::string& error);
    bool PartlyInPlace() const { return m_partlyInPlace; }
    // Removes every staged file; the targets stay as they were.
    void Discard();

    // Files the subject's step read (its inputs, which may lie beside its outputs): the removal of
    // earlier outputs never touches them (nor the ".img" of a ".hdr" among them).
    void KeepFiles(const std::vector<std::filesystem::path>& inputs);

    // Files a record of the batch's own says an earlier run wrote beside the targets: they go at
    // Commit as files of its numbering do (core/EarlierOutputs.h), whatever their names.
    void RemoveAtCommit(std::vector<std::filesystem::path> recorded) { m_recorded = std::move(recorded); }

    // After Commit: the earlier outputs removed, and those that could not be.
    const EarlierOutputsRemoval& EarlierRemoval() const { return m_removal; }

    // Before Commit: each staged file's target and where it is staged (a record of the outputs is
    // written for them before they are put in place).
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> StagedFiles() const;

    // How many files are staged (before Commit) or were committed (after it).
    int Count() const { return static_cast<int>(m_files.size()); }

private:
    StagedFile& StageFile(const std::filesystem::path& target, StagedEnding ending);

    MadeSubjectFolder m_folder;  // let go last, once the staged files are gone
    std::vector<OutputNumbering> m_earlierOutputs;
    EarlierRunFolders m_earlierRuns;
    std::vector<std::unique_ptr<StagedFile>> m_files;
    std::vector<std::filesystem::path> m_kept;
    std::vector<std::filesystem::path> m_recorded;
    EarlierOutputsRemoval m_removal;
    bool m_committed = false;
    bool m_partlyInPlace = false;  // a failed Commit left files of this subject in place
};

// Commits `outputs` (SubjectOutputs::Commit) and tells what that did, for CommitWithRecordBeside.
inline PutInPlaceResult PutInPlaceOf(SubjectOutputs& outputs, std::string& error) {
    if (outputs.Commit(error)) return PutInPlaceResult::Done;
    return outputs.PartlyInPlace() ? PutInPlaceResult::PartlyInPlace : PutInPlaceResult::NoneInPlace;
}
