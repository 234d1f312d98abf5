// A bound on what one fuzz run may allocate.  The process's operator new
// and operator delete count the bytes in use; while a budget is set, an
// allocation that would take them past it throws std::bad_alloc, which
// ends the run like any other failed allocation, instead of the process
// running out of memory.
#pragma once

#include <cstddef>

namespace pelion::fuzz {

class AllocationBudget {
public:
    // Allows bytes more than are in use now, for the life of the object.
    explicit AllocationBudget(std::size_t bytes);
    ~AllocationBudget();
    AllocationBudget(const AllocationBudget &) = delete;
    AllocationBudget &operator=(const AllocationBudget &) = delete;
};

}  // namespace pelion::fuzz
