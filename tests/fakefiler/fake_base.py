"""Constants, error numbers and XML helpers shared by the fake's modules."""

import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape, quoteattr

LOOPBACK = "127.0.0.1"
SERVLET_PATHS = (
    "/servlets/quoril.servlets.admin.XMLrequest_filer",
    "/servlets/quoril.servlets.admin.XMLrequest",
    "/apis/XMLrequest",
)
DEFAULT_NAMESPACE = "http://www.quoril.com/filer/admin"
XTQ_PROTOCOL = "BRISMI-D/1.0"
XML_DECL = b"<?xml version='1.0' encoding='UTF-8' ?>\n"

# Error numbers of the fake's own failed replies. None of them is one the
# client resends (13114, 13001) or takes as unreachable (113).
ERR_API_NOT_FOUND = 13005    # no fixture, no model answer
ERR_INVALID_INPUT = 13115    # malformed request, bad value, bad tag
ERR_NOT_FOUND = 13040        # the named object does not exist
ERR_OFFLINE = 14716          # the volume is offline or restricted
ERR_EXISTS = 17              # the object exists already
ERR_NO_SPACE = 28            # the aggregate has not enough free space
ERR_NOT_RUNNING = 13008      # the service is switched off
ERR_CIFS_NOT_RUNNING = 13200


class ControlError(Exception):
    """A control request or scenario that cannot be applied (answered with 400)."""


class ApiError(Exception):
    """A request the model refuses: answered as a failed results element."""

    def __init__(self, errno, reason):
        Exception.__init__(self, reason)
        self.errno = errno
        self.reason = reason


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
    return ET.Element("results", {"status": "failed", "reason": reason, "errno": str(errno)})


def mask_auth(value):
    parts = value.split(None, 1)
    return parts[0] + " ***" if parts else "***"


# --------------------------------------------------------------------------
# Reply nodes of the model: [tag, text] for a leaf, [tag, [children]] for an
# element with children. None values are left out when rendered.


def text_of(value):
    if isinstance(value, bool):
        return "true" if value else "false"
    return str(value)


def node(tag, *children):
    """An element of the given children, the None ones dropped."""
    return [tag, [c for c in children if c is not None]]


def leaf(tag, value):
    return None if value is None else [tag, text_of(value)]


def leaves(obj, names):
    """Leaf nodes of obj's fields in the given order; absent fields left out."""
    out = []
    for n in names:
        v = obj.get(n)
        if v is not None:
            out.append([n, text_of(v)])
    return out


def render(nd, out):
    tag, body = nd
    if isinstance(body, str):
        out.append("<%s>%s</%s>" % (tag, escape(body), tag))
    elif body:
        out.append("<%s>" % tag)
        for c in body:
            render(c, out)
        out.append("</%s>" % tag)
    else:
        out.append("<%s/>" % tag)


def document(version, namespace, results_xml):
    """The reply document around a results element's text."""
    return (XML_DECL + ("<quoril version=%s xmlns=%s>" % (quoteattr(version or "1.3"), quoteattr(namespace))
                        ).encode() + results_xml.encode("utf-8") + b"</quoril>")


def passed_xml(children):
    out = ['<results status="passed">']
    for c in children:
        if c is not None:
            render(c, out)
    out.append("</results>")
    return "".join(out)


def failed_xml(errno, reason):
    return '<results status="failed" reason=%s errno="%d"/>' % (quoteattr(reason), errno)
