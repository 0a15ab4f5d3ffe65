"""Serves a folder on 127.0.0.1 with the end-to-end tests' update server until standard input
closes; prints the port first. For bench/download.sh:  python3 bench/serve.py FOLDER"""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "e2e"))
from update_server import UpdateServer  # noqa: E402

with UpdateServer(sys.argv[1]) as server:
    print(server.port, flush=True)
    sys.stdin.read()
