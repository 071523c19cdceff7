#pragma once
// Whether a subject's detrended volumes ("D" + each volume's name, which Detrend writes beside the
// volumes) are Detrend's result of the volumes beside them now, for every batch that reads them (Cov
// Out, the nuisance, motion and principal-component regressions, the masking, the series export, 3D to
// 4D where it stacks them beside the volumes they were made of). Its record (core/DetrendRecord.h)
// says what Detrend read and wrote there; they are taken only where:
//   * Detrend did not skip the subject when it last ran on it (its outputs then are an earlier run's);
//   * the series Detrend read is there as it read it: every volume it read (both files of a pair) is
//     the file the record states (core/FileStamp.h CheckStamp: its length, and its time or, where only
//     the time differs, its digest), and no image of that series came since (the images of the
//     folder grouped as core/NumberedSeries.h groups them: of its naming, or with a volume it read);
//   * the outputs are the files it wrote: each the file the record states;
//   * every detrended volume the batch takes is one the record names (an earlier output Detrend could
//     not remove, read-only, is no part of the new series).
// The volumes read are looked at first, so their change is named whatever became of the outputs.
// Other images of the folder (the program's own "C..." outputs beside the volumes, a segment, a mean
// image, a copy) change nothing. Otherwise the subject is refused before anything is written for it,
// naming what changed, went or came (or why Detrend skipped it) and saying to run Detrend again.
// Detrended volumes beside no record of Detrend's are read as they are, and the closing message says
// that what they were made from is not known; a record that is there but cannot be read (its lines
// other than the record writes them, a name that is no file of the subject folder) refuses the
// subject, naming it and what cannot be read, and none of its files is opened.

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

struct DetrendedOrigin {
    bool known = true;    // false: no record of Detrend's is beside the volumes; they are read as they are
    std::string refusal;  // why the subject is refused; empty when its volumes are taken
};

// The origin of `volumes`, the series a batch took in `subjectFolder` (those whose names begin "D" are
// Detrend's; a series without one is taken as it is).
DetrendedOrigin DetrendedVolumesOrigin(const std::filesystem::path& subjectFolder,
                                       const std::vector<std::filesystem::path>& volumes);

// The subjects whose detrended volumes were read without a record of Detrend's beside them, for the
// closing message; added to by the threads that read subjects.
class UnknownDetrendedOriginNote {
public:
    void Add(const std::string& subject);
    // "What the detrended volumes of Sub01 and Sub02 were made from is not known ..."; empty for none.
    std::string Text() const;
    // `note`, with Text() on a line below it when there is one.
    std::string Below(const std::string& note) const {
        const std::string text = Text();
        return note + (note.empty() || text.empty() ? "" : "\n") + text;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_subjects;
};
