"""The pytest fixture `simfront_bench`: simfront started on free loopback ports for one test, with its
control port; the test gets the Bench (front addresses and control client). Enable it with
`pytest_plugins = ["simfront.pytest_plugin"]` in a conftest.py, or `pytest -p simfront.pytest_plugin`."""
import pytest

import simfront


@pytest.fixture
def simfront_bench(request):
    """A running simfront; extra program options from @pytest.mark.simfront_args("--seed", "7")."""
    marker = request.node.get_closest_marker("simfront_args")
    bench = simfront.start(args=marker.args if marker else ())
    try:
        yield bench
    finally:
        bench.stop()


def pytest_configure(config):
    config.addinivalue_line("markers", "simfront_args(*args): options for the simfront_bench program")
