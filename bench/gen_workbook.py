#!/usr/bin/python3
"""Writes the benchmark workbook with openpyxl (Debian's python3-openpyxl),
as spreadsheets save a survey: one sheet 回答, a row of names 質問1 … 質問30,
then ROWS rows of answers: whole numbers 1 to 5 in columns 1 to 29, a height
of one decimal (150.0 to 189.9) in column 30, about 2 % of the cells left
empty. The same answers go into a CSV UTF-8 file (with the byte-order mark,
CR LF), as a spreadsheet saves them. The values come from a fixed-seed
generator; each file is written under a temporary name and renamed into
place once it is complete.

    bench/gen_workbook.py ROWS WORKBOOK [CSV]
"""
import os
import random
import sys

import openpyxl


def text_of(value):
    """The cell's text as a spreadsheet saves it in CSV: 165 for 165.0."""
    if value is None:
        return ""
    return str(int(value)) if value == int(value) else repr(value)


def main():
    rows = int(sys.argv[1])
    workbook_path = sys.argv[2]
    csv_path = sys.argv[3] if len(sys.argv) > 3 else None
    names = [f"質問{i}" for i in range(1, 31)]
    book = openpyxl.Workbook(write_only=True)
    sheet = book.create_sheet("回答")
    sheet.append(names)
    csv = open(csv_path + ".part", "w", encoding="utf-8-sig", newline="") if csv_path else None
    if csv:
        csv.write(",".join(names) + "\r\n")
    generator = random.Random(20261208)
    for _ in range(rows):
        values = [generator.randint(1, 5) for _ in range(29)] + [generator.randint(1500, 1899) / 10]
        values = [None if generator.random() < 0.02 else value for value in values]
        sheet.append(values)
        if csv:
            csv.write(",".join(text_of(value) for value in values) + "\r\n")
    book.save(workbook_path + ".part")
    os.replace(workbook_path + ".part", workbook_path)
    if csv:
        csv.close()
        os.replace(csv_path + ".part", csv_path)


if __name__ == "__main__":
    main()
