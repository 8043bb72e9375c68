#!/usr/bin/python3
"""packaging/windows/package_manifests.py and its release test, package_manifests_check.py,
on a throwaway dist of a stand-in installer and zip: what the generator writes passes the
check, the same inputs give the same bytes, inputs it cannot trust get nothing written, and
each kind of wrong manifest is caught.

    packaging/tests/package_manifests_check_test.py
"""

import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

import yaml

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import package_manifests_check  # noqa: E402

GENERATOR = os.path.join(HERE, "..", "windows", "package_manifests.py")
BASE_URL = "https://tarnel.com/saydeck/releases/{version}/"
FACTS = {
    "name": "Saydeck",
    "version": "0.1.0",
    "publisher": "Tarnel",
    "identifier": "com.tarnel.saydeck",
    "summary": "Keep four pages of Counter-Strike 2 chat binds",
    "description": "Saydeck keeps four pages of Counter-Strike 2 chat binds: each slot pairs a "
                   "CS2 key with a chat message. It writes them as CS2 cfg files into the game's "
                   "cfg folder, which it finds through Steam by itself, and in game the arrow keys "
                   "switch between the pages.",
    "license": "MIT",
    "copyright": "Copyright (c) 2026 Tarnel and the Saydeck contributors",
    "homepage": "https://tarnel.com/saydeck/",
    "release_date": "2026-12-14",
}
ZIP_FILES = ("saydeck.exe", "WebView2Loader.dll", "README.txt", "LICENSE.txt")
SETUP_BYTES = b"MZ stand-in installer"

VERSION_FILE = "winget/Tarnel.Saydeck.yaml"
INSTALLER_FILE = "winget/Tarnel.Saydeck.installer.yaml"
LOCALE_FILE = "winget/Tarnel.Saydeck.locale.en-US.yaml"
SCOOP_FILE = "scoop/saydeck.json"
SETUP = "saydeck-0.1.0-setup.exe"
ZIP = "saydeck-0.1.0-windows-x64.zip"


def write_zip(path, names):
    # A fixed time, so that every stand-in zip of the same names has the same bytes.
    with zipfile.ZipFile(path, "w") as z:
        for name in names:
            z.writestr(zipfile.ZipInfo(name, date_time=(2026, 12, 14, 0, 0, 0)), b"stand-in")


def make_release(root, facts=FACTS):
    """ROOT/dist with a stand-in installer and zip of the facts' version, and ROOT/facts.json."""
    dist = os.path.join(root, "dist")
    os.makedirs(dist)
    version = facts["version"]
    with open(os.path.join(dist, f"saydeck-{version}-setup.exe"), "wb") as f:
        f.write(SETUP_BYTES)
    write_zip(os.path.join(dist, f"saydeck-{version}-windows-x64.zip"), ZIP_FILES)
    facts_path = os.path.join(root, "facts.json")
    with open(facts_path, "w", encoding="utf-8") as f:
        json.dump(facts, f, ensure_ascii=False)
    return dist, facts_path


def generate(dist, facts_path, base_url=BASE_URL):
    return subprocess.run([sys.executable, GENERATOR, "--facts", facts_path, "--base-url",
                           base_url, "--dist", dist], capture_output=True, text=True, timeout=60)


def manifests(dist):
    """Every file the generator wrote, by its path below DIST."""
    found = {}
    for folder in ("winget", "scoop"):
        for name in sorted(os.listdir(os.path.join(dist, folder))):
            with open(os.path.join(dist, folder, name), "rb") as f:
                found[f"{folder}/{name}"] = f.read()
    return found


def sha256_of(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class Generate(unittest.TestCase):
    def test_what_it_writes_passes_the_release_check(self):
        cases = [
            ("the release's facts", FACTS, BASE_URL),
            # Unquoted, YAML reads 1.0 as a number, and winget would look for version 1.
            ("a version YAML reads as a number", {**FACTS, "version": "1.0"}, BASE_URL),
            # A leading hash, a colon and a space, quotes and text beyond ASCII all need
            # quoting or care, and must come back as written.
            ("a description YAML must quote",
             {**FACTS, "description": "#1 for CS2: \"Saydeck\" – it's 'quick', naïve"},
             BASE_URL),
            ("a base URL without the closing slash", FACTS, BASE_URL.rstrip("/")),
            ("facts without a copyright line",
             {k: v for k, v in FACTS.items() if k != "copyright"}, BASE_URL),
        ]
        for name, facts, base_url in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                dist, facts_path = make_release(root, facts)
                done = generate(dist, facts_path, base_url)
                self.assertEqual((done.returncode, done.stderr), (0, ""))
                faults, _ = package_manifests_check.check(dist, facts_path, BASE_URL)
                self.assertEqual(faults, [])

    def test_the_same_inputs_give_the_same_bytes(self):
        facts = {**FACTS, "summary": "Keep four pages of chat binds – for CS2"}
        written = []
        # Two folders, and the base URL with and without its slash: nothing of the run but
        # the inputs may reach the bytes.
        for base_url in (BASE_URL, BASE_URL.rstrip("/")):
            with tempfile.TemporaryDirectory() as root:
                dist, facts_path = make_release(root, facts)
                self.assertEqual(generate(dist, facts_path, base_url).returncode, 0)
                written.append(manifests(dist))
        self.assertEqual(written[0], written[1])
        self.assertEqual(sorted(written[0]),
                         sorted([VERSION_FILE, INSTALLER_FILE, LOCALE_FILE, SCOOP_FILE]))
        for name, data in written[0].items():
            self.assertNotIn(b"\r", data, name)
            data.decode("utf-8")
        # Written as UTF-8, not escaped, where a person reads it.
        for name in (LOCALE_FILE, SCOOP_FILE):
            self.assertIn("chat binds – for CS2".encode("utf-8"), written[0][name], name)

    def test_inputs_it_cannot_trust_get_nothing_written(self):
        def remove(name):
            return lambda dist: os.remove(os.path.join(dist, name))

        def add(name):
            return lambda dist: shutil.copy(os.path.join(dist, SETUP), os.path.join(dist, name))

        def zip_of(*names):
            return lambda dist: write_zip(os.path.join(dist, ZIP), names)

        # name, what is changed (facts, base URL, dist), what it says; {dist} and {facts}
        # stand for the paths.
        cases = [
            ("no installer", {}, BASE_URL, remove(SETUP),
             "{dist} should hold exactly one *-0.1.0-setup.exe, but holds none"),
            ("an installer of another version only", {}, BASE_URL,
             lambda dist: os.rename(os.path.join(dist, SETUP),
                                    os.path.join(dist, "saydeck-0.0.9-setup.exe")),
             "{dist} should hold exactly one *-0.1.0-setup.exe, but holds none"),
            ("two installers of the version", {}, BASE_URL, add("saydeck-beta-0.1.0-setup.exe"),
             "{dist} should hold exactly one *-0.1.0-setup.exe, but holds "
             "saydeck-0.1.0-setup.exe, saydeck-beta-0.1.0-setup.exe"),
            ("no zip", {}, BASE_URL, remove(ZIP),
             "{dist} should hold exactly one *-0.1.0-windows-x64.zip, but holds none"),
            ("a zip with two programs at its top", {}, BASE_URL,
             zip_of("saydeck.exe", "helper.exe", "README.txt"),
             "{dist}/" + ZIP + " should hold one program (.exe) at its top, but holds "
             "helper.exe, saydeck.exe"),
            ("a zip with its program in a folder", {}, BASE_URL, zip_of("saydeck/saydeck.exe"),
             "{dist}/" + ZIP + " should hold one program (.exe) at its top, but holds none"),
            ("a fact missing", {"summary": None}, BASE_URL, None,
             '{facts} has no "summary" (a string, not empty)'),
            ("a release date of another form", {"release_date": "14.12.2026"}, BASE_URL, None,
             '{facts}: release_date "14.12.2026" is not YYYY-MM-DD'),
            ("a publisher no package identifier can hold", {"publisher": "Tarnel Games"},
             BASE_URL, None, "Tarnel Games.Saydeck (publisher.name) is not a winget package "
             "identifier"),
            ("a base URL over plain http", {}, "http://tarnel.com/saydeck/releases/{version}/",
             None, "the base URL http://tarnel.com/saydeck/releases/0.1.0/ is not an https "
             "address"),
        ]
        for name, changed_facts, base_url, change_dist, message in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                facts = {k: v for k, v in {**FACTS, **changed_facts}.items() if v is not None}
                dist, facts_path = make_release(root, {**facts, "version": FACTS["version"]})
                with open(facts_path, "w", encoding="utf-8") as f:
                    json.dump(facts, f)
                if change_dist:
                    change_dist(dist)
                done = generate(dist, facts_path, base_url)
                expected = message.format(dist=dist, facts=facts_path)
                self.assertEqual((done.returncode, done.stdout, done.stderr),
                                 (1, "", f"package_manifests.py: {expected}\n"))
                self.assertFalse(os.path.exists(os.path.join(dist, "winget")))
                self.assertFalse(os.path.exists(os.path.join(dist, "scoop")))


def edit_yaml(name, change):
    """Changes a winget manifest the way a person editing it would, keeping its header."""
    def edit(dist):
        path = os.path.join(dist, name)
        with open(path, encoding="utf-8") as f:
            header, body = f.read().split("\n", 1)
        document = yaml.safe_load(body)
        change(document)
        with open(path, "w", encoding="utf-8") as f:
            f.write(header + "\n" + yaml.safe_dump(document, sort_keys=False))
    return edit


def edit_scoop(change):
    def edit(dist):
        path = os.path.join(dist, SCOOP_FILE)
        with open(path, encoding="utf-8") as f:
            manifest = json.load(f)
        change(manifest)
        with open(path, "w", encoding="utf-8") as f:
            json.dump(manifest, f, indent=4)
    return edit


def installer_entry(document):
    return document["Installers"][0]


class Check(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp()
        cls.dist, cls.facts = make_release(cls.root)
        done = generate(cls.dist, cls.facts)
        assert done.returncode == 0, done.stderr
        cls.setup_sha = sha256_of(os.path.join(cls.dist, SETUP)).upper()
        cls.zip_sha = sha256_of(os.path.join(cls.dist, ZIP))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root)

    def faults_after(self, change):
        with tempfile.TemporaryDirectory() as root:
            dist = os.path.join(root, "dist")
            shutil.copytree(self.dist, dist)
            change(dist)
            faults, _ = package_manifests_check.check(dist, self.facts, BASE_URL)
            return [f.replace(dist, "DIST") for f in faults]

    def test_each_wrong_manifest_is_caught(self):
        other_setup = b"MZ a later build"
        other_sha = hashlib.sha256(other_setup).hexdigest().upper()
        release = "https://tarnel.com/saydeck/releases/0.1.0/"

        def rebuild_setup(dist):
            with open(os.path.join(dist, SETUP), "wb") as f:
                f.write(other_setup)

        def drop_header(dist):
            path = os.path.join(dist, VERSION_FILE)
            with open(path, encoding="utf-8") as f:
                text = f.read()
            with open(path, "w", encoding="utf-8") as f:
                f.write(text.split("\n", 1)[1])

        def offer_zip(document):
            document["Installers"].append({"Architecture": "x64", "InstallerType": "zip",
                                           "InstallerUrl": release + ZIP,
                                           "InstallerSha256": self.zip_sha.upper()})

        cases = [
            ("an installer built again after the manifests", rebuild_setup,
             [f"{INSTALLER_FILE}: Installers[0].InstallerSha256 is {self.setup_sha}, but "
              f"{SETUP} has {other_sha}"]),
            ("an installer hash in small letters",
             edit_yaml(INSTALLER_FILE, lambda d: installer_entry(d).update(
                 InstallerSha256=self.setup_sha.lower())),
             [f"{INSTALLER_FILE}: Installers[0].InstallerSha256 '{self.setup_sha.lower()}' is "
              "not 64 uppercase hex digits"]),
            ("a wrong zip hash",
             edit_scoop(lambda m: m["architecture"]["64bit"].update(hash="0" * 64)),
             [f"{SCOOP_FILE}: architecture.64bit.hash is {'0' * 64}, but {ZIP} has "
              f"{self.zip_sha}"]),
            ("a required field missing", edit_yaml(LOCALE_FILE, lambda d: d.pop("License")),
             [f"{LOCALE_FILE}: License is missing"]),
            ("a required Scoop field missing", edit_scoop(lambda m: m.pop("homepage")),
             [f"{SCOOP_FILE}: homepage is missing"]),
            ("a mismatched version",
             edit_yaml(INSTALLER_FILE, lambda d: d.update(PackageVersion="0.1.1")),
             [f"{INSTALLER_FILE}: PackageVersion is '0.1.1', not '0.1.0'"]),
            ("another schema version in one file",
             edit_yaml(LOCALE_FILE, lambda d: d.update(ManifestVersion="1.12.0")),
             [f"{LOCALE_FILE}: ManifestVersion is '1.12.0', not '1.28.0'"]),
            ("an installer URL outside the release folder",
             edit_yaml(INSTALLER_FILE, lambda d: installer_entry(d).update(
                 InstallerUrl="https://example.com/" + SETUP)),
             [f"{INSTALLER_FILE}: Installers[0].InstallerUrl is 'https://example.com/{SETUP}', "
              f"not '{release}{SETUP}'"]),
            ("a zip URL over plain http",
             edit_scoop(lambda m: m["architecture"]["64bit"].update(
                 url=release.replace("https:", "http:") + ZIP)),
             [f"{SCOOP_FILE}: architecture.64bit.url is "
              f"'{release.replace('https:', 'http:')}{ZIP}', not '{release}{ZIP}'"]),
            ("a machine-wide installer", edit_yaml(INSTALLER_FILE, lambda d: d.update(
                Scope="machine")),
             [f"{INSTALLER_FILE}: Scope is 'machine', not 'user'"]),
            ("the zip offered to winget", edit_yaml(INSTALLER_FILE, offer_zip),
             [f"{INSTALLER_FILE}: Installers has 2 entries, not 1: winget gets the installer "
              "alone"]),
            ("the WebView2 dependency dropped",
             edit_yaml(INSTALLER_FILE, lambda d: d.pop("Dependencies")),
             [f"{INSTALLER_FILE}: Dependencies.PackageDependencies does not name "
              "Microsoft.EdgeWebView2Runtime"]),
            ("no schema header", drop_header,
             [f"{VERSION_FILE}: the first line is '', not '# yaml-language-server: "
              "$schema=https://aka.ms/winget-manifest.version.1.28.0.schema.json'"]),
            ("a bin the zip does not hold", edit_scoop(lambda m: m.update(bin="saydeck-cli.exe")),
             [f"{SCOOP_FILE}: bin names 'saydeck-cli.exe', which is not at the top of {ZIP}"]),
            ("data kept beside the program", edit_scoop(lambda m: m.update(persist="data")),
             [f"{SCOOP_FILE}: persist is set, but the player's data lives in %APPDATA%, not "
              "beside the program"]),
            ("a misspelt Scoop field",
             edit_scoop(lambda m: m.update(shortcut=m.pop("shortcuts"))),
             [f"{SCOOP_FILE}: 'shortcut' is not a field of Scoop's manifests"]),
            ("a manifest missing", lambda dist: os.remove(os.path.join(dist, SCOOP_FILE)),
             [f"{SCOOP_FILE}: no such file"]),
            ("a second installer of the version in the dist",
             lambda dist: shutil.copy(os.path.join(dist, SETUP),
                                      os.path.join(dist, "saydeck-beta-0.1.0-setup.exe")),
             ["DIST: holds 2 files *-0.1.0-setup.exe, not 1"]),
        ]
        for name, change, expected in cases:
            with self.subTest(name):
                self.assertEqual(self.faults_after(change), expected)

    def test_the_command_line_prints_one_line_per_fault(self):
        checker = os.path.join(HERE, "package_manifests_check.py")

        def run(dist):
            return subprocess.run([sys.executable, checker, dist, self.facts, BASE_URL.rstrip("/")],
                                  capture_output=True, text=True, timeout=60)

        done = run(self.dist)
        self.assertEqual((done.returncode, done.stdout, done.stderr),
                         (0, f"package manifests: winget Tarnel.Saydeck and scoop saydeck 0.1.0 "
                             f"(winget schema 1.28.0) match {SETUP} and {ZIP}\n", ""))
        with tempfile.TemporaryDirectory() as root:
            dist = os.path.join(root, "dist")
            shutil.copytree(self.dist, dist)
            edit_yaml(INSTALLER_FILE, lambda d: d.update(Scope="machine"))(dist)
            edit_yaml(LOCALE_FILE, lambda d: d.pop("License"))(dist)
            done = run(dist)
        self.assertEqual((done.returncode, done.stdout, done.stderr),
                         (1, f"{INSTALLER_FILE}: Scope is 'machine', not 'user'\n"
                             f"{LOCALE_FILE}: License is missing\n", ""))


if __name__ == "__main__":
    unittest.main()
