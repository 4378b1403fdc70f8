#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "scene/SceneMath.h"

namespace Scene {

// Sizing a vector with this allocator leaves new elements default-initialised: a grid
// reader writes every value itself, and zeroing hundreds of megabytes first on one thread
// costs more than the read. Give an explicit value (resize(n, 0.0)) where zeros are needed.
template <class T>
struct DefaultInitAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = DefaultInitAllocator<U>;
    };

    DefaultInitAllocator() noexcept = default;
    template <class U>
    DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}

    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        std::construct_at(p, std::forward<Args>(args)...);
    }
};

// Grid values in storage order, as readers and computations fill them and surfaces hold them.
using GridValues = std::vector<double, DefaultInitAllocator<double>>;

struct SurfaceGridSizeComponent {
    std::array<std::uint32_t, 3> value{};  // grid points along the three grid axes
};

// The step from one grid point to the next along each grid axis.
struct SurfaceGridVectorsComponent {
    std::array<Vec3d, 3> value{Vec3d{1, 0, 0}, Vec3d{0, 1, 0}, Vec3d{0, 0, 1}};
};

struct SurfaceMinMaxValueComponent {
    double min = 0.0;
    double max = 0.0;
};

struct SurfaceVolumetricDataComponent {
    GridValues values;  // one per grid point once filled
};

struct SurfaceColorComponent {
    ColorRGB positive{1.0f, 0.0f, 0.0f};
    ColorRGB negative{0.0f, 0.0f, 1.0f};
};

}  // namespace Scene
