/*
 * Turns expat's start, end and text callbacks into row and cell calls by keeping a stack of
 * matched elements. Feed pushes bytes into expat, whose static callbacks pass through Guarded to
 * Start, End and Text. Start picks a Kind from the parent on top of the stack, Text gathers
 * characters into the current cell, and End hands that cell on when its element closes. An
 * exception from a handler is kept, the parse is stopped, and Feed throws it again once expat has
 * returned.
 */
#include "sheet_xml_stream.h"

#include <expat.h>

#include <climits>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <vector>

namespace {

std::optional<std::string> AttributeNamed(const char** attributes, const char* wanted) {
    // Expat lists names and values in turn and ends the list with a null name, hence the step of
    // two.
    for (const char** a = attributes; a[0] != nullptr; a += 2)
        if (std::strcmp(a[0], wanted) == 0) return std::string(a[1]);
    return std::nullopt;
}

}  // namespace

std::string_view XmlLocalName(const char* name) {
    std::string_view view(name);
    // "x:row" gives "row"; a name without a colon comes back whole. The view points into the
    // caller's string and lives no longer than it.
    const size_t colon = view.rfind(':');
    return colon == std::string_view::npos ? view : view.substr(colon + 1);
}

struct SheetXmlStream::Parser {
    // The elements of a worksheet that carry cells, each matched where its parent allows it.
    enum class Kind { Worksheet, SheetData, Row, Cell, Value, InlineString, InlineText, Run, RunText };

    XML_Parser xml = XML_ParserCreate(nullptr);
    std::function<void(const std::optional<std::string>&)> row;
    std::function<void(const SheetCellXml&)> cell;
    // What a handler threw: handlers run inside the C parser, which an exception must not cross.
    std::exception_ptr failure;

    std::vector<Kind> open;  // the matched elements now open, the document's outermost first
    // Skipped elements never enter `open`, so its back stays the parent that Match judges by.
    size_t ignoredDepth = 0;  // > 0 inside an element that carries nothing for the cells
    // Only the first of these counts where an element has several, as only a cell's first <v> does.
    bool sawSheetData = false;  // the worksheet's <sheetData>
    bool sawRunText = false;    // the current run's <t>
    SheetCellXml current;

    ~Parser() {
        if (xml != nullptr) XML_ParserFree(xml);
    }

    // The kind of a new element `local` inside the innermost matched one, or nothing.
    std::optional<Kind> Match(std::string_view local) {
        // Under a root that is not a worksheet the whole document is skipped: no row or cell is
        // reported, and no fault either.
        if (open.empty()) return local == "worksheet" ? std::optional(Kind::Worksheet) : std::nullopt;
        switch (open.back()) {
            case Kind::Worksheet:
                if (local != "sheetData" || sawSheetData) return std::nullopt;
                sawSheetData = true;
                return Kind::SheetData;
            case Kind::SheetData: return local == "row" ? std::optional(Kind::Row) : std::nullopt;
            case Kind::Row: return local == "c" ? std::optional(Kind::Cell) : std::nullopt;
            case Kind::Cell:
                // Start engages `value` as soon as a <v> opens, so a second <v> is turned away
                // even when the first held no text.
                if (local == "v" && !current.value) return Kind::Value;
                if (local == "is" && !current.inlineText) return Kind::InlineString;
                return std::nullopt;
            case Kind::InlineString:
                if (local == "t") return Kind::InlineText;
                return local == "r" ? std::optional(Kind::Run) : std::nullopt;
            case Kind::Run:
                if (local != "t" || sawRunText) return std::nullopt;
                sawRunText = true;
                return Kind::RunText;
            default: return std::nullopt;
        }
    }

    void Start(const char* name, const char** attributes) {
        if (ignoredDepth > 0) {
            ++ignoredDepth;
            return;
        }
        const std::optional<Kind> kind = Match(XmlLocalName(name));
        if (!kind) {
            // The element's whole subtree is skipped by counting depth. In <c><f><x/></f><v>, f
            // sets 1, x makes it 2, their two ends bring it back to 0, and v is matched under the
            // cell again.
            ignoredDepth = 1;
            return;
        }
        switch (*kind) {
            case Kind::Row: row(AttributeNamed(attributes, "r")); break;
            case Kind::Cell:
                // Without this reset a cell that has no <v> would show the value of the cell
                // before it.
                current = SheetCellXml{};
                current.reference = AttributeNamed(attributes, "r");
                current.type = AttributeNamed(attributes, "t").value_or("");
                break;
            // The empty string lets the cell handler tell <v></v> from a cell with no <v>.
            case Kind::Value: current.value.emplace(); break;
            case Kind::InlineString: current.inlineText.emplace(); break;
            // Each run may give one text again, and all of them append to the same inlineText:
            // runs "ab" and "cd" make "abcd".
            case Kind::Run: sawRunText = false; break;
            default: break;
        }
        open.push_back(*kind);
    }

    void End() {
        if (ignoredDepth > 0) {
            --ignoredDepth;
            return;
        }
        // Expat reports an end only for an element it has started, and the skipped ones returned
        // above, so the stack is not empty here.
        const Kind closed = open.back();
        open.pop_back();
        if (closed == Kind::Cell) cell(current);
    }

    void Text(const char* text, int length) {
        if (ignoredDepth > 0 || open.empty()) return;
        const Kind inside = open.back();
        // Expat may deliver one text in several pieces, so each piece is appended rather than
        // assigned.
        if (inside == Kind::Value) current.value->append(text, static_cast<size_t>(length));
        else if (inside == Kind::InlineText || inside == Kind::RunText)
            current.inlineText->append(text, static_cast<size_t>(length));
    }

    template <class Handle>
    static void Guarded(void* data, Handle&& handle) {
        auto* parser = static_cast<Parser*>(data);
        // Expat can still make a callback or two after XML_StopParser; they must neither reach the
        // handlers nor replace the first exception.
        if (parser->failure) return;
        try {
            handle(*parser);
        } catch (...) {
            parser->failure = std::current_exception();
            // XML_FALSE makes the stop final, so XML_Parse returns an error and Feed gets to look
            // at `failure`.
            XML_StopParser(parser->xml, XML_FALSE);
        }
    }

    static void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
        Guarded(data, [&](Parser& parser) { parser.Start(name, attributes); });
    }
    static void XMLCALL OnEnd(void* data, const XML_Char*) {
        Guarded(data, [](Parser& parser) { parser.End(); });
    }
    static void XMLCALL OnText(void* data, const XML_Char* text, int length) {
        Guarded(data, [&](Parser& parser) { parser.Text(text, length); });
    }
};

SheetXmlStream::SheetXmlStream(std::function<void(const std::optional<std::string>& number)> row,
                               std::function<void(const SheetCellXml& cell)> cell)
    : m_parser(std::make_unique<Parser>()) {
    if (m_parser->xml == nullptr) throw std::bad_alloc();
    m_parser->row = std::move(row);
    m_parser->cell = std::move(cell);
    // The callbacks get the Parser's own address, which stays fixed because the object lives on
    // the heap behind m_parser.
    XML_SetUserData(m_parser->xml, m_parser.get());
    XML_SetElementHandler(m_parser->xml, &Parser::OnStart, &Parser::OnEnd);
    XML_SetCharacterDataHandler(m_parser->xml, &Parser::OnText);
}

// Defined here because unique_ptr needs the complete Parser to delete it.
SheetXmlStream::~SheetXmlStream() = default;

XmlStreamStatus SheetXmlStream::Feed(const char* bytes, size_t size, bool last) {
    // XML_Parse takes its length as an int, so a larger size would be cut by the cast below.
    if (size > static_cast<size_t>(INT_MAX)) throw std::length_error("an XML piece is larger than the parser takes");
    if (XML_Parse(m_parser->xml, bytes, static_cast<int>(size), last ? XML_TRUE : XML_FALSE) == XML_STATUS_OK)
        return {};
    // Looked at before the error code: a stopped parse also has a code of its own, which would
    // otherwise be told as malformed XML.
    if (m_parser->failure) std::rethrow_exception(m_parser->failure);
    const XML_Error code = XML_GetErrorCode(m_parser->xml);
    if (code == XML_ERROR_NO_MEMORY) return {XmlFault::NoMemory, {}};
    // Expat counts lines from 1 but columns from 0, so only the column gets one added.
    return {XmlFault::Malformed, std::string(XML_ErrorString(code)) + " at line " +
                                     std::to_string(XML_GetCurrentLineNumber(m_parser->xml)) + ", column " +
                                     std::to_string(XML_GetCurrentColumnNumber(m_parser->xml) + 1)};
}
