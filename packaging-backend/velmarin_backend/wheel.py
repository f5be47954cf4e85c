"""Writes a wheel archive: its entries in a fixed order with a fixed time and a
RECORD of their sha256 hashes, so the same files give the same bytes."""

import base64
import csv
import hashlib
import io
import os
import stat
import zipfile

EPOCH = (1980, 1, 1, 0, 0, 0)  # the earliest time a zip entry can hold


def digest(data):
    """RECORD's form of a hash: urlsafe base64 without its padding."""
    return base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode("ascii")


def record_text(entries, record_name):
    out = io.StringIO()
    rows = csv.writer(out, lineterminator="\n")
    for name, (data, _) in entries:
        rows.writerow([name, f"sha256={digest(data)}", len(data)])
    rows.writerow([record_name, "", ""])  # RECORD cannot hold its own hash
    return out.getvalue().encode("utf-8")


def add(archive, name, data, mode):
    info = zipfile.ZipInfo(name, date_time=EPOCH)
    info.external_attr = (stat.S_IFREG | mode) << 16
    info.compress_type = zipfile.ZIP_DEFLATED
    archive.writestr(info, data)


def write(path, files, dist_info):
    """Writes the wheel at path from files, {name in the archive: (bytes, mode)}:
    sorted, the .dist-info folder last and its RECORD at the very end. The
    archive is written beside path and renamed, so a failure leaves no wheel."""
    record = f"{dist_info}/RECORD"
    entries = sorted(files.items(), key=lambda item: (item[0].startswith(dist_info + "/"), item[0]))
    partial = path.with_name(path.name + ".part")
    try:
        with zipfile.ZipFile(partial, "w") as archive:
            for name, (data, mode) in entries:
                add(archive, name, data, mode)
            add(archive, record, record_text(entries, record), 0o644)
        os.replace(partial, path)
    finally:
        partial.unlink(missing_ok=True)
