#!/bin/sh
# Builds the runtime-sized benchmark tree in the folder TREE (created): a dereferenced copy of the
# system's OpenJDK 17 (when present) plus about 3000 generated files of mixed compressibility,
# about 300 MB in all. Run by the archive benchmarks:
#
#   bench/make_tree.sh TREE
set -eu
tree=$1
jdk=/usr/lib/jvm/java-17-openjdk-amd64
mkdir -p "$tree"
if [ -d "$jdk" ]; then
    cp -rL "$jdk" "$tree/runtime" 2>/dev/null || true
fi
python3 - "$tree/generated" <<'EOF'
import os, random, sys
root = sys.argv[1]
rng = random.Random(20240601)
words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9)))
         for _ in range(4000)]
total = 0
for i in range(3000):
    folder = os.path.join(root, "pkg%02d" % (i % 40), "sub%d" % (i % 7))
    os.makedirs(folder, exist_ok=True)
    size = int(rng.lognormvariate(8.5, 1.3)) + 1
    kind = i % 4
    if kind == 0:    # source-like text
        data = b" ".join(rng.choice(words) for _ in range(size // 5 + 1))[:size]
    elif kind == 1:  # already compressed
        data = rng.randbytes(size)
    else:            # structured binary with some noise
        block = rng.randbytes(64)
        data = bytearray((block * (size // 64 + 1))[:size])
        for j in range(0, size, 97):
            data[j] = rng.randrange(256)
        data = bytes(data)
    with open(os.path.join(folder, "file%04d.%s" % (i, ["txt", "bin", "dat", "cls"][kind])), "wb") as f:
        f.write(data)
    total += size
print("generated 3000 files, %.1f MB" % (total / 1e6))
EOF
echo "tree: $(find "$tree" -type f | wc -l) files, $(du -sm "$tree" | cut -f1) MB"

