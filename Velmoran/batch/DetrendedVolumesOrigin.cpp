#include "batch/DetrendedVolumesOrigin.h"

#include "batch/DetrendJob.h"
#include "core/DetrendRecord.h"
#include "velmoran_common/counted_noun.h"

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

std::string NotDetrendsResult(const std::vector<std::string>& changes) {
    return "its detrended volumes are not Detrend's result of the volumes beside them now: " + FirstChanges(changes) +
           "; " + kRunDetrendAgain;
}

}  // namespace

DetrendedOrigin DetrendedVolumesOrigin(const std::filesystem::path& subjectFolder,
                                       const std::vector<std::filesystem::path>& volumes) {
    DetrendedOrigin origin;
    std::vector<std::string> detrended;
    for (const auto& volume : volumes)
        if (volume.filename().string().starts_with("D")) detrended.push_back(volume.filename().string());
    if (detrended.empty()) return origin;
    const std::optional<DetrendRecord> record = ReadDetrendRecord(subjectFolder);
    if (!record) {
        origin.known = false;
        return origin;
    }
    if (!record->skipped.empty()) {
        origin.refusal = "Detrend skipped the subject when it last ran (" + record->skipped +
                         "), so its detrended volumes are an earlier run's, not Detrend's result of the volumes beside "
                         "them now; " + kRunDetrendAgain;
        return origin;
    }
    for (const RecordedFile& output : record->wrote)
        if (!RecordedFileChange(subjectFolder, output, "since Detrend wrote it").empty()) {
            origin.known = false;  // written by hand, copied without its time: the record vouches for nothing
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
        return origin;
    }
    std::vector<std::string> changes;
    std::set<std::string> read;
    for (const RecordedFile& volume : record->read) {
        read.insert(volume.name);
        if (std::string change = RecordedFileChange(subjectFolder, volume, "since Detrend read it"); !change.empty())
            changes.push_back(std::move(change));
    }
    if (changes.empty()) {
        // Every volume read is there as it was read; the series Detrend takes now is that one.
        const SubjectSeries now = TakeDetrendSeries(subjectFolder);
        if (!now.refusal.empty()) {
            changes.push_back("Detrend would skip the subject now: " + now.refusal);
        } else {
            for (const auto& volume : now.series.volumes)
                if (read.count(volume.filename().string()) == 0)
                    changes.push_back(volume.filename().string() + " came after Detrend read the subject");
        }
    }
    if (!changes.empty()) origin.refusal = NotDetrendsResult(changes);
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
           " were made from is not known: no record of Detrend's beside them vouches for them (detrended before "
           "Detrend kept one, copied without their times, or written by hand), so they were read as they are.";
}
