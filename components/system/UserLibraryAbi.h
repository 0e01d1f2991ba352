/* The interface between the run time and a user library's functions, on
   64-bit x86 Linux (System V calling convention). Plain C; include it from a
   library built with gcc -shared -fPIC.

   Value rows (the user library component)
   ---------------------------------------
   The function receives the number of rows and two arrays of that many
   8-byte slots, one slot per row: the inputs, and the outputs it fills.

       void function(int32_t n, uint64_t* in, uint64_t* out);

   A slot holds, by the row's type:
     Float        the float32 in the low 4 bytes
     Int          the int32 in the low 4 bytes
     Boolean      the low byte, 0 or 1
     String       the address of the text's bytes and a terminating zero;
                  0 for an empty text
     Bitmap       the address of a TessarkBitmapBlock; 0 without a bitmap
     FloatArray   the address of a TessarkFloatArrayBlock; 0 for none
     IntArray     the address of a TessarkIntArrayBlock; 0 for none
     StringArray  the address of count + 1 slots: the first holds the int32
                  count, each next one the address of a text with a
                  terminating zero, or 0 for an empty text; 0 for none
     Value        the address of the count of a TessarkFrameBlock; the input
                  and the output slot of a Value row address the same block,
                  and the function changes its samples in place

   Blocks of the input slots belong to the run time and live until the input
   changes. Blocks the function puts in output slots belong to the library
   and must stay valid while the slot refers to them; the run time copies
   what it needs and never frees them.

   Frames (the frame library component)
   ------------------------------------
       void function(int32_t count, float* samples, int32_t parameterCount,
                     float* parameters);

   The samples are changed in place.
*/
#ifndef TESSARK_USER_LIBRARY_ABI_H
#define TESSARK_USER_LIBRARY_ABI_H

#include <stdint.h>

typedef void (*TessarkRowFunction)(int32_t n, uint64_t* in, uint64_t* out);
typedef void (*TessarkFrameFunction)(int32_t count, float* samples, int32_t parameterCount, float* parameters);

/* Rows of width * bytesPerPixel bytes, top row first, no padding. Bytes per
   pixel: 1 8-bit indexed, 2 16-bit RGB 565, 3 24-bit BGR, 4 32-bit BGRA. */
typedef struct {
    int32_t width;
    int32_t height;
    int32_t bytesPerPixel;
    uint8_t pixels[];
} TessarkBitmapBlock;

typedef struct {
    int32_t count;
    float values[];
} TessarkFloatArrayBlock;

typedef struct {
    int32_t count;
    int32_t values[];
} TessarkIntArrayBlock;

/* The slot of a Value row holds the address of `count`. */
typedef struct {
    uint64_t frameSlot;
    int32_t count;
    float samples[];
} TessarkFrameBlock;

#endif
