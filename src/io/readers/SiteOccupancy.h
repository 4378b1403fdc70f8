#pragma once

class Structure;

// Assigns the Wyckoff positions of the asymmetric-unit atoms and turns the site
// occupation factors read from a refinement file into chemical occupancies: a factor
// below 1 is scaled by the general multiplicity over the site's multiplicity; a result
// within 1e-4 of 1 removes the occupancy. For structures with a valid cell; the cached
// lists must be current. Locks: takes the registry lock itself.
void applyChemicalOccupancies(Structure& structure);
