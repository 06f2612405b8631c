"""examples/python/demo.py runs every step against the simulated front."""
import os
import subprocess
import sys

from conftest import ROOT


def test_demo_runs_every_step(front):
    done = subprocess.run([sys.executable, os.path.join(ROOT, "examples", "python", "demo.py"), front.trade,
                           front.quote, "10001", "123456", "20"], capture_output=True, text=True, timeout=60,
                          env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
    assert done.returncode == 0, done.stdout + done.stderr
    assert "demo: every step done" in done.stdout and '"已撤消"' in done.stdout
