"""An internal invariant break is not an ordinary exception."""

import pytest


def test_invariant_break_escapes_except_exception():
    hooks = pytest.importorskip("velmarin_hooks", reason="test hooks module not built")
    caught_by_exception = False
    with pytest.raises(BaseException) as e:
        try:
            hooks.invariant_break()
        except Exception:  # noqa: BLE001 - the point: this must not catch it
            caught_by_exception = True
    assert not caught_by_exception
    assert not isinstance(e.value, Exception)
    assert type(e.value).__mro__[1] is BaseException
    assert str(e.value) == "no entry found for key"
