#!/usr/bin/env python3
"""Writes matplotlib's Jacksboro fault DEM (python-matplotlib-data) as an Esri ASCII grid.

No numpy needed: the .npz is a zip of .npy arrays, read here by their header. The DEM is 3 arc
seconds a cell in longitude and latitude; it is written with square cells of `cell` metres (the
latitude's size of 3 arc seconds, 92.6 m) so that the grid can be given a projected CRS.
Usage: jacksboro.py OUT.asc
"""
import ast
import struct
import sys
import zipfile

NPZ = "/usr/share/matplotlib/mpl-data/sample_data/jacksboro_fault_dem.npz"


def array(z, name):
    data = z.read(name)
    header_length = struct.unpack("<H", data[8:10])[0]
    header = ast.literal_eval(data[10:10 + header_length].decode("latin1"))
    body = data[10 + header_length:]
    count = 1
    for n in header["shape"]:
        count *= n
    code = {"<i2": "h", "<f8": "d"}[header["descr"]]
    return header["shape"], struct.unpack("<%d%s" % (count, code), body[:count * struct.calcsize(code)])


def main(out):
    with zipfile.ZipFile(NPZ) as z:
        (rows, cols), values = array(z, "elevation.npy")
    cell = 92.6
    with open(out, "w") as f:
        f.write("ncols %d\nnrows %d\nxllcorner 0\nyllcorner 0\ncellsize %g\n" % (cols, rows, cell))
        for r in range(rows):
            f.write(" ".join(str(v) for v in values[r * cols:(r + 1) * cols]) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
