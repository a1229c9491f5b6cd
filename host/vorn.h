/* The host's extension-module convention: a module is a dynamic library that exports one
 * function, vornFunction, by its undecorated name. The host calls it with the number of outputs
 * asked for, the output slots (room for at least one), the number of inputs and the input
 * handles. Inputs are only read; the module stores the handles of new arrays in output slots.
 */
#ifndef SOBOL_HOST_VORN_H
#define SOBOL_HOST_VORN_H

#include <stdint.h>

#include "host/zel.h"

/* The one export macro of a module: marks vornFunction and nothing else. */
#if defined(_WIN32)
#define VORN_EXPORT __declspec(dllexport)
#else
#define VORN_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The exported name, for the host's symbol lookup. */
#define VORN_ENTRY_NAME "vornFunction"

typedef void VornFunction(int32_t outputCount, ZelArray* outputs[], int32_t inputCount,
                          const ZelArray* inputs[]);

#ifdef __cplusplus
}
#endif

#endif /* SOBOL_HOST_VORN_H */
