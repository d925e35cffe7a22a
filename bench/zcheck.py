# The zlib check of bench/serve.sh in Python: the file named by the
# argument is a whole zlib stream (status 0) or not; with --serve, the
# same for each path read on standard input, answered on a line.
import sys
import zlib


def check(path):
    try:
        with open(path, "rb") as file:
            zlib.decompress(file.read())
        return 0
    except (OSError, zlib.error):
        return 1


if sys.argv[1] != "--serve":
    sys.exit(check(sys.argv[1]))
for line in sys.stdin:
    print(check(line.rstrip("\n").split("\t")[0]), flush=True)
