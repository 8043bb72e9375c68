#!/usr/bin/python3
"""Reads the resources back from a built saydeck.exe and checks each against what Windows
shows of the program: a window program (no console), the icon in every size the shell asks
for at 32 bits per pixel, the manifest (Common Controls 6, per-monitor v2 DPI awareness,
Windows 10 and 11 as supported, the invoker's rights, the version) and the version resource
(the version and the maker the build was given). Exits non-zero, naming each fault, if any is
wrong.

    check_resources.py build/windows/app/saydeck.exe 0.1.0 Tarnel
"""

import struct
import sys
import xml.etree.ElementTree as ET

import pefile

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
WANTED_SIZES = {16, 24, 32, 48, 64, 256}
# The manifest Windows reads when it starts an executable.
PROCESS_MANIFEST_ID = 1
WINDOWS_10 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPATIBILITY = "{urn:schemas-microsoft-com:compatibility.v1}"


def manifest_faults(manifests, version):
    """What is wrong with the manifest Windows reads, given every RT_MANIFEST entry."""
    ours = [data for name, data in manifests if name == PROCESS_MANIFEST_ID]
    if len(manifests) != 1 or len(ours) != 1:
        return ["%d manifests (ids %s), wanted one of id %d"
                % (len(manifests), [name for name, _ in manifests], PROCESS_MANIFEST_ID)]
    text = ours[0].decode("utf-8")
    try:
        root = ET.fromstring(text)
    except ET.ParseError as error:
        return ["manifest is not well-formed XML: %s" % error]
    if root.tag != ASM_V1 + "assembly":
        return ["manifest's root is %s, not an assembly" % root.tag]
    faults = []
    identity = root.find(ASM_V1 + "assemblyIdentity")
    if identity is None or identity.get("version") != version + ".0":
        faults.append("manifest's assembly version is %r, wanted %s.0"
                      % (None if identity is None else identity.get("version"), version))
    for needed in ("Microsoft.Windows.Common-Controls", 'version="6.0.0.0"', "PerMonitorV2"):
        if needed not in text:
            faults.append("manifest lacks %s" % needed)
    supported = {entry.get("Id", "").lower() for entry in
                 root.iterfind(COMPATIBILITY + "compatibility/" + COMPATIBILITY + "application/"
                               + COMPATIBILITY + "supportedOS")}
    if WINDOWS_10 not in supported:
        faults.append("manifest does not list Windows 10 and 11 (%s) as supported, only %s"
                      % (WINDOWS_10, sorted(supported)))
    levels = [(level.get("level"), level.get("uiAccess", "false")) for level in
              root.iterfind("/".join(ASM_V3 + part for part in (
                  "trustInfo", "security", "requestedPrivileges", "requestedExecutionLevel")))]
    if levels != [("asInvoker", "false")]:
        faults.append("manifest's execution levels %s, wanted asInvoker without uiAccess"
                      % levels)
    return faults


def resources(pe, kind):
    """Every data entry of one resource type, as bytes."""
    for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if entry.id != kind:
            continue
        for name in entry.directory.entries:
            for language in name.directory.entries:
                data = language.data.struct
                yield name.id, pe.get_data(data.OffsetToData, data.Size)


def main(path, version, maker):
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

    faults += manifest_faults(list(resources(pe, RT_MANIFEST)), version)

    strings = {}
    for info in getattr(pe, "FileInfo", []):
        for block in info:
            for table in getattr(block, "StringTable", []):
                strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    for key, wanted in (("ProductName", "Saydeck"), ("FileDescription", "Saydeck"),
                        ("FileVersion", version), ("ProductVersion", version),
                        ("CompanyName", maker)):
        if strings.get(key) != wanted:
            faults.append("version %s is %r, wanted %r" % (key, strings.get(key), wanted))
    if maker not in strings.get("LegalCopyright", ""):
        faults.append("version LegalCopyright %r does not name %s"
                      % (strings.get("LegalCopyright"), maker))
    major, minor, patch = (int(part) for part in version.split("."))
    packed = ((major << 16) | minor, patch << 16)
    fixed = pe.VS_FIXEDFILEINFO[0] if getattr(pe, "VS_FIXEDFILEINFO", None) else None
    if fixed is None or (fixed.FileVersionMS, fixed.FileVersionLS) != packed:
        faults.append("fixed file version is not %s.0" % version)
    if fixed is None or (fixed.ProductVersionMS, fixed.ProductVersionLS) != packed:
        faults.append("fixed product version is not %s.0" % version)

    for fault in faults:
        print("saydeck.exe: " + fault)
    if not faults:
        print("saydeck.exe resources: GUI subsystem, icons %s at 32 bpp, manifest (Windows 10, "
              "asInvoker), version %s by %s" % (sorted(WANTED_SIZES), version, maker))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
