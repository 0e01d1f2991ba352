/* A user library whose constructor leaves a file behind: an exporter that
   loads the library to test it runs this in its own process. */
#include <stdio.h>
#include <stdlib.h>

__attribute__((constructor)) static void LeaveMarker(void) {
    const char* path = getenv("TK_EXPORT_MARKER");
    if (path == NULL)
        return;
    FILE* file = fopen(path, "w");
    if (file != NULL)
        fclose(file);
}

int tk_marker_value(void) { return 7; }
