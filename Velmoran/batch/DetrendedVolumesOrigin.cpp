#include "batch/DetrendedVolumesOrigin.h"

#include "core/DetrendRecord.h"
#include "core/NumberedSeries.h"
#include "core/VolumeFileNames.h"
#include "velmoran_common/counted_noun.h"
#include "velmoran_common/folder_listing.h"

#include <set>

namespace {

const char* const kRunDetrendAgain = "run Detrend on the study again once that is mended";

// The first few of `changes`, and how many more there are.
std::string FirstChanges(const std::vector<std::string>& changes) {
    std::string text;
    for (size_t i = 0; i < changes.size() && i < 3; ++i) text += (i == 0 ? "" : "; ") + changes[i];
    if (changes.size() > 3)
        text += "; and " + Counted(static_cast<int64_t>(changes.size() - 3), "more file") + " of the subject's";
    return text;
}

// The images of `subjectFolder` of the series Detrend read that its record does not name: the series
// the folder's images group into (core/NumberedSeries.h) that hold a volume it read or share the
// naming of those it read, both files of a pair. Images of other namings (the program's own "C..."
// outputs, a mean image, a segment, a copy) are none of it.
std::vector<std::string> VolumesAddedToTheSeriesRead(const std::filesystem::path& subjectFolder,
                                                     const DetrendRecord& record) {
    std::set<std::string> named, read;
    std::vector<std::filesystem::path> readVolumes;
    for (const RecordedFile& file : record.read) {
        named.insert(file.name);
        read.insert(file.name);
        readVolumes.push_back(subjectFolder / file.name);
    }
    for (const RecordedFile& file : record.wrote) named.insert(file.name);
    std::set<std::string> namings;
    for (const NumberedSeries& series : GroupVolumesIntoSeries(readVolumes)) namings.insert(series.Naming());

    std::vector<std::filesystem::path> images;
    for (const auto& file : ListFolderAsRead(subjectFolder, ListingKind::Files)) {
        const std::string name = file.filename().string();
        if (read.count(name) > 0 || (IsImageFileName(name) && named.count(name) == 0)) images.push_back(file);
    }
    std::set<std::string> stems;  // of the volumes of the series read, as they are now
    for (const NumberedSeries& series : GroupVolumesIntoSeries(images)) {
        bool ofTheSeriesRead = namings.count(series.Naming()) > 0;
        for (const auto& volume : series.volumes)
            ofTheSeriesRead = ofTheSeriesRead || read.count(volume.filename().string()) > 0;
        if (ofTheSeriesRead)
            for (const auto& volume : series.volumes) stems.insert(ImageFileStem(volume.filename().string()));
    }
    std::vector<std::string> added;
    for (const auto& file : images) {
        const std::string name = file.filename().string();
        if (named.count(name) == 0 && stems.count(ImageFileStem(name)) > 0) added.push_back(name);
    }
    return added;
}

// What differs between the series Detrend read, as its record states it, and the folder now: each
// volume it read changed or gone, each volume of that series added since.
std::vector<std::string> ChangesOfTheSeriesRead(const std::filesystem::path& subjectFolder,
                                                const DetrendRecord& record) {
    std::vector<std::string> changes;
    for (const RecordedFile& volume : record.read)
        if (std::string change = RecordedFileChange(subjectFolder, volume, "since Detrend read it"); !change.empty())
            changes.push_back(std::move(change));
    for (const std::string& name : VolumesAddedToTheSeriesRead(subjectFolder, record))
        changes.push_back(name + " came after Detrend read the subject");
    return changes;
}

}  // namespace

DetrendedOrigin DetrendedVolumesOrigin(const std::filesystem::path& subjectFolder,
                                       const std::vector<std::filesystem::path>& volumes) {
    DetrendedOrigin origin;
    std::vector<std::string> detrended;
    for (const auto& volume : volumes)
        if (volume.filename().string().starts_with("D")) detrended.push_back(volume.filename().string());
    if (detrended.empty()) return origin;
    const FoundStampedFileRecord found = FindDetrendRecord(subjectFolder);
    if (!found.There()) {
        origin.known = false;
        return origin;
    }
    // A record there that cannot be read is no absence of one: what it would say is not known.
    if (!found.record) {
        origin.refusal = "Detrend's record beside its detrended volumes, " +
                         DetrendRecordPath(subjectFolder).filename().string() + ", cannot be read (" +
                         found.unreadable + "); run Detrend on the study again, which writes it anew";
        return origin;
    }
    const std::optional<DetrendRecord>& record = found.record;
    if (!record->skipped.empty()) {
        origin.refusal = "Detrend skipped the subject when it last ran (" + record->skipped +
                         "), so its detrended volumes are an earlier run's, not Detrend's result of the volumes beside "
                         "them now; " + kRunDetrendAgain;
        return origin;
    }
    // The volumes read first: a change there is what the person is to mend, whatever the outputs are.
    if (const std::vector<std::string> changes = ChangesOfTheSeriesRead(subjectFolder, *record); !changes.empty()) {
        origin.refusal = "its detrended volumes are not Detrend's result of the volumes beside them now: " +
                         FirstChanges(changes) + "; " + kRunDetrendAgain;
        return origin;
    }
    // Outputs that are not the files the record names: a run cut off between its record and its
    // renames, an output written again since.
    std::vector<std::string> outputChanges;
    for (const RecordedFile& output : record->wrote)
        if (std::string change = RecordedFileChange(subjectFolder, output, "since Detrend recorded it");
            !change.empty())
            outputChanges.push_back(std::move(change));
    if (!outputChanges.empty()) {
        origin.refusal = "its detrended volumes are not the files Detrend's record names: " +
                         FirstChanges(outputChanges) + "; run Detrend on the study again, which writes them anew";
        return origin;
    }
    std::set<std::string> wrote;
    for (const RecordedFile& output : record->wrote) wrote.insert(output.name);
    std::vector<std::string> stale;
    for (const std::string& name : detrended)
        if (wrote.count(name) == 0) stale.push_back(name);
    if (!stale.empty()) {
        const bool one = stale.size() == 1;
        origin.refusal = "its detrended volumes are not Detrend's result of one series: " + NamedList(stale) +
                         (one ? " is" : " are") + " none of the volumes Detrend wrote when it last detrended the "
                         "subject (an earlier run's it could not remove): move " + (one ? "it" : "them") +
                         " out of the folder, then run Detrend on the study again";
    }
    return origin;
}

void UnknownDetrendedOriginNote::Add(const std::string& subject) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_subjects.push_back(subject);
}

std::string UnknownDetrendedOriginNote::Text() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_subjects.empty()) return {};
    return "What the detrended volumes of " + NamedList(m_subjects, m_subjects.size()) +
           " were made from is not known: no record of Detrend's beside them vouches for them, so they were read as "
           "they are.";
}
