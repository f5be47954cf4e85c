"""The one failure the backend raises: one line on stderr, exit status 1."""

INSTALLS = "scripts/install-deps.sh installs it"


class BuildFailure(SystemExit):
    """A SystemExit, so that the frontend's hook runner prints only this line
    rather than a traceback, and exits 1."""

    def __init__(self, what):
        super().__init__(f"error: cannot build velmarin: {what}")


def missing(thing):
    """A failure for a tool, header or library the build needs and lacks."""
    return BuildFailure(f"{thing} is not installed ({INSTALLS})")
