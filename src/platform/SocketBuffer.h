#pragma once

#include <cstddef>

namespace Platform {

// Grows the send buffer of a connected stream socket so that a write of `bytes` fits in it
// whole while the peer has not read yet (the system's own limit for a buffer may stop it
// short). Never shrinks it. Returns the bytes such a write may queue now; 0 for a descriptor
// that is not a socket, or where the system has no such buffer.
std::size_t widenSendBuffer(int socket, std::size_t bytes);

} // namespace Platform
