"""The key a release's signatures are checked against."""
import os
import re
import shutil
import subprocess
import tempfile

import model

# -- Signatures ---------------------------------------------------------------

class Keys:
    """The key signatures are checked against: the site's (--key), or the
    folder's own, each in a gpg home and an rpm database of its own. A
    signature holds when it is good, by the key's primary or one of its
    subkeys (matched on the primary's full fingerprint), by a key neither
    expired nor revoked, over a digest that is not weak."""
    # OpenPGP's hash algorithms that a signature may use: SHA-256, -384, -512.
    STRONG_DIGESTS = {"8", "9", "10"}
    # What gpg says of a signature that must not pass, though it exits 0
    # for some of them.
    REFUSED = {"EXPKEYSIG": "by an expired key", "REVKEYSIG": "by a revoked key", "EXPSIG": "expired",
               "BADSIG": "bad", "ERRSIG": "cannot be checked", "NO_PUBKEY": "by another key"}

    def __init__(self, ctx, keyfile, work, given):
        self.ctx = ctx
        self.given = given
        # The gpg home is the check's own, in WORK, which goes however the
        # check ends; gpg starts no agent or other daemon there
        # (--no-autostart): a public key and signatures need none.
        self.home = tempfile.mkdtemp(prefix="gpg.", dir=work)
        self.db = tempfile.mkdtemp(prefix="rpmkeys.", dir=work)
        self.env = dict(os.environ, GNUPGHOME=self.home)
        shows = subprocess.run(["gpg", "--batch", "--no-autostart", "--with-colons", "--show-keys", keyfile], env=self.env,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        lines = shows.stdout.splitlines()
        primaries = [line.split(":")[9] for i, line in enumerate(lines)
                     if line.startswith("fpr:") and i > 0 and lines[i - 1].startswith("pub:")]
        self.fingerprint = primaries[0] if len(primaries) == 1 else None
        self.count = len(primaries)
        # Every fingerprint of the key, its subkeys' too, and what makes
        # the key unfit to sign (rpm does not say it).
        self.fingerprints = [line.split(":")[9] for line in lines if line.startswith("fpr:")]
        self.unfit = None
        if self.fingerprint:
            subprocess.run(["gpg", "--batch", "--no-autostart", "--quiet", "--import", keyfile], env=self.env, capture_output=True)
            subprocess.run(["rpmkeys", "--dbpath", self.db, "--import", keyfile], capture_output=True)
            listed = subprocess.run(["gpg", "--batch", "--no-autostart", "--with-colons", "--list-keys", self.fingerprint], env=self.env,
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
            pub = [line.split(":") for line in listed.splitlines() if line.startswith("pub:")]
            signing = [line.split(":") for line in listed.splitlines()
                       if line.startswith(("pub:", "sub:")) and "s" in line.split(":")[11]]
            if pub and pub[0][1] == "r":
                self.unfit = "the key is revoked"
            elif pub and pub[0][1] == "e":
                self.unfit = "the key has expired"
            elif signing and all(f[1] in ("r", "e") for f in signing):
                self.unfit = "every signing key of it is revoked or expired"

    def close(self):
        shutil.rmtree(self.home, ignore_errors=True)

    def whose(self):
        return "the site's key" if self.given else model.KEY_FILE

    def verify(self, name, signature, signed=None):
        """SIGNATURE (of SIGNED, or clear-signed) is a good signature by the
        key; the clear-signed text, or b""."""
        # The signed text on standard output, gpg's status lines and
        # messages on its standard error.
        done = subprocess.run(["gpg", "--batch", "--no-autostart", "--status-fd", "2", "--output", "-"] +
                              (["--verify", signature, signed] if signed else ["--decrypt", signature]),
                              env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        lines = done.stderr.decode(errors="replace").splitlines()
        status = [line.split()[1:] for line in lines if line.startswith("[GNUPG:] ") and len(line.split()) > 1]
        good = [v for v in status if v[0] == "VALIDSIG" and len(v) >= 11 and v[10] == self.fingerprint]
        refused = [self.REFUSED[v[0]] for v in status if v[0] in self.REFUSED]
        why = None
        if refused:
            why = f"gpg: the signature is {refused[0]}"
        elif done.returncode != 0 or not good or not any(v[0] == "GOODSIG" for v in status):
            why = ([line for line in lines if not line.startswith("[GNUPG:] ")] or ["gpg failed"])[-1]
        elif len(good) != len([v for v in status if v[0] == "VALIDSIG"]):
            why = "it also carries a signature by another key"
        elif any(v[8] not in self.STRONG_DIGESTS for v in good):
            why = f"its digest is a weak one (OpenPGP hash algorithm {good[0][8]})"
        if why:
            self.ctx.fault(name, f"is a good signature by {self.whose()} ({self.fingerprint})", why)
            return b""
        return b"" if signed else done.stdout

    @staticmethod
    def rpm_found(key, state, ours):
        """One of rpm's signature lines as found: by whom, and whether good.
        rpm names the signer by the last 32 bits of its fingerprint alone."""
        if not any(f.endswith(key) for f in ours):
            return f"by another key (key ID {key}{', not in the check' if state == 'NOKEY' else ''})"
        return f"by that key, {'good' if state == 'OK' else 'not good: ' + state}"

    def rpm_signed(self, name, path):
        """PATH carries a good signature by the key, its database's one key."""
        done = subprocess.run(["rpmkeys", "--dbpath", self.db, "--checksig", "-v", path],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        signatures = re.findall(r"^\s+(?:Header|Payload)? ?V4 \S+ Signature, key ID ([0-9a-f]+): (\S+)$", done.stdout, re.M)
        ours = [f.lower() for f in self.fingerprints]
        if not signatures:
            self.ctx.fault(name, f"is signed by {self.whose()}", "it carries no signature")
        elif done.returncode != 0 or any(state != "OK" for _, state in signatures) or not \
                all(any(f.endswith(key) for f in ours) for key, _ in signatures):
            self.ctx.fault(name, f"is signed by {self.whose()} ({self.fingerprint})",
                           "its signatures are " + ", ".join(self.rpm_found(k, s, ours) for k, s in signatures))
        elif self.unfit:
            self.ctx.fault(name, f"is signed by {self.whose()} ({self.fingerprint}), fit to sign", self.unfit)
