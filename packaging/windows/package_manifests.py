#!/usr/bin/python3
"""Writes the package managers' manifests for one release, from the facts the build writes and
the release files in the dist folder:

    package_manifests.py --facts FACTS.json --base-url URL --dist DIST

    DIST/winget/PUBLISHER.NAME.yaml                 winget's multi-file manifest for the
    DIST/winget/PUBLISHER.NAME.installer.yaml       per-user installer, *-VERSION-setup.exe
    DIST/winget/PUBLISHER.NAME.locale.en-US.yaml
    DIST/scoop/NAME.json                            Scoop's manifest for the portable zip,
                                                    *-VERSION-windows-x64.zip

URL is the address the release's files are published under; {version} in it stands for the
version. FACTS.json holds name, version, publisher, identifier (the installer's uninstall key),
summary, description, license, homepage and release_date (YYYY-MM-DD), and may hold copyright.

The manifests depend on nothing but FACTS.json, URL and the two files' bytes, so the same
inputs give the same bytes: UTF-8, LF line ends. On a fault it says what is wrong, writes
nothing and exits 1. packaging/tests/package_manifests_check.py checks what it wrote.
"""

import argparse
import datetime
import hashlib
import json
import os
import re
import sys
import urllib.parse
import zipfile

import yaml

# winget-pkgs takes manifests of schema 1.28.0, the newest one frozen in winget-cli. A winget
# older than 1.28 still reads them, and its `winget validate` only warns about the header.
WINGET_MANIFEST_VERSION = "1.28.0"
WINGET_LOCALE = "en-US"
# The header winget-create writes, which editors use to validate the file; winget itself
# compares it with the schema's $id.
WINGET_SCHEMA_HEADER = ("# yaml-language-server: "
                        "$schema=https://aka.ms/winget-manifest.{kind}.{version}.schema.json")
# From the schema: two to eight dot-separated segments, none holding a space or \/:*?"<>|.
PACKAGE_IDENTIFIER = re.compile(
    r'^[^.\s\\/:*?"<>|\x01-\x1f]{1,32}(\.[^.\s\\/:*?"<>|\x01-\x1f]{1,32}){1,7}$')
# The window is drawn by the Edge WebView2 Runtime, a package of winget's own source; winget
# installs it first wherever it is missing.
WEBVIEW2_PACKAGE = "Microsoft.EdgeWebView2Runtime"
# Scoop names an app after its manifest file, and the app's folder after the app.
SCOOP_APP_NAME = re.compile(r"^[a-z0-9][a-z0-9._-]*$")

FACT_KEYS = ("name", "version", "publisher", "identifier", "summary", "description", "license",
             "homepage", "release_date")
INSTALLER_SUFFIX = "-setup.exe"
ZIP_SUFFIX = "-windows-x64.zip"


class Fault(Exception):
    """What is wrong with the inputs, said to the person running the release."""


def load_facts(path):
    try:
        with open(path, encoding="utf-8") as f:
            facts = json.load(f)
    except (OSError, ValueError) as e:
        raise Fault(f"cannot read {path}: {e}") from None
    if not isinstance(facts, dict):
        raise Fault(f"{path} does not hold a JSON object")
    for key in FACT_KEYS:
        if not isinstance(facts.get(key), str) or not facts[key].strip():
            raise Fault(f'{path} has no "{key}" (a string, not empty)')
    if not isinstance(facts.get("copyright", ""), str):
        raise Fault(f'{path}: "copyright" is not a string')
    try:
        datetime.date.fromisoformat(facts["release_date"])
    except ValueError:
        raise Fault(f'{path}: release_date "{facts["release_date"]}" is not YYYY-MM-DD') from None
    return facts


def release_base(template, version):
    """The release folder's address, ending in a slash whether or not URL did."""
    base = template.replace("{version}", version)
    if not base.startswith("https://"):
        raise Fault(f"the base URL {base} is not an https address")
    return base if base.endswith("/") else base + "/"


def one_release_file(dist, version, suffix):
    """The one file of DIST named *-VERSION<suffix>; a missing or second one is a fault,
    as the manifests could then name a file of another build or none at all."""
    ending = f"-{version}{suffix}"
    try:
        names = sorted(n for n in os.listdir(dist) if n.endswith(ending) and len(n) > len(ending))
    except OSError as e:
        raise Fault(f"cannot list {dist}: {e}") from None
    if len(names) != 1:
        found = ", ".join(names) if names else "none"
        raise Fault(f"{dist} should hold exactly one *{ending}, but holds {found}")
    return names[0]


def sha256_of(path):
    with open(path, "rb") as f:
        return hashlib.file_digest(f, "sha256").hexdigest()


def program_in(zip_path):
    """The one program at the top of the portable zip, which Scoop links and shortcuts."""
    try:
        with zipfile.ZipFile(zip_path) as z:
            names = z.namelist()
    except (OSError, zipfile.BadZipFile) as e:
        raise Fault(f"cannot read {zip_path}: {e}") from None
    programs = sorted(n for n in names if "/" not in n and n.lower().endswith(".exe"))
    if len(programs) != 1:
        found = ", ".join(programs) if programs else "none"
        raise Fault(f"{zip_path} should hold one program (.exe) at its top, but holds {found}")
    return programs[0]


def yaml_text(kind, document):
    header = WINGET_SCHEMA_HEADER.format(kind=kind, version=WINGET_MANIFEST_VERSION)
    # The pure-Python dumper, not libyaml's, so the bytes do not depend on how PyYAML was
    # built; no line folding, so a long description stays one line.
    body = yaml.dump(document, Dumper=yaml.SafeDumper, sort_keys=False, allow_unicode=True,
                     default_flow_style=False, width=1 << 20)
    return f"{header}\n\n{body}"


def winget_manifests(facts, installer_url, installer_sha256):
    identifier = f"{facts['publisher']}.{facts['name']}"
    if not PACKAGE_IDENTIFIER.match(identifier) or len(identifier) > 128:
        raise Fault(f"{identifier} (publisher.name) is not a winget package identifier")
    shared = {"PackageIdentifier": identifier, "PackageVersion": facts["version"]}
    version = {
        **shared,
        "DefaultLocale": WINGET_LOCALE,
        "ManifestType": "version",
        "ManifestVersion": WINGET_MANIFEST_VERSION,
    }
    installer = {
        **shared,
        "InstallerType": "nullsoft",
        "Scope": "user",
        # No InstallerSwitches: for a nullsoft installer winget passes /S itself, in both
        # silent modes, and /D=<path> for --location.
        "InstallModes": ["interactive", "silent", "silentWithProgress"],
        "UpgradeBehavior": "install",
        "Dependencies": {"PackageDependencies": [{"PackageIdentifier": WEBVIEW2_PACKAGE}]},
        # The installer's uninstall key is named after the identifier: winget matches the
        # installed app by that key, and by the name and publisher it shows. Its
        # DisplayVersion is the package version, so the entry leaves it out.
        "ProductCode": facts["identifier"],
        "ReleaseDate": facts["release_date"],
        "AppsAndFeaturesEntries": [{
            "DisplayName": facts["name"],
            "Publisher": facts["publisher"],
            "ProductCode": facts["identifier"],
        }],
        # The portable zip is Scoop's: winget gets the installer alone, which registers the
        # app in Installed apps so that winget can upgrade and uninstall it.
        "Installers": [{
            "Architecture": "x64",
            "InstallerUrl": installer_url,
            "InstallerSha256": installer_sha256.upper(),
        }],
        "ManifestType": "installer",
        "ManifestVersion": WINGET_MANIFEST_VERSION,
    }
    locale = {
        **shared,
        "PackageLocale": WINGET_LOCALE,
        "Publisher": facts["publisher"],
        "PackageName": facts["name"],
        "PackageUrl": facts["homepage"],
        "License": facts["license"],
        **({"Copyright": facts["copyright"]} if facts.get("copyright") else {}),
        "ShortDescription": facts["summary"],
        "Description": facts["description"],
        "ManifestType": "defaultLocale",
        "ManifestVersion": WINGET_MANIFEST_VERSION,
    }
    return {
        f"winget/{identifier}.yaml": yaml_text("version", version),
        f"winget/{identifier}.installer.yaml": yaml_text("installer", installer),
        f"winget/{identifier}.locale.{WINGET_LOCALE}.yaml": yaml_text("defaultLocale", locale),
    }


def scoop_manifest(facts, zip_url, zip_sha256, program):
    app = facts["name"].lower()
    if not SCOOP_APP_NAME.match(app):
        raise Fault(f"{app} (the name in lower case) cannot name a Scoop app")
    manifest = {
        "version": facts["version"],
        "description": facts["summary"],
        "homepage": facts["homepage"],
        "license": facts["license"],
        "architecture": {"64bit": {"url": zip_url, "hash": zip_sha256}},
        "bin": program,
        "shortcuts": [[program, facts["name"]]],
        # No persist: the player's data lives in %APPDATA%, so nothing beside the program
        # outlives an update. No checkver and autoupdate: a plain release folder lists no
        # versions, so checkver could only guess at the homepage's wording, and autoupdate
        # never runs without it.
    }
    return {f"scoop/{app}.json": json.dumps(manifest, indent=4, ensure_ascii=False) + "\n"}


def write(dist, files):
    for name, text in files.items():
        path = os.path.join(dist, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8", newline="\n") as f:
            f.write(text)


def main():
    parser = argparse.ArgumentParser(
        description="Writes the winget and Scoop manifests of a release.")
    parser.add_argument("--facts", required=True, help="the build's facts (JSON)")
    parser.add_argument("--base-url", required=True,
                        help="where the release's files are published; {version} stands for "
                        "the version")
    parser.add_argument("--dist", required=True, help="the folder of the release's files")
    args = parser.parse_args()
    try:
        facts = load_facts(args.facts)
        base = release_base(args.base_url, facts["version"])
        installer = one_release_file(args.dist, facts["version"], INSTALLER_SUFFIX)
        portable = one_release_file(args.dist, facts["version"], ZIP_SUFFIX)
        program = program_in(os.path.join(args.dist, portable))
        files = winget_manifests(facts, base + urllib.parse.quote(installer),
                                 sha256_of(os.path.join(args.dist, installer)))
        files.update(scoop_manifest(facts, base + urllib.parse.quote(portable),
                                    sha256_of(os.path.join(args.dist, portable)), program))
        write(args.dist, files)
    except (Fault, OSError) as e:
        sys.exit(f"package_manifests.py: {e}")
    print("package_manifests.py: wrote " + " ".join(files))


if __name__ == "__main__":
    main()
