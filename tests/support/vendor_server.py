"""The vendor's server for the update tests, on loopback: the manifest and the program file from
memory, at one system's addresses (docs/releasing.md: "linux", "windows" for the 64-bit Windows
program, "windows-x86" for the 32-bit one); it can fall silent, stall a download or hold
the manifest's answer until the test lets it go.

A program built for the loopback port asks that one port for the training site as well as for the
vendor. Given a site (the simulated site's port), the server passes every request that is not the
vendor's on to it and its answers back, so that such a program can study while the vendor falls
silent or holds its answer; those behaviours then apply to the vendor's addresses only.

Used by tests/release/release_guide_test.py (Linux) and tests/wine/update_test.py (Windows)."""
import http.client
import http.server
import threading
import time

# Each system's copies ask under their own addresses; on Windows, each processor's: the 64-bit
# program under "windows" (where every copy installed before the 32-bit build asks), the 32-bit one
# under "windows-x86".
ADDRESSES = {
    "linux": ("/update/Keswin.txt", "/download/Orlapen.exe"),
    "windows": ("/update/windows/Keswin.txt", "/download/windows/Orlapen.exe"),
    "windows-x86": ("/update/windows-x86/Keswin.txt", "/download/windows-x86/Orlapen.exe"),
}
# A Windows release carries the command-line program too, beside the program file.
PARTNERS = {
    "windows": "/download/windows/orlapen-cli.exe",
    "windows-x86": "/download/windows-x86/orlapen-cli.exe",
}
# Everything under these is the vendor's, whatever the system; the rest is the site's.
VENDOR_FOLDERS = ("/update/", "/download/")
# What goes through to the site and back: the sign-in lives in the cookie, a form in the body.
REQUEST_HEADERS = ("Cookie", "Content-Type")
ANSWER_HEADERS = ("Set-Cookie", "Content-Type", "Location")


class Vendor:
    """`manifest`, `program` and `partner` (the release's command-line program, Windows only) are
    served as they are when a request comes (None: 404)."""

    def __init__(self, system, port=0, hold_seconds=60, site=None):
        self.manifest_path, self.program_path = ADDRESSES[system]
        self.partner_path = PARTNERS.get(system)
        self.manifest = b""
        self.program = b""
        self.partner = None
        self.silent = False          # accept, never answer
        self.stall_download = False  # announce the length, send a little, then wait
        self.hold_manifest = False   # take the manifest request, answer once manifest_let_go is set
        self.requests = []           # the paths asked of the vendor (without a site: of the server)
        self.forwarded = []          # (method, path, status) of what went to the site
        self.release = threading.Event()           # ends the waits of silent and stall_download
        self.download_stalled = threading.Event()  # a stalled download has sent its first bytes
        self.download_sent = threading.Event()     # the whole program file has been sent
        self.manifest_held = threading.Event()     # a manifest request is being held
        self.manifest_let_go = threading.Event()   # the held manifest requests are answered now
        self.manifest_answered = threading.Event() # a held manifest answer has been sent
        self.manifest_answered_at = None           # when (time.monotonic()) it was sent
        self.site = site
        vendor = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                if vendor.site is not None and not self.path.startswith(VENDOR_FOLDERS):
                    self.forward()
                    return
                vendor.requests.append(self.path)
                if vendor.silent:
                    vendor.release.wait(hold_seconds)
                    return
                held = vendor.hold_manifest and self.path == vendor.manifest_path
                if held:
                    vendor.manifest_held.set()
                    vendor.manifest_let_go.wait(hold_seconds)
                body = {vendor.manifest_path: vendor.manifest, vendor.program_path: vendor.program,
                        vendor.partner_path: vendor.partner}.get(self.path)
                if body is None:
                    self.send_error(404)
                    return
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                if vendor.stall_download and self.path == vendor.program_path:
                    self.wfile.write(body[:1000])
                    self.wfile.flush()
                    vendor.download_stalled.set()
                    vendor.release.wait(hold_seconds)
                    return
                self.wfile.write(body)
                if self.path == vendor.program_path:
                    self.wfile.flush()
                    vendor.download_sent.set()
                if held:
                    self.wfile.flush()
                    vendor.manifest_answered_at = time.monotonic()
                    vendor.manifest_answered.set()

            def do_POST(self):
                self.site_only()

            def do_HEAD(self):
                self.site_only()

            def site_only(self):
                # The vendor itself answers GET alone, as the base class would.
                if vendor.site is not None and not self.path.startswith(VENDOR_FOLDERS):
                    self.forward()
                else:
                    self.send_error(501, "Unsupported method (%r)" % self.command)

            def forward(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else None
                headers = {name: self.headers[name] for name in REQUEST_HEADERS if self.headers[name] is not None}
                site = http.client.HTTPConnection("127.0.0.1", vendor.site, timeout=hold_seconds)
                try:
                    site.request(self.command, self.path, body=body, headers=headers)
                    answer = site.getresponse()
                    content = answer.read()
                    vendor.forwarded.append((self.command, self.path, answer.status))
                    self.send_response(answer.status)
                    for name, value in answer.getheaders():
                        if name.lower() in (wanted.lower() for wanted in ANSWER_HEADERS):
                            self.send_header(name, value)
                    self.send_header("Content-Length", str(len(content)))
                    self.end_headers()
                    if self.command != "HEAD":
                        self.wfile.write(content)
                finally:
                    site.close()

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def url(self):
        return "http://127.0.0.1:%d" % self.port

    def stop(self):
        self.release.set()
        self.manifest_let_go.set()
        self.server.shutdown()
        self.server.server_close()
