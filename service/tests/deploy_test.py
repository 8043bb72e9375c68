"""The systemd unit: systemd-analyze accepts it, and the program starts and stops as the
unit runs it."""

import os
import re
import shlex
import shutil
import subprocess
import unittest

from goofd_harness import PROGRAM, Service, TempDir, make_certificate

HERE = os.path.dirname(os.path.abspath(__file__))
UNIT = os.path.join(HERE, "..", "deploy", "saydeck-goofd.service")
DATA = os.path.join(HERE, "..", "data")


def unit_setting(name):
    with open(UNIT) as f:
        return [m.group(1) for m in re.finditer(rf"^{name}=(.*)$", f.read(), re.MULTILINE)]


class ReverseProxy(unittest.TestCase):
    @unittest.skipUnless(shutil.which("nginx"), "nginx is not installed")
    def test_the_example_nginx_site_is_accepted(self):
        with TempDir() as folder:
            cert, key = make_certificate(folder)
            with open(os.path.join(HERE, "..", "deploy", "nginx.conf")) as f:
                site = f.read()
            site = site.replace("/etc/letsencrypt/live/goof.example.com/fullchain.pem", cert)
            site = site.replace("/etc/letsencrypt/live/goof.example.com/privkey.pem", key)
            main = os.path.join(folder, "nginx.conf")
            with open(main, "w") as f:
                f.write(f"pid {folder}/nginx.pid;\nerror_log stderr;\nevents {{}}\n"
                        f"http {{\n{site}\n}}\n")
            done = subprocess.run(["nginx", "-t", "-q", "-c", main, "-p", folder],
                                  capture_output=True, text=True, timeout=30)
            self.assertEqual((done.returncode, done.stderr), (0, ""))


class Unit(unittest.TestCase):
    @unittest.skipUnless(shutil.which("systemd-analyze"), "systemd-analyze is not installed")
    def test_systemd_analyze_verify_accepts_it(self):
        with TempDir() as root:
            # A root of its own, where the unit's programs exist, so the check needs no
            # installed service and reads no unit but ours and systemd's own.
            units = os.path.join(root, "usr", "lib", "systemd")
            os.makedirs(units)
            shutil.copytree("/usr/lib/systemd/system", os.path.join(units, "system"),
                            symlinks=True)
            for line in unit_setting("ExecStart") + unit_setting("ExecReload"):
                path = os.path.join(root, shlex.split(line)[0].lstrip("/"))
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w") as f:
                    f.write("#!/bin/sh\n")
                os.chmod(path, 0o755)
            system = os.path.join(root, "etc", "systemd", "system")
            os.makedirs(system)
            shutil.copy(UNIT, system)
            done = subprocess.run(["systemd-analyze", "verify", "--root", root,
                                   "/etc/systemd/system/saydeck-goofd.service"],
                                  capture_output=True, text=True, timeout=60)
            # Unknown or misspelt settings are only warnings, so any output is a fault.
            self.assertEqual((done.returncode, done.stdout + done.stderr), (0, ""))

    def test_the_hardening_is_there(self):
        for name, value in (("DynamicUser", "yes"), ("NoNewPrivileges", "yes"),
                            ("ProtectSystem", "strict"), ("PrivateTmp", "yes"),
                            ("CapabilityBoundingSet", "")):
            self.assertEqual(unit_setting(name), [value], name)

    def test_the_program_runs_with_the_units_arguments(self):
        (line,) = unit_setting("ExecStart")
        args = shlex.split(line)[1:]
        # The same arguments, but a free port rather than 8080 and the source tree's data.
        args[args.index("--http") + 1] = args[args.index("--http") + 1].rsplit(":", 1)[0] + ":0"
        args[args.index("--data") + 1] = DATA
        with Service(*args, program=PROGRAM) as svc:
            self.assertEqual(svc.request("GET", "/healthz")[0], 200)
            self.assertEqual(svc.goof(headers={"X-Forwarded-For": "198.51.100.7"})[0], 200)
            self.assertEqual(svc.stop(), 0)  # the unit's KillSignal


if __name__ == "__main__":
    unittest.main()
