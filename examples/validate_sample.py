#!/usr/bin/env python3
# validate_sample.py [--all] [--format F] [--output FILE] [FILE ...]: the main job run from a source
# checkout, on the module of build/python; the same as the command
# python/velmarin-validate (see the package velmarin_validate, which does the work).
import _signal as signal

# Ctrl-C ends the job at once, as SIGTERM and SIGHUP do: Python's own handler
# would wait until the module's call returns, then print a traceback. Given
# before any other import, which a Ctrl-C may interrupt too: `_signal` is
# loaded by Python's own start, so this first line takes no time, while
# `signal` loads enum and more with Python's handler still in place. A Ctrl-C
# that lands before the handler is replaced ends the job as SIGINT all the
# same. Left as it is when ignored (a background job), as SIGTERM and SIGHUP
# are (nohup).
try:
    if signal.getsignal(signal.SIGINT) is signal.default_int_handler:
        signal.signal(signal.SIGINT, signal.SIG_DFL)
except KeyboardInterrupt:
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    signal.raise_signal(signal.SIGINT)

import os  # noqa: E402  (loaded by Python's start, as sys is)
import sys  # noqa: E402

REPO = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
sys.path[:0] = [os.path.join(REPO, "python"), os.path.join(REPO, "build", "python")]

import velmarin_validate  # noqa: E402

velmarin_validate.run()
