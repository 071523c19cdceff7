#pragma once
// What the regression batches carry through their three stages (BatchPipeline.h): the run's two
// image readers and one subject's inputs, then its outputs.

#include "batch/FiniteSeriesVoxels.h"
#include "core/SubjectInputs.h"
#include "core/SubjectOutputs.h"
#include "parvane/KVQ_NIFTI_IO.h"

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

// Each stage its own image reader; the notes of the subjects written, for the closing message.
struct RegressionRun {
    KVQ_NIFTI_IO readerIo;
    KVQ_NIFTI_IO writerIo;

    // Once a subject is written: its notes, each as "<subject>: <note>".
    void KeepNotes(const std::string& subject, const std::vector<std::string>& notes) {
        const std::lock_guard<std::mutex> lock(m_notesMutex);
        for (const std::string& note : notes) m_notes.push_back(subject + ": " + note);
    }
    bool HasNotes() const {
        const std::lock_guard<std::mutex> lock(m_notesMutex);
        return !m_notes.empty();
    }
    // One line per note ("" when none).
    std::string ClosingNote() const {
        const std::lock_guard<std::mutex> lock(m_notesMutex);
        std::string lines;
        for (const std::string& note : m_notes) lines += (lines.empty() ? "" : "\n") + note;
        return lines;
    }

private:
    mutable std::mutex m_notesMutex;
    std::vector<std::string> m_notes;
};

// One subject on its way: the series volumes with their files, the mask, the two tissue segments
// the regression takes (the second may stay empty) and one motion row per volume; then the outputs
// (kept: the library keeps each in one buffer of its own, which the next volume's output takes) and
// the library's notes on the fit (a regressor that carried nothing). The volumes are read once, for
// the fit, and kept for the second pass; `finite` takes each in as it is read, and checks each
// output.
struct RegressionSubject {
    std::vector<std::filesystem::path> files;
    SubjectImage mask, segment1, segment2;
    std::vector<MOTIONPAR> motion;
    std::vector<SubjectImage> volumes;
    FiniteSeriesVoxels finite;
    std::vector<KeptOutput> outputs;
    std::vector<std::string> notes;
};
