#pragma once
// The one error the spreadsheet layer reports: a workbook that is missing, is not an .xlsx zip
// archive, is malformed, or lacks the sheet or cells a reader needs; or a workbook that could not
// be written. The message names the file and what was wrong, ready to show to a person.

#include <stdexcept>
#include <string>

class WorkbookError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
