"""The examples in the docstrings run and give what they show."""
import doctest
import importlib

import pytest


@pytest.mark.parametrize("module", ["lumevita._api", "lumevita._threads", "lumevita.chunks"])
def test_docstring_examples(module):
    if module == "lumevita.chunks":
        pytest.importorskip("dask.array", reason="dask is not installed")
    result = doctest.testmod(importlib.import_module(module), optionflags=doctest.NORMALIZE_WHITESPACE)
    assert result.attempted > 0 and result.failed == 0
