"""pip's route into a virtual environment, done for real: from a copy of the checkout in a
temporary folder, `pip install --no-build-isolation .` into a venv (made with
--system-site-packages, offline: nothing is fetched), the package imported from elsewhere and
computing, `pip show` naming it, `pip uninstall -y` taking it away; a wheel made by
`python -m build --no-isolation --wheel` installed into a fresh venv; and, for the user,
`pip install --user` into a user base of its own. Run as root, the venv route and the user's
route are done again as an ordinary user (nobody) in a mode-0700 home of its own, since CI runs
the suite as root and as an ordinary user.

usage: check_pip_install.py SOURCE_DIR PYTHON
Exits 0 when every route works, 77 (skipped, with the reason) when python3-venv or setuptools
is missing, 1 with what failed otherwise."""

import os
import pathlib
import pwd
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77
# Every step's time limit: a build of the module is the longest step.
STEP_SECONDS = 900
# What the copy of the checkout leaves out: the checkout's build folders, and whatever a build
# left behind anywhere.
NOT_COPIED_AT_TOP = shutil.ignore_patterns(".git", "build*", "dist")
NOT_COPIED = shutil.ignore_patterns("*.egg-info", "__pycache__")
PROBE = ("import spectra, numpy; r = spectra.response_spectra(numpy.ones(50, numpy.float32), 0.01,"
         " periods=[0.5]); assert r.sa.shape == (1, 1, 1); print(spectra.__file__)")


class Failed(Exception):
    pass


def run(command, env, cwd, user=None, ok=True):
    """Runs a command (as `user`, a pwd entry, when given); returns its stdout. Fails when its
    status is not 0 (or is 0, when ok is False)."""
    extra = {}
    if user is not None:
        extra = dict(user=user.pw_uid, group=user.pw_gid, extra_groups=[])
    done = subprocess.run([str(part) for part in command], env=env, cwd=cwd, capture_output=True,
                          text=True, timeout=STEP_SECONDS, **extra)
    if (done.returncode == 0) != ok:
        raise Failed(f"{' '.join(map(str, command))} ended with status {done.returncode}"
                     f"{'' if ok else ' (a failure was expected)'}\n{done.stdout}\n{done.stderr}")
    return done.stdout


def environment(home, ccache_dir):
    """The steps' environment: a home of their own, pip offline and without a cache, no module
    path of the build tree, the compiles through ccache (a cache shared by the routes, so that
    only the first builds from nothing) when it is installed."""
    env = {key: value for key, value in os.environ.items() if not key.startswith("PYTHON")}
    env.update(HOME=str(home), PIP_NO_INDEX="1", PIP_NO_CACHE_DIR="1",
               PIP_DISABLE_PIP_VERSION_CHECK="1", CMAKE_BUILD_PARALLEL_LEVEL="2")
    if shutil.which("ccache"):
        env.update(CMAKE_CXX_COMPILER_LAUNCHER="ccache", CCACHE_DIR=str(ccache_dir),
                   CCACHE_BASEDIR=str(home), CCACHE_UMASK="000")
    return env


def site_packages(venv):
    return next((venv / "lib").glob("python3*/site-packages"))


def check_venv_route(python, home, env, user):
    """pip install --no-build-isolation . into a venv; import, pip show, pip uninstall."""
    source, venv = home / "checkout", home / "venv"
    run([python, "-m", "venv", "--system-site-packages", venv], env, home, user)
    pip = [venv / "bin" / "python", "-m", "pip"]
    run(pip + ["install", "--no-build-isolation", "."], env, source, user)
    where = run([venv / "bin" / "python", "-c", PROBE], env, home, user)
    if not where.startswith(str(site_packages(venv) / "spectra")):
        raise Failed(f"the venv imports spectra from {where.strip()}, not from its site-packages")
    shown = run(pip + ["show", "spectra"], env, home, user)
    if "Name: spectra" not in shown or f"Location: {site_packages(venv)}" not in shown:
        raise Failed(f"pip show spectra does not show the venv's package:\n{shown}")
    run(pip + ["uninstall", "-y", "spectra"], env, home, user)
    run([venv / "bin" / "python", "-c", "import spectra"], env, home, user, ok=False)
    left = list(site_packages(venv).glob("spectra*"))
    if left:
        raise Failed(f"pip uninstall left {[str(path) for path in left]}")


def check_user_route(python, home, env, user):
    """pip install --user into a user base of its own; import; pip uninstall."""
    env = dict(env, PYTHONUSERBASE=str(home / "userbase"))
    pip = [python, "-m", "pip"]
    # Debian marks its interpreter as managed by apt; the user base is the user's own.
    managed = ["--break-system-packages"]
    run(pip + ["install", "--user", "--no-build-isolation"] + managed + ["."], env,
        home / "checkout", user)
    where = run([python, "-c", PROBE], env, home, user)
    if not where.startswith(str(home / "userbase")):
        raise Failed(f"the user's install is imported from {where.strip()}")
    run(pip + ["uninstall", "-y"] + managed + ["spectra"], env, home, user)
    run([python, "-c", "import spectra"], env, home, user, ok=False)


def check_wheel_route(python, home, env):
    """python -m build --no-isolation --wheel; the wheel installed into a fresh venv."""
    dist, venv = home / "dist", home / "wheel-venv"
    run([python, "-m", "build", "--no-isolation", "--wheel", "--outdir", dist, "."], env,
        home / "checkout")
    wheels = list(dist.glob("spectra-*.whl"))
    if len(wheels) != 1:
        raise Failed(f"python -m build made {[path.name for path in dist.iterdir()]}")
    run([python, "-m", "venv", "--system-site-packages", venv], env, home)
    run([venv / "bin" / "python", "-m", "pip", "install", wheels[0]], env, home)
    run([venv / "bin" / "python", "-c", PROBE], env, home)


def why_skipped(python):
    """Why the routes cannot be tried on this machine, or None."""
    for module, package in (("ensurepip", "python3-venv"), ("setuptools", "python3-setuptools"),
                            ("pip", "python3-pip")):
        if subprocess.run([python, "-c", f"import {module}"], capture_output=True).returncode:
            return f"{package} is not installed ({python} cannot import {module})"
    return None


def prepare_home(root, name, source, user):
    """A mode-0700 home holding a copy of the checkout, owned by `user` (None: the caller)."""
    home = root / name
    def ignored(folder, names):
        top = NOT_COPIED_AT_TOP(folder, names) if pathlib.Path(folder) == source else set()
        return top | NOT_COPIED(folder, names)

    shutil.copytree(source, home / "checkout", ignore=ignored, symlinks=True)
    home.chmod(0o700)
    if user is not None:
        for path in [home, *home.rglob("*")]:
            os.lchown(path, user.pw_uid, user.pw_gid)
    return home


def main():
    source, python = pathlib.Path(sys.argv[1]), sys.argv[2]
    reason = why_skipped(python)
    if reason:
        print(f"skipped: {reason}")
        return SKIPPED
    has_build = subprocess.run([python, "-c", "import build"], capture_output=True).returncode == 0
    root = pathlib.Path(tempfile.mkdtemp(prefix="spectra-pip-"))
    try:
        root.chmod(0o711)  # an ordinary user's home below it can be reached, not listed
        ccache_dir = root / "ccache"
        ccache_dir.mkdir(mode=0o777)
        ccache_dir.chmod(0o777)
        home = prepare_home(root, "caller", source, None)
        env = environment(home, ccache_dir)
        check_venv_route(python, home, env, None)
        print("venv route: ok")
        check_user_route(python, home, env, None)
        print("user route: ok")
        if has_build:
            check_wheel_route(python, home, env)
            print("wheel route: ok")
        else:
            print("wheel route not tried: python3-build is not installed")
        if os.geteuid() == 0:
            nobody = pwd.getpwnam("nobody")
            home = prepare_home(root, "nobody", source, nobody)
            env = environment(home, ccache_dir)
            check_venv_route(python, home, env, nobody)
            check_user_route(python, home, env, nobody)
            print("venv and user routes as nobody: ok")
    except Failed as failure:
        print(f"FAILED: {failure}")
        return 1
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
