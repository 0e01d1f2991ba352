/* A library that needs_dependency.c links against; the test keeps it off the search path. */
int TkDependencyValue(void) { return 7; }
