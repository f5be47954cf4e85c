#!/usr/bin/env python3
# validate_sample.py [--all] [--format F] [--output FILE] [FILE ...]: the main
# job run from a source checkout. It runs the command python/velmarin-validate
# as if that had been started, which takes the checkout's package and the
# module of build/python; without FILE, it validates the bundled sample.
import os  # loaded by Python's start already: nothing slow runs before the launcher's first line

__file__ = os.path.join(os.path.dirname(os.path.dirname(os.path.realpath(__file__))), "python", "velmarin-validate")
with open(__file__, "rb") as launcher:
    code = launcher.read()
exec(compile(code, __file__, "exec"))
