#!/usr/bin/python3
"""Reads the resources back from a built saydeck.exe and checks each against what Windows
shows of the program: a window program (no console), the icon in every size the shell asks
for at 32 bits per pixel, the manifest (Common Controls 6, per-monitor v2 DPI awareness) and
the version resource. Exits non-zero, naming each fault, if any is wrong.

    check_resources.py build/windows/app/saydeck.exe
"""

import struct
import sys

import pefile

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
WANTED_SIZES = {16, 24, 32, 48, 64, 256}


def resources(pe, kind):
    """Every data entry of one resource type, as bytes."""
    for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if entry.id != kind:
            continue
        for name in entry.directory.entries:
            for language in name.directory.entries:
                data = language.data.struct
                yield name.id, pe.get_data(data.OffsetToData, data.Size)


def main(path):
    pe = pefile.PE(path)
    faults = []

    if pe.OPTIONAL_HEADER.Subsystem != pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"]:
        faults.append("subsystem is %d, not the GUI subsystem" % pe.OPTIONAL_HEADER.Subsystem)

    groups = list(resources(pe, RT_GROUP_ICON))
    if not groups:
        faults.append("no icon group")
    else:
        data = groups[0][1]
        _, _, count = struct.unpack_from("<HHH", data, 0)
        sizes, depths = set(), set()
        for k in range(count):
            width, height, _, _, _, bits, _, _ = struct.unpack_from("<BBBBHHIH", data, 6 + 14 * k)
            sizes.add(width or 256)
            if (width or 256) != (height or 256):
                faults.append("icon image %dx%d is not square" % (width, height))
            depths.add(bits)
        if sizes != WANTED_SIZES:
            faults.append("icon sizes %s, wanted %s" % (sorted(sizes), sorted(WANTED_SIZES)))
        if depths != {32}:
            faults.append("icon depths %s, wanted 32 bits per pixel" % sorted(depths))

    manifests = list(resources(pe, RT_MANIFEST))
    manifest = manifests[0][1].decode("utf-8") if manifests else ""
    for needed in ("Microsoft.Windows.Common-Controls", 'version="6.0.0.0"', "PerMonitorV2"):
        if needed not in manifest:
            faults.append("manifest lacks %s" % needed)

    strings = {}
    for info in getattr(pe, "FileInfo", []):
        for block in info:
            for table in getattr(block, "StringTable", []):
                strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    for key, wanted in (("ProductName", "Saydeck"), ("FileDescription", "Saydeck"),
                        ("FileVersion", "0.1.0"), ("ProductVersion", "0.1.0")):
        if strings.get(key) != wanted:
            faults.append("version %s is %r, wanted %r" % (key, strings.get(key), wanted))
    fixed = pe.VS_FIXEDFILEINFO[0] if getattr(pe, "VS_FIXEDFILEINFO", None) else None
    if fixed is None or (fixed.FileVersionMS, fixed.FileVersionLS) != (0x0000_0001, 0):
        faults.append("fixed file version is not 0.1.0.0")
    if fixed is None or (fixed.ProductVersionMS, fixed.ProductVersionLS) != (0x0000_0001, 0):
        faults.append("fixed product version is not 0.1.0.0")

    for fault in faults:
        print("saydeck.exe: " + fault)
    if not faults:
        print("saydeck.exe resources: GUI subsystem, icons %s at 32 bpp, manifest, version 0.1.0"
              % sorted(WANTED_SIZES))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
