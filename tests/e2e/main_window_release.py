"""A release server of the test's own for the update notice: a certificate authority and a server
certificate for 127.0.0.1, a minisign key pair, a signed package of the next version and its
manifest, served over loopback HTTPS by the updater tests' server."""
import base64
import json
import os
import shutil
import subprocess
import tarfile

from conftest import SOURCE_DIR, wait_for

HTTPS_SERVER = os.path.join(SOURCE_DIR, "tests", "updater", "https_server.py")


def run(*command, cwd=None):
    subprocess.run(list(command), cwd=cwd, check=True, capture_output=True, timeout=60)


class ReleaseServer:
    def __init__(self, root, session):
        self.root = root
        os.makedirs(root, exist_ok=True)
        run("openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=e2e test CA", "-addext",
            "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=root)
        with open(os.path.join(root, "server.ext"), "w") as f:
            f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                    "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n")
        run("openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
            "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1", cwd=root)
        run("openssl", "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
            "-out", "server.pem", "-days", "2", "-extfile", "server.ext", cwd=root)
        run("minisign", "-G", "-W", "-f", "-p", "release.pub", "-s", "release.key", cwd=root)
        with open(os.path.join(root, "release.pub"), "rb") as f:
            self.pubkey = base64.b64encode(f.read()).decode()
        self.ca_file = os.path.join(root, "ca.pem")
        self.routes = os.path.join(root, "routes.json")
        self._write_routes({})
        port_file = os.path.join(root, "port")
        self.process = session.launch(HTTPS_SERVER, "--cert", os.path.join(root, "server.pem"),
                                      "--key", os.path.join(root, "server.key"), "--routes", self.routes, "--log",
                                      os.path.join(root, "requests.log"), "--port-file", port_file,
                                      binary="/usr/bin/python3")
        self.port = int(wait_for(lambda: os.path.exists(port_file) and open(port_file).read(), what="the server"))

    def url(self, path):
        return f"https://127.0.0.1:{self.port}{path}"

    def _write_routes(self, routes):
        with open(self.routes + ".tmp", "w") as f:
            json.dump(routes, f)
        os.rename(self.routes + ".tmp", self.routes)

    def offer(self, version, folder, compresslevel=9):
        """Serves `folder` packed and signed as the program's next version."""
        package = os.path.join(self.root, f"lumenscrivet-{version}.tar.gz")
        with tarfile.open(package, "w:gz", compresslevel=compresslevel) as tar:
            for name in sorted(os.listdir(folder)):
                tar.add(os.path.join(folder, name), arcname=name)
        run("minisign", "-S", "-s", "release.key", "-m", package, "-x", package + ".minisig", "-t",
            f"version:{version}", cwd=self.root)
        with open(package + ".minisig", "rb") as f:
            signature = base64.b64encode(f.read()).decode()
        manifest = {"version": version, "pub_date": "2026-01-01T00:00:00Z",
                    "platforms": {"linux-x86_64-tar": {"url": self.url("/package.tar.gz"), "signature": signature}}}
        self._write_routes({"/latest-linux.json": {"status": 200, "body": json.dumps(manifest),
                                                   "type": "application/json"},
                            "/package.tar.gz": {"status": 200, "file": package}})

    def withdraw(self):
        """Offers nothing any more: every request is answered 404."""
        self._write_routes({})

    def program_env(self):
        return {"LUMEN_E2E_UPDATE_ENDPOINT": self.url("/latest-linux.json"), "LUMEN_E2E_UPDATE_PUBKEY": self.pubkey,
                "LUMEN_E2E_UPDATE_CA": self.ca_file}


def program_folder(root, binary):
    """A throwaway program folder holding a copy of `binary`, so an install swaps this one, not the build's."""
    folder = os.path.join(root, "opt", "lumen", "program")
    os.makedirs(folder)
    target = os.path.join(folder, os.path.basename(binary))
    shutil.copy2(binary, target)
    return target


def answers_version(version="0.2.0"):
    """The start of a next version's program file (a shell script): it answers --version as the
    program does, which the install asks before it gives up the old version."""
    return f'#!/bin/sh\nif [ "$1" = --version ]; then echo "Lumenscrivet {version}"; exit 0; fi\n'


def next_version_folder(root, program_name, mark_file):
    """The next version: a program file of the same name that notes its arguments when it runs."""
    folder = os.path.join(root, "next")
    os.makedirs(folder)
    script = os.path.join(folder, program_name)
    with open(script, "w") as f:
        f.write(answers_version() + f'printf "%s\\n" "new version running" "$@" > "{mark_file}"\n')
    os.chmod(script, 0o755)
    return folder
