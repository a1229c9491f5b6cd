/* zel: the host's array library, as seen by a module and by a host program.
 *
 * The host owns every array. A module reads its inputs through these calls, asks for its outputs
 * with zelNewDoubleMatrix and hands them over through its output slots; it never destroys one.
 * Arrays are stored column by column: element (i, j) of an m-row matrix is at position i + j*m.
 */
#ifndef SOBOL_HOST_ZEL_H
#define SOBOL_HOST_ZEL_H

#include <stdint.h>

#if defined(_WIN32)
#if defined(ZEL_BUILDING)
#define ZEL_API __declspec(dllexport)
#else
#define ZEL_API __declspec(dllimport)
#endif
#else
#define ZEL_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The opaque handle of a host array. */
typedef struct ZelArray ZelArray;

/* The element class of an array: 8-byte doubles or unsigned integers, or bytes. */
typedef enum ZelClass { ZEL_DOUBLE = 1, ZEL_UINT64 = 2, ZEL_UINT8 = 3 } ZelClass;

/* The complexity flag of zelNewDoubleMatrix. */
enum { ZEL_REAL = 0, ZEL_COMPLEX = 1 };

/* Creation. Every creator returns NULL, and creates nothing, when the element count or the byte
 * size of the storage does not fit in 64 bits or in the address space, or when the storage
 * cannot be had. Arrays have at
 * least two dimensions, as in the host; a dims entry of 0 gives an empty array. */

/* A new rows-by-cols real double matrix, or NULL. Only ZEL_REAL is offered: a complexity flag
 * other than ZEL_REAL gives NULL. The storage is not cleared (see zelSetPoison). */
ZEL_API ZelArray* zelNewDoubleMatrix(uint64_t rows, uint64_t cols, int complexity);

/* A new array of the given class and dimensions (ndims >= 2), its storage set to zero, or NULL. */
ZEL_API ZelArray* zelNewArray(ZelClass cls, uint64_t ndims, const uint64_t* dims);

/* Destroys an array made by this library; NULL is ignored. */
ZEL_API void zelDestroyArray(ZelArray* array);

/* The number of arrays made by this library and not yet destroyed, in the whole process. */
ZEL_API uint64_t zelLiveArrayCount(void);

/* Inspection. */
ZEL_API uint64_t zelElementCount(const ZelArray* array);
ZEL_API ZelClass zelClassOf(const ZelArray* array);
ZEL_API int zelIsComplex(const ZelArray* array);
ZEL_API uint64_t zelDimensionCount(const ZelArray* array);
/* Dimension d (0-based) of the array; 1 for every d at or beyond zelDimensionCount. */
ZEL_API uint64_t zelDimension(const ZelArray* array, uint64_t d);
/* Start of the element storage; NULL for an empty array. The pointer is not const: the
 * creator of an array fills it through this pointer, a reader only reads. */
ZEL_API void* zelData(const ZelArray* array);

/* The error channel. A module that cannot do what it was asked reports one error, a short
 * identifier ("component:fault") and a message, and returns at once. The report is kept for the
 * calling thread until the host takes it or clears it. A second report before that is ignored:
 * the first fault is the one the host hears about. */
ZEL_API void zelReportError(const char* identifier, const char* message);
/* 1 if the calling thread holds a report. */
ZEL_API int zelHasError(void);
/* The held report, or "" when there is none; valid until the next clear or report. */
ZEL_API const char* zelErrorIdentifier(void);
ZEL_API const char* zelErrorMessage(void);
ZEL_API void zelClearError(void);

/* Poison: when on, the storage of every new double matrix is filled with a signalling bit
 * pattern (a NaN whose payload is ZEL_POISON_BITS), so that a position a module never wrote is
 * told apart from a written 0.0. On by default; a host that times a module turns it off. The
 * switch is process-wide. */
#define ZEL_POISON_BITS UINT64_C(0x7FF4DEADBEEF0BAD)
ZEL_API void zelSetPoison(int enabled);
ZEL_API int zelPoisonEnabled(void);

#ifdef __cplusplus
}
#endif

#endif /* SOBOL_HOST_ZEL_H */
