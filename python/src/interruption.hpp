// Ctrl-C during the long work of the extension, which runs with the GIL released.
#pragma once

#include <pybind11/pybind11.h>

#include <atomic>
#include <chrono>

// Signals during long work (a fill, the t-values). Between chunks each worker asks
// stopRequested(); the calling thread (worker 0) takes the GIL, at most once every
// kSignalPollInterval, to run the interpreter's signal handlers, and a handler that raises
// (KeyboardInterrupt) stops every worker at its next chunk. Only the main thread runs handlers,
// so work called from another thread never polls.
constexpr std::chrono::milliseconds kSignalPollInterval{5};

class Interruption {
  public:
    Interruption() : polls_(PyThread_get_thread_ident() == mainThread()) {}

    // Whether the work must stop; `caller` for the thread that runs the Python call.
    bool stopRequested(bool caller) {
        if (caller && polls_ && std::chrono::steady_clock::now() >= next_) {
            const pybind11::gil_scoped_acquire gil;
            if (PyErr_CheckSignals() != 0) {
                stop_.store(true, std::memory_order_relaxed);
            }
            next_ = std::chrono::steady_clock::now() + kSignalPollInterval;
        }
        return stop_.load(std::memory_order_relaxed);
    }

    // After the workers are done, with the GIL: raises what the handler raised.
    void raiseIfStopped() const {
        if (stop_.load(std::memory_order_relaxed)) {
            throw pybind11::error_already_set();
        }
    }

    static unsigned long& mainThread() {
        static unsigned long ident = 0;
        return ident;
    }

  private:
    bool polls_;
    std::chrono::steady_clock::time_point next_ =
        std::chrono::steady_clock::now() + kSignalPollInterval;
    std::atomic<bool> stop_{false};
};
