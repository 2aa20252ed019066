#!/usr/bin/env python3
"""Writes the binary seed inputs of the fuzz targets into the folder given, one sub-folder per target: small
BMP files of every layout the loader takes and, when a disc's VIDEO_TS folder is given as the second argument,
its IFO files packed the way the DVD target reads them. Text seeds live in fuzz/corpus/.

    fuzz_seeds.py OUT [VIDEO_TS]"""
import os
import struct
import sys


def bmp(width, height, bits, top_down=False, palette=None, masks=None):
    stride = (width * bits // 8 + 3) & ~3
    pixels = bytes((x * 37 + y * 11) & 0xFF for y in range(height) for x in range(stride))
    compression = 3 if masks else 0
    header_size = 40
    extra = b""
    if masks:
        extra = struct.pack("<III", *masks)
    if palette is not None:
        extra += b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in palette)
    offset = 14 + header_size + len(extra)
    info = struct.pack("<IiiHHIIiiII", header_size, width, -height if top_down else height, 1, bits, compression,
                       len(pixels), 2835, 2835, len(palette) if palette else 0, 0)
    file_header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    return file_header + info + extra + pixels


def main():
    out = os.path.join(sys.argv[1], "fuzz_bmp")
    os.makedirs(out, exist_ok=True)
    seeds = {
        "rgb24.bmp": bmp(3, 2, 24),
        "rgb32.bmp": bmp(2, 2, 32),
        "topdown24.bmp": bmp(5, 3, 24, top_down=True),
        "masks32.bmp": bmp(2, 3, 32, masks=(0x00FF0000, 0x0000FF00, 0x000000FF)),
        "pal8.bmp": bmp(4, 2, 8, palette=[(i, 255 - i, i // 2) for i in range(256)]),
    }
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    if len(sys.argv) > 2:
        dvd_seeds(sys.argv[1], sys.argv[2])


def dvd_seeds(out_root, video_ts):
    """The disc's tables as one input (each IFO preceded by its 32-bit little-endian length), and the same
    with each title set left out."""
    names = ["VIDEO_TS.IFO"] + ["VTS_%02d_0.IFO" % n for n in range(1, 4)]
    tables = []
    for name in names:
        path = os.path.join(video_ts, name)
        tables.append(open(path, "rb").read() if os.path.exists(path) else b"")
    out = os.path.join(out_root, "fuzz_dvd_ifo")
    os.makedirs(out, exist_ok=True)

    def pack(parts):
        return b"".join(struct.pack("<I", len(p)) + p for p in parts)

    with open(os.path.join(out, "disc"), "wb") as f:
        f.write(pack(tables))
    for left_out in range(1, len(tables)):
        parts = [b"" if i == left_out else t for i, t in enumerate(tables)]
        with open(os.path.join(out, "without-set-%d" % left_out), "wb") as f:
            f.write(pack(parts))


if __name__ == "__main__":
    main()
