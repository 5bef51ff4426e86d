"""spectra.dask on a real cluster on this machine: a scheduler and two workers started as
separate processes on 127.0.0.1 (the Dask command-line programs, no dashboard, random ports), a
client computing (a) 200 random three-component records, (b) the long form of shared records,
and (c) a longer run during which one worker is killed (SIGKILL): every result equal to the
in-process one bit for bit. Every wait has a time limit; every process started is ended, also
when a test fails."""

import os
import signal
import subprocess
import sys
import time

import numpy as np
import pytest

from dask_support import RECORDS, require_dask, same_frames

require_dask()

import dask  # noqa: E402
import dask.array as da  # noqa: E402
from distributed import Client  # noqa: E402

import spectra  # noqa: E402
import spectra.dask as sd  # noqa: E402
from conftest import same_bits  # noqa: E402

HOST = "127.0.0.1"
START_SECONDS = 120     # for the scheduler's file, the workers' arrival
COMPUTE_SECONDS = 600   # for any one result
DT = 0.01


def start(arguments, log):
    """A Dask command-line program (by this interpreter) in a session of its own."""
    return subprocess.Popen([sys.executable, "-m", *arguments], stdout=log, stderr=subprocess.STDOUT,
                            stdin=subprocess.DEVNULL, start_new_session=True)


def end(process):
    """Ends a started program and whatever it started, at once."""
    if process.poll() is None:
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    process.wait(timeout=60)


def wait_for(condition, seconds, what, processes=()):
    """Polls until `condition()`; fails after `seconds`, or as soon as one of `processes` ends."""
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise TimeoutError(f"waited {seconds} s for {what}")
        if any(process.poll() is not None for process in processes):
            raise RuntimeError(f"a Dask program ended while waiting for {what} (see its log)")
        time.sleep(0.05)


@pytest.fixture(scope="module")
def cluster(tmp_path_factory):
    """(client, {worker address: its process}) of a scheduler and two one-thread workers."""
    folder = tmp_path_factory.mktemp("cluster")
    scheduler_file = folder / "scheduler.json"
    log = open(folder / "log.txt", "wb")
    processes = []
    client = None
    try:
        processes.append(start(["distributed.cli.dask_scheduler", "--host", HOST, "--port", "0",
                                "--no-dashboard", "--scheduler-file", str(scheduler_file),
                                "--idle-timeout", "900"], log))
        wait_for(lambda: scheduler_file.exists() and scheduler_file.stat().st_size > 0,
                 START_SECONDS, "the scheduler's file", processes)
        for name in ("one", "two"):
            processes.append(start(["distributed.cli.dask_worker", "--scheduler-file",
                                    str(scheduler_file), "--host", HOST, "--no-nanny",
                                    "--no-dashboard", "--nthreads", "1", "--name", name,
                                    "--local-directory", str(folder / name),
                                    "--death-timeout", "60"], log))
        client = Client(scheduler_file=str(scheduler_file), timeout=START_SECONDS,
                        set_as_default=True)
        client.wait_for_workers(2, timeout=START_SECONDS)
        pids = client.run(os.getpid)
        by_pid = {process.pid: process for process in processes}
        yield client, {address: by_pid[pid] for address, pid in pids.items()}
    finally:
        if client is not None:
            client.close(timeout=30)
        for process in processes:
            end(process)
        log.close()


def test_random_records_on_the_cluster(cluster):
    client, workers = cluster
    assert all(address.startswith(f"tcp://{HOST}:") for address in workers)
    acc = np.random.default_rng(2023).standard_normal((200, 3, 4000)).astype(np.float32) * 0.1
    lazy = sd.response_spectra(da.from_array(acc, chunks=(20, 3, 4000)), DT)
    done = lazy.compute(timeout=COMPUTE_SECONDS)
    expected = spectra.response_spectra(acc, DT)
    for name in ("sa", "sv", "sd", "psa", "psv"):
        assert same_bits(getattr(done, name), getattr(expected, name)), name
    # Both workers took part.
    assert len({worker for worker in client.has_what()}) == 2
    grid = spectra.program_periods()[::10]
    lazy_rotd = sd.rotd(da.from_array(acc[:, 0], chunks=(25, 4000)), acc[:, 1], DT, periods=grid)
    assert same_bits(lazy_rotd.compute(timeout=COMPUTE_SECONDS).psa,
                     spectra.rotd(acc[:, 0], acc[:, 1], DT, periods=grid).psa)


@pytest.mark.filterwarnings("ignore:Running on a single-machine scheduler")
def test_long_form_on_the_cluster(cluster):
    frame = sd.long_form([str(path) for path in RECORDS], damping=[0.05, 0.1], rotd=[50, 100])
    on_cluster = frame.compute(timeout=COMPUTE_SECONDS)
    in_process = frame.compute(scheduler="synchronous")
    assert len(on_cluster) == len(RECORDS) * (3 * 2 + 2 * 2) * 500
    assert same_frames(on_cluster, in_process)


def test_a_killed_worker_loses_nothing(cluster):
    client, workers = cluster
    acc = np.random.default_rng(7).standard_normal((240, 3, 4000)).astype(np.float32) * 0.1
    lazy = sd.response_spectra(da.from_array(acc, chunks=(4, 3, 4000)), DT)
    future = client.compute(lazy.sd)
    victim = sorted(workers)[0]

    # Killed while it holds finished pieces and works on others: those pieces are lost with it.
    def victim_busy():
        return client.has_what().get(victim) and client.processing().get(victim)

    wait_for(victim_busy, COMPUTE_SECONDS, "the worker to hold results and have work")
    workers[victim].send_signal(signal.SIGKILL)
    workers[victim].wait(timeout=60)
    result = future.result(timeout=COMPUTE_SECONDS)
    assert future.status == "finished"
    assert same_bits(result, spectra.response_spectra(acc, DT).sd)
    assert victim not in client.scheduler_info()["workers"]
