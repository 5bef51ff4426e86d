"""check-paths, the test that a document names only files that exist: it passes a document whose
paths all exist (stems and patterns included) and fails, naming the line, on a stale one."""

import os
import subprocess
import sys

CHECK = os.path.join(os.path.dirname(__file__), "check-paths")


def check(tmp_path, text):
    (tmp_path / "engine").mkdir()
    (tmp_path / "engine" / "rotd.h").write_text("")
    (tmp_path / "engine" / "kernels_avx2.cpp").write_text("")
    (tmp_path / "python" / "spectra").mkdir(parents=True)
    document = tmp_path / "doc.md"
    document.write_text(text)
    return subprocess.run([sys.executable, CHECK, str(document), str(tmp_path)], capture_output=True, text=True)


def test_paths_that_exist_pass_as_files_folders_stems_and_patterns(tmp_path):
    done = check(tmp_path, "| `engine/` | `engine/rotd.h`, `engine/rotd` and `engine/kernels_*.cpp` |\n"
                           "`python/spectra/`; not paths: `--rotd 50,100`, `a`, `https://x`, `/usr/bin`\n")
    assert done.returncode == 0, done.stderr
    assert "5 paths named, 0 stale" in done.stdout


def test_a_stale_path_fails_with_its_line(tmp_path):
    done = check(tmp_path, "fine: `engine/rotd.h`\n\nmoved away: `engine/rotd_double.cpp`, `python/parallel_*.h`\n")
    assert done.returncode == 1
    assert done.stderr.splitlines() == [
        f"doc.md:3: `engine/rotd_double.cpp` names nothing in {tmp_path}",
        f"doc.md:3: `python/parallel_*.h` names nothing in {tmp_path}",
    ]
