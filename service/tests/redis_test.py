"""Two copies of the service sharing one per-client limit through a real redis-server, and
what happens when Redis goes away and comes back."""

import shutil
import signal
import socket
import subprocess
import time
import unittest

from goofd_harness import Service, TempDir


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Redis:
    def __init__(self, port, folder):
        self.process = subprocess.Popen(
            ["redis-server", "--port", str(port), "--bind", "127.0.0.1", "--save", "",
             "--appendonly", "no", "--dir", folder],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        end = time.monotonic() + 10
        while True:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                return
            except OSError:
                if time.monotonic() > end or self.process.poll() is not None:
                    raise RuntimeError("redis-server did not start")
                time.sleep(0.05)

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


@unittest.skipUnless(shutil.which("redis-server"), "redis-server is not installed")
class SharedLimit(unittest.TestCase):
    def copies(self, port, n=2):
        flags = ("--http", "127.0.0.1:0", "--redis", f"127.0.0.1:{port}", "--rate", "6",
                 "--burst", "3")
        return [Service(*flags) for _ in range(n)]

    def test_two_copies_one_limit_and_redis_stopped_mid_run(self):
        port = free_port()
        with TempDir() as folder:
            redis = Redis(port, folder)
            a, b = self.copies(port)
            try:
                for svc in (a, b):
                    self.assertTrue(svc.wait_for_log("limit is shared"), svc.log())
                # Six asks spread over both copies: the client's one bucket holds three.
                statuses = [svc.goof()[0] for svc in (a, b, a, b, a, b)]
                self.assertEqual(sorted(statuses), [200] * 3 + [429] * 3, statuses)
                self.assertEqual(statuses[:3], [200] * 3)
                self.assertEqual(a.metric("goofd_rate_limit_shared"), 1)
                self.assertEqual(a.metric("goofd_rate_limit_fallbacks_total"), 0)

                # A hung Redis: each request waits a moment, then the copy decides alone.
                redis.process.send_signal(signal.SIGSTOP)
                started = time.monotonic()
                self.assertIn(a.goof(prompt="hung")[0], (200, 429))
                self.assertLess(time.monotonic() - started, 2)
                self.assertTrue(a.wait_for_log("can't be reached (no answer within"))
                redis.process.send_signal(signal.SIGCONT)
                self.assertTrue(a.wait_for_log("limit is shared", timeout=10))
                end = time.monotonic() + 10
                while a.log().count("limit is shared") < 2 and time.monotonic() < end:
                    time.sleep(0.1)
                self.assertEqual(a.log().count("can't be reached"), 1, a.log())

                redis.stop()
                # Nothing fails for it: each copy limits alone, and says so once.
                for svc in (a, b):
                    statuses = [svc.goof()[0] for _ in range(5)]
                    self.assertTrue(set(statuses) <= {200, 429}, statuses)
                    self.assertIn(200, statuses)
                    self.assertEqual(svc.log().count("can't be reached"), 1 + (svc is a),
                                     svc.log())
                    self.assertEqual(svc.metric("goofd_rate_limit_shared"), 0)
                    self.assertGreater(svc.metric("goofd_rate_limit_fallbacks_total"), 0)

                redis = Redis(port, folder)  # back: the copies find it again
                for svc in (a, b):
                    self.assertTrue(svc.wait_for_log("limit is shared", timeout=10))
                    end = time.monotonic() + 10
                    while svc.metric("goofd_rate_limit_shared") != 1 and time.monotonic() < end:
                        time.sleep(0.1)
                    self.assertEqual(svc.metric("goofd_rate_limit_shared"), 1)
                    self.assertEqual(svc.log().count("limit is shared"), 2 + (svc is a),
                                     svc.log())
                self.assertEqual(a.goof(headers={})[0], 200)  # a fresh bucket in Redis
            finally:
                for svc in (a, b):
                    svc.__exit__()
                redis.stop()

    def test_a_copy_starts_and_serves_without_redis(self):
        (svc,) = self.copies(free_port(), n=1)
        with svc:
            self.assertEqual([svc.goof()[0] for _ in range(4)], [200, 200, 200, 429])
            self.assertTrue(svc.wait_for_log("can't be reached"))
            self.assertEqual(svc.metric("goofd_rate_limit_shared"), 0)
            self.assertEqual(svc.stop(), 0)


if __name__ == "__main__":
    unittest.main()
