"""Workbooks written and read by openpyxl, the reference the spreadsheet layer is checked against.

  openpyxl_cells.py dump BOOK.xlsx    prints every non-empty cell as  sheet<TAB>row<TAB>column<TAB>kind<TAB>value
                                      (row and column from 0; kind n for a number, s for text; numbers with repr)
  openpyxl_cells.py write BOOK.xlsx   writes the fixed two-sheet workbook described in write()
  openpyxl_cells.py inline BOOK.xlsx  writes a one-sheet workbook whose texts are inline strings and a
                                      formula's cached text, as other spreadsheet programs store them
"""
import sys
import zipfile

import openpyxl


def dump(path):
    book = openpyxl.load_workbook(path, data_only=True)  # formulas as their stored results
    for sheet in book.worksheets:
        for row in sheet.iter_rows():
            for cell in row:
                if cell.value is None:
                    continue
                value = cell.value
                if isinstance(value, bool):
                    value = int(value)
                if isinstance(value, (int, float)):
                    print(f"{sheet.title}\t{cell.row - 1}\t{cell.column - 1}\tn\t{float(value)!r}")
                else:
                    print(f"{sheet.title}\t{cell.row - 1}\t{cell.column - 1}\ts\t{value}")


def write(path):
    book = openpyxl.Workbook()
    ba = book.active
    ba.title = "BA"
    ba.append(["Region", "x", "y", "z", "Name"])
    ba.append([1, 40, 50, 60, "first"])
    ba.append([2, 140, 51, 61, "second"])
    ba.append([3, -7, 0, 32767, "third"])
    other = book.create_sheet("Values")
    other["A1"] = 0.1
    other["B1"] = -2.5e-7
    other["C1"] = "Grüße & <tags>"
    other["A3"] = True
    other["D2"] = 123456789
    book.save(path)


SHEET_XML = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<sheetData>
<row r="1"><c r="A1" t="inlineStr"><is><t>inline text</t></is></c><c r="B1"><v>2.5</v></c></row>
<row r="2"><c r="A2" t="inlineStr"><is><r><t>rich </t></r><r><t>runs</t></r></is></c><c r="C2" t="str"><f>A1</f><v>formula text</v></c></row>
</sheetData>
</worksheet>"""


def inline(path):
    parts = {
        "[Content_Types].xml": """<?xml version="1.0" encoding="UTF-8"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
<Default Extension="xml" ContentType="application/xml"/>
<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>
<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>
</Types>""",
        "_rels/.rels": """<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>
</Relationships>""",
        "xl/workbook.xml": """<?xml version="1.0" encoding="UTF-8"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">
<sheets><sheet name="Inline" sheetId="1" r:id="rId1"/></sheets>
</workbook>""",
        "xl/_rels/workbook.xml.rels": """<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>
</Relationships>""",
        "xl/worksheets/sheet1.xml": SHEET_XML,
    }
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, text in parts.items():
            archive.writestr(name, text)


if __name__ == "__main__":
    {"dump": dump, "write": write, "inline": inline}[sys.argv[1]](sys.argv[2])
