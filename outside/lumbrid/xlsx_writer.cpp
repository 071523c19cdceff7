#include "lumbrid/xlsx_writer.h"

#include <xlsxwriter.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <string>

#include "lumbrid/workbook_error.h"
#include "xlsx_reader.h"
#include "velmoran_common/staged_file.h"

namespace {

const char* NonFiniteText(double value) {
    if (std::isnan(value)) return "NaN";
    return value > 0 ? "Inf" : "-Inf";
}

void WriteSheet(lxw_worksheet* worksheet, const WorkbookSheet& sheet,
                const std::filesystem::path& target) {
    if (sheet.rows.size() > static_cast<size_t>(kMaxWorksheetRows))
        throw WorkbookError("Sheet \"" + sheet.name + "\" of " + target.string() + " has more rows than a worksheet holds");
    for (size_t r = 0; r < sheet.rows.size(); ++r) {
        const auto& row = sheet.rows[r];
        if (row.size() > static_cast<size_t>(kMaxWorksheetColumns))
            throw WorkbookError("Sheet \"" + sheet.name + "\" of " + target.string() + " has more columns than a worksheet holds");
        for (size_t c = 0; c < row.size(); ++c) {
            const WorkbookCell& cell = row[c];
            const auto rowIndex = static_cast<lxw_row_t>(r);
            const auto columnIndex = static_cast<lxw_col_t>(c);
            lxw_error status = LXW_NO_ERROR;
            if (cell.kind == WorkbookCell::Kind::Number) {
                status = std::isfinite(cell.number)
                             ? worksheet_write_number(worksheet, rowIndex, columnIndex, cell.number, nullptr)
                             : worksheet_write_string(worksheet, rowIndex, columnIndex, NonFiniteText(cell.number), nullptr);
            } else if (cell.kind == WorkbookCell::Kind::Text) {
                status = worksheet_write_string(worksheet, rowIndex, columnIndex, cell.text.c_str(), nullptr);
            }
            if (status != LXW_NO_ERROR)
                throw WorkbookError("Cell " + CellReference(static_cast<int32_t>(r), static_cast<int32_t>(c)) + " of sheet \"" +
                                    sheet.name + "\" could not be written: " + lxw_strerror(status));
        }
    }
}

// The library writes each sheet through a temporary file without checking those writes: a full
// temporary folder or a file size limit leaves a sheet cut short in a workbook it calls complete,
// and the system's reason is lost on the way. So each sheet is read back before the workbook is put
// in place.
void CheckSheetsReadBack(const std::filesystem::path& staged, const std::vector<WorkbookSheet>& sheets,
                         const std::filesystem::path& target) {
    for (const WorkbookSheet& sheet : sheets) {
        try {
            ReadWorkbookSheet(staged, sheet.name);
        } catch (const WorkbookError&) {
            throw WorkbookError("Could not write the workbook " + target.string() + ": sheet \"" + sheet.name +
                                "\" was cut short while it was written");
        }
    }
}

}  // namespace

void WriteWorkbook(const std::filesystem::path& path, const std::vector<WorkbookSheet>& sheets,
                   const WorkbookWriteOptions& options) {
    // The workbook is written to a staged name beside the target and renamed onto it when closed,
    // so the target is the old workbook (or none) until the new one is complete.
    StagedFile staged(path);
    if (!staged.Failure().empty())
        throw WorkbookError("Could not write the workbook " + path.string() + ": " + staged.Failure());
    // The staged file is made here first: a folder that is missing or not writable is then our
    // WorkbookError, not a line the library prints on standard error.
    if (std::FILE* probe = std::fopen(staged.Path().c_str(), "wb")) {
        std::fclose(probe);
    } else {
        throw WorkbookError("Could not write the workbook " + path.string() + ": " + SystemErrorText(errno));
    }
    lxw_workbook_options workbookOptions{};
    workbookOptions.constant_memory = LXW_FALSE;
    workbookOptions.tmpdir = nullptr;  // the library's scratch parts go to anonymous temporary files
    workbookOptions.use_zip64 = LXW_FALSE;
    lxw_workbook* workbook = workbook_new_opt(staged.Path().c_str(), &workbookOptions);
    if (workbook == nullptr) throw WorkbookError("Could not start a workbook for " + path.string());

    try {
        lxw_doc_properties properties{};
        properties.created = options.created.value_or(std::time(nullptr));
        if (workbook_set_properties(workbook, &properties) != LXW_NO_ERROR)
            throw WorkbookError("Could not set the document properties of " + path.string());
        if (sheets.empty()) workbook_add_worksheet(workbook, nullptr);  // a workbook needs one sheet
        for (const WorkbookSheet& sheet : sheets) {
            if (sheet.name.empty() || workbook_validate_sheet_name(workbook, sheet.name.c_str()) != LXW_NO_ERROR)
                throw WorkbookError("\"" + sheet.name + "\" cannot name a sheet of " + path.string() +
                                    " (1 to 31 characters, none of []:*?/\\, and not used twice)");
            lxw_worksheet* worksheet = workbook_add_worksheet(workbook, sheet.name.c_str());
            if (worksheet == nullptr) throw WorkbookError("Could not add sheet \"" + sheet.name + "\" to " + path.string());
            WriteSheet(worksheet, sheet, path);
        }
    } catch (...) {
        workbook_close(workbook);
        throw;
    }
    // The library's text for a failed file operation is a generic zip error; the system's reason
    // (a full disk, a file size limit) is left in errno, which the library only prints.
    errno = 0;
    if (lxw_error status = workbook_close(workbook); status != LXW_NO_ERROR) {
        const int error = errno;
        throw WorkbookError("Could not write the workbook " + path.string() + ": " +
                            (error != 0 ? SystemErrorText(error) : std::string(lxw_strerror(status))));
    }
    CheckSheetsReadBack(staged.Path(), sheets, path);

    if (!staged.Commit())
        throw WorkbookError("Could not write the workbook " + path.string() + ": " + staged.Failure());
}
