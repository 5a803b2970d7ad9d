"""Self-test of the model: its invariants, the calls of a caching run in
both modes (answered, well-formed by xmllint, agreeing with the dump),
paging, queries, desired attributes, configuration calls and scale."""

import os
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import fake_base  # noqa: E402
import fake_model  # noqa: E402
import test_fakefiler as base  # noqa: E402
from test_fakefiler import Fake, results_of  # noqa: E402

setUpModule = base.setUpModule
tearDownModule = base.tearDownModule


def depth(e):
    return 1 + max((depth(c) for c in e), default=0)


class Replies:
    """Requests to one system of a fake; every reply kept for xmllint."""

    def __init__(self, fake):
        self.fake = fake
        self.docs = []

    def raw(self, xml):
        r, data = self.fake.post(xml)
        assert r.status == 200, (xml, r.status)
        self.docs.append(data)
        root = ET.fromstring(data)
        # Reply depth counts quoril; the client takes at most 20 levels.
        assert depth(root) <= 20, xml
        return results_of(data)

    def ok(self, xml):
        res = self.raw(xml)
        assert res.get("status") == "passed", (xml, res.attrib)
        return res

    def fails(self, xml, errno):
        res = self.raw(xml)
        assert (res.get("status"), res.get("errno")) == ("failed", str(errno)), (xml, res.attrib)
        return res

    def pages(self, api, inner="", per=1000):
        """Every record of a cluster-mode list, following next-tag."""
        records, tag = [], None
        for _ in range(10000):
            t = "<tag>%s</tag>" % escape(tag) if tag else ""
            res = self.ok("<%s>%s<max-records>%d</max-records>%s</%s>" % (api, inner, per, t, api))
            al = res.find("attributes-list")
            got = list(al) if al is not None else []
            assert res.findtext("num-records") == str(len(got)), api
            records += got
            tag = res.findtext("next-tag")
            if tag is None:
                return records
        raise AssertionError("%s never ended" % api)

    def xmllint(self, test):
        d = tempfile.mkdtemp(prefix="fakefiler-xmllint-")
        try:
            files = []
            for i, data in enumerate(self.docs):
                files.append(os.path.join(d, "%d.xml" % i))
                with open(files[-1], "wb") as f:
                    f.write(data)
            p = subprocess.run(["xmllint", "--noout"] + files, capture_output=True, text=True)
            test.assertEqual((p.returncode, p.stderr), (0, ""))
        finally:
            shutil.rmtree(d, ignore_errors=True)


def texts(elems, name):
    return [e.findtext(name) for e in elems]


class ModelInvariants(unittest.TestCase):
    """Models built in this process, no listener."""

    CASES = [
        ("7", {}),
        ("7", {"volumes": "3", "luns": "0", "shares": "1", "igroups": "1", "snapshots": "0"}),
        ("7", {"release": "8.2.1", "off": "", "aggregates": "5", "raid_groups": "3", "spares": "9"}),
        ("cluster", {}),
        ("cluster", {"volumes": "40", "luns": "90", "qtrees": "30", "quotas": "12", "shares": "20"}),
        ("cluster", {"volumes": "1", "luns": "4", "igroups": "0", "interfaces": "9"}),
    ]

    def test_every_scale_gives_a_whole_model(self):
        for mode, keys in self.CASES:
            with self.subTest(mode=mode, keys=keys):
                m = fake_model.Model(mode, 7, keys, "f1")
                self.assertEqual(m.invariants(), [])
                scale = dict(fake_model.SCALE_DEFAULTS[mode], **{k: int(v) for k, v in keys.items()
                                                                 if k in m.scale})
                self.assertEqual(len(m.volumes), scale["volumes"])
                self.assertEqual(len(m.luns), scale["luns"] if m.lun_volumes() else 0)
                self.assertEqual(len(m.igroups), scale["igroups"])
                self.assertEqual(len(m.interfaces), scale["interfaces"])
                if m.lun_volumes():
                    self.assertEqual(len(m.qtrees), scale["qtrees"])
                    self.assertEqual(len(m.shares), scale["shares"])

    def test_awkward_cases_of_the_defaults(self):
        m = fake_model.Model("7", 1, {}, "f1")
        d = m.dump()
        vols = {v["name"]: v for v in d["volumes"]}
        self.assertNotIn("containing-aggregate", vols["tradvol"])
        self.assertEqual(m.aggregates.get("tradvol")["type"], "trad")
        self.assertEqual({vols["vol_offline"]["state"], vols["vol_restricted"]["state"]}, {"offline", "restricted"})
        self.assertEqual(vols["vol_mirror"]["mirror-status"], "tandrel_mirrored")
        states = [x["raid-state"] for x in d["disks"]]
        self.assertIn("spare", states)
        self.assertIn("broken", states)
        self.assertEqual(len([x for x in d["disks"] if x["raid-state"] == "reconstructing"]), 1)
        self.assertIn("reconstruct", m.aggregates.get("aggr1")["raid-status"])
        self.assertEqual(len([p for p in d["plexes"] if p["aggregate"] == "aggr1"]), 2)
        empty = [g for g in d["igroups"] if not g["initiators"]]
        self.assertEqual([g["initiator-group-name"] for g in empty], ["ig_empty"])
        clone = [x for x in d["luns"] if "backing-snapshot" in x]
        self.assertEqual(len(clone), 1)
        self.assertTrue(clone[0]["mapped"])
        self.assertIn({"service": "fcp", "status": True}, d["licenses"])
        self.assertFalse(d["system"]["services"]["fcp"])
        self.assertFalse(m.feature_list())

        c = fake_model.Model("cluster", 1, {}, "f1")
        d = c.dump()
        vols = {v["name"]: v for v in d["volumes"]}
        self.assertTrue(vols["f1_root"]["is-vserver-root"])
        self.assertEqual(vols["vol_dp"]["type"], "dp")
        self.assertNotIn("junction-path", {k for k, v in vols["vol_nojunction"].items() if v is not None})
        self.assertNotIn("is-data-protection-mirror", vols["vol_nojunction"])
        self.assertEqual(vols["vol_thin"]["space-guarantee"], "none")
        self.assertEqual(set(d["quota-status"].values()), {"on", "off"})
        self.assertIn("-", [q["disk-limit"] for q in d["quotas"]])
        self.assertTrue(c.feature_list())
        self.assertLess(vols["vol_thin"]["cache-size-available"], vols["vol_thin"]["size-available"])

    def test_seed_and_name_decide_the_model(self):
        one = fake_model.Model("cluster", 5, {}, "f1").dump()
        self.assertEqual(fake_model.Model("cluster", 5, {}, "f1").dump(), one)
        other = fake_model.Model("cluster", 6, {}, "f1").dump()
        self.assertNotEqual([v["instance-uuid"] for v in other["volumes"]], [v["instance-uuid"] for v in one["volumes"]])
        self.assertNotEqual(fake_model.Model("cluster", 5, {}, "f2").dump()["system"]["uuid"], one["system"]["uuid"])

    def test_bad_keys_are_refused(self):
        for mode, keys in (("7", {"quotas": "3"}), ("7", {"volumes": "-1"}), ("7", {"volumes": "x"}),
                           ("cluster", {"off": "fcp+smb"}), ("cluster", {"job_state": "late"}),
                           ("cluster", {"job_polls": "0"}), ("7", {"desired": "maybe"}), ("9", {})):
            with self.subTest(mode=mode, keys=keys):
                with self.assertRaises(fake_base.ControlError):
                    fake_model.Model(mode, 1, keys, "f1")


class SharedModelFake(unittest.TestCase):
    """One fake with three systems: a 7-mode one below release 8.2, a 7-mode
    one at 8.2 with services off, and a cluster-mode one."""

    @classmethod
    def setUpClass(cls):
        cls.fake = Fake("--mode", "7", "--system", "name=seven82,mode=7,release=8.2.1,off=cifs+iscsi+nfs",
                        "--system", "name=c1,mode=cluster")

    @classmethod
    def tearDownClass(cls):
        cls.fake.close()

    def setUp(self):
        for i in range(3):
            self.fake.system(i).control("POST", "/reset")

    def system(self, i):
        return Replies(self.fake.system(i)), self.fake.system(i).control("GET", "/model")


class SevenMode(SharedModelFake):
    def test_caching_run_is_answered_from_the_model(self):
        r, d = self.system(0)
        for api in ("system-get-version", "system-get-info", "fcp-node-get-name", "fcp-service-status",
                    "iscsi-service-status", "cifs-status", "nfs-status", "cf-status", "disk-list-info",
                    "net-ifconfig-get", "license-list-info", "iscsi-node-get-name", "iscsi-portal-list-info",
                    "aggr-get-filer-info", "volume-get-root-name", "lun-stats-list-info", "iscsi-interface-list-info",
                    "nfs-exportfs-list-rules"):
            r.ok("<%s/>" % api)
        self.assertEqual(r.ok("<fcp-service-status/>").findtext("is-available"), "false")
        r.fails("<feature-status-list-info/>", 13005)
        r.ok("<snmp-get><object-id>.1.3.6.1.4.1.43219.1.5.7.1.0</object-id></snmp-get>")
        # The portal rows answer up to the last portal, then fail.
        rows = 0
        while r.raw("<snmp-get><object-id>.1.3.6.1.3.9999.1.3.1.1.5.1.%d</object-id></snmp-get>"
                    % (rows + 1)).get("status") == "passed":
            rows += 1
        self.assertEqual(rows, len(d["iscsi-portals"]))
        tags = {r.ok("<snmp-get><object-id>.1.3.6.1.3.9999.1.4.1.1.2.1.%d</object-id></snmp-get>" % i)
                .findtext("value") for i in range(1, rows + 1)}
        self.assertEqual(tags, {str(p["tpgroup-tag"]) for p in d["iscsi-portals"]})

        aggrs = r.ok("<aggr-list-info><verbose>true</verbose></aggr-list-info>").find("aggregates")
        self.assertEqual(texts(aggrs, "name"), [a["name"] for a in d["aggregates"]])
        member_disks = [x.text for x in aggrs.iter("disk-info") for x in x.iter("name")]
        self.assertEqual(sorted(member_disks), sorted(x["name"] for x in d["disks"] if x.get("raid-group")))
        disks = r.ok("<disk-list-info/>").find("disk-details")
        self.assertEqual(texts(disks, "name"), [x["name"] for x in d["disks"]])
        vols = r.ok("<volume-list-info/>").find("volumes")
        self.assertEqual(texts(vols, "name"), [v["name"] for v in d["volumes"]])
        self.assertEqual(texts(vols, "size-total"), [str(v["size-total"]) for v in d["volumes"]])
        for v in d["volumes"]:
            q = "<volume>%s</volume>" % v["name"]
            if v["state"] == "online":
                r.ok("<snapshot-get-reserve>%s</snapshot-get-reserve>" % q)
                snaps = r.ok("<snapshot-list-info>%s</snapshot-list-info>" % q).find("snapshots")
                self.assertEqual(texts(snaps, "name"), [s["name"] for s in d["snapshots"] if s["volume"] == v["name"]])
            else:
                r.fails("<snapshot-list-info>%s</snapshot-list-info>" % q, fake_base.ERR_OFFLINE)
        perf = r.ok("<perf-object-get-instances><objectname>volume</objectname><counters><counter>"
                    "wv_fsinfo_blks_total</counter></counters></perf-object-get-instances>")
        self.assertEqual([i.findtext("counters/counter-data/value") for i in perf.find("instances")],
                         [str(v["counters"]["wv_fsinfo_blks_total"]) for v in d["volumes"]])
        luns = r.ok("<lun-list-info/>").find("luns")
        self.assertEqual(texts(luns, "path"), [x["path"] for x in d["luns"]])
        for x in d["luns"]:
            p = "<path>%s</path>" % x["path"]
            self.assertEqual(r.ok("<lun-get-serial-number>%s</lun-get-serial-number>" % p).findtext("serial-number"),
                             x["serial-number"])
            groups = r.ok("<lun-map-list-info>%s</lun-map-list-info>" % p).find("initiator-groups")
            self.assertEqual(texts(groups, "initiator-group-name"), x["initiator-groups"])
        igroups = r.ok("<igroup-list-info/>").find("initiator-groups")
        for g in d["igroups"]:
            e = [x for x in igroups if x.findtext("initiator-group-name") == g["initiator-group-name"]][0]
            self.assertEqual([i.text for i in e.iter("initiator-name")], g["initiators"])
            self.assertIsNotNone(e.find("initiators"))
            key = "<registry-key>state.igroup.elementname.%s</registry-key>" % g["initiator-group-name"]
            got = r.raw("<registry-get>%s</registry-get>" % key).findtext("registry-value")
            self.assertEqual(got or g["initiator-group-name"], g["element-name"])
        rules = r.ok("<nfs-exportfs-list-rules/>").find("rules")
        self.assertEqual(texts(rules, "pathname"), [e["pathname"] for e in d["nfs-exports"]])
        r.xmllint(self)

    def test_named_fetches_give_the_one_entry(self):
        r, d = self.system(0)
        for api, child, list_tag, entry, name in (
                ("aggr-list-info", "aggregate", "aggregates", "aggr-info", "aggr2"),
                ("disk-list-info", "disk", "disk-details", "disk-detail-info", d["disks"][3]["name"]),
                ("volume-list-info", "volume", "volumes", "volume-info", "vol2"),
                ("lun-list-info", "path", "luns", "lun-info", d["luns"][2]["path"]),
                ("lun-stats-list-info", "path", "lun-stats", "lun-stats-info", d["luns"][2]["path"]),
                ("igroup-list-info", "initiator-group-name", "initiator-groups", "initiator-group-info", "ig_gamma")):
            with self.subTest(api=api):
                got = r.ok("<%s><%s>%s</%s></%s>" % (api, child, name, child, api)).find(list_tag)
                key = "path" if child == "path" else ("initiator-group-name" if "group" in child else "name")
                self.assertEqual(texts(got, key), [name])
                self.assertEqual(got[0].tag, entry)
                r.fails("<%s><%s>nothing</%s></%s>" % (api, child, child, api), fake_base.ERR_NOT_FOUND)
        perf = r.ok("<perf-object-get-instances><objectname>volume</objectname><instances><instance>vol3"
                    "</instance></instances></perf-object-get-instances>").find("instances")
        self.assertEqual(texts(perf, "name"), ["vol3"])
        self.assertEqual(len(perf[0].find("counters")), 9)
        r.fails("<perf-object-get-instances><objectname>volume</objectname><instances><instance>nothing"
                "</instance></instances></perf-object-get-instances>", fake_base.ERR_NOT_FOUND)
        # Share lookups by a name that is no share list nothing, without failing.
        export = d["nfs-exports"][1]["pathname"]
        for name, count in ((export, 1), ("HOME", 0)):
            rules = r.ok("<nfs-exportfs-list-rules><pathname>%s</pathname></nfs-exportfs-list-rules>" % name)
            self.assertEqual(len(rules.find("rules")), count)
        self.assertEqual(r.ok("<cifs-share-list-iter-start><share-name>nothing</share-name>"
                              "</cifs-share-list-iter-start>").findtext("records"), "0")

    def test_iterators_end_on_records_zero(self):
        r, d = self.system(0)
        for base_api, list_tag, count in (("cifs-share-list-iter", "cifs-shares", len(d["cifs-shares"])),
                                          ("cifs-share-acl-list-iter", "cifs-share-acls", len(d["cifs-shares"]))):
            with self.subTest(api=base_api):
                start = r.ok("<%s-start/>" % base_api)
                tag = start.findtext("tag")
                self.assertEqual(start.findtext("records"), str(count))
                names, counts = [], []
                for _ in range(count + 2):
                    res = r.ok("<%s-next><tag>%s</tag><maximum>3</maximum></%s-next>" % (base_api, tag, base_api))
                    counts.append(int(res.findtext("records")))
                    names += [e.findtext("share-name") for e in res.find(list_tag)]
                    if counts[-1] == 0:
                        break
                self.assertEqual(names, [s["share-name"] for s in d["cifs-shares"]])
                self.assertEqual(counts[-1], 0)
                r.ok("<%s-end><tag>%s</tag></%s-end>" % (base_api, tag, base_api))
                r.fails("<%s-next><tag>%s</tag><maximum>3</maximum></%s-next>" % (base_api, tag, base_api),
                        fake_base.ERR_INVALID_INPUT)
        acls = r.ok("<cifs-share-acl-list-iter-start><share-name>HOME</share-name></cifs-share-acl-list-iter-start>")
        res = r.ok("<cifs-share-acl-list-iter-next><tag>%s</tag><maximum>9</maximum></cifs-share-acl-list-iter-next>"
                   % acls.findtext("tag"))
        home = [s for s in d["cifs-shares"] if s["share-name"] == "HOME"][0]
        self.assertEqual([(e.findtext("user-name"), e.findtext("access-rights")) for e in res.iter("access-rights-info")],
                         [(a["user-or-group"], a["permission"]) for a in home["acl"]])
        # The command-line fallback lists the same shares and entries.
        out = r.ok("<system-cli><args><arg>cifs</arg><arg>shares</arg></args></system-cli>").findtext("cli-output")
        lines = out.splitlines()
        self.assertEqual([ln.split()[0] for ln in lines[2:] if not ln[0].isspace()],
                         [s["share-name"] for s in d["cifs-shares"]])
        self.assertIn("                        EXAMPLE\\alice / Read", lines)
        r.xmllint(self)

    def test_release_and_services_switched_off(self):
        r, d = self.system(1)
        self.assertTrue(d["system"]["version"].startswith("BRISM Release 8.2.1"))
        r.fails("<license-list-info/>", 13005)
        feats = r.ok("<feature-status-list-info/>").find("managed-feature-status-list")
        self.assertIn("on_not_configurable", texts(feats, "status"))
        for api, errno in (("cifs-share-list-iter-start", fake_base.ERR_CIFS_NOT_RUNNING),
                           ("cifs-share-acl-list-iter-start", fake_base.ERR_CIFS_NOT_RUNNING),
                           ("iscsi-node-get-name", fake_base.ERR_NOT_RUNNING),
                           ("iscsi-interface-list-info", fake_base.ERR_NOT_RUNNING),
                           ("nfs-exportfs-list-rules", fake_base.ERR_NOT_RUNNING)):
            r.fails("<%s/>" % api, errno)
        self.assertEqual(r.ok("<cifs-status/>").findtext("status"), "stopped")
        self.assertEqual(r.ok("<nfs-status/>").findtext("is-enabled"), "false")
        self.assertEqual(r.ok("<fcp-service-status/>").findtext("is-available"), "true")

    def test_configuration_calls_change_later_reads(self):
        r, d = self.system(0)
        aggr = {a["name"]: a for a in d["aggregates"]}["aggr2"]
        r.ok("<volume-create><containing-aggr-name>aggr2</containing-aggr-name><size>201g</size><volume>vnew"
             "</volume><space-reserve>volume</space-reserve></volume-create>")
        v = r.ok("<volume-list-info><volume>vnew</volume></volume-list-info>").find("volumes/volume-info")
        self.assertEqual((v.findtext("size-total"), v.findtext("containing-aggregate")), (str(201 << 30), "aggr2"))
        a = r.ok("<aggr-list-info><aggregate>aggr2</aggregate></aggr-list-info>").find("aggregates/aggr-info")
        self.assertEqual(int(a.findtext("size-used")), aggr["size-used"] + (201 << 30))
        self.assertEqual(len(r.ok("<snapshot-list-info><volume>vnew</volume></snapshot-list-info>")
                             .find("snapshots")), 0)
        for body, errno in (("<containing-aggr-name>aggr2</containing-aggr-name><size>1g</size><volume>vnew"
                             "</volume><space-reserve>none</space-reserve>", fake_base.ERR_EXISTS),
                            ("<containing-aggr-name>nope</containing-aggr-name><size>1g</size><volume>v2new"
                             "</volume><space-reserve>none</space-reserve>", fake_base.ERR_NOT_FOUND),
                            ("<containing-aggr-name>aggr2</containing-aggr-name><size>900t</size><volume>v2new"
                             "</volume><space-reserve>volume</space-reserve>", fake_base.ERR_NO_SPACE),
                            ("<containing-aggr-name>aggr2</containing-aggr-name><size>lots</size><volume>v2new"
                             "</volume><space-reserve>volume</space-reserve>", fake_base.ERR_INVALID_INPUT)):
            r.fails("<volume-create>%s</volume-create>" % body, errno)
        r.ok("<volume-autosize-set><volume>vnew</volume><is-enabled>true</is-enabled></volume-autosize-set>")
        r.ok("<volume-size><new-size>70472m</new-size><volume>vnew</volume></volume-size>")
        r.fails("<volume-size><new-size>1k</new-size><volume>vol1</volume></volume-size>", fake_base.ERR_INVALID_INPUT)
        clone = [x for x in d["luns"] if "backing-snapshot" in x][0]
        vol, _, snap = clone["backing-snapshot"][len("/vol/"):].partition("/.snapshot/")
        r.ok("<snapshot-delete><volume>%s</volume><snapshot>%s</snapshot></snapshot-delete>" % (vol, snap))
        r.fails("<snapshot-delete><volume>%s</volume><snapshot>%s</snapshot></snapshot-delete>" % (vol, snap),
                fake_base.ERR_NOT_FOUND)
        lun = r.ok("<lun-list-info><path>%s</path></lun-list-info>" % clone["path"])
        self.assertIsNone(lun.find("luns/lun-info/backing-snapshot"))
        after = self.fake.control("GET", "/model")
        new = [v for v in after["volumes"] if v["name"] == "vnew"][0]
        self.assertEqual((new["size-total"], new["autosize"]), (70472 << 20, True))
        self.assertEqual(self.fake.control("GET", "/model/check"), {"problems": []})
        self.fake.control("POST", "/reset")
        self.assertEqual(self.fake.control("GET", "/model"), d)


class ClusterMode(SharedModelFake):
    def test_caching_run_is_answered_from_the_model(self):
        r, d = self.system(2)
        for api in ("system-get-version", "vserver-get", "fcp-node-get-name", "fcp-service-status",
                    "iscsi-service-status", "nfs-status", "feature-status-list-info", "iscsi-node-get-name",
                    "volume-get-root-name"):
            r.ok("<%s/>" % api)
        self.assertEqual(r.ok("<system-get-version/>").findtext("is-clustered"), "true")
        r.fails("<system-get-info/>", 13005)
        cifs = r.pages("cifs-server-get-iter", per=1)
        self.assertEqual(texts(cifs, "cifs-server"), [d["system"]["cifs-server"]])
        self.assertEqual(len(r.pages("cifs-options-get-iter", per=1)), 1)
        lifs = r.pages("net-interface-get-iter")
        self.assertEqual(texts(lifs, "interface-name"), [f["interface-name"] for f in d["interfaces"]])
        self.assertEqual([[p.text for p in x.find("data-protocols")] for x in lifs],
                         [f["data-protocols"] for f in d["interfaces"]])
        self.assertEqual(texts(r.pages("fcp-interface-get-iter"), "port-address"),
                         [p["port-address"] for p in d["fc-ports"]])
        self.assertEqual(len(r.pages("iscsi-interface-get-iter")), len(d["iscsi-portals"]))
        vols = r.pages("volume-get-iter")
        self.assertEqual([v.findtext("volume-id-attributes/name") for v in vols], [v["name"] for v in d["volumes"]])
        snaps = r.pages("snapshot-get-iter")
        self.assertEqual([(s.findtext("volume"), s.findtext("name")) for s in snaps],
                         [(s["volume"], s["name"]) for s in d["snapshots"]])
        qtrees = []
        for v in d["volumes"]:
            q = "<query><qtree-info><volume>%s</volume></qtree-info></query>" % v["name"]
            if v["state"] != "online":
                r.fails("<qtree-list-iter>%s<max-records>1000</max-records></qtree-list-iter>" % q,
                        fake_base.ERR_OFFLINE)
                continue
            got = r.pages("qtree-list-iter", q)
            self.assertEqual(got[0].findtext("qtree"), "")
            qtrees += [(x.findtext("volume"), x.findtext("qtree")) for x in got[1:]]
        self.assertEqual(qtrees, [(q["volume"], q["qtree"]) for q in d["qtrees"]])
        shares = r.pages("cifs-share-get-iter")
        self.assertEqual(texts(shares, "share-name"), [s["share-name"] for s in d["cifs-shares"]])
        acls = r.pages("cifs-share-access-control-get-iter")
        self.assertEqual([(a.findtext("share"), a.findtext("user-or-group")) for a in acls],
                         [(s["share-name"], a["user-or-group"]) for s in d["cifs-shares"] for a in s["acl"]])
        entries = r.pages("quota-list-entries-iter")
        self.assertEqual(texts(entries, "volume"), [q["volume"] for q in d["quotas"]])
        report = r.pages("quota-report-iter")
        self.assertEqual(texts(report, "quota-target"),
                         [q["quota-target"] for q in d["quotas"] if d["quota-status"][q["volume"]] == "on"])
        luns = r.pages("lun-get-iter")
        self.assertEqual(texts(luns, "path"), [x["path"] for x in d["luns"]])
        groups = r.pages("igroup-get-iter")
        self.assertEqual(texts(groups, "initiator-group-uuid"), [g["initiator-group-uuid"] for g in d["igroups"]])
        empty = [g for g in groups if g.findtext("initiator-group-name") == "ig_empty"][0]
        self.assertIsNone(empty.find("initiators"))
        maps = r.pages("lun-map-get-iter")
        self.assertEqual([(m.findtext("path"), m.findtext("initiator-group")) for m in maps],
                         [(m["path"], m["initiator-group"]) for m in d["lun-maps"]])
        r.xmllint(self)

    def test_paging_gives_each_record_once(self):
        r, d = self.system(2)
        for per in (1, 11, 12, 13, 5):
            with self.subTest(per=per):
                got = [v.findtext("volume-id-attributes/name") for v in r.pages("volume-get-iter", per=per)]
                self.assertEqual(got, [v["name"] for v in d["volumes"]])
        log = self.fake.system(2).requests("volume-get-iter")[-3:]
        self.assertEqual([e.get("records") for e in log], [5, 5, 2])
        self.assertEqual(log[1]["args"]["tag"], log[0]["next_tag"])
        for bad in ("<tag>bogus</tag>", "<max-records>0</max-records>",
                    "<tag>%s</tag>" % escape('<next api="lun-get-iter" offset="1"/>')):
            r.fails("<volume-get-iter>%s</volume-get-iter>" % bad, fake_base.ERR_INVALID_INPUT)

    def test_queries_and_desired_attributes(self):
        r, d = self.system(2)
        one = r.pages("volume-get-iter", "<query><volume-attributes><volume-id-attributes><name>vol2</name>"
                                         "</volume-id-attributes></volume-attributes></query>")
        self.assertEqual([v.findtext("volume-id-attributes/name") for v in one], ["vol2"])
        lun = d["luns"][3]
        self.assertEqual(texts(r.pages("lun-get-iter", "<query><lun-info><path>%s</path></lun-info></query>"
                                       % lun["path"]), "uuid"), [lun["uuid"]])
        self.assertEqual(texts(r.pages("snapshot-get-iter", "<query><snapshot-info><volume>vol1</volume>"
                                                            "</snapshot-info></query>"), "name"),
                         [s["name"] for s in d["snapshots"] if s["volume"] == "vol1"])
        maps = r.pages("lun-map-get-iter", "<query><lun-map-info><initiator-group>ig_alpha</initiator-group>"
                                           "</lun-map-info></query>")
        self.assertEqual(texts(maps, "path"), [m["path"] for m in d["lun-maps"] if m["initiator-group"] == "ig_alpha"])
        r.fails("<volume-get-iter><query><lun-info><path>x</path></lun-info></query></volume-get-iter>",
                fake_base.ERR_INVALID_INPUT)

        desired = ("<desired-attributes><snapshot-info><name/><dependency/>%s</snapshot-info>"
                   "</desired-attributes>")
        self.assertIsNotNone(r.pages("snapshot-get-iter", desired % "")[0].find("access-time"))
        self.fake.system(2).control("POST", "/model/settings", {"desired": "honour"})
        snaps = r.pages("snapshot-get-iter", desired % "")
        self.assertEqual({tuple(c.tag for c in s) for s in snaps}, {("name", "dependency")})
        self.assertEqual({c.tag for c in r.pages("snapshot-get-iter", desired % "<volume/>")[0]},
                         {"name", "dependency", "volume"})
        groups = r.pages("igroup-get-iter", "<desired-attributes><initiator-group-info><initiator-group-name/>"
                                            "<initiators><_haschild/></initiators><initiator-info/>"
                                            "</initiator-group-info></desired-attributes>")
        self.assertEqual([[i.text for i in g.iter("initiator-name")] for g in groups],
                         [g["initiators"] for g in d["igroups"]])
        vols = r.pages("volume-get-iter", "<desired-attributes><volume-attributes><volume-id-attributes><name/>"
                                          "</volume-id-attributes><volume-state-attributes/></volume-attributes>"
                                          "</desired-attributes>")
        self.assertEqual([c.tag for c in vols[0]], ["volume-id-attributes", "volume-state-attributes"])
        self.assertEqual(len(vols[0].find("volume-state-attributes")), 3)
        r.fails("<lun-get-iter><desired-attributes><volume-attributes/></desired-attributes></lun-get-iter>",
                fake_base.ERR_INVALID_INPUT)

    def test_quota_activation_and_jobs(self):
        r, d = self.system(2)
        control = self.fake.system(2).control
        control("POST", "/model/settings", {"quota_on_polls": 3, "job_polls": 2, "job_state": "dormant"})
        off = [v for v, s in d["quota-status"].items() if s == "off"][0]
        on = [v for v, s in d["quota-status"].items() if s == "on"][0]
        q = "<volume>%s</volume>" % off
        self.assertEqual(r.ok("<quota-status>%s</quota-status>" % q).findtext("status"), "off")
        r.ok("<quota-on>%s</quota-on>" % q)
        self.assertEqual([r.ok("<quota-status>%s</quota-status>" % q).findtext("status") for _ in range(4)],
                         ["initializing", "initializing", "on", "on"])
        self.assertIn(off, texts(r.pages("quota-report-iter"), "volume"))
        def poll(job):
            return r.ok("<job-get><desired-attributes><job-info><job-state/><job-completion/></job-info>"
                        "</desired-attributes><job-id>%s</job-id></job-get>" % job).find("attributes/job-info")

        job = r.ok("<quota-resize><volume>%s</volume></quota-resize>" % on).findtext("result-jobid")
        self.assertEqual([poll(job).findtext("job-state") for _ in range(3)], ["running", "dormant", "dormant"])
        control("POST", "/model/settings", {"job_polls": 1, "job_state": "success"})
        done = poll(r.ok("<quota-resize><volume>%s</volume></quota-resize>" % on).findtext("result-jobid"))
        self.assertEqual((done.findtext("job-state"), done.findtext("job-completion")), ("success", "Successful"))
        r.fails("<quota-resize><volume>vol_nojunction</volume></quota-resize>", fake_base.ERR_INVALID_INPUT)
        r.fails("<job-get><job-id>0</job-id></job-get>", fake_base.ERR_NOT_FOUND)
        path = d["quotas"][0]["quota-target"]
        self.assertEqual(texts(r.pages("quota-report-iter", "<path>%s</path>" % path), "quota-target"), [path])
        self.assertEqual(control("GET", "/model")["quota-status"][off], "on")
        control("POST", "/model/settings", {"job_state": "late"}, expect=400)

    def test_configuration_calls_change_later_reads(self):
        r, d = self.system(2)
        r.ok("<volume-create><containing-aggr-name>aggr1</containing-aggr-name><size>20g</size><volume>cnew"
             "</volume><space-reserve>none</space-reserve></volume-create>")
        query = "<query><volume-attributes><volume-id-attributes><name>cnew</name></volume-id-attributes>" \
                "</volume-attributes></query>"
        v = r.pages("volume-get-iter", query)[0]
        self.assertIsNone(v.find("volume-id-attributes/junction-path"))
        r.ok("<volume-mount><volume-name>cnew</volume-name><junction-path>/cnew</junction-path></volume-mount>")
        r.fails("<volume-mount><volume-name>vol1</volume-name><junction-path>/cnew</junction-path></volume-mount>",
                fake_base.ERR_EXISTS)
        r.ok("<volume-size><new-size>30g</new-size><volume>cnew</volume></volume-size>")
        v = r.pages("volume-get-iter", query)[0]
        self.assertEqual((v.findtext("volume-id-attributes/junction-path"),
                          v.findtext("volume-space-attributes/size-total")), ("/cnew", str(30 << 30)))
        self.assertEqual(len(r.pages("qtree-list-iter", "<query><qtree-info><volume>cnew</volume></qtree-info>"
                                                        "</query>")), 1)
        snap = d["snapshots"][0]
        r.ok("<snapshot-delete><volume>%s</volume><snapshot>%s</snapshot></snapshot-delete>"
             % (snap["volume"], snap["name"]))
        self.assertEqual(len(r.pages("snapshot-get-iter")), len(d["snapshots"]) - 1)
        self.assertEqual(self.fake.system(2).control("GET", "/model/check"), {"problems": []})


    def test_scripts_and_faults_over_model_replies(self):
        r, d = self.system(2)
        f = self.fake.system(2)
        q = "<query><qtree-info><volume>vol1</volume></qtree-info></query><max-records>1000</max-records>"
        f.script(api="qtree-list-iter", match={"volume": "vol1"}, steps=[{"errno": 2, "repeat": 2}, {"delay": 0.1}])
        got = [r.raw("<qtree-list-iter>%s</qtree-list-iter>" % q).get("errno") for _ in range(3)]
        self.assertEqual(got, ["2", "2", None])
        self.assertEqual(r.ok("<qtree-list-iter>%s</qtree-list-iter>" % q.replace("vol1", "vol2")).get("status"),
                         "passed")
        log = f.requests("qtree-list-iter")
        self.assertEqual([(e["script"] is not None, e["faults"]) for e in log],
                         [(True, []), (True, []), (True, ["delay"]), (False, [])])
        f.script(api="volume-get-iter", steps=[{"close_mid": True}])
        with self.assertRaises(Exception):
            f.post("<volume-get-iter/>")
        self.assertEqual(len(r.pages("volume-get-iter")), len(d["volumes"]))


class Scale(unittest.TestCase):
    def test_ten_thousand_volumes_and_thirty_connections(self):
        fake = Fake("--mode", "cluster", "--scale", "volumes=10000,luns=20000")
        try:
            r = Replies(fake)
            d = fake.control("GET", "/model")
            vols = r.pages("volume-get-iter")
            self.assertEqual(len(vols), 10000)
            self.assertEqual(len({v.findtext("volume-id-attributes/name") for v in vols}), 10000)
            luns = r.pages("lun-get-iter")
            self.assertEqual([x.findtext("path") for x in luns], [x["path"] for x in d["luns"]])
            self.assertEqual(len(r.pages("snapshot-get-iter")), len(d["snapshots"]))
            # Thirty connections at once, each reading the qtrees of its volumes.
            names = [v["name"] for v in d["volumes"] if v["state"] == "online"][:300]
            errors = []

            def reader(part):
                mine = Replies(fake)
                try:
                    for n in part:
                        mine.pages("qtree-list-iter", "<query><qtree-info><volume>%s</volume></qtree-info></query>" % n)
                except AssertionError as e:
                    errors.append(e)
            threads = [threading.Thread(target=reader, args=(names[i::30],)) for i in range(30)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            self.assertEqual(errors, [])
        finally:
            fake.close()


if __name__ == "__main__":
    unittest.main()
