"""The manual pages made from the tools' help (tools/make-man): each page holds every option its
tool's help names, renders without a warning, and the help's layout is read as the tools lay it
out."""

import os
import re
import shutil
import subprocess
import sys

import pytest

SOURCE = os.environ.get("SPECTRA_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
MAN_DIR = os.environ.get("SPECTRA_MAN_DIR", "")
MAKE_MAN = os.path.join(SOURCE, "tools", "make-man")
TOOLS = {  # page: the command whose help made it
    "spectra-batch.1": [os.environ.get("SPECTRA_BATCH_BINARY", "")],
    "make-record.1": [os.environ.get("SPECTRA_MAKE_RECORD", "")],
    "plot-spectra.1": [os.path.join(SOURCE, "tools", "plot-spectra")],
    "spectra-suite.1": [os.environ.get("SPECTRA_SUITE_BINARY", "")],
}


def make_page(tmp_path, help_text, name="tool"):
    source = tmp_path / "help.txt"
    source.write_text(help_text)
    target = tmp_path / f"{name}.1"
    done = subprocess.run([sys.executable, MAKE_MAN, name, "what it does", str(target), "--file", str(source)],
                          capture_output=True, text=True)
    return done, (target.read_text() if target.exists() else None)


def plain(markup):
    """The page's words, without the markup's escapes."""
    return markup.replace("\\-", "-").replace("\\e", "\\").replace("\\&", "")


def pages():
    return sorted(name for name in os.listdir(MAN_DIR) if name.endswith(".1")) if os.path.isdir(MAN_DIR) else []


def test_every_tool_has_its_page():
    assert MAN_DIR, "SPECTRA_MAN_DIR is not set"
    assert set(pages()) >= {"spectra.1", "make-record.1", "plot-spectra.1", "spectra-suite.1"}


@pytest.mark.parametrize("page", [p for p in TOOLS if p in pages()])
def test_a_page_names_every_option_of_its_help(page):
    command = TOOLS[page]
    printed = subprocess.run(command + ["--help"], capture_output=True, text=True, check=True).stdout
    options = set(re.findall(r"(?<![\w-])--[a-z][a-z0-9-]*", printed))
    assert options, f"{page}: its tool's help names no option"
    text = plain(open(os.path.join(MAN_DIR, page), encoding="utf-8").read())
    missing = sorted(o for o in options if o not in text)
    assert not missing, f"{page} lacks {missing}"


@pytest.mark.skipif(shutil.which("groff") is None, reason="groff is not installed")
@pytest.mark.parametrize("page", pages())
def test_a_page_renders_without_a_warning(page):
    done = subprocess.run(["groff", "-man", "-ww", "-z", os.path.join(MAN_DIR, page)],
                          capture_output=True, text=True)
    assert done.returncode == 0 and done.stderr == "", done.stderr


def test_the_help_layout_becomes_sections_terms_and_paragraphs(tmp_path):
    done, page = make_page(tmp_path, "\n".join([
        "Usage: tool [OPTIONS] FILE",
        "",
        "Does one thing to FILE.",
        "",
        ".starts with a dot, which the markup would take for a request",
        "",
        "Options:",
        "  -a, --all          every one, with a description",
        "                     that goes on here",
        "  -b, --both-words L takes the column its next line starts at",
        "                     as its description's",
        "      --long-one-with-no-room",
        "                     described on the next line",
        "",
    ]))
    assert done.returncode == 0, done.stderr
    lines = page.split("\n")
    assert lines[0].startswith(".TH TOOL 1 ")
    assert "tool [OPTIONS] FILE" in lines
    assert ".SH OPTIONS" in lines
    assert "\\&.starts with a dot" in page
    terms = [lines[i + 1] for i, line in enumerate(lines) if line == ".TP"]
    assert terms == ["\\-a, \\-\\-all", "\\-b, \\-\\-both\\-words L", "\\-\\-long\\-one\\-with\\-no\\-room"]
    assert "every one, with a description that goes on here" in page
    assert "takes the column its next line starts at as its description's" in page
    assert "described on the next line" in page


def test_a_help_without_its_usage_line_is_refused(tmp_path):
    done, page = make_page(tmp_path, "Does things.\n")
    assert done.returncode == 2 and page is None
    assert "has no 'Usage: ...' first line" in done.stderr
