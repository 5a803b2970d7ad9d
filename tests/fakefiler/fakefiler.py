#!/usr/bin/env python3
"""Fake storage system for the tests: serves the XML management API on 127.0.0.1.

Listeners (all on ephemeral ports, 127.0.0.1 only): HTTP/1.1, HTTPS, the XTQ
raw-socket exchange, and a control port (HTTP, JSON). Replies come from
fixture files and from scripts set through the control port or a scenario
file. Standard library only, so that its HTTP, TLS and XML stacks are
independent of the client under test. See README.md beside this file.
"""

import argparse
import base64
import copy
import json
import os
import re
import socket
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse
import xml.etree.ElementTree as ET
from http.server import BaseHTTPRequestHandler

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_FIXTURES = os.path.join(HERE, "fixtures")
LOOPBACK = "127.0.0.1"
SERVLET_PATHS = (
    "/servlets/quoril.servlets.admin.XMLrequest_filer",
    "/servlets/quoril.servlets.admin.XMLrequest",
    "/apis/XMLrequest",
)
DEFAULT_NAMESPACE = "http://www.quoril.com/filer/admin"
XTQ_PROTOCOL = "BRISMI-D/1.0"

# Error numbers of the fake's own failed replies.
ERR_API_NOT_FOUND = 13005
ERR_INVALID_INPUT = 13115

CONN_TIMEOUT = 120.0      # idle connection, seconds
HANDSHAKE_TIMEOUT = 30.0
MAX_BODY = 64 << 20
GARBAGE = (b"\x00\x01\xfe\xff\x80 NOT A REPLY \x1b[0m\xc3\x28<<&&>>\r\n\x7f" * 8)

STEP_KEYS = {"errno", "reason", "body", "fixture", "raw", "http_status", "delay", "silence",
             "close", "close_mid", "garbage", "no_content_length", "raw_reply", "close_after",
             "repeat"}
def _int(v):
    return isinstance(v, int) and not isinstance(v, bool)


def _flag(v):
    return isinstance(v, bool)


STEP_TYPES = {
    "errno": _int, "reason": lambda v: isinstance(v, str), "body": lambda v: isinstance(v, str),
    "fixture": lambda v: isinstance(v, str) and "/" not in v, "raw": lambda v: isinstance(v, str),
    "http_status": lambda v: _int(v) and 100 <= v <= 999,
    "delay": lambda v: (_int(v) or isinstance(v, float)) and 0 <= v <= 3600,
    "silence": _flag, "close": _flag, "garbage": _flag, "no_content_length": _flag, "close_after": _flag,
    "close_mid": lambda v: v is True or (_int(v) and v >= 0), "raw_reply": lambda v: isinstance(v, str),
    "repeat": _int,
}
assert set(STEP_TYPES) == STEP_KEYS
SCRIPT_KEYS = {"api", "match", "after", "steps", "hold", "transport", "prepend"}
CONNECT_FAULTS = {"delay", "silence", "close", "garbage", "raw_reply", "repeat"}
CONFIG_KEYS = {"user", "password", "keep_alive", "fixtures", "tls"}
TLS_KEYS = {"cert", "key", "client_ca", "verify_client"}

HTTP_REASONS = {200: "OK", 400: "Bad Request", 401: "Unauthorized", 404: "Not Found",
                405: "Method Not Allowed", 411: "Length Required", 500: "Internal Server Error",
                503: "Service Unavailable"}


class ControlError(Exception):
    """A control request or scenario that cannot be applied (answered with 400)."""


def local(tag):
    return tag.rsplit("}", 1)[-1] if isinstance(tag, str) else ""


def tidy(elem):
    """Drops white-space-only text around children (fixture indentation); leaf
    texts stay exactly as written, since the client keeps all character data."""
    if len(elem):
        if elem.text is not None and not elem.text.strip():
            elem.text = None
        for child in elem:
            tidy(child)
            if child.tail is not None and not child.tail.strip():
                child.tail = None
    return elem


def strip_ns(elem):
    for e in elem.iter():
        e.tag = local(e.tag)
    return elem


def parse_xml_text(text, what):
    try:
        return tidy(strip_ns(ET.fromstring(text)))
    except ET.ParseError as e:
        raise ControlError("%s is not well-formed XML: %s" % (what, e))


def failed_results(errno, reason):
    r = ET.Element("results", {"status": "failed", "reason": reason, "errno": str(errno)})
    return r


def mask_auth(value):
    parts = value.split(None, 1)
    return parts[0] + " ***" if parts else "***"


# --------------------------------------------------------------------------
# Scripts


class Script:
    def __init__(self, sid, spec):
        if not isinstance(spec, dict):
            raise ControlError("a script is a JSON object")
        unknown = set(spec) - SCRIPT_KEYS
        if unknown:
            raise ControlError("unknown script keys: %s" % ", ".join(sorted(unknown)))
        self.id = sid
        self.api = spec.get("api", "*")
        if not isinstance(self.api, str) or not self.api:
            raise ControlError("script api must be a non-empty text")
        self.match = self._match(spec.get("match", {}), "match")
        after = spec.get("after")
        if after is not None:
            if not isinstance(after, dict) or not isinstance(after.get("api", "*"), str):
                raise ControlError("after must be an object with an api")
            after = {"api": after.get("api", "*"), "match": self._match(after.get("match", {}), "after.match")}
        self.after = after
        self.armed = after is None
        tr = spec.get("transport")
        if tr is not None:
            tr = [tr] if isinstance(tr, str) else tr
            if not isinstance(tr, list) or any(t not in ("http", "https", "xtq") for t in tr):
                raise ControlError("transport must be http, https, xtq or a list of them")
        self.transport = tr
        self.hold = bool(spec.get("hold", False))
        steps = spec.get("steps")
        if not isinstance(steps, list) or not steps:
            raise ControlError("steps must be a non-empty list")
        allowed = CONNECT_FAULTS if self.api == "@connect" else STEP_KEYS
        self.steps = []
        for st in steps:
            if not isinstance(st, dict):
                raise ControlError("a step is a JSON object")
            bad = set(st) - allowed
            if bad:
                raise ControlError("unknown step keys: %s" % ", ".join(sorted(bad)))
            for k, v in st.items():
                if not STEP_TYPES[k](v):
                    raise ControlError("bad value for step key %s: %r" % (k, v))
            sources = [k for k in ("errno", "body", "fixture", "raw") if k in st]
            if len(sources) > 1:
                raise ControlError("a step has at most one of errno, body, fixture, raw")
            if "body" in st:
                parse_xml_text(st["body"], "step body")
            repeat = st.get("repeat", 1)
            if not isinstance(repeat, int) or not 1 <= repeat <= 100000:
                raise ControlError("repeat must be an integer from 1 to 100000")
            clean = {k: v for k, v in st.items() if k != "repeat"}
            self.steps.extend([clean] * repeat)
        self.used = 0
        self.spec = spec

    @staticmethod
    def _match(m, what):
        if not isinstance(m, dict) or not all(isinstance(k, str) and isinstance(v, str)
                                              for k, v in m.items()):
            raise ControlError("%s must map names to texts" % what)
        return m

    @staticmethod
    def matches(api_pat, match, api, leaves):
        if api_pat != "*" and api_pat != api:
            return False
        return all((k, v) in leaves for k, v in match.items())

    def applies(self, api, leaves, transport):
        if not self.armed or self.exhausted():
            return False
        if self.transport is not None and transport not in self.transport:
            return False
        return self.matches(self.api, self.match, api, leaves)

    def exhausted(self):
        return not self.hold and self.used >= len(self.steps)

    def take(self):
        step = self.steps[min(self.used, len(self.steps) - 1)]
        self.used += 1
        return step

    def summary(self):
        return {"id": self.id, "api": self.api, "match": self.match, "after": self.after,
                "armed": self.armed, "hold": self.hold, "steps": len(self.steps),
                "used": self.used, "exhausted": self.exhausted()}


# --------------------------------------------------------------------------
# Shared state of the fake


class State:
    def __init__(self, opts):
        self.opts = opts
        self.lock = threading.Condition()
        self.stop = threading.Event()
        self.entries = []
        self.seq = 0
        self.conn_seq = 0
        self.scripts = []
        self.script_seq = 0
        self.iters = {}
        self.iter_seq = 0
        self.log_file = open(opts.log, "a", encoding="utf-8") if opts.log else None
        self.initial_config = {
            "user": None if opts.no_auth else opts.user,
            "password": None if opts.no_auth else opts.password,
            "keep_alive": not opts.no_keep_alive,
            "fixtures": list(opts.fixtures) + ([] if opts.no_default_fixtures else [DEFAULT_FIXTURES]),
            "tls": {"cert": opts.cert, "key": opts.key, "client_ca": opts.client_ca,
                    "verify_client": opts.verify_client},
        }
        self.config = None
        self.tls_ctx = None
        self.set_config(copy.deepcopy(self.initial_config), replace=True)

    # ---- configuration

    def cert_path(self, name, ext):
        if name is None:
            return None
        if os.sep in name or name.endswith((".pem", ".key", ".crt")):
            return name
        if not self.opts.certs:
            raise ControlError("certificate %r named without a certificate directory" % name)
        return os.path.join(self.opts.certs, name + ext)

    def build_tls(self, tls):
        cert = self.cert_path(tls.get("cert"), ".pem")
        if cert is None:
            return None
        key = tls.get("key")
        if key is None and not (os.sep in tls["cert"] or tls["cert"].endswith(".pem")):
            key = tls["cert"]
        key = self.cert_path(key, ".key") if key else None
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        try:
            ctx.load_cert_chain(cert, key)
            verify = tls.get("verify_client") or "none"
            if verify not in ("none", "optional", "require"):
                raise ControlError("verify_client must be none, optional or require")
            if verify != "none":
                ctx.verify_mode = ssl.CERT_REQUIRED if verify == "require" else ssl.CERT_OPTIONAL
                ctx.load_verify_locations(self.cert_path(tls.get("client_ca") or "ca", ".pem"))
        except (OSError, ssl.SSLError) as e:
            raise ControlError("TLS set-up failed: %s" % e)
        return ctx

    def set_config(self, cfg, replace=False):
        if not isinstance(cfg, dict):
            raise ControlError("config is a JSON object")
        unknown = set(cfg) - CONFIG_KEYS
        if unknown:
            raise ControlError("unknown config keys: %s" % ", ".join(sorted(unknown)))
        new = copy.deepcopy(self.config) if not replace else {}
        for k in ("user", "password"):
            if k in cfg:
                if cfg[k] is not None and not isinstance(cfg[k], str):
                    raise ControlError("%s must be a text or null" % k)
                new[k] = cfg[k] if cfg[k] != "" or k == "password" else None
        if "keep_alive" in cfg:
            new["keep_alive"] = bool(cfg["keep_alive"])
        if "fixtures" in cfg:
            f = cfg["fixtures"]
            if not isinstance(f, list) or not all(isinstance(d, str) for d in f):
                raise ControlError("fixtures must be a list of directories")
            new["fixtures"] = list(f)
        tls_ctx = self.tls_ctx
        if "tls" in cfg:
            t = cfg["tls"]
            if not isinstance(t, dict) or set(t) - TLS_KEYS:
                raise ControlError("tls takes only %s" % ", ".join(sorted(TLS_KEYS)))
            merged = dict(new.get("tls", {})) if not replace else {}
            merged.update(t)
            if "cert" in t and "key" not in t:
                merged["key"] = None
            new["tls"] = merged
            tls_ctx = self.build_tls(merged)
        with self.lock:
            self.config = new
            self.tls_ctx = tls_ctx

    def snapshot_config(self):
        with self.lock:
            return self.config, self.tls_ctx

    # ---- scripts

    def add_scripts(self, specs):
        if isinstance(specs, dict):
            specs = [specs]
        if not isinstance(specs, list):
            raise ControlError("scripts are an object or a list of objects")
        with self.lock:
            made = []
            for spec in specs:
                made.append(Script(self.script_seq + 1 + len(made), spec))
            self.script_seq += len(made)
            # "prepend" puts a script before all others (the newest one wins).
            for s in made:
                if s.spec.get("prepend"):
                    self.scripts.insert(0, s)
                else:
                    self.scripts.append(s)
            return [s.id for s in made]

    def choose_step(self, api, leaves, transport):
        """The step of the first script that applies (consumed), then arms the
        scripts waiting for this request. Called under the lock."""
        chosen = None
        for s in self.scripts:
            if s.applies(api, leaves, transport):
                chosen = (s.id, s.take())
                break
        for s in self.scripts:
            if not s.armed and Script.matches(s.after["api"], s.after["match"], api, leaves):
                s.armed = True
        return chosen

    def connect_step(self, transport):
        with self.lock:
            for s in self.scripts:
                if s.api == "@connect" and s.applies("@connect", [], transport):
                    return s.id, s.take()
        return None

    def reset(self):
        with self.lock:
            self.scripts = []
            self.iters = {}
            self.entries = []
            if self.log_file:
                self.log_file.truncate(0)
        self.set_config(copy.deepcopy(self.initial_config), replace=True)

    # ---- request log

    def new_conn(self):
        with self.lock:
            self.conn_seq += 1
            return self.conn_seq

    def record(self, entry):
        with self.lock:
            self.seq += 1
            entry["seq"] = self.seq
            entry["time"] = time.time()
            self.entries.append(entry)
            if self.log_file:
                self.log_file.write(json.dumps(entry, sort_keys=True) + "\n")
                self.log_file.flush()
            self.lock.notify_all()

    def clear_log(self):
        with self.lock:
            self.entries = []
            if self.log_file:
                self.log_file.seek(0)
                self.log_file.truncate(0)

    def query_log(self, since, api, minimum, timeout):
        deadline = time.monotonic() + max(0.0, min(timeout, 120.0))

        def pick():
            return [e for e in self.entries
                    if e["seq"] > since and (api is None or e.get("api") == api)]

        with self.lock:
            got = pick()
            while len(got) < minimum and not self.stop.is_set():
                left = deadline - time.monotonic()
                if left <= 0:
                    break
                self.lock.wait(min(left, 0.5))
                got = pick()
            return got

    # ---- replies

    def find_fixture(self, dirs, names):
        for d in dirs:
            for n in names:
                p = os.path.join(d, n + ".xml")
                if os.path.isfile(p):
                    return p
        return None

    def fixture_names(self, api, leaves):
        names = []
        for name, value in leaves:
            n = "%s[%s=%s]" % (api, name, urllib.parse.quote(value, safe=""))
            if n not in names:
                names.append(n)
        names.append(api)
        return names

    def load_fixture(self, path):
        try:
            return tidy(strip_ns(ET.parse(path).getroot()))
        except (OSError, ET.ParseError) as e:
            return failed_results(ERR_INVALID_INPUT, "fixture %s unreadable: %s" % (os.path.basename(path), e))

    def lookup(self, api, leaves, direct, info, fixtures):
        """Reply element for a request without a scripted source."""
        tag = direct.get("tag")
        if api.endswith("-iter-next") and tag is not None:
            with self.lock:
                it = self.iters.get(tag)
            if it is not None:
                return self.iter_next(it, direct, info)
        if api.endswith("-iter-end") and tag is not None:
            with self.lock:
                it = self.iters.pop(tag, None)
            if it is not None and self.find_fixture(fixtures, [api]) is None:
                return ET.Element("results", {"status": "passed"})
        path = self.find_fixture(fixtures, self.fixture_names(api, leaves))
        if path is not None:
            info["fixture"] = os.path.basename(path)
            return self.load_fixture(path)
        if api.endswith("-iter-start"):
            base = api[: -len("-start")]
            path = self.find_fixture(fixtures, self.fixture_names(base + "-next", leaves))
            if path is not None:
                info["fixture"] = os.path.basename(path)
                return self.iter_start(base, self.load_fixture(path))
        return failed_results(ERR_API_NOT_FOUND, "Unable to find API: %s" % api)

    # 7-mode iterators: "-iter-start" hands out a tag over the records of the
    # "-iter-next" fixture, "-iter-next" gives "maximum" of them at a time
    # with "records" (0 at the end), "-iter-end" forgets the tag.

    def iter_start(self, base, template):
        if template.get("status") != "passed":
            return template
        lst = next((c for c in template if len(c)), None)
        records = list(lst) if lst is not None else []
        with self.lock:
            self.iter_seq += 1
            tag = "%s:%d" % (base, self.iter_seq)
            self.iters[tag] = {"template": template, "list": lst.tag if lst is not None else None,
                               "records": records, "pos": 0}
        r = ET.Element("results", {"status": "passed"})
        ET.SubElement(r, "records").text = str(len(records))
        ET.SubElement(r, "tag").text = tag
        return r

    def iter_next(self, it, direct, info):
        try:
            maximum = int(direct.get("maximum", "0") or "0")
        except ValueError:
            maximum = -1
        if maximum <= 0:
            return failed_results(ERR_INVALID_INPUT, "Invalid value specified for maximum")
        with self.lock:
            page = it["records"][it["pos"]: it["pos"] + maximum]
            it["pos"] += len(page)
        r = copy.deepcopy(it["template"])
        for c in list(r):
            if c.tag in ("records", it["list"]):
                r.remove(c)
        if it["list"] is not None:
            lst = ET.SubElement(r, it["list"])
            lst.extend(copy.deepcopy(page))
        ET.SubElement(r, "records").text = str(len(page))
        info["records"] = len(page)
        return r

    # Cluster-mode paging: a passed "-iter" reply with "attributes-list" is cut
    # into pages of "max-records"; "next-tag" until the last page.

    @staticmethod
    def make_tag(api, offset):
        return '<next api="%s" offset="%d"/>' % (api, offset)

    def page_cluster(self, api, results, direct, info):
        al = results.find("attributes-list")
        if al is None or results.get("status") != "passed":
            return results
        records = list(al)
        total = len(records)
        per = total
        if "max-records" in direct:
            try:
                per = int(direct["max-records"])
            except ValueError:
                per = 0
            if per <= 0:
                return failed_results(ERR_INVALID_INPUT, "Invalid value specified for max-records")
        offset = 0
        if "tag" in direct:
            m = re.fullmatch(r'<next api="([^"]*)" offset="(\d+)"/>', direct["tag"])
            if not m or m.group(1) != api or int(m.group(2)) > total:
                return failed_results(ERR_INVALID_INPUT, "Invalid value specified for tag")
            offset = int(m.group(2))
        page = records[offset: offset + per]
        r = copy.deepcopy(results)
        for c in list(r):
            if c.tag in ("attributes-list", "next-tag", "num-records"):
                r.remove(c)
        if page:
            ET.SubElement(r, "attributes-list").extend(copy.deepcopy(page))
        if offset + per < total:
            tag = self.make_tag(api, offset + per)
            ET.SubElement(r, "next-tag").text = tag
            info["next_tag"] = tag
        ET.SubElement(r, "num-records").text = str(len(page))
        info["records"] = len(page)
        return r

    def reply_for(self, api, leaves, direct, version, step, info, fixtures):
        """The reply document (bytes) for one API request."""
        step = step or {}
        if "raw" in step:
            return step["raw"].encode("utf-8")
        if "errno" in step:
            elem = failed_results(step["errno"], step.get("reason", "Scripted failure"))
        elif "body" in step:
            elem = parse_xml_text(step["body"], "step body")
        elif "fixture" in step:
            path = self.find_fixture(fixtures, [step["fixture"]])
            if path is None:
                elem = failed_results(ERR_API_NOT_FOUND, "No fixture %s" % step["fixture"])
            else:
                info["fixture"] = os.path.basename(path)
                elem = self.load_fixture(path)
        else:
            elem = self.lookup(api, leaves, direct, info, fixtures)
        if elem.tag == "quoril":
            doc = elem
            res = elem.find("results")
        else:
            if elem.tag == "results" and api.endswith("-iter"):
                elem = self.page_cluster(api, elem, direct, info)
            doc = ET.Element("quoril", {"version": version or "1.3", "xmlns": self.opts.namespace})
            doc.append(elem)
            res = elem if elem.tag == "results" else None
        if res is not None:
            info["result"] = res.get("status")
            if res.get("status") == "failed":
                info["errno"] = res.get("errno")
                info["reason"] = res.get("reason")
        return (b"<?xml version='1.0' encoding='UTF-8' ?>\n"
                + ET.tostring(doc, encoding="unicode").encode("utf-8"))

    def exchange(self, transport, entry, body, auth_ok):
        """Parses one request body, picks its reply; returns (document or None,
        step). Fills the log entry (recorded by the caller)."""
        text = body.decode("utf-8", errors="replace")
        entry["body"] = text
        m = re.search(r"<!DOCTYPE\s+[^\s>\[]+\s+SYSTEM\s+(['\"])(.*?)\1", text)
        entry["dtd"] = m.group(2) if m else None
        root_attrs = {}
        try:
            parser = ET.XMLPullParser(events=("start-ns", "start"))
            parser.feed(body)
            parser.close()
            root = None
            for ev, obj in parser.read_events():
                if ev == "start-ns" and root is None and obj[0] == "":
                    root_attrs["xmlns"] = obj[1]
                elif ev == "start" and root is None:
                    root = obj
            if root is None:
                raise ET.ParseError("no root element")
        except ET.ParseError as e:
            return self.refused(entry, auth_ok, "malformed XML: %s" % e,
                                "Unable to parse the request: %s" % e)
        strip_ns(root)
        root_attrs.update(root.attrib)
        entry["root"] = root_attrs
        if root.tag != "quoril":
            return self.refused(entry, auth_ok, "root element %s" % root.tag,
                                "Expected the root element quoril")
        apis = list(root)
        if len(apis) != 1:
            return self.refused(entry, auth_ok, "%d API elements" % len(apis),
                                "The request must hold exactly one API element")
        api_elem = apis[0]
        api = api_elem.tag
        leaves = [(e.tag, e.text or "") for e in api_elem.iter() if e is not api_elem and not len(e)]
        direct = {}
        for c in api_elem:
            if not len(c):
                direct.setdefault(c.tag, c.text or "")
        args = {}
        for k, v in leaves:
            args.setdefault(k, v)
        entry.update({"api": api, "args": args})
        if not auth_ok:
            return None, None
        config, _ = self.snapshot_config()
        with self.lock:
            chosen = self.choose_step(api, leaves, transport)
        sid, step = chosen if chosen else (None, None)
        entry["script"] = sid
        info = {}
        try:
            doc = self.reply_for(api, leaves, direct, root_attrs.get("version"), step, info,
                                 config["fixtures"])
        except ControlError as e:   # a fixture or body that cannot be used
            info = {}
            doc = self.fake_failure(entry, str(e))
        for k in ("fixture", "result", "errno", "reason", "next_tag", "records"):
            if k in info:
                entry[k] = int(info[k]) if k == "errno" and str(info[k]).lstrip("-").isdigit() else info[k]
        return doc, step

    def refused(self, entry, auth_ok, error, reason):
        entry["error"] = error
        return (self.fake_failure(entry, reason) if auth_ok else None), None

    def fake_failure(self, entry, reason):
        entry.update({"result": "failed", "errno": ERR_INVALID_INPUT, "reason": reason})
        doc = ET.Element("quoril", {"version": "1.3", "xmlns": self.opts.namespace})
        doc.append(failed_results(ERR_INVALID_INPUT, reason))
        return b"<?xml version='1.0' encoding='UTF-8' ?>\n" + ET.tostring(doc, encoding="unicode").encode()


STATE = None


# --------------------------------------------------------------------------
# Connection helpers shared by the API listeners


def faults_of(step):
    return sorted(k for k in (step or {}) if k in
                  ("delay", "silence", "close", "close_mid", "garbage", "no_content_length",
                   "raw_reply", "close_after", "http_status"))


def wait_silent(sock):
    """Holds a connection without answering until the peer closes it."""
    sock.settimeout(0.5)
    end = time.monotonic() + STATE.opts.lifetime
    while not STATE.stop.is_set() and time.monotonic() < end:
        try:
            if not sock.recv(4096):
                return
        except (socket.timeout, ssl.SSLWantReadError):
            continue
        except OSError:
            return


def pause(seconds):
    STATE.stop.wait(max(0.0, float(seconds)))


ENDING_FAULTS = ("silence", "close", "garbage", "raw_reply")


def record_reply(entry, step):
    """Logs a request about to be answered by step; returns the step and the
    status to send."""
    step = step or {}
    status = step.get("http_status", 200)
    entry["faults"] = faults_of(step)
    entry["status"] = None if any(k in step for k in ENDING_FAULTS) else status
    STATE.record(entry)
    return step, status


def ending_fault(step, sock, write):
    """Waits a step's delay, then applies a fault that ends the exchange
    without a reply. True when the connection is finished."""
    if "delay" in step:
        pause(step["delay"])
    if step.get("silence"):
        wait_silent(sock)
        return True
    if step.get("garbage") or "raw_reply" in step:
        write(GARBAGE if step.get("garbage") else step["raw_reply"].encode("utf-8"))
        return True
    return bool(step.get("close"))


def cut_point(step, doc):
    cut = step["close_mid"]
    return len(doc) // 2 if cut is True else min(cut, len(doc))


def apply_connect_fault(handler, transport):
    """Faults scripted for the moment of accepting (api "@connect").
    Returns True when the connection is finished."""
    chosen = STATE.connect_step(transport)
    if not chosen:
        return False
    sid, step = chosen
    STATE.record({"event": "connect-fault", "transport": transport, "conn": handler.conn_id,
                  "script": sid, "faults": faults_of(step)})
    try:
        return ending_fault(step, handler.request, handler.request.sendall)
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

    def __init__(self, handler, transport):
        self.transport = transport
        socketserver.TCPServer.__init__(self, (LOOPBACK, 0), handler)

    def handle_error(self, request, client_address):
        if STATE.opts.verbose:
            socketserver.TCPServer.handle_error(self, request, client_address)


# --------------------------------------------------------------------------
# HTTP and HTTPS


class ApiHttpHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "fakefiler"
    timeout = CONN_TIMEOUT

    def setup(self):
        self.conn_id = STATE.new_conn()
        self.conn_requests = 0
        self.done = False
        self.peer = None
        transport = self.server.transport
        if apply_connect_fault(self, transport):
            self.done = True
        elif transport == "https":
            _, ctx = STATE.snapshot_config()
            try:
                self.request.settimeout(HANDSHAKE_TIMEOUT)
                self.request = ctx.wrap_socket(self.request, server_side=True)
                self.peer = peer_cn(self.request)
            except (OSError, ssl.SSLError, ValueError) as e:
                STATE.record({"event": "tls-error", "transport": transport, "conn": self.conn_id,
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
        if STATE.opts.verbose:
            sys.stderr.write("fakefiler: %s\n" % (fmt % args))

    def send_error(self, code, message=None, explain=None):
        # Malformed request lines and headers: logged, then the stock reply.
        STATE.record({"event": "bad-request", "transport": self.server.transport, "conn": self.conn_id,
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
        STATE.record(entry)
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
        config, _ = STATE.snapshot_config()
        auth_ok = self.check_auth(entry, config)
        doc, step = STATE.exchange(self.server.transport, entry, body, auth_ok)
        if not auth_ok:
            return self.refuse(entry, 401, "authorization failed")
        step, status = record_reply(entry, step)
        self.send(doc, step, status, config)

    def send(self, doc, step, status, config):
        try:
            if ending_fault(step, self.connection, self.wfile.write):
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
        self.conn_id = STATE.new_conn()
        socketserver.StreamRequestHandler.setup(self)

    def bad(self, entry, why):
        entry.update({"event": "bad-request", "status": 400, "error": why})
        STATE.record(entry)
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
                STATE.record(entry)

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
        config, _ = STATE.snapshot_config()
        if config["user"] is None:
            auth_ok, entry["auth"] = True, "none"
        else:
            entry["user"] = fields.get("User")
            auth_ok = (fields.get("User") == config["user"]
                       and fields.get("Password") == (config["password"] or ""))
            entry["auth"] = "ok" if auth_ok else "bad"
        doc, step = STATE.exchange("xtq", entry, body, auth_ok)
        if not auth_ok:
            entry.update({"status": 401, "error": "authorization failed"})
            STATE.record(entry)
            return self.reply_head(401)
        step, status = record_reply(entry, step)
        if ending_fault(step, self.connection, self.wfile.write):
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
        if STATE.opts.verbose:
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
            STATE.stop.set()
        return None

    def route(self, method, path, q, data):
        if method == "GET" and path == "/ports":
            return PORTS
        if method == "GET" and path == "/log":
            entries = STATE.query_log(int(q.get("since", 0)), q.get("api"), int(q.get("min", 0)),
                                      float(q.get("timeout", 0)))
            return {"entries": entries}
        if method == "POST" and path == "/log/clear":
            STATE.clear_log()
            return {"ok": True}
        if method == "GET" and path == "/scripts":
            with STATE.lock:
                return {"scripts": [s.summary() for s in STATE.scripts]}
        if method == "POST" and path == "/scripts":
            if data is None:
                raise ControlError("POST /scripts needs a script")
            return {"ids": STATE.add_scripts(data)}
        if method == "POST" and path == "/scripts/clear":
            with STATE.lock:
                STATE.scripts = []
            return {"ok": True}
        if method == "GET" and path == "/config":
            config, _ = STATE.snapshot_config()
            return {"config": config}
        if method == "POST" and path == "/config":
            STATE.set_config(data or {})
            return {"ok": True}
        if method == "POST" and path == "/reset":
            STATE.reset()
            return {"ok": True}
        if method == "POST" and path == "/stop":
            return {"ok": True}
        return None

    def do_GET(self):
        self.dispatch("GET")

    def do_POST(self):
        self.dispatch("POST")


# --------------------------------------------------------------------------
# Start-up and life


PORTS = {}


def load_scenario(path):
    try:
        with open(path, encoding="utf-8") as f:
            sc = json.load(f)
    except (OSError, ValueError) as e:
        raise ControlError("scenario %s: %s" % (path, e))
    if not isinstance(sc, dict) or set(sc) - {"config", "scripts"}:
        raise ControlError("a scenario is an object with config and scripts")
    if "config" in sc:
        STATE.set_config(sc["config"])
    if "scripts" in sc:
        STATE.add_scripts(sc["scripts"])


def watch(opts):
    """Stops the fake when its parent goes away, stdin closes (with
    --stdin-watch), or the lifetime is over."""
    start = time.monotonic()
    ppid = os.getppid()

    def alive(pid):
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            return False
        except PermissionError:
            return True
        return True

    while not STATE.stop.wait(0.25):
        if os.getppid() != ppid or (opts.parent_pid and not alive(opts.parent_pid)):
            break
        if time.monotonic() - start > opts.lifetime:
            sys.stderr.write("fakefiler: lifetime of %gs is over, stopping\n" % opts.lifetime)
            break
    STATE.stop.set()


def watch_stdin():
    try:
        while os.read(0, 4096):
            pass
    except OSError:
        pass
    STATE.stop.set()


def main(argv=None):
    global STATE
    ap = argparse.ArgumentParser(description="Fake storage system for the tests.")
    ap.add_argument("--fixtures", action="append", default=[], metavar="DIR",
                    help="fixture directory, searched in the order given (repeatable)")
    ap.add_argument("--no-default-fixtures", action="store_true",
                    help="do not fall back to the fake's own fixtures")
    ap.add_argument("--user", default="admin")
    ap.add_argument("--password", default="secret")
    ap.add_argument("--no-auth", action="store_true", help="accept any credentials")
    ap.add_argument("--no-keep-alive", action="store_true", help="close after every HTTP reply")
    ap.add_argument("--certs", metavar="DIR",
                    help="certificate directory; made with certs.py when incomplete")
    ap.add_argument("--cert", help="server certificate: a name in --certs or a path (default server)")
    ap.add_argument("--key", help="its key (default: the certificate's name with .key)")
    ap.add_argument("--client-ca", help="CA for client certificates (default ca in --certs)")
    ap.add_argument("--verify-client", choices=("none", "optional", "require"), default="none")
    ap.add_argument("--scenario", metavar="FILE", help="JSON with config and scripts")
    ap.add_argument("--log", metavar="FILE", help="append the request log here as JSON lines")
    ap.add_argument("--port-file", metavar="FILE", help="write the ports here as JSON when ready")
    ap.add_argument("--namespace", default=DEFAULT_NAMESPACE, help="xmlns of the reply root")
    ap.add_argument("--parent-pid", type=int, default=0, help="stop when this process is gone")
    ap.add_argument("--stdin-watch", action="store_true", help="stop at end of standard input")
    ap.add_argument("--lifetime", type=float, default=1800.0, help="stop after this many seconds")
    ap.add_argument("--verbose", action="store_true")
    opts = ap.parse_args(argv)

    if opts.certs:
        sys.path.insert(0, HERE)
        import certs
        opts.certs = certs.make(opts.certs)
        if opts.cert is None:
            opts.cert = "server"
    try:
        STATE = State(opts)
        if opts.scenario:
            load_scenario(opts.scenario)
    except ControlError as e:
        sys.stderr.write("fakefiler: %s\n" % e)
        return 2

    servers = {"http": QuietServer(ApiHttpHandler, "http"), "xtq": QuietServer(XtqHandler, "xtq"),
               "control": QuietServer(ControlHandler, "control")}
    if STATE.tls_ctx is not None:
        servers["https"] = QuietServer(ApiHttpHandler, "https")
    PORTS.update({name: None for name in ("http", "https", "xtq", "control")})
    for name, srv in servers.items():
        PORTS[name] = srv.server_address[1]
        threading.Thread(target=srv.serve_forever, kwargs={"poll_interval": 0.2},
                         name=name, daemon=True).start()
    threading.Thread(target=watch, args=(opts,), daemon=True).start()
    if opts.stdin_watch:
        threading.Thread(target=watch_stdin, daemon=True).start()

    ready = dict(PORTS, ready=True, pid=os.getpid(), certs=opts.certs)
    line = json.dumps(ready, sort_keys=True)
    if opts.port_file:
        tmp = opts.port_file + ".tmp"
        with open(tmp, "w") as f:
            f.write(line + "\n")
        os.replace(tmp, opts.port_file)
    sys.stdout.write(line + "\n")
    sys.stdout.flush()
    # Nothing more goes to standard output: a parent may stop reading it.
    sys.stdout = sys.stderr

    STATE.stop.wait()
    with STATE.lock:
        STATE.lock.notify_all()
    for srv in servers.values():
        srv.shutdown()
        srv.server_close()
    if STATE.log_file:
        STATE.log_file.close()
    sys.stderr.flush()
    os._exit(0)


if __name__ == "__main__":
    sys.exit(main())
