#!/usr/bin/env python3
# The damage of --damage as the manual tells it, written again on its own:
# SplitMix64 seeded with seed XOR M(k), Floyd's algorithm over the kind's m
# positions (or the rank-th subset in colexicographic order), a burst's inner
# bits from the draws after the positions.
#   trials_kinds_model.py INPUT KIND K TRIALS BASE TRIAL [positions]
# writes the damaged file (or, with "positions", the positions) on stdout.
import math
import sys

MASK = (1 << 64) - 1
GAMMA = 0x9E3779B97F4A7C15


def mix(z):
    z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
    z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
    return z ^ (z >> 31)


class Generator:
    def __init__(self, seed, k):
        self.state = seed ^ mix(k)

    def next(self):
        self.state = (self.state + GAMMA) & MASK
        return mix(self.state)

    def below(self, bound):
        excess = (1 << 64) % bound
        while True:
            x = self.next()
            if x < (1 << 64) - excess:
                return x % bound


def positions_of(kind, size, n):
    name, _, parameter = kind.partition(':')
    length = int(parameter or 0)
    return {'bit': 8 * n, 'burst': max(8 * n - length + 1, 0), 'erase': -(-n // max(length, 1)),
            'drop': -(-n // max(length, 1)), 'cut': n}[name], name, length


def ranked(m, k, rank):
    chosen, above = [], m
    for j in range(k, 0, -1):
        c = above - 1
        while math.comb(c, j) > rank:
            c -= 1
        chosen.append(c)
        rank -= math.comb(c, j)
        above = c
    return sorted(chosen)


def floyd(generator, m, k):
    chosen = set()
    for j in range(m - k, m):
        t = generator.below(j + 1)
        chosen.add(j if t in chosen else t)
    return sorted(chosen)


def main():
    data = bytearray(open(sys.argv[1], 'rb').read())
    kind, k, trials, base, trial = sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])
    m, name, size = positions_of(kind, None, len(data))
    generator = Generator((base + trial) & MASK, k)
    at = ranked(m, k, trial) if math.comb(m, k) <= trials else floyd(generator, m, k)
    if sys.argv[7:] == ['positions']:
        print(' '.join(map(str, at)))
        return
    if name == 'bit':
        for b in at:
            data[b // 8] ^= 1 << (b % 8)
    elif name == 'burst':
        for start in at:
            inner = 0
            for j in range(size):
                if 0 < j < size - 1 and (j - 1) % 64 == 0:
                    inner = generator.next()
                if j in (0, size - 1) or inner >> ((j - 1) % 64) & 1:
                    b = start + j
                    data[b // 8] ^= 1 << (b % 8)
    elif name == 'erase':
        for block in at:
            data[block * size:block * size + size] = bytes(len(data[block * size:block * size + size]))
    elif name == 'drop':
        data = bytearray(b''.join(data[i * size:i * size + size] for i in range(m) if i not in at))
    elif name == 'cut':
        data = data[:at[0]] if at else data
    sys.stdout.buffer.write(bytes(data))


main()
