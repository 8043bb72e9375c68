// The real joke-line service for the app's end-to-end tests: saydeck-goofd of a Linux build
// (GOOFD_PROGRAM), over TLS with a certificate from a certificate authority made for the one
// test, which only that test trusts: the Linux client through OpenSSL's SSL_CERT_FILE, the
// Windows client through the root store of its throwaway Wine prefix.
//
//   const goofd = await startGoofd();
//   // goofd.url is https://127.0.0.1:PORT; goofd.caFile (PEM) and goofd.caDer (DER) the authority
//   await goofd.stop();

import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const openssl = (...args) => execFileSync("openssl", args, { stdio: ["ignore", "ignore", "pipe"] });

// An authority and a server certificate it signed, for 127.0.0.1 and localhost, in `dir`.
function makeCertificates(dir) {
  const file = (name) => join(dir, name);
  const ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"];
  openssl("req", "-x509", ...ec, "-days", "2", "-subj", "/CN=Saydeck test authority",
          "-addext", "basicConstraints=critical,CA:TRUE",
          "-addext", "keyUsage=critical,keyCertSign,cRLSign",
          "-keyout", file("ca.key"), "-out", file("ca.pem"));
  openssl("x509", "-in", file("ca.pem"), "-outform", "DER", "-out", file("ca.der"));
  openssl("req", ...ec, "-subj", "/CN=localhost", "-keyout", file("server.key"),
          "-out", file("server.csr"));
  writeFileSync(file("server.ext"),
                "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n" +
                "extendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1,DNS:localhost\n");
  openssl("x509", "-req", "-in", file("server.csr"), "-CA", file("ca.pem"),
          "-CAkey", file("ca.key"), "-CAcreateserial", "-days", "2",
          "-extfile", file("server.ext"), "-out", file("server.pem"));
}

// Starts the service on a free port (no rate limit, repeatable choices) and resolves once it
// listens. Fails with the service's own words when it does not start.
export async function startGoofd({ program = process.env.GOOFD_PROGRAM } = {}) {
  if (!program) throw new Error("GOOFD_PROGRAM is not set: run this test through ctest");
  const dir = mkdtempSync(join(tmpdir(), "saydeck-goofd-"));
  makeCertificates(dir);
  const child = spawn(program, [
    "--https", "127.0.0.1:0", "--cert", join(dir, "server.pem"), "--key", join(dir, "server.key"),
    "--rate", "0", "--seed", "7", "--threads", "1",
  ], { stdio: ["ignore", "pipe", "pipe"] });
  let log = "";
  child.stderr.on("data", (chunk) => (log += chunk));
  const url = await new Promise((resolve, reject) => {
    let out = "";
    child.stdout.on("data", (chunk) => {
      out += chunk;
      const found = /^listening on (https:\/\/\S+)$/m.exec(out);
      if (found) resolve(found[1]);
    });
    child.on("exit", (code) => reject(new Error(`saydeck-goofd ended (${code}): ${log}`)));
    child.on("error", reject);
  });
  return {
    url,
    caFile: join(dir, "ca.pem"),
    caDer: join(dir, "ca.der"),
    log: () => log,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        const ended = new Promise((resolve) => child.once("exit", resolve));
        child.kill("SIGTERM");
        await ended;
      }
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
