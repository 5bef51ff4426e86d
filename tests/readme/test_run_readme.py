"""The README runner on a small README of its own (fixture/): it passes the README as written and
fails, naming the line, when one thing in it is changed."""

import os
import shutil
import subprocess
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
RUNNER = os.path.join(HERE, "run-readme")
FIXTURE = os.path.join(HERE, "fixture")


def run_on(tmp_path, readme_edit=None, gitignore_edit=None):
    """Copies the fixture into a git work tree of its own, applies the edits (old, new) and runs
    the runner with a build folder holding a `hello` program; returns (status, output)."""
    source = tmp_path / "source"
    shutil.copytree(FIXTURE, source)
    for name, edit in (("README.md", readme_edit), (".gitignore", gitignore_edit)):
        if edit:
            text = (source / name).read_text()
            assert edit[0] in text, f"the fixture no longer holds {edit[0]!r}"
            (source / name).write_text(text.replace(edit[0], edit[1], 1))
    subprocess.run(["git", "init", "-q", str(source)], check=True)
    build = tmp_path / "build"
    build.mkdir()
    (build / "hello").write_text("#!/bin/sh\necho hello from the build\n")
    (build / "hello").chmod(0o755)
    done = subprocess.run([sys.executable, RUNNER, str(source / "README.md"), "--build", str(build)],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120)
    return done.returncode, done.stdout


needs_git = pytest.mark.skipif(shutil.which("git") is None, reason="git is not installed")


@needs_git
def test_the_readme_as_written_passes_and_lists_the_blocks_not_run(tmp_path):
    status, output = run_on(tmp_path)
    assert status == 0, output
    assert "README.md:32: not run: a file's content" in output
    assert "README.md:37: not run: needs a terminal" in output
    assert "README.md: 3 blocks run, 0 failures, 2 blocks not run" in output


@needs_git
@pytest.mark.parametrize("readme_edit, gitignore_edit, status, message", [
    # A shown output changed, in a line, a line under `...`, and what the build prints.
    (("    alpha\n    beta\n    $ printf", "    alpha\n    gamma\n    $ printf"), None, 1,
     "README.md:8: `cat greek.txt` printed other than the README shows"),
    (("one ... three", "one ... four"), None, 1, "README.md:11: `printf"),
    (("    five\n", "    six\n"), None, 1, "README.md:11: `printf"),
    (("hello from the build", "hello from elsewhere"), None, 1, "README.md:15: `hello`"),
    # A shown output taken away: the command must then print nothing.
    (("    $ cat greek.txt\n    alpha\n    beta\n", "    $ cat greek.txt\n"), None, 1, "README.md:8:"),
    # Shell and Python blocks must succeed.
    (("build/hello", "build/hello && false"), None, 1, "README.md:20: the block ended with status 1"),
    (("\"greek.txt\"", "\"latin.txt\""), None, 1, "README.md:26: the block ended with status 1"),
    # A file's content without its marker is run, and fails.
    (("<!-- not run: a file's content -->\n", ""), None, 1, "README.md:31: the block ended with status 127"),
    # Markers need a reason and a block after them.
    (("not run: needs a terminal", "not run:"), None, 2, "README.md:35: write the marker as"),
    (("<!-- not run: needs a terminal -->\n\n", "<!-- not run: needs a terminal -->\nA paragraph.\n\n"), None, 2,
     "README.md:35: a not-run marker must stand directly before a code block"),
    # What the blocks write must be ignored by git.
    (None, ("/out/\n", ""), 1, "the blocks write files that .gitignore does not cover: out/"),
])
def test_a_change_fails_naming_the_line(tmp_path, readme_edit, gitignore_edit, status, message):
    got, output = run_on(tmp_path, readme_edit, gitignore_edit)
    assert got == status, output
    assert message in output, output


def test_the_temporary_folder_is_removed(tmp_path, monkeypatch):
    monkeypatch.setenv("TMPDIR", str(tmp_path))
    os.makedirs(tmp_path / "build")
    subprocess.run([sys.executable, RUNNER, os.path.join(FIXTURE, "README.md"), "--build", str(tmp_path / "build")],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
    assert sorted(os.listdir(tmp_path)) == ["build"]
