"""One storage system of the fake: its configuration, scripts, request log,
fixtures and (in model mode) its model; turns a request body into a reply."""

import copy
import json
import os
import re
import ssl
import threading
import time
import urllib.parse
import xml.etree.ElementTree as ET

import fake_paging
from fake_base import (ERR_API_NOT_FOUND, ERR_INVALID_INPUT, XML_DECL, ApiError, ControlError,
                       document, failed_results, failed_xml, parse_xml_text, passed_xml, strip_ns,
                       tidy)
from fake_scripts import Scripts

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_FIXTURES = os.path.join(HERE, "fixtures")

CONFIG_KEYS = {"user", "password", "keep_alive", "fixtures", "tls"}
TLS_KEYS = {"cert", "key", "client_ca", "verify_client"}


class State:
    """A storage system: everything its listeners and its control port share."""

    def __init__(self, opts, stop, name="filer1", model=None, log_path=None, replies=None):
        self.opts = opts
        self.stop = stop              # the process's stop event
        self.name = name
        self.model = model            # None: fixtures only
        self.replies = replies        # the model's API handlers
        self.lock = threading.Condition()
        self.entries = []
        self.seq = 0
        self.conn_seq = 0
        self.scripts = Scripts()
        self.iters = fake_paging.Iterators()
        self.log_file = open(log_path, "a", encoding="utf-8") if log_path else None
        defaults = [] if (opts.no_default_fixtures or model is not None) else [DEFAULT_FIXTURES]
        self.initial_config = {
            "user": None if opts.no_auth else opts.user,
            "password": None if opts.no_auth else opts.password,
            "keep_alive": not opts.no_keep_alive,
            "fixtures": list(opts.fixtures) + defaults,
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
        with self.lock:
            return self.scripts.add(specs)

    def connect_step(self, transport):
        with self.lock:
            return self.scripts.connect_step(transport)

    def reset(self):
        with self.lock:
            self.scripts.clear()
            self.iters.clear()
            self.entries = []
            if self.log_file:
                self.log_file.truncate(0)
        self.set_config(copy.deepcopy(self.initial_config), replace=True)
        if self.model is not None:
            self.model.reset()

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

    def close(self):
        with self.lock:
            self.lock.notify_all()
            if self.log_file:
                self.log_file.close()
                self.log_file = None

    # ---- fixtures

    @staticmethod
    def find_fixture(dirs, names):
        for d in dirs:
            for n in names:
                p = os.path.join(d, n + ".xml")
                if os.path.isfile(p):
                    return p
        return None

    @staticmethod
    def fixture_names(api, leaves):
        names = []
        for name, value in leaves:
            n = "%s[%s=%s]" % (api, name, urllib.parse.quote(value, safe=""))
            if n not in names:
                names.append(n)
        names.append(api)
        return names

    @staticmethod
    def load_fixture(path):
        try:
            return tidy(strip_ns(ET.parse(path).getroot()))
        except (OSError, ET.ParseError) as e:
            return failed_results(ERR_INVALID_INPUT, "fixture %s unreadable: %s" % (os.path.basename(path), e))

    make_tag = staticmethod(fake_paging.make_tag)

    # ---- replies

    def fixture_reply(self, api, leaves, direct, info, fixtures):
        """A reply element from the fixture directories (fixture iterators
        included), or None when no fixture serves the request."""
        tag = direct.get("tag")
        if api.endswith("-iter-next") and tag is not None:
            with self.lock:
                it = self.iters.get(tag)
            if it is not None and it["kind"] == "fixture":
                try:
                    maximum = fake_paging.Iterators.maximum(direct)
                except ApiError as e:
                    return failed_results(e.errno, e.reason)
                with self.lock:
                    page = fake_paging.Iterators.take(it, maximum)
                return fake_paging.fixture_iter_next(it, page, info)
        if api.endswith("-iter-end") and tag is not None:
            with self.lock:
                it = self.iters.get(tag)
                if it is not None and it["kind"] == "fixture":
                    self.iters.end(tag)
                else:
                    it = None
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
                template = self.load_fixture(path)
                if template.get("status") != "passed":
                    return template
                cursor = fake_paging.fixture_cursor(template)
                with self.lock:
                    tag = self.iters.start(base, cursor)
                r = ET.Element("results", {"status": "passed"})
                ET.SubElement(r, "records").text = str(len(cursor["records"]))
                ET.SubElement(r, "tag").text = tag
                return r
        return None

    def et_document(self, elem, api, direct, version, info):
        if elem.tag == "quoril":
            doc = elem
            res = elem.find("results")
        else:
            if elem.tag == "results" and api.endswith("-iter"):
                elem = fake_paging.page_fixture(api, elem, direct, info)
            doc = ET.Element("quoril", {"version": version or "1.3", "xmlns": self.opts.namespace})
            doc.append(elem)
            res = elem if elem.tag == "results" else None
        if res is not None:
            info["result"] = res.get("status")
            if res.get("status") == "failed":
                info["errno"] = res.get("errno")
                info["reason"] = res.get("reason")
        return XML_DECL + ET.tostring(doc, encoding="unicode").encode("utf-8")

    def model_document(self, api, request, direct, version, info):
        """The model's reply document, or None for an API the model lacks."""
        try:
            children = self.replies.answer(self, api, request, direct, info)
            if children is None:
                return None
            xml = passed_xml(children)
            info["result"] = "passed"
        except ApiError as e:
            xml = failed_xml(e.errno, e.reason)
            info.update({"result": "failed", "errno": e.errno, "reason": e.reason})
        return document(version, self.opts.namespace, xml)

    def reply_for(self, api, request, leaves, direct, version, step, info, fixtures):
        """The reply document (bytes) for one API request."""
        step = step or {}
        if "raw" in step:
            return step["raw"].encode("utf-8")
        elem = None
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
            elem = self.fixture_reply(api, leaves, direct, info, fixtures)
            if elem is None and self.model is not None:
                doc = self.model_document(api, request, direct, version, info)
                if doc is not None:
                    return doc
            if elem is None:
                elem = failed_results(ERR_API_NOT_FOUND, "Unable to find API: %s" % api)
        return self.et_document(elem, api, direct, version, info)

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
            chosen = self.scripts.choose(api, leaves, transport)
        sid, step = chosen if chosen else (None, None)
        entry["script"] = sid
        info = {}
        try:
            doc = self.reply_for(api, api_elem, leaves, direct, root_attrs.get("version"), step, info,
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
        return document("1.3", self.opts.namespace, failed_xml(ERR_INVALID_INPUT, reason))
