#!/usr/bin/python3
"""The release test of the package managers' manifests: reads back the winget and Scoop
manifests that packaging/windows/package_manifests.py wrote into DIST and checks them against
the fields their formats require, the build's facts, and the installer and zip beside them.

    package_manifests_check.py DIST FACTS.json BASE_URL

BASE_URL is the one the manifests were written with ({version} stands for the version).
Prints one line per fault and exits 1 if there is any; otherwise prints one line and exits 0.
Needs PyYAML (Debian's python3-yaml).
"""

import datetime
import hashlib
import json
import os
import re
import sys
import urllib.parse
import zipfile

import yaml

# The required fields of winget's multi-file manifest of schema 1.28.0, from winget-cli's
# schemas/JSON/manifests/v1.28.0/manifest.{version,installer,defaultLocale}.1.28.0.json.
# Another schema version needs this table read again, so the check insists on this one.
WINGET_MANIFEST_VERSION = "1.28.0"
WINGET_LOCALE = "en-US"
WINGET_REQUIRED = {
    "version": ("PackageIdentifier", "PackageVersion", "DefaultLocale", "ManifestType",
                "ManifestVersion"),
    "installer": ("PackageIdentifier", "PackageVersion", "Installers", "ManifestType",
                  "ManifestVersion"),
    "defaultLocale": ("PackageIdentifier", "PackageVersion", "PackageLocale", "Publisher",
                      "PackageName", "License", "ShortDescription", "ManifestType",
                      "ManifestVersion"),
}
# Each entry of Installers. InstallerType is required too, in the entry or at the root.
WINGET_INSTALLER_REQUIRED = ("Architecture", "InstallerUrl", "InstallerSha256")
# The lengths the defaultLocale schema allows its texts.
WINGET_LENGTHS = {"Publisher": (2, 256), "PackageName": (2, 256), "License": (3, 512),
                  "Copyright": (3, 512), "ShortDescription": (3, 256), "Description": (3, 10000)}
WINGET_PATTERNS = {
    "PackageIdentifier":
        re.compile(r'^[^.\s\\/:*?"<>|\x01-\x1f]{1,32}(\.[^.\s\\/:*?"<>|\x01-\x1f]{1,32}){1,7}$'),
    "PackageVersion": re.compile(r'^[^\\/:*?"<>|\x01-\x1f]{1,128}$'),
}
# winget compares InstallerSha256 in any case; ours is written in capitals, as winget does.
WINGET_SHA256 = re.compile(r"^[0-9A-F]{64}$")
WEBVIEW2_PACKAGE = "Microsoft.EdgeWebView2Runtime"

# Scoop's schema.json (ScoopInstaller/Scoop) requires version, homepage and license, and a
# url with its hash at the top or in the architecture; its wiki (App Manifests) asks every
# new manifest for a description. Every field the schema knows; it allows no others.
SCOOP_REQUIRED = ("version", "description", "homepage", "license")
SCOOP_FIELDS = {
    "$schema", "##", "_comment", "architecture", "autoupdate", "bin", "checkver", "cookie",
    "depends", "description", "env_add_path", "env_set", "extract_dir", "extract_to", "hash",
    "homepage", "innosetup", "installer", "license", "msi", "notes", "persist", "post_install",
    "post_uninstall", "pre_install", "pre_uninstall", "psmodule", "shortcuts", "suggest",
    "uninstaller", "url", "version",
}
SCOOP_VERSION = re.compile(r"^[\w.\-+]+$")
# A bare hash is a SHA-256 to Scoop; the prefix may say so.
SCOOP_SHA256 = re.compile(r"^(sha256:)?([0-9a-fA-F]{64})$")

FACT_KEYS = ("name", "version", "publisher", "identifier", "summary", "description", "license",
             "homepage", "release_date")


class Faults:
    """The faults found, each one line that names the file it is about."""

    def __init__(self):
        self.lines = []

    def add(self, where, text):
        self.lines.append(f"{where}: {text}")

    def expect(self, where, key, got, want):
        """Compares what a manifest says with what it should; repr shows a wrong type too."""
        if got != want:
            self.add(where, f"{key} is {got!r}, not {want!r}")


def sha256_of(path):
    with open(path, "rb") as f:
        return hashlib.file_digest(f, "sha256").hexdigest()


def one_release_file(dist, version, suffix, faults):
    ending = f"-{version}{suffix}"
    if not os.path.isdir(dist):
        faults.add(dist, "is not a folder")
        return None
    names = sorted(n for n in os.listdir(dist) if n.endswith(ending) and len(n) > len(ending))
    if len(names) != 1:
        faults.add(dist, f"holds {len(names)} files *{ending}, not 1")
        return None
    return names[0]


def read_winget(path, where, kind, faults):
    """The manifest as a mapping, or None if there is none; checks the schema header."""
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except FileNotFoundError:
        faults.add(where, "no such file")
        return None
    header = (f"# yaml-language-server: $schema=https://aka.ms/winget-manifest.{kind}."
              f"{WINGET_MANIFEST_VERSION}.schema.json")
    first = text.split("\n", 1)[0]
    # winget compares the header with the schema's $id regardless of case.
    if first.lower() != header.lower():
        faults.add(where, f"the first line is {first!r}, not {header!r}")
    try:
        document = yaml.safe_load(text)
    except yaml.YAMLError as e:
        faults.add(where, f"is not YAML: {e}".replace("\n", " "))
        return None
    if not isinstance(document, dict):
        faults.add(where, "does not hold a YAML mapping")
        return None
    return document


def check_https(where, key, url, faults):
    if not isinstance(url, str) or not url.startswith("https://"):
        faults.add(where, f"{key} {url!r} is not an https address")


def check_winget(dist, facts, base, installer, faults):
    identifier = f"{facts['publisher']}.{facts['name']}"
    files = {
        "version": f"winget/{identifier}.yaml",
        "installer": f"winget/{identifier}.installer.yaml",
        "defaultLocale": f"winget/{identifier}.locale.{WINGET_LOCALE}.yaml",
    }
    for kind, where in files.items():
        document = read_winget(os.path.join(dist, where), where, kind, faults)
        if document is None:
            continue
        for key in WINGET_REQUIRED[kind]:
            if key not in document:
                faults.add(where, f"{key} is missing")
        faults.expect(where, "ManifestType", document.get("ManifestType", kind), kind)
        # The three files describe one package version in one schema version.
        for key, want in (("PackageIdentifier", identifier), ("PackageVersion", facts["version"]),
                          ("ManifestVersion", WINGET_MANIFEST_VERSION)):
            if key in document:
                faults.expect(where, key, document[key], want)
        for key, pattern in WINGET_PATTERNS.items():
            value = document.get(key)
            if isinstance(value, str) and not pattern.match(value):
                faults.add(where, f"{key} {value!r} does not match the schema's pattern")
        if kind == "version":
            if "DefaultLocale" in document:
                faults.expect(where, "DefaultLocale", document["DefaultLocale"], WINGET_LOCALE)
        elif kind == "installer":
            check_winget_installer(dist, where, document, facts, base, installer, faults)
        else:
            check_winget_locale(where, document, facts, faults)


def check_winget_installer(dist, where, document, facts, base, installer, faults):
    entries = document.get("Installers")
    if entries is None:
        return
    if not isinstance(entries, list) or len(entries) != 1:
        count = len(entries) if isinstance(entries, list) else "no list of"
        faults.add(where, f"Installers has {count} entries, not 1: winget gets the installer alone")
        return
    entry = entries[0]
    if not isinstance(entry, dict):
        faults.add(where, "Installers[0] is not a mapping")
        return
    for key in WINGET_INSTALLER_REQUIRED:
        if key not in entry:
            faults.add(where, f"Installers[0].{key} is missing")

    def effective(key):
        # A field at the root holds for every installer that does not set its own.
        return entry.get(key, document.get(key))

    faults.expect(where, "Installers[0].Architecture", entry.get("Architecture", "x64"), "x64")
    faults.expect(where, "InstallerType", effective("InstallerType"), "nullsoft")
    faults.expect(where, "Scope", effective("Scope"), "user")
    # The uninstall key the installer writes, by which winget knows the installed app.
    faults.expect(where, "ProductCode", effective("ProductCode"), facts["identifier"])
    released = effective("ReleaseDate")
    if isinstance(released, datetime.date):
        released = released.isoformat()
    faults.expect(where, "ReleaseDate", released, facts["release_date"])
    entries = effective("AppsAndFeaturesEntries")
    for i, arp in enumerate(entries if isinstance(entries, list) else []):
        for key, want in (("DisplayName", facts["name"]), ("Publisher", facts["publisher"]),
                          ("ProductCode", facts["identifier"]),
                          ("DisplayVersion", facts["version"])):
            if isinstance(arp, dict) and key in arp:
                faults.expect(where, f"AppsAndFeaturesEntries[{i}].{key}", arp[key], want)
    dependencies = effective("Dependencies")
    packages = dependencies.get("PackageDependencies") if isinstance(dependencies, dict) else None
    if not any(isinstance(d, dict) and d.get("PackageIdentifier") == WEBVIEW2_PACKAGE
               for d in (packages if isinstance(packages, list) else [])):
        faults.add(where, f"Dependencies.PackageDependencies does not name {WEBVIEW2_PACKAGE}")

    if installer is None:
        return
    if "InstallerUrl" in entry:
        faults.expect(where, "Installers[0].InstallerUrl", entry["InstallerUrl"],
                      base + urllib.parse.quote(installer))
    sha = entry.get("InstallerSha256")
    if sha is None:
        return
    if not isinstance(sha, str) or not WINGET_SHA256.match(sha):
        faults.add(where, f"Installers[0].InstallerSha256 {sha!r} is not 64 uppercase hex digits")
    actual = sha256_of(os.path.join(dist, installer)).upper()
    if str(sha).upper() != actual:
        faults.add(where, f"Installers[0].InstallerSha256 is {sha}, but {installer} has {actual}")


def check_winget_locale(where, document, facts, faults):
    for key, want in (("PackageLocale", WINGET_LOCALE), ("Publisher", facts["publisher"]),
                      ("PackageName", facts["name"]), ("License", facts["license"]),
                      ("ShortDescription", facts["summary"]),
                      ("Description", facts["description"]),
                      ("PackageUrl", facts["homepage"])):
        if key in document:
            faults.expect(where, key, document[key], want)
    # The copyright line is a fact only some builds give.
    if facts.get("copyright") or "Copyright" in document:
        faults.expect(where, "Copyright", document.get("Copyright"), facts.get("copyright"))
    for key, (shortest, longest) in WINGET_LENGTHS.items():
        value = document.get(key)
        if isinstance(value, str) and not shortest <= len(value) <= longest:
            faults.add(where, f"{key} has {len(value)} characters, not {shortest} to {longest}")
    for key in sorted(document):
        if key.endswith("Url"):
            check_https(where, key, document[key], faults)


def check_scoop(dist, facts, base, portable, faults):
    app = facts["name"].lower()
    where = f"scoop/{app}.json"
    try:
        with open(os.path.join(dist, where), encoding="utf-8") as f:
            manifest = json.load(f)
    except FileNotFoundError:
        faults.add(where, "no such file")
        return
    except ValueError as e:
        faults.add(where, f"is not JSON: {e}")
        return
    if not isinstance(manifest, dict):
        faults.add(where, "does not hold a JSON object")
        return
    for key in sorted(set(manifest) - SCOOP_FIELDS):
        faults.add(where, f"{key!r} is not a field of Scoop's manifests")
    for key in SCOOP_REQUIRED:
        if key not in manifest:
            faults.add(where, f"{key} is missing")
    version = manifest.get("version")
    if version is not None:
        faults.expect(where, "version", version, facts["version"])
        if isinstance(version, str) and not SCOOP_VERSION.match(version):
            faults.add(where, f"version {version!r} does not match the schema's pattern")
    for key, want in (("description", facts["summary"]), ("homepage", facts["homepage"])):
        if key in manifest:
            faults.expect(where, key, manifest[key], want)
    if "homepage" in manifest:
        check_https(where, "homepage", manifest["homepage"], faults)
    license = manifest.get("license")
    if isinstance(license, dict):
        license = license.get("identifier")
    if "license" in manifest:
        faults.expect(where, "license", license, facts["license"])
    if "persist" in manifest:
        faults.add(where, "persist is set, but the player's data lives in %APPDATA%, "
                          "not beside the program")

    # The zip's address and hash, at the top or for 64-bit Windows: the program in it is
    # 64-bit, so no other architecture may name it.
    downloads = []
    if "url" in manifest or "hash" in manifest:
        downloads.append(("", manifest))
    architectures = manifest.get("architecture") or {}
    for arch in sorted(architectures):
        if arch != "64bit":
            faults.add(where, f"architecture.{arch} is set, but the zip holds a 64-bit program")
        elif isinstance(architectures[arch], dict):
            downloads.append(("architecture.64bit.", architectures[arch]))
    if not downloads:
        faults.add(where, "url is missing, at the top and in architecture.64bit")
    if portable is None:
        return
    for prefix, download in downloads:
        faults.expect(where, prefix + "url", download.get("url"),
                      base + urllib.parse.quote(portable))
        sha = download.get("hash")
        match = SCOOP_SHA256.match(sha) if isinstance(sha, str) else None
        actual = sha256_of(os.path.join(dist, portable))
        if not match:
            faults.add(where, f"{prefix}hash {sha!r} is not a SHA-256")
        elif match.group(2).lower() != actual:
            faults.add(where, f"{prefix}hash is {sha}, but {portable} has {actual}")

    try:
        with zipfile.ZipFile(os.path.join(dist, portable)) as z:
            top = {n for n in z.namelist() if "/" not in n}
    except zipfile.BadZipFile:
        faults.add(portable, "is not a zip")
        return
    # A bin is a program's name, or a list of its name, alias and arguments.
    bins = manifest.get("bin") or []
    for program in [bins] if isinstance(bins, str) else bins:
        program = program[0] if isinstance(program, list) and program else program
        if not isinstance(program, str) or program not in top:
            faults.add(where, f"bin names {program!r}, which is not at the top of {portable}")
    for shortcut in manifest.get("shortcuts") or []:
        if not (isinstance(shortcut, list) and 2 <= len(shortcut) <= 4
                and all(isinstance(part, str) for part in shortcut)):
            faults.add(where, f"shortcut {shortcut!r} is not a list of 2 to 4 texts")
        elif shortcut[0] not in top:
            faults.add(where, f"shortcut {shortcut[1]!r} starts {shortcut[0]!r}, which is not "
                              f"at the top of {portable}")


def check(dist, facts_path, base_url):
    """The faults of the manifests in DIST, and the line that says they pass."""
    faults = Faults()
    try:
        with open(facts_path, encoding="utf-8") as f:
            facts = json.load(f)
    except (OSError, ValueError) as e:
        faults.add(facts_path, f"cannot be read: {e}")
        return faults.lines, None
    missing = [k for k in FACT_KEYS if not isinstance(facts.get(k), str)]
    if missing:
        faults.add(facts_path, "has no " + ", ".join(missing))
        return faults.lines, None
    version = facts["version"]
    base = base_url.replace("{version}", version)
    base = base if base.endswith("/") else base + "/"
    check_https("BASE_URL", "the release folder", base, faults)
    installer = one_release_file(dist, version, "-setup.exe", faults)
    portable = one_release_file(dist, version, "-windows-x64.zip", faults)
    check_winget(dist, facts, base, installer, faults)
    check_scoop(dist, facts, base, portable, faults)
    identifier = f"{facts['publisher']}.{facts['name']}"
    return faults.lines, (f"winget {identifier} and scoop {facts['name'].lower()} {version} "
                          f"(winget schema {WINGET_MANIFEST_VERSION}) match {installer} and "
                          f"{portable}")


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__.split("\n\n")[1])
    faults, passed = check(*sys.argv[1:])
    for line in faults:
        print(line)
    if faults:
        sys.exit(1)
    print(f"package manifests: {passed}")


if __name__ == "__main__":
    main()
