/* A library built against the C run time's import library: maths, string and
   memory functions come from msvcrt.dll. They are declared as imports, so
   calls go through the import table: the start-up code that would patch
   direct calls at load time is not linked. */
#include <stddef.h>

#define EXPORT __declspec(dllexport)
#define IMPORT __declspec(dllimport)

IMPORT double sin(double);
IMPORT double pow(double, double);
IMPORT double sqrt(double);
IMPORT size_t strlen(const char*);
IMPORT char* strcpy(char*, const char*);
IMPORT void* memcpy(void*, const void*, size_t);
IMPORT void* malloc(size_t);
IMPORT void free(void*);

EXPORT double CrtWave(double x) { return sin(x) + pow(x, 2.0) + sqrt(x); }

EXPORT int CrtJoinLength(const char* a, const char* b) {
    size_t length = strlen(a) + strlen(b);
    char* joined = malloc(length + 1);
    if (joined == 0)
        return -1;
    memcpy(joined, a, strlen(a));
    strcpy(joined + strlen(a), b);
    int result = (int)strlen(joined);
    free(joined);
    return result;
}
