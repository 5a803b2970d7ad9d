"""Scripts (per call and per key) and the faults their steps apply."""

import socket
import ssl
import time

from fake_base import ControlError, parse_xml_text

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
FAULT_KEYS = ("delay", "silence", "close", "close_mid", "garbage", "no_content_length",
              "raw_reply", "close_after", "http_status")
ENDING_FAULTS = ("silence", "close", "garbage", "raw_reply")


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


class Scripts:
    """The scripts of one storage system, in the order they are tried.
    Callers hold the system's lock."""

    def __init__(self):
        self.items = []
        self.seq = 0

    def add(self, specs):
        if isinstance(specs, dict):
            specs = [specs]
        if not isinstance(specs, list):
            raise ControlError("scripts are an object or a list of objects")
        made = [Script(self.seq + 1 + i, spec) for i, spec in enumerate(specs)]
        self.seq += len(made)
        # "prepend" puts a script before all others (the newest one wins).
        for s in made:
            if s.spec.get("prepend"):
                self.items.insert(0, s)
            else:
                self.items.append(s)
        return [s.id for s in made]

    def choose(self, api, leaves, transport):
        """The step of the first script that applies (consumed), then arms the
        scripts waiting for this request."""
        chosen = None
        for s in self.items:
            if s.applies(api, leaves, transport):
                chosen = (s.id, s.take())
                break
        for s in self.items:
            if not s.armed and Script.matches(s.after["api"], s.after["match"], api, leaves):
                s.armed = True
        return chosen

    def connect_step(self, transport):
        for s in self.items:
            if s.api == "@connect" and s.applies("@connect", [], transport):
                return s.id, s.take()
        return None

    def clear(self):
        self.items = []

    def summaries(self):
        return [s.summary() for s in self.items]


# --------------------------------------------------------------------------
# Faults of a step, applied by the listeners


def faults_of(step):
    return sorted(k for k in (step or {}) if k in FAULT_KEYS)


def wait_silent(state, sock):
    """Holds a connection without answering until the peer closes it."""
    sock.settimeout(0.5)
    end = time.monotonic() + state.opts.lifetime
    while not state.stop.is_set() and time.monotonic() < end:
        try:
            if not sock.recv(4096):
                return
        except (socket.timeout, ssl.SSLWantReadError):
            continue
        except OSError:
            return


def record_reply(state, entry, step):
    """Logs a request about to be answered by step; returns the step and the
    status to send."""
    step = step or {}
    status = step.get("http_status", 200)
    entry["faults"] = faults_of(step)
    entry["status"] = None if any(k in step for k in ENDING_FAULTS) else status
    state.record(entry)
    return step, status


def ending_fault(state, step, sock, write):
    """Waits a step's delay, then applies a fault that ends the exchange
    without a reply. True when the connection is finished."""
    if "delay" in step:
        state.stop.wait(max(0.0, float(step["delay"])))
    if step.get("silence"):
        wait_silent(state, sock)
        return True
    if step.get("garbage") or "raw_reply" in step:
        write(GARBAGE if step.get("garbage") else step["raw_reply"].encode("utf-8"))
        return True
    return bool(step.get("close"))


def cut_point(step, doc):
    cut = step["close_mid"]
    return len(doc) // 2 if cut is True else min(cut, len(doc))
