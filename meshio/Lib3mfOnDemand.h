#pragma once

namespace meshio {

// Loads lib3mf now if it is not yet; throws std::bad_alloc where the address space left is too
// small for it, std::runtime_error saying why where it cannot be loaded otherwise.
void LoadLib3mf();

} // namespace meshio
