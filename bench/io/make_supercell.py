#!/usr/bin/env python3
"""Writes P1 supercells of a molecule in its own cell as CIF files for the load benchmarks."""
import argparse
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
# One molecule per cell; the gaps between neighbouring molecules stay above any bond cut-off.
CELL = (7.0, 5.5, 4.5)
# Supercell repeats per size, so that the site count is exact for the ten-atom molecule.
REPEATS = {10**3: (5, 5, 4), 10**4: (10, 10, 10), 10**5: (25, 20, 20), 10**6: (50, 50, 40)}


def read_xyz(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    count = int(lines[0].split()[0])
    atoms = []
    for line in lines[2:2 + count]:
        label, x, y, z = line.split()[:4]
        atoms.append((label, float(x), float(y), float(z)))
    return atoms


def element_of(label):
    letters = ""
    for ch in label:
        if not ch.isalpha():
            break
        letters += ch
    return letters[:1].upper() + letters[1:2].lower() if len(letters) > 1 and letters[1].islower() else letters[:1].upper()


def write_supercell(atoms, repeats, path, displacements=False):
    # Centre the molecule in its cell so that no site lies on a cell face.
    lo = [min(a[i + 1] for a in atoms) for i in range(3)]
    hi = [max(a[i + 1] for a in atoms) for i in range(3)]
    shift = [CELL[i] / 2 - (lo[i] + hi[i]) / 2 for i in range(3)]
    na, nb, nc = repeats
    big = (CELL[0] * na, CELL[1] * nb, CELL[2] * nc)
    fractional = [(a[0], element_of(a[0]), [(a[i + 1] + shift[i]) / CELL[i] for i in range(3)]) for a in atoms]
    sites = len(atoms) * na * nb * nc
    with open(path, "w", encoding="ascii", newline="\n") as out:
        out.write(f"data_supercell_{sites}\n")
        out.write(f"_cell_length_a {big[0]:.4f}\n_cell_length_b {big[1]:.4f}\n_cell_length_c {big[2]:.4f}\n")
        out.write("_cell_angle_alpha 90\n_cell_angle_beta 90\n_cell_angle_gamma 90\n")
        out.write("_symmetry_space_group_name_H-M 'P 1'\n_symmetry_Int_Tables_number 1\n")
        out.write("loop_\n_symmetry_equiv_pos_as_xyz\nx,y,z\n")
        out.write("loop_\n_atom_site_label\n_atom_site_type_symbol\n"
                  "_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n")
        if displacements:
            out.write("_atom_site_U_iso_or_equiv\n_atom_site_adp_type\n_atom_site_occupancy\n")
        number = 0
        chunk = []
        for i in range(na):
            for j in range(nb):
                for k in range(nc):
                    for _, symbol, f in fractional:
                        number += 1
                        extra = " 0.0213 Uani 1" if displacements else ""
                        chunk.append(f"{symbol}{number} {symbol} {(f[0] + i) / na:.6f} "
                                     f"{(f[1] + j) / nb:.6f} {(f[2] + k) / nc:.6f}{extra}\n")
                    if len(chunk) > 65536:
                        out.write("".join(chunk))
                        chunk.clear()
        out.write("".join(chunk))
        if displacements:
            # Anisotropic displacements of every site, as a refined structure reports them.
            out.write("loop_\n_atom_site_aniso_label\n_atom_site_aniso_U_11\n_atom_site_aniso_U_22\n"
                      "_atom_site_aniso_U_33\n_atom_site_aniso_U_12\n_atom_site_aniso_U_13\n"
                      "_atom_site_aniso_U_23\n")
            chunk = []
            for number in range(1, sites + 1):
                symbol = fractional[(number - 1) % len(fractional)][1]
                chunk.append(f"{symbol}{number} 0.0251 0.0198 0.0190 0.0021 -0.0013 0.0007\n")
                if len(chunk) > 65536:
                    out.write("".join(chunk))
                    chunk.clear()
            out.write("".join(chunk))
    return sites


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("outdir", help="folder for supercell_<sites>.cif")
    parser.add_argument("--molecule", default=os.path.join(HERE, "glycine.xyz"))
    parser.add_argument("--sizes", default="10000,100000,1000000",
                        help="site counts, each one of " + ",".join(str(s) for s in REPEATS))
    parser.add_argument("--displacements", action="store_true",
                        help="give every site an occupancy and anisotropic displacements")
    args = parser.parse_args()
    atoms = read_xyz(args.molecule)
    if len(atoms) != 10:
        sys.exit("the repeats give exact site counts for a ten-atom molecule only")
    os.makedirs(args.outdir, exist_ok=True)
    for size in (int(s) for s in args.sizes.split(",")):
        if size not in REPEATS:
            sys.exit(f"no supercell for {size} sites")
        suffix = "_adp" if args.displacements else ""
        path = os.path.join(args.outdir, f"supercell_{size}{suffix}.cif")
        write_supercell(atoms, REPEATS[size], path, args.displacements)
        print(path)


if __name__ == "__main__":
    main()
