#pragma once

#include <cstdint>

// When a view's device resources (images, instance and pick buffers) exist. A view made
// for every structure of a file waits until its window first shows it: each made view
// holds tens of megabytes, and a file may hold hundreds of structures.
enum class ViewResources : std::uint8_t {
    Deferred, // none yet; made once the window asks for them
    Wanted,   // made at the registry's next update
    Made,
    Failed,   // the last attempt failed (out of memory); nothing is held
};
