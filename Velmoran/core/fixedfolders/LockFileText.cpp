/*
 * Reads and writes the text of a lock file line by line. Readers of the record first drop the
 * untold moves through RecordOf, then look at the study lines or the unfinished line. Writers work
 * the other way: a record is built from studies, gets its unfinished line, and the moves are
 * appended last. Text fields are escaped on writing and unescaped on reading, so raw tabs and line
 * breaks serve as separators alone.
 */
#include "core/fixedfolders/LockFileText.h"

#include "core/OneLineText.h"

#include <charconv>
#include <functional>
#include <string_view>
#include <utility>

namespace {

const std::string kUnfinishedMark = "unfinished: ";
const std::string kUntoldMark = "untold move: ";

// A line shorter than the mark is safe here, as substr cuts the count to what is there.
bool Begins(std::string_view line, const std::string& mark) { return line.substr(0, mark.size()) == mark; }

// Calls `each` with every line of `text` (without its line break) and the line as it stands (with it).
void ForEachLine(const std::string& text, const std::function<void(std::string_view line, std::string_view whole)>& each) {
    const std::string_view all(text);
    for (size_t start = 0; start < all.size();) {
        const size_t end = all.find('\n', start);
        // A last line without a line break ends at the end of the text; `whole` then equals
        // `line`.
        const size_t next = end == std::string_view::npos ? all.size() : end + 1;
        each(all.substr(start, (end == std::string_view::npos ? all.size() : end) - start), all.substr(start, next - start));
        start = next;
    }
}

// A study's line read back: a hand-edited record may end it with a carriage return; a written one
// never holds one raw.
std::string StudyOfLine(std::string_view line) {
    while (!line.empty() && (line.back() == '\0' || line.back() == '\r')) line.remove_suffix(1);
    // Trimming comes before unescaping, so a carriage return that belongs to the study, kept
    // escaped, is not lost.
    return FromOneLine(std::string(line));
}

}  // namespace

std::string RecordedStudy(const std::string& lockFileText) {
    const std::string record = RecordOf(lockFileText);
    // `record` is a named local because the view points into it; without a line break, npos takes
    // the whole of it.
    return StudyOfLine(std::string_view(record).substr(0, record.find('\n')));
}

std::string StudyBeingWritten(const std::string& lockFileText) {
    const std::string record = RecordOf(lockFileText);
    const size_t lineEnd = record.find('\n');
    if (lineEnd != std::string::npos) {
        const std::string_view second = std::string_view(record).substr(lineEnd + 1);
        // With no study being written, the unfinished line may stand second, and must not be taken
        // for a study. An empty second line falls back to the recorded study too.
        if (!Begins(second, kUnfinishedMark)) {
            const std::string study = StudyOfLine(second.substr(0, second.find('\n')));
            if (!study.empty()) return study;
        }
    }
    return RecordedStudy(record);
}

std::string StudyRecordText(const std::string& recorded, const std::string& beingWritten) {
    std::string text = OnOneLine(recorded) + "\n";
    // The same study gets no second line: "A" with "A" gives "A\n", "A" with "B" gives "A\nB\n".
    if (!beingWritten.empty() && beingWritten != recorded) text += OnOneLine(beingWritten) + "\n";
    return text;
}

std::optional<UnfinishedRun> UnfinishedRunOf(const std::string& lockFileText) {
    std::optional<UnfinishedRun> found;
    bool first = true;  // the recorded study, whatever it holds
    ForEachLine(RecordOf(lockFileText), [&](std::string_view line, std::string_view) {
        // The exchange passes over the first line even if it begins with the mark. Of several
        // unfinished lines, the first counts.
        if (std::exchange(first, false) || found || !Begins(line, kUnfinishedMark)) return;
        line.remove_prefix(kUnfinishedMark.size());
        UnfinishedRun run;
        // "<written> of <subjects>\t<what>\t<study>"; a line cut short still marks the run unfinished.
        const size_t firstTab = line.find('\t');
        const std::string_view counts = line.substr(0, firstTab);
        const char* const end = counts.data() + counts.size();
        const auto [afterWritten, writtenError] = std::from_chars(counts.data(), end, run.written);
        // For "3 of 12", `written` becomes 3 and `rest` is " of 12"; the second number is read
        // four characters on, after the check that " of " is there. If either number fails, both
        // become 0, so no half-read count is reported.
        const std::string_view rest(afterWritten, static_cast<size_t>(end - afterWritten));
        if (writtenError != std::errc() || rest.substr(0, 4) != " of " ||
            std::from_chars(rest.data() + 4, end, run.subjects).ec != std::errc())
            run.written = run.subjects = 0;
        if (firstTab != std::string_view::npos) {
            const size_t secondTab = line.find('\t', firstTab + 1);
            // Without a second tab the count is larger than the line, and substr takes all that is
            // left as `what`; the study stays empty.
            run.what = FromOneLine(std::string(line.substr(firstTab + 1, secondTab - firstTab - 1)));
            if (secondTab != std::string_view::npos) run.study = FromOneLine(std::string(line.substr(secondTab + 1)));
        }
        found = run;
    });
    return found;
}

std::string WithUnfinishedRun(const std::string& record, const std::optional<UnfinishedRun>& run) {
    std::string text;
    bool first = true;
    ForEachLine(record, [&](std::string_view line, std::string_view whole) {
        // Old unfinished lines are dropped here whether or not a new one follows, so the result
        // never holds two. The first line is kept, since it is read as a study.
        if (std::exchange(first, false) || !Begins(line, kUnfinishedMark)) text += whole;
    });
    if (!run) return text;
    // The study lines come first, an empty one for a study not recorded.
    if (text.empty() || text.back() != '\n') text += '\n';
    return text + kUnfinishedMark + std::to_string(run->written) + " of " + std::to_string(run->subjects) + '\t' +
           OnOneLine(run->what) + '\t' + OnOneLine(run->study) + '\n';
}

std::string RecordOf(const std::string& lockFileText) {
    std::string record;
    ForEachLine(lockFileText, [&](std::string_view line, std::string_view whole) {
        // Unlike the unfinished mark, this one is matched on the first line too. `whole` keeps the
        // line breaks, so the record comes back byte for byte.
        if (!Begins(line, kUntoldMark)) record += whole;
    });
    return record;
}

std::vector<UntoldMove> UntoldMovesOf(const std::string& lockFileText) {
    std::vector<UntoldMove> moves;
    ForEachLine(lockFileText, [&](std::string_view line, std::string_view) {
        if (!Begins(line, kUntoldMark)) return;
        line.remove_prefix(kUntoldMark.size());
        // The first tab is the separator, because a tab within the path was escaped when written.
        if (const size_t tab = line.find('\t'); tab != std::string_view::npos)
            moves.push_back({FromOneLine(std::string(line.substr(0, tab))), FromOneLine(std::string(line.substr(tab + 1)))});
    });
    return moves;
}

std::string WithUntoldMoves(const std::string& record, const std::vector<UntoldMove>& moves) {
    std::string text = record;
    // A record cut off without a line break would otherwise swallow the first move into its last
    // line, where the mark is not found. An empty record gets no line break, so RecordOf gives it
    // back empty.
    if (!text.empty() && text.back() != '\n' && !moves.empty()) text += '\n';
    for (const UntoldMove& move : moves)
        text += kUntoldMark + OnOneLine(move.into.string()) + '\t' + OnOneLine(move.note) + '\n';
    return text;
}
