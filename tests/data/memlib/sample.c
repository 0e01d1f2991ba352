/* A small library that the loader tests load from memory. Its constructor and
   destructor leave their mark in the environment, which the test reads. */
#include <stdlib.h>

__attribute__((constructor)) static void SampleLoaded(void) { setenv("TK_MEMLIB_STATE", "constructed", 1); }

__attribute__((destructor)) static void SampleUnloaded(void) { setenv("TK_MEMLIB_STATE", "destructed", 1); }

int TkSampleAdd(int a, int b) { return a + b; }

int TkSampleMagic(void) { return 0x5A17; }
