"""Listeners of the fake: HTTP and HTTPS, XTQ, and the control port (JSON).

Each listener serves one storage system, its State (server.state)."""

import base64
import json
import os
import socketserver
import ssl
import sys
import urllib.parse
from http.server import BaseHTTPRequestHandler

from fake_base import LOOPBACK, SERVLET_PATHS, XTQ_PROTOCOL, ControlError, mask_auth
from fake_scripts import cut_point, ending_fault, faults_of, record_reply

CONN_TIMEOUT = 120.0      # idle connection, seconds
HANDSHAKE_TIMEOUT = 30.0
MAX_BODY = 64 << 20

HTTP_REASONS = {200: "OK", 400: "Bad Request", 401: "Unauthorized", 404: "Not Found",
                405: "Method Not Allowed", 411: "Length Required", 500: "Internal Server Error",
                503: "Service Unavailable"}

# The ports of every storage system of the process, set at start-up.
PORTS = {}


def write_json(path, obj):
    """Writes obj as JSON to path through a temporary file (never half a file)."""
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(obj, f, sort_keys=True)
        f.write("\n")
    os.replace(tmp, path)


def apply_connect_fault(handler, transport):
    state = handler.server.state
    """Faults scripted for the moment of accepting (api "@connect").
    Returns True when the connection is finished."""
    chosen = state.connect_step(transport)
    if not chosen:
        return False
    sid, step = chosen
    state.record({"event": "connect-fault", "transport": transport, "conn": handler.conn_id,
                  "script": sid, "faults": faults_of(step)})
    try:
        return ending_fault(state, step, handler.request, handler.request.sendall)
    except OSError:
        return True


def peer_cn(sock):
    try:
        cert = sock.getpeercert()
    except (AttributeError, ValueError, ssl.SSLError):
        return None
    if not cert:
        return None
    for rdn in cert.get("subject", ()):
        for k, v in rdn:
            if k == "commonName":
                return v
    return None


class QuietServer(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    block_on_close = False
    allow_reuse_address = True
    request_queue_size = 128

    def __init__(self, handler, transport, state):
        self.transport = transport
        self.state = state
        socketserver.TCPServer.__init__(self, (LOOPBACK, 0), handler)

    def handle_error(self, request, client_address):
        if self.state.opts.verbose:
            socketserver.TCPServer.handle_error(self, request, client_address)


# --------------------------------------------------------------------------
# HTTP and HTTPS


class ApiHttpHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "fakefiler"
    timeout = CONN_TIMEOUT

    def setup(self):
        self.conn_id = self.server.state.new_conn()
        self.conn_requests = 0
        self.done = False
        self.peer = None
        transport = self.server.transport
        if apply_connect_fault(self, transport):
            self.done = True
        elif transport == "https":
            _, ctx = self.server.state.snapshot_config()
            try:
                self.request.settimeout(HANDSHAKE_TIMEOUT)
                self.request = ctx.wrap_socket(self.request, server_side=True)
                self.peer = peer_cn(self.request)
            except (OSError, ssl.SSLError, ValueError) as e:
                self.server.state.record({"event": "tls-error", "transport": transport, "conn": self.conn_id,
                              "error": str(e)})
                self.done = True
        BaseHTTPRequestHandler.setup(self)

    def handle(self):
        if not self.done:
            BaseHTTPRequestHandler.handle(self)

    def finish(self):
        try:
            BaseHTTPRequestHandler.finish(self)
        finally:
            # The server closes the socket it accepted; a TLS socket took
            # that one's descriptor over and is closed here.
            if isinstance(self.request, ssl.SSLSocket):
                self.request.close()

    def log_message(self, fmt, *args):
        if self.server.state.opts.verbose:
            sys.stderr.write("fakefiler: %s\n" % (fmt % args))

    def send_error(self, code, message=None, explain=None):
        # Malformed request lines and headers: logged, then the stock reply.
        self.server.state.record({"event": "bad-request", "transport": self.server.transport, "conn": self.conn_id,
                      "status": code, "error": message or HTTP_REASONS.get(code, "")})
        BaseHTTPRequestHandler.send_error(self, code, message, explain)

    def entry(self):
        e = {"event": "request", "transport": self.server.transport, "conn": self.conn_id,
             "conn_request": self.conn_requests, "method": self.command, "path": self.path,
             "headers": [[k, mask_auth(v) if k.lower() == "authorization" else v]
                         for k, v in self.headers.items()]}
        if self.peer:
            e["peer_cert"] = self.peer
        self.conn_requests += 1
        return e

    def write_reply(self, status, body, ctype="text/xml; charset=\"UTF-8\"", length=True, close=False):
        head = "HTTP/1.1 %d %s\r\nContent-Type: %s\r\n" % (status, HTTP_REASONS.get(status, "Status"), ctype)
        if status == 401:
            head += "WWW-Authenticate: Basic realm=\"fakefiler\"\r\n"
        if length:
            head += "Content-Length: %d\r\n" % len(body)
        if close:
            head += "Connection: close\r\n"
            self.close_connection = True
        self.wfile.write(head.encode("ascii") + b"\r\n" + body)
        self.wfile.flush()

    def refuse(self, entry, status, error):
        entry.update({"status": status, "error": error})
        self.server.state.record(entry)
        body = ("<html><body>%d %s</body></html>" % (status, HTTP_REASONS.get(status, ""))).encode()
        # Only a 401 leaves the connection usable (its body was read).
        self.write_reply(status, body, ctype="text/html", close=status != 401)

    def read_body(self):
        if "chunked" in (self.headers.get("Transfer-Encoding") or "").lower():
            body = b""
            while True:
                line = self.rfile.readline(1024)
                size = int(line.split(b";")[0].strip() or b"x", 16)
                if size == 0:
                    while self.rfile.readline(1024).strip():
                        pass
                    return body
                body += self.rfile.read(size)
                self.rfile.read(2)
                if len(body) > MAX_BODY:
                    raise ValueError("body too large")
        n = self.headers.get("Content-Length")
        if n is None:
            return None
        n = int(n)
        if not 0 <= n <= MAX_BODY:
            raise ValueError("bad Content-Length")
        body = self.rfile.read(n)
        if len(body) != n:
            raise ValueError("body cut short (%d of %d bytes)" % (len(body), n))
        return body

    def check_auth(self, entry, config):
        if config["user"] is None:
            entry["auth"] = "none"
            return True
        value = self.headers.get("Authorization")
        ok = False
        if value and value[:6].lower() == "basic ":
            try:
                user, _, password = base64.b64decode(value[6:].strip(), validate=True).decode(
                    "utf-8").partition(":")
                entry["user"] = user
                ok = user == config["user"] and password == (config["password"] or "")
            except (ValueError, UnicodeDecodeError):
                ok = False
        entry["auth"] = "ok" if ok else "bad"
        return ok

    def do_POST(self):
        entry = self.entry()
        try:
            body = self.read_body()
        except ValueError as e:
            return self.refuse(entry, 400, str(e))
        if body is None:
            return self.refuse(entry, 411, "no Content-Length")
        if self.path not in SERVLET_PATHS:
            return self.refuse(entry, 404, "unknown path")
        config, _ = self.server.state.snapshot_config()
        auth_ok = self.check_auth(entry, config)
        doc, step = self.server.state.exchange(self.server.transport, entry, body, auth_ok)
        if not auth_ok:
            return self.refuse(entry, 401, "authorization failed")
        step, status = record_reply(self.server.state, entry, step)
        self.send(doc, step, status, config)

    def send(self, doc, step, status, config):
        try:
            if ending_fault(self.server.state, step, self.connection, self.wfile.write):
                self.close_connection = True
                return None
            if status != 200:
                body = ("<html><body>%d</body></html>" % status).encode()
                return self.write_reply(status, body, ctype="text/html",
                                        close=bool(step.get("close_after")) or not config["keep_alive"])
            no_len = bool(step.get("no_content_length"))
            if "close_mid" in step:
                self.close_connection = True
                head = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n"
                if not no_len:
                    head += "Content-Length: %d\r\n" % len(doc)
                self.wfile.write(head.encode() + b"\r\n" + doc[:cut_point(step, doc)])
                return None
            close = no_len or bool(step.get("close_after")) or not config["keep_alive"]
            return self.write_reply(200, doc, length=not no_len, close=close)
        except OSError:
            self.close_connection = True
            return None

    def do_GET(self):
        self.refuse(self.entry(), 405, "only POST is served")

    do_PUT = do_DELETE = do_HEAD = do_GET


# --------------------------------------------------------------------------
# XTQ


class XtqHandler(socketserver.StreamRequestHandler):
    timeout = CONN_TIMEOUT

    def setup(self):
        self.conn_id = self.server.state.new_conn()
        socketserver.StreamRequestHandler.setup(self)

    def bad(self, entry, why):
        entry.update({"event": "bad-request", "status": 400, "error": why})
        self.server.state.record(entry)
        self.reply_head(400)

    def reply_head(self, status, length=None):
        head = "%s %d\r\n" % (XTQ_PROTOCOL, status)
        if length is not None:
            head += "Content-length: %d\r\n" % length
        self.wfile.write((head + "\r\n").encode("ascii"))

    def handle(self):
        if apply_connect_fault(self, "xtq"):
            return
        entry = {"event": "request", "transport": "xtq", "conn": self.conn_id, "conn_request": 0}
        try:
            self.exchange_one(entry)
        except (OSError, ValueError) as e:
            if "seq" not in entry:
                entry.update({"event": "bad-request", "error": str(e)})
                self.server.state.record(entry)

    def exchange_one(self, entry):
        lines = []
        while True:
            line = self.rfile.readline(1024)
            if not line:
                raise ValueError("connection closed in the header block")
            if not line.endswith(b"\n"):
                return self.bad(entry, "header line too long")
            line = line.rstrip(b"\r\n").decode("latin-1")
            if not line:
                break
            lines.append(line)
            if len(lines) > 32:
                return self.bad(entry, "too many header lines")
        shown = [ln if not ln.startswith("Password:") else "Password: ***" for ln in lines]
        entry["headers"] = shown
        if not lines or lines[0] != XTQ_PROTOCOL:
            return self.bad(entry, "first line is not %s" % XTQ_PROTOCOL)
        fields = {}
        for ln in lines[1:]:
            name, sep, value = ln.partition(": ")
            if not sep:
                return self.bad(entry, "header line without ': '")
            fields[name] = value
        if "Content-length" not in fields or not fields["Content-length"].isdigit():
            return self.bad(entry, "no Content-length")
        n = int(fields["Content-length"])
        if n > MAX_BODY:
            return self.bad(entry, "document too large")
        body = self.rfile.read(n)
        if len(body) != n:
            raise ValueError("document cut short (%d of %d bytes)" % (len(body), n))
        config, _ = self.server.state.snapshot_config()
        if config["user"] is None:
            auth_ok, entry["auth"] = True, "none"
        else:
            entry["user"] = fields.get("User")
            auth_ok = (fields.get("User") == config["user"]
                       and fields.get("Password") == (config["password"] or ""))
            entry["auth"] = "ok" if auth_ok else "bad"
        doc, step = self.server.state.exchange("xtq", entry, body, auth_ok)
        if not auth_ok:
            entry.update({"status": 401, "error": "authorization failed"})
            self.server.state.record(entry)
            return self.reply_head(401)
        step, status = record_reply(self.server.state, entry, step)
        if ending_fault(self.server.state, step, self.connection, self.wfile.write):
            return None
        if status != 200:
            return self.reply_head(status)
        self.reply_head(200, None if step.get("no_content_length") else len(doc))
        self.wfile.write(doc[:cut_point(step, doc)] if "close_mid" in step else doc)
        return None


# --------------------------------------------------------------------------
# Control port


class ControlHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "fakefiler-control"
    timeout = CONN_TIMEOUT

    def log_message(self, fmt, *args):
        if self.server.state.opts.verbose:
            sys.stderr.write("fakefiler control: %s\n" % (fmt % args))

    def answer(self, status, obj):
        body = (json.dumps(obj, sort_keys=True) + "\n").encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.close_connection = True

    def body_json(self):
        n = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(n) if n > 0 else b""
        if not raw.strip():
            return None
        try:
            return json.loads(raw)
        except ValueError as e:
            raise ControlError("body is not JSON: %s" % e)

    def dispatch(self, method):
        url = urllib.parse.urlsplit(self.path)
        q = {k: v[-1] for k, v in urllib.parse.parse_qs(url.query).items()}
        path = url.path.rstrip("/") or "/"
        try:
            data = self.body_json() if method == "POST" else None
            result = self.route(method, path, q, data)
        except ControlError as e:
            return self.answer(400, {"error": str(e)})
        except (ValueError, TypeError, KeyError) as e:
            return self.answer(400, {"error": "bad request: %s" % e})
        if result is None:
            return self.answer(404, {"error": "no such control call: %s %s" % (method, path)})
        self.answer(200, result)
        if path == "/stop":
            self.server.state.stop.set()
        return None

    def route(self, method, path, q, data):
        state = self.server.state
        if method == "GET" and path == "/ports":
            return PORTS
        if method == "GET" and path == "/log":
            entries = state.query_log(int(q.get("since", 0)), q.get("api"), int(q.get("min", 0)),
                                   float(q.get("timeout", 0)))
            return {"entries": entries}
        if method == "POST" and path == "/log/clear":
            state.clear_log()
            return {"ok": True}
        if method == "GET" and path == "/scripts":
            with state.lock:
                return {"scripts": state.scripts.summaries()}
        if method == "POST" and path == "/scripts":
            if data is None:
                raise ControlError("POST /scripts needs a script")
            return {"ids": state.add_scripts(data)}
        if method == "POST" and path == "/scripts/clear":
            with state.lock:
                state.scripts.clear()
            return {"ok": True}
        if method == "GET" and path == "/config":
            config, _ = state.snapshot_config()
            return {"config": config}
        if method == "POST" and path == "/config":
            state.set_config(data or {})
            return {"ok": True}
        if path.startswith("/model"):
            return self.model_route(state, method, path, data)
        if method == "POST" and path == "/reset":
            state.reset()
            return {"ok": True}
        if method == "POST" and path == "/stop":
            return {"ok": True}
        return None

    @staticmethod
    def model_route(state, method, path, data):
        model = state.model
        if model is None:
            raise ControlError("%s serves fixtures only: no model" % state.name)
        if method == "GET" and path == "/model":
            return model.dump()
        if method == "POST" and path == "/model/dump":
            if not isinstance(data, dict) or not isinstance(data.get("file"), str):
                raise ControlError("POST /model/dump needs {\"file\": PATH}")
            write_json(data["file"], model.dump())
            return {"ok": True}
        if method == "GET" and path == "/model/check":
            return {"problems": model.invariants()}
        if method == "POST" and path == "/model/settings":
            return {"settings": model.set_settings(data or {})}
        return None

    def do_GET(self):
        self.dispatch("GET")

    def do_POST(self):
        self.dispatch("POST")
