#!/usr/bin/env python3
"""The peer of quorvel --import in the benchmark: a plain csv script that
sets every cell a CSV of units names in an equipment file, then writes the
file back in place and flushes it to disk. It checks nothing that it need
not and prints one line.

    python3 import_peer.py UNITS.csv FILE.eqp
"""

import csv
import os
import sys

# Column name: (offset in the 50-byte record, size in bytes).
ITEMS = {
    "Unit Label": (0, 20), "Unit Class": (20, 1), "Soft Attack": (21, 1),
    "Hard Attack": (22, 1), "Air Attack": (23, 1), "Naval Attack": (24, 1),
    "Ground Defense": (25, 1), "Air Defense": (26, 1),
    "Close/ASW Defense": (27, 1), "Target Type": (28, 1),
    "Bomber Spec1": (29, 1), "Bomber Spec2": (30, 1), "Initiative": (31, 1),
    "Range": (32, 1), "Spotting": (33, 1), "Surface/Air Unit": (34, 1),
    "Movement Method": (35, 1), "Movement Allowance": (36, 1),
    "Max Fuel": (37, 1), "Max Ammo": (38, 1), "Unknown (10)": (39, 1),
    "Unknown (6)": (40, 1), "Purchase Cost /12": (41, 1),
    "Image Number": (42, 2), "Animation Number": (44, 2),
    "Release Month": (46, 1), "Release Year": (47, 1),
    "Last Year Available": (48, 1), "Transportability": (49, 1),
}


def main(csv_path, path):
    with open(path, "r+b") as equipment:
        data = bytearray(equipment.read())
        with open(csv_path, newline="", encoding="utf-8-sig") as text:
            rows = csv.reader(text)
            places = [ITEMS.get(name) for name in next(rows)]
            unit_at = 0
            changed = 0
            for row in rows:
                record = 2 + 50 * int(row[unit_at])
                old = bytes(data[record:record + 50])
                for place, cell in zip(places, row):
                    if place is None:
                        continue
                    offset, size = place
                    at = record + offset
                    if size == 20:
                        data[at:at + 20] = cell.encode("cp437").ljust(20, b"\0")
                    else:
                        data[at:at + size] = int(cell).to_bytes(size, "little")
                changed += data[record:record + 50] != old
        equipment.seek(0)
        equipment.write(data)
        equipment.flush()
        os.fsync(equipment.fileno())
    print(f"{path}: units changed: {changed}")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
