// Reading workbooks no one checked: the sheet list, the first sheet's cells, the region-centre
// sheets the network views read, and the number tables and coregistration transforms a person hands
// in, the covariate column and the collections of workbooks (these report through the message seam
// and return 0 instead of throwing). A malformed workbook must end in WorkbookError (a message for the
// person), never in a crash or another exception.
//
// An input that starts like a zip archive ("PK") is the .xlsx file itself. Any other input is taken
// as the XML of the first sheet and packed here with a fixed minimal workbook around it: a zip
// archive checks each part's CRC, so mutating a whole archive rarely gets past the zip layer to the
// sheet's XML; this way the fuzzer reaches the cell reader directly as well.

#include "lumbrid/KVQ_Excel.h"
#include "lumbrid/workbook_error.h"
#include "xlsx_reader.h"
#include "scratch_files.h"
#include "velmoran_common/message_sink.h"

#include <zip.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

constexpr const char* kContentTypes =
    R"(<?xml version="1.0" encoding="UTF-8"?>)"
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
    R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
    R"(</Types>)";
constexpr const char* kPackageRels =
    R"(<?xml version="1.0" encoding="UTF-8"?>)"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
    R"(</Relationships>)";
constexpr const char* kWorkbook =
    R"(<?xml version="1.0" encoding="UTF-8"?>)"
    R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
    R"(<sheets><sheet name="BA" sheetId="1" r:id="rId1"/></sheets></workbook>)";
constexpr const char* kWorkbookRels =
    R"(<?xml version="1.0" encoding="UTF-8"?>)"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
    R"(</Relationships>)";

void AddPart(zip_t* archive, const char* name, const void* bytes, size_t size) {
    zip_source_t* source = zip_source_buffer(archive, bytes, size, 0);
    if (source == nullptr || zip_file_add(archive, name, source, ZIP_FL_OVERWRITE) < 0) std::abort();
}

std::filesystem::path PackSheet(const uint8_t* data, size_t size) {
    const std::filesystem::path path = ScratchFolder() / "input.xlsx";
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) std::abort();
    AddPart(archive, "[Content_Types].xml", kContentTypes, std::strlen(kContentTypes));
    AddPart(archive, "_rels/.rels", kPackageRels, std::strlen(kPackageRels));
    AddPart(archive, "xl/workbook.xml", kWorkbook, std::strlen(kWorkbook));
    AddPart(archive, "xl/_rels/workbook.xml.rels", kWorkbookRels, std::strlen(kWorkbookRels));
    AddPart(archive, "xl/worksheets/sheet1.xml", data, size);
    if (zip_close(archive) < 0) std::abort();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const bool isArchive = size >= 2 && data[0] == 'P' && data[1] == 'K';
    const std::filesystem::path path =
        isArchive ? WriteScratchFile("input.xlsx", data, size) : PackSheet(data, size);
    try {
        ListWorkbookSheets(path);
    } catch (const WorkbookError&) {
    }
    try {
        ReadWorkbookSheet(path);
    } catch (const WorkbookError&) {
    }
    KVQ_Excel excel;
    try {
        excel.ReadBACoordExcel(path);
    } catch (const WorkbookError&) {
    }
    try {
        excel.ReadAALCoordExcel(path);
    } catch (const WorkbookError&) {
    }
    RecordingSink sink;
    excel.SetMessageSink(&sink);
    float* values = nullptr;
    int rows = 0, columns = 0;
    if (excel.ReadWriteExcel(path, &values, rows, columns) == 1) {
        volatile float sum = 0;  // every value handed out must be readable
        for (long i = 0; i < static_cast<long>(rows) * columns; ++i) sum = sum + values[i];
    }
    TMATRIXPAR* matrices = nullptr;
    int count = 0;
    if (excel.ReadExcelCoregCoef(path, &matrices, count) == 1) {
        volatile float sum = 0;
        for (int i = 0; i < count; ++i) sum = sum + matrices[i].fValue[11];
    }
    float* covariates = nullptr;
    if (excel.ReadAgeEduExcel(path, &covariates, count) == 1) {
        volatile float sum = 0;
        for (int i = 0; i < count; ++i) sum = sum + covariates[i];
    }
    // A collection takes the first sheet of any workbook, cell by cell.
    excel.ReadOutputExcelInitialize(ScratchFolder() / "collection.xlsx");
    int last = 1;
    excel.ReadandOutputSingleCCoefExcel(path, 0, last);
    excel.ReadOutputExcelUninitialize();
    return 0;
}
