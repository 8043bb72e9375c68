#!/usr/bin/python3
"""Reads the version and the maker back from every release file and compares them with the
one place each is written: project() and SAYDECK_MAKER in CMakeLists.txt. saydeck.exe (its
version resource and manifest, through check_resources.py), the installer's version
resource, the uninstaller inside it, the zip's README, the .deb's control fields, changelog,
manual page and AppStream metadata (read through appstreamcli), and the file names. Exits
non-zero, naming each fault.

    release_version.py DIST
"""

import gzip
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile

import pefile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "app", "tests", "windows"))
import check_resources  # noqa: E402


def written_once():
    """The version and the maker, read from the one place they are written."""
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as cmake:
        text = cmake.read()
    version = re.search(r"^project\(saydeck VERSION ([0-9.]+)", text, re.M).group(1)
    maker = re.search(r'^set\(SAYDECK_MAKER "([^"]+)"\)', text, re.M).group(1)
    maintainer = re.search(r'^set\(SAYDECK_MAINTAINER "([^"]+)"\)', text, re.M).group(1)
    return version, maker, maintainer


def version_strings(data):
    """The string table and the fixed versions of a PE file's version resource."""
    pe = pefile.PE(data=data)
    strings = {}
    for info in getattr(pe, "FileInfo", []):
        for block in info:
            for table in getattr(block, "StringTable", []):
                strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    fixed = pe.VS_FIXEDFILEINFO[0] if getattr(pe, "VS_FIXEDFILEINFO", None) else None
    return strings, fixed


def run(*command, **options):
    return subprocess.run(command, check=True, capture_output=True, **options).stdout


def main(dist):
    version, maker, maintainer = written_once()
    faults = []

    def expect(what, found, wanted):
        if found != wanted:
            faults.append("%s is %r, wanted %r" % (what, found, wanted))

    names = sorted(os.listdir(dist))
    for name in ("saydeck-%s-windows-x64.zip" % version, "saydeck-%s-setup.exe" % version,
                 "saydeck_%s_amd64.deb" % version):
        if name not in names:
            faults.append("no %s among %s" % (name, names))
    if faults:
        return report(faults)

    with tempfile.TemporaryDirectory() as work:
        # The executable and the README of the zip.
        with zipfile.ZipFile(os.path.join(dist, "saydeck-%s-windows-x64.zip" % version)) as z:
            z.extractall(work)
        exe = os.path.join(work, "saydeck.exe")
        if check_resources.main(exe, version, maker) != 0:
            faults.append("saydeck.exe's resources differ (above)")
        with open(os.path.join(work, "README.txt"), encoding="utf-8") as readme:
            expect("README.txt's first line", readme.readline().rstrip(),
                   "Saydeck %s for Windows" % version)

        # The installer, and the uninstaller packed inside it (7-Zip unpacks it).
        setup = os.path.join(dist, "saydeck-%s-setup.exe" % version)
        with open(setup, "rb") as f:
            strings, fixed = version_strings(f.read())
        for key in ("FileVersion", "ProductVersion"):
            expect("the installer's " + key, strings.get(key), version)
        expect("the installer's CompanyName", strings.get("CompanyName"), maker)
        major, minor, patch = (int(p) for p in version.split("."))
        packed = ((major << 16) | minor, patch << 16)
        expect("the installer's fixed product version",
               fixed and (fixed.ProductVersionMS, fixed.ProductVersionLS), packed)
        run("7z", "e", "-y", "-o" + work, setup, "uninstall.exe")
        with open(os.path.join(work, "uninstall.exe"), "rb") as f:
            strings, _ = version_strings(f.read())
        expect("the uninstaller's ProductVersion", strings.get("ProductVersion"), version)

        # The .deb: control fields, changelog, manual page and metadata.
        deb = os.path.join(dist, "saydeck_%s_amd64.deb" % version)
        expect("the .deb's Version", run("dpkg-deb", "-f", deb, "Version").decode().strip(),
               version)
        expect("the .deb's Maintainer",
               run("dpkg-deb", "-f", deb, "Maintainer").decode().strip(), maintainer)
        tree = os.path.join(work, "deb")
        run("dpkg-deb", "-x", deb, tree)
        with gzip.open(os.path.join(tree, "usr/share/doc/saydeck/changelog.gz"), "rt") as log:
            lines = log.read().splitlines()
        expect("the changelog's first line", lines[0],
               "saydeck (%s) unstable; urgency=medium" % version)
        signed_off = [line for line in lines if line.startswith(" -- ")]
        if not signed_off or not signed_off[0].startswith(" -- %s  " % maintainer):
            faults.append("the changelog's entry is not signed by %s: %s"
                          % (maintainer, signed_off))
        with gzip.open(os.path.join(tree, "usr/share/man/man1/saydeck.1.gz"), "rt") as page:
            heading = [line for line in page if line.startswith(".TH ")]
        if not heading or '"saydeck %s"' % version not in heading[0]:
            faults.append("the manual page's heading is %s" % heading)
        metainfo = os.path.join(tree, "usr/share/metainfo/com.tarnel.saydeck.metainfo.xml")
        news = os.path.join(work, "NEWS.yml")
        run("appstreamcli", "metainfo-to-news", "--format", "yaml", metainfo, news)
        with open(news, encoding="utf-8") as f:
            newest = re.search(r"^Version: (.+)$", f.read(), re.M)
        expect("the metadata's newest release", newest and newest.group(1), version)
        component = ET.parse(metainfo).getroot()
        expect("the metadata's developer", component.findtext("developer_name"), maker)
        shot = component.findtext("screenshots/screenshot/image") or ""
        if "/%s/" % version not in shot or not shot.endswith("/screenshot.png"):
            faults.append("the metadata's screenshot is %r, not under the release's address"
                          % shot)
    return report(faults, "version %s by %s in every release file" % (version, maker))


def report(faults, summary=""):
    for fault in faults:
        print("FAIL: " + fault)
    if not faults:
        print(summary)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
