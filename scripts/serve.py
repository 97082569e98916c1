#!/usr/bin/env python3
"""Serves the browser build's folder on 127.0.0.1 with cache headers that let a
new release reach installed games, and compressed text and wasm.

- A file asked for with the release's hash ("?v=HASH", as the page asks for the
  game's script, wasm and data) never changes under that address: it may be
  kept for a year.
- Everything else (the page, the service worker, the manifest, the icons, the
  font) is revalidated on every use, so a new release is seen at once; an
  unchanged file answers 304 from its ETag.
- Text, JavaScript, JSON, SVG, wasm, the data pack and the font go compressed
  to browsers that accept it: brotli where the build left a FILE.br beside the
  file (scripts/web.sh makes them), else gzip.

Usage: scripts/serve.py DIR [--port N] (0 picks a free port; the address is
printed on standard error).
"""
import argparse
import email.utils
import gzip
import hashlib
import http.server
import mimetypes
import os
import sys
import threading
import urllib.parse

TYPES = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".wasm": "application/wasm",
    ".data": "application/octet-stream",
    ".png": "image/png",
    ".svg": "image/svg+xml",
    ".ttf": "font/ttf",
    ".webmanifest": "application/manifest+json",
    ".json": "application/json",
    ".txt": "text/plain; charset=utf-8",
    ".woff2": "font/woff2",
}
COMPRESSED = {".html", ".js", ".wasm", ".data", ".svg", ".webmanifest", ".json", ".txt", ".ttf"}
YEAR = "public, max-age=31536000, immutable"
REVALIDATE = "no-cache"


class Files:
    """Whole files and their compressed forms, kept while their size and time hold."""

    def __init__(self):
        self.lock = threading.Lock()
        self.kept = {}

    def get(self, path):
        st = os.stat(path)
        key = (st.st_mtime_ns, st.st_size)
        with self.lock:
            hit = self.kept.get(path)
            if hit and hit[0] == key:
                return hit[1]
        with open(path, "rb") as f:
            data = f.read()
        entry = {"data": data, "etag": hashlib.sha256(data).hexdigest()[:20], "mtime": st.st_mtime, "gz": None, "br": None}
        if os.path.splitext(path)[1] in COMPRESSED:
            entry["gz"] = gzip.compress(data, 9, mtime=0)
            br = path + ".br"
            if os.path.isfile(br) and os.stat(br).st_mtime_ns >= st.st_mtime_ns:
                with open(br, "rb") as f:
                    entry["br"] = f.read()
        with self.lock:
            self.kept[path] = (key, entry)
        return entry


def handler(root, files):
    class Handler(http.server.BaseHTTPRequestHandler):
        server_version = "bloomchain"
        sys_version = ""

        def log_message(self, fmt, *args):  # quiet: the tests read standard error
            pass

        def do_HEAD(self):
            self.answer(body=False)

        def do_GET(self):
            self.answer(body=True)

        def answer(self, body):
            url = urllib.parse.urlsplit(self.path)
            rel = urllib.parse.unquote(url.path)
            if rel.endswith("/"):
                rel += "index.html"
            path = os.path.realpath(os.path.join(root, rel.lstrip("/")))
            if not path.startswith(root + os.sep) or not os.path.isfile(path):
                self.send_error(404)
                return
            entry = files.get(path)
            ext = os.path.splitext(path)[1]
            hashed = "v" in urllib.parse.parse_qs(url.query)
            accepted = [e.split(";")[0].strip() for e in self.headers.get("Accept-Encoding", "").split(",")]
            coding = "br" if entry["br"] is not None and "br" in accepted else \
                "gzip" if entry["gz"] is not None and "gzip" in accepted else None
            etag = '"' + entry["etag"] + ("-" + coding if coding else "") + '"'
            unchanged = etag in self.headers.get("If-None-Match", "")
            self.send_response(304 if unchanged else 200)
            self.send_header("Cache-Control", YEAR if hashed else REVALIDATE)
            self.send_header("ETag", etag)
            self.send_header("Last-Modified", email.utils.formatdate(entry["mtime"], usegmt=True))
            if entry["gz"] is not None:
                self.send_header("Vary", "Accept-Encoding")
            if unchanged:
                self.end_headers()
                return
            data = entry["br"] if coding == "br" else entry["gz"] if coding == "gzip" else entry["data"]
            self.send_header("Content-Type", TYPES.get(ext) or mimetypes.guess_type(path)[0] or "application/octet-stream")
            if coding:
                self.send_header("Content-Encoding", coding)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            if body:
                self.wfile.write(data)

    return Handler


def main():
    ap = argparse.ArgumentParser(description="Serves the browser build on 127.0.0.1.")
    ap.add_argument("dir")
    ap.add_argument("--port", type=int, default=8080)
    args = ap.parse_args()
    root = os.path.realpath(args.dir)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), handler(root, Files()))
    print(f"Bloomchain in the browser: http://127.0.0.1:{server.server_address[1]}/ (Ctrl+C stops the server)",
          file=sys.stderr, flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
