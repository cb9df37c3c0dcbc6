#!/usr/bin/env python3
"""Downloads one source distribution from the package index pip is set to
use, without building or running any of it, and keeps it only if its
sha256 is the pinned one:

    tools/pypi-sdist.py NAME FILE SHA256 DEST

pip would run the distribution's setup.py to read its metadata; this reads
the index's page for NAME (PEP 691 JSON, or the PEP 503 HTML page) and
fetches FILE from it. The index is pip's own setting (PIP_INDEX_URL, or
index-url in pip's configuration), else pip's default. DEST/FILE appears
only with the right bytes; a wrong file is named with both hashes."""
import hashlib
import html.parser
import json
import os
import re
import ssl
import subprocess
import sys
import tempfile
import urllib.parse
import urllib.request


def index_url():
    if os.environ.get("PIP_INDEX_URL"):
        return os.environ["PIP_INDEX_URL"]
    out = subprocess.run([sys.executable, "-m", "pip", "config", "list"],
                         capture_output=True, text=True).stdout
    found = {}
    for line in out.splitlines():
        key, _, value = line.partition("=")
        scope, _, name = key.rpartition(".")
        if name == "index-url":
            found[scope] = value.strip("'\"")
    for scope in (":env:", "site", "user", "global"):
        if scope in found:
            return found[scope]
    from pip._internal.models.index import PyPI
    return PyPI.simple_url


class Links(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.links = []

    def handle_starttag(self, tag, attrs):
        if tag == "a":
            self.links.extend(v for k, v in attrs if k == "href" and v)


def file_url(page_url, body, content_type, name):
    if "json" in content_type:
        for entry in json.loads(body)["files"]:
            if entry["filename"] == name:
                return urllib.parse.urljoin(page_url, entry["url"])
        return None
    parser = Links()
    parser.feed(body.decode("utf-8", "replace"))
    for link in parser.links:
        url = urllib.parse.urljoin(page_url, link)
        if urllib.parse.unquote(urllib.parse.urlsplit(url).path).rsplit("/", 1)[-1] == name:
            return url.split("#", 1)[0]
    return None


def main():
    if len(sys.argv) != 5:
        sys.exit("usage: pypi-sdist.py NAME FILE SHA256 DEST")
    project, name, expected, dest = sys.argv[1:]
    context = ssl.create_default_context(cafile=os.environ.get("PIP_CERT") or None)
    project = re.sub(r"[-_.]+", "-", project).lower()
    page = index_url().rstrip("/") + f"/{project}/"
    if urllib.parse.urlsplit(page).scheme == "file":
        # A folder of the index on disk, as pip reads one.
        page += "index.html"
    request = urllib.request.Request(page, headers={
        "Accept": "application/vnd.pypi.simple.v1+json, text/html;q=0.1"})
    try:
        with urllib.request.urlopen(request, context=context, timeout=180) as response:
            url = file_url(response.geturl(), response.read(), response.headers.get("Content-Type", ""), name)
        if not url:
            sys.exit(f"fetch: the index's page for {project} has no {name}")
        digest = hashlib.sha256()
        with tempfile.NamedTemporaryFile(dir=dest, prefix=".part-", delete=False) as part, \
                urllib.request.urlopen(url, context=context, timeout=180) as response:
            while chunk := response.read(1 << 20):
                digest.update(chunk)
                part.write(chunk)
    except OSError as error:
        sys.exit(f"fetch: cannot download {name}: {error}")
    if digest.hexdigest() != expected:
        os.unlink(part.name)
        sys.exit(f"fetch: {name} has the wrong sha256: expected {expected}, got {digest.hexdigest()}; deleted, not used")
    os.chmod(part.name, 0o644)
    os.rename(part.name, os.path.join(dest, name))


if __name__ == "__main__":
    main()
