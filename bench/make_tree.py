#!/usr/bin/env python3
# Makes the benchmarks' generated tree: `root` with `total` entries, 100 to
# a directory (90 files and up to 10 subdirectories), breadth first, some
# names too long for 8.3 so that aliases are made as well.
#
#   bench/make_tree.py ROOT TOTAL
import os
import sys

root, total = sys.argv[1], int(sys.argv[2])
made = 0
queue = [root]
os.makedirs(root)
head = 0
while head < len(queue) and made < total:
    d = queue[head]
    head += 1
    for i in range(90):
        if made >= total:
            break
        name = f"F{i:03d}.DAT" if i % 3 else f"a longer file name {i}.data"
        with open(os.path.join(d, name), "w") as f:
            f.write("x" * (i % 7))
        made += 1
    for i in range(10):
        if made >= total:
            break
        sub = os.path.join(d, f"SUB{i}" if i % 2 else f"sub directory {i}")
        os.mkdir(sub)
        queue.append(sub)
        made += 1
