"""The model of one storage system, 7-mode or cluster mode, generated from a
seed, the scale keys and the system's name, and changed by the
configuration calls. Objects are dicts keyed by the reply element names of
their mode; fields whose name starts with "_" are the model's own."""

import copy
import random
import threading
import uuid as uuidlib

from fake_base import (ERR_EXISTS, ERR_INVALID_INPUT, ERR_NO_SPACE, ERR_NOT_FOUND, ApiError,
                       ControlError)

GIB = 1 << 30
TIB = 1 << 40
KB = 1024

# Counts of objects; each is a total, the awkward cases included.
SCALE_DEFAULTS = {
    "7": {"aggregates": 3, "raid_groups": 2, "raid_disks": 5, "spares": 4, "broken": 1,
          "volumes": 12, "snapshots": 2, "luns": 16, "igroups": 4, "qtrees": 6, "shares": 8,
          "interfaces": 5, "fcports": 2},
    "cluster": {"aggregates": 2, "volumes": 12, "snapshots": 2, "luns": 16, "igroups": 4,
                "qtrees": 6, "shares": 8, "quotas": 4, "interfaces": 6, "fcports": 2},
}
# Keys fixed at start-up besides the counts.
SYSTEM_DEFAULTS = {
    "7": {"release": "7.3.6", "off": "fcp", "model": "KM6040"},
    "cluster": {"release": "8.3.0", "off": "", "model": "Empty"},
}
# Behaviour keys: also changed at run time (POST /model/settings).
SETTING_DEFAULTS = {
    "desired": "ignore",        # or "honour": cluster records hold only the desired fields
    "lun_facts_inline": 1,      # 7-mode lun-info carries serial, size-used, reservation
    "snap_reserve_inline": 1,   # 7-mode volume-info carries snapshot-percent-reserved
    "quota_on_polls": 1,        # quota-status polls after quota-on until "on"
    "job_polls": 1,             # job-get polls until a job ends
    "job_state": "success",     # how jobs end: success, failure, error, quit, dead, dormant
}
SERVICES = ("fcp", "iscsi", "nfs", "cifs")
SPACE_RESERVE = ("none", "file", "volume")
VOLUME_SPECIALS = {
    "7": ["root", "trad", "offline", "restricted", "mirror", "fixtor"],
    "cluster": ["root", "offline", "restricted", "dp", "nojunction", "thin"],
}


def parse_size(text):
    """A size text as the client writes it ("201g", "70472m", "1001") in bytes."""
    t = (text or "").strip().lower()
    units = {"k": 1 << 10, "m": 1 << 20, "g": 1 << 30, "t": 1 << 40}
    mult = 1
    if t[-1:] in units:
        mult = units[t[-1]]
        t = t[:-1]
    if not t.isdigit():
        raise ApiError(ERR_INVALID_INPUT, "Invalid value specified for size: %s" % text)
    return int(t) * mult


def release_numbers(release):
    """(major, minor) of a release text such as 8.2.1 or 8.2P3."""
    digits = []
    for part in release.replace("P", ".").replace("RC", ".").split("."):
        n = "".join(ch for ch in part if ch.isdigit())
        digits.append(int(n) if n else 0)
    digits += [0, 0]
    return digits[0], digits[1]


class Table:
    """Objects of one kind in reply order, found by key and by indexed fields.
    Pages are slices of `items`, so no page copies the whole list."""

    def __init__(self, key, by=()):
        self.key = key
        self.items = []
        self.index = {}
        self.by = {f: {} for f in by}

    def add(self, obj):
        k = obj[self.key]
        if k in self.index:
            raise ValueError("duplicate %s %s" % (self.key, k))
        self.items.append(obj)
        self.index[k] = obj
        for f, idx in self.by.items():
            idx.setdefault(obj.get(f), []).append(obj)
        return obj

    def remove(self, obj):
        self.items.remove(obj)
        del self.index[obj[self.key]]
        for f, idx in self.by.items():
            idx[obj.get(f)].remove(obj)

    def get(self, k):
        return self.index.get(k)

    def where(self, field, value):
        return self.by[field].get(value, [])

    def __iter__(self):
        return iter(self.items)

    def __len__(self):
        return len(self.items)


def public(obj):
    """An object as the dump shows it: without the model's own fields."""
    return {k: v for k, v in obj.items() if not k.startswith("_")}


class Model:
    def __init__(self, mode, seed, keys, name):
        if mode not in SCALE_DEFAULTS:
            raise ControlError("mode must be 7 or cluster")
        self.mode = mode
        self.seed = seed
        self.name = name
        self.lock = threading.RLock()
        self.scale = dict(SCALE_DEFAULTS[mode])
        self.keys = dict(SYSTEM_DEFAULTS[mode])
        self.initial_settings = dict(SETTING_DEFAULTS)
        for k, v in keys.items():
            if k in self.scale:
                try:
                    self.scale[k] = int(v)
                except ValueError:
                    raise ControlError("scale key %s must be a number, not %r" % (k, v))
                if self.scale[k] < 0:
                    raise ControlError("scale key %s must not be negative" % k)
            elif k in self.keys:
                self.keys[k] = v
            elif k in SETTING_DEFAULTS:
                self.initial_settings.update(self.check_settings({k: v}))
            else:
                raise ControlError("unknown model key %s (%s mode)" % (k, mode))
        off = [s for s in self.keys["off"].split("+") if s]
        if set(off) - set(SERVICES):
            raise ControlError("off takes services joined by '+': %s" % ", ".join(SERVICES))
        self.off = set(off)
        self.generate()

    # ---- settings

    @staticmethod
    def check_settings(data):
        if not isinstance(data, dict):
            raise ControlError("settings are a JSON object")
        out = {}
        for k, v in data.items():
            if k not in SETTING_DEFAULTS:
                raise ControlError("unknown setting %s" % k)
            if k == "desired":
                if v not in ("ignore", "honour"):
                    raise ControlError("desired is ignore or honour")
            elif k == "job_state":
                if v not in ("success", "failure", "error", "quit", "dead", "dormant"):
                    raise ControlError("job_state %r is not a job end state" % v)
            else:
                try:
                    v = int(v)
                except (TypeError, ValueError):
                    raise ControlError("setting %s must be a number" % k)
                if v < (1 if k.endswith("polls") else 0):
                    raise ControlError("setting %s is too small" % k)
            out[k] = v
        return out

    def set_settings(self, data):
        checked = self.check_settings(data)
        with self.lock:
            self.settings.update(checked)
            return dict(self.settings)

    def reset(self):
        """Back to the model of the start (the control call /reset)."""
        with self.lock:
            self.generate()

    # ---- generation

    def generate(self):
        self.rng = random.Random("%s:%s:%s" % (self.mode, self.seed, self.name))
        self.settings = dict(self.initial_settings)
        self.release = self.keys["release"]
        self.major, self.minor = release_numbers(self.release)
        self.aggregates = Table("name")
        self.plexes = Table("name", by=("aggregate",))
        self.raid_groups = Table("name", by=("plex",))
        self.disks = Table("name", by=("raid-group",))
        self.volumes = Table("name")
        self.snapshots = Table("_key", by=("volume",))
        self.luns = Table("path", by=("_volume",))
        self.igroups = Table("initiator-group-name")
        self.lun_maps = Table("_key", by=("path", "initiator-group"))
        self.qtrees = Table("_key", by=("volume",))
        self.shares = Table("share-name")
        self.acls = Table("_key", by=("share",))
        self.exports = Table("pathname")
        self.quotas = Table("quota-target", by=("volume",))
        self.interfaces = Table("interface-name")
        self.fc_ports = Table("_name")
        self.portals = Table("interface-name")
        self.jobs = {}
        self.job_seq = 100
        self.quota_state = {}     # volume -> {"status", "polls"}
        self.system = {}
        if self.mode == "7":
            self.gen_7mode()
        else:
            self.gen_cluster()

    def uuid(self):
        return str(uuidlib.UUID(int=self.rng.getrandbits(128), version=4))

    def serial(self, n=12):
        abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
        return "".join(self.rng.choice(abc) for _ in range(n))

    def version_text(self):
        if self.mode == "7":
            return "BRISM Release %s: Thu Dec 27 00:00:00 PST 2012" % self.release
        return "BRISM Release %s Cluster-Mode: Thu Jan 01 00:00:00 UTC 2015" % self.release

    def feature_list(self):
        """True: the release answers "feature-status-list-info", else
        "license-list-info"."""
        return self.major * 100 + self.minor >= 802

    def service_on(self, name):
        return name not in self.off

    def volume_names(self, specials):
        """Names of the volumes: the specials first (as many as fit), then
        vol1, vol2, ..."""
        total = self.scale["volumes"]
        root = "vol0" if self.mode == "7" else self.name + "_root"
        special_names = {"root": root, "trad": "tradvol", "offline": "vol_offline",
                         "restricted": "vol_restricted", "mirror": "vol_mirror", "fixtor": "vol_fixtor",
                         "dp": "vol_dp", "nojunction": "vol_nojunction", "thin": "vol_thin"}
        out = [(s, special_names[s]) for s in specials[:total]]
        out += [("regular", "vol%d" % i) for i in range(1, total - len(out) + 1)]
        return out

    # ---- 7-mode

    def gen_7mode(self):
        rng = self.rng
        sysid = "01517%05d" % rng.randrange(100000)
        self.system = {
            "system-name": self.name, "system-id": sysid, "system-model": self.keys["model"],
            "system-machine-type": self.keys["model"], "vendor-id": "QUORIL",
            "system-serial-number": "7000%08d" % rng.randrange(10 ** 8), "system-revision": "B0",
            "prod-type": "StorageOS", "partner-system-name": self.name + "-b",
            "number-of-processors": 4, "memory-size": 16384,
            "version": self.version_text(), "is-clustered": False,
            "root-volume": "vol0", "fcp-node-name": "50:0a:09:80:80:%02x:%02x:01" % (rng.randrange(256),
                                                                                   rng.randrange(256)),
            "iscsi-node-name": "iqn.1992-08.com.quoril:sn.%s" % sysid,
            "cifs-status": "started" if self.service_on("cifs") else "stopped",
            "cf-state": "connected", "cf-enabled": True,
            "services": {s: self.service_on(s) for s in SERVICES},
        }
        self.gen_storage_7mode()
        self.gen_volumes()
        self.gen_snapshots()
        self.gen_luns()
        self.gen_igroups()
        self.gen_qtrees()
        self.gen_shares()
        self.gen_exports()
        self.gen_interfaces()
        self.gen_fc_ports()
        self.gen_portals()
        self.gen_misc_7mode()
        self.settle_sizes()

    def add_disk(self, n, state, raid_type, rg=None, size=TIB):
        d = {"name": "0a.%d" % (16 + n), "raid-state": state, "raid-type": raid_type,
             "physical-blocks": size // 4096, "id": "%d" % n, "disk-uid": "2000:%012X" % (0x4E5A0000 + n),
             "firmware-revision": "NA02", "disk-type": "SAS", "bytes-per-sector": 520, "rpm": 10000,
             "physical-space": size, "used-space": size if rg else 0, "is-prefailed": False,
             "is-replacing": False, "vendor-id": "QUORIL", "serial-number": "QS%08d" % (1000 + n),
             "disk-model": "QX1000-SAS", "shelf": str(1 + n // 24), "bay": str(n % 24)}
        if state == "broken":
            d["broken-details"] = "admin failed"
        if rg is not None:
            d.update({"aggregate": rg["aggregate"], "plex": rg["plex"], "raid-group": rg["name"]})
        return self.disks.add(d)

    def gen_storage_7mode(self):
        n = 0
        count = max(1, self.scale["aggregates"])
        layouts = []
        for i in range(count):
            raid = "raid4" if i == 2 else "raid_dp"
            layouts.append(("aggr%d" % i, "aggr", raid, 2 if i == 1 else 1, self.scale["raid_groups"]))
        if "trad" in [s for s, _ in self.volume_names(VOLUME_SPECIALS["7"])]:
            layouts.append(("tradvol", "trad", "raid4", 1, 1))
        for name, kind, raid, nplex, nrg in layouts:
            parity = 2 if raid == "raid_dp" else 1
            per_rg = max(self.scale["raid_disks"], parity + 1) if kind == "aggr" else 3
            degraded = name == "aggr1"
            status = raid + (",reconstruct" if degraded else "") + (",mirrored" if nplex > 1 else "")
            aggr = {"name": name, "uuid": self.uuid(), "type": kind, "state": "online", "is-online": True,
                    "raid-status": status, "mirror-status": "mirrored" if nplex > 1 else "unmirrored",
                    "disk-count": 0, "plex-count": nplex, "raid-size": per_rg, "_raid": raid}
            self.aggregates.add(aggr)
            capacity = 0
            for p in range(nplex):
                plex = self.plexes.add({"name": "/%s/plex%d" % (name, p), "aggregate": name,
                                        "is-online": True})
                for r in range(max(1, nrg)):
                    rg = self.raid_groups.add({"name": "%s/rg%d" % (plex["name"], r), "plex": plex["name"],
                                               "aggregate": name})
                    for k in range(per_rg):
                        rtype = "parity" if k == 0 else ("dparity" if k == 1 and parity == 2 else "data")
                        state = "reconstructing" if degraded and p == 0 and r == 0 and k == per_rg - 1 \
                            else "present"
                        self.add_disk(n, state, rtype, rg)
                        n += 1
                        aggr["disk-count"] += 1
                        if rtype == "data" and p == 0:
                            capacity += TIB * 9 // 10
            aggr["_capacity"] = capacity
        for _ in range(self.scale["spares"]):
            self.add_disk(n, "spare", "spare")
            n += 1
        for _ in range(self.scale["broken"]):
            self.add_disk(n, "broken", "broken")
            n += 1

    def volume_base(self, special, name, aggr):
        rng = self.rng
        v = {"name": name, "_special": special, "_junction": None, "_autosize": False,
             "_snapres": 5 if special != "root" else 20, "_base_used": (1 + rng.randrange(40)) * GIB // 4,
             "_size": (10 + rng.randrange(200)) * GIB, "_aggr": aggr, "_guarantee": "volume",
             "_state": "online", "_uuid": self.uuid(), "_files_total": 31142 + rng.randrange(10 ** 6)}
        return v

    def gen_volumes(self):
        specials = VOLUME_SPECIALS[self.mode]
        aggrs = [a["name"] for a in self.aggregates if a["type"] == "aggr"] or ["aggr1"]
        regular = 0
        for special, name in self.volume_names(specials):
            if special == "trad":
                aggr = "tradvol"
            elif special == "root":
                aggr = aggrs[0]
            else:
                aggr = aggrs[(1 + regular) % len(aggrs)] if len(aggrs) > 1 else aggrs[0]
                regular += 1
            v = self.volume_base(special, name, aggr)
            if special == "root":
                v["_size"] = 160 * GIB if self.mode == "7" else GIB
            if special in ("offline", "restricted"):
                v["_state"] = special
            if special == "thin":
                v["_guarantee"] = "none"
            if self.mode == "cluster" and special not in ("offline", "restricted", "nojunction"):
                v["_junction"] = "/" if special == "root" else "/vol/" + name
            self.volumes.add(v)
        for v in self.volumes:
            self.render_volume_fields(v)

    def online_volumes(self):
        return [v for v in self.volumes if v["_state"] == "online"]

    def lun_volumes(self):
        """Volumes that hold LUNs and qtrees: online, flexible, writable."""
        return [v for v in self.volumes if v["_state"] == "online" and v["_special"] in ("regular", "thin")]

    def gen_snapshots(self):
        names = ["hourly.%d" % i for i in range(6)] + ["nightly.%d" % i for i in range(2)] + \
                ["weekly.%d" % i for i in range(60)]
        for v in self.online_volumes():
            count = self.scale["snapshots"]
            for i in range(min(count, len(names))):
                self.add_snapshot(v, names[i], "tandrel" if v["_special"] in ("mirror", "dp") and i == 0 else "")

    def add_snapshot(self, v, name, dependency):
        rng = self.rng
        s = {"_key": "%s:%s" % (v["name"], name), "name": name, "volume": v["name"],
             "access-time": 1356566400 + rng.randrange(10 ** 6), "busy": False,
             "cumulative-percentage-of-total-blocks": rng.randrange(10),
             "cumulative-percentage-of-used-blocks": rng.randrange(30),
             "percentage-of-total-blocks": rng.randrange(5), "percentage-of-used-blocks": rng.randrange(20),
             "cumulative-total": (1 + rng.randrange(5000)) * 1024, "dependency": dependency}
        if self.mode == "cluster":
            s["volume-provenance-uuid"] = v["_uuid"]
        return self.snapshots.add(s)

    def gen_luns(self):
        vols = self.lun_volumes()
        count = self.scale["luns"] if vols else 0
        rng = self.rng
        per_vol = {}
        for i in range(count):
            v = vols[i % len(vols)]
            k = per_vol.get(v["name"], 0)
            per_vol[v["name"]] = k + 1
            clone = i == 0 and bool(self.snapshots.where("volume", v["name"]))
            path = "/vol/%s/%s" % (v["name"], "lunclone" if clone else "lun%d" % k)
            size = (1 + rng.randrange(20)) * GIB
            reserved = i % 7 != 3
            lun = {"path": path, "_volume": v["name"], "uuid": self.uuid(), "serial-number": self.serial(),
                   "size": size, "size-used": size * (10 + rng.randrange(80)) // 100 if i % 4 else 0,
                   "is-space-reservation-enabled": reserved, "online": True, "read-only": False,
                   "mapped": False, "multiprotocol-type": rng.choice(("alphaos", "betaos", "gammaos")),
                   "share-state": "none", "block-size": 4096 if i % 3 == 0 else 512,
                   "read-ops": rng.randrange(10 ** 6), "write-ops": rng.randrange(10 ** 6)}
            if self.mode == "cluster":
                lun.update({"volume": v["name"], "qtree": "", "vserver": self.name})
            if clone:
                snap = self.snapshots.where("volume", v["name"])[0]
                lun["backing-snapshot"] = "/vol/%s/.snapshot/%s" % (v["name"], snap["name"])
                snap.update({"busy": True, "dependency": "busy,LUNs"})
            self.luns.add(lun)

    def gen_igroups(self):
        count = self.scale["igroups"]
        if count <= 0:
            return
        kinds = [("ig_alpha", "iscsi", "alphaos", False), ("ig_beta", "fcp", "betaos", True),
                 ("ig_gamma", "mixed", "gammaos", True), ("ig_delta", "iscsi", "deltaos", False)]
        groups = []
        for i in range(count - 1):
            name, kind, os_type, alua = kinds[i % len(kinds)]
            if i >= len(kinds):
                name = "%s%d" % (name, i // len(kinds))
            groups.append((name, kind, os_type, alua))
        groups.append(("ig_empty", "iscsi", "default", False))
        for gi, (name, kind, os_type, alua) in enumerate(groups):
            inits = []
            if name != "ig_empty":
                for h in range(1 + gi % 2):
                    if kind == "fcp" or (kind == "mixed" and h == 1):
                        inits.append("21:00:00:24:ff:%02x:%02x:%02x" % (gi, h, len(inits)))
                    else:
                        inits.append("iqn.1994-05.com.example:host%d-%d" % (gi, h))
            self.igroups.add({"initiator-group-name": name, "initiator-group-type": kind,
                              "initiator-group-os-type": os_type, "initiator-group-alua-enabled": alua,
                              "initiator-group-uuid": self.uuid(), "initiators": inits,
                              "_element": "%s hosts" % name.split("_", 1)[1].title() if gi < 2 else None})
        mappable = [g for g in self.igroups if g["initiators"]]
        next_id = {}
        for i, lun in enumerate(self.luns):
            if not mappable or (i % 5 == 4 and "backing-snapshot" not in lun):
                continue
            targets = [mappable[i % len(mappable)]]
            if i % 6 == 1 and len(mappable) > 1:
                targets.append(mappable[(i + 1) % len(mappable)])
            for g in targets:
                gname = g["initiator-group-name"]
                lun_id = next_id.get(gname, 0)
                next_id[gname] = lun_id + 1
                self.lun_maps.add({"_key": "%s:%s" % (lun["path"], gname), "path": lun["path"],
                                   "initiator-group": gname, "lun-id": lun_id,
                                   "initiator-group-uuid": g["initiator-group-uuid"]})
            lun["mapped"] = True

    def gen_qtrees(self):
        vols = self.lun_volumes()
        if not vols:
            return
        styles = ("unix", "ntfs", "mixed")
        per_vol = {}
        for i in range(self.scale["qtrees"]):
            v = vols[i % len(vols)]
            k = per_vol.get(v["name"], 0) + 1
            per_vol[v["name"]] = k
            self.qtrees.add({"_key": "%s/q%d" % (v["name"], k), "qtree": "q%d" % k, "volume": v["name"],
                             "id": k, "oplocks": "enabled" if i % 2 == 0 else "disabled",
                             "security-style": styles[i % 3], "status": "normal"})

    def share_path(self, v, rest=""):
        """Where a share of volume v (and a path inside it) lies."""
        base = "/vol/" + v["name"] if self.mode == "7" else v["_junction"]
        if base is None:
            return None
        return base.rstrip("/") + rest if rest else base

    def gen_shares(self):
        count = self.scale["shares"]
        rng = self.rng
        specials = []
        root = self.volumes.get(self.system["root-volume"]) if self.mode == "7" else \
            next((v for v in self.volumes if v["_special"] == "root"), None)
        if self.mode == "7":
            specials = [("ETC$", "/etc", "Remote Administration"), ("C$", "/", "Remote Administration")]
            if root is not None:
                specials.append(("HOME", "/vol/%s/home" % root["name"], "Default Share"))
        else:
            specials = [("c$", "/", "admin share", root), ("ipc$", "/", None, None)]
        made = []
        for sp in specials[:count]:
            if self.mode == "7":
                made.append({"share-name": sp[0], "mount-point": sp[1], "description": sp[2]})
            else:
                made.append({"share-name": sp[0], "path": sp[1], "comment": sp[2],
                             "volume": sp[3]["name"] if sp[3] else None, "vserver": self.name})
        # A share at a volume's top, qtree shares, one deeper in a qtree,
        # then the other volumes' tops.
        tops = [(v, "", v["name"]) for v in self.lun_volumes() if self.share_path(v) is not None]
        places = tops[:1]
        qtrees = [q for q in self.qtrees if self.share_path(self.volumes.get(q["volume"])) is not None]
        for q in qtrees:
            places.append((self.volumes.get(q["volume"]), "/" + q["qtree"], "%s_%s" % (q["volume"], q["qtree"])))
        if qtrees:
            q = qtrees[0]
            places.insert(2, (self.volumes.get(q["volume"]), "/%s/data" % q["qtree"],
                              "%s_%s_data" % (q["volume"], q["qtree"])))
        places += tops[1:]
        i = 0
        while len(made) < count and places:
            v, rest, name = places[i % len(places)]
            if i >= len(places):
                name = "%s_%d" % (name, i // len(places))
            i += 1
            path = self.share_path(v, rest)
            if self.mode == "7":
                made.append({"share-name": name, "mount-point": path, "description": ""})
            else:
                made.append({"share-name": name, "path": path, "volume": v["name"], "vserver": self.name})
        words7 = ["Full Control", "Read", "Change", "No Access", "write"]
        words_c = ["full_control", "read", "change", "no_access", "write"]
        users = ["everyone", "EXAMPLE\\alice", "EXAMPLE\\bob", "EXAMPLE\\carol", "EXAMPLE\\eve"]
        for s in made:
            self.shares.add({k: v for k, v in s.items() if v is not None})
            name = s["share-name"]
            if name.upper() in ("ETC$", "C$"):
                entries = [("BUILTIN\\Administrators", 0)]
            else:
                entries = [(users[0], rng.choice((0, 1)))]
                for u in range(1, len(users)):
                    if rng.randrange(3) == 0:
                        entries.append((users[u], u))
            for user, right in entries:
                words = words7 if self.mode == "7" else words_c
                self.acls.add({"_key": "%s:%s" % (name, user), "share": name, "user-or-group": user,
                               "permission": words[right]})

    def gen_exports(self):
        for v in self.volumes:
            if v["_special"] in ("regular", "root", "fixtor", "mirror", "trad") and v["_state"] == "online":
                self.exports.add({"pathname": "/vol/" + v["name"]})
        for q in list(self.qtrees)[:2]:
            self.exports.add({"pathname": "/vol/%s/%s" % (q["volume"], q["qtree"])})

    def gen_interfaces(self):
        count = self.scale["interfaces"]
        rng = self.rng
        if self.mode == "7":
            names = ["e0M", "lo"] + ["e0%s" % chr(ord("a") + i) for i in range(max(0, count - 2))]
            for i, n in enumerate(names[:count]):
                f = {"interface-name": n, "mac-address": "00:a0:98:%02x:%02x:%02x" % (rng.randrange(256), i, 0x5a)}
                if n == "lo":
                    f.update({"address": "127.0.0.1", "netmask": "255.0.0.0", "is-enabled": True})
                    f.pop("mac-address")
                elif n == "e0M":
                    f.update({"address": "198.51.100.5", "netmask": "255.255.255.0", "port-role": "mgmt",
                              "mediatype": "auto-100tx-fd-up", "is-enabled": True})
                else:
                    k = ord(n[-1]) - ord("a")
                    f.update({"address": "192.0.2.%d" % (10 + k), "netmask": "255.255.255.0",
                              "port-role": "data", "mediatype": "auto-1000t-fd-up", "is-enabled": k != 2})
                    if k == 1:
                        del f["mediatype"]   # no media: the cable is out
                self.interfaces.add(f)
        else:
            lifs = [("lif_data1", "192.0.2.21", "ipv4", "up", "up", "255.255.255.0", ["nfs", "cifs"]),
                    ("lif_iscsi1", "192.0.2.22", "ipv4", "up", "up", "255.255.255.0", ["iscsi"]),
                    ("lif_mgmt", "198.51.100.7", "ipv4", "up", "up", "255.255.255.0", ["none"]),
                    ("lif_v6", "2001:db8::21", "ipv6", "up", "up", "64", ["nfs"]),
                    ("lif_down", "192.0.2.23", "ipv4", "up", "down", "255.255.255.0", ["cifs"]),
                    ("lif_fc1", None, None, "up", "up", None, ["fcp"])]
            for i in range(count):
                name, addr, fam, adm, op, mask, prot = lifs[i % len(lifs)]
                if i >= len(lifs):
                    name = "lif_data%d" % (i + 1)
                    addr, fam, adm, op, mask, prot = "192.0.2.%d" % (30 + i), "ipv4", "up", "up", \
                        "255.255.255.0", ["nfs"]
                self.interfaces.add({"interface-name": name, "address": addr, "address-family": fam,
                                     "administrative-status": adm, "operational-status": op, "netmask": mask,
                                     "role": "data", "data-protocols": prot, "vserver": self.name})

    def gen_fc_ports(self):
        for i in range(self.scale["fcports"]):
            if self.mode == "7":
                self.fc_ports.add({"_name": "0%s" % chr(ord("c") + i), "adapter": "0%s" % chr(ord("c") + i),
                                   "node-name": self.system["fcp-node-name"],
                                   "port-name": "50:0a:09:8%d:80:00:%02x:01" % (1 + i % 8, i),
                                   "port-address": 66560 + 256 * i, "port-id": i + 1, "packet-size": 2048,
                                   "data-link-rate": 4,
                                   "state": "ONLINE" if self.service_on("fcp") else "OFFLINED BY USER/SYSTEM",
                                   "media-type": "ptp"})
            elif self.service_on("fcp"):
                addr = ("0x%x" if i % 2 == 0 else "%x") % (0x10a00 + 256 * i)
                self.fc_ports.add({"_name": "lif_fc%d" % (i + 1), "interface-name": "lif_fc%d" % (i + 1),
                                   "port-name": "20:0%d:00:a0:98:00:00:%02x" % (1 + i % 8, i),
                                   "node-name": self.system["fcp-node-name"], "relative-port-id": i + 1,
                                   "port-address": addr, "packet-size": 2048, "data-link-rate": 8,
                                   "state": "online", "vserver": self.name})

    def gen_portals(self):
        if self.mode == "7":
            for f in self.interfaces:
                n = f["interface-name"]
                if n.startswith("e0") and "M" not in n:
                    k = ord(n[-1]) - ord("a")
                    self.portals.add({"interface-name": n, "tpgroup-tag": 1000 + k, "ip-address": f["address"],
                                      "ip-port": 3260, "is-interface-enabled": f["is-enabled"]})
        else:
            for f in self.interfaces:
                if "iscsi" in f["data-protocols"]:
                    self.portals.add({"interface-name": f["interface-name"], "tpgroup-tag": 1027,
                                      "ip-address": f["address"], "ip-port": 3260,
                                      "is-interface-enabled": f["operational-status"] == "up",
                                      "tpgroup-name": f["interface-name"], "vserver": self.name})

    def gen_misc_7mode(self):
        rng = self.rng
        ifaces = [f for f in self.interfaces if f["interface-name"].startswith("e0")]
        self.vunits = [
            {"name": "vunit0", "ipspace": "default-ipspace", "uuid": self.uuid(),
             "vunets": [{"ipaddress": f["address"], "interface": f["interface-name"]} for f in ifaces],
             "vustores": [{"path": "/vol/" + v["name"], "status": "online", "is-etc": v["_special"] == "root"}
                          for v in list(self.volumes)[:3]]},
            {"name": "vunit1", "ipspace": "ips1", "uuid": self.uuid(),
             "vunets": [{"ipaddress": "198.18.0.%d" % (i + 1), "interface": "e0d-%d" % (10 + i)}
                        for i in range(30)],
             "vustores": [{"path": "/vol/vol_vunit1", "status": "online", "is-etc": True}]},
        ]
        self.snmp = {
            ".1.3.6.1.2.1.1.1.0": self.version_text(), ".1.3.6.1.2.1.1.5.0": self.name,
            ".1.3.6.1.3.9999.1.6.1.1.2.1": "1",
            ".1.3.6.1.4.1.43219.1.2.5.1.0": "3", ".1.3.6.1.4.1.43219.1.5.7.1.0": "1",
        }
        for i, f in enumerate(self.interfaces, 1):
            self.snmp[".1.3.6.1.2.1.2.2.1.2.%d" % i] = f["interface-name"]
            self.snmp[".1.3.6.1.2.1.2.2.1.20.%d" % i] = "0"
        # The portal table lists the portals in reverse, so a row is not the
        # portal's place in "iscsi-portal-list-info".
        for row, p in enumerate(reversed(list(self.portals)), 1):
            self.snmp[".1.3.6.1.3.9999.1.3.1.1.5.1.%d" % row] = p["interface-name"]
            self.snmp[".1.3.6.1.3.9999.1.4.1.1.2.1.%d" % row] = str(p["tpgroup-tag"])
        self.gen_tandrels(rng)
        self.gen_licenses()

    def gen_tandrels(self, rng):
        self.tandrels = []
        mirror = next((v for v in self.volumes if v["_special"] in ("mirror", "dp")), None)
        if mirror is not None:
            self.tandrels.append({"source-location": "partner9:vol_src",
                                  "destination-location": "%s:%s" % (self.name, mirror["name"]),
                                  "state": "tandrel_mirrored", "status": "idle",
                                  "mirror-timestamp": 1356566400 + rng.randrange(10 ** 5)})
        if len(self.qtrees):
            q = list(self.qtrees)[0]
            self.tandrels.append({"source-location": "%s:/vol/%s/%s" % (self.name, q["volume"], q["qtree"]),
                                  "destination-location": "partner9:/vol/vol_dst/%s" % q["qtree"],
                                  "state": "source", "status": "transferring",
                                  "mirror-timestamp": 1356566400 + rng.randrange(10 ** 5)})

    def gen_licenses(self):
        if self.feature_list():
            self.licenses = [("nfs", "on"), ("cifs", "ON"), ("iscsi", "on_not_configurable"),
                             ("fcp", "available"), ("tandrel", "off"), ("quick_clone", "On")]
        else:
            self.licenses = [("nfs", True), ("cifs", True), ("iscsi", True), ("fcp", True),
                             ("tandrel", True), ("tandrel_vault", False)]

    # ---- cluster mode

    def gen_cluster(self):
        rng = self.rng
        vs_uuid = self.uuid()
        self.system = {
            "vserver-name": self.name, "uuid": vs_uuid, "vserver-type": "data", "state": "running",
            "root-volume": self.name + "_root", "language": "c.utf_8", "version": self.version_text(),
            "is-clustered": True,
            "fcp-node-name": "20:00:00:a0:98:%02x:%02x:01" % (rng.randrange(256), rng.randrange(256)),
            "iscsi-node-name": "iqn.1992-08.com.quoril:sn.%s:vs.3" % vs_uuid,
            "cifs-server": self.name.upper() if self.service_on("cifs") else None,
            "services": {s: self.service_on(s) for s in SERVICES},
        }
        for i in range(max(1, self.scale["aggregates"])):
            self.aggregates.add({"name": "aggr%d" % (i + 1), "uuid": self.uuid(), "type": "aggr",
                                 "_capacity": 8 * TIB + i * TIB})
        self.gen_volumes()
        self.system["root-volume-aggregate"] = self.volumes.get(self.system["root-volume"])["_aggr"] \
            if self.volumes.get(self.system["root-volume"]) else "aggr1"
        self.gen_snapshots()
        self.gen_qtrees()
        self.gen_luns()
        self.gen_igroups()
        self.gen_shares()
        self.gen_quotas()
        self.gen_interfaces()
        self.gen_fc_ports()
        self.gen_portals()
        self.gen_tandrels(rng)
        self.gen_licenses()
        self.snmp = {}
        self.vunits = []
        self.settle_sizes()

    def gen_quotas(self):
        rng = self.rng
        qtrees = [q for q in self.qtrees if self.volumes.get(q["volume"])["_junction"] is not None]
        count = min(self.scale["quotas"], len(qtrees))
        for i, q in enumerate(qtrees[:count]):
            limit = (100 + rng.randrange(900)) * 1024
            if i == 1:
                limit_text, used = "-", rng.randrange(1000) * 1024
            else:
                limit_text = str(limit)
                used = limit + 1024 if i == 2 else rng.randrange(limit // 2)
            target = "/vol/%s/%s" % (q["volume"], q["qtree"])
            self.quotas.add({"quota-target": target, "volume": q["volume"], "tree": q["qtree"],
                             "quota-type": "tree", "disk-limit": limit_text, "disk-used": str(used),
                             "file-limit": "-", "files-used": str(rng.randrange(5000)),
                             "soft-disk-limit": "-", "soft-file-limit": "-", "vserver": self.name})
        # Quotas start on for the first volume with rules, off for the next, ...
        for i, vol in enumerate(dict.fromkeys(q["volume"] for q in self.quotas)):
            self.quota_state[vol] = {"status": "on" if i % 2 == 0 else "off", "polls": 0}

    # ---- sizes

    def lun_footprint(self, lun):
        return lun["size"] if lun["is-space-reservation-enabled"] else lun["size-used"]

    def volume_footprint(self, v):
        return v["size-total"] if v["_guarantee"] == "volume" else v["size-used"]

    def settle_sizes(self):
        """Volume used space from the LUNs, volume totals that hold it, and
        aggregates sized to their volumes."""
        for v in self.volumes:
            used = v["_base_used"] + sum(self.lun_footprint(x) for x in self.luns.where("_volume", v["name"]))
            v["_size"] = max(v["_size"], used * 5 // 4 // GIB * GIB + GIB)
            self.set_volume_size(v, v["_size"], used)
        for a in self.aggregates:
            self.settle_aggregate(a)

    def set_volume_size(self, v, total, used=None):
        v["_size"] = total
        if used is None:
            used = v["size-used"]
        v["size-total"] = total
        v["size-used"] = used
        v["size-available"] = total - used
        if self.mode == "cluster":
            v["size"] = total * 100 // (100 - v["_snapres"])
        self.render_volume_fields(v)

    def aggregate_used(self, name):
        return sum(self.volume_footprint(v) for v in self.volumes if v["_aggr"] == name)

    def settle_aggregate(self, a):
        used = self.aggregate_used(a["name"])
        total = max(a["_capacity"], used * 5 // 4 // GIB * GIB + GIB)
        a.update({"size-total": total, "size-used": used, "size-available": total - used})

    def aggregate_room(self, name):
        a = self.aggregates.get(name)
        return a["size-available"] if a else 0

    def render_volume_fields(self, v):
        """The reply fields of a volume from its model fields."""
        if self.mode == "7":
            aggr = self.aggregates.get(v["_aggr"])
            trad = v["_special"] == "trad"
            v.update({"uuid": v["_uuid"], "type": "trad" if trad else "flex", "state": v["_state"],
                      "space-reserve-enabled": True, "space-reserve": v["_guarantee"],
                      "is-fixtor": v["_special"] == "fixtor", "raid-status": aggr["_raid"] if aggr else "raid_dp",
                      "files-total": v["_files_total"], "plex-count": aggr["plex-count"] if aggr else 1,
                      "mirror-status": "tandrel_mirrored" if v["_special"] == "mirror"
                      else (aggr["mirror-status"] if aggr else "unmirrored"),
                      "is-unrecoverable": False,
                      "plexes": [p["name"] for p in self.plexes.where("aggregate", v["_aggr"])],
                      "snapshot-percent-reserved": v["_snapres"]})
            if not trad:
                v["containing-aggregate"] = v["_aggr"]
        else:
            v.update({"instance-uuid": v["_uuid"], "containing-aggregate-name": v["_aggr"],
                      "junction-path": v["_junction"],
                      "type": "dp" if v["_special"] == "dp" else "rw", "owning-vserver-name": self.name,
                      "space-guarantee": v["_guarantee"], "percentage-snapshot-reserve": v["_snapres"],
                      "state": v["_state"], "is-vserver-root": v["_special"] == "root",
                      "is-unrecoverable": False})
            if v["_special"] != "nojunction":
                v.update({"is-data-protection-mirror": v["_special"] == "dp", "is-load-sharing-mirror": False,
                          "is-move-mirror": False, "mirror-transfer-in-progress": False})

    # ---- configuration calls

    def need_volume(self, name):
        v = self.volumes.get(name)
        if v is None:
            raise ApiError(ERR_NOT_FOUND, "No volume named %s exists" % name)
        return v

    def create_volume(self, name, aggr_name, size_text, reserve):
        with self.lock:
            if not name:
                raise ApiError(ERR_INVALID_INPUT, "Missing input: volume")
            if self.volumes.get(name) is not None:
                raise ApiError(ERR_EXISTS, "Volume %s already exists" % name)
            aggr = self.aggregates.get(aggr_name or "")
            if aggr is None or aggr["type"] != "aggr":
                raise ApiError(ERR_NOT_FOUND, "No aggregate named %s exists" % aggr_name)
            size = parse_size(size_text)
            reserve = reserve or "volume"
            if reserve not in SPACE_RESERVE:
                raise ApiError(ERR_INVALID_INPUT, "Invalid value specified for space-reserve: %s" % reserve)
            if reserve == "volume" and size > aggr["size-available"]:
                raise ApiError(ERR_NO_SPACE, "Not enough space in aggregate %s" % aggr_name)
            v = self.volume_base("regular", name, aggr_name)
            v.update({"_guarantee": reserve, "_base_used": 0, "_created": True})
            self.volumes.add(v)
            self.set_volume_size(v, size, 0)
            self.settle_aggregate(aggr)
            return v

    def resize_volume(self, name, size_text):
        with self.lock:
            v = self.need_volume(name)
            size = parse_size(size_text)
            if size < v["size-used"]:
                raise ApiError(ERR_INVALID_INPUT, "New size is below the used space of volume %s" % name)
            aggr = self.aggregates.get(v["_aggr"])
            if v["_guarantee"] == "volume" and aggr is not None and size - v["size-total"] > aggr["size-available"]:
                raise ApiError(ERR_NO_SPACE, "Not enough space in aggregate %s" % aggr["name"])
            self.set_volume_size(v, size)
            if aggr is not None:
                self.settle_aggregate(aggr)
            return v

    def set_autosize(self, name, enabled):
        with self.lock:
            self.need_volume(name)["_autosize"] = enabled

    def mount_volume(self, name, junction):
        with self.lock:
            v = self.need_volume(name)
            if not junction or not junction.startswith("/"):
                raise ApiError(ERR_INVALID_INPUT, "Invalid value specified for junction-path")
            if any(x["_junction"] == junction for x in self.volumes):
                raise ApiError(ERR_EXISTS, "Junction %s is in use" % junction)
            if v["_junction"] is not None:
                raise ApiError(ERR_EXISTS, "Volume %s is mounted already" % name)
            v["_junction"] = junction
            self.render_volume_fields(v)

    def delete_snapshot(self, volume, name):
        with self.lock:
            self.need_volume(volume)
            s = self.snapshots.get("%s:%s" % (volume, name))
            if s is None:
                raise ApiError(ERR_NOT_FOUND, "No snapshot %s on volume %s" % (name, volume))
            self.snapshots.remove(s)
            # The clone LUN no longer has a backing snapshot.
            for lun in self.luns.where("_volume", volume):
                if lun.get("backing-snapshot") == "/vol/%s/.snapshot/%s" % (volume, name):
                    del lun["backing-snapshot"]

    # ---- quotas and jobs

    def quota_of(self, volume):
        self.need_volume(volume)
        return self.quota_state.setdefault(volume, {"status": "off", "polls": 0})

    def quota_status(self, volume):
        with self.lock:
            st = self.quota_of(volume)
            if st["status"] == "initializing":
                st["polls"] -= 1
                if st["polls"] <= 0:
                    st["status"] = "on"
                    return "on"
            return st["status"]

    def quota_on(self, volume):
        with self.lock:
            st = self.quota_of(volume)
            if st["status"] == "off":
                st.update({"status": "initializing", "polls": self.settings["quota_on_polls"]})

    def quota_resize(self, volume):
        with self.lock:
            self.need_volume(volume)
            st = self.quota_state.get(volume)
            if st is None or st["status"] != "on":
                raise ApiError(ERR_INVALID_INPUT, "Quotas are not on for volume %s" % volume)
            self.job_seq += 1
            end = self.settings["job_state"]
            self.jobs[self.job_seq] = {"job-id": self.job_seq, "job-name": "quota resize %s" % volume,
                                       "polls": self.settings["job_polls"], "end": end,
                                       "job-state": "queued"}
            return self.job_seq

    def job_poll(self, job_id):
        with self.lock:
            job = self.jobs.get(job_id)
            if job is None:
                raise ApiError(ERR_NOT_FOUND, "Job %s does not exist" % job_id)
            job["polls"] -= 1
            if job["polls"] <= 0:
                job["job-state"] = job["end"]
                if job["end"] == "success":
                    job["job-completion"] = "Successful"
            else:
                job["job-state"] = "running"
            return dict(job)

    # ---- the dump

    def dump(self):
        with self.lock:
            return copy.deepcopy(self.dump_unlocked())

    def dump_unlocked(self):
        d = {"mode": self.mode, "seed": self.seed, "name": self.name, "scale": dict(self.scale),
             "keys": dict(self.keys), "settings": dict(self.settings),
             "system": {k: v for k, v in self.system.items()},
             "aggregates": [public(a) for a in self.aggregates],
             "volumes": [self.dump_volume(v) for v in self.volumes],
             "snapshots": [public(s) for s in self.snapshots],
             "luns": [dict(public(x), volume=x["_volume"], **{"initiator-groups": [
                 m["initiator-group"] for m in self.lun_maps.where("path", x["path"])]}) for x in self.luns],
             "igroups": [public(g) for g in self.igroups],
             "lun-maps": [public(m) for m in self.lun_maps],
             "qtrees": [public(q) for q in self.qtrees],
             "cifs-shares": [dict(public(s), acl=[public(a) for a in self.acls.where("share", s["share-name"])])
                             for s in self.shares],
             "interfaces": [public(f) for f in self.interfaces],
             "fc-ports": [public(p) for p in self.fc_ports],
             "iscsi-portals": [public(p) for p in self.portals],
             "tandrels": list(self.tandrels),
             "licenses": [{"service": n, "status": s} for n, s in self.licenses],
             }
        if self.mode == "7":
            d.update({"plexes": [public(p) for p in self.plexes],
                      "raid-groups": [public(r) for r in self.raid_groups],
                      "disks": [public(x) for x in self.disks],
                      "nfs-exports": [public(e) for e in self.exports],
                      "vunits": self.vunits, "snmp": dict(self.snmp)})
            for g in d["igroups"]:
                g["element-name"] = self.igroups.get(g["initiator-group-name"])["_element"] or \
                    g["initiator-group-name"]
        else:
            d.update({"quotas": [public(q) for q in self.quotas],
                      "quota-status": {k: v["status"] for k, v in self.quota_state.items()},
                      "jobs": [{k: v for k, v in j.items() if k != "polls"} for j in self.jobs.values()]})
        return d

    def dump_volume(self, v):
        out = public(v)
        out["autosize"] = v["_autosize"]
        out["counters"] = self.volume_counters(v)
        if self.mode == "cluster":
            out["cache-size-available"] = self.cache_size_available(v)
        return out

    def cache_size_available(self, v):
        """What a correct cluster-mode cache holds as the volume's available
        size: lowered by the remaining limit of every quota whose target is
        the path of a share placed in the tree."""
        avail = v["size-available"]
        placed = {s["path"].lower() for s in self.shares if self.share_is_placed(s)}
        if self.quota_state.get(v["name"], {}).get("status") == "off":
            return avail
        for q in self.quotas.where("volume", v["name"]):
            if q["disk-limit"] == "-" or q["quota-target"].lower() not in placed:
                continue
            limit, used = int(q["disk-limit"]) * KB, int(q["disk-used"]) * KB
            if used < limit:
                avail = max(0, avail - (limit - used))
        return avail

    def share_is_placed(self, s):
        """A cluster-mode share that lies in a qtree's local file system and
        passes the share filter (not on the root volume, not at the junction,
        not at "/")."""
        v = self.volumes.get(s.get("volume") or "")
        if v is None or v["_special"] == "root" or s["path"] in ("/", v["_junction"]):
            return False
        for q in self.qtrees.where("volume", v["name"]):
            mount = (v["_junction"] or "").rstrip("/") + "/" + q["qtree"]
            if v["_junction"] and (s["path"] == mount or s["path"].startswith(mount + "/")):
                return True
        return False

    def volume_counters(self, v):
        """The nine raw reserve counters of a volume, as the storage system
        reports them (4 KiB blocks)."""
        total = v["size-total"] // 4096
        used = v["size-used"] // 4096
        rsv = sum(x["size"] for x in self.luns.where("_volume", v["name"]) if x["is-space-reservation-enabled"])
        return {"wv_fsinfo_blks_total": total, "wv_fsinfo_blks_reserve": total // 50,
                "wv_fsinfo_blks_used": used, "wv_fsinfo_blks_used_by_plane0": used * 9 // 10,
                "wv_fsinfo_blks_blks_rsrv_holes": used // 100,
                "wv_fsinfo_blks_blks_rsrv_overwrite": rsv // 4096 // 10,
                "wv_fsinfo_blks_overwrite_slider_pct": 50, "wvblk_snap_reserve": total * v["_snapres"] // 100,
                "wv_fsinfo_blks_snap_reserve_pct": v["_snapres"]}

    # ---- invariants

    def invariants(self):
        """What does not hold of the model (an empty list when it is whole)."""
        bad = []
        with self.lock:
            for v in self.volumes:
                if v["_aggr"] not in self.aggregates.index:
                    bad.append("volume %s in missing aggregate %s" % (v["name"], v["_aggr"]))
                if v["size-total"] != v["size-used"] + v["size-available"] or v["size-available"] < 0:
                    bad.append("volume %s sizes do not add up" % v["name"])
                luns = sum(self.lun_footprint(x) for x in self.luns.where("_volume", v["name"]))
                if v["size-used"] < luns:
                    bad.append("volume %s holds more LUN space than it uses" % v["name"])
            for a in self.aggregates:
                if a["size-total"] != a["size-used"] + a["size-available"] or a["size-available"] < 0:
                    bad.append("aggregate %s sizes do not add up" % a["name"])
                if a["size-used"] != self.aggregate_used(a["name"]):
                    bad.append("aggregate %s used space is not its volumes'" % a["name"])
            for x in self.luns:
                if not x["path"].startswith("/vol/%s/" % x["_volume"]) or x["_volume"] not in self.volumes.index:
                    bad.append("LUN %s not in an existing volume" % x["path"])
                if x["mapped"] != bool(self.lun_maps.where("path", x["path"])):
                    bad.append("LUN %s mapped flag disagrees with its maps" % x["path"])
            for m in self.lun_maps:
                if m["path"] not in self.luns.index or m["initiator-group"] not in self.igroups.index:
                    bad.append("map %s names a missing LUN or group" % m["_key"])
            for kind, table in (("snapshot", self.snapshots), ("qtree", self.qtrees), ("quota", self.quotas)):
                for o in table:
                    if o["volume"] not in self.volumes.index:
                        bad.append("%s %s in missing volume %s" % (kind, o.get("_key") or o.get("quota-target"),
                                                                    o["volume"]))
            for d in self.disks:
                rg = d.get("raid-group")
                if rg is not None and (rg not in self.raid_groups.index or
                                       self.raid_groups.get(rg)["plex"] != d["plex"]):
                    bad.append("disk %s in missing RAID group %s" % (d["name"], rg))
                if rg is None and d["raid-state"] not in ("spare", "broken"):
                    bad.append("disk %s in no RAID group and neither spare nor broken" % d["name"])
            for r in self.raid_groups:
                if self.plexes.get(r["plex"]) is None or self.plexes.get(r["plex"])["aggregate"] != r["aggregate"]:
                    bad.append("RAID group %s in missing plex" % r["name"])
            for p in self.plexes:
                if p["aggregate"] not in self.aggregates.index:
                    bad.append("plex %s in missing aggregate" % p["name"])
            for a in self.acls:
                if a["share"] not in self.shares.index:
                    bad.append("ACL for missing share %s" % a["share"])
        return bad
