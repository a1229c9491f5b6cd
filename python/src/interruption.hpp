// Ctrl-C during the long work of the extension, which runs with the GIL released.
#pragma once

#include <pybind11/pybind11.h>

#include <atomic>
#include <chrono>

// Signals during long work (a fill, the t-values). Between chunks each worker asks
// stopRequested(); the calling thread takes the GIL, at most once every kSignalPollInterval,
// to run the interpreter's signal handlers, and a handler that raises (KeyboardInterrupt) stops
// every worker at its next chunk. Only the main thread runs handlers, so work called from
// another thread never polls. Work on the parallel scheduler asks on the calling thread between
// its chunks and as the other workers' chunks end (parallel::forEachChunk's keepGoing), so a
// signal is heard however the chunks fall to the threads.
//
// For tests, a hook set by _core._set_interruption_hook(hook) (see interruptionHook) is called
// with the GIL at every one of the calling thread's polls, and then the thread polls at each
// check rather than by the clock: the hook sees the work at points that the test can count, and
// a signal that it raises there (signal.raise_signal) is heard at that very check, as a Ctrl-C
// would be at its next one. An exception that the hook raises stops the work as the signal's
// would, and the call raises it.
constexpr std::chrono::milliseconds kSignalPollInterval{5};

// The hook (a new reference, or null): set and read with the GIL held.
inline std::atomic<PyObject*>& interruptionHook() {
    static std::atomic<PyObject*> hook{nullptr};
    return hook;
}

class Interruption {
  public:
    Interruption() : polls_(PyThread_get_thread_ident() == mainThread()) {}

    // Whether the work must stop; `caller` for the thread that runs the Python call.
    bool stopRequested(bool caller) {
        if (caller && polls_ && !stop_.load(std::memory_order_relaxed) &&
            (interruptionHook().load(std::memory_order_relaxed) != nullptr ||
             std::chrono::steady_clock::now() >= next_)) {
            const pybind11::gil_scoped_acquire gil;
            if (!callHook() || PyErr_CheckSignals() != 0) {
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
    // With the GIL: calls the hook, if any; false when it raised (its exception is set).
    static bool callHook() {
        PyObject* hook = interruptionHook().load(std::memory_order_relaxed);
        if (hook == nullptr) {
            return true;
        }
        Py_INCREF(hook);  // (the hook may replace itself while it runs)
        PyObject* result = PyObject_CallNoArgs(hook);
        Py_DECREF(hook);
        if (result == nullptr) {
            return false;
        }
        Py_DECREF(result);
        return true;
    }

    bool polls_;
    std::chrono::steady_clock::time_point next_ =
        std::chrono::steady_clock::now() + kSignalPollInterval;
    std::atomic<bool> stop_{false};
};
