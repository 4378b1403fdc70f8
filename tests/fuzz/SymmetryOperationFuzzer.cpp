#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "io/formats/SymmetryOperationParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const SymmetryOperation operation = parseSymmetryOperation(fuzz::text(data, size));
    // Callers tell unusable text by its zero rows, so a parse must never leave a NaN behind.
    for (double value : operation.rotation) {
        if (!std::isfinite(value)) std::abort();
    }
    for (double value : operation.translation) {
        if (!std::isfinite(value)) std::abort();
    }
    hasZeroRowOrColumn(operation);
    return 0;
}
