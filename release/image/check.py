"""The container image's promises."""
import hashlib
import json
import os
import time

import model
from common.context import Broken
from common.linux import check_program, members_as_promised
from common.reading import decompress, tar_read

ARCH, PROMISES = model.ARCH, model.PROMISES
IMAGE = PROMISES["image"]
HOLDS_IMAGE = ("holds exactly the program, glibc's libraries and loader, both copyright files, glibc's source note, "
               "the empty /dev, /proc, /sys and /tmp, and /etc/passwd and /etc/group")
IMAGE_PASSWD = model.lines_file("passwd")
IMAGE_GROUP = model.lines_file("group")


def image_annotations(ctx, what, where, found, ver, release):
    """The org.opencontainers.image annotations (or labels) of the image:
    exactly the promised ones, the homepage as the other files give it."""
    values = dict(version=ver, commit=release.commit, summary=model.description()[0],
                  licences=PROMISES["licences"]["image"],
                  created=time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(release.epoch)))
    found = found if isinstance(found, dict) else {}
    for key, template in IMAGE["annotations"].items():
        if template == "{homepage}":
            if not found.get(key):
                ctx.fault(what, f"its {where} has {key}", "none")
            continue
        value = template.format(**values)
        if found.get(key) != value:
            ctx.fault(what, f"its {where} {key} is {value}", found.get(key, "none"))
    for key in sorted(set(found) - set(IMAGE["annotations"])):
        ctx.fault(what, f"its {where} has only the promised annotations", key)


def check(file, target, ctx):
    """The image: an index of one image a Linux target."""
    name, path, epoch, ver, linux, release = file, ctx.path(file), ctx.epoch, ctx.version, ctx.linux, ctx.release
    with open(path, "rb") as f:
        outer = tar_read(ctx, name, f.read())
    blobs = {}
    for m in outer:
        if m.kind == "f" and m.path.startswith("blobs/sha256/"):
            if hashlib.sha256(m.data).hexdigest() != m.path.rsplit("/", 1)[1]:
                ctx.fault(name, "every blob is named by its sha256", m.path)
            blobs[m.path.rsplit("/", 1)[1]] = m.data
    by_path = {m.path: m.data for m in outer if m.kind == "f"}
    layout = json.loads(by_path.get("oci-layout", b"{}") or b"{}")
    if layout.get("imageLayoutVersion") != "1.0.0":
        ctx.fault(name, "is an OCI image layout 1.0.0", layout.get("imageLayoutVersion", "none"))
    if "index.json" not in by_path:
        raise Broken("no index.json")

    def blob(descriptor, kind):
        if not isinstance(descriptor, dict) or not isinstance(descriptor.get("digest"), str):
            raise Broken(f"a {kind} descriptor without a digest")
        digest = descriptor["digest"].split(":", 1)[-1]
        if digest not in blobs:
            raise Broken(f"its {kind} {descriptor['digest']} is not in it")
        if descriptor.get("size") != len(blobs[digest]):
            ctx.fault(name, f"each descriptor's size is its blob's ({kind})", f"{descriptor.get('size')} for {len(blobs[digest])}")
        return blobs[digest]
    top = json.loads(by_path["index.json"])
    image_annotations(ctx, name, "index.json", top.get("annotations"), ver, release)
    refs = top.get("manifests", [])
    if len(refs) != 1 or not isinstance(refs[0], dict):
        raise Broken("index.json names not one image index")
    # One name for both platforms: podman load takes an archive of one name.
    if refs[0].get("mediaType") != "application/vnd.oci.image.index.v1+json" \
            or refs[0].get("annotations") != {"org.opencontainers.image.ref.name": IMAGE["ref_name"].format(version=ver)}:
        ctx.fault(name, f"index.json names its image index {IMAGE['ref_name'].format(version=ver)}",
                  f"{refs[0].get('mediaType')} {refs[0].get('annotations')}")
    index = json.loads(blob(refs[0], "image index"))
    image_annotations(ctx, name, "image index", index.get("annotations"), ver, release)
    by_arch = {}
    for entry in index.get("manifests", []):
        by_arch.setdefault(entry.get("platform", {}).get("architecture"), []).append(entry)
    if sorted(by_arch) != sorted(ARCH[x["arch"]]["oci"] for x in linux) or any(len(e) != 1 for e in by_arch.values()):
        ctx.fault(name, "has one image per Linux target", sorted(map(str, by_arch)))
    for target in linux:
        a = ARCH[target["arch"]]
        if a["oci"] not in by_arch:
            continue
        what = f"{name} ({a['oci']})"
        entry = by_arch[a["oci"]][0]
        manifest = json.loads(blob(entry, "manifest"))
        image_annotations(ctx, what, "manifest", manifest.get("annotations"), ver, release)
        config = json.loads(blob(manifest.get("config"), "config"))
        settings = config.get("config", {})
        image_annotations(ctx, what, "config's labels", settings.get("Labels"), ver, release)
        if (config.get("architecture"), config.get("os")) != (a["oci"], "linux") \
                or entry.get("platform", {}).get("os") != "linux":
            ctx.fault(what, f"its config and index entry say linux/{a['oci']}",
                      f"{config.get('os')}/{config.get('architecture')}, index {entry.get('platform')}")
        if settings.get("User") != IMAGE["user"]:
            ctx.fault(what, f"runs as the unprivileged user {IMAGE['user']}", settings.get("User", "root"))
        if settings.get("Env") != IMAGE["env"]:
            ctx.fault(what, f"its environment is {' '.join(IMAGE['env'])}", settings.get("Env"))
        layers = manifest.get("layers", [])
        if len(layers) != 1:
            ctx.fault(what, "has one layer", len(layers))
            continue
        compressed = blob(layers[0], "layer")
        layer = decompress(compressed, "gz")
        diff_ids = config.get("rootfs", {}).get("diff_ids")
        if diff_ids != ["sha256:" + hashlib.sha256(layer).hexdigest()]:
            ctx.fault(what, "its config's diff_ids are its layers' uncompressed sha256", diff_ids)
        libs = f"lib/{a['triplet']}"
        expected = [("d", 0o755, "lib"), ("d", 0o755, libs), ("f", 0o755, f"{libs}/{a['loader']}")]
        expected += [("f", 0o755, f"{libs}/{lib}") for lib in IMAGE["glibc_libraries"]]
        if os.path.dirname(a["loader_link"]) != "lib":
            expected.append(("d", 0o755, os.path.dirname(a["loader_link"])))
        expected.append(("l", 0o777, a["loader_link"]))
        # The program, its copyright file, glibc's, the note of glibc's
        # source, the user and group files; and what an unprivileged
        # runtime binds onto.
        expected += model.members_of("image")
        expected += [("d", int(mode, 8), folder) for folder, mode in IMAGE["mount_points"].items()]
        link = (a["loader_link"], f"/{libs}/{a['loader']}")
        members = tar_read(ctx, what, layer, links=[link, (link[0], os.path.relpath(f"/{libs}/{a['loader']}",
                                                                                "/" + os.path.dirname(link[0])))])
        files = members_as_promised(ctx, what, members, epoch, expected, "", holds=HOLDS_IMAGE)
        for path, text in (("etc/passwd", IMAGE_PASSWD), ("etc/group", IMAGE_GROUP)):
            if path in files and files[path] != text:
                ctx.fault(what, f"its /{path} is root's and nobody's (65534) entries alone", files[path][:80])
        entrypoint = settings.get("Entrypoint") or settings.get("Cmd") or []
        if entrypoint != IMAGE["entrypoint"] or IMAGE["entrypoint"][0][1:] not in files:
            ctx.fault(what, f"its entrypoint is its {IMAGE['entrypoint'][0]}", entrypoint)
        # The glibc it holds is the release's input, and the note of its
        # source names that input's version and place in the archive.
        libc6 = release.inputs.get(f"libc6-{a['oci']}")
        note = files.get("usr/share/doc/libc6/source", b"").decode(errors="replace")
        if not libc6:
            ctx.fault(what, f"its glibc is an input the .buildinfo records (libc6-{a['oci']})", "none")
        else:
            source = IMAGE["glibc_source"]
            want = IMAGE["glibc_note"].format(package=IMAGE["glibc_package"], package_version=libc6, oci=a["oci"],
                                              source=source, source_version=libc6,
                                              pool=model.debian_pool(source),
                                              plain_version=libc6.split(":", 1)[-1])
            if note != want:
                ctx.fault(what, f"its usr/share/doc/libc6/source names libc6 {libc6}, its source glibc {libc6} and where the archive publishes it",
                          note.splitlines()[1] if len(note.splitlines()) > 1 else "no note")
        if "usr/share/doc/device-survey/copyright" in files:
            ctx.carried(target["name"], "copyright file", what, files["usr/share/doc/device-survey/copyright"])
        if "usr/bin/device-survey" in files:
            ctx.carried(target["name"], "program", what, files["usr/bin/device-survey"])
            check_program(ctx, what, files["usr/bin/device-survey"], target)
