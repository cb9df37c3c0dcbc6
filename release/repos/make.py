"""The release's signatures and its apt and yum repositories:

    make(None, ctx)     beside the release files and their SHA256SUMS in
                        ctx.out: apt/, yum/, and with a signing key
                        SHA256SUMS.asc and the key's public half

release/repos/make-repos.sh makes them, with the tools apt and yum sites
have (apt-ftparchive, createrepo_c, gpg, rpmsign); it says what it takes
(DEVICE_SURVEY_SIGNING_KEY) and writes."""
import os
import subprocess

from common.context import MakeError


# Its step of make release: last, as it signs SHA256SUMS; its check
# publishes and installs a copy (common/registry.py, STEP).
STEP = {"phase": "signs", "takes": [], "makes": ["apt", "yum", "SHA256SUMS.asc", "{key}"],
        "uses": [["repos", "repos/install.sh", "{files}", "{scratch}"]]}


def make(target, ctx):
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "make-repos.sh")
    done = subprocess.run([script, ctx.out], env=dict(os.environ, SOURCE_DATE_EPOCH=str(ctx.epoch)))
    if done.returncode != 0:
        raise MakeError(f"make-repos.sh failed (status {done.returncode})")
