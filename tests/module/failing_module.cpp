// A module whose vornFunction always reports an error: the host program must pass the report on.
#include "host/vorn.h"
#include "host/zel.h"

extern "C" VORN_EXPORT void vornFunction(int32_t /*outputCount*/, ZelArray* /*outputs*/[],
                                         int32_t /*inputCount*/, const ZelArray* /*inputs*/[]) {
    zelReportError("failing:always", "this module fails every call");
}
