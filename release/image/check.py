"""The container image's promises."""
import hashlib
import json
import os
import re
import tarfile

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
# The release's own files in each image: its entrypoint, and the
# tarball's copyright under usr/.
PROGRAM = IMAGE["entrypoint"][0].lstrip("/")
COPYRIGHT = "usr/" + model.member("copyright")


def image_carries(path):
    """The image's creation time and revision, from its annotations."""
    with tarfile.open(path, mode="r:") as t:
        annotations = json.loads(t.extractfile("index.json").read()).get("annotations", {})
    created = annotations.get("org.opencontainers.image.created", "")
    epoch = model.epoch_of(created) if created else None
    return epoch, annotations.get("org.opencontainers.image.revision")


FORMATS = {"image": {"files": "release", "licence": "image", "holds": "linux", "glibc": True, "carries": image_carries}}


def image_annotations(ctx, what, where, found, ver, release):
    """The org.opencontainers.image annotations (or labels) of the image:
    exactly the promised ones, the homepage as the other files give it."""
    values = dict(version=ver, commit=release.commit, summary=model.description()[0],
                  licences=PROMISES["licences"]["image"],
                  created=model.iso_time(release.epoch))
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


KEYS = {what: set(keys) for what, keys in IMAGE["json_keys"].items()}
DIGEST = re.compile(r"sha256:[0-9a-f]{64}")


def strict_json(data, what):
    """DATA as podman's Go decoder reads it, or Broken: Go matches a key
    whatever its case and keeps the last of two, where Python keeps the
    last of the same spelling alone; a key given twice in any case is
    refused, as are text that is not UTF-8 and the non-JSON numbers
    Python takes (NaN, Infinity)."""
    def pairs(items):
        seen = {}
        for key, _ in items:
            if key.casefold() in seen:
                raise Broken(f"its {what} gives the key {key} twice (also as {seen[key.casefold()]}), "
                             "which Go reads as one, the last")
            seen[key.casefold()] = key
        return dict(items)

    def constant(word):
        raise Broken(f"its {what} holds {word}, which is no JSON")
    try:
        return json.loads(data.decode("utf-8"), object_pairs_hook=pairs, parse_constant=constant)
    except (UnicodeDecodeError, ValueError, RecursionError) as e:
        raise Broken(f"its {what} is not JSON: {type(e).__name__}: {e}") from None


def keyed(value, what):
    """VALUE, an object of exactly the promised keys of WHAT (KEYS), or
    Broken: a key the makers never write (a descriptor's urls, a Cmd) is
    one an installer may act on."""
    if not isinstance(value, dict):
        raise Broken(f"its {what} is not an object")
    if set(value) - KEYS[what] or (KEYS[what] - set(value)):
        raise Broken(f"its {what} has the keys {', '.join(sorted(value))}, not {', '.join(sorted(KEYS[what]))}")
    return value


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
    if "index.json" not in by_path or "oci-layout" not in by_path:
        raise Broken("no index.json and oci-layout")
    layout = keyed(strict_json(by_path["oci-layout"], "oci-layout"), "oci-layout")
    if layout.get("imageLayoutVersion") != "1.0.0":
        ctx.fault(name, "is an OCI image layout 1.0.0", layout.get("imageLayoutVersion", "none"))
    used = set()

    def blob(descriptor, kind):
        digest = descriptor.get("digest")
        # Go refuses another spelling (SHA256:...), and podman then reads
        # the archive as another format.
        if not isinstance(digest, str) or not DIGEST.fullmatch(digest):
            raise Broken(f"its {kind}'s digest is not sha256:<64 hex digits>: {digest!r}")
        digest = digest.split(":", 1)[1]
        if digest not in blobs:
            raise Broken(f"its {kind} sha256:{digest} is not in it")
        if descriptor.get("size") != len(blobs[digest]):
            ctx.fault(name, f"each descriptor's size is its blob's ({kind})", f"{descriptor.get('size')} for {len(blobs[digest])}")
        used.add(digest)
        return blobs[digest]
    top = keyed(strict_json(by_path["index.json"], "index.json"), "index.json")
    image_annotations(ctx, name, "index.json", top.get("annotations"), ver, release)
    refs = top.get("manifests", [])
    if not isinstance(refs, list) or len(refs) != 1:
        raise Broken("index.json names not one image index")
    keyed(refs[0], "index.json's descriptor")
    # One name for both platforms: podman load takes an archive of one name.
    if refs[0].get("mediaType") != "application/vnd.oci.image.index.v1+json" \
            or refs[0].get("annotations") != {"org.opencontainers.image.ref.name": IMAGE["ref_name"].format(version=ver)}:
        ctx.fault(name, f"index.json names its image index {IMAGE['ref_name'].format(version=ver)}",
                  f"{refs[0].get('mediaType')} {refs[0].get('annotations')}")
    index = keyed(strict_json(blob(refs[0], "image index"), "image index"), "image index")
    image_annotations(ctx, name, "image index", index.get("annotations"), ver, release)
    by_arch = {}
    for entry in index.get("manifests") if isinstance(index.get("manifests"), list) else []:
        keyed(entry, "image index's descriptor")
        by_arch.setdefault(keyed(entry["platform"], "platform").get("architecture"), []).append(entry)
    if sorted(by_arch) != sorted(ARCH[x["arch"]]["oci"] for x in linux) or any(len(e) != 1 for e in by_arch.values()):
        ctx.fault(name, "has one image per Linux target", sorted(map(str, by_arch)))
    for target in linux:
        a = ARCH[target["arch"]]
        if a["oci"] not in by_arch:
            continue
        what = f"{name} ({a['oci']})"
        entry = by_arch[a["oci"]][0]
        manifest = keyed(strict_json(blob(entry, "manifest"), "manifest"), "manifest")
        image_annotations(ctx, what, "manifest", manifest.get("annotations"), ver, release)
        config = keyed(strict_json(blob(keyed(manifest["config"], "config descriptor"), "config"), "config"), "config")
        settings = keyed(config["config"], "config's settings")
        keyed(config["rootfs"], "rootfs")
        for event in config["history"] if isinstance(config["history"], list) else [None]:
            keyed(event, "history")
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
        if not isinstance(layers, list) or len(layers) != 1:
            ctx.fault(what, "has one layer", len(layers) if isinstance(layers, list) else layers)
            continue
        compressed = blob(keyed(layers[0], "layer descriptor"), "layer")
        layer = decompress(compressed, "gz")
        diff_ids = config.get("rootfs", {}).get("diff_ids")
        if diff_ids != ["sha256:" + hashlib.sha256(layer).hexdigest()]:
            ctx.fault(what, "its config's diff_ids are its layers' uncompressed sha256", diff_ids)
        libs = f"lib/{a['triplet']}"
        expected = [("d", 0o755, "lib"), ("d", 0o755, libs), ("f", 0o755, f"{libs}/{a['loader']}")]
        expected += [("f", 0o755, f"{libs}/{lib}") for lib in PROMISES["glibc_libraries"]]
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
        entrypoint = settings.get("Entrypoint")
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
        if COPYRIGHT in files:
            ctx.must_agree(target["name"], "copyright file", what, files[COPYRIGHT])
        if PROGRAM in files:
            ctx.must_agree(target["name"], "program", what, files[PROGRAM])
            check_program(ctx, what, files[PROGRAM], target)
    # The outer tar holds the layout alone: oci-layout, index.json and the
    # blobs they reach, no other (a docker-archive manifest.json, which
    # podman would read where the layout fails).
    want = {"oci-layout", "index.json", "blobs", "blobs/sha256"} | {f"blobs/sha256/{d}" for d in used}
    got = {m.path for m in outer}
    if got != want:
        ctx.fault(name, "holds exactly oci-layout, index.json and the blobs they reach",
                  ", ".join(sorted(got ^ want)))
