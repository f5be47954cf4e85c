"""The IRIs a SHACL report names: an object's (as the module's query engine
forms it), a property's, a rule's shape, each made a valid IRI (RFC 3987)."""

import re

# The namespaces of the CIM prefixes, as the module's query engine declares them.
NAMESPACES = {
    "cim": "http://iec.ch/TC57/CIM100#",
    "dm": "http://iec.ch/TC57/61970-552/DifferenceModel/1#",
    "eu": "http://iec.ch/TC57/CIM100-European#",
    "md": "http://iec.ch/TC57/61970-552/ModelDescription/1#",
    "rdf": "http://www.w3.org/1999/02/22-rdf-syntax-ns#",
}
# The properties outside the cim namespace (the schema's attribute rows of
# another prefix); the query engine puts every other "Class.member" in cim.
OTHER_NAMESPACE = {
    **dict.fromkeys(["BoundaryPoint.ConnectivityNode", "BoundaryPoint.fromEndIsoCode", "BoundaryPoint.fromEndName",
                     "BoundaryPoint.fromEndNameTso", "BoundaryPoint.isDirectCurrent",
                     "BoundaryPoint.isExcludedFromAreaInterchange", "BoundaryPoint.toEndIsoCode",
                     "BoundaryPoint.toEndName", "BoundaryPoint.toEndNameTso", "ConnectivityNode.BoundaryPoint",
                     "IdentifiedObject.energyIdentCodeEic", "IdentifiedObject.shortName", "OperationalLimitType.kind",
                     "SolarGeneratingUnit.SolarPowerPlant", "SolarPowerPlant.SolarGeneratingUnits",
                     "WindGeneratingUnit.WindPowerPlant", "WindPowerPlant.WindGeneratingUnits"], "eu"),
    **dict.fromkeys(["DifferenceModel.forwardDifferences", "DifferenceModel.preconditions",
                     "DifferenceModel.reverseDifferences"], "dm"),
    **dict.fromkeys(["Model.DependentOn", "Model.Depending", "Model.SupersededBy", "Model.Supersedes",
                     "Model.created", "Model.description", "Model.modelingAuthoritySet", "Model.profile",
                     "Model.scenarioTime", "Model.version"], "md"),
    **dict.fromkeys(["Statements.object", "Statements.predicate", "Statements.subject"], "rdf"),
}

# Where the query engine puts identifiers that are neither IRIs nor UUIDs.
IDENTIFIER_BASE = "http://velmarin.example/id/"
# The focus node of a finding about the model as a whole (object_id "" or
# "global"): the engine's IRI of the identifier "global".
WHOLE_MODEL = IDENTIFIER_BASE + "global"
# A rule's shape: this base, then the rule id as one path segment.
RULE_BASE = "http://velmarin.example/rule/"
# The constraint component every result names: the module's rules are checks
# of its own, not SHACL's core components.
RULE_COMPONENT = "http://velmarin.example/RuleConstraintComponent"

_SCHEME = re.compile(r"[A-Za-z][A-Za-z0-9+.-]*:")
_UUID = re.compile(r"[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}")
_MEMBER = re.compile(r"[A-Za-z_][A-Za-z0-9_]*\.[A-Za-z_][A-Za-z0-9_]*")
_PREFIXED = re.compile(r"([a-z][a-z0-9]*):([A-Za-z_][A-Za-z0-9_.-]*)")


def focus_node(object_id):
    """The object's IRI as the query engine forms it (an absolute IRI as it
    stands, a UUID with one leading '_' dropped as urn:uuid:, anything else
    under IDENTIFIER_BASE), made valid."""
    if object_id in ("", "global"):
        return WHOLE_MODEL
    if _SCHEME.match(object_id):
        return valid_iri(object_id)
    bare = object_id[1:] if object_id.startswith("_") else object_id
    if _UUID.fullmatch(bare):
        return "urn:uuid:" + bare
    return valid_iri(IDENTIFIER_BASE + bare)


def property_iri(prop):
    """The IRI of a property a finding names ("Class.member" or a prefixed
    name such as "rdf:type"); None for any other text (a bare attribute name
    says which property only together with the rule)."""
    if _MEMBER.fullmatch(prop):
        return NAMESPACES[OTHER_NAMESPACE.get(prop, "cim")] + prop
    prefixed = _PREFIXED.fullmatch(prop)
    if prefixed and prefixed[1] in NAMESPACES:
        return NAMESPACES[prefixed[1]] + prefixed[2]
    return None


def shape_iri(rule_id):
    """The rule's shape: RULE_BASE then the rule id, whose '%', '/', '?' and
    '#' are encoded so that it stays one segment and tells ids apart."""
    return valid_iri(RULE_BASE + _encode(rule_id, "%/?#"))


# RFC 3987: what each part of an IRI may hold besides percent-encoded octets.
_UNRESERVED = "A-Za-z0-9\\-._~"
_SUB_DELIMS = "!$&'()*+,;="
_UCS = ("\u00a0-\ud7ff\uf900-\ufdcf\ufdf0-\uffef\U00010000-\U0001fffd\U00020000-\U0002fffd\U00030000-\U0003fffd"
        "\U00040000-\U0004fffd\U00050000-\U0005fffd\U00060000-\U0006fffd\U00070000-\U0007fffd"
        "\U00080000-\U0008fffd\U00090000-\U0009fffd\U000a0000-\U000afffd\U000b0000-\U000bfffd"
        "\U000c0000-\U000cfffd\U000d0000-\U000dfffd\U000e1000-\U000efffd")
_PRIVATE = "\ue000-\uf8ff\U000f0000-\U000ffffd\U00100000-\U0010fffd"
_PCHAR = _UNRESERVED + _UCS + _SUB_DELIMS + ":@"
_ALLOWED = {
    "userinfo": _UNRESERVED + _UCS + _SUB_DELIMS + ":",
    "host": _UNRESERVED + _UCS + _SUB_DELIMS,
    "path": _PCHAR + "/",
    "query": _PCHAR + _PRIVATE + "/?",
    "fragment": _PCHAR + "/?",
}
_KEEP = {part: re.compile(f"%[0-9A-Fa-f]{{2}}|[{chars}]+") for part, chars in _ALLOWED.items()}
_IP_LITERAL = re.compile(r"\[(?:[0-9A-Fa-f:.]+|v[0-9A-Fa-f]+\.[" + _UNRESERVED + _SUB_DELIMS + r":]+)\]")


def _encode(text, part_or_chars):
    """text with every character the part does not allow (or, given a string
    of characters, each of those) percent-encoded as UTF-8; a '%' followed by
    two hexadecimal digits is already an encoding and stays."""
    if part_or_chars in _KEEP:
        keep = _KEEP[part_or_chars]
        out, i = [], 0
        while i < len(text):
            m = keep.match(text, i)
            if m:
                out.append(m[0])
                i = m.end()
            else:
                out.append("".join(f"%{b:02X}" for b in text[i].encode("utf-8", "surrogatepass")))
                i += 1
        return "".join(out)
    return "".join("".join(f"%{b:02X}" for b in c.encode("utf-8")) if c in part_or_chars else c for c in text)


def valid_iri(text):
    """text, which starts with a scheme, as a valid IRI: each character its
    part cannot hold percent-encoded, so text that is one already stays as it is."""
    scheme, rest = text.split(":", 1)
    rest, hash_, fragment = rest.partition("#")
    rest, question, query = rest.partition("?")
    authority = None
    if rest.startswith("//"):
        end = rest.find("/", 2)
        authority, path = (rest[2:], "") if end < 0 else (rest[2:end], rest[end:])
    else:
        path = rest
    out = [scheme, ":"]
    if authority is not None:
        userinfo, at, host = authority.rpartition("@")
        out += ["//", _encode(userinfo, "userinfo"), at, _host_port(host)]
    out.append(_encode(path, "path"))
    if question:
        out += ["?", _encode(query, "query")]
    if hash_:
        out += ["#", _encode(fragment, "fragment")]  # encodes any further "#" too
    return "".join(out)


def _host_port(host):
    """The host and its ":port" (digits after the last ':'), the host encoded
    unless it is an IP literal ("[::1]")."""
    name, colon, port = host.rpartition(":")
    if not colon or not (port.isascii() and (port.isdigit() or not port)):
        name, colon, port = host, "", ""
    return (name if _IP_LITERAL.fullmatch(name) else _encode(name, "host")) + colon + port
