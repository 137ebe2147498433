"""The vendor's server for the update tests, on loopback: the manifest and the program file from
memory, at one system's addresses (docs/releasing.md); it can fall silent or stall a download.

Used by tests/release/release_guide_test.py (Linux) and tests/wine/update_test.py (Windows)."""
import http.server
import threading

# Each system's copies ask under their own addresses.
ADDRESSES = {
    "linux": ("/update/Keswin.txt", "/download/Orlapen.exe"),
    "windows": ("/update/windows/Keswin.txt", "/download/windows/Orlapen.exe"),
}


class Vendor:
    """`manifest` and `program` are served as they are when a request comes (None: 404)."""

    def __init__(self, system, port=0, hold_seconds=60):
        self.manifest_path, self.program_path = ADDRESSES[system]
        self.manifest = b""
        self.program = b""
        self.silent = False          # accept, never answer
        self.stall_download = False  # announce the length, send a little, then wait
        self.requests = []
        self.release = threading.Event()           # ends the waits of the two above
        self.download_stalled = threading.Event()  # a stalled download has sent its first bytes
        vendor = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                vendor.requests.append(self.path)
                if vendor.silent:
                    vendor.release.wait(hold_seconds)
                    return
                body = {vendor.manifest_path: vendor.manifest, vendor.program_path: vendor.program}.get(self.path)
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

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def url(self):
        return "http://127.0.0.1:%d" % self.port

    def stop(self):
        self.release.set()
        self.server.shutdown()
        self.server.server_close()
