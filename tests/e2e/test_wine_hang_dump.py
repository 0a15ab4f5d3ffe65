"""A Wine run that outlives its limit explains itself: the harness leaves every thread's stack of
the test's processes in a file, ends them, and fails the case naming that file."""

import pytest

import runs


@pytest.mark.skipif(not runs.WINE.exists(), reason="Wine is not installed")
def test_a_run_past_its_limit_leaves_every_threads_stack():
    with pytest.raises(AssertionError) as failed:
        runs.wine_cmd("ping -n 60 127.0.0.1 > nul", timeout=3)
    message = str(failed.value)
    assert "ran past its 3 s limit; every thread's stack is in " in message
    dump = message.rsplit(" is in ", 1)[1]
    text = open(dump).read()
    assert "ping.exe" in text and "Backtracing for thread" in text, text[:2000]
    # The hung program is gone: nothing of it is left to hold the next case's files.
    listing = runs.subprocess.run([str(runs.WINE), "winedbg", "--command", "info process"],
                                  capture_output=True, text=True, env=runs.wine_env(),
                                  timeout=60).stdout
    assert "ping.exe" not in listing, listing
