#!/usr/bin/python3
"""Writes the Wyckoff positions of every setting that has a Wyckoff list.

Reads the setting rows (src/scene/reference/SpaceGroupSettings.inc) and asks the
crystallographic toolbox of Debian's python3-cctbx for the Wyckoff table of each
Hall symbol. Per position it writes the letter, the multiplicity, the oriented
site-symmetry symbol and one representative triplet; the program expands the
triplets with the setting's own operators, so only the representative is stored.

Only this tool needs cctbx; the program and its tests do not.

Usage: make_wyckoff_table.py src/scene/reference/SpaceGroupSettings.inc > src/scene/reference/WyckoffPositions.inc
"""
import re
import sys
from fractions import Fraction

from cctbx import sgtbx

# Origin-choice-1 settings whose positions are taken from the reference setting with
# the origin shift of the opposite sign to the one cctbx picks. Both shifts carry the
# operators over; they differ by a translation of the normalizer, which permutes
# letters, and the International Tables use this one.
OPPOSITE_ORIGIN_SHIFT = {13400, 13800, 20100}

ROW = re.compile(r'^\{(\d+), "((?:[^"\\]|\\.)*)", "(?:[^"\\]|\\.)*", "(?:[^"\\]|\\.)*", (true|false)\},$')


def unescape(text):
    return text.replace('\\"', '"').replace("\\\\", "\\")


def affine_from_text(text):
    """'x,2*x,-1/2' -> (3x3 rows of Fractions, 3 Fractions)."""
    parts = text.split(",")
    if len(parts) != 3:
        raise ValueError(text)
    m = [[Fraction(0)] * 3 for _ in range(3)]
    t = [Fraction(0)] * 3
    for i, part in enumerate(parts):
        for sign, coef, var in re.findall(r"([+-]?)([0-9/]*\*?)([xyz]?)", part.replace(" ", "")):
            if not sign and not coef and not var:
                continue
            value = Fraction(coef.rstrip("*")) if coef.rstrip("*") else Fraction(1)
            if sign == "-":
                value = -value
            if var:
                m[i]["xyz".index(var)] += value
            else:
                t[i] += value
    return m, t


def mat_mul(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(3)) for j in range(3)] for i in range(3)]


def mat_vec(a, v):
    return [sum(a[i][k] * v[k] for k in range(3)) for i in range(3)]


def op_of(rt):
    r = rt.r().num()
    rd = rt.r().den()
    t = rt.t().num()
    td = rt.t().den()
    return ([[Fraction(r[3 * i + j], rd) for j in range(3)] for i in range(3)], [Fraction(t[i], td) for i in range(3)])


def det(m):
    return (m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0])
            + m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]))


IDENTITY = [[Fraction(int(i == j)) for j in range(3)] for i in range(3)]


def order_of(m):
    p = m
    for n in range(1, 7):
        if p == IDENTITY:
            return n
        p = mat_mul(p, m)
    raise ValueError("rotation of no finite order")


def axis_of(m):
    """Direction (integers, sign fixed) left invariant by a proper rotation other than the identity."""
    a = [[m[i][j] - (1 if i == j else 0) for j in range(3)] for i in range(3)]
    # The null space of a rank-2 matrix is spanned by the cross product of two independent rows.
    rows = [r for r in a]
    for i in range(3):
        for j in range(i + 1, 3):
            u, v = rows[i], rows[j]
            c = [u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]]
            if any(c):
                return normalised_direction(c)
    raise ValueError("no axis")


def normalised_direction(d):
    from math import gcd
    den = 1
    for x in d:
        den = den * Fraction(x).denominator // gcd(den, Fraction(x).denominator)
    ints = [int(Fraction(x) * den) for x in d]
    g = 0
    for x in ints:
        g = gcd(g, abs(x))
    ints = [x // g for x in ints]
    for x in ints:
        if x != 0:
            if x < 0:
                ints = [-y for y in ints]
            break
    return tuple(ints)


def symmetry_directions(group_number, hexagonal_axes, rhombohedral_lattice):
    """The sets of lattice symmetry directions, in the order of the Hermann-Mauguin symbol."""
    if group_number <= 2:
        return []
    if group_number <= 74:
        return [[(1, 0, 0)], [(0, 1, 0)], [(0, 0, 1)]]
    if group_number <= 142:
        return [[(0, 0, 1)], [(1, 0, 0), (0, 1, 0)], [(1, -1, 0), (1, 1, 0)]]
    if group_number <= 194:
        if not hexagonal_axes:
            return [[(1, 1, 1)], [(1, -1, 0), (0, 1, -1), (-1, 0, 1)]]
        if rhombohedral_lattice:
            return [[(0, 0, 1)], [(1, 0, 0), (0, 1, 0), (-1, -1, 0)]]
        return [[(0, 0, 1)], [(1, 0, 0), (0, 1, 0), (-1, -1, 0)], [(1, -1, 0), (1, 2, 0), (-2, -1, 0)]]
    return [[(1, 0, 0), (0, 1, 0), (0, 0, 1)],
            [(1, 1, 1), (1, -1, -1), (-1, 1, -1), (-1, -1, 1)],
            [(1, -1, 0), (1, 1, 0), (0, 1, -1), (0, 1, 1), (-1, 0, 1), (1, 0, 1)]]


def direction_symbol(site_rotations, d):
    d = normalised_direction(d)
    rotation = 1
    mirror = False
    rotoinversion = 0
    for w in site_rotations:
        s = det(w)
        proper = w if s > 0 else [[-x for x in row] for row in w]
        if proper == IDENTITY:
            continue
        if axis_of(proper) != d:
            continue
        n = order_of(proper)
        if s > 0:
            rotation = max(rotation, n)
        elif n == 2:
            mirror = True
        else:
            rotoinversion = max(rotoinversion, n)
    if rotation == 6:
        return "6/m" if mirror else "6"
    if rotoinversion == 3 and rotation == 3:
        return "-3"
    if rotation == 3 and mirror:
        return "-6"
    if rotoinversion == 6 or (rotation == 3 and mirror):
        return "-6"
    if rotation == 4:
        return "4/m" if mirror else "4"
    if rotoinversion == 4:
        return "-4"
    if rotoinversion == 3:
        return "-3"
    if rotation == 3:
        return "3"
    if rotation == 2:
        return "2/m" if mirror else "2"
    return "m" if mirror else ""


def maps_direction(w, a, b):
    image = normalised_direction(mat_vec(w, list(a)))
    return image == normalised_direction(b)


def oriented_symbol(group_number, hexagonal_axes, rhombohedral_lattice, monoclinic_axis, site_rotations):
    has_inversion = any(w == [[-x for x in row] for row in IDENTITY] for w in site_rotations)
    if len(site_rotations) == 1:
        return "1"
    if len(site_rotations) == 2 and has_inversion:
        return "-1"
    if group_number <= 2:
        return "-1" if has_inversion else "1"
    if group_number <= 15:
        return direction_symbol(site_rotations, monoclinic_axis)
    positions = []
    for members in symmetry_directions(group_number, hexagonal_axes, rhombohedral_lattice):
        classes = []
        for d in members:
            for c in classes:
                if any(maps_direction(w, c[0], d) for w in site_rotations):
                    c.append(d)
                    break
            else:
                classes.append([d])
        symbols = [direction_symbol(site_rotations, c[0]) for c in classes]
        symbols = [s for s in symbols if s]
        # Within one position higher axes come first; then, in cubic sets, mirrors before
        # two-fold axes ("4m.m", "mm2.."), elsewhere two-fold axes before mirrors ("m.2m").
        if group_number >= 195:
            rank = lambda s: 0 if s not in ("m", "2", "2/m") else (1 if s in ("m", "2/m") else 2)
        else:
            rank = lambda s: 0 if s not in ("m", "2", "2/m") else (1 if s == "2" else 2)
        symbols.sort(key=rank)
        positions.append(symbols)
    # Short symbols as in mmm and 4/mmm: a two-fold axis implied by the other elements
    # is not written.
    nontrivial = sum(len(p) for p in positions)
    text = []
    for p in positions:
        if nontrivial >= 2:
            p = ["m" if x == "2/m" else x for x in p]
        text.append("".join(p) if p else ".")
    if group_number >= 195 and text[0] == "4/m" and text[1] in ("-3", "3"):
        text[0] = "m"
    return "".join(text)


def fraction_text(f):
    if f.denominator == 1:
        return f"{float(f.numerator)!r}"
    return f"{f.numerator}.0 / {f.denominator}.0"


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = ["// Generated by tools/make_wyckoff_table.py from the Wyckoff tables of cctbx; do not edit.",
           "// Per setting, its positions from the general one down to 'a': code, letter, multiplicity,",
           "// oriented site symmetry, representative triplet (matrix row by row, then translation)."]
    count = 0
    with open(sys.argv[1], encoding="utf-8") as f:
        for line in f:
            m = ROW.match(line.strip())
            if not m or m.group(3) != "true":
                continue
            code = int(m.group(1))
            hall = unescape(m.group(2))
            info = sgtbx.space_group_info("Hall: " + hall)
            group = info.group()
            if info.type().number() != code // 100:
                sys.exit(f"{code}: cctbx reads '{hall}' as group {info.type().number()}")
            table = info.wyckoff_table()
            shift = None
            if code in OPPOSITE_ORIGIN_SHIFT:
                cb = info.change_of_basis_op_to_reference_setting()
                if cb.c().r().as_xyz() != "x,y,z":
                    sys.exit(f"{code}: expected a pure origin shift")
                # cb maps x to x + s; the opposite shift maps x to x - s, and back again
                # from the reference setting x_ref to x_ref + s.
                to_setting = sgtbx.change_of_basis_op(cb.as_xyz())
                reference = info.reference_setting()
                if reference.group().change_basis(to_setting) != group:
                    sys.exit(f"{code}: the opposite shift does not carry the operators over")
                table = reference.wyckoff_table()
                shift = [Fraction(n, to_setting.c().t().den()) for n in to_setting.c().t().num()]
            ops = [op_of(group(i)) for i in range(group.order_z())]
            hexagonal_axes = not (143 <= code // 100 <= 167 and hall.find("*") >= 0)
            monoclinic_axis = None
            if 3 <= code // 100 <= 15:
                for w, _ in ops:
                    proper = w if det(w) > 0 else [[-x for x in row] for row in w]
                    if proper != IDENTITY:
                        monoclinic_axis = axis_of(proper)
                        break
            positions = []
            for i in range(table.size()):
                p = table.position(i)
                rep_m, rep_t = affine_from_text(str(p.special_op_simplified()))
                if shift is not None:
                    rep_t = [a + b for a, b in zip(rep_t, shift)]
                    # Take the shift into the free parameters where they can hold it, so
                    # that x,y,z stays x,y,z and x,x,x stays x,x,x.
                    for v in range(3):
                        rows = [i for i in range(3) if rep_m[i][v] != 0]
                        if not rows:
                            continue
                        k = rep_t[rows[0]] / rep_m[rows[0]][v]
                        rep_t = [rep_t[i] - rep_m[i][v] * k for i in range(3)]
                rep_t = [x - (x.numerator // x.denominator) for x in rep_t]
                site = []
                for w, t in ops:
                    if mat_mul(w, rep_m) != rep_m:
                        continue
                    d = [a + b - c for a, b, c in zip(mat_vec(w, rep_t), t, rep_t)]
                    if all(x.denominator == 1 for x in d):
                        site.append(w)
                if p.multiplicity() * len(site) != group.order_z():
                    sys.exit(f"{code} {p.letter()}: site group of order {len(site)} for multiplicity {p.multiplicity()}")
                symbol = oriented_symbol(code // 100, hexagonal_axes, hall.lstrip("-").startswith("R"),
                                         monoclinic_axis, site)
                values = [x for row in rep_m for x in row] + rep_t
                letter = "A" if p.letter() == "@" else p.letter()
                positions.append(f"{{{code}, '{letter}', {p.multiplicity()}, \"{symbol}\", {{"
                                 + ", ".join(fraction_text(v) for v in values) + "}},")
            out.extend(positions)
            count += 1
    if count != 527:
        sys.exit(f"{count} settings with a Wyckoff list, 527 expected")
    print("\n".join(out))


if __name__ == "__main__":
    main()
