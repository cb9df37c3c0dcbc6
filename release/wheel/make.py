"""A release target's wheel, from its staged install, with `wheel pack`
(PyPI's wheel, the pinned one):

    make(target, ctx)   ctx.out/the wheel, from ctx.inputs: staging (the
                        staged files) and wheel-tool (the wheel tool's
                        import path, ":"-separated)

The staging holds what the target's other release files hold:
bin/device-survey, share/man/man1/device-survey.1.gz and
share/doc/device-survey/ (Linux), or device-survey.exe with its runtime DLL,
copyright.txt and CUDA-runtime-License.txt (Windows). The program (and the
DLL beside it) becomes a script of the wheel, so that pip puts it on PATH;
the man page and documentation become data under the environment's
share/; the licences go to .dist-info/licenses/. Its tags are the target's
(release/model), its summary doc/description's, and its description on
PyPI the README's opening and its sample report; the licence (an SPDX
expression), homepage and maintainer ("Name <email>") are ctx's.
"""
import os
import shutil
import subprocess
import sys
import tempfile

import model
from common.context import MakeError

# The distribution's name in the wheel's folders: the package's, "-" as "_".
NAME = model.PACKAGE.replace("-", "_")


def readme_description(path):
    """The README up to its Quick start, and its sample report section."""
    text = open(path, encoding="utf-8").read()
    opening = text.split("\n## Quick start", 1)[0].strip()
    sample = text.split("\n## Sample report", 1)[1]
    fence = sample.index("```")
    end = sample.index("```", fence + 3) + 3
    return opening + "\n\n## Sample report\n\n" + sample[:end].strip() + "\n"


def copy(src, dst, mode):
    os.makedirs(os.path.dirname(dst), exist_ok=True)
    shutil.copyfile(src, dst)
    os.chmod(dst, mode)


def make(target, ctx):
    if target is None:
        raise MakeError("a wheel is of a release target (--target)")
    staging, out_dir, version = ctx.input("staging"), ctx.out, ctx.version
    windows = target["windows"]
    work = tempfile.mkdtemp()
    try:
        root = os.path.join(work, f"{NAME}-{version}")
        folders = model.PROMISES["wheel_folders"]
        data = os.path.join(root, folders["data"].format(version=version))
        info = os.path.join(root, folders["info"].format(version=version))
        licenses = []
        if windows:
            for name in sorted(os.listdir(staging)):
                src = os.path.join(staging, name)
                if name.endswith((".exe", ".dll")):
                    copy(src, os.path.join(data, "scripts", name), 0o755)
                else:
                    copy(src, os.path.join(info, "licenses", name), 0o644)
                    licenses.append(name)
        else:
            program = model.member(model.PACKAGE)
            copy(os.path.join(staging, program), os.path.join(data, "scripts", os.path.basename(program)), 0o755)
            for folder, _, files in os.walk(os.path.join(staging, "share")):
                for name in files:
                    src = os.path.join(folder, name)
                    rel = os.path.relpath(src, staging)
                    copy(src, os.path.join(data, "data", rel), 0o644)
            copy(os.path.join(staging, model.member("copyright")), os.path.join(info, "licenses", "copyright"), 0o644)
            licenses.append("copyright")

        rule = model.PROMISES["wheel"]
        platform = rule["platform_classifier"]["windows" if windows else "linux"]
        headers = [
            ("Metadata-Version", rule["metadata_version"]),
            ("Name", model.PACKAGE),
            ("Version", version),
            ("Summary", model.description()[0]),
            ("Maintainer-email", ctx.maintainer),
            ("License-Expression", ctx.licence),
        ]
        headers += [("License-File", name) for name in licenses]
        headers += [
            ("Project-URL", f"Homepage, {ctx.homepage}"),
        ]
        headers += [("Classifier", c.format(platform=platform)) for c in rule["classifiers"]]
        headers += [("Description-Content-Type", rule["description_content_type"])]
        os.makedirs(info, exist_ok=True)
        with open(os.path.join(info, "METADATA"), "w", encoding="utf-8", newline="\n") as f:
            for key, value in headers:
                f.write(f"{key}: {value}\n")
            f.write("\n" + readme_description(os.path.join(model.REPO, "README.md")))
        with open(os.path.join(info, "WHEEL"), "w", encoding="utf-8", newline="\n") as f:
            f.write(f"Wheel-Version: 1.0\nGenerator: {model.PACKAGE}\nRoot-Is-Purelib: false\n")
            for tag in model.wheel_tags(target):
                f.write(f"Tag: {tag}\n")
        for folder, dirs, files in os.walk(root):
            for name in dirs:
                os.chmod(os.path.join(folder, name), 0o755)
            for name in files:
                path = os.path.join(folder, name)
                if not os.stat(path).st_mode & 0o100:
                    os.chmod(path, 0o644)
        packed = subprocess.run([sys.executable, "-m", "wheel", "pack", "--dest-dir", out_dir, root],
                                env=dict(os.environ, PYTHONPATH=ctx.input("wheel-tool")))
        if packed.returncode != 0:
            raise MakeError(f"wheel pack failed (status {packed.returncode})")
    finally:
        shutil.rmtree(work)
