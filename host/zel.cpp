// The host array library: arrays of doubles or unsigned 64-bit integers with any dimensions,
// stored column by column, plus the per-thread error channel and the poison switch.
#include "host/zel.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#if defined(__linux__)
#include <sys/mman.h>
#endif

struct ZelArray {
    ZelClass cls;
    uint64_t count;
    uint64_t ndims;
    uint64_t* dims;  // ndims entries
    void* data;      // count elements; null when count is 0
};

namespace {

std::atomic<bool> poisonOn{true};
std::atomic<uint64_t> liveArrays{0};

uint64_t elementBytes(ZelClass cls) {
    return cls == ZEL_UINT8 ? 1 : 8;
}

struct ErrorReport {
    bool held = false;
    std::string identifier;
    std::string message;
};

ErrorReport& errorReport() {
    thread_local ErrorReport report;
    return report;
}

// The element count of `dims`, or false when it or its byte size does not fit in 64 bits.
bool storageSize(uint64_t ndims, const uint64_t* dims, uint64_t size, uint64_t& count) {
    uint64_t n = 1;
    for (uint64_t d = 0; d < ndims; ++d) {
        if (__builtin_mul_overflow(n, dims[d], &n)) {
            return false;
        }
    }
    uint64_t bytes = 0;
    if (__builtin_mul_overflow(n, size, &bytes) || bytes > SIZE_MAX) {
        return false;
    }
    count = n;
    return true;
}

// Storage of at least this many bytes starts on a 2 MiB boundary and, on Linux, is advised for
// transparent huge pages: a host fills a new matrix at once, and the first touch of 4 KiB pages
// costs several times the writes themselves (one fault per 512 values), of 2 MiB pages a
// fraction of them. The advice is only advice: where the system has no huge pages to give, the
// storage is the same, in small pages.
constexpr uint64_t kHugePageBytes = uint64_t{2} << 20;

// `bytes` (> 0) of storage, zeroed if `cleared`, or null; freed by std::free.
void* allocate(size_t bytes, bool cleared) {
#if defined(__linux__)
    if (bytes >= kHugePageBytes) {
        void* storage = nullptr;
        if (posix_memalign(&storage, kHugePageBytes, bytes) != 0) {
            return nullptr;
        }
        // Whole huge pages only: the advice never reaches memory beyond the array.
        static_cast<void>(madvise(storage, bytes & ~(kHugePageBytes - 1), MADV_HUGEPAGE));
        if (cleared) {
            std::memset(storage, 0, bytes);
        }
        return storage;
    }
#endif
    return cleared ? std::calloc(bytes, 1) : std::malloc(bytes);
}

// A new array with uninitialised storage, or null; `cleared` asks for zeroed storage.
ZelArray* create(ZelClass cls, uint64_t ndims, const uint64_t* dims, bool cleared) {
    const uint64_t size = elementBytes(cls);
    uint64_t count = 0;
    if (ndims < 2 || ndims > SIZE_MAX / sizeof(uint64_t) || dims == nullptr ||
        !storageSize(ndims, dims, size, count)) {
        return nullptr;
    }
    auto* array = new (std::nothrow) ZelArray{cls, count, ndims, nullptr, nullptr};
    if (array == nullptr) {
        return nullptr;
    }
    const auto dimBytes = static_cast<size_t>(ndims) * sizeof(uint64_t);
    array->dims = static_cast<uint64_t*>(std::malloc(dimBytes));
    if (count != 0) {
        array->data = allocate(static_cast<size_t>(count * size), cleared);
    }
    if (array->dims == nullptr || (count != 0 && array->data == nullptr)) {
        std::free(array->data);
        std::free(array->dims);
        delete array;
        return nullptr;
    }
    std::memcpy(array->dims, dims, dimBytes);
    liveArrays.fetch_add(1, std::memory_order_relaxed);
    return array;
}

}  // namespace

extern "C" {

ZelArray* zelNewDoubleMatrix(uint64_t rows, uint64_t cols, int complexity) {
    if (complexity != ZEL_REAL) {
        return nullptr;
    }
    const uint64_t dims[2] = {rows, cols};
    ZelArray* array = create(ZEL_DOUBLE, 2, dims, false);
    if (array != nullptr && poisonOn.load(std::memory_order_relaxed)) {
        auto* words = static_cast<uint64_t*>(array->data);
        for (uint64_t i = 0; i < array->count; ++i) {
            words[i] = ZEL_POISON_BITS;
        }
    }
    return array;
}

ZelArray* zelNewArray(ZelClass cls, uint64_t ndims, const uint64_t* dims) {
    if (cls != ZEL_DOUBLE && cls != ZEL_UINT64 && cls != ZEL_UINT8) {
        return nullptr;
    }
    return create(cls, ndims, dims, true);
}

void zelDestroyArray(ZelArray* array) {
    if (array == nullptr) {
        return;
    }
    liveArrays.fetch_sub(1, std::memory_order_relaxed);
    std::free(array->data);
    std::free(array->dims);
    delete array;
}

uint64_t zelLiveArrayCount(void) {
    return liveArrays.load(std::memory_order_relaxed);
}

uint64_t zelElementCount(const ZelArray* array) {
    return array->count;
}

ZelClass zelClassOf(const ZelArray* array) {
    return array->cls;
}

int zelIsComplex(const ZelArray* /*array*/) {
    return 0;
}

uint64_t zelDimensionCount(const ZelArray* array) {
    return array->ndims;
}

uint64_t zelDimension(const ZelArray* array, uint64_t d) {
    return d < array->ndims ? array->dims[d] : 1;
}

void* zelData(const ZelArray* array) {
    return array->data;
}

void zelReportError(const char* identifier, const char* message) {
    ErrorReport& report = errorReport();
    if (report.held) {
        return;
    }
    try {
        report.identifier = identifier != nullptr ? identifier : "";
        report.message = message != nullptr ? message : "";
    } catch (...) {
        report.identifier.clear();
        report.message.clear();
    }
    report.held = true;
}

int zelHasError(void) {
    return errorReport().held ? 1 : 0;
}

const char* zelErrorIdentifier(void) {
    return errorReport().identifier.c_str();
}

const char* zelErrorMessage(void) {
    return errorReport().message.c_str();
}

void zelClearError(void) {
    ErrorReport& report = errorReport();
    report.held = false;
    report.identifier.clear();
    report.message.clear();
}

void zelSetPoison(int enabled) {
    poisonOn.store(enabled != 0, std::memory_order_relaxed);
}

int zelPoisonEnabled(void) {
    return poisonOn.load(std::memory_order_relaxed) ? 1 : 0;
}

}  // extern "C"
