#include "xlsx_reader.h"

#include <zip.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <pugixml.hpp>
#include <system_error>
#include <unistd.h>

#include "lumbrid/workbook_error.h"
#include "velmoran_common/regular_file.h"
#include "velmoran_common/shown_text.h"

namespace {

// The largest sheet. A sheet is parsed whole, and its cells are kept while its document lives: the
// smallest cells ("<c><v>1</v></c>", 15 bytes) take 192 bytes of pugixml nodes and some 100 bytes of
// cells kept, about 20 times their XML, so 40 MB of them take about 0.8 GB. The most any XML takes is
// 28 times its size (empty elements and text by turns, "<a/>x", five bytes to two nodes): 1.1 GB.
constexpr zip_uint64_t kMaxSheetBytes = 40ull << 20;
// The largest other part (the workbook, the relationships, the shared strings), parsed whole too: at
// most 28 times its size as well, 0.9 GB.
constexpr zip_uint64_t kMaxPartBytes = 32ull << 20;
// The most text the cells of one sheet may take from the shared strings. A cell of a few bytes can
// name a shared string of megabytes; copied into every cell that names it, a small sheet would ask
// for far more memory than the system has (and be killed rather than refused).
constexpr size_t kMaxSharedTextBytes = 256u << 20;
// Deflate cannot expand by more than 1032:1 (zlib's figure).
constexpr zip_uint64_t kDeflateMaxRatio = 1032;
// A part is read in pieces of this size.
constexpr size_t kReadChunkBytes = 64 << 10;

std::string Quoted(const std::filesystem::path& path) {
    std::string quoted(1, '"');
    quoted += path.string();
    quoted += '"';
    return quoted;
}

// A deflated entry whose recorded size is more than its compressed bytes can hold is damaged.
bool ClaimsMoreThanItHolds(const zip_stat_t& stat) {
    if (!(stat.valid & ZIP_STAT_COMP_SIZE) || !(stat.valid & ZIP_STAT_COMP_METHOD)) return false;
    return stat.comp_method == ZIP_CM_DEFLATE && stat.size / kDeflateMaxRatio > stat.comp_size;
}

// The open zip archive of one workbook file.
class ZipPackage {
public:
    explicit ZipPackage(const std::filesystem::path& path) : m_path(path) {
        std::error_code ec;
        if (!std::filesystem::exists(path, ec))
            throw WorkbookError("The workbook " + Quoted(path) + " does not exist");
        // Opened as a regular file only: a FIFO would keep the read waiting for a writer.
        std::string reason;
        const int descriptor = OpenRegularFileForReading(path, reason);
        if (descriptor < 0) {
            if (reason == kNotAFileReason) throw WorkbookError("The workbook " + Quoted(path) + " is not a file");
            throw WorkbookError("The workbook " + Quoted(path) + " could not be opened: " + reason);
        }
        int error = 0;
        m_archive = zip_fdopen(descriptor, 0, &error);  // owns the descriptor once it succeeds
        if (m_archive == nullptr) {
            ::close(descriptor);
            if (error == ZIP_ER_NOZIP || error == ZIP_ER_INCONS)
                throw WorkbookError(Quoted(path) + " is not an .xlsx workbook (it is not a zip archive)");
            zip_error_t detail;
            zip_error_init_with_code(&detail, error);
            std::string message = zip_error_strerror(&detail);
            zip_error_fini(&detail);
            throw WorkbookError("The workbook " + Quoted(path) + " could not be opened: " + message);
        }
    }
    ~ZipPackage() { zip_discard(m_archive); }
    ZipPackage(const ZipPackage&) = delete;
    ZipPackage& operator=(const ZipPackage&) = delete;

    // The bytes of the named part, or nothing when the archive has no such entry. The size the entry
    // records is judged before anything is inflated: one its compressed bytes cannot hold is damage (a
    // few hundred damaged bytes can claim hundreds of megabytes), one beyond `largest` is refused with
    // the size. The bytes that really come are held to the size recorded.
    std::optional<std::string> ReadPart(const std::string& name, zip_uint64_t largest = kMaxPartBytes) const {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat(m_archive, name.c_str(), 0, &stat) != 0) return std::nullopt;
        if (!(stat.valid & ZIP_STAT_SIZE) || ClaimsMoreThanItHolds(stat)) throw Damaged(name);
        if (stat.size > largest)
            throw WorkbookError("The " + PartOf(name) + " holds " + std::to_string(stat.size) +
                                " bytes of XML, more than the " + std::to_string(largest) + " this reader takes");
        std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(zip_fopen_index(m_archive, stat.index, 0), &zip_fclose);
        if (file == nullptr)
            throw WorkbookError("The " + PartOf(name) + " could not be opened: " + zip_strerror(m_archive));
        std::string bytes;
        char chunk[kReadChunkBytes];
        for (zip_int64_t got; (got = zip_fread(file.get(), chunk, sizeof chunk)) != 0;) {
            if (got < 0 || static_cast<zip_uint64_t>(got) > stat.size - bytes.size()) throw Damaged(name);
            bytes.append(chunk, static_cast<size_t>(got));
        }
        if (bytes.size() != stat.size) throw Damaged(name);
        return bytes;
    }

    std::string RequirePart(const std::string& name, zip_uint64_t largest = kMaxPartBytes) const {
        auto bytes = ReadPart(name, largest);
        if (!bytes) throw MissingPart(name);
        return *std::move(bytes);
    }

    pugi::xml_document ParsePart(const std::string& name, const std::string& bytes) const {
        pugi::xml_document document;
        pugi::xml_parse_result result =
            document.load_buffer(bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_ws_pcdata);
        if (result.status == pugi::status_out_of_memory) throw NoMemoryFor(name);
        if (!result) throw NotWellFormed(name, result.description());
        return document;
    }

private:
    std::string PartOf(const std::string& name) const { return "part " + name + " of " + Quoted(m_path); }
    WorkbookError Damaged(const std::string& name) const {
        return WorkbookError("The " + PartOf(name) + " could not be read (damaged archive)");
    }
    WorkbookError MissingPart(const std::string& name) const {
        return WorkbookError(Quoted(m_path) + " is not an .xlsx workbook: it has no part " + name);
    }
    WorkbookError NoMemoryFor(const std::string& name) const {
        return WorkbookError("There is not enough memory to read the " + PartOf(name));
    }
    WorkbookError NotWellFormed(const std::string& name, const std::string& why) const {
        return WorkbookError("The " + PartOf(name) + " is not well-formed XML: " + why);
    }

    std::filesystem::path m_path;
    zip_t* m_archive = nullptr;
};

// Element names may carry a namespace prefix ("x:sheet"); the spreadsheet vocabulary is matched on
// local names.
std::string_view LocalName(const char* name) {
    std::string_view view(name);
    size_t colon = view.rfind(':');
    return colon == std::string_view::npos ? view : view.substr(colon + 1);
}

pugi::xml_node Child(pugi::xml_node node, std::string_view local) {
    for (pugi::xml_node child : node.children())
        if (child.type() == pugi::node_element && LocalName(child.name()) == local) return child;
    return {};
}

template <typename F>
void ForEachChild(pugi::xml_node node, std::string_view local, F&& visit) {
    for (pugi::xml_node child : node.children())
        if (child.type() == pugi::node_element && LocalName(child.name()) == local) visit(child);
}

// The relationship id attribute ("r:id" under whatever prefix the file binds).
const char* RelationshipId(pugi::xml_node node) {
    for (pugi::xml_attribute attribute : node.attributes()) {
        std::string_view name(attribute.name());
        if (name.size() > 3 && name.substr(name.size() - 3) == ":id") return attribute.value();
    }
    return "";
}

// "xl/workbook.xml" -> "xl/".
std::string FolderOf(const std::string& partName) {
    size_t slash = partName.rfind('/');
    return slash == std::string::npos ? std::string() : partName.substr(0, slash + 1);
}

// "xl/_rels/workbook.xml.rels" for "xl/workbook.xml".
std::string RelationshipsPartOf(const std::string& partName) {
    std::string folder = FolderOf(partName);
    return folder + "_rels/" + partName.substr(folder.size()) + ".rels";
}

// A relationship target, relative to the source part's folder or absolute in the package, as the
// name of a zip entry (no leading '/', "." and ".." resolved).
std::string ResolveTarget(const std::string& sourceFolder, const std::string& target) {
    std::string joined = !target.empty() && target[0] == '/' ? target.substr(1) : sourceFolder + target;
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= joined.size()) {
        size_t slash = joined.find('/', start);
        if (slash == std::string::npos) slash = joined.size();
        std::string part = joined.substr(start, slash - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = slash + 1;
    }
    std::string resolved;
    for (const auto& part : parts) resolved += (resolved.empty() ? "" : "/") + part;
    return resolved;
}

struct Relationship {
    std::string type;
    std::string target;  // resolved part name
};

// The internal relationships of a part, by id.
std::map<std::string, Relationship> ReadRelationships(const ZipPackage& package, const std::string& partName) {
    std::map<std::string, Relationship> relationships;
    std::string relsName = partName.empty() ? "_rels/.rels" : RelationshipsPartOf(partName);
    auto bytes = package.ReadPart(relsName);
    if (!bytes) return relationships;
    pugi::xml_document document = package.ParsePart(relsName, *bytes);
    ForEachChild(Child(document, "Relationships"), "Relationship", [&](pugi::xml_node node) {
        if (std::string_view(node.attribute("TargetMode").value()) == "External") return;
        relationships[node.attribute("Id").value()] = {node.attribute("Type").value(),
                                                       ResolveTarget(FolderOf(partName), node.attribute("Target").value())};
    });
    return relationships;
}

bool TypeEndsWith(const std::string& type, std::string_view suffix) {
    return type.size() >= suffix.size() && type.compare(type.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The text of a shared-string item or an inline string: its own <t>, or the <t> of each run;
// phonetic runs (<rPh>) are not part of the text.
std::string StringItemText(pugi::xml_node item) {
    std::string text;
    for (pugi::xml_node child : item.children()) {
        if (child.type() != pugi::node_element) continue;
        std::string_view local = LocalName(child.name());
        if (local == "t") text += child.text().get();
        if (local == "r") text += Child(child, "t").text().get();
    }
    return text;
}

struct WorkbookParts {
    std::string workbookPart;
    std::vector<std::pair<std::string, std::string>> sheets;  // name, part
    std::string sharedStringsPart;                            // empty when none
};

WorkbookParts FindWorkbookParts(const ZipPackage& package) {
    WorkbookParts parts;
    for (const auto& [id, relationship] : ReadRelationships(package, ""))
        if (TypeEndsWith(relationship.type, "/officeDocument")) parts.workbookPart = relationship.target;
    if (parts.workbookPart.empty()) parts.workbookPart = "xl/workbook.xml";  // the conventional place

    pugi::xml_document workbook = package.ParsePart(parts.workbookPart, package.RequirePart(parts.workbookPart));
    auto relationships = ReadRelationships(package, parts.workbookPart);
    for (const auto& [id, relationship] : relationships)
        if (TypeEndsWith(relationship.type, "/sharedStrings")) parts.sharedStringsPart = relationship.target;
    ForEachChild(Child(Child(workbook, "workbook"), "sheets"), "sheet", [&](pugi::xml_node sheet) {
        auto found = relationships.find(RelationshipId(sheet));
        if (found != relationships.end() && TypeEndsWith(found->second.type, "/worksheet"))
            parts.sheets.emplace_back(sheet.attribute("name").value(), found->second.target);
    });
    return parts;
}

std::vector<std::string> ReadSharedStrings(const ZipPackage& package, const std::string& partName) {
    std::vector<std::string> strings;
    if (partName.empty()) return strings;
    auto bytes = package.ReadPart(partName);
    if (!bytes) return strings;
    pugi::xml_document document = package.ParsePart(partName, *bytes);
    ForEachChild(Child(document, "sst"), "si", [&](pugi::xml_node item) { strings.push_back(StringItemText(item)); });
    return strings;
}

std::optional<double> ParseNumber(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0.0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

}  // namespace

std::vector<std::string> ListWorkbookSheets(const std::filesystem::path& path) {
    try {
        ZipPackage package(path);
        std::vector<std::string> names;
        for (const auto& sheet : FindWorkbookParts(package).sheets) names.push_back(sheet.first);
        return names;
    } catch (const std::bad_alloc&) {
        throw WorkbookError("There is not enough memory to read the workbook " + Quoted(path));
    }
}

namespace {

SheetCells ReadSheet(const std::filesystem::path& path, const std::string& sheetName) {
    ZipPackage package(path);
    WorkbookParts parts = FindWorkbookParts(package);
    std::string sheetPart;
    for (const auto& [name, part] : parts.sheets) {
        if (sheetName.empty() || name == sheetName) {
            sheetPart = part;
            break;
        }
    }
    if (sheetPart.empty())
        throw WorkbookError(sheetName.empty() ? "The workbook " + Quoted(path) + " has no worksheet"
                                              : "The workbook " + Quoted(path) + " has no sheet named \"" + sheetName + "\"");
    const std::vector<std::string> shared = ReadSharedStrings(package, parts.sharedStringsPart);
    pugi::xml_document document = package.ParsePart(sheetPart, package.RequirePart(sheetPart, kMaxSheetBytes));
    const std::string where = " of sheet \"" + (sheetName.empty() ? parts.sheets.front().first : sheetName) + "\" in " + Quoted(path);

    SheetCells cells;
    size_t sharedTextBytes = 0;
    int32_t row = -1;
    ForEachChild(Child(Child(document, "worksheet"), "sheetData"), "row", [&](pugi::xml_node rowNode) {
        if (pugi::xml_attribute r = rowNode.attribute("r")) {
            auto number = ParseNumber(r.value());
            if (!number || *number < 1 || *number > kMaxWorksheetRows || *number != static_cast<int32_t>(*number))
                throw WorkbookError("Row number \"" + ShownText(r.value()) + "\"" + where + " is not a row");
            row = static_cast<int32_t>(*number) - 1;
        } else {
            ++row;  // rows without a number follow the previous one
        }
        int32_t column = -1;
        ForEachChild(rowNode, "c", [&](pugi::xml_node cellNode) {
            if (pugi::xml_attribute r = cellNode.attribute("r")) {
                int32_t cellRow = 0;
                if (!ParseCellReference(r.value(), cellRow, column))
                    throw WorkbookError("\"" + ShownText(r.value()) + "\"" + where + " is not a cell reference");
                row = cellRow;
            } else {
                ++column;
            }
            if (row >= kMaxWorksheetRows || column >= kMaxWorksheetColumns)
                throw WorkbookError("A cell" + where + " lies outside a worksheet");
            const std::string type = cellNode.attribute("t").value();
            pugi::xml_node value = Child(cellNode, "v");
            const std::string reference = CellReference(row, column);
            if (type == "inlineStr") {
                cells.Set(row, column, WorkbookCell::Text(StringItemText(Child(cellNode, "is"))));
                return;
            }
            if (!value) return;  // a formatted cell without a value
            const char* text = value.text().get();
            if (type.empty() || type == "n" || type == "b") {
                auto number = ParseNumber(text);
                if (!number)
                    throw WorkbookError("Cell " + reference + where + " holds \"" + ShownText(text) +
                                        "\", which is not a number");
                cells.Set(row, column, WorkbookCell::Number(*number));
            } else if (type == "s") {
                auto index = ParseNumber(text);
                if (!index || *index < 0 || *index >= static_cast<double>(shared.size()) || *index != std::floor(*index))
                    throw WorkbookError("Cell " + reference + where + " points past the workbook's shared strings");
                const std::string& sharedText = shared[static_cast<size_t>(*index)];
                sharedTextBytes += sharedText.size();
                if (sharedTextBytes > kMaxSharedTextBytes)
                    throw WorkbookError("The cells" + where + " repeat more than " + std::to_string(kMaxSharedTextBytes) +
                                        " bytes of shared text, more than this reader takes (at cell " + reference + ")");
                cells.Set(row, column, WorkbookCell::Text(sharedText));
            } else if (type == "str" || type == "e" || type == "d") {
                cells.Set(row, column, WorkbookCell::Text(text));
            } else {
                throw WorkbookError("Cell " + reference + where + " has the unknown type \"" + ShownText(type) + "\"");
            }
        });
    });
    return cells;
}

}  // namespace

SheetCells ReadWorkbookSheet(const std::filesystem::path& path, const std::string& sheetName) {
    try {
        return ReadSheet(path, sheetName);
    } catch (const std::bad_alloc&) {
        throw WorkbookError("There is not enough memory to read " +
                            (sheetName.empty() ? std::string("the first sheet") : "sheet \"" + sheetName + "\"") +
                            " of " + Quoted(path));
    }
}
