"""Serves a folder on 127.0.0.1 with the end-to-end tests' update server until standard input
closes; prints the port first. For bench/download.sh:  python3 bench/serve.py FOLDER

Lines on standard input steer it:
    cut_at X ...   the next bodies break off at these file offsets, once each
    report PATH    writes the body bytes sent since the last cut_at line to PATH
"""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "e2e"))
from update_server import UpdateServer  # noqa: E402

with UpdateServer(sys.argv[1]) as server:
    print(server.port, flush=True)
    for line in sys.stdin:
        words = line.split()
        if words and words[0] == "cut_at":
            with server.lock:
                server.cut_at = [int(x) for x in words[1:]]
                server.body_bytes = 0
        elif len(words) == 2 and words[0] == "report":
            with server.lock:
                sent = server.body_bytes
            pathlib.Path(words[1] + ".part").write_text("%d\n" % sent)
            pathlib.Path(words[1] + ".part").rename(words[1])
