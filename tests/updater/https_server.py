"""A loopback HTTPS server for the updater's tests.

Routes come from a JSON file read anew on every request, so a test changes what is served by
rewriting it: {"/path": {"status": 200, "file": "/abs/file", "type": "application/json"}} or with
"body" (text) instead of "file". Unknown paths answer 404. Every request is appended to the log
file as one JSON line {"path": ..., "accept": ...}. The chosen port is written to the port file.
"""
import argparse
import http.server
import json
import os
import ssl


def main():
    parser = argparse.ArgumentParser()
    for name in ("cert", "key", "routes", "log", "port_file"):
        parser.add_argument("--" + name.replace("_", "-"), required=True)
    args = parser.parse_args()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            with open(args.log, "a", encoding="utf-8") as log:
                log.write(json.dumps({"path": self.path, "accept": self.headers.get("Accept")}) + "\n")
            with open(args.routes, encoding="utf-8") as f:
                routes = json.load(f)
            route = routes.get(self.path)
            if route is None:
                route = {"status": 404, "body": "not found", "type": "text/plain"}
            status = route.get("status", 200)
            if "file" in route:
                with open(route["file"], "rb") as f:
                    body = f.read()
            else:
                body = route.get("body", "").encode("utf-8")
            self.send_response(status)
            if status == 204:
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            self.send_header("Content-Type", route.get("type", "application/octet-stream"))
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *_):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    tmp = args.port_file + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(str(server.server_address[1]))
    os.rename(tmp, args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
