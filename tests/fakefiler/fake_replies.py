"""Replies of the model: one handler per API and mode. A handler gets the
request element and answers the children of a passed results element, or
raises ApiError for a failed one."""

import fake_paging
from fake_base import (ERR_API_NOT_FOUND, ERR_CIFS_NOT_RUNNING, ERR_INVALID_INPUT, ERR_NOT_FOUND, ERR_NOT_RUNNING,
                       ERR_OFFLINE, ApiError, leaf, leaves, node, text_of)

HANDLERS = {"7": {}, "cluster": {}}


def api(name, modes=("7", "cluster")):
    def register(fn):
        for m in modes:
            HANDLERS[m][name] = fn
        return fn
    return register


def answer(state, name, req, direct, info):
    """The children of the passed reply, or None when the model does not
    know the API in its mode (the fake's unknown-API failure follows)."""
    model = state.model
    fn = HANDLERS[model.mode].get(name)
    if fn is None:
        return None
    with model.lock:
        return fn(Call(state, name, req, direct, info))


class Call:
    """One request to the model."""

    def __init__(self, state, name, req, direct, info):
        self.state = state
        self.model = state.model
        self.api = name
        self.req = req
        self.direct = direct
        self.info = info

    def arg(self, name, required=False):
        v = self.direct.get(name)
        if required and not v:
            raise ApiError(ERR_INVALID_INPUT, "Missing input: %s" % name)
        return v

    def flag(self, name, default=False):
        v = self.direct.get(name)
        return default if v is None else v.strip().lower() not in ("0", "no", "off", "false")


def not_found(what, name):
    raise ApiError(ERR_NOT_FOUND, "%s %s does not exist" % (what, name))


def needs(model, service):
    if not model.service_on(service):
        if service == "cifs":
            raise ApiError(ERR_CIFS_NOT_RUNNING, "CIFS is not running")
        raise ApiError(ERR_NOT_RUNNING, "%s service is not running" % service.upper())


def named(items, key, value, what):
    """A whole list, or the one object named (for the 7-mode list calls
    with a name child); a missing name fails."""
    if value is None:
        return list(items)
    for x in items:
        if x[key] == value:
            return [x]
    not_found(what, value)


# --------------------------------------------------------------------------
# Cluster-mode "-iter" calls: query, desired attributes, pages


def query_pairs(call, record_tag):
    q = call.req.find("query")
    if q is None:
        return []
    rec = q.find(record_tag)
    if rec is None or len(q) != 1:
        raise ApiError(ERR_INVALID_INPUT, "Invalid query: expected %s" % record_tag)
    pairs = []

    def walk(e, path):
        for c in e:
            if len(c):
                walk(c, path + (c.tag,))
            else:
                pairs.append((path + (c.tag,), c.text or ""))
    walk(rec, ())
    return pairs


def lookup(nd, path):
    for tag in path:
        body = nd[1]
        if isinstance(body, str):
            return None
        nd = next((c for c in body if c[0] == tag), None)
        if nd is None:
            return None
    return nd[1] if isinstance(nd[1], str) else None


def whole(tmpl):
    return len(tmpl) == 0 or all(c.tag.lower() == "_haschild" for c in tmpl)


def honour(nd, tmpl):
    """A record cut down to the desired attributes: a field named empty (or
    with only the "_haschild" marker) comes whole, a group with fields is cut
    down in turn."""
    if isinstance(nd[1], str) or whole(tmpl):
        return nd
    wanted = {c.tag: c for c in tmpl}
    return [nd[0], [honour(c, wanted[c[0]]) for c in nd[1] if c[0] in wanted]]


def iter_reply(call, record_tag, items, build, indexes=None):
    """One page of a cluster-mode list: `items` are model objects (or a
    function that gives them, called only when no index serves the query),
    `build` makes a record node, `indexes` maps a query path to a lookup
    that gives the candidates for a value."""
    pairs = query_pairs(call, record_tag)
    lazy = callable(items)
    tmpl = call.req.find("desired-attributes/" + record_tag)
    d = call.req.find("desired-attributes")
    if d is not None and tmpl is None and len(d):
        raise ApiError(ERR_INVALID_INPUT, "Invalid desired-attributes: expected %s" % record_tag)
    use = tmpl if call.model.settings["desired"] == "honour" and tmpl is not None else None
    if pairs:
        candidates = None
        for path, value in pairs:
            if indexes and path in indexes:
                candidates = indexes[path](value)
                break
        if candidates is None:
            candidates = items() if lazy else items
        nodes = [build(x) for x in candidates]
        nodes = [n for n in nodes if all(lookup(n, p) == v for p, v in pairs)]
        records = [honour(n, use) for n in nodes] if use is not None else nodes
    else:
        records = (items() if lazy else items, (lambda x: honour(build(x), use)) if use is not None else build)
    return fake_paging.page_records(call.api, call.direct, records, call.info)


# --------------------------------------------------------------------------
# Both modes


@api("system-get-version")
def system_get_version(call):
    m = call.model
    return [leaf("build-timestamp", 1356566400 if m.mode == "7" else 1420070400),
            leaf("is-clustered", m.system["is-clustered"]), leaf("version", m.system["version"])]


@api("fcp-node-get-name")
def fcp_node_get_name(call):
    return [leaf("node-name", call.model.system["fcp-node-name"])]


@api("fcp-service-status")
def fcp_service_status(call):
    return [leaf("is-available", call.model.service_on("fcp"))]


@api("iscsi-service-status")
def iscsi_service_status(call):
    return [leaf("is-available", call.model.service_on("iscsi"))]


@api("nfs-status")
def nfs_status(call):
    return [leaf("is-enabled", call.model.service_on("nfs"))]


@api("iscsi-node-get-name")
def iscsi_node_get_name(call):
    needs(call.model, "iscsi")
    return [leaf("node-name", call.model.system["iscsi-node-name"])]


@api("license-list-info")
def license_list_info(call):
    m = call.model
    if m.feature_list():
        raise ApiError(ERR_API_NOT_FOUND, "Unable to find API: license-list-info")
    return [node("licenses", *[node("license-info", leaf("service", n), leaf("is-licensed", on),
                                    leaf("is-site", False)) for n, on in m.licenses])]


@api("feature-status-list-info")
def feature_status_list_info(call):
    m = call.model
    if not m.feature_list():
        raise ApiError(ERR_API_NOT_FOUND, "Unable to find API: feature-status-list-info")
    return [node("managed-feature-status-list",
                 *[node("feature-info", leaf("feature-name", n), leaf("status", s)) for n, s in m.licenses])]


@api("volume-get-root-name")
def volume_get_root_name(call):
    return [leaf("volume", call.model.system["root-volume"])]


@api("volume-create")
def volume_create(call):
    v = call.model.create_volume(call.arg("volume", True), call.arg("containing-aggr-name", True),
                                 call.arg("size", True), call.arg("space-reserve"))
    return [leaf("volume-size", text_of(v["size-total"]))] if call.model.mode == "7" else []


@api("volume-size")
def volume_size(call):
    v = call.model.resize_volume(call.arg("volume", True), call.arg("new-size", True))
    return [leaf("volume-size", "%dm" % (v["size-total"] >> 20))]


@api("volume-autosize-set")
def volume_autosize_set(call):
    call.model.set_autosize(call.arg("volume", True), call.flag("is-enabled"))
    return []


@api("snapshot-delete")
def snapshot_delete(call):
    call.model.delete_snapshot(call.arg("volume", True), call.arg("snapshot", True))
    return []


@api("tandrel-get-status")
def tandrel_get_status(call):
    keys = ("source-location", "destination-location", "state", "status", "mirror-timestamp")
    return [node("tandrel-status", *[node("tandrel-status-info", *leaves(t, keys)) for t in call.model.tandrels])]


@api("lun-map-list-info")
def lun_map_list_info(call):
    m = call.model
    path = call.arg("path", True)
    if m.luns.get(path) is None:
        not_found("LUN", path)
    groups = []
    for mp in m.lun_maps.where("path", path):
        g = m.igroups.get(mp["initiator-group"])
        groups.append(node("initiator-group-info", leaf("initiator-group-name", mp["initiator-group"]),
                           leaf("initiator-group-type", g["initiator-group-type"]),
                           leaf("initiator-group-os-type", g["initiator-group-os-type"]),
                           leaf("lun-id", mp["lun-id"]),
                           node("initiators", *[node("initiator-info", leaf("initiator-name", i))
                                                for i in g["initiators"]])))
    return [node("initiator-groups", *groups)]


# Performance objects: the raw reserve counters of volumes and aggregates,
# a few counters of LUNs and disks, the FC traffic totals.

def perf_instances(m, obj):
    if obj == "volume":
        return [(v["name"], m.volume_counters(v)) for v in m.volumes]
    if obj == "aggregate":
        out = []
        for a in m.aggregates:
            total = a.get("size-total", 0) // 4096
            out.append((a["name"], {"wv_fsinfo_blks_total": total, "wv_fsinfo_blks_reserve": total // 20,
                                    "wv_fsinfo_blks_used": a.get("size-used", 0) // 4096}))
        return out
    if obj == "lun":
        return [(x["path"], {"read_ops": x["read-ops"], "write_ops": x["write-ops"],
                             "read_data": x["read-ops"] * 4096, "write_data": x["write-ops"] * 4096,
                             "avg_latency": 1 + x["read-ops"] % 50}) for x in m.luns]
    if obj == "disk":
        return [(d["name"], {"disk_busy": int(d["id"]) % 90, "total_transfers": 1000 + int(d["id"])})
                for d in m.disks]
    if obj == "fcp":
        return [("fcp", {"fcp_ops": 4711, "fcp_read_data": 1 << 30, "fcp_write_data": 1 << 29,
                         "fcp_partner_read_ops": 17, "fcp_partner_write_ops": 4})]
    raise ApiError(ERR_INVALID_INPUT, "Invalid value specified for objectname: %s" % obj)


@api("perf-object-get-instances")
def perf_object_get_instances(call):
    m = call.model
    insts = perf_instances(m, call.arg("objectname", True))
    wanted = [e.text or "" for e in call.req.findall("instances/instance")]
    if wanted:
        by = dict(insts)
        for w in wanted:
            if w not in by:
                not_found("Instance", w)
        insts = [(w, by[w]) for w in wanted]
    names = [e.text or "" for e in call.req.findall("counters/counter")]
    out = []
    for name, counters in insts:
        chosen = [(n, counters[n]) for n in names if n in counters] if names else list(counters.items())
        out.append(node("instance-data", leaf("name", name),
                        node("counters", *[node("counter-data", leaf("name", n), leaf("value", v))
                                           for n, v in chosen])))
    return [leaf("timestamp", 1356566400), node("instances", *out)]


# --------------------------------------------------------------------------
# 7-mode


def seven(name):
    return api(name, ("7",))


@seven("system-get-info")
def system_get_info(call):
    keys = ("system-name", "system-id", "system-model", "system-machine-type", "vendor-id",
            "system-serial-number", "system-revision", "prod-type", "partner-system-name",
            "number-of-processors", "memory-size")
    return [node("system-info", *leaves(call.model.system, keys))]


@seven("cifs-status")
def cifs_status(call):
    return [leaf("status", call.model.system["cifs-status"])]


@seven("cf-status")
def cf_status(call):
    s = call.model.system
    return [leaf("is-enabled", s["cf-enabled"]), leaf("state", s["cf-state"]),
            leaf("partner", s["partner-system-name"])]


def snmp_key(oid):
    try:
        return tuple(int(p) for p in oid.strip(".").split("."))
    except ValueError:
        raise ApiError(ERR_INVALID_INPUT, "Invalid value specified for object-id: %s" % oid)


@seven("snmp-get")
def snmp_get(call):
    oid = call.arg("object-id", True)
    snmp_key(oid)
    value = call.model.snmp.get(oid)
    if value is None:
        not_found("SNMP object", oid)
    return [leaf("value", value)]


@seven("snmp-get-next")
def snmp_get_next(call):
    here = snmp_key(call.arg("object-id", True))
    after = sorted((snmp_key(k), k) for k in call.model.snmp)
    for key, oid in after:
        if key > here:
            return [leaf("next-object-id", oid), leaf("value", call.model.snmp[oid])]
    not_found("SNMP object after", call.arg("object-id"))


DISK_FIELDS = ("name", "raid-state", "raid-type", "physical-blocks", "id", "disk-uid", "broken-details",
               "firmware-revision", "disk-type", "bytes-per-sector", "rpm", "physical-space", "used-space",
               "is-prefailed", "is-replacing", "vendor-id", "serial-number", "disk-model", "shelf", "bay",
               "aggregate", "plex", "raid-group")


@seven("disk-list-info")
def disk_list_info(call):
    disks = named(call.model.disks, "name", call.arg("disk"), "Disk")
    return [node("disk-details", *[node("disk-detail-info", *leaves(d, DISK_FIELDS)) for d in disks])]


@seven("net-ifconfig-get")
def net_ifconfig_get(call):
    out = []
    for f in call.model.interfaces:
        addr = node("v4-primary-address", node("ip-address-info", leaf("address", f["address"]),
                                               leaf("netmask-or-prefix", f["netmask"])))
        out.append(node("interface-config-info", leaf("interface-name", f["interface-name"]),
                        leaf("mac-address", f.get("mac-address")), leaf("mediatype", f.get("mediatype")),
                        leaf("port-role", f.get("port-role")), leaf("is-enabled", f["is-enabled"]), addr))
    return [node("interface-config-info", *out)]


@seven("fcp-adapter-list-info")
def fcp_adapter_list_info(call):
    keys = ("adapter", "node-name", "port-name", "port-address", "port-id", "packet-size", "data-link-rate",
            "state", "media-type")
    return [node("fcp-config-adapters", *[node("fcp-config-adapter-info", *leaves(p, keys))
                                          for p in call.model.fc_ports])]


@seven("iscsi-portal-list-info")
def iscsi_portal_list_info(call):
    needs(call.model, "iscsi")
    keys = ("interface-name", "tpgroup-tag", "ip-address", "ip-port")
    return [node("iscsi-portal-list-entries", *[node("iscsi-portal-list-entry-info", *leaves(p, keys))
                                                for p in call.model.portals])]


@seven("iscsi-interface-list-info")
def iscsi_interface_list_info(call):
    needs(call.model, "iscsi")
    keys = ("interface-name", "tpgroup-tag", "is-interface-enabled")
    return [node("iscsi-interface-list-entries", *[node("iscsi-interface-list-entry-info", *leaves(p, keys))
                                                   for p in call.model.portals])]


@seven("aggr-get-filer-info")
def aggr_get_filer_info(call):
    sizes = (("raid4", 2, 8, 14), ("raid_dp", 3, 16, 28))
    return [node("raidgroup-size", *[node("raidgroup-size-info", leaf("raidtype", t), leaf("minimum-size", a),
                                          leaf("default-size", b), leaf("maximum-size", c))
                                     for t, a, b, c in sizes])]


@seven("aggr-list-info")
def aggr_list_info(call):
    m = call.model
    keys = ("name", "uuid", "type", "state", "is-online", "raid-status", "mirror-status", "size-total",
            "size-used", "size-available", "disk-count", "plex-count", "raid-size")
    out = []
    for a in named(m.aggregates, "name", call.arg("aggregate"), "Aggregate"):
        plexes = []
        for p in m.plexes.where("aggregate", a["name"]):
            rgs = [node("raid-group-info", leaf("name", r["name"]),
                        node("disks", *[node("disk-info", leaf("name", d["name"]))
                                        for d in m.disks.where("raid-group", r["name"])]))
                   for r in m.raid_groups.where("plex", p["name"])]
            plexes.append(node("plex-info", leaf("name", p["name"]), leaf("is-online", p["is-online"]),
                               node("raid-groups", *rgs)))
        vols = [node("contained-volume-info", leaf("name", v["name"]))
                for v in m.volumes if v["_aggr"] == a["name"]]
        out.append(node("aggr-info", *(leaves(a, keys) + [node("plexes", *plexes), node("volumes", *vols)])))
    return [node("aggregates", *out)]


VOL7_FIELDS = ("name", "uuid", "type", "containing-aggregate", "state", "space-reserve-enabled", "space-reserve",
               "is-fixtor", "raid-status", "files-total", "size-total", "size-used", "size-available",
               "plex-count", "mirror-status", "is-unrecoverable")


def volume_info_7(m, v):
    body = leaves(v, VOL7_FIELDS)
    if m.settings["snap_reserve_inline"]:
        body.append(leaf("snapshot-percent-reserved", v["snapshot-percent-reserved"]))
    body.append(node("plexes", *[node("plex-info", leaf("name", p)) for p in v["plexes"]]))
    return node("volume-info", *body)


@seven("volume-list-info")
def volume_list_info(call):
    m = call.model
    return [node("volumes", *[volume_info_7(m, v) for v in named(m.volumes, "name", call.arg("volume"),
                                                                  "Volume")])]


def online_volume(m, name):
    v = m.volumes.get(name or "")
    if v is None:
        not_found("Volume", name)
    if v["_state"] != "online":
        raise ApiError(ERR_OFFLINE, "Volume %s is %s" % (name, v["_state"]))
    return v


@seven("snapshot-get-reserve")
def snapshot_get_reserve(call):
    v = online_volume(call.model, call.arg("volume", True))
    return [leaf("percent-reserved", v["snapshot-percent-reserved"]),
            leaf("blocks-reserved", v["size-total"] * v["_snapres"] // 100 // 1024)]


SNAP_FIELDS = ("name", "access-time", "busy", "cumulative-percentage-of-total-blocks",
               "cumulative-percentage-of-used-blocks", "percentage-of-total-blocks", "percentage-of-used-blocks",
               "cumulative-total", "dependency")


@seven("snapshot-list-info")
def snapshot_list_info(call):
    m = call.model
    v = online_volume(m, call.arg("volume", True))
    return [node("snapshots", *[node("snapshot-info", *leaves(s, SNAP_FIELDS))
                                for s in m.snapshots.where("volume", v["name"])])]


LUN7_FIELDS = ("path", "uuid", "size", "online", "read-only", "mapped", "backing-snapshot", "multiprotocol-type",
               "share-state")


def lun_info_7(m, x):
    body = leaves(x, LUN7_FIELDS)
    if m.settings["lun_facts_inline"]:
        body += leaves(x, ("serial-number", "size-used", "is-space-reservation-enabled"))
    return node("lun-info", *body)


def lun_by_path(call):
    path = call.arg("path", True)
    x = call.model.luns.get(path)
    if x is None:
        not_found("LUN", path)
    return x


@seven("lun-list-info")
def lun_list_info(call):
    m = call.model
    return [node("luns", *[lun_info_7(m, x) for x in named(m.luns, "path", call.arg("path"), "LUN")])]


@seven("lun-stats-list-info")
def lun_stats_list_info(call):
    m = call.model
    return [node("lun-stats", *[node("lun-stats-info", *leaves(x, ("path", "block-size", "read-ops", "write-ops")))
                                for x in named(m.luns, "path", call.arg("path"), "LUN")])]


@seven("lun-get-space-reservation-info")
def lun_get_space_reservation_info(call):
    return [leaf("is-enabled", lun_by_path(call)["is-space-reservation-enabled"])]


@seven("lun-get-serial-number")
def lun_get_serial_number(call):
    return [leaf("serial-number", lun_by_path(call)["serial-number"])]


@seven("lun-get-occupied-size")
def lun_get_occupied_size(call):
    return [leaf("occupied-size", lun_by_path(call)["size-used"])]


def igroup_node(g, mode):
    inits = [node("initiator-info", leaf("initiator-name", i)) for i in g["initiators"]]
    # 7-mode lists an empty group with an empty "initiators"; cluster mode
    # leaves the element out.
    init_list = node("initiators", *inits) if inits or mode == "7" else None
    return node("initiator-group-info", *leaves(g, ("initiator-group-name", "initiator-group-type",
                                                    "initiator-group-os-type", "initiator-group-alua-enabled",
                                                    "initiator-group-uuid", "vserver")), init_list)


@seven("igroup-list-info")
def igroup_list_info(call):
    m = call.model
    groups = named(m.igroups, "initiator-group-name", call.arg("initiator-group-name"), "Initiator group")
    return [node("initiator-groups", *[igroup_node(g, "7") for g in groups])]


@seven("registry-get")
def registry_get(call):
    key = call.arg("registry-key", True)
    prefix = "state.igroup.elementname."
    g = call.model.igroups.get(key[len(prefix):]) if key.startswith(prefix) else None
    if g is None or not g["_element"]:
        not_found("Registry key", key)
    return [leaf("registry-value", g["_element"])]


def share_cursor(call, items):
    with call.state.lock:
        tag = call.state.iters.start(call.api[: -len("-start")], {"kind": "model", "records": items})
    return [leaf("records", len(items)), leaf("tag", tag)]


def share_named(m, name):
    return [s for s in m.shares if name is None or s["share-name"].lower() == name.lower()]


@seven("cifs-share-list-iter-start")
def cifs_share_list_iter_start(call):
    m = call.model
    needs(m, "cifs")
    shares = share_named(m, call.arg("share-name"))
    return share_cursor(call, [node("cifs-share-info", *leaves(s, ("share-name", "mount-point", "description")))
                               for s in shares])


@seven("cifs-share-acl-list-iter-start")
def cifs_share_acl_list_iter_start(call):
    m = call.model
    needs(m, "cifs")
    out = []
    for s in share_named(m, call.arg("share-name")):
        users = [node("access-rights-info", leaf("user-name", a["user-or-group"]), leaf("access-rights",
                                                                                       a["permission"]))
                 for a in m.acls.where("share", s["share-name"])]
        out.append(node("cifs-share-acl-info", leaf("share-name", s["share-name"]), node("user-acl-info", *users)))
    return share_cursor(call, out)


def iter_next(call, list_tag):
    maximum = call.state.iters.maximum(call.direct)
    with call.state.lock:
        it = call.state.iters.get(call.arg("tag", True))
        if it is None or it["kind"] != "model":
            raise ApiError(ERR_INVALID_INPUT, "Invalid value specified for tag")
        page = call.state.iters.take(it, maximum)
    call.info["records"] = len(page)
    return [node(list_tag, *page), leaf("records", len(page))]


def iter_end(call):
    with call.state.lock:
        if call.state.iters.end(call.arg("tag", True)) is None:
            raise ApiError(ERR_INVALID_INPUT, "Invalid value specified for tag")
    return []


@seven("cifs-share-list-iter-next")
def cifs_share_list_iter_next(call):
    return iter_next(call, "cifs-shares")


@seven("cifs-share-acl-list-iter-next")
def cifs_share_acl_list_iter_next(call):
    return iter_next(call, "cifs-share-acls")


seven("cifs-share-list-iter-end")(iter_end)
seven("cifs-share-acl-list-iter-end")(iter_end)


@seven("system-cli")
def system_cli(call):
    m = call.model
    args = [a.text or "" for a in call.req.findall("args/arg")]
    if args[:2] != ["cifs", "shares"] or len(args) > 3:
        raise ApiError(ERR_INVALID_INPUT, "Only 'cifs shares [name]' is served: %s" % " ".join(args))
    shares = [s for s in m.shares if len(args) == 2 or s["share-name"] == args[2]]
    if len(args) == 3 and not shares:
        raise ApiError(ERR_NOT_FOUND, "No share is named %s" % args[2])
    lines = ["%-12s %-32s %s" % ("Name", "Mount Point", "Description"),
             "%-12s %-32s %s" % ("----", "-----------", "-----------")]
    for s in shares:
        lines.append("%-12s %-32s %s" % (s["share-name"], s["mount-point"], s.get("description", "")))
        for a in m.acls.where("share", s["share-name"]):
            lines.append("%24s%s / %s" % ("", a["user-or-group"], a["permission"]))
    return [leaf("cli-output", "\n".join(lines) + "\n"), leaf("cli-result-value", 1)]


@seven("nfs-exportfs-list-rules")
def nfs_exportfs_list_rules(call):
    m = call.model
    needs(m, "nfs")
    # A path that is not exported lists no rule (no failure).
    path = call.arg("pathname")
    rules = [e for e in m.exports if path is None or e["pathname"] == path]
    return [node("rules", *[node("exports-rule-info", leaf("pathname", e["pathname"])) for e in rules])]


QTREE_FIELDS = ("id", "oplocks", "qtree", "security-style", "status", "volume", "vserver")


@seven("qtree-list")
def qtree_list(call):
    m = call.model
    vol = call.arg("volume")
    if vol is not None and m.volumes.get(vol) is None:
        not_found("Volume", vol)
    qs = m.qtrees.where("volume", vol) if vol is not None else list(m.qtrees)
    return [node("qtrees", *[node("qtree-info", *leaves(q, QTREE_FIELDS)) for q in qs])]


@seven("vunit-list-info")
def vunit_list_info(call):
    units = named(call.model.vunits, "name", call.arg("vunit"), "Vunit")
    out = []
    for u in units:
        out.append(node("vunit-info", leaf("name", u["name"]), leaf("ipspace", u["ipspace"]), leaf("uuid", u["uuid"]),
                        node("vunets", *[node("vunet-info", *leaves(n, ("ipaddress", "interface")))
                                         for n in u["vunets"]]),
                        node("vustores", *[node("vustore-info", *leaves(s, ("path", "status", "is-etc")))
                                           for s in u["vustores"]])))
    return [node("vunits", *out)]


# --------------------------------------------------------------------------
# Cluster mode


def cluster(name):
    return api(name, ("cluster",))


@cluster("vserver-get")
def vserver_get(call):
    keys = ("uuid", "vserver-name", "vserver-type", "state", "root-volume", "root-volume-aggregate", "language")
    return [node("attributes", node("vserver-info", *leaves(call.model.system, keys)))]


@cluster("cifs-server-get-iter")
def cifs_server_get_iter(call):
    s = call.model.system
    items = [s] if s["cifs-server"] else []
    return iter_reply(call, "cifs-server-config", items, lambda x: node(
        "cifs-server-config", leaf("administrative-status", "up"), leaf("auth-style", "domain"),
        leaf("cifs-server", x["cifs-server"]), leaf("domain-workgroup", "EXAMPLE"),
        leaf("domain", "EXAMPLE.TEST"), leaf("vserver", x["vserver-name"])))


@cluster("cifs-options-get-iter")
def cifs_options_get_iter(call):
    s = call.model.system
    items = [s] if s["cifs-server"] else []
    return iter_reply(call, "cifs-options", items, lambda x: node(
        "cifs-options", leaf("is-smb2-enabled", True), leaf("is-smb3-enabled", False),
        leaf("vserver", x["vserver-name"])))


@cluster("net-interface-get-iter")
def net_interface_get_iter(call):
    keys = ("interface-name", "address", "address-family", "administrative-status", "operational-status",
            "netmask", "role", "vserver")
    return iter_reply(call, "net-interface-info", call.model.interfaces.items, lambda f: node(
        "net-interface-info", *(leaves(f, keys) + [node("data-protocols", *[leaf("data-protocol", p)
                                                                             for p in f["data-protocols"]])])))


@cluster("fcp-interface-get-iter")
def fcp_interface_get_iter(call):
    keys = ("interface-name", "port-name", "node-name", "relative-port-id", "port-address", "packet-size",
            "data-link-rate", "state", "vserver")
    return iter_reply(call, "fcp-interface-info", call.model.fc_ports.items,
                      lambda p: node("fcp-interface-info", *leaves(p, keys)))


@cluster("iscsi-interface-get-iter")
def iscsi_interface_get_iter(call):
    keys = ("interface-name", "tpgroup-tag", "ip-address", "ip-port", "is-interface-enabled", "tpgroup-name",
            "vserver")
    return iter_reply(call, "iscsi-interface-list-entry-info", call.model.portals.items,
                      lambda p: node("iscsi-interface-list-entry-info", *leaves(p, keys)))


def volume_attrs(v):
    groups = [node("volume-id-attributes", *leaves(v, ("name", "containing-aggregate-name", "instance-uuid",
                                                       "junction-path", "type", "owning-vserver-name"))),
              node("volume-space-attributes", *leaves(v, ("space-guarantee", "size", "size-total", "size-used",
                                                          "size-available", "percentage-snapshot-reserve"))),
              node("volume-state-attributes", *leaves(v, ("state", "is-vserver-root", "is-unrecoverable")))]
    if "is-data-protection-mirror" in v:
        groups.append(node("volume-mirror-attributes", *leaves(v, (
            "is-data-protection-mirror", "is-load-sharing-mirror", "is-move-mirror", "mirror-transfer-in-progress"))))
    return node("volume-attributes", *groups)


@cluster("volume-get-iter")
def volume_get_iter(call):
    m = call.model
    return iter_reply(call, "volume-attributes", m.volumes.items, volume_attrs,
                      {("volume-id-attributes", "name"): lambda n: [v for v in [m.volumes.get(n)] if v]})


@cluster("volume-mount")
def volume_mount(call):
    call.model.mount_volume(call.arg("volume-name", True), call.arg("junction-path", True))
    return []


SNAPC_FIELDS = SNAP_FIELDS + ("volume", "volume-provenance-uuid")


@cluster("snapshot-get-iter")
def snapshot_get_iter(call):
    m = call.model
    return iter_reply(call, "snapshot-info", m.snapshots.items, lambda s: node(
        "snapshot-info", *(leaves(s, SNAPC_FIELDS) + [leaf("vserver", m.name)])),
        {("volume",): lambda n: m.snapshots.where("volume", n)})


@cluster("qtree-list-iter")
def qtree_list_iter(call):
    m = call.model
    vol = None
    for path, value in query_pairs(call, "qtree-info"):
        if path == ("volume",):
            vol = value
    if vol is not None:
        v = m.volumes.get(vol)
        if v is not None and v["_state"] != "online":
            raise ApiError(ERR_OFFLINE, "Volume %s is %s" % (vol, v["_state"]))

    def items_of(v):
        root = {"qtree": "", "id": 0, "volume": v["name"], "oplocks": "enabled", "security-style": "unix",
                "status": "normal", "vserver": m.name}
        return [root] + [dict(q, vserver=m.name) for q in m.qtrees.where("volume", v["name"])]

    def everything():
        return [q for v in m.online_volumes() for q in items_of(v)]
    return iter_reply(call, "qtree-info", everything, lambda q: node("qtree-info", *leaves(q, QTREE_FIELDS)),
                      {("volume",): lambda n: items_of(m.volumes.get(n)) if m.volumes.get(n) else []})


@cluster("cifs-share-get-iter")
def cifs_share_get_iter(call):
    m = call.model
    items = m.shares.items if m.service_on("cifs") else []
    return iter_reply(call, "cifs-share", items, lambda s: node(
        "cifs-share", *leaves(s, ("share-name", "path", "volume", "comment", "vserver"))),
        {("share-name",): lambda n: [s for s in [m.shares.get(n)] if s]})


@cluster("cifs-share-access-control-get-iter")
def cifs_share_access_control_get_iter(call):
    m = call.model
    items = m.acls.items if m.service_on("cifs") else []
    return iter_reply(call, "cifs-share-access-control", items, lambda a: node(
        "cifs-share-access-control", *(leaves(a, ("share", "user-or-group", "permission")) +
                                       [leaf("vserver", m.name)])),
        {("share",): lambda n: m.acls.where("share", n)})


QUOTA_FIELDS = ("quota-target", "volume", "tree", "disk-limit", "disk-used", "file-limit", "files-used",
                "quota-type", "soft-disk-limit", "soft-file-limit", "vserver")


@cluster("quota-list-entries-iter")
def quota_list_entries_iter(call):
    return iter_reply(call, "quota-entry", call.model.quotas.items, lambda q: node(
        "quota-entry", leaf("volume", q["volume"]), leaf("qtree", q["tree"]), leaf("quota-target", q["quota-target"]),
        leaf("quota-type", q["quota-type"]), leaf("disk-limit", q["disk-limit"]), leaf("policy", "default"),
        leaf("vserver", q["vserver"])))


@cluster("quota-report-iter")
def quota_report_iter(call):
    m = call.model
    path = call.arg("path")
    items = [q for q in m.quotas if m.quota_state.get(q["volume"], {}).get("status") == "on"
             and (path is None or q["quota-target"] == path)]
    return iter_reply(call, "quota", items, lambda q: node("quota", *leaves(q, QUOTA_FIELDS)))


@cluster("quota-status")
def quota_status(call):
    return [leaf("status", call.model.quota_status(call.arg("volume", True))), leaf("reason", None)]


@cluster("quota-on")
def quota_on(call):
    call.model.quota_on(call.arg("volume", True))
    return []


@cluster("quota-resize")
def quota_resize(call):
    return [leaf("result-jobid", call.model.quota_resize(call.arg("volume", True))),
            leaf("result-status", "in_progress")]


@cluster("job-get")
def job_get(call):
    try:
        job_id = int(call.arg("job-id", True))
    except ValueError:
        raise ApiError(ERR_INVALID_INPUT, "Invalid value specified for job-id")
    job = call.model.job_poll(job_id)
    info = node("job-info", *leaves(job, ("job-id", "job-name", "job-state", "job-completion")))
    tmpl = call.req.find("desired-attributes/job-info")
    if call.model.settings["desired"] == "honour" and tmpl is not None:
        info = honour(info, tmpl)
    return [node("attributes", info)]


LUNC_FIELDS = ("path", "serial-number", "uuid", "size", "size-used", "block-size", "mapped", "online",
               "read-only", "is-space-reservation-enabled", "backing-snapshot", "volume", "qtree",
               "multiprotocol-type", "vserver")


@cluster("lun-get-iter")
def lun_get_iter(call):
    m = call.model
    return iter_reply(call, "lun-info", m.luns.items, lambda x: node("lun-info", *leaves(x, LUNC_FIELDS)),
                      {("path",): lambda p: [x for x in [m.luns.get(p)] if x]})


@cluster("igroup-get-iter")
def igroup_get_iter(call):
    m = call.model
    return iter_reply(call, "initiator-group-info", [dict(g, vserver=m.name) for g in m.igroups],
                      lambda g: igroup_node(g, "cluster"),
                      {("initiator-group-name",): lambda n: [dict(g, vserver=m.name)
                                                             for g in [m.igroups.get(n)] if g]})


@cluster("lun-map-get-iter")
def lun_map_get_iter(call):
    m = call.model
    return iter_reply(call, "lun-map-info", m.lun_maps.items, lambda mp: node(
        "lun-map-info", *(leaves(mp, ("path", "lun-id", "initiator-group", "initiator-group-uuid")) +
                          [leaf("vserver", m.name)])),
        {("initiator-group",): lambda n: m.lun_maps.where("initiator-group", n)})
