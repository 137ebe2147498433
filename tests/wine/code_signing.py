"""The release guide's code signing (docs/releasing.md, Windows), with a throwaway certificate made
here: the update signature first (orlapen-sign), then the Windows code signature (osslsigncode),
and both checked on the file that is published."""
import os
import subprocess

from wine_session import check

SUBJECT = "/CN=Orlapen test signer/O=Orlapen"


def run(args):
    print("$ " + " ".join(args), flush=True)
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


class CodeSigner:
    """A self-signed code-signing certificate in a password-protected PKCS#12 file, its password in a
    file of its own (as the guide keeps them), and its certificate to verify against."""

    def __init__(self, work):
        self.work = work
        key = os.path.join(work, "codesign.key")
        self.certificate = os.path.join(work, "codesign.pem")
        self.pkcs12 = os.path.join(work, "codesign.pfx")
        self.password = os.path.join(work, "codesign.pass")
        with open(os.open(self.password, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600), "w") as file:
            file.write(os.urandom(12).hex())
        for args in (["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                      "-out", self.certificate, "-days", "2", "-subj", SUBJECT,
                      "-addext", "extendedKeyUsage=codeSigning"],
                     ["openssl", "pkcs12", "-export", "-inkey", key, "-in", self.certificate,
                      "-out", self.pkcs12, "-passout", "file:" + self.password]):
            done = run(args)
            if done.returncode != 0:
                raise RuntimeError(done.stdout)
        os.remove(key)

    def sign(self, unsigned, signed):
        """osslsigncode sign, as the guide runs it (no time-stamp server: the test has no network)."""
        done = run(["osslsigncode", "sign", "-pkcs12", self.pkcs12, "-readpass", self.password, "-h", "sha256",
                    "-n", "Orlapen", "-i", "http://vendor.example.com", "-in", unsigned, "-out", signed])
        check(done.returncode == 0, "osslsigncode signs %s" % os.path.basename(unsigned))
        if done.returncode != 0:
            print(done.stdout)

    def verify(self, path):
        done = run(["osslsigncode", "verify", "-CAfile", self.certificate, "-in", path])
        if done.returncode != 0:
            print(done.stdout)
        return done.returncode == 0


def sign_release(sign_tool, update_key, tag, program, work, signer, name="Orlapen.exe"):
    """A program file users download (the program, or the release's orlapen-cli.exe): `program`
    with its update signature for `tag`, then with a code signature, as work/NAME; returns its path,
    after checking both signatures on it."""
    with_trailer = os.path.join(work, os.path.splitext(name)[0] + "-update-signed.exe")
    released = os.path.join(work, name)
    subprocess.run([sign_tool, "sign", update_key, tag, program, with_trailer], check=True)
    signer.sign(with_trailer, released)
    check(signer.verify(released), "osslsigncode verify passes on the published program, update signature included")
    with open(update_key + ".pub") as file:
        public_key = file.read().strip()
    done = run([sign_tool, "verify", public_key, released, "--tag", tag])
    check(done.returncode == 0 and done.stdout.strip() == tag,
          "orlapen-sign verify accepts the code-signed program (%s)" % done.stdout.strip())
    return released
