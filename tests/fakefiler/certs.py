#!/usr/bin/env python3
"""Test certificates for the fake storage system, made with the openssl command.

make(directory) writes, unless they are already there:
  ca.pem / ca.key                  the test CA
  server.pem / server.key          signed by the CA; CN localhost, subjectAltName
                                   IP:127.0.0.1, DNS:localhost
  wrongname.pem / wrongname.key    signed by the CA; only wrong.example.invalid
  selfsigned.pem / selfsigned.key  self-signed, the right names, not from the CA
  client.pem / client.key          client certificate signed by the CA; the key
                                   is encrypted with CLIENT_KEY_PASS
  client-plain.key                 the same client key without encryption
Keys are EC P-256 (quick to make). Usage: certs.py DIRECTORY
"""

import os
import subprocess
import sys
import tempfile

CLIENT_KEY_PASS = "fakefiler-pass"
DAYS = "30"
NAMES = ("ca", "server", "wrongname", "selfsigned", "client")


def _openssl(*args, cwd):
    proc = subprocess.run(("openssl",) + args, cwd=cwd, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if proc.returncode != 0:
        raise RuntimeError("openssl %s failed: %s" % (args[0], proc.stderr.decode(errors="replace")))


def _key(path, cwd, passphrase=None):
    args = ["genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", path]
    if passphrase is not None:
        args += ["-aes-256-cbc", "-pass", "pass:" + passphrase]
    _openssl(*args, cwd=cwd)


def _write(path, text):
    with open(path, "w") as f:
        f.write(text)


LEAF_EXT = """[leaf]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = {usage}
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
{san}
"""


def _signed(name, cn, usage, san, work, serial):
    _key(name + ".key", work)
    _openssl("req", "-new", "-key", name + ".key", "-subj", "/O=fakefiler/CN=" + cn,
             "-out", name + ".csr", cwd=work)
    _write(os.path.join(work, name + ".ext"),
           LEAF_EXT.format(usage=usage, san=("subjectAltName = " + san) if san else ""))
    _openssl("x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key",
             "-set_serial", str(serial), "-days", DAYS, "-sha256",
             "-extfile", name + ".ext", "-extensions", "leaf", "-out", name + ".pem", cwd=work)


def make(directory):
    """Writes the certificates into directory (made if missing); returns it."""
    directory = os.path.abspath(directory)
    os.makedirs(directory, exist_ok=True)
    if all(os.path.exists(os.path.join(directory, n + ".pem")) for n in NAMES):
        return directory
    # Made in a scratch directory and moved in at the end, so that a reader
    # never sees half a set.
    work = tempfile.mkdtemp(prefix=".certs-", dir=directory)
    _key("ca.key", work)
    _openssl("req", "-x509", "-new", "-key", "ca.key", "-subj", "/O=fakefiler/CN=fakefiler test CA",
             "-days", DAYS, "-sha256",
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign",
             "-out", "ca.pem", cwd=work)
    _signed("server", "localhost", "serverAuth", "IP:127.0.0.1,DNS:localhost", work, 1001)
    _signed("wrongname", "wrong.example.invalid", "serverAuth", "DNS:wrong.example.invalid",
            work, 1002)
    _signed("client", "fakefiler-client", "clientAuth", None, work, 1003)
    os.rename(os.path.join(work, "client.key"), os.path.join(work, "client-plain.key"))
    _openssl("pkey", "-in", "client-plain.key", "-aes-256-cbc", "-passout", "pass:" + CLIENT_KEY_PASS,
             "-out", "client.key", cwd=work)
    _key("selfsigned.key", work)
    _openssl("req", "-x509", "-new", "-key", "selfsigned.key", "-subj", "/O=fakefiler/CN=localhost",
             "-days", DAYS, "-sha256", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost",
             "-out", "selfsigned.pem", cwd=work)
    keep = [n + ".pem" for n in NAMES] + [n + ".key" for n in NAMES] + ["client-plain.key"]
    for f in keep:
        os.chmod(os.path.join(work, f), 0o600 if f.endswith(".key") else 0o644)
    # Keys first, certificates last: the .pem files mark a complete set.
    for f in sorted(keep, key=lambda n: n.endswith(".pem")):
        os.replace(os.path.join(work, f), os.path.join(directory, f))
    for f in os.listdir(work):
        os.unlink(os.path.join(work, f))
    os.rmdir(work)
    return directory


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.stderr.write("usage: certs.py DIRECTORY\n")
        sys.exit(2)
    print(make(sys.argv[1]))
