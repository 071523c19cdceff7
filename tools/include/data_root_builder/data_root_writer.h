#pragma once
// Puts files into the data root without ever destroying someone's changes: each file is made in a
// private staging folder first and compared byte for byte with what the data root holds.
//   - no file there: written;
//   - the same bytes: left alone (so a second run changes nothing);
//   - other bytes: kept as they are, unless `force` is set, then replaced.
// Every file is written atomically (temporary name + rename). Each outcome is printed, one line per
// file, to `log`.

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "parvane/KVQ_NIFTI_IO.h"

class DataRootWriter {
public:
    DataRootWriter(bool force, std::ostream& log);
    ~DataRootWriter();
    DataRootWriter(const DataRootWriter&) = delete;
    DataRootWriter& operator=(const DataRootWriter&) = delete;

    // A file of the given bytes.
    void PutBytes(const std::filesystem::path& target, const void* bytes, size_t size);

    // A file made by `make(stagingPath)`, which writes it and returns false on failure.
    template <typename Make>
    void PutMadeFile(const std::filesystem::path& target, Make&& make) {
        const std::filesystem::path staged = StagingPathFor(target);
        if (!make(staged)) {
            Fail(target, "could not be made");
            return;
        }
        PutStagedFile(target, staged);
    }

    // An empty folder that the program writes into (an existing one is left alone).
    void PutFolder(const std::filesystem::path& target);

    // An image written by the NIfTI layer: one .nii file, or, for a ".hdr" target, the header and
    // its ".img". With headerOnly only the ".hdr" of the pair is put (a header template).
    void PutImage(KVQ_NIFTI_IO& io, nifti_image& image, const std::filesystem::path& target, bool headerOnly = false);

    int Written() const { return m_written; }
    int Unchanged() const { return m_unchanged; }
    int Kept() const { return m_kept; }
    int Failed() const { return m_failed; }

private:
    std::filesystem::path StagingPathFor(const std::filesystem::path& target);
    void PutStagedFile(const std::filesystem::path& target, const std::filesystem::path& staged);
    void Fail(const std::filesystem::path& target, const std::string& why);

    bool m_force;
    std::ostream& m_log;
    std::filesystem::path m_staging;
    int m_stagedCount = 0;
    int m_written = 0, m_unchanged = 0, m_kept = 0, m_failed = 0;
};
