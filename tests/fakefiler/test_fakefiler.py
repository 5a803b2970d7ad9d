"""Self-test of the fake storage system, through http.client, ssl and socket."""

import base64
import copy
import http.client
import json
import os
import select
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import unittest
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
FAKE = os.path.join(HERE, "fakefiler.py")
FILER_PATH = "/servlets/quoril.servlets.admin.XMLrequest_filer"
sys.path.insert(0, HERE)
import certs  # noqa: E402
import fake_base  # noqa: E402
import fake_paging  # noqa: E402
import fake_scripts  # noqa: E402
import fake_state  # noqa: E402

CERTS = None


def setUpModule():
    global CERTS
    CERTS = tempfile.mkdtemp(prefix="fakefiler-certs-")
    certs.make(CERTS)


def tearDownModule():
    shutil.rmtree(CERTS, ignore_errors=True)


def envelope(api_xml, dtd="file:/etc/quoril_filer.dtd", attrs='version="1.3" xmlns="http://www.quoril.com/filer/admin"'):
    return ("<?xml version='1.0' encoding='utf-8' ?>\n<!DOCTYPE quoril SYSTEM '%s'>\n<quoril %s>%s</quoril>"
            % (dtd, attrs, api_xml)).encode()


def results_of(body):
    """The one "results" child of a reply's root, tags without namespace."""
    root = ET.fromstring(body)
    for e in root.iter():
        e.tag = e.tag.rsplit("}", 1)[-1]
    assert root.tag == "quoril", root.tag
    kids = list(root)
    assert len(kids) == 1 and kids[0].tag == "results", body
    return kids[0]


class Fake:
    """One fake process, stopped by close() (or by the end of its stdin)."""

    def __init__(self, *args):
        self.proc = subprocess.Popen([sys.executable, "-B", FAKE, "--certs", CERTS, "--stdin-watch"] + list(args),
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        ready, _, _ = select.select([self.proc.stdout], [], [], 30)
        line = self.proc.stdout.readline() if ready else b""
        if not line:
            self.close()
            raise RuntimeError("the fake did not report its ports")
        self.ports = json.loads(line)

    def system(self, i):
        """A view of the same process that talks to its i-th storage system."""
        view = copy.copy(self)
        view.ports = self.ports["systems"][i]
        return view

    def close(self):
        self.proc.stdin.close()
        if self.proc.poll() is None:
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdout.close()

    def control(self, method, path, obj=None, expect=200):
        c = http.client.HTTPConnection("127.0.0.1", self.ports["control"], timeout=60)
        body = json.dumps(obj).encode() if obj is not None else None
        c.request(method, path, body=body)
        r = c.getresponse()
        data = json.loads(r.read())
        c.close()
        if r.status != expect:
            raise AssertionError("control %s %s: %d %s" % (method, path, r.status, data))
        return data

    def script(self, **spec):
        return self.control("POST", "/scripts", spec)["ids"][0]

    def log(self, query=""):
        return self.control("GET", "/log" + query)["entries"]

    def requests(self, api=None):
        return [e for e in self.log() if e["event"] == "request" and (api is None or e.get("api") == api)]

    def post(self, api_xml, path=FILER_PATH, auth=("admin", "secret"), transport="http", context=None,
             body=None, conn=None):
        own = conn is None
        if own:
            if transport == "https":
                conn = http.client.HTTPSConnection("127.0.0.1", self.ports["https"], timeout=30,
                                                   context=context or client_context())
            else:
                conn = http.client.HTTPConnection("127.0.0.1", self.ports["http"], timeout=30)
        headers = {}
        if auth:
            headers["Authorization"] = "Basic " + base64.b64encode(("%s:%s" % auth).encode()).decode()
        try:
            conn.request("POST", path, body=body if body is not None else envelope(api_xml), headers=headers)
            r = conn.getresponse()
            data = r.read()
        finally:
            if own:
                conn.close()
        return r, data

    def call(self, api_xml, **kw):
        r, data = self.post(api_xml, **kw)
        assert r.status == 200, (r.status, data)
        return results_of(data)

    def xtq(self, header, doc, read_all=True):
        s = socket.create_connection(("127.0.0.1", self.ports["xtq"]), timeout=30)
        s.sendall(header + doc)
        out = b""
        while read_all:
            b = s.recv(65536)
            if not b:
                break
            out += b
        s.close()
        return out


def client_context(cert=None, key=None, password=None):
    ctx = ssl.create_default_context(cafile=os.path.join(CERTS, "ca.pem"))
    if cert:
        ctx.load_cert_chain(cert, key, password=password)
    return ctx


def xtq_header(user="admin", password="secret", length=0):
    return ("BRISMI-D/1.0\r\nUser: %s\r\nPassword: %s\r\nContent-length: %d\r\n\r\n"
            % (user, password, length)).encode()


class SharedFake(unittest.TestCase):
    """Tests that share one fake, reset before each test."""

    @classmethod
    def setUpClass(cls):
        cls.fake = Fake()
        cls.fixtures = tempfile.mkdtemp(prefix="fakefiler-fixtures-")

    @classmethod
    def tearDownClass(cls):
        cls.fake.close()
        shutil.rmtree(cls.fixtures, ignore_errors=True)

    def setUp(self):
        self.fake.control("POST", "/reset")
        for f in os.listdir(self.fixtures):
            os.unlink(os.path.join(self.fixtures, f))

    def fixture(self, name, text):
        with open(os.path.join(self.fixtures, name + ".xml"), "w") as f:
            f.write(text)
        self.fake.control("POST", "/config", {"fixtures": [self.fixtures, fake_state.DEFAULT_FIXTURES]})


class Basics(SharedFake):
    def test_default_fixtures_and_log_entry(self):
        r, data = self.fake.post("<system-get-version/>")
        self.assertEqual(r.status, 200)
        self.assertEqual(int(r.getheader("Content-Length")), len(data))
        res = results_of(data)
        self.assertEqual(res.get("status"), "passed")
        self.assertEqual(res.findtext("is-clustered"), "false")
        self.assertTrue(res.findtext("version").startswith("BRISM Release 7.3.6"))
        # No indentation of the fixture reaches the client.
        self.assertNotIn(b"\n  ", data)
        info = self.fake.call("<system-get-info/>")
        self.assertEqual(info.find("system-info").findtext("system-model"), "KM6010")
        e = self.fake.requests("system-get-version")[0]
        self.assertEqual(e["path"], FILER_PATH)
        self.assertEqual(e["dtd"], "file:/etc/quoril_filer.dtd")
        self.assertEqual(e["root"], {"version": "1.3", "xmlns": "http://www.quoril.com/filer/admin"})
        self.assertEqual((e["auth"], e["user"], e["status"], e["result"]), ("ok", "admin", 200, "passed"))
        self.assertEqual(e["fixture"], "system-get-version.xml")
        self.assertIn(["Authorization", "Basic ***"], e["headers"])
        self.assertNotIn("secret", json.dumps(self.fake.log()))

    def test_servlet_paths_and_methods(self):
        for path in fake_base.SERVLET_PATHS:
            self.assertEqual(self.fake.call("<system-get-version/>", path=path).get("status"), "passed")
        r, _ = self.fake.post("<system-get-version/>", path="/servlets/other")
        self.assertEqual(r.status, 404)
        c = http.client.HTTPConnection("127.0.0.1", self.fake.ports["http"], timeout=30)
        c.request("GET", FILER_PATH)
        self.assertEqual(c.getresponse().status, 405)
        c.close()
        self.assertEqual([e["path"] for e in self.fake.requests()][-2:], ["/servlets/other", FILER_PATH])

    def test_authorization(self):
        self.fake.script(api="system-get-version", steps=[{"errno": 13114}])
        for auth in (("admin", "wrong"), ("other", "secret"), None):
            r, _ = self.fake.post("<system-get-version/>", auth=auth)
            self.assertEqual(r.status, 401)
            self.assertIn("Basic", r.getheader("WWW-Authenticate"))
        self.assertEqual([e["auth"] for e in self.fake.requests()], ["bad", "bad", "bad"])
        # Refused requests consume no script step.
        self.assertEqual(self.fake.call("<system-get-version/>").get("errno"), "13114")
        self.fake.control("POST", "/config", {"user": None})
        self.assertEqual(self.fake.call("<system-get-version/>", auth=None).get("status"), "passed")
        self.assertEqual(self.fake.requests()[-1]["auth"], "none")

    def test_unknown_api_and_malformed_requests(self):
        res = self.fake.call("<no-such-api/>")
        self.assertEqual((res.get("status"), res.get("errno")), ("failed", "13005"))
        self.assertIn("no-such-api", res.get("reason"))
        for body in (b"not xml", envelope(""), envelope("<a/><b/>"),
                     b"<?xml version='1.0'?><other><system-get-version/></other>"):
            r, data = self.fake.post(None, body=body)
            self.assertEqual(r.status, 200)
            self.assertEqual(results_of(data).get("errno"), str(fake_base.ERR_INVALID_INPUT))
        self.assertEqual(len([e for e in self.fake.requests() if e.get("error")]), 4)

    def test_chunked_request_body(self):
        body = envelope("<system-get-version/>")
        c = http.client.HTTPConnection("127.0.0.1", self.fake.ports["http"], timeout=30)
        c.putrequest("POST", FILER_PATH)
        c.putheader("Authorization", "Basic " + base64.b64encode(b"admin:secret").decode())
        c.putheader("Transfer-Encoding", "chunked")
        c.endheaders()
        for part in (body[:10], body[10:]):
            c.send(b"%x\r\n%s\r\n" % (len(part), part))
        c.send(b"0\r\n\r\n")
        r = c.getresponse()
        self.assertEqual(results_of(r.read()).get("status"), "passed")
        c.close()

    def test_keep_alive_and_close(self):
        c = http.client.HTTPConnection("127.0.0.1", self.fake.ports["http"], timeout=30)
        for _ in range(2):
            r, data = self.fake.post("<system-get-version/>", conn=c)
            self.assertIsNone(r.getheader("Connection"))
        e = self.fake.requests()
        self.assertEqual(e[0]["conn"], e[1]["conn"])
        self.assertEqual([x["conn_request"] for x in e], [0, 1])
        self.fake.control("POST", "/config", {"keep_alive": False})
        r, _ = self.fake.post("<system-get-version/>", conn=c)
        self.assertEqual(r.getheader("Connection"), "close")
        c.close()


class Fixtures(SharedFake):
    def test_keyed_fixtures_and_precedence(self):
        self.fixture("snapshot-list-info", '<results status="passed"><snapshots/></results>')
        self.fixture("snapshot-list-info[volume=vol0]",
                     '<results status="passed"><snapshots><snapshot-info><name>s0</name>'
                     '</snapshot-info></snapshots></results>')
        self.fixture("lun-get-serial-number[path=%2Fvol%2Fv1%2Flun%200]",
                     '<results status="passed"><serial-number>  P3OoG4WVLUIY </serial-number></results>')
        self.fixture("system-get-version", '<results status="passed"><version>8.1</version></results>')
        one = self.fake.call("<snapshot-list-info><volume>vol0</volume></snapshot-list-info>")
        self.assertEqual(one.find("snapshots/snapshot-info/name").text, "s0")
        other = self.fake.call("<snapshot-list-info><volume>vol1</volume></snapshot-list-info>")
        self.assertEqual(len(other.find("snapshots")), 0)
        # Leaf texts keep their white space exactly.
        lun = self.fake.call("<lun-get-serial-number><path>/vol/v1/lun 0</path></lun-get-serial-number>")
        self.assertEqual(lun.findtext("serial-number"), "  P3OoG4WVLUIY ")
        self.assertEqual(self.fake.call("<system-get-version/>").findtext("version"), "8.1")
        self.assertEqual([e["fixture"] for e in self.fake.requests()],
                         ["snapshot-list-info[volume=vol0].xml", "snapshot-list-info.xml",
                          "lun-get-serial-number[path=%2Fvol%2Fv1%2Flun%200].xml", "system-get-version.xml"])
        self.assertEqual(self.fake.requests()[0]["args"], {"volume": "vol0"})

    def test_nested_key_and_quoril_fixture(self):
        self.fixture("qtree-list-iter[volume=v2]",
                     '<results status="passed"><attributes-list><qtree-info><qtree>q</qtree>'
                     '</qtree-info></attributes-list></results>')
        res = self.fake.call("<qtree-list-iter><query><qtree-info><volume>v2</volume></qtree-info></query>"
                             "<max-records>1000</max-records></qtree-list-iter>")
        self.assertEqual(res.findtext("attributes-list/qtree-info/qtree"), "q")
        # A fixture rooted at quoril is sent as the whole document.
        self.fixture("two-children", '<quoril><results status="passed"/><extra/></quoril>')
        r, data = self.fake.post("<two-children/>")
        self.assertEqual([c.tag for c in ET.fromstring(data)], ["results", "extra"])

    def test_cluster_paging(self):
        recs = "".join("<volume-attributes><name>v%d</name></volume-attributes>" % i for i in range(5))
        self.fixture("volume-get-iter", '<results status="passed"><attributes-list>%s</attributes-list>'
                     '<num-records>5</num-records></results>' % recs)
        names, tag, pages = [], None, 0
        while True:
            extra = "<tag>%s</tag>" % tag.replace("&", "&amp;").replace("<", "&lt;") if tag else ""
            res = self.fake.call("<volume-get-iter><max-records>2</max-records>%s</volume-get-iter>" % extra)
            pages += 1
            got = [v.findtext("name") for v in res.find("attributes-list")]
            self.assertEqual(res.findtext("num-records"), str(len(got)))
            names += got
            tag = res.findtext("next-tag")
            if tag is None or pages > 5:
                break
        self.assertEqual((names, pages), (["v0", "v1", "v2", "v3", "v4"], 3))
        log = self.fake.requests("volume-get-iter")
        self.assertEqual([e.get("records") for e in log], [2, 2, 1])
        self.assertEqual(log[1]["args"]["tag"], log[0]["next_tag"])
        self.assertNotIn("next_tag", log[2])
        # Without max-records: one page; a tag that was never handed out fails.
        self.assertEqual(len(self.fake.call("<volume-get-iter/>").find("attributes-list")), 5)
        for bad in ("bogus", fake_paging.make_tag("lun-get-iter", 2), fake_paging.make_tag("volume-get-iter", 9)):
            res = self.fake.call("<volume-get-iter><max-records>2</max-records><tag>%s</tag></volume-get-iter>"
                                 % bad.replace("<", "&lt;"))
            self.assertEqual(res.get("errno"), str(fake_base.ERR_INVALID_INPUT))
        # The last page, asked for exactly, has no records and no next-tag.
        end = self.fake.call("<volume-get-iter><max-records>5</max-records><tag>%s</tag></volume-get-iter>"
                             % fake_paging.make_tag("volume-get-iter", 5).replace("<", "&lt;"))
        self.assertEqual((end.find("attributes-list"), end.find("next-tag"), end.findtext("num-records")),
                         (None, None, "0"))

    def test_seven_mode_iterator(self):
        shares = "".join("<cifs-share-info><share-name>s%d</share-name><mount-point>/vol/v%d</mount-point>"
                         "</cifs-share-info>" % (i, i) for i in range(3))
        self.fixture("cifs-share-list-iter-next", '<results status="passed"><cifs-shares>%s</cifs-shares></results>'
                     % shares)
        self.fixture("cifs-share-list-iter-next[share-name=s1]",
                     '<results status="passed"><cifs-shares><cifs-share-info><share-name>s1</share-name>'
                     '</cifs-share-info></cifs-shares></results>')
        start = self.fake.call("<cifs-share-list-iter-start/>")
        tag = start.findtext("tag")
        self.assertEqual(start.findtext("records"), "3")
        counts, names = [], []
        for _ in range(4):
            res = self.fake.call("<cifs-share-list-iter-next><tag>%s</tag><maximum>2</maximum>"
                                 "</cifs-share-list-iter-next>" % tag)
            counts.append(res.findtext("records"))
            names += [s.findtext("share-name") for s in res.find("cifs-shares")]
            if res.findtext("records") == "0":
                break
        self.assertEqual((counts, names), (["2", "1", "0"], ["s0", "s1", "s2"]))
        self.assertEqual(self.fake.call("<cifs-share-list-iter-end><tag>%s</tag></cifs-share-list-iter-end>"
                                        % tag).get("status"), "passed")
        # The start's own children pick the "-next" fixture.
        t2 = self.fake.call("<cifs-share-list-iter-start><share-name>s1</share-name>"
                            "</cifs-share-list-iter-start>")
        self.assertEqual(t2.findtext("records"), "1")
        # A start with a fixture of its own (here a failure) is answered by it.
        self.fixture("cifs-share-list-iter-start", '<results status="failed" errno="13008" reason="no cifs"/>')
        self.assertEqual(self.fake.call("<cifs-share-list-iter-start/>").get("errno"), "13008")


class Scripts(SharedFake):
    def test_fail_twice_then_pass(self):
        sid = self.fake.script(api="system-get-version", steps=[{"errno": 13114, "reason": "busy", "repeat": 2}])
        got = [self.fake.call("<system-get-version/>") for _ in range(3)]
        self.assertEqual([(r.get("status"), r.get("errno"), r.get("reason")) for r in got],
                         [("failed", "13114", "busy"), ("failed", "13114", "busy"), ("passed", None, None)])
        self.assertEqual([e["script"] for e in self.fake.requests()], [sid, sid, None])
        s = self.fake.control("GET", "/scripts")["scripts"][0]
        self.assertEqual((s["used"], s["exhausted"]), (2, True))

    def test_match_steps_and_status_after_a_call(self):
        off = '<results status="passed"><status>off</status></results>'
        on = '<results status="passed"><status>on</status></results>'
        # Scripts are tried in order: the "after" one comes first to win once armed.
        self.fake.control("POST", "/scripts", [
            {"api": "quota-status", "match": {"volume": "v1"}, "after": {"api": "quota-on", "match": {"volume": "v1"}},
             "steps": [{"body": on}], "hold": True},
            {"api": "quota-status", "match": {"volume": "v1"}, "steps": [{"body": off}], "hold": True},
            {"api": "quota-on", "steps": [{"body": '<results status="passed"/>'}], "hold": True}])

        def status(vol):
            return self.fake.call("<quota-status><volume>%s</volume></quota-status>" % vol)

        self.assertEqual(status("v1").findtext("status"), "off")
        self.assertEqual(status("v1").findtext("status"), "off")
        self.assertEqual(status("v2").get("errno"), "13005")
        self.fake.call("<quota-on><volume>v2</volume></quota-on>")
        self.assertEqual(status("v1").findtext("status"), "off")
        self.fake.call("<quota-on><volume>v1</volume></quota-on>")
        self.assertEqual([status("v1").findtext("status") for _ in range(2)], ["on", "on"])

    def test_pass_through_steps_and_wildcard(self):
        # Fail the third call only; empty steps take the normal reply.
        self.fake.script(api="*", steps=[{}, {}, {"errno": 113, "reason": "unreachable"}])
        got = [self.fake.call(x).get("errno") for x in ("<system-get-version/>", "<system-get-info/>",
                                                          "<system-get-info/>", "<system-get-info/>")]
        self.assertEqual(got, [None, None, "113", None])
        self.fake.script(api="system-get-info", transport="xtq", steps=[{"errno": 1}], hold=True)
        self.assertIsNone(self.fake.call("<system-get-info/>").get("errno"))
        # A prepended script goes before the ones already there.
        self.fake.script(api="system-get-info", steps=[{"errno": 2}], hold=True)
        self.fake.script(api="system-get-info", steps=[{"errno": 3}], hold=True, prepend=True)
        self.assertEqual(self.fake.call("<system-get-info/>").get("errno"), "3")

    def test_fixture_and_raw_steps(self):
        self.fixture("job-running", '<results status="passed"><attributes><job-info><job-state>running'
                     '</job-state></job-info></attributes></results>')
        self.fake.script(api="job-get", steps=[{"fixture": "job-running"},
                                               {"raw": "<quoril><results status='passed'/></quoril>"}])
        self.assertEqual(self.fake.call("<job-get/>").findtext("attributes/job-info/job-state"), "running")
        r, data = self.fake.post("<job-get/>")
        self.assertEqual(data, b"<quoril><results status='passed'/></quoril>")

    def test_control_refuses_bad_input(self):
        bad = [{"steps": []}, {"steps": [{"errno": 1, "body": "<results/>"}]}, {"steps": [{"colour": 1}]},
               {"api": "x", "steps": [{"body": "<unclosed>"}]}, {"api": "@connect", "steps": [{"errno": 1}]},
               {"steps": [{}], "match": {"a": 1}}, {"steps": [{}], "transport": "ftp"}, {"apis": "x", "steps": [{}]},
               {"steps": [{"http_status": "500"}]}, {"steps": [{"delay": -1}]}, {"steps": [{"errno": True}]},
               {"steps": [{"fixture": "../x"}]}, {"steps": [{"close_mid": -3}]}]
        for spec in bad:
            self.fake.control("POST", "/scripts", spec, expect=400)
        self.fake.control("POST", "/config", {"colour": 1}, expect=400)
        self.fake.control("GET", "/nothing", expect=404)
        self.assertEqual(self.fake.control("GET", "/scripts")["scripts"], [])


class Faults(SharedFake):
    def raw_exchange(self, port_name="http", timeout=30):
        s = socket.create_connection(("127.0.0.1", self.fake.ports[port_name]), timeout=timeout)
        body = envelope("<system-get-version/>")
        s.sendall(b"POST %s HTTP/1.1\r\nAuthorization: Basic %s\r\nHost: 127.0.0.1\r\nContent-Length: %d\r\n\r\n%s"
                  % (FILER_PATH.encode(), base64.b64encode(b"admin:secret"), len(body), body))
        out = b""
        while True:
            try:
                b = s.recv(65536)
            except socket.timeout:
                s.close()
                return out, "timeout"
            if not b:
                break
            out += b
        s.close()
        return out, "eof"

    def fault(self, **step):
        self.fake.control("POST", "/scripts/clear")
        self.fake.script(api="system-get-version", steps=[step])

    def test_status_delay_and_reply_shapes(self):
        self.fault(http_status=500)
        r, _ = self.fake.post("<system-get-version/>")
        self.assertEqual(r.status, 500)
        self.fault(delay=0.2)
        self.assertEqual(self.fake.call("<system-get-version/>").get("status"), "passed")
        self.fault(no_content_length=True)
        out, how = self.raw_exchange()
        head, _, body = out.partition(b"\r\n\r\n")
        self.assertNotIn(b"content-length", head.lower())
        self.assertEqual((how, results_of(body).get("status")), ("eof", "passed"))
        self.fault(close_mid=True)
        out, how = self.raw_exchange()
        head, _, body = out.partition(b"\r\n\r\n")
        announced = int([h for h in head.split(b"\r\n") if h.lower().startswith(b"content-length")][0].split(b":")[1])
        self.assertEqual((how, len(body)), ("eof", announced // 2))
        self.fault(close_mid=10)
        self.assertEqual(len(self.raw_exchange()[0].partition(b"\r\n\r\n")[2]), 10)
        self.fault(close_after=True)
        out, how = self.raw_exchange()
        self.assertIn(b"Connection: close", out)
        self.assertEqual(how, "eof")
        self.assertEqual([e["faults"] for e in self.fake.requests()],
                         [["http_status"], ["delay"], ["no_content_length"], ["close_mid"], ["close_mid"],
                          ["close_after"]])

    def test_connection_faults(self):
        self.fault(garbage=True)
        self.assertEqual(self.raw_exchange(), (fake_scripts.GARBAGE, "eof"))
        self.fault(raw_reply="HTTP/1.1 200 OK\r\n\r\n<quoril/>")
        self.assertEqual(self.raw_exchange(), (b"HTTP/1.1 200 OK\r\n\r\n<quoril/>", "eof"))
        self.fault(close=True)
        self.assertEqual(self.raw_exchange(), (b"", "eof"))
        self.fault(silence=True)
        self.assertEqual(self.raw_exchange(timeout=0.5), (b"", "timeout"))
        self.assertEqual([e["status"] for e in self.fake.requests()], [None] * 4)

    def test_connect_faults(self):
        self.fake.script(api="@connect", transport="https", steps=[{"silence": True}])
        raw = socket.create_connection(("127.0.0.1", self.fake.ports["https"]), timeout=0.5)
        with self.assertRaises(socket.timeout):
            client_context().wrap_socket(raw, server_hostname="localhost")
        raw.close()
        self.fake.script(api="@connect", steps=[{"close": True}])
        s = socket.create_connection(("127.0.0.1", self.fake.ports["http"]), timeout=30)
        self.assertEqual(s.recv(10), b"")
        s.close()
        self.assertEqual([e["transport"] for e in self.fake.log() if e["event"] == "connect-fault"],
                         ["https", "http"])
        self.assertEqual(self.fake.call("<system-get-version/>").get("status"), "passed")

    def test_many_connections_at_once(self):
        # Every reply waits until all 40 requests are logged: only a server
        # that serves 40 connections at once gets there.
        n = 40
        self.fake.script(api="system-get-version", steps=[{"delay": 3}], hold=True)
        results, errors = [None] * n, []

        def one(i):
            try:
                results[i] = self.fake.call("<system-get-version/>").get("status")
            except Exception as e:  # reported below
                errors.append(repr(e))

        threads = [threading.Thread(target=one, args=(i,)) for i in range(n)]
        for t in threads:
            t.start()
        logged = self.fake.log("?min=%d&timeout=2.5" % n)
        for t in threads:
            t.join(60)
        self.assertEqual(errors, [])
        self.assertEqual(len(logged), n)
        self.assertEqual(results, ["passed"] * n)
        self.assertEqual(len({e["conn"] for e in self.fake.requests()}), n)


class Xtq(SharedFake):
    def test_exchange(self):
        doc = envelope("<system-get-info/>", dtd="file:/etc/quoril_filer.dtd", attrs='version="1.3"')
        out = self.fake.xtq(xtq_header(length=len(doc)), doc)
        head, _, body = out.partition(b"\r\n\r\n")
        line1, line2 = head.split(b"\r\n")
        self.assertEqual(line1, b"BRISMI-D/1.0 200")
        self.assertEqual(line2, b"Content-length: %d" % len(body))
        self.assertEqual(results_of(body).find("system-info/system-name").text, "fakefiler1")
        e = self.fake.requests()[0]
        self.assertEqual((e["transport"], e["api"], e["auth"], e["user"]), ("xtq", "system-get-info", "ok", "admin"))
        self.assertEqual(e["headers"][2], "Password: ***")

    def test_refusals_and_faults(self):
        doc = envelope("<system-get-info/>")
        self.assertEqual(self.fake.xtq(xtq_header(password="x", length=len(doc)), doc), b"BRISMI-D/1.0 401\r\n\r\n")
        self.assertEqual(self.fake.xtq(b"HTTP/1.1 POST\r\n\r\n", b""), b"BRISMI-D/1.0 400\r\n\r\n")
        self.fake.script(api="system-get-info", steps=[{"http_status": 503}, {"no_content_length": True}])
        self.assertEqual(self.fake.xtq(xtq_header(length=len(doc)), doc), b"BRISMI-D/1.0 503\r\n\r\n")
        out = self.fake.xtq(xtq_header(length=len(doc)), doc)
        self.assertTrue(out.startswith(b"BRISMI-D/1.0 200\r\n\r\n<?xml"))
        # An empty password is a valid header line.
        self.fake.control("POST", "/config", {"password": ""})
        self.assertTrue(self.fake.xtq(xtq_header(password="", length=len(doc)), doc).startswith(b"BRISMI-D/1.0 200"))
        self.assertEqual([e["status"] for e in self.fake.log()], [401, 400, 503, 200, 200])


class Tls(SharedFake):
    def test_server_certificates(self):
        for host in ("127.0.0.1", "localhost"):
            ctx = client_context()
            c = http.client.HTTPSConnection(host, self.fake.ports["https"], timeout=30, context=ctx)
            self.assertEqual(self.fake.call("<system-get-version/>", conn=c).get("status"), "passed")
            c.close()
        self.assertEqual(self.fake.requests()[0]["transport"], "https")
        for name, why in (("wrongname", "match"), ("selfsigned", "self-signed")):
            self.fake.control("POST", "/config", {"tls": {"cert": name}})
            with self.assertRaises(ssl.SSLCertVerificationError) as cm:
                self.fake.post("<system-get-version/>", transport="https")
            self.assertIn(why, str(cm.exception))
        unverified = ssl._create_unverified_context()
        self.assertEqual(self.fake.call("<system-get-version/>", transport="https", context=unverified)
                         .get("status"), "passed")
        self.assertEqual(len([e for e in self.fake.log() if e["event"] == "tls-error"]), 2)

    def test_client_certificate_required(self):
        fake = Fake("--verify-client", "require")
        try:
            with self.assertRaises((ssl.SSLError, ConnectionError)):
                fake.post("<system-get-version/>", transport="https")
            ctx = client_context(os.path.join(CERTS, "client.pem"), os.path.join(CERTS, "client.key"),
                                 certs.CLIENT_KEY_PASS)
            self.assertEqual(fake.call("<system-get-version/>", transport="https", context=ctx).get("status"),
                             "passed")
            ctx = client_context(os.path.join(CERTS, "selfsigned.pem"), os.path.join(CERTS, "selfsigned.key"))
            with self.assertRaises((ssl.SSLError, ConnectionError)):
                fake.post("<system-get-version/>", transport="https", context=ctx)
            log = fake.log()
            self.assertEqual([e["event"] for e in log], ["tls-error", "request", "tls-error"])
            self.assertEqual(log[1]["peer_cert"], "fakefiler-client")
        finally:
            fake.close()


class Life(unittest.TestCase):
    def test_log_file_wait_and_clear(self):
        d = tempfile.mkdtemp(prefix="fakefiler-log-")
        try:
            path = os.path.join(d, "log.jsonl")
            fake = Fake("--log", path, "--no-default-fixtures")
            try:
                self.assertEqual(fake.call("<system-get-version/>").get("errno"), "13005")
                fake.call("<system-get-info/>")
                with open(path) as f:
                    lines = [json.loads(x) for x in f]
                self.assertEqual(lines, fake.log())
                self.assertEqual([e["api"] for e in fake.log("?since=1")], ["system-get-info"])
                self.assertEqual(len(fake.log("?api=system-get-info")), 1)
                self.assertEqual(len(fake.log("?min=3&timeout=0.2")), 2)
                fake.control("POST", "/log/clear")
                self.assertEqual((fake.log(), os.path.getsize(path)), ([], 0))
                fake.call("<system-get-info/>")
                self.assertEqual(fake.log()[0]["seq"], 3)
            finally:
                fake.close()
        finally:
            shutil.rmtree(d, ignore_errors=True)

    def test_scenario_and_port_file(self):
        d = tempfile.mkdtemp(prefix="fakefiler-scenario-")
        try:
            sc = os.path.join(d, "scenario.json")
            with open(sc, "w") as f:
                json.dump({"config": {"user": "root", "password": "pw"},
                           "scripts": [{"api": "system-get-version", "steps": [{"errno": 13001}]}]}, f)
            pf = os.path.join(d, "ports.json")
            fake = Fake("--scenario", sc, "--port-file", pf)
            try:
                with open(pf) as f:
                    self.assertEqual(json.load(f), fake.ports)
                r, _ = fake.post("<system-get-version/>")
                self.assertEqual(r.status, 401)
                self.assertEqual(fake.call("<system-get-version/>", auth=("root", "pw")).get("errno"), "13001")
            finally:
                fake.close()
            with open(sc, "w") as f:
                f.write('{"scripts": [{"steps": "x"}]}')
            p = subprocess.run([sys.executable, "-B", FAKE, "--scenario", sc], stdin=subprocess.DEVNULL,
                               capture_output=True, timeout=30)
            self.assertEqual(p.returncode, 2)
            self.assertIn(b"steps", p.stderr)
        finally:
            shutil.rmtree(d, ignore_errors=True)

    def test_several_systems_and_bad_specs(self):
        fake = Fake("--name", "a", "--system", "name=b", "--system", "")
        try:
            names = [s["name"] for s in fake.ports["systems"]]
            self.assertEqual(names, ["a", "b", "filer3"])
            ports = [s[k] for s in fake.ports["systems"] for k in ("http", "https", "xtq", "control")]
            self.assertEqual(len(set(ports)), 12)
            self.assertEqual(fake.ports["http"], fake.ports["systems"][0]["http"])
            b = fake.system(1)
            b.script(api="system-get-info", steps=[{"errno": 13114}])
            self.assertEqual(b.call("<system-get-info/>").get("errno"), "13114")
            self.assertEqual(fake.call("<system-get-info/>").get("status"), "passed")
            self.assertEqual([len(fake.system(i).requests()) for i in range(3)], [1, 1, 0])
        finally:
            fake.close()
        for bad, why in ((["--system", "name=filer1"], b"alike"), (["--system", "mode=9"], b"mode"),
                         (["--system", "volumes=3"], b"without a mode"), (["--system", "seed=x"], b"seed"),
                         (["--system", "novalue"], b"KEY=VALUE")):
            p = subprocess.run([sys.executable, "-B", FAKE] + bad, stdin=subprocess.DEVNULL,
                               capture_output=True, timeout=30)
            self.assertEqual(p.returncode, 2, bad)
            self.assertIn(why, p.stderr, bad)

    def test_stops_when_its_parent_goes(self):
        # End of standard input.
        fake = Fake()
        fake.proc.stdin.close()
        self.assertEqual(fake.proc.wait(30), 0)
        fake.close()
        # A watched process that ends.
        sleeper = subprocess.Popen([sys.executable, "-c", "import time; time.sleep(60)"])
        p = subprocess.Popen([sys.executable, "-B", FAKE, "--parent-pid", str(sleeper.pid)],
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        try:
            self.assertTrue(json.loads(p.stdout.readline())["ready"])
            sleeper.kill()
            sleeper.wait()
            self.assertEqual(p.wait(30), 0)
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
            p.stdout.close()
        # The control call.
        fake = Fake()
        fake.control("POST", "/stop")
        self.assertEqual(fake.proc.wait(30), 0)
        fake.close()

    def test_binds_only_loopback(self):
        fake = Fake()
        try:
            out = subprocess.run(["ss", "-Htlnp"], capture_output=True, text=True).stdout
            mine = [ln for ln in out.splitlines() if "pid=%d," % fake.proc.pid in ln]
            if not mine:
                self.skipTest("ss shows no process information here")
            self.assertEqual(len(mine), 4)
            for ln in mine:
                self.assertIn(" 127.0.0.1:", ln)
        finally:
            fake.close()


if __name__ == "__main__":
    unittest.main()
