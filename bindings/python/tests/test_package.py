"""The package as a user meets it: what it exports, and what it says when the library is
missing."""

import os
import subprocess
import sys
from pathlib import Path

import tovi
from tovi import results

PACKAGE_ROOT = str(Path(tovi.__file__).resolve().parent.parent)


def test_all_names_every_public_name_and_each_exists():
    public = {name for name in vars(tovi) if not name.startswith("_")}
    public -= {"errors", "reader", "results"}  # the submodules themselves
    assert set(tovi.__all__) == public
    assert len(tovi.__all__) == len(set(tovi.__all__))
    assert set(results.__all__) == {n for n in vars(results) if not n.startswith("_")}
    for name in ("Reader", "ToviError", "access_report", "TOVI_ERR_REPLY", "TOVI_STEP_WRITE"):
        assert name in tovi.__all__


def test_a_missing_library_says_where_to_get_it():
    environment = dict(os.environ, TOVI_LIBRARY="/nonexistent/libtovi.so.1",
                       PYTHONPATH=PACKAGE_ROOT)
    run = subprocess.run([sys.executable, "-c", "import tovi; tovi.access_report('FF078069')"],
                         env=environment, capture_output=True, text=True)
    assert run.returncode != 0
    last = run.stderr.strip().splitlines()[-1]
    assert last.startswith("OSError: cannot load the ToviDLL library /nonexistent/libtovi.so.1")
    assert "libtovi1 package" in last and "TOVI_LIBRARY" in last
