// Independent tasks on standard threads, for the layers above the kernels that have work to
// share out (the quality measures): tasks 0 .. taskCount - 1 are handed out one at a time, in
// order, to the calling thread and to up to threadCount - 1 threads of their own, as each comes
// free. What a task computes must not depend on the thread that runs it; a caller that wants a
// result independent of the thread count stores each task's result in a slot of its own and
// combines the slots in task order.
#pragma once

#include <cstdint>
#include <functional>

namespace sobol::parallel {

// Runs task(t) once for every t in [0, taskCount) and returns when all have finished. At most
// `threadCount` threads work (0: std::thread::hardware_concurrency()), the calling thread
// included, and never more than there are tasks. A thread that the system refuses to start
// leaves its share to the others, so every task runs. `task` must not throw.
void runTasks(std::uint64_t taskCount, unsigned threadCount,
              const std::function<void(std::uint64_t)>& task) noexcept;

}  // namespace sobol::parallel
