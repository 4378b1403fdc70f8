#pragma once

// Coulomb repulsion (hartree) of the densities of two normalised s-type Slater orbitals
// R bohr apart, exponents in inverse bohr; zetaA belongs to the orbital with the lower
// principal quantum number. Exact closed forms: no state, no allocation, any thread.
double coulombIntegral1s1s(double r, double zetaA, double zetaB);
double coulombIntegral1s2s(double r, double zetaA, double zetaB);
double coulombIntegral2s2s(double r, double zetaA, double zetaB);
double coulombIntegral1s3s(double r, double zetaA, double zetaB);
double coulombIntegral2s3s(double r, double zetaA, double zetaB);
double coulombIntegral3s3s(double r, double zetaA, double zetaB);
