#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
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

// A surface's grid values, held once by the document and by every undo snapshot taken
// while it had them. Reading never copies. The first change after the grid was shared
// makes the changer a copy of its own first, so a snapshot keeps what it took, and a grid
// given back by an undo is shared again, not copied.
//
// A grid is changed only under its structure's exclusive registry lock (as every
// component is); a snapshot takes its share under the shared lock. So the holder count
// cannot rise while edit() tests it, and a grid that is shared is never written.
class SharedGridValues {
public:
    SharedGridValues() = default;
    SharedGridValues(GridValues values) : grid_(std::make_shared<GridValues>(std::move(values))) {}
    SharedGridValues(std::initializer_list<double> values) : SharedGridValues(GridValues(values)) {}
    // Takes a share of a grid a snapshot kept; nothing is copied.
    explicit SharedGridValues(std::shared_ptr<const GridValues> grid)
        : grid_(std::const_pointer_cast<GridValues>(std::move(grid))) {}

    [[nodiscard]] const GridValues& get() const { return grid_ ? *grid_ : none(); }
    operator const GridValues&() const { return get(); }

    [[nodiscard]] std::size_t size() const { return get().size(); }
    [[nodiscard]] bool empty() const { return get().empty(); }
    [[nodiscard]] const double* data() const { return get().data(); }
    [[nodiscard]] GridValues::const_iterator begin() const { return get().begin(); }
    [[nodiscard]] GridValues::const_iterator end() const { return get().end(); }
    const double& operator[](std::size_t i) const { return get()[i]; }

    // The values to change in place: this holder's own, copied first when shared.
    GridValues& edit() {
        if (!grid_) {
            grid_ = std::make_shared<GridValues>();
        } else if (grid_.use_count() > 1) {
            grid_ = std::make_shared<GridValues>(*grid_);
        }
        return *grid_;
    }

    // A share of the grid for a snapshot to keep; null when there is none.
    [[nodiscard]] std::shared_ptr<const GridValues> share() const { return grid_; }
    [[nodiscard]] bool sharesWith(const SharedGridValues& other) const { return grid_ && grid_ == other.grid_; }

private:
    static const GridValues& none() {
        static const GridValues empty;
        return empty;
    }
    // Made non-const (so that a sole holder may write it) and handed out as const only.
    std::shared_ptr<GridValues> grid_;
};

struct SurfaceVolumetricDataComponent {
    SharedGridValues values;  // one per grid point once filled
};

struct SurfaceColorComponent {
    ColorRGB positive{1.0f, 0.0f, 0.0f};
    ColorRGB negative{0.0f, 0.0f, 1.0f};
};

}  // namespace Scene
