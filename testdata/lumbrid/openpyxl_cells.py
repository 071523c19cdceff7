"""Workbooks written and read by openpyxl, the reference the spreadsheet layer is checked against.

  openpyxl_cells.py dump BOOK.xlsx    prints every non-empty cell as  sheet<TAB>row<TAB>column<TAB>kind<TAB>value
                                      (row and column from 0; kind n for a number, s for text; numbers with repr)
  openpyxl_cells.py sheets BOOK.xlsx   prints the sheet names, one a line, in workbook order
  openpyxl_cells.py write BOOK.xlsx   writes the fixed two-sheet workbook described in write()
  openpyxl_cells.py inline BOOK.xlsx  writes a one-sheet workbook whose texts are inline strings and a
                                      formula's cached text, as other spreadsheet programs store them
  openpyxl_cells.py coreg BOOK.xlsx   writes COREG_ROWS under two heading rows (one subject's 12
                                      transform values per row, columns A..L)
  openpyxl_cells.py coreg-text BOOK.xlsx  the same with the text "n/a" in cell F4 (subject 2, value 6)
  openpyxl_cells.py table BOOK.xlsx   writes TABLE_ROWS under a heading row, on the first of two sheets
  openpyxl_cells.py covariates BOOK.xlsx  writes COVARIATES in column A under the heading "Edu", a
                                      note in column B, and a second sheet
  openpyxl_cells.py covariates-text BOOK.xlsx  the same with the text "n/a" in cell A4

The expected values are the constants below; coreg_table_expected.txt holds them as the tests read
them (made by  openpyxl_cells.py expected testdata/lumbrid/coreg_table_expected.txt).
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


def sheets(path):
    for name in openpyxl.load_workbook(path).sheetnames:
        print(name)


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


COREG_ROWS = [
    [1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0],
    [0.98, 0.05, -0.01, -0.04, 1.02, 0.1, 0.0, -0.1, 0.97, -2.5, 3.0, 1.5],
    [1.5, -0.25, 0.125, 2, 3, 4, 5, 6, 7, -8, -9.75, 1e-3],
]

TABLE_ROWS = [
    [0.5, -1, 2.25],
    [3, 4.125, -5e-2],
    [1e6, 0, 7],
    [-0.001, 8, 9],
]


def coreg(path, text_cell=None):
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "Coregistration"
    sheet.append(["Coregistration transforms"])
    sheet.append(["m%d" % k for k in range(1, 13)] + ["subject"])
    for index, row in enumerate(COREG_ROWS):
        sheet.append(row + ["Sub%02d" % (index + 1)])  # a note after column L is not read
    if text_cell:
        sheet[text_cell] = "n/a"
    book.save(path)


def table(path):
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "Table"
    sheet.append(["a", "b", "c"])
    for row in TABLE_ROWS:
        sheet.append(row)
    book.create_sheet("Other").append([99, 98])  # only the first sheet counts
    book.save(path)


COVARIATES = [12.9, 300.0, -1.5, 16.0, 0.25]


def covariates(path, text_cell=None):
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "Edu"
    sheet.append(["Edu", "note"])
    for index, value in enumerate(COVARIATES):
        sheet.append([value, "subject %d" % (index + 1)])
    if text_cell:
        sheet[text_cell] = "n/a"
    book.create_sheet("Other").append([99])
    book.save(path)


def expected(path):
    """The float32 value of every expected number, one table per line group, as the tests read them."""
    import numpy as np
    with open(path, "w") as out:
        for name, rows in (("coreg", COREG_ROWS), ("table", TABLE_ROWS)):
            out.write(f"{name} {len(rows)} {len(rows[0])}\n")
            for row in rows:
                out.write(" ".join(repr(float(np.float32(v))) for v in row) + "\n")


if __name__ == "__main__":
    {"dump": dump, "sheets": sheets, "write": write, "inline": inline, "coreg": coreg,
     "coreg-text": lambda p: coreg(p, "F4"), "table": table, "expected": expected,
     "covariates": covariates, "covariates-text": lambda p: covariates(p, "A4")}[sys.argv[1]](sys.argv[2])
