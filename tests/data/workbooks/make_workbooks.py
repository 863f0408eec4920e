#!/usr/bin/python3
"""Writes the workbook fixtures of the tests with openpyxl (Debian's
python3-openpyxl), a second library beside the one kvd reads them with.
What openpyxl 3.0 does not write itself (shared strings, phonetic
readings, rich text runs, a formula's cached value, a number in Excel's
seventeen digits) is put into its parts afterwards with Python's zipfile,
as spreadsheets write them.

    /usr/bin/python3 tests/data/workbooks/make_workbooks.py [FOLDER]

writes survey.xlsx and cells.xlsx into FOLDER (default: beside this file).
"""
import datetime
import html
import os
import re
import sys
import zipfile
from xml.sax.saxutils import escape

import openpyxl
from openpyxl.styles import Font


def save(book, path):
    # A fixed time in the document's properties, so that the bytes repeat.
    book.properties.created = datetime.datetime(2026, 12, 8, 10, 0, 0)
    book.properties.modified = datetime.datetime(2026, 12, 8, 10, 0, 0)
    book.save(path)


def patch(path, changes, added=None):
    """Rewrites parts of the zip at `path`: changes maps a part's name to a
    function from its text to the new text; `added` maps new parts' names to
    their texts."""
    with zipfile.ZipFile(path) as old:
        parts = [(info, old.read(info.filename)) for info in old.infolist()]
    with zipfile.ZipFile(path + ".part", "w", zipfile.ZIP_DEFLATED) as new:
        for info, data in parts:
            if info.filename in changes:
                data = changes[info.filename](data.decode("utf-8")).encode("utf-8")
            new.writestr(info, data)
        for name, text in (added or {}).items():
            new.writestr(zipfile.ZipInfo(name, (2026, 12, 8, 10, 0, 0)), text.encode("utf-8"), zipfile.ZIP_DEFLATED)
    os.replace(path + ".part", path)


def survey(path):
    """A read-me sheet before the answers, and a second sheet of answers."""
    book = openpyxl.Workbook()
    readme = book.active
    readme.title = "説明"
    readme["A1"] = "このファイルについて"
    readme["A2"] = "回答は次のシート「回答」にあります。"
    readme["A4"] = "2026年12月"
    answers = book.create_sheet("回答")
    answers.append(["番号", "性別", "満足度", "身長"])
    answers.append([1, 1, 4, 165.2])
    answers.append([2, 2, 5, 158.0])
    answers.append([3, 1, None, 171.5])
    tally = book.create_sheet("集計")
    tally.append(["性別", "人数"])
    tally.append([1, 2])
    tally.append([2, 1])
    save(book, path)


def cells(path):
    """Every kind of cell in one sheet."""
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "data"
    sheet.append(["数値", "テキスト", "日付", "日時", "時刻", "真偽", "数式", "空", "和暦", "インライン", "日付14"])
    rows = [
        [2.3, "男性", datetime.date(2026, 12, 8), datetime.datetime(2026, 12, 8, 10, 37, 34),
         datetime.time(10, 37, 34), True, "=A2*2", None, datetime.date(2027, 1, 2), "INLINE",
         datetime.date(2026, 1, 15)],
        [0.1 + 0.2, "女性", None, datetime.datetime(2026, 12, 9, 0, 0, 0), None, False, "=A3+1", None, None,
         None, None],
        [-5, 'カンマ, と "引用"', None, None, None, None, "#DIV/0!", None, None, None, None],
        [1234567.891, "一行目\n二行目", None, None, None, None, None, None, None, None, None],
        [1e20, " 前に空白", None, None, None, None, None, None, None, None, None],
    ]
    for row in rows:
        sheet.append(row)
    # Row 7 left empty (a row between answers), row 8 skips columns.
    sheet["A8"] = 1e-7
    sheet["C8"] = datetime.date(1900, 3, 1)
    for column in "CI":
        for row in range(2, 9):
            if sheet[f"{column}{row}"].value is not None:
                sheet[f"{column}{row}"].number_format = 'yyyy"年"m"月"d"日"' if column == "I" else "yyyy-mm-dd"
    sheet["K2"].number_format = "mm-dd-yy"  # the built-in format 14
    # Cells with a style and no value: a trailing column and trailing rows.
    sheet["Z2"].font = Font(bold=True)
    sheet["A10"].font = Font(bold=True)
    sheet["B11"].font = Font(bold=True)
    save(book, path)

    def sheet_part(text):
        # A2 as Excel writes 2.3: seventeen digits of the same double.
        text, count = re.subn(r'<c r="A2" t="n"><v>2.3</v></c>', '<c r="A2" t="n"><v>2.2999999999999998</v></c>', text)
        assert count == 1, "A2"
        # G2: a formula with its cached value; G3 keeps none.
        text, count = re.subn(r'<c r="G2"><f>A2\*2</f><v></v></c>', '<c r="G2"><f>A2*2</f><v>4.6</v></c>', text)
        assert count == 1, "G2"
        # J2: an inline string of two runs, its reading beside it.
        text, count = re.subn(r'<c r="J2" t="inlineStr"><is><t>INLINE</t></is></c>',
                              '<c r="J2" t="inlineStr"><is><r><rPr><b/></rPr><t>太字</t></r>'
                              '<r><t xml:space="preserve">と普通_x0021_</t></r>'
                              '<rPh sb="0" eb="2"><t>フトジ</t></rPh></is></c>', text)
        assert count == 1, "J2"

        # The answers of column B as shared strings, as spreadsheets keep them.
        def shared(match):
            strings.append(html.unescape(match.group(3)))
            return f'<c r="{match.group(1)}" t="s"><v>{len(strings) - 1}</v></c>'

        text, count = re.subn(r'<c r="(B[2-9])" t="inlineStr"><is><t( xml:space="preserve")?>(.*?)</t></is></c>',
                              shared, text, flags=re.S)
        assert count == 5, "column B"
        return text

    strings = []
    patch(path, {"xl/worksheets/sheet1.xml": sheet_part})

    # 男性 with its reading, 女性 as two runs of rich text, the others plain.
    items = []
    for text in strings:
        if text == "男性":
            items.append('<si><t>男性</t><rPh sb="0" eb="2"><t>ダンセイ</t></rPh><phoneticPr fontId="1"/></si>')
        elif text == "女性":
            items.append('<si><r><rPr><b/></rPr><t>女</t></r><r><t>性</t></r></si>')
        else:
            items.append(f'<si><t xml:space="preserve">{escape(text)}</t></si>')
    table = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
             '<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
             f'count="{len(items)}" uniqueCount="{len(items)}">' + "".join(items) + "</sst>")
    relation = ('<Relationship Id="rIdStrings" '
                'Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" '
                'Target="sharedStrings.xml"/></Relationships>')
    content_type = ('<Override PartName="/xl/sharedStrings.xml" ContentType="application/'
                    'vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>')
    patch(path, {"xl/_rels/workbook.xml.rels": lambda text: text.replace("</Relationships>", relation),
                 "[Content_Types].xml": lambda text: text.replace("</Types>", content_type)},
          {"xl/sharedStrings.xml": table})


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    survey(os.path.join(folder, "survey.xlsx"))
    cells(os.path.join(folder, "cells.xlsx"))


if __name__ == "__main__":
    main()
