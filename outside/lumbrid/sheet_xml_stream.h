#pragma once
// A worksheet part's XML read as a stream (with expat): each row and cell of its <sheetData> is handed
// on as soon as it has been parsed, so that reading a sheet costs the memory of the cells kept, never
// that of its whole document, and a sheet that goes wrong stops where it does. The worksheet's
// elements are matched on local names.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Element names may carry a namespace prefix ("x:sheet"); the spreadsheet vocabulary is matched on
// local names.
std::string_view XmlLocalName(const char* name);

// What the XML of one <c> element says.
struct SheetCellXml {
    std::optional<std::string> reference;  // its r attribute
    std::string type;                      // its t attribute
    std::optional<std::string> value;      // the text of its first <v>
    std::optional<std::string> inlineText;  // its first <is>: the text of its <t>, or of each run's first <t>
};

// Why a stream stopped, when it was not for a handler's exception.
enum class XmlFault { None, Malformed, NoMemory };

struct XmlStreamStatus {
    XmlFault fault = XmlFault::None;
    std::string description;  // the parser's words and where, for Malformed
};

class SheetXmlStream {
public:
    // `row` gets each <row>'s r attribute (if any) before its cells; `cell` gets each <c> at its end.
    SheetXmlStream(std::function<void(const std::optional<std::string>& number)> row,
                   std::function<void(const SheetCellXml& cell)> cell);
    ~SheetXmlStream();
    SheetXmlStream(const SheetXmlStream&) = delete;
    SheetXmlStream& operator=(const SheetXmlStream&) = delete;

    // Parses the next piece of the part; `last` after the final piece. Rethrows what a handler threw
    // (nothing more may then be fed); otherwise says whether the XML so far is sound.
    XmlStreamStatus Feed(const char* bytes, size_t size, bool last);

private:
    struct Parser;
    std::unique_ptr<Parser> m_parser;
};
