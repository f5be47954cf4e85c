"""Zip archives among the inputs: CGMES models are exchanged as one zip per
model, one per profile file, or a zip of such zips.

The XML members of an archive (named *.xml), in member-name order, become
inputs of their own, as if given one by one; a member that is itself a zip
(named *.xml or *.zip, starting with the zip signature) gives its members in
its place, one level deep at most. Every other member (a directory, a README)
is skipped and named in the header line. A member's name prints with its
control characters escaped (inputs.member_name). Each member is inflated once into a
temporary copy without a name, within the run's budget of copied bytes: its
declared size is counted before inflating, the bytes it gives while inflating
(zipfile gives no more than the declared size: a member holding more fails
its CRC).
"""

import contextlib
import errno
import zipfile
import zlib

from .inputs import Unreadable, copied_input, copy_bounded, member_name, new_copy, printable, why

DEPTH = 2  # an archive, and archives in it
READ = (".xml", ".zip")  # the members read; others are skipped

# The texts of the refusals, each after "cannot read ARCHIVE[/MEMBER]: ".
DAMAGED_ARCHIVE = "the archive is damaged: {}"  # zipfile's reason
DAMAGED_MEMBER = "the member is damaged: {}"
ENCRYPTED = "the member is encrypted"
UNSUPPORTED_ARCHIVE = "the archive's form is not supported: {}"  # zipfile's reason
UNSUPPORTED_MEMBER = "the member's form is not supported: {}"  # a compression method, say
UNSAFE_NAME = "the member's name is an absolute path or holds '..'"
TOO_DEEP = "an archive in an archive in an archive: archives nest one level deep at most"
BAD_OFFSET = "an offset outside the file"  # a seek before its start, which zipfile leaves to the system

# What zipfile and zlib raise on bytes that are not a readable archive or member.
DAMAGE = (zipfile.BadZipFile, zlib.error, EOFError, ValueError)


def refused(name, text):
    return Unreadable(f"{printable(name)}: {text}")


@contextlib.contextmanager
def refusing(name, damaged, unsupported):
    """What zipfile raises on an archive or member it cannot read, as the one
    line that names it: damaged (also for a read the system refuses) or of
    a form not supported."""
    try:
        yield
    except DAMAGE as e:
        raise refused(name, damaged.format(e)) from None
    except NotImplementedError as e:
        raise refused(name, unsupported.format(e)) from None
    except OSError as e:
        raise refused(name, read_error(e, damaged)) from None


def expand(name, shown, src, copies, budget, depth):
    """The inputs the archive src holds (name as in error lines, shown as in
    the header line), each copy held open in copies, and the members skipped."""
    if depth > DEPTH:
        raise refused(name, TOO_DEEP)
    with refusing(name, DAMAGED_ARCHIVE, UNSUPPORTED_ARCHIVE):
        archive = zipfile.ZipFile(src)
    with archive:
        members = sorted(archive.infolist(), key=lambda info: info.filename)
        named = [(info, member_name(info.filename)) for info in members]
        for info, printed in named:
            if unsafe(info.filename):
                raise refused(f"{name}/{printed}", UNSAFE_NAME)
        read = [(info, printed) for info, printed in named if wanted(info)]
        declared = 0
        for info, printed in read:  # before inflating any: a bomb says what it would take
            declared += info.file_size
            budget.check(f"{name}/{printed}", declared, declared=True)
        inputs, skipped = [], [f"{shown}/{printed}" for info, printed in named if not wanted(info)]
        for info, printed in read:
            found = member(archive, info, f"{name}/{printed}", f"{shown}/{printed}", copies, budget, depth)
            inputs += found[0]
            skipped += found[1]
    return inputs, skipped


def wanted(info):
    return not info.is_dir() and info.filename.lower().endswith(READ)


def read_error(error, damaged):
    if error.errno == errno.EINVAL:
        return damaged.format(BAD_OFFSET)
    return why(error)


def unsafe(filename):
    parts = filename.replace("\\", "/").split("/")
    return filename.startswith(("/", "\\")) or ".." in parts


def member(archive, info, name, shown, copies, budget, depth):
    """The inputs one member gives: itself, inflated into a copy, or the
    members of the archive it is."""
    if info.flag_bits & 0x1:
        raise refused(name, ENCRYPTED)
    with contextlib.ExitStack() as held:
        copy = new_copy(name, held)
        with refusing(name, DAMAGED_MEMBER, UNSUPPORTED_MEMBER), archive.open(info) as src:
            copy_bounded(name, src, copy, budget)
        return copied_input(name, shown, copy, held, copies, budget, depth)
