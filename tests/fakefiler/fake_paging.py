"""Paging: cluster-mode "-iter" pages (max-records, next-tag, tag) and the
7-mode "-iter-start/-next/-end" iterators, for fixture replies and the model."""

import copy
import re
import xml.etree.ElementTree as ET

from fake_base import ERR_INVALID_INPUT, ApiError, failed_results

TAG_RE = re.compile(r'<next api="([^"]*)" offset="(\d+)"/>')


def make_tag(api, offset):
    # Markup in the tag: the client must escape it when it sends it back.
    return '<next api="%s" offset="%d"/>' % (api, offset)


def page_bounds(api, direct, total):
    """(offset, records per page) of a cluster-mode page request over `total`
    records; ApiError for a bad max-records or tag."""
    per = total
    if "max-records" in direct:
        try:
            per = int(direct["max-records"])
        except ValueError:
            per = 0
        if per <= 0:
            raise ApiError(ERR_INVALID_INPUT, "Invalid value specified for max-records")
    offset = 0
    if "tag" in direct:
        m = TAG_RE.fullmatch(direct["tag"])
        if not m or m.group(1) != api or int(m.group(2)) > total:
            raise ApiError(ERR_INVALID_INPUT, "Invalid value specified for tag")
        offset = int(m.group(2))
    return offset, per


def next_tag(api, offset, per, total, info):
    """The next-tag of a page, or None after the last page."""
    if offset + per < total:
        tag = make_tag(api, offset + per)
        info["next_tag"] = tag
        return tag
    return None


def page_fixture(api, results, direct, info):
    """Cuts a passed fixture reply holding "attributes-list" into a page."""
    al = results.find("attributes-list")
    if al is None or results.get("status") != "passed":
        return results
    records = list(al)
    try:
        offset, per = page_bounds(api, direct, len(records))
    except ApiError as e:
        return failed_results(e.errno, e.reason)
    page = records[offset: offset + per]
    r = copy.deepcopy(results)
    for c in list(r):
        if c.tag in ("attributes-list", "next-tag", "num-records"):
            r.remove(c)
    if page:
        ET.SubElement(r, "attributes-list").extend(copy.deepcopy(page))
    tag = next_tag(api, offset, per, len(records), info)
    if tag is not None:
        ET.SubElement(r, "next-tag").text = tag
    ET.SubElement(r, "num-records").text = str(len(page))
    info["records"] = len(page)
    return r


def page_records(api, direct, records, info):
    """Children of one cluster-mode page over a list of record nodes (or of
    objects with a render function: records is (list, render))."""
    items, render = records if isinstance(records, tuple) else (records, None)
    offset, per = page_bounds(api, direct, len(items))
    page = items[offset: offset + per]
    if render is not None:
        page = [render(x) for x in page]
    out = []
    if page:
        out.append(["attributes-list", page])
    tag = next_tag(api, offset, per, len(items), info)
    if tag is not None:
        out.append(["next-tag", tag])
    out.append(["num-records", str(len(page))])
    info["records"] = len(page)
    return out


class Iterators:
    """7-mode iterators: "-iter-start" hands out a tag over a list of records,
    "-iter-next" gives "maximum" of them at a time with "records" (0 at the
    end), "-iter-end" forgets the tag. Callers hold the system's lock."""

    def __init__(self):
        self.items = {}
        self.seq = 0

    def start(self, base, cursor):
        self.seq += 1
        tag = "%s:%d" % (base, self.seq)
        cursor["pos"] = 0
        self.items[tag] = cursor
        return tag

    def get(self, tag):
        return self.items.get(tag)

    def end(self, tag):
        return self.items.pop(tag, None)

    def clear(self):
        self.items = {}

    @staticmethod
    def maximum(direct):
        try:
            m = int(direct.get("maximum", "0") or "0")
        except ValueError:
            m = -1
        if m <= 0:
            raise ApiError(ERR_INVALID_INPUT, "Invalid value specified for maximum")
        return m

    @staticmethod
    def take(cursor, maximum):
        page = cursor["records"][cursor["pos"]: cursor["pos"] + maximum]
        cursor["pos"] += len(page)
        return page


def fixture_cursor(template):
    """A cursor over the list element (the first child that has children) of
    a "-iter-next" fixture."""
    lst = next((c for c in template if len(c)), None)
    return {"kind": "fixture", "template": template, "list": lst.tag if lst is not None else None,
            "records": list(lst) if lst is not None else []}


def fixture_iter_next(cursor, page, info):
    r = copy.deepcopy(cursor["template"])
    for c in list(r):
        if c.tag in ("records", cursor["list"]):
            r.remove(c)
    if cursor["list"] is not None:
        ET.SubElement(r, cursor["list"]).extend(copy.deepcopy(page))
    ET.SubElement(r, "records").text = str(len(page))
    info["records"] = len(page)
    return r
