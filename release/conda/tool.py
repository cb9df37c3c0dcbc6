"""The conda ecosystem's libraries at work for the conda maker, its check
and its check in use, run by a Python that has them (their pinned wheels,
tools/inputs.lock), never the one that runs the maker or the check:

    tool.py [--path DIR]... compress LEVEL IN OUT      zstd, at LEVEL
    tool.py [--path DIR]... decompress LIMIT IN OUT    one zstd frame, at
                                                       most LIMIT bytes out
    tool.py [--path DIR]... index CHANNEL              repodata.json of each
                                                       subdir (py-rattler)
    tool.py [--path DIR]... install CHANNEL PREFIX PLATFORM WANTED CACHE
                                                       WANTED (a package,
                                                       with a version
                                                       range) solved from
                                                       CHANNEL alone and
                                                       installed, the
                                                       repodata and packages
                                                       cached in CACHE
                                                       (py-rattler)

--path puts DIR first on the module path (an unpacked wheel). Exit status
1, with one line on standard error, where the library refuses."""
import asyncio
import os
import sys


def compress(level, source, out):
    import zstandard
    with open(source, "rb") as f:
        data = f.read()
    with open(out, "wb") as f:
        f.write(zstandard.ZstdCompressor(level=int(level), write_content_size=True, write_checksum=True).compress(data))


def decompress(limit, source, out):
    import zstandard
    limit = int(limit)
    with open(source, "rb") as f:
        data = f.read()
    # One frame, read in chunks: a frame that says nothing of its size, or
    # lies, still stops at LIMIT.
    reader = zstandard.ZstdDecompressor().decompressobj()
    out_data = bytearray()
    for i in range(0, len(data), 1 << 16):
        out_data += reader.decompress(data[i:i + (1 << 16)])
        if len(out_data) > limit:
            raise ValueError(f"decompresses past {limit >> 20} MiB")
    if not reader.eof:
        raise ValueError("its zstd frame is cut short")
    if reader.unused_data:
        raise ValueError("holds bytes after its zstd frame")
    with open(out, "wb") as f:
        f.write(out_data)


def index(channel):
    from rattler.index import index_fs
    asyncio.run(index_fs(channel, write_zst=False, write_shards=False, force=True))


def install(channel, prefix, platform, wanted, cache):
    from rattler import Channel, Gateway, Platform, VirtualPackage, install as rattler_install, solve
    platforms = [Platform(platform), Platform("noarch")]
    records = asyncio.run(solve([Channel(channel)], [wanted], platforms=platforms,
                                gateway=Gateway(cache_dir=os.path.join(cache, "repodata")),
                                virtual_packages=VirtualPackage.detect()))
    asyncio.run(rattler_install(records, target_prefix=prefix, cache_dir=os.path.join(cache, "packages"),
                                show_progress=False, execute_link_scripts=False))
    for r in records:
        print(f"{r.name.normalized} {r.version} {r.build}")


def main():
    args = sys.argv[1:]
    while args[:1] == ["--path"]:
        sys.path.insert(0, args[1])
        args = args[2:]
    commands = {"compress": (compress, 3), "decompress": (decompress, 3), "index": (index, 1), "install": (install, 5)}
    if not args or args[0] not in commands or len(args) != commands[args[0]][1] + 1:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    try:
        commands[args[0]][0](*args[1:])
    except Exception as e:  # noqa: BLE001 - the library's refusal, said in one line
        print(f"conda tool: {args[0]}: {type(e).__name__}: {e}", file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
